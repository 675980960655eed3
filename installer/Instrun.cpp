#include "installer/Instrun.h"

#include "base/Medium.h"
#include "base/MessageDlg.h"
#include "base/Messages.h"
#include "base/Values.h"
#include "base/WinIni.h"
#include "installer/FileCopy.h"
#include "installer/Fileform.h"
#include "installer/Progman.h"
#include "installer/RunEntry.h"
#include "platform/Application.h"
#include "platform/Dde.h"
#include "platform/Gauges.h"
#include "platform/IniFile.h"
#include "platform/SysUtils.h"
#include "platform/WinApi.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <vector>

TfrmInstallRun* frmInstallRun = nullptr;

namespace {

// Highest index into the lists, whose slot 0 stays empty; raising it needs larger arrays in the
// class, which hold four elements.
constexpr std::int16_t kFileCount = 3;

}  // namespace

TfrmInstallRun::TfrmInstallRun() : TForm("frmInstallRun")
{
    SetWindowFont("System", 13);
    SetClientSize(425, 332);
    QWidget* c = Client();
    Label3 = NewLabel(c, "Label3", QString::fromUtf8("Installation durchführen von:"), 48, 16, 185, 16);
    lblSource = NewLabel(c, "lblSource", QString(), 72, 40);
    Label4 = NewLabel(c, "Label4", QStringLiteral("nach:"), 48, 72, 35, 16);
    lblDestin = NewLabel(c, "lblDestin", QString(), 72, 96);
    butInstallStart = Place(new QPushButton(QStringLiteral("&Installation starten"), c), "butInstallStart",
                            140, 144, 145, 25);
    lblDatei = NewLabel(c, "lblDatei", QString(), 48, 184, 345, 16);
    gauInstProgress = Place(new TGauge(c), "gauInstProgress", 48, 208, 345, 25);
    gauInstProgress->SetColor(Qt::black);
    gauInstProgress->SetForeColor(Qt::yellow);
    gauInstProgress->SetBackColor(Qt::white);
    butZurueck = Place(new QPushButton(QString::fromUtf8("&zurück"), c), "butZurueck", 48, 272, 89, 33);
    Image2 = Place(new QLabel(c), "Image2", 204, 272, 33, 33);
    Image2->setPixmap(ProgramIcon().pixmap(32, 32));
    butAbbruch = Place(new QPushButton(QStringLiteral("&abbrechen"), c), "butAbbruch", 304, 272, 89, 33);
    QWidget::setTabOrder(butInstallStart, butAbbruch);
    QWidget::setTabOrder(butAbbruch, butZurueck);

    // Both lists share one index and fix the copy order: entry 2 goes from kMediumDataFile to
    // kDataFileName.
    SourceNames = {"", kMediumReadMe, kMediumDataFile, kMediumReminder};
    TargetNames = {"", "LIESMICH.TXT", kDataFileName, "ZELMORA.EXE"};

    ConnectEvent(butInstallStart, &QPushButton::clicked, this, &TfrmInstallRun::butInstallStartClick);
    ConnectEvent(butZurueck, &QPushButton::clicked, this, &TfrmInstallRun::butZurueckClick);
    ConnectEvent(butAbbruch, &QPushButton::clicked, this, &TfrmInstallRun::butAbbruchClick);
    // Ticks from the window's creation on, also while it is hidden.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // One file per tick lets the message loop run between two copies, so the window can repaint
    // and the cancel button can answer.
    Timer1->setInterval(1000);
    ConnectEvent(Timer1, &QTimer::timeout, this, &TfrmInstallRun::Timer1Timer);
    Timer1->start();

    RemoveMaximizeBox();
    setWindowTitle(QStringLiteral("QX Install 1.01"));
}

// The directories are not known yet when the constructor runs, so they are read here. Both labels
// were made without a size and are fitted to their text.
void TfrmInstallRun::FormShow()
{
    lblSource->setText(QString::fromStdString(SourceDir));
    lblSource->adjustSize();
    lblDestin->setText(QString::fromStdString(TargetDir));
    lblDestin->adjustSize();
}

