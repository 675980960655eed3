#include "ui/aender.h"

#include "base/MessageDlg.h"
#include "platform/AccessibleMenus.h"
#include "platform/Application.h"
#include "platform/Cp1252Text.h"
#include "platform/WinApi.h"
#include "rules/Clock.h"
#include "rules/Datum.h"
#include "rules/Faellig.h"
#include "rules/Number.h"
#include "store/Public.h"
#include "ui/About.h"
#include "ui/Datum_ed.h"
#include "ui/Help.h"
#include "ui/StoreProblems.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QWindow>

// Starts as null, and the constructor does not set it; whoever creates the window has to.
TfrmTermAend* frmTermAend = nullptr;

namespace {

// A 4-pixel line of the window, drawn sunken.
QFrame* NewBevel(QWidget* parent, const char* name, int left, int top, int width, int height)
{
    auto* bevel = new QFrame(parent);
    bevel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    bevel->setLineWidth(1);
    return Place(bevel, name, left, top, width, height);
}

// Sets the application cursor to the hourglass and back to the default when
// it goes, also when a conversion error ends the save.
class THourGlass {
public:
    THourGlass() { SetScreenCursor(TCursor::crHourGlass); }
    ~THourGlass() { SetScreenCursor(TCursor::crDefault); }
    // A copy would set the default cursor when it goes, while the first object still stands for
    // running work.
    THourGlass(const THourGlass&) = delete;
    THourGlass& operator=(const THourGlass&) = delete;
};

}  // namespace

