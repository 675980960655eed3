#pragma once
// TfrmTermAend: the edit window "Termine ändern". The user enters, browses
// (in month-and-day order, IdxListSkipDatum), changes and deletes
// appointments here; every read and write goes through gPublic->pDatei.
//
// Two modes: browsing (bNewEntry false, an entry of the file on display,
// iRecNo its entry number) and new entry (bNewEntry true, the defaults of
// ClearFields and what the user typed, iRecNo -1 until it is saved).

#include "base/Messages.h"
#include "base/Termin.h"
#include "platform/Form.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TDatumEdit;

class TfrmTermAend : public TForm {
    Q_OBJECT
public:
    TfrmTermAend();
    ~TfrmTermAend() override;

    // Set by the list window before it shows this window modally (exec()).
    HWND hMainWnd = 0;          // receives the refresh message WM_USER + 1 after each save and delete
    bool bListAll = false;      // the list window lists all appointments (else the due ones)
    std::int32_t iListPos = 0;  // its selected line, from 1; 0 when none is selected

    std::int32_t iRecNo = -1;  // entry number on display; -1 for an unsaved new entry
    bool bNewEntry = false;
    std::unique_ptr<TTermin> pTermin;  // the record on display, as read or as saved

    // Index = the record's weekday value, 0 = Monday.
    std::array<QString, 7> Wochentage;

    // Controls, in the order of their creation.
    QLineEdit* edText;
    QGroupBox* GroupBox1;
    QFrame* Bevel2;
    QFrame* Bevel6;
    QFrame* Bevel5;
    QFrame* Bevel1;
    QFrame* Bevel4;
    QFrame* Bevel7;
    QFrame* Bevel3;
    QRadioButton* rbRegelm;
    QRadioButton* rbEinmalig;
    QGroupBox* GroupBox2;
    QRadioButton* rbWoechentlich;
    QRadioButton* rbMonatlich;
    QRadioButton* rbJaehrlich;
    QComboBox* cbWochentag;
    QLabel* Label3;
    TDatumEdit* deDatum;
    QLabel* Label4;
    QCheckBox* cbErledigt;
    QLabel* Label1;
    QLineEdit* edMeldezeit;
    QLabel* Label2;
    QLabel* Image1;
    QFrame* Panel1;
    QPushButton* butNewEntry;
    QPushButton* butSave;
    QPushButton* butDelEntry;
    QPushButton* butSkipToFirst;
    QPushButton* butSkipNPrev;
    QPushButton* butSkip1Prev;
    QPushButton* butSkipToLast;
    QPushButton* butSkip1Forw;
    QPushButton* butSkipNForw;
    QPushButton* butEnde;
    QAction* N2;
    QAction* Hilfe1;
    QAction* berZelmora1;

    // Record <-> controls. FormToRec throws EConvertError when the date text
    // is no calendar date; what it had set in pTermin before stays.
    void RecToForm();
    void FormToRec(std::int32_t number);
    void ClearFields();
    // The fields were typed into, or the choices differ from pTermin.
    bool ValChanged();

    // Input checks: each reports its own problem and puts the focus on the
    // field at fault.
    bool CheckText();
    bool CheckMeldezeit();
    bool CheckInput();
    // True, in new-entry mode with the defaults, when there is no appointment
    // at all; sets the enabled state of the entry and navigation buttons.
    bool CheckNoRecord();

    // True when the entry on display may be left: nothing changed, or the
    // user dropped or saved the changes.
    bool CanDoIt();
    // False when a new record could not be written: its keys are then not
    // added and its entry number stays free.
    bool SaveData();
    // False when the file refused the record (told to the user).
    bool FormDataToDB(std::int32_t number);
    bool DelEntry();

    // Event handlers.
    void butEndeClick();
    void butSkipToFirstClick();
    void butSkipNPrevClick();
    void butSkip1PrevClick();
    void butSkip1ForwClick();
    void butSkipNForwClick();
    void butSkipToLastClick();
    void butNewEntryClick();
    void butSaveClick();
    void butDelEntryClick();
    void Hilfe1Click();
    void ueberZelmora1Click();

protected:
    void FormShow() override;
    // The close box and Alt+F4 ask as "&ENDE" does.
    bool FormCloseQuery() override;

private:
    void FormCreate();
    // CanDoIt, then a step in IdxListSkipDatum; r > 0 (an end) beeps.
    template <typename Step> void Navigate(Step step);
    // False, with nothing saved, when no entry number is left for a new entry.
    bool SaveSequence();
    void SetEntryButtons(bool bEnabled);
    void SetNavButtons(bool bEnabled);
};

extern TfrmTermAend* frmTermAend;