void TfrmInstallRun::butZurueckClick()
{
    SendMessage(FileCtrlsWnd, WM_USER, 0, 0);
    // Going back is no cancel: the window hides without the cancel question.
    hide();
}

void TfrmInstallRun::butInstallStartClick()
{
    // When the run is armed, the hourglass outlasts this handler; FinishInstallation takes it off.
    SetScreenCursor(TCursor::crHourGlass);
    butInstallStart->setEnabled(false);
    gauInstProgress->setVisible(true);
    bool bAllThere = true;
    // Counted anew on each start, or a retry would add the same sizes twice.
    TotalSize = 0;
    for (std::int16_t i = 1; i <= kFileCount; ++i) {
        // The loop goes on after a missing file, so one click names each of them.
        const auto size = SourceFileSize(SourceDir + SourceNames[i]);
        if (!size) {
            SetScreenCursor(TCursor::crDefault);
            MessageDlg("Die benötigte Datei \r\r" + SourceNames[i] + "\r\r" + "existiert nicht.",
                       TMsgDlgType::mtError, mbOK);
            bAllThere = false;
        } else {
            FileSizes[i] = *size;
            // Added as unsigned because a signed overflow would be undefined; a sum too large
            // wraps around.
            TotalSize = static_cast<std::int32_t>(static_cast<std::uint32_t>(TotalSize) +
                                                  static_cast<std::uint32_t>(*size));
        }
    }
    if (bAllThere) {
        CopyPending = true;
        // Going back while files are copied would let "&weiter" change the
        // directories under the run.
        butZurueck->setEnabled(false);
    } else {
        // The user can fetch the missing file and start again.
        butInstallStart->setEnabled(true);
    }
}

void TfrmInstallRun::Timer1Timer()
{
    if (!CopyPending)
        return;
    // Cleared before the work: a message box opened further down keeps the message loop and this
    // timer running, and a tick arriving then must find nothing to do.
    CopyPending = false;
    // Whichever way the tick ends without arming the next one (the end of the
    // run, an error shown by the handler's edge), the user can go back again.
    struct TZurueckAtEnd {
        TfrmInstallRun* w;
        ~TZurueckAtEnd()
        {
            if (!w->CopyPending)
                w->butZurueck->setEnabled(true);
        }
    } zurueckAtEnd{this};

    lblDatei->setText(QString::fromStdString(TargetNames[CurrentFile]));
    lblDatei->setVisible(true);
    const bool ok = CopyCurrentFile();
    if (ok)
        gauInstProgress->AddProgress(CopyStep(FileSizes[CurrentFile], TotalSize));
    // With three good copies CurrentFile goes 1, 2, 3 and stays at 3. A retry after a failed
    // finishing step therefore copies entry 3 again and comes straight back to FinishInstallation.
    if (ok && CurrentFile < kFileCount) {
        ++CurrentFile;
        CopyPending = true;
    } else {
        FinishInstallation(ok);
    }
}

bool TfrmInstallRun::CopyCurrentFile()
{
    lblDatei->setText(QString::fromStdString(TargetNames[CurrentFile]));
    const std::string source = SourceDir + SourceNames[CurrentFile];
    const std::string target = TargetDir + TargetNames[CurrentFile];
    // Reinstalling must not wipe the user's appointments.
    if (TargetNames[CurrentFile] == kDataFileName) {
        std::error_code ec;
        // A data file found on the first try is kept and reported as success, so the run moves on.
        // If exists() fails, it yields false and the copy is tried.
        if (target != sOwnDataFile && std::filesystem::exists(target, ec))
            return true;
        // Noted before the copy starts, so that a partial file left by a failure is recognised on
        // the retry and overwritten.
        sOwnDataFile = target;
    }
    return CopyFileChecked(source, target);
}