TfrmTermAend::TfrmTermAend() : TForm("frmTermAend")
{
    setWindowTitle(QString::fromUtf8("Termine ändern"));
    SetWindowFont("System", 13);

    QWidget* c = Client();
    edText = Place(new QLineEdit(c), "edText", 16, 16, 577, 24);
    // What is typed is what is stored: the record holds 80 Windows-1252
    // bytes, one per character. Characters outside the 16-bit range count
    // two here and are stored as one "?", so the field never takes more.
    edText->setMaxLength(int(TTermin::kTextCapacity));
    // The field has no label of its own.
    edText->setAccessibleName(QStringLiteral("Termintext"));

    GroupBox1 = Place(new QGroupBox(QStringLiteral("Vorlage"), c), "GroupBox1", 16, 56, 121, 161);
    // The lines lie under the controls they join.
    Bevel2 = NewBevel(c, "Bevel2", 136, 104, 50, 4);
    Bevel6 = NewBevel(c, "Bevel6", 312, 80, 89, 4);
    Bevel5 = NewBevel(c, "Bevel5", 312, 112, 41, 4);
    Bevel1 = NewBevel(c, "Bevel1", 352, 112, 4, 33);
    Bevel4 = NewBevel(c, "Bevel4", 312, 144, 113, 4);
    Bevel7 = NewBevel(c, "Bevel7", 352, 144, 4, 44);
    Bevel3 = NewBevel(c, "Bevel3", 136, 184, 217, 4);

    // The kind: one group on the window itself; the frame only draws around it.
    rbRegelm = Place(new QRadioButton(QString::fromUtf8(" &regelmäßig"), c), "rbRegelm", 32, 104, 97, 17);
    rbEinmalig = Place(new QRadioButton(QStringLiteral(" e&inmalig"), c), "rbEinmalig", 32, 176, 89, 17);
    rbEinmalig->setChecked(true);

    // The interval: a second group of its own, inside GroupBox2.
    GroupBox2 = Place(new QGroupBox(c), "GroupBox2", 184, 56, 129, 113);
    GroupBox2->setAccessibleName(QStringLiteral("Intervall"));
    rbWoechentlich = Place(new QRadioButton(QStringLiteral(" &woechentlich"), GroupBox2), "rbWoechentlich",
                           16, 16, 105, 17);
    rbMonatlich =
        Place(new QRadioButton(QStringLiteral(" &monatlich"), GroupBox2), "rbMonatlich", 16, 48, 105, 17);
    rbJaehrlich =
        Place(new QRadioButton(QString::fromUtf8(" &jährlich"), GroupBox2), "rbJaehrlich", 16, 80, 105, 17);
    rbJaehrlich->setChecked(true);

    cbWochentag = Place(new QComboBox(c), "cbWochentag", 400, 72, 105, 24);
    cbWochentag->setEditable(true);
    cbWochentag->setInsertPolicy(QComboBox::NoInsert);
    // No completion of typed names: with the text selected, as it is when the
    // box gets the focus, a completer would take Enter from the default button.
    cbWochentag->setCompleter(nullptr);
    Label3 = NewLabel(c, "Label3", QStringLiteral("Wochentag"), 520, 72, 81, 16, cbWochentag);
    // The box's field has the focus when the box has it.
    cbWochentag->lineEdit()->setAccessibleName(Label3->text());

    deDatum = Place(new TDatumEdit(c), "deDatum", 424, 136, 81, 24);
    deDatum->setText(QStringLiteral("deDatum"));
    Label4 = NewLabel(c, "Label4", QStringLiteral("&Datum"), 520, 136, 42, 16, deDatum);

    cbErledigt = Place(new QCheckBox(QStringLiteral(" er&ledigt"), c), "cbErledigt", 208, 216, 81, 17);
    edMeldezeit = Place(new QLineEdit(c), "edMeldezeit", 424, 214, 25, 24);
    edMeldezeit->setMaxLength(2);
    edMeldezeit->setText(QStringLiteral(" 3"));
    Label1 = NewLabel(c, "Label1", QStringLiteral("Melde&zeit:"), 344, 216, 68, 16, edMeldezeit);
    Label2 = NewLabel(c, "Label2", QStringLiteral("Tage vor dem Termin"), 456, 216, 145, 16);
    edMeldezeit->setAccessibleDescription(Label2->text());

    Image1 = Place(new QLabel(c), "Image1", 16, 224, 33, 33);
    Image1->setPixmap(ProgramIcon().pixmap(32, 32));

    Panel1 = Place(new QFrame(c), "Panel1", 0, 264, 609, 97);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);
    butNewEntry =
        Place(new QPushButton(QStringLiteral("&neuer Eintrag"), Panel1), "butNewEntry", 16, 16, 129, 25);
    butSave =
        Place(new QPushButton(QString::fromUtf8("Änderung &speichern"), Panel1), "butSave", 176, 16, 137, 25);
    butDelEntry = Place(new QPushButton(QString::fromUtf8("Eintrag &löschen"), Panel1), "butDelEntry", 344,
                        16, 129, 25);
    butSkipToFirst = Place(new QPushButton(QStringLiteral("|<<"), Panel1), "butSkipToFirst", 16, 56, 49, 25);
    butSkipNPrev = Place(new QPushButton(QStringLiteral("<<"), Panel1), "butSkipNPrev", 96, 56, 49, 25);
    butSkip1Prev = Place(new QPushButton(QStringLiteral("&<"), Panel1), "butSkip1Prev", 176, 56, 49, 25);
    butSkipToLast = Place(new QPushButton(QStringLiteral(">>|"), Panel1), "butSkipToLast", 424, 56, 49, 25);
    // These two stand on the window itself, in the row of the panel's buttons.
    butSkip1Forw = Place(new QPushButton(QStringLiteral("&>"), c), "butSkip1Forw", 264, 320, 49, 25);
    butSkipNForw = Place(new QPushButton(QStringLiteral(">>"), c), "butSkipNForw", 344, 320, 49, 25);
    butEnde = Place(new QPushButton(QStringLiteral("&ENDE"), c), "butEnde", 512, 280, 81, 65);
    // The arrows say where they go only to the eye: a screen reader names
    // them by where they go, and tells their symbol after.
    const std::pair<QPushButton*, const char*> steps[] = {
        {butSkipToFirst, "zum ersten Eintrag"}, {butSkipNPrev, "10 Einträge zurück"},
        {butSkip1Prev, "zum vorigen Eintrag"},  {butSkipToLast, "zum letzten Eintrag"},
        {butSkip1Forw, "zum nächsten Eintrag"}, {butSkipNForw, "10 Einträge weiter"}};
    for (const auto& [button, where] : steps) {
        button->setAccessibleName(QString::fromUtf8(where));
        button->setAccessibleDescription(button->text().remove(QLatin1Char('&')));
    }
    butEnde->setDefault(true);

    QWidget* const tabOrder[] = {edText,       rbRegelm,      rbEinmalig,   rbWoechentlich, rbMonatlich,
                                 rbJaehrlich,  cbWochentag,   deDatum,      cbErledigt,     edMeldezeit,
                                 butNewEntry,  butSave,       butDelEntry,  butSkipToFirst, butSkipNPrev,
                                 butSkip1Prev, butSkipToLast, butSkip1Forw, butSkipNForw,   butEnde};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);

    // MainMenu1: three empty items without action in front of "&Hilfe"; a
    // screen reader does not meet them (TMenuBar).
    QMenuBar* MainMenu1 = MenuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    for (const char* name : {"Leer1", "Leer2", "Leer3"})
        MainMenu1->addAction(QString())->setObjectName(QString::fromUtf8(name));
    QMenu* mnHilfe = MainMenu1->addMenu(QStringLiteral("&Hilfe"));
    mnHilfe->setObjectName(QStringLiteral("mnHilfe"));
    N2 = mnHilfe->menuAction();
    N2->setObjectName(QStringLiteral("N2"));
    Hilfe1 = mnHilfe->addAction(QStringLiteral("&Hilfe"));
    Hilfe1->setObjectName(QStringLiteral("Hilfe1"));
    Hilfe1->setShortcut(QKeySequence(Qt::Key_F1));
    berZelmora1 = mnHilfe->addAction(QString::fromUtf8("&überZelmora"));
    berZelmora1->setObjectName(QStringLiteral("berZelmora1"));
    // The caption runs the two words together.
    SetSpokenName(berZelmora1, QString::fromUtf8("über Zelmora"));

    SetClientSize(609, 369);

    ConnectEvent(butEnde, &QPushButton::clicked, this, &TfrmTermAend::butEndeClick);
    ConnectEvent(butSkipToFirst, &QPushButton::clicked, this, &TfrmTermAend::butSkipToFirstClick);
    ConnectEvent(butSkipNPrev, &QPushButton::clicked, this, &TfrmTermAend::butSkipNPrevClick);
    ConnectEvent(butSkip1Prev, &QPushButton::clicked, this, &TfrmTermAend::butSkip1PrevClick);
    ConnectEvent(butSkip1Forw, &QPushButton::clicked, this, &TfrmTermAend::butSkip1ForwClick);
    ConnectEvent(butSkipNForw, &QPushButton::clicked, this, &TfrmTermAend::butSkipNForwClick);
    ConnectEvent(butSkipToLast, &QPushButton::clicked, this, &TfrmTermAend::butSkipToLastClick);
    ConnectEvent(butNewEntry, &QPushButton::clicked, this, &TfrmTermAend::butNewEntryClick);
    ConnectEvent(butSave, &QPushButton::clicked, this, &TfrmTermAend::butSaveClick);
    ConnectEvent(butDelEntry, &QPushButton::clicked, this, &TfrmTermAend::butDelEntryClick);
    ConnectEvent(Hilfe1, &QAction::triggered, this, &TfrmTermAend::Hilfe1Click);
    ConnectEvent(berZelmora1, &QAction::triggered, this, &TfrmTermAend::ueberZelmora1Click);

    FormCreate();
}

