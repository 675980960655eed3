#pragma once
// TfrmInstallRun: the copy window. "&Installation starten" checks that the
// three sources are there and arms the run; the one-second timer then copies
// one file per tick with the gauge moving, and the end of the run finishes
// the installation: the Program Manager group, the run entry in WIN.INI, the
// success message and the read-me, then the program ends.

#include "platform/Form.h"

#include <array>
#include <cstdint>
#include <string>

class QLabel;
class QPushButton;
class QTimer;
class TGauge;

class TfrmInstallRun : public TForm {
    Q_OBJECT
public:
    TfrmInstallRun();

    // Written by the directory window; both directories end with "/".
    std::string SourceDir;
    std::string TargetDir;
    HWND FileCtrlsWnd = 0;

    // The copy list, in copy order (index 1 .. 3 as the run counts; [0] unused).
    std::array<std::string, 4> SourceNames;
    std::array<std::string, 4> TargetNames;
    std::array<std::int32_t, 4> FileSizes{};
    std::int32_t TotalSize = 0;
    // When true, the next tick copies the entry CurrentFile.
    bool CopyPending = false;
    std::int16_t CurrentFile = 1;

    QLabel* Label3;
    QLabel* lblSource;
    QLabel* Label4;
    QLabel* lblDestin;
    QPushButton* butInstallStart;
    QLabel* lblDatei;
    TGauge* gauInstProgress;
    QPushButton* butZurueck;
    QLabel* Image2;
    QPushButton* butAbbruch;
    QTimer* Timer1;

    void butInstallStartClick();
    void butZurueckClick();
    void butAbbruchClick();
    void Timer1Timer();

    // Copies the entry CurrentFile; true on success. A data file already in
    // the target stays and counts as copied, unless a failed copy of this
    // installer left it there.
    bool CopyCurrentFile();
    // The end of a run: the failure message, or the rest of the installation:
    // the Program Manager group (each command's answer awaited) and the run
    // entry, then the success message and the read-me. When a part fails, the
    // cause and what is missing are told and both buttons come back, so the
    // user can retry or cancel.
    void FinishInstallation(bool bSuccess);

protected:
    void FormShow() override;
    bool FormCloseQuery() override;

private:
    bool AskCancel();

    // The data file this window has begun to write: one left over from a
    // failed copy is no data file of the user's and is copied again.
    std::string sOwnDataFile;
};

extern TfrmInstallRun* frmInstallRun;