void TfrmInstallRun::FinishInstallation(bool bSuccess)
{
    SetScreenCursor(TCursor::crDefault);
    if (!bSuccess) {
        MessageDlg("Die Installation konnte leider nicht (vollständig) druchgeführt werden.",
                   TMsgDlgType::mtError, mbOK);
        butInstallStart->setEnabled(true);
        return;
    }
    gauInstProgress->AddProgress(100 - gauInstProgress->PercentDone());
    butAbbruch->setEnabled(false);
    // Each part is tried and told on its own; a part that failed leaves the
    // user a retry instead of a window without a way on.
    std::vector<std::string> missing;
    try {
        const bool done =
            ProgmanCreateGroup("Zelmora", "") &&
            ProgmanAddItem("Zelmora", TargetDir + "zelmora.exe", "Zelmora", TargetDir) &&
            ProgmanAddItem("Zelmora", "NOTEPAD.EXE " + TargetDir + "LIESMICH.TXT", "Liesmich", TargetDir);
        if (!done) {
            MessageDlg("Systemproblem:\r\rDer Programm-Manager hat die Programmgruppe Zelmora nicht "
                       "(vollständig) angelegt.",
                       TMsgDlgType::mtWarning, mbOK);
            missing.push_back("die Programmgruppe Zelmora im Menü");
        }
    } catch (const EDdeError& e) {
        MessageDlg(e.what(), TMsgDlgType::mtError, mbOK);
        missing.push_back("die Programmgruppe Zelmora im Menü");
    }

    const std::string upperTarget = AsciiUpper(TargetDir);
    try {
        TIniFile ini(kIniFileName);
        std::string run = ini.ReadString(kIniSectionWindows, kIniKeyRun, kIniRunDefault);
        if (run == kIniRunDefault)
            run.clear();
        // In upper case where the session start finds it so; below a folder
        // that others may write to, only the exact name is started.
        if (const auto value = RunValueWithEntry(run, RunEntryOf(TargetDir + "ZELMORA.EXE")))
            ini.WriteString(kIniSectionWindows, kIniKeyRun, *value);
    } catch (const EIniFileException& e) {
        MessageDlg(e.what(), TMsgDlgType::mtError, mbOK);
        missing.push_back("der Start von Zelmora bei der Anmeldung (WIN.INI)");
    }

    if (!missing.empty()) {
        std::string list;
        for (const std::string& m : missing)
            list += "- " + m + "\r";
        MessageDlg("Die Installation ist unvollständig. Es fehlt:\r\r" + list +
                       "\r\"Installation starten\" versucht es noch einmal, \"abbrechen\" beendet sie.",
                   TMsgDlgType::mtError, mbOK);
        butAbbruch->setEnabled(true);
        butInstallStart->setEnabled(true);
        return;
    }
    // The read-me by the path as it is: the upper-case one resolves only
    // below folders that no one else may write to.
    const std::string readMe = TargetDir + "LIESMICH.TXT";
    TargetDir = upperTarget;
    MessageDlg("Die Installation wurde erfolgreich durchgeführt.", TMsgDlgType::mtInformation, mbOK);
    WinExec("NOTEPAD.EXE " + readMe, SW_SHOWNORMAL);
    Terminate();
    butInstallStart->setEnabled(true);
}

// Asks the cancel question for both the button and the closing of the window; true when the user
// confirmed.
bool TfrmInstallRun::AskCancel()
{
    // The run pauses while the question is open.
    const bool bPending = CopyPending;
    const TCursor cursor = ScreenCursor();
    // The question box runs a message loop of its own in which the timer still ticks; with the
    // flag down, no file is copied behind it.
    CopyPending = false;
    SetScreenCursor(TCursor::crDefault);
    const bool bCancelled = AskCancelInstallation();
    // Put back whatever the answer, so after a No the next tick carries on with the same entry.
    SetScreenCursor(cursor);
    CopyPending = bPending;
    return bCancelled;
}

void TfrmInstallRun::butAbbruchClick() { AskCancel(); }

bool TfrmInstallRun::FormCloseQuery() { return AskCancel(); }