TfrmTermAend::~TfrmTermAend() = default;

void TfrmTermAend::FormCreate()
{
    RemoveMaximizeBox();
    bNewEntry = false;
    Wochentage = {QStringLiteral("Montag"),     QStringLiteral("Dienstag"), QStringLiteral("Mittwoch"),
                  QStringLiteral("Donnerstag"), QStringLiteral("Freitag"),  QStringLiteral("Sonnabend"),
                  QStringLiteral("Sonntag")};
    // The items go in by weekday value, so that the list position, the index in Wochentage and the
    // number in the record agree.
    for (const QString& s : Wochentage)
        cbWochentag->addItem(s);
    // This one object is reused for every entry: reads and steps overwrite its contents, and the
    // pointer stays the same.
    pTermin = std::make_unique<TTermin>();
}

// ---- record and controls ----

void TfrmTermAend::RecToForm()
{
    const TTermin& t = *pTermin;
    // setText also clears the field's modified flag. After RecToForm the text fields therefore
    // count as untouched, which ValChanged relies on.
    edText->setText(FromCp1252(t.Text()));
    deDatum->setText(FromCp1252(t.EnteredDate()));
    iRecNo = t.EntryNo();
    // Checking one button of a group unchecks the others, so only the chosen one is set.
    if (t.Regular() == kRegular)
        rbRegelm->setChecked(true);
    else
        rbEinmalig->setChecked(true);
    // Any value other than weekly or monthly is shown as yearly.
    switch (t.Interval()) {
    case kIntervalWeekly:
        rbWoechentlich->setChecked(true);
        break;
    case kIntervalMonthly:
        rbMonatlich->setChecked(true);
        break;
    default:
        rbJaehrlich->setChecked(true);
        break;
    }
    // A weekday the table does not have shows as no name at all.
    cbWochentag->setCurrentText(t.Weekday() < Wochentage.size() ? Wochentage[t.Weekday()] : QString());
    edMeldezeit->setText(QString::number(t.Meldezeit()));
    cbErledigt->setChecked(t.Done() != 0);
}

void TfrmTermAend::FormToRec(std::int32_t number)
{
    TTermin& t = *pTermin;
    t.SetEntryNo(number);
    t.SetText(ToCp1252(edText->text().left(100)));
    t.SetRegular(rbRegelm->isChecked() ? kRegular : kOneOff);
    t.SetInterval(rbJaehrlich->isChecked()   ? kIntervalYearly
                  : rbMonatlich->isChecked() ? kIntervalMonthly
                                             : kIntervalWeekly);

    // The start value is also the result for a text that matches no name, so such a text is stored
    // as 0, Monday. "Mittwoch" is found at i = 2 and stored as 2.
    std::uint16_t iWeekday = 0;
    for (std::uint16_t i = 0; i < Wochentage.size(); ++i)
        if (cbWochentag->currentText() == Wochentage[i]) {
            iWeekday = i;
            break;
        }
    t.SetWeekday(iWeekday);

    const std::int16_t iMeldezeit = ReadMeldezeit(edMeldezeit->text().toStdString());
    t.SetMeldezeit(iMeldezeit);
    t.SetDone(cbErledigt->isChecked() ? 1 : 0);

    // Throws for a text that is no calendar date; the record keeps the rest.
    const std::string sEntered = DateToEnteredDate(EnteredDateToDate(deDatum->text().toStdString()));
    // The text stored is the one made from the parsed date, not the one typed. The date key and
    // the due state are derived from the same string, so the three cannot disagree.
    t.SetEnteredDate(sEntered);
    t.SetDateKey(EnteredDateToDateKey(sEntered));
    t.SetDueState(InitialFaelligStatus(rbRegelm->isChecked(), sEntered, iMeldezeit, cbErledigt->isChecked()));
}

void TfrmTermAend::ClearFields()
{
    // pTermin is left alone here and still holds the record read before; only the controls change.
    iRecNo = -1;
    // clear() resets the modified flag, so the flag has to be set after it.
    edText->clear();
    // A new entry counts as changed even when nothing is typed.
    edText->setModified(true);
    deDatum->setText(QString::fromStdString(DateToEnteredDate(ClockToday())));
    rbEinmalig->setChecked(true);
    rbJaehrlich->setChecked(true);
    cbWochentag->setCurrentText(Wochentage[0]);
    edMeldezeit->setText(QStringLiteral("3"));
    cbErledigt->setChecked(false);
}

bool TfrmTermAend::ValChanged()
{
    const TTermin& t = *pTermin;
    // The flags tell of typing, not of a difference: a text changed and then typed back still
    // counts as changed.
    if (edText->isModified())
        return true;
    if (deDatum->isModified())
        return true;
    if ((rbRegelm->isChecked() ? kRegular : kOneOff) != t.Regular())
        return true;
    if (rbJaehrlich->isChecked() && t.Interval() != kIntervalYearly)
        return true;
    if (rbMonatlich->isChecked() && t.Interval() != kIntervalMonthly)
        return true;
    if (rbWoechentlich->isChecked() && t.Interval() != kIntervalWeekly)
        return true;
    // The same mapping as in RecToForm. A weekday outside the table, such as 9, gives an empty
    // name on both sides and so does not count as a change.
    const QString sWeekday = t.Weekday() < Wochentage.size() ? Wochentage[t.Weekday()] : QString();
    if (cbWochentag->currentText() != sWeekday)
        return true;
    if (edMeldezeit->isModified())
        return true;
    return (cbErledigt->isChecked() ? 1 : 0) != t.Done();
}

// ---- checks ----

bool TfrmTermAend::CheckText()
{
    if (!edText->text().isEmpty())
        return true;
    MessageDlg("Bedienungsproblem: Es wurde kein Termintext angegeben.", TMsgDlgType::mtInformation, mbOK);
    FocusFaultyField(edText);
    return false;
}

bool TfrmTermAend::CheckMeldezeit()
{
    // Read before the check for one-off entries, so that ReadMeldezeit gets to see the text for
    // these too.
    const std::int16_t iMeldezeit = ReadMeldezeit(edMeldezeit->text().toStdString());
    if (!rbRegelm->isChecked())
        return true;
    // A weekly entry comes round after 7 days: with a lead time of 7 the next reminder would start
    // as soon as the last date is reached, while 6 leaves a day without one. For monthly entries
    // 30 is still accepted without a question and 31 is not.
    if ((rbWoechentlich->isChecked() && iMeldezeit > 6) || (rbMonatlich->isChecked() && iMeldezeit > 30)) {
        if (MessageDlg("Eine so hohe Meldezeit hat in Verbindung mit dem angegebenen Intervall ein ständiges "
                       "Erinnern an den Termin zur Folge. Trotzdem beibehalten ?",
                       TMsgDlgType::mtConfirmation, mbYes | mbNo) == TModalResult::mrYes)
            return true;
        FocusFaultyField(edMeldezeit);
        return false;
    }
    return true;
}

// Stops at the first check that fails, so the user gets one message at a time and the focus stays
// on that field.
bool TfrmTermAend::CheckInput() { return CheckText() && CheckMeldezeit() && CheckDatum(deDatum); }

bool TfrmTermAend::CheckNoRecord()
{
    if (gPublic->pDatei->ListCount(kIdxListSkipDatum) < 1) {
        ClearFields();
        SetEntryButtons(false);
        SetNavButtons(false);
        MessageDlg(
            "Es ist kein Termin vorhanden. \rBitte Werte für einen neuen Eintrag eingeben oder beenden.",
            TMsgDlgType::mtInformation, mbOK);
        // From here on a save creates a record instead of rewriting one.
        bNewEntry = true;
        edText->setFocus();
        return true;
    }
    SetEntryButtons(true);
    SetNavButtons(true);
    return false;
}

void TfrmTermAend::SetEntryButtons(bool bEnabled)
{
    // Both are off during a new entry: it is not in the file yet, so there is nothing to delete.
    // butSave is not touched and stays usable.
    butNewEntry->setEnabled(bEnabled);
    butDelEntry->setEnabled(bEnabled);
}

void TfrmTermAend::SetNavButtons(bool bEnabled)
{
    for (QPushButton* b :
         {butSkipToFirst, butSkipNPrev, butSkip1Prev, butSkip1Forw, butSkipNForw, butSkipToLast})
        b->setEnabled(bEnabled);
}

// ---- showing and browsing ----

void TfrmTermAend::FormShow()
{
    // Every showing starts in browsing mode, however the last one ended.
    bNewEntry = false;
    // Comes before CheckNoRecord, which turns these buttons off again when the file has no
    // appointment.
    SetEntryButtons(true);

    TDateiIdxTermine& datei = *gPublic->pDatei;
    // GoListEntry reads the line from the list the caller shows, so iListPos only has a meaning
    // together with bListAll.
    if (iListPos > 0 && datei.GoListEntry(bListAll, iListPos, *pTermin)) {
        RecToForm();
        return;
    }
    // No line handed over, or it is not found: the first in browse order.
    if (CheckNoRecord())
        return;
    if (datei.KeyFirst(kIdxListSkipDatum, *pTermin) >= 0)
        RecToForm();
}

template <typename Step> void TfrmTermAend::Navigate(Step step)
{
    // Has to come before the step, because the step overwrites *pTermin, and with it the record
    // that ValChanged compares against.
    if (!CanDoIt())
        return;
    const std::int16_t r = step(*gPublic->pDatei);
    // A positive result still shows the record: the user hears that the end is reached and sees
    // the entry there. With a negative result the controls stay as they are.
    if (r > 0)
        MessageBeep(0);
    if (r >= 0)
        RecToForm();
}

void TfrmTermAend::butSkipToFirstClick()
{
    Navigate([this](TDateiIdxTermine& d) { return d.KeyFirst(kIdxListSkipDatum, *pTermin); });
}

void TfrmTermAend::butSkipNPrevClick()
{
    Navigate([this](TDateiIdxTermine& d) { return d.KeyMove(kIdxListSkipDatum, -10, *pTermin); });
}

void TfrmTermAend::butSkip1PrevClick()
{
    Navigate([this](TDateiIdxTermine& d) { return d.KeyMove(kIdxListSkipDatum, -1, *pTermin); });
}

void TfrmTermAend::butSkip1ForwClick()
{
    Navigate([this](TDateiIdxTermine& d) { return d.KeyMove(kIdxListSkipDatum, 1, *pTermin); });
}

void TfrmTermAend::butSkipNForwClick()
{
    Navigate([this](TDateiIdxTermine& d) { return d.KeyMove(kIdxListSkipDatum, 10, *pTermin); });
}

void TfrmTermAend::butSkipToLastClick()
{
    Navigate([this](TDateiIdxTermine& d) { return d.KeyLast(kIdxListSkipDatum, *pTermin); });
}

// ---- saving ----

bool TfrmTermAend::CanDoIt()
{
    if (!ValChanged())
        return true;
    switch (MessageDlg("Der Eintrag wurde geändert. Änderungen speichern ?", TMsgDlgType::mtConfirmation,
                       mbYes | mbNo | mbCancel)) {
    case TModalResult::mrNo:
        // Dropping the changes also ends a new entry. The controls are not reset here; the caller
        // loads the next contents or closes the window.
        bNewEntry = false;
        SetEntryButtons(true);
        return true;
    case TModalResult::mrYes:
        // A failed check returns false, so the entry stays on display for correction.
        return CheckInput() && SaveSequence();
    default:
        // Cancel, or closing the question, keeps the user on the entry with the changes still in
        // the fields.
        return false;
    }
}

bool TfrmTermAend::SaveSequence()
{
    TDateiIdxTermine& datei = *gPublic->pDatei;
    if (bNewEntry && !datei.HasFreeNo()) {
        // Numbers are never reused; handing out one twice would make two
        // appointments one.
        MessageDlg("Dateiproblem: Es ist keine Eintragsnummer mehr frei. Der neue Termin wurde nicht "
                   "gespeichert.",
                   TMsgDlgType::mtError, mbOK);
        return false;
    }
    if (SaveData()) {
        datei.UpdateDueList();
        datei.ReKeyDates();
        ShowStoreProblems(datei);
    }
    CheckNoRecord();
    RecToForm();
    SendMessage(hMainWnd, WM_TERMLIST_REFRESH, 0, 0);
    return true;
}

void TfrmTermAend::butSaveClick()
{
    if (CheckInput())
        SaveSequence();
}

bool TfrmTermAend::SaveData()
{
    const THourGlass hourGlass;
    TDateiIdxTermine& datei = *gPublic->pDatei;
    const bool bNew = bNewEntry;
    if (bNew) {
        iRecNo = datei.GetHighestNo() + 1;
        datei.MakeNewEntry();
        ShowStoreProblems(datei);
    }
    const bool bWritten = FormDataToDB(iRecNo);
    // A record that is not in the file gets no keys: a line for it could not
    // be read and would end the list there. Its number is handed out again.
    if (bNew && bWritten) {
        datei.IncHighestNo();
        datei.InsertCurrentKeys();
        ShowStoreProblems(datei);
    }
    bNewEntry = false;
    SetEntryButtons(true);
    return bWritten || !bNew;
}

bool TfrmTermAend::FormDataToDB(std::int32_t number)
{
    // A date that is no calendar date stops the save in FormToRec; the record
    // then stays as it was shown, so that the window's changes still count as
    // changes and leaving the entry asks about them.
    const TTermin shown = *pTermin;
    try {
        FormToRec(number);
    } catch (...) {
        *pTermin = shown;
        // Passed on so that SaveData and SaveSequence end as well, before keys, lists or the mode
        // are touched.
        throw;
    }
    // Runs before the write, so that what it changes in the record reaches the file too.
    UpdateFaellig(*pTermin);
    if (gPublic->pDatei->WriteToFile(*pTermin))
        return true;
    MessageDlg("Problem bei WriteToFile() in FormDataToDB() aufgetreten.", TMsgDlgType::mtInformation, mbOK);
    return false;
}

// ---- new entry, delete, close ----

void TfrmTermAend::butNewEntryClick()
{
    // Settles changes to the entry on display first, as ClearFields overwrites them.
    if (!CanDoIt())
        return;
    bNewEntry = true;
    SetEntryButtons(false);
    ClearFields();
    edText->setFocus();
}

bool TfrmTermAend::DelEntry()
{
    if (MessageDlg("Diesen Eintrag wirklich löschen ?", TMsgDlgType::mtConfirmation, mbYes | mbNo) !=
        TModalResult::mrYes)
        return false;
    const bool bDeleted = gPublic->pDatei->Delete();
    ShowStoreProblems(*gPublic->pDatei);
    return bDeleted;
}

void TfrmTermAend::butDelEntryClick()
{
    if (!DelEntry())
        return;
    // When the last appointment is gone, CheckNoRecord has already switched to a new entry with
    // its defaults, and there is no record to read. Otherwise the record at the file's current
    // position is shown. CanDoIt is not asked on this path, so unsaved changes go with the entry.
    if (!CheckNoRecord()) {
        gPublic->pDatei->GetRecord(*pTermin);
        RecToForm();
    }
    SendMessage(hMainWnd, WM_TERMLIST_REFRESH, 0, 0);
}

void TfrmTermAend::butEndeClick()
{
    // The close query asks CanDoIt, as for the close box.
    Close();
}

// Returning false keeps the window open, as after Cancel or a failed input check.
bool TfrmTermAend::FormCloseQuery() { return CanDoIt(); }

// ---- help menu ----

void TfrmTermAend::Hilfe1Click()
{
    frmHelp->ShowNonModal();
    // The help window is shown first and then told to open the topic for this window.
    SendMessage(frmHelp->Handle(), WM_HELP_TOPIC, kHelpEdit, 0);
}

void TfrmTermAend::ueberZelmora1Click() { frmAbout->ShowNonModal(); }
