// The edit window "Termine ändern": its controls, record and fields in both
// directions, the change detection, the checks, browsing, the question before
// leaving a changed entry, new entries, saving, deleting and closing.
#include "support/EditWindowFixture.h"

#include "base/Cp1252.h"
#include "platform/Application.h"
#include "platform/MessageDialog.h"
#include "platform/WinApi.h"
#include "rules/Datum.h"
#include "support/HelpWindows.h"
#include "support/WhenModal.h"
#include "ui/About.h"
#include "ui/Datum_ed.h"
#include "ui/Help.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>

// Drives the edit window TfrmTermAend the way a user does and compares four places afterwards: its
// controls, the record behind it, the data file and the boxes it showed. Each test stores records
// through the shared fixture fx, opens the window and acts on it by clicks, keys or direct calls.
// Answers to question boxes are queued before the step that brings the box up, since the call
// returns only when the box is answered. Slots ending in _data fill the table for the slot of the
// same name. TTermin is declared a metatype so that whole records can stand in such a table.
Q_DECLARE_METATYPE(TTermin)

namespace {

// The box texts are compared as whole strings, so each character counts, down to the blank before
// the question mark. A change of wording in the program has to be made here as well.
const char* const kQuestion = "Der Eintrag wurde geändert. Änderungen speichern ?";
const char* const kNoText = "Bedienungsproblem: Es wurde kein Termintext angegeben.";
// The carriage return in the middle belongs to the text the box gets; the comparison fails if it
// becomes a blank or a line feed.
const char* const kNoRecord =
    "Es ist kein Termin vorhanden. \rBitte Werte für einen neuen Eintrag eingeben oder beenden.";
// The compiler joins the two pieces, so the blank at the end of the first one is what keeps "ein"
// and "ständiges" apart.
const char* const kHighMeldezeit =
    "Eine so hohe Meldezeit hat in Verbindung mit dem angegebenen Intervall ein "
    "ständiges Erinnern an den Termin zur Folge. Trotzdem beibehalten ?";
const char* const kReallyDelete = "Diesen Eintrag wirklich löschen ?";

// Six one-off appointments, one per month; the file order differs from the
// browse order (month and day): Januar, Februar, März, April, Mai, Juni.
std::vector<TTermin> SixMonths()
{
    // Places in the file, as InFile() counts them: 0 April, 1 Januar, 2 Juni, 3 Februar, 4 Mai, 5
    // März. The entry numbers 1 to 6 follow the months instead, so iRecNo also tells the place in
    // browse order. Many tests below rely on Januar being InFile(1); keep both orders when
    // changing this list.
    return {Saved(4, "April", "20.04.1997"), Saved(1, "Januar", "15.01.1997"),
            Saved(6, "Juni", "30.06.1997"),  Saved(2, "Februar", "10.02.1997"),
            Saved(5, "Mai", "01.05.1997"),   Saved(3, "März", "05.03.1997")};
}

// Turns widgets into their object names, so that a failed comparison prints names a reader can
// follow and not addresses.
QStringList Names(const QList<QWidget*>& widgets)
{
    QStringList out;
    for (const QWidget* w : widgets)
        out << w->objectName();
    return out;
}

// Gives null when no push button has that name, and the callers use the result at once, so a name
// in a data row must match the object name exactly.
QPushButton* Button(TfrmTermAend& f, const QString& name) { return f.findChild<QPushButton*>(name); }

}  // namespace

// Qt Test calls init() before and cleanup() after each data row, so no row sees the records, the
// window or the boxes of the one before. A test that fails returns from its slot at the failing
// macro, and cleanup() still runs. Private members that are no slots, like the helper at the end,
// are not run as tests.
class TestAender : public QObject {
    Q_OBJECT

    std::unique_ptr<TEditWindowFixture> fx;

private slots:
    // The fixture is built anew here and not in the constructor, because one object of this class
    // serves the whole run while a fixture must serve a single row.
    void init() { fx = std::make_unique<TEditWindowFixture>(); }
    // Ends each row with two checks on the scripted dialog. The order is: copy what the checks
    // need, destroy the fixture, then check. QVERIFY2 returns on failure, and a fixture still
    // alive at that point would overlap with the next one, as init() builds the new object before
    // the assignment frees the old.
    void cleanup()
    {
        // A copy, because the dialog that owns the list goes with the fixture two lines further
        // down.
        const std::vector<std::string> unscripted = fx->dlg.Unscripted();
        const std::size_t pending = fx->dlg.PendingAnswers();
        fx.reset();
        // front() of an empty vector is undefined, so the message falls back to an empty string
        // when there is nothing to report.
        QVERIFY2(unscripted.empty(), unscripted.empty() ? "" : unscripted.front().c_str());
        // An answer left in the queue means that a box the test counted on never came, even if the
        // test's own comparisons passed.
        QCOMPARE(pending, std::size_t{0});
    }

    // ---- the window ----

    void controlPlaces_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("place");
        QTest::addColumn<QString>("caption");
        // The object name serves as row name too, so a failing row names its control. The caption
        // goes through fromUtf8() because of the umlauts, and it defaults to empty for controls
        // without a text.
        const auto row = [](const char* name, const char* parent, QRect place, const char* caption = "") {
            QTest::newRow(name) << QString(name) << QString(parent) << place << QString::fromUtf8(caption);
        };
        // Places are left, top, width, height inside the parent named in the second column, not
        // inside the window.
        row("edText", "Client", {16, 16, 577, 24});
        row("GroupBox1", "Client", {16, 56, 121, 161}, "Vorlage");
        // The two kind buttons lie within the frame of GroupBox1 (left 16 to 137, top 56 to 217)
        // but are children of the client area, so their places count from there. The interval
        // buttons below are real children of GroupBox2: left 16 there is 184 + 16 = 200 on the
        // client area.
        row("rbRegelm", "Client", {32, 104, 97, 17}, " &regelmäßig");
        row("rbEinmalig", "Client", {32, 176, 89, 17}, " e&inmalig");
        // No caption is given here, and for a group box the title is compared in any case, so this
        // row also requires an empty title.
        row("GroupBox2", "Client", {184, 56, 129, 113});
        row("rbWoechentlich", "GroupBox2", {16, 16, 105, 17}, " &woechentlich");
        row("rbMonatlich", "GroupBox2", {16, 48, 105, 17}, " &monatlich");
        row("rbJaehrlich", "GroupBox2", {16, 80, 105, 17}, " &jährlich");
        row("cbWochentag", "Client", {400, 72, 105, 24});
        row("Label3", "Client", {520, 72, 81, 16}, "Wochentag");
        row("deDatum", "Client", {424, 136, 81, 24});
        row("Label4", "Client", {520, 136, 42, 16}, "&Datum");
        row("cbErledigt", "Client", {208, 216, 81, 17}, " er&ledigt");
        row("Label1", "Client", {344, 216, 68, 16}, "Melde&zeit:");
        row("edMeldezeit", "Client", {424, 214, 25, 24});
        row("Label2", "Client", {456, 216, 145, 16}, "Tage vor dem Termin");
        // The picture is a label without text; its empty caption skips the text comparison. That
        // it holds a picture is checked in windowFrame().
        row("Image1", "Client", {16, 224, 33, 33});
        row("Panel1", "Client", {0, 264, 609, 97});
        row("butNewEntry", "Panel1", {16, 16, 129, 25}, "&neuer Eintrag");
        row("butSave", "Panel1", {176, 16, 137, 25}, "Änderung &speichern");
        row("butDelEntry", "Panel1", {344, 16, 129, 25}, "Eintrag &löschen");
        row("butEnde", "Client", {512, 280, 81, 65}, "&ENDE");
        row("butSkipToFirst", "Panel1", {16, 56, 49, 25}, "|<<");
        row("butSkipNPrev", "Panel1", {96, 56, 49, 25}, "<<");
        row("butSkip1Prev", "Panel1", {176, 56, 49, 25}, "&<");
        // Stands in the same row as the other browse buttons although its parent differs: Panel1
        // begins at top 264, and 320 - 264 = 56 is the top of its neighbours inside the panel.
        // Moving the button into the panel would change the numbers here and the tab order below.
        row("butSkip1Forw", "Client", {264, 320, 49, 25}, "&>");
        row("butSkipNForw", "Client", {344, 320, 49, 25}, ">>");
        row("butSkipToLast", "Panel1", {424, 56, 49, 25}, ">>|");
        // The bevels are the lines that join the choices to their fields. This one runs from 136
        // to 186 and so bridges the gap between GroupBox1, which ends at 137, and GroupBox2, which
        // begins at 184.
        row("Bevel2", "Client", {136, 104, 50, 4});
        // Leads from the right edge of GroupBox2 (184 + 129 = 313) to the weekday box at 400: 312
        // + 89 = 401.
        row("Bevel6", "Client", {312, 80, 89, 4});
        row("Bevel5", "Client", {312, 112, 41, 4});
        row("Bevel1", "Client", {352, 112, 4, 33});
        row("Bevel4", "Client", {312, 144, 113, 4});
        row("Bevel7", "Client", {352, 144, 4, 44});
        row("Bevel3", "Client", {136, 184, 217, 4});
    }
    // Looks up one control by name in a freshly opened window and compares its parent, place,
    // visibility and caption. Parent and place belong together, since the same numbers under
    // another parent mean another spot on the screen.
    void controlPlaces()
    {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, place);
        QFETCH(QString, caption);
        fx->Store(SixMonths());
        TfrmTermAend& f = fx->Open();
        auto* w = f.findChild<QWidget*>(name);
        // Stops the row here when the name is not found; the lines below use the pointer without
        // asking again.
        QVERIFY(w);
        QCOMPARE(w->parentWidget()->objectName(), parent);
        QCOMPARE(w->geometry(), place);
        // isVisible() is true only if the parents are shown as well, so this needs the opened
        // window and not just a built one.
        QVERIFY(w->isVisible());
        // Push buttons, radio buttons and check boxes all come through this first branch and have
        // their caption compared even when it is empty. Labels are compared only when the row
        // gives a caption, and for controls of another kind, such as the weekday box, the caption
        // column has no effect.
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            QCOMPARE(b->text(), caption);
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            QCOMPARE(g->title(), caption);
        else if (auto* l = qobject_cast<QLabel*>(w); l && !caption.isEmpty())
            QCOMPARE(l->text(), caption);
    }

    // Checks what belongs to the window as a whole: title, size, frame buttons, font, default
    // button and the links between labels and fields.
    void windowFrame()
    {
        fx->Store(SixMonths());
        TfrmTermAend& f = fx->Open();
        QCOMPARE(f.windowTitle(), QString::fromUtf8("Termine ändern"));
        QCOMPARE(f.Client()->size(), QSize(609, 369));
        // Equal smallest and largest sizes are what keeps the user from resizing the window, which
        // the fixed places of the controls rely on.
        QCOMPARE(f.minimumSize(), f.maximumSize());
        QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(f.windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(f.font().bold());
        // pixelSize() gives -1 for a font whose size was set in points, so this also holds the
        // font to pixels, the unit of the control places.
        QCOMPARE(f.font().pixelSize(), 13);
        // Enter in a field presses the default button. A second default button, or a different
        // one, would change what Enter does in the closing tests.
        QVERIFY(butEndeIsTheOnlyDefault(f));
        // Two characters are enough for the values used in the tests: "-5", "$A" and "99".
        QCOMPARE(f.edMeldezeit->maxLength(), 2);
        // An editable box lets the user type a name that is not in the list; weekdayText() covers
        // what is stored then.
        QVERIFY(f.cbWochentag->isEditable());
        QStringList items;
        for (int i = 0; i < f.cbWochentag->count(); ++i)
            items << f.cbWochentag->itemText(i);
        // The order is part of the data format: the record holds the index into this list, Montag
        // 0 up to Sonntag 6. Sorting or moving a name would give stored entries another weekday.
        QCOMPARE(items, (QStringList{"Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Sonnabend",
                                     "Sonntag"}));
        // labels with a mnemonic lead to their field
        QCOMPARE(f.Label4->buddy(), static_cast<QWidget*>(f.deDatum));
        QCOMPARE(f.Label1->buddy(), static_cast<QWidget*>(f.edMeldezeit));
        QVERIFY(!f.Image1->pixmap().isNull());
    }

    // Reads the focus order as Qt has it linked, without pressing a key. Disabled buttons and
    // unchecked radio buttons are therefore in the list, which tabStops() with real key presses
    // passes over.
    void tabOrder()
    {
        fx->Store(SixMonths());
        TfrmTermAend& f = fx->Open();
        QList<QWidget*> chain;
        QWidget* w = f.edText;
        // The focus chain is a ring, so the walk starts at edText and ends on meeting it again.
        // The test stands at the end of the loop, as it would be true at once at the beginning.
        do {
            // Leaves out what is no stop of its own: widgets that do not take the focus by Tab,
            // unnamed ones, and the children of the weekday box, whose inner line edit belongs to
            // the box.
            if ((w->focusPolicy() & Qt::TabFocus) && !w->objectName().isEmpty() &&
                w->parentWidget() != f.cbWochentag)
                chain << w;
            w = w->nextInFocusChain();
        } while (w != f.edText);
        // butSkipToLast comes before butSkip1Forw although it stands further right, because the
        // buttons of Panel1 are passed together before the two that lie on the client area.
        QCOMPARE(
            Names(chain),
            (QStringList{"edText",       "rbRegelm",      "rbEinmalig",   "rbWoechentlich", "rbMonatlich",
                         "rbJaehrlich",  "cbWochentag",   "deDatum",      "cbErledigt",     "edMeldezeit",
                         "butNewEntry",  "butSave",       "butDelEntry",  "butSkipToFirst", "butSkipNPrev",
                         "butSkip1Prev", "butSkipToLast", "butSkip1Forw", "butSkipNForw",   "butEnde"}));
    }

    // Kind and interval are two groups: choosing in one leaves the other.
    void twoRadioGroups()
    {
        fx->Store(SixMonths());
        TfrmTermAend& f = fx->Open();
        // The stored entry is one-off and yearly, so both clicks here are real changes, one in
        // each group.
        f.rbRegelm->click();
        f.rbMonatlich->click();
        QVERIFY(f.rbRegelm->isChecked());
        QVERIFY(!f.rbEinmalig->isChecked());
        QVERIFY(f.rbMonatlich->isChecked());
        QVERIFY(!f.rbJaehrlich->isChecked());
        // Going back to one-off is the harder half of the test: if the five buttons shared one
        // group, this click would take the check away from rbMonatlich.
        f.rbEinmalig->click();
        QVERIFY(f.rbMonatlich->isChecked());
        QVERIFY(!f.rbRegelm->isChecked());
    }

    // ---- at the keyboard ----

    // Tab through every stop of the window, by the window's tab numbers:
    // edText 0, the kind 2/3 and the interval 4 (one stop each, at the checked
    // button), cbWochentag 5 ... edMeldezeit 8, the buttons of Panel1 9 with
    // their own 0..6, butSkip1Forw 10, butSkipNForw 11, butEnde 12. Disabled
    // buttons are passed over. Shift+Tab runs the same stops backwards.
    void tabStops_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("stops");
        // The order is that of the window: first the seven buttons of Panel1, then the three on
        // the client area.
        const QStringList buttons{"butNewEntry",  "butSave",      "butDelEntry",   "butSkipToFirst",
                                  "butSkipNPrev", "butSkip1Prev", "butSkipToLast", "butSkip1Forw",
                                  "butSkipNForw", "butEnde"};
        const QStringList fields{"cbWochentag", "deDatum", "cbErledigt", "edMeldezeit"};
        QTest::newRow("one-off, yearly")
            << "one-off yearly" << QStringList{"rbEinmalig", "rbJaehrlich"} + fields + buttons;
        QTest::newRow("regular, weekly")
            << "regular weekly" << QStringList{"rbRegelm", "rbWoechentlich"} + fields + buttons;
        QTest::newRow("regular, monthly")
            << "regular monthly" << QStringList{"rbRegelm", "rbMonatlich"} + fields + buttons;
        // With an empty file the window starts on a new entry. Saving and ending are the only
        // buttons that make sense then, so ten button stops shrink to two.
        QTest::newRow("no appointment: entry and navigation buttons disabled")
            << "empty"
            << QStringList{"rbEinmalig", "rbJaehrlich"} + fields + QStringList{"butSave", "butEnde"};
    }
    // Walks the window with real Tab presses, once forwards and once backwards, and compares the
    // names of the widgets that got the focus.
    void tabStops()
    {
        QFETCH(QString, setup);
        QFETCH(QStringList, stops);
        // The walk starts at edText and must come back to it, so the start is added as the last
        // stop. The one-off row then takes 2 + 4 + 10 + 1 = 17 presses, the empty file 2 + 4 + 2 +
        // 1 = 9.
        stops << "edText";
        if (setup == "empty") {
            fx->Store({});
        } else {
            TRec rec = Saved(1, "Chorprobe", "08.04.1996");
            // A plain saved record is already one-off and yearly, so just the two regular rows
            // change it: interval 0 is weekly, 1 is monthly.
            if (setup.startsWith("regular"))
                rec = rec.Regular(1).Interval(setup.endsWith("weekly") ? 0 : 1);
            fx->Store({rec});
        }
        TfrmTermAend& f = fx->Open();
        f.activateWindow();
        // Without an active window QApplication::focusWidget() is null, and the walk below sends
        // its keys to that widget.
        QVERIFY(QTest::qWaitForWindowActive(&f));
        f.edText->setFocus();
        // Presses Tab once for each expected stop and notes where the focus went. The receiver is
        // asked for anew before each press, because the previous one has just moved it.
        const auto walk = [&](Qt::KeyboardModifiers mods) {
            QStringList seen;
            for (qsizetype i = 0; i < stops.size(); ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, mods);
                seen << QApplication::focusWidget()->objectName();
            }
            return seen;
        };
        QCOMPARE(walk(Qt::NoModifier), stops);
        // Builds the backward list from the forward one. For stops A, B, edText the reversed list
        // is edText, B, A; dropping the first and adding edText at the end gives B, A, edText. The
        // first walk ended on edText, so the second starts there too.
        QStringList back = stops;
        std::reverse(back.begin(), back.end());
        back.removeFirst();
        back << "edText";
        QCOMPARE(walk(Qt::ShiftModifier), back);
        // Passing through the fields must not count as a change. The empty file is left out
        // because a new entry counts as changed from the start.
        QVERIFY(!f.ValChanged() || setup == "empty");
    }

    // Inside the kind and the interval the arrow keys move and choose; the
    // other choice stays as it was.
    void arrowsInTheChoices_data()
    {
        QTest::addColumn<QString>("from");
        // The key travels as an int, a type the test table takes as it is; the test turns it back
        // into a Qt::Key.
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("to");
        QTest::newRow("kind: Up from einmalig") << "rbEinmalig" << int(Qt::Key_Up) << "rbRegelm";
        QTest::newRow("kind: Down from regelmaessig") << "rbRegelm" << int(Qt::Key_Down) << "rbEinmalig";
        QTest::newRow("kind: Down from einmalig, round") << "rbEinmalig" << int(Qt::Key_Down) << "rbRegelm";
        QTest::newRow("interval: Up from yearly") << "rbJaehrlich" << int(Qt::Key_Up) << "rbMonatlich";
        QTest::newRow("interval: Left from monthly")
            << "rbMonatlich" << int(Qt::Key_Left) << "rbWoechentlich";
        QTest::newRow("interval: Right from yearly, round")
            << "rbJaehrlich" << int(Qt::Key_Right) << "rbWoechentlich";
    }
    // Starts from one radio button, presses one arrow key and expects focus and check mark to
    // arrive together on the next button of the same group.
    void arrowsInTheChoices()
    {
        QFETCH(QString, from);
        QFETCH(int, key);
        QFETCH(QString, to);
        fx->Store({Saved(1, "Chorprobe", "08.04.1996")});
        TfrmTermAend& f = fx->Open();
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        auto* start = f.findChild<QRadioButton*>(from);
        // The click comes before the focus so that the start button is the checked one of its
        // group; the arrow then has to move the check mark as well as the focus.
        start->click();
        start->setFocus();
        const bool kind = start == f.rbRegelm || start == f.rbEinmalig;
        // Picks the checked button of the group that is not under test. For a stored one-off,
        // yearly entry that is rbJaehrlich while the kind is tried, and rbEinmalig while the
        // interval is tried.
        QRadioButton* other = kind ? f.rbJaehrlich : f.rbEinmalig;
        QVERIFY(other->isChecked());
        QTest::keyClick(start, Qt::Key(key));
        QCOMPARE(QApplication::focusWidget()->objectName(), to);
        QVERIFY(f.findChild<QRadioButton*>(to)->isChecked());
        QVERIFY(other->isChecked());
    }

    // Alt with a letter acts as the window's mnemonic or does nothing (a
    // beep); it never types into a field. The entry "Chorprobe" is shown,
    // its text selected in edText, where Alt+T used to type "t".
    void altKeys_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("focus");
        // Names the radio button that must be checked afterwards; empty means that the key chooses
        // nothing.
        QTest::addColumn<QString>("checked");
        QTest::addColumn<int>("beeps");
        const auto row = [](const char* name, const char* setup, const char* from, int key, const char* focus,
                            const char* checked, int beeps) {
            QTest::newRow(name) << QString(setup) << QString(from) << key << QString(focus)
                                << QString(checked) << beeps;
        };
        row("T is no mnemonic here", "browse", "edText", Qt::Key_T, "edText", "", 1);
        row("Q", "browse", "edText", Qt::Key_Q, "edText", "", 1);
        row("X", "browse", "edText", Qt::Key_X, "edText", "", 1);
        row("1", "browse", "edText", Qt::Key_1, "edText", "", 1);
        row("5 in the date", "browse", "deDatum", Qt::Key_5, "deDatum", "", 1);
        // The letter does belong to a button, but in new-entry mode that button is disabled, so
        // the key has to behave like one without a mnemonic and beep.
        row("N of the disabled new-entry button", "new", "edText", Qt::Key_N, "edText", "", 1);
        row("R: regelmaessig", "browse", "edText", Qt::Key_R, "rbRegelm", "rbRegelm", 0);
        // Starts from a regular entry, since on a one-off one rbEinmalig would be checked before
        // the key and the row would prove nothing. The yearly row does the same with a weekly
        // entry.
        row("I: einmalig", "regular", "edText", Qt::Key_I, "rbEinmalig", "rbEinmalig", 0);
        row("W: weekly", "browse", "edText", Qt::Key_W, "rbWoechentlich", "rbWoechentlich", 0);
        row("M: monthly", "browse", "edText", Qt::Key_M, "rbMonatlich", "rbMonatlich", 0);
        row("J: yearly", "regular", "edText", Qt::Key_J, "rbJaehrlich", "rbJaehrlich", 0);
        // The letter stands on the label, which hands the focus to its buddy field; no choice
        // changes.
        row("D: the date", "browse", "edText", Qt::Key_D, "deDatum", "", 0);
        row("Z: the Meldezeit", "browse", "edText", Qt::Key_Z, "edMeldezeit", "", 0);
    }
    // Sends one Alt+letter from a given field and checks focus, choice, number of beeps and that
    // no field text has changed.
    void altKeys()
    {
        QFETCH(QString, setup);
        QFETCH(QString, from);
        QFETCH(int, key);
        QFETCH(QString, focus);
        QFETCH(QString, checked);
        QFETCH(int, beeps);
        TRec rec = Saved(1, "Chorprobe", "08.04.1996");
        if (setup == "regular")
            rec = rec.Regular(1).Interval(0);
        fx->Store({rec});
        TfrmTermAend& f = fx->Open();
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        QString text = "Chorprobe";
        if (setup == "new") {
            f.butNewEntry->click();
            QTest::keyClicks(f.edText, "Neu");
            text = "Neu";
        }
        // Date and Meldezeit are noted before the key and compared after it, so a letter landing
        // in either field would show.
        const QString date = f.deDatum->text();
        const QString meldezeit = f.edMeldezeit->text();
        QWidget* start = f.findChild<QWidget*>(from);
        start->setFocus();
        // With the whole text selected a letter that got through would replace all of it, which
        // makes the comparison of the texts below certain to notice.
        if (auto* e = qobject_cast<QLineEdit*>(start))
            e->selectAll();
        // The count runs on through the whole program, so only the difference to this value says
        // anything about the key.
        const int before = MessageBeepCount();
        QTest::keyClick(start, Qt::Key(key), Qt::AltModifier);
        // Qt answers a button's mnemonic with an animated click that takes effect a moment after
        // the key, so the check is retried for a while. Rows without a radio button have nothing
        // to wait for.
        if (!checked.isEmpty())
            QTRY_VERIFY(f.findChild<QRadioButton*>(checked)->isChecked());
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);
        QCOMPARE(MessageBeepCount() - before, beeps);
        QCOMPARE(f.edText->text(), text);
        QCOMPARE(f.deDatum->text(), date);
        QCOMPARE(f.edMeldezeit->text(), meldezeit);
        // A field reached by its mnemonic has its whole text selected. When the focus stayed where
        // it was, the selection was made by this test and says nothing.
        if (auto* e = qobject_cast<QLineEdit*>(QApplication::focusWidget()); e && focus != from)
            QCOMPARE(e->selectedText(), e->text());
        QVERIFY(f.isVisible());
        // A refresh of the list would mean that the key had saved or deleted something.
        QCOMPARE(fx->list.iRefreshes, 0);
    }

    // " er&ledigt" and "Eintrag &löschen" share the L and no menu has it:
    // each Alt+L moves the focus to the other, neither acts.
    void sharedLetterMovesTheFocus()
    {
        fx->Store({Saved(1, "Chorprobe", "08.04.1996")});
        TfrmTermAend& f = fx->Open();
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        f.edText->setFocus();
        // Three presses are needed: two show that the focus goes to different controls, the third
        // that it returns to the first.
        QStringList focus;
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::AltModifier);
            focus << QApplication::focusWidget()->objectName();
        }
        // Compared as a set because either of the two controls may come first; the next two lines
        // fix the alternation.
        QCOMPARE(QSet<QString>(focus.begin(), focus.end()), QSet<QString>({"cbErledigt", "butDelEntry"}));
        QVERIFY(focus[0] != focus[1]);
        QCOMPARE(focus[2], focus[0]);
        QVERIFY(!f.cbErledigt->isChecked());
        // Deleting asks before it acts, so no box means that "Eintrag &löschen" was not pressed.
        QVERIFY(fx->dlg.Texts().empty());
    }

    // A check that fails puts the focus on its field with the whole text
    // selected, so that what is typed next replaces it: also when the field
    // had the focus already, and whether Alt+S or Enter (ENDE, then "Ja" to
    // saving) started the check.
    void failedCheckSelectsTheField_data()
    {
        QTest::addColumn<QString>("meldezeit");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("byEnde");
        QTest::addColumn<bool>("realBox");
        // A struct with names for the columns keeps the two flags readable; realBox has a default
        // so that most rows can leave it out.
        struct Row {
            const char* name;
            const char* meldezeit;
            const char* date;
            const char* field;
            const char* from;
            bool byEnde;
            bool realBox = false;  // the program's own box: its window goes to the back and comes again
        };
        for (const Row& r : {
                 // 31 is the first Meldezeit that raises the question for a monthly entry, the
                 // kind this test stores. The question is then answered with "Nein", which counts
                 // as a failed check.
                 Row{"Meldezeit refused, focus from a button", "31", "08.04.1996", "edMeldezeit", "butSave",
                     false},
                 Row{"Meldezeit refused, focus in the field", "31", "08.04.1996", "edMeldezeit",
                     "edMeldezeit", false},
                 Row{"Meldezeit refused on ENDE, focus in the field", "31", "08.04.1996", "edMeldezeit",
                     "edMeldezeit", true},
                 Row{"date not valid, focus from a button", "3", "31.4.1997", "deDatum", "butSave", false},
                 Row{"date not valid, focus in the field", "3", "32.13.2020", "deDatum", "deDatum", false},
                 Row{"date not valid on ENDE, focus in the field", "3", "32.13.2020", "deDatum", "deDatum",
                     true},
                 Row{"Meldezeit refused in a real box, focus in the field", "31", "08.04.1996", "edMeldezeit",
                     "edMeldezeit", false, true},
                 Row{"date not valid in a real box, focus in the field", "3", "32.13.2020", "deDatum",
                     "deDatum", false, true},
             })
            QTest::newRow(r.name) << r.meldezeit << r.date << r.field << r.from << r.byEnde << r.realBox;
    }
    // Makes one check fail in one of several ways, then looks at the focus and the selection and
    // types a digit into the field. The real box is tried as well because its window takes the
    // keyboard away from the edit window, which the scripted dialog does not.
    void failedCheckSelectsTheField()
    {
        QFETCH(QString, meldezeit);
        QFETCH(QString, date);
        QFETCH(QString, field);
        QFETCH(QString, from);
        QFETCH(bool, byEnde);
        QFETCH(bool, realBox);
        fx->Store({Saved(1, "Chorprobe", "08.04.1996").Regular(1).Interval(1)});
        TfrmTermAend& f = fx->Open();
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        QWidget* start = f.findChild<QWidget*>(from);
        // Typed with the focus where the check starts from, as the user does:
        // the cursor then stands after what was typed, nothing is selected.
        start->setFocus();
        // The keys are sent straight to the field, so the focus stays on the widget chosen above.
        TypeOver(f.edMeldezeit, meldezeit);
        TypeOver(f.deDatum, date);
        TMessageDialog real;
        bool answered = false;
        if (realBox) {
            // From here on the program's own dialog shows its boxes, so the answer comes from
            // WhenModal() and not from the scripted queue. It has to be armed before the key, as
            // the box runs its own message loop.
            SetMessageDialog(&real);
            // "Nein" to the question, OK to the error.
            WhenModal(
                [&answered](QWidget* box) { answered = PressButton(box, "Nein") || PressButton(box, "OK"); });
        }
        // Answers are used in the order they were queued. On ENDE the question about saving comes
        // first and gets "Ja"; a high Meldezeit then brings its own question, which gets "Nein".
        if (byEnde)
            fx->dlg.Answer(TModalResult::mrYes);
        if (meldezeit == "31" && !realBox)
            fx->dlg.Answer(TModalResult::mrNo);
        // Return in a field reaches the default button butEnde, while Alt+S presses the save
        // button directly.
        if (byEnde)
            QTest::keyClick(start, Qt::Key_Return);
        else
            QTest::keyClick(start, Qt::Key_S, Qt::AltModifier);
        if (realBox) {
            // Waits for the answer and also for the box to be gone; until then the focus is not
            // back in the edit window.
            QTRY_VERIFY(answered && !QApplication::activeModalWidget());
            // The fixture's dialog is put back while the local one still exists, so that no later
            // box goes to an object that has left its scope.
            SetMessageDialog(&fx->dlg);
            // The window manager gives the window back the keyboard.
            f.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&f));
        } else {
            // On ENDE there are two boxes, the question about saving and the one of the failed
            // check; a direct save shows the latter alone.
            QTRY_COMPARE(fx->dlg.Texts().size(), std::size_t(byEnde ? 2 : 1));
        }
        QVERIFY(f.isVisible());
        auto* e = f.findChild<QLineEdit*>(field);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(e));
        QCOMPARE(e->selectedText(), e->text());
        // One digit proves the selection in use: it must replace the whole text, so "32.13.2020"
        // becomes "5" and not a longer date.
        QTest::keyClick(e, Qt::Key_5);
        QCOMPARE(e->text(), QString("5"));
    }

    // The text field takes 80 characters, the record's 80 bytes: what is
    // typed is what is stored, the 81st character is refused.
    void textTakesEighty_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("shown");
        // The last character differs from the rest, so the row shows that the 80th place really
        // takes what was typed.
        QTest::newRow("80 typed") << "type" << QString(79, 'a') + "z" << QString(79, 'a') + "z";
        QTest::newRow("81st typed: refused") << "type" << QString(80, 'a') + "z" << QString(80, 'a');
        // Inserting in one go takes another way than typing: 101 characters arrive together, the
        // first 80 stay and the closing "z" is lost with the rest.
        QTest::newRow("101 inserted: the first 80")
            << "insert" << QString(100, 'b') + "z" << QString(80, 'b');
        // 0xe4 is "ä", one byte in the code page but two in UTF-8. A limit counted in UTF-8 bytes
        // would stop after 40 of them.
        QTest::newRow("umlauts count one each")
            << "type" << QString(81, QChar(0xe4)) << QString(80, QChar(0xe4));
    }
    void textTakesEighty()
    {
        QFETCH(QString, how);
        QFETCH(QString, input);
        QFETCH(QString, shown);
        fx->Store({Saved(1, "Chorprobe", "08.04.1996")});
        TfrmTermAend& f = fx->Open();
        f.edText->clear();
        if (how == "type")
            Type(f.edText, input);
        else
            f.edText->insert(input);
        QCOMPARE(f.edText->text(), shown);
        f.butSave->click();
        // The file holds code page bytes, so the text is turned back before it is compared with
        // what the field showed.
        QCOMPARE(QString::fromStdString(Cp1252ToUtf8(fx->InFile(0).Text())), shown);
        // Looks at the field again after the save, as a text cut short on its way to the record
        // would show here.
        QCOMPARE(f.edText->text(), shown);
    }

    void menu()
    {
        fx->Store(SixMonths());
        TfrmTermAend& f = fx->Open();
        QMenuBar* bar = f.findChild<QMenuBar*>("MainMenu1");
        QVERIFY(bar);
        const QList<QAction*> top = bar->actions();
        // The bar has three entries without text before "&Hilfe", which therefore has index 3. The
        // count is checked first because the lines below use the indexes.
        QCOMPARE(top.size(), 4);
        for (int i = 0; i < 3; ++i)
            QVERIFY(top[i]->text().isEmpty());
        QCOMPARE(top[3], f.N2);
        QCOMPARE(f.N2->text(), QString("&Hilfe"));
        QCOMPARE(f.Hilfe1->text(), QString("&Hilfe"));
        QCOMPARE(f.Hilfe1->shortcut(), QKeySequence(Qt::Key_F1));
        QCOMPARE(f.berZelmora1->text(), QString::fromUtf8("&überZelmora"));
    }

    // ---- record to window ----

    void recToForm_data()
    {
        QTest::addColumn<TTermin>("record");
        QTest::addColumn<QString>("checkedKind");
        QTest::addColumn<QString>("checkedInterval");
        QTest::addColumn<QString>("weekday");
        QTest::addColumn<QString>("meldezeit");
        QTest::addColumn<bool>("done");
        QTest::addColumn<bool>("changed");
        // closed and unknown due states: the due rules at the start leave them alone
        TTermin t = Saved(7, "Arzt", "08.04.1996").Regular(1).Interval(0).Weekday(6).Meld(12).State(7);
        // Weekday 6 is the last name of the list, so this row covers its upper end. The due state
        // 7 keeps the record as stored when the file is opened.
        QTest::newRow("regular weekly Sonntag") << t << "rbRegelm"
                                                << "rbWoechentlich"
                                                << "Sonntag"
                                                << "12" << false << false;
        t = Saved(7, "Arzt", "08.04.1996").Interval(1).Weekday(5).Meld(-5).State(0);
        // The done mark is set on the record itself after it has been built; its value 1 must show
        // as a ticked box.
        t.SetDone(1);
        QTest::newRow("one-off monthly, negative notice, done") << t << "rbEinmalig"
                                                                << "rbMonatlich"
                                                                << "Sonnabend"
                                                                << "-5" << true << false;
        t = Saved(7, "Arzt", "08.04.1996").Regular(1).Weekday(9).Meld(0).State(7);
        // Index 9 has no name among the seven, so the box stays empty. The last column is false: a
        // weekday the list does not know does not by itself count as a change.
        QTest::newRow("weekday outside the table shows no name") << t << "rbRegelm"
                                                                 << "rbJaehrlich"
                                                                 << ""
                                                                 << "0" << false << false;
        // the window compares its 0 or 1 with the stored values, so these count as changed
        t = Saved(7, "Arzt", "08.04.1996").Regular(2).Interval(7).Weekday(9).Meld(0).State(7);
        t.SetDone(5);
        // Kind 2 shows as one-off, interval 7 as yearly and a done value of 5 as ticked. The
        // window can only give back 0 or 1 for kind and done, and so it differs from the record
        // before the user has touched anything.
        QTest::newRow("flags outside the choices") << t << "rbEinmalig"
                                                   << "rbJaehrlich"
                                                   << ""
                                                   << "0" << true << true;
    }
    // Opens the window on one record and compares each field with it, then makes sure that filling
    // the fields did not look like typing.
    void recToForm()
    {
        QFETCH(TTermin, record);
        QFETCH(QString, checkedKind);
        QFETCH(QString, checkedInterval);
        QFETCH(QString, weekday);
        QFETCH(QString, meldezeit);
        QFETCH(bool, done);
        QFETCH(bool, changed);
        fx->Store({record});
        TfrmTermAend& f = fx->Open();
        QCOMPARE(f.edText->text(), QString("Arzt"));
        QCOMPARE(f.deDatum->text(), QString("08.04.1996"));
        // The entry number in the window is that of the record, 7, and not its position in the
        // file, which is the first.
        QCOMPARE(f.iRecNo, 7);
        QVERIFY(f.findChild<QRadioButton*>(checkedKind)->isChecked());
        QVERIFY(f.findChild<QRadioButton*>(checkedInterval)->isChecked());
        QCOMPARE(f.cbWochentag->currentText(), weekday);
        QCOMPARE(f.edMeldezeit->text(), meldezeit);
        QCOMPARE(f.cbErledigt->isChecked(), done);
        // the fields just set count as not typed into
        QVERIFY(!f.edText->isModified());
        // The modified flag of a line edit is what ValChanged() goes by for typed fields. If
        // filling the window left it set, each browse step would ask about saving.
        QVERIFY(!f.deDatum->isModified());
        QVERIFY(!f.edMeldezeit->isModified());
        QCOMPARE(f.ValChanged(), changed);
    }

    // ---- window to record ----

    void meldezeitText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        // the reading itself is tested on its own; here the field reaches the record
        QTest::newRow("blank then digit") << " 3" << 3;
        // A leading "$" marks a hexadecimal number, so "$A" gives 10.
        QTest::newRow("hex") << "$A" << 10;
        // The digit is not kept: a blank behind it makes the whole text unreadable as a number,
        // and the result is 0.
        QTest::newRow("digit then blank") << "3 " << 0;
    }
    // Calls FormToRec() without the checks before it, so the reading of the field is seen on its
    // own. The result is read from pTermin; nothing is saved.
    void meldezeitText()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        fx->Store({Saved(1, "Arzt", "08.04.1996")});
        TfrmTermAend& f = fx->Open();
        f.edMeldezeit->setText(text);
        f.FormToRec(1);
        QCOMPARE(int(f.pTermin->Meldezeit()), value);
    }

    void weekdayText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("weekday");
        QTest::addColumn<QString>("shownAfterSave");
        // The second column is the index in the name list, as the record stores it.
        QTest::newRow("Dienstag") << "Dienstag" << 1 << "Dienstag";
        QTest::newRow("Sonnabend") << "Sonnabend" << 5 << "Sonnabend";
        QTest::newRow("Sonntag") << "Sonntag" << 6 << "Sonntag";
        QTest::newRow("lower case montag") << "montag" << 0 << "Montag";
        // A name that is not in the list is stored as 0, and the window then shows Montag, the
        // name for that index. The entry starts on weekday 3, so the 0 comes from the save and is
        // no leftover.
        QTest::newRow("Samstag is no name") << "Samstag" << 0 << "Montag";
        QTest::newRow("trailing blank") << "Freitag " << 0 << "Montag";
    }
    // Types a name into the weekday box, saves, and compares the stored index and the name shown
    // afterwards.
    void weekdayText()
    {
        QFETCH(QString, text);
        QFETCH(int, weekday);
        QFETCH(QString, shownAfterSave);
        fx->Store({Saved(1, "Arzt", "08.04.1996").Weekday(3)});
        TfrmTermAend& f = fx->Open();
        // The keys go to the line edit inside the box. The old name is selected first so that the
        // typing replaces it.
        f.cbWochentag->lineEdit()->selectAll();
        QTest::keyClicks(f.cbWochentag->lineEdit(), text);
        // Checked before the save, to be sure that the box neither completed nor corrected the
        // typed name.
        QCOMPARE(f.cbWochentag->currentText(), text);
        f.butSave->click();
        QCOMPARE(int(fx->InFile(0).Weekday()), weekday);
        QCOMPARE(f.cbWochentag->currentText(), shownAfterSave);
        // An unknown name must not join the list, since a new item would shift or extend the
        // indexes that the record stores.
        QCOMPARE(f.cbWochentag->count(), 7);
    }

    void dateText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("entered");
        QTest::addColumn<QString>("key");
        // The record keeps the date twice: as entered, day first, and as a key with the year
        // first. As text the key sorts by time: "1996.12.31" comes before "2003.02.01".
        QTest::newRow("end of year") << "31.12.1996"
                                     << "31.12.1996"
                                     << "1996.12.31";
        QTest::newRow("start of month") << "01.02.2003"
                                        << "01.02.2003"
                                        << "2003.02.01";
        QTest::newRow("leap day") << "29.02.1996"
                                  << "29.02.1996"
                                  << "1996.02.29";
        QTest::newRow("short form, as the date conversion reads it") << "1.2.2003"
                                                                     << "01.02.2003"
                                                                     << "2003.02.01";
    }
    // Sets the field without typing and calls FormToRec() directly. The check that rewrites the
    // date is not involved, so the two zeros added to "1.2.2003" come from the conversion itself.
    void dateText()
    {
        QFETCH(QString, text);
        QFETCH(QString, entered);
        QFETCH(QString, key);
        fx->Store({Saved(1, "Arzt", "08.04.1996")});
        TfrmTermAend& f = fx->Open();
        f.deDatum->setText(text);
        f.FormToRec(1);
        QCOMPARE(QString::fromStdString(f.pTermin->EnteredDate()), entered);
        QCOMPARE(QString::fromStdString(f.pTermin->DateKey()), key);
    }

    // No calendar date: the conversion error ends FormToRec at the date; what
    // came before it is in the record, the dates and the due state are not.
    void formToRecStopsAtANonDate()
    {
        fx->Store({Saved(1, "Arzt", "08.04.1996").State(2)});
        TfrmTermAend& f = fx->Open();
        TypeOver(f.edText, "Schalttag");
        f.deDatum->setText("29.02.1997");
        // 1997 is no leap year, so the 29th of February cannot be converted. The error has to
        // leave FormToRec() for the caller to report; swallowing it there would let a half-filled
        // record pass as complete.
        QVERIFY_THROWS_EXCEPTION(EConvertError, f.FormToRec(9));
        // The entry number and the text are written before the date is read, so they are already
        // new although the call failed. A caller must not take pTermin as unchanged after the
        // error.
        QCOMPARE(f.pTermin->EntryNo(), 9);
        QCOMPARE(f.pTermin->Text(), std::string("Schalttag"));
        QCOMPARE(f.pTermin->EnteredDate(), std::string("08.04.1996"));
        QCOMPARE(f.pTermin->DateKey(), std::string("1996.04.08"));
        // The record started with 2, so an early change of the due state would show here.
        QCOMPARE(int(f.pTermin->DueState()), 2);
    }

    // Every field lands in its place of the record, with the due state the
    // save gives it before the due rules run.
    void formToRecFields()
    {
        fx->Store({Saved(1, "Arzt", "08.04.1996")});
        TfrmTermAend& f = fx->Open();
        TypeOver(f.edText, "Zahnarzt");
        f.rbRegelm->click();
        f.rbMonatlich->click();
        f.cbWochentag->setCurrentText("Mittwoch");
        f.deDatum->setText("20.04.1997");
        f.edMeldezeit->setText("5");
        f.cbErledigt->click();
        // 42 matches nothing stored, so the number in the record must come from the argument.
        f.FormToRec(42);
        const TTermin& t = *f.pTermin;
        QCOMPARE(t.EntryNo(), 42);
        QCOMPARE(t.Text(), std::string("Zahnarzt"));
        QCOMPARE(int(t.Regular()), 1);
        // Interval 1 is monthly and weekday 2 is Mittwoch, the third name of the list.
        QCOMPARE(int(t.Interval()), 1);
        QCOMPARE(int(t.Weekday()), 2);
        QCOMPARE(int(t.Meldezeit()), 5);
        QCOMPARE(int(t.Done()), 1);
        QCOMPARE(t.EnteredDate(), std::string("20.04.1997"));
        QCOMPARE(t.DateKey(), std::string("1997.04.20"));
        // 20.04. - 5 days lies after now: pending, the done box has no effect yet
        QCOMPARE(int(t.DueState()), 1);
        QCOMPARE(int(t.Deleted()), 0);
    }

    void textInTheCodePage_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("shownAgain");
        // In the code page the euro sign is the byte 80 and the dash is 96, both outside Latin-1.
        // Storing the text as Latin-1 would lose them.
        QTest::newRow("umlaut, euro and dash")
            << QString::fromUtf8("Käthe: 5 € – gut") << QByteArray("K\xe4the: 5 \x80 \x96 gut")
            << QString::fromUtf8("Käthe: 5 € – gut");
        // "ó" exists in the code page as F3, the other special letters do not and turn into one
        // question mark each. The byte literal is split after F3 because the following "d" would
        // otherwise be read as one more hexadecimal digit.
        QTest::newRow("characters the code page lacks") << QString::fromUtf8("Łódź 日本")
                                                        << QByteArray("?\xf3"
                                                                      "d? ??")
                                                        << QString::fromUtf8("?ód? ??");
        QTest::newRow("100 characters keep the first 80")
            << QString(60, 'a') + QString(40, 'b') << QByteArray(60, 'a') + QByteArray(20, 'b')
            << QString(60, 'a') + QString(20, 'b');
        QTest::newRow("80 umlauts are 80 bytes")
            << QString(90, QChar(0xe4)) << QByteArray(80, '\xe4') << QString(80, QChar(0xe4));
        // A blank is not trimmed away, so it passes the check for an empty text and is stored as
        // it is.
        QTest::newRow("one blank is a text") << " " << QByteArray(" ") << " ";
    }
    // Types a text, saves it and compares the bytes in the file as well as the text the window
    // then shows.
    void textInTheCodePage()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, stored);
        QFETCH(QString, shownAgain);
        fx->Store({Saved(1, "Arzt", "08.04.1996")});
        TfrmTermAend& f = fx->Open();
        TypeOver(f.edText, typed);
        f.butSave->click();
        // Characters the code page lacks are replaced without a box, and a text that is too long
        // is cut without one.
        QVERIFY(fx->dlg.Texts().empty());
        QCOMPARE(QByteArray::fromStdString(fx->InFile(0).Text()), stored);
        // The window shows the entry as stored, so the user sees the question marks right after
        // the save and not at the next opening.
        QCOMPARE(f.edText->text(), shownAgain);
    }

    // ---- defaults and change detection ----

    void clearFields()
    {
        // a record that already holds every default but the text
        fx->Store({Saved(1, "Arzt", "09.04.1997")});
        TfrmTermAend& f = fx->Open();
        // These four steps move kind, interval, weekday and done mark away from their defaults, so
        // that ClearFields() has something to undo in each.
        f.rbRegelm->click();
        f.rbWoechentlich->click();
        f.cbWochentag->setCurrentIndex(3);
        f.cbErledigt->click();
        // A copy of the record, because pTermin points at the one the window goes on using.
        const TTermin before = *f.pTermin;
        f.ClearFields();
        // -1 stands for an entry that has no number yet.
        QCOMPARE(f.iRecNo, -1);
        QCOMPARE(f.edText->text(), QString());
        QCOMPARE(f.deDatum->text(), QString("09.04.1997"));
        QVERIFY(f.rbEinmalig->isChecked());
        QVERIFY(f.rbJaehrlich->isChecked());
        QCOMPARE(f.cbWochentag->currentText(), QString("Montag"));
        QCOMPARE(f.edMeldezeit->text(), QString("3"));
        QVERIFY(!f.cbErledigt->isChecked());
        // ClearFields() works on the controls alone. The record stays as it was until FormToRec()
        // writes the fields into it.
        QVERIFY(*f.pTermin == before);
        // a new entry counts as changed with nothing typed
        QVERIFY(f.ValChanged());
    }

    void valChanged_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("changed");
        QTest::newRow("nothing done") << "" << false;
        // Two rules meet in this table. Typed fields count as changed once the user has typed in
        // them, even if the old text is back. Choices, the weekday and the done mark are compared
        // by value, so a change taken back counts as none.
        QTest::newRow("text typed back") << "text typed back" << true;
        QTest::newRow("date typed back") << "date typed back" << true;
        QTest::newRow("Meldezeit typed back") << "Meldezeit typed back" << true;
        QTest::newRow("done ticked and unticked") << "done ticked and unticked" << false;
        QTest::newRow("done ticked") << "done ticked" << true;
        QTest::newRow("kind changed") << "kind changed" << true;
        QTest::newRow("kind changed back") << "kind changed back" << false;
        QTest::newRow("interval changed") << "interval changed" << true;
        QTest::newRow("weekday chosen") << "weekday chosen" << true;
        QTest::newRow("weekday chosen back") << "weekday chosen back" << false;
        // The check replaces the text by its normal form without leaving it marked as typed;
        // otherwise a check alone would bring up the question about saving.
        QTest::newRow("date rewritten by the check") << "date rewritten by the check" << false;
    }
    void valChanged()
    {
        QFETCH(QString, edit);
        QFETCH(bool, changed);
        // regular, weekly on Donnerstag, Meldezeit 4
        fx->Store({Saved(1, "Arzt", "08.04.1996").Regular(1).Interval(0).Weekday(3).Meld(4)});
        TfrmTermAend& f = fx->Open();
        if (edit == "text typed back") {
            QTest::keyClick(f.edText, Qt::Key_Backspace);
            QTest::keyClick(f.edText, 't');
        } else if (edit == "date typed back") {
            // end(false) puts the cursor behind the last character and selects nothing. Backspace
            // then takes just the final 6 of 1996, and typing 6 restores the same date.
            f.deDatum->end(false);
            QTest::keyClick(f.deDatum, Qt::Key_Backspace);
            QTest::keyClick(f.deDatum, '6');
        } else if (edit == "Meldezeit typed back") {
            TypeOver(f.edMeldezeit, "7");
            TypeOver(f.edMeldezeit, "4");
        } else if (edit == "done ticked and unticked") {
            f.cbErledigt->click();
            f.cbErledigt->click();
        } else if (edit == "done ticked") {
            f.cbErledigt->click();
        } else if (edit == "kind changed") {
            f.rbEinmalig->click();
        } else if (edit == "kind changed back") {
            f.rbEinmalig->click();
            f.rbRegelm->click();
        } else if (edit == "interval changed") {
            f.rbJaehrlich->click();
        } else if (edit == "weekday chosen") {
            f.cbWochentag->setCurrentIndex(4);
        } else if (edit == "weekday chosen back") {
            // Index 4 is Freitag and index 3 is Donnerstag, the day the record holds.
            f.cbWochentag->setCurrentIndex(4);
            f.cbWochentag->setCurrentIndex(3);
        } else if (edit == "date rewritten by the check") {
            f.deDatum->setText("8.4.96");
            // CheckDatum() is called directly on the field, as it would be during a save; it has
            // to pass, or the row would test a refused date instead of a rewritten one.
            QVERIFY(CheckDatum(f.deDatum));
        }
        QCOMPARE(f.ValChanged(), changed);
    }

    // ---- checks ----

    void checkText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("passes");
        QTest::newRow("empty") << "" << false;
        // The check asks for an empty text, not for a meaningful one: a single blank is enough.
        QTest::newRow("one blank") << " " << true;
        QTest::newRow("a word") << "Arzt" << true;
    }
    void checkText()
    {
        QFETCH(QString, text);
        QFETCH(bool, passes);
        fx->Store({Saved(1, "Arzt", "08.04.1996")});
        TfrmTermAend& f = fx->Open();
        f.edText->setText(text);
        // The focus is put elsewhere first, so that finding it on edText afterwards shows that the
        // failed check moved it.
        f.butSave->setFocus();
        QCOMPARE(f.CheckText(), passes);
        QCOMPARE(BoxTexts(fx->dlg), passes ? QStringList{} : QStringList{kNoText});
        if (!passes) {
            QCOMPARE(fx->dlg.Boxes()[0].type, TMsgDlgType::mtInformation);
            QCOMPARE(fx->dlg.Boxes()[0].buttons, TMsgDlgButtons{mbOK});
            // This asks the window for its own focus widget, which works without making the window
            // active, unlike QApplication::focusWidget() in the keyboard tests.
            QCOMPARE(f.focusWidget(), static_cast<QWidget*>(f.edText));
        }
    }

    void checkMeldezeit_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("interval");
        QTest::addColumn<QString>("meldezeit");
        QTest::addColumn<bool>("asks");
        QTest::addColumn<bool>("answerYes");
        // The limits depend on the interval: weekly entries raise the question from 7 on, monthly
        // ones from 31 on. The rows stand on both sides of each limit, 6 and 7, 30 and 31.
        QTest::newRow("weekly 6") << "rbRegelm"
                                  << "rbWoechentlich"
                                  << "6" << false << false;
        QTest::newRow("weekly 7, yes") << "rbRegelm"
                                       << "rbWoechentlich"
                                       << "7" << true << true;
        QTest::newRow("weekly 7, no") << "rbRegelm"
                                      << "rbWoechentlich"
                                      << "7" << true << false;
        // A negative Meldezeit lies below any limit and passes without a question.
        QTest::newRow("weekly -5") << "rbRegelm"
                                   << "rbWoechentlich"
                                   << "-5" << false << false;
        // The check reads the field as a number just as FormToRec() does, so "$A" counts as 10 and
        // is above the weekly limit.
        QTest::newRow("weekly hex $A") << "rbRegelm"
                                       << "rbWoechentlich"
                                       << "$A" << true << false;
        QTest::newRow("monthly 30") << "rbRegelm"
                                    << "rbMonatlich"
                                    << "30" << false << false;
        QTest::newRow("monthly 31, yes") << "rbRegelm"
                                         << "rbMonatlich"
                                         << "31" << true << true;
        QTest::newRow("monthly 31, no") << "rbRegelm"
                                        << "rbMonatlich"
                                        << "31" << true << false;
        // 99 is the highest value two decimal digits can give, and a yearly entry accepts it
        // without asking.
        QTest::newRow("yearly 99") << "rbRegelm"
                                   << "rbJaehrlich"
                                   << "99" << false << false;
        QTest::newRow("one-off 99") << "rbEinmalig"
                                    << "rbJaehrlich"
                                    << "99" << false << false;
        // The kind decides first: a one-off entry never asks, even with the weekly button checked.
        QTest::newRow("one-off with weekly checked") << "rbEinmalig"
                                                     << "rbWoechentlich"
                                                     << "99" << false << false;
    }
    void checkMeldezeit()
    {
        QFETCH(QString, kind);
        QFETCH(QString, interval);
        QFETCH(QString, meldezeit);
        QFETCH(bool, asks);
        QFETCH(bool, answerYes);
        fx->Store({Saved(1, "Arzt", "08.04.1996")});
        TfrmTermAend& f = fx->Open();
        f.findChild<QRadioButton*>(kind)->click();
        f.findChild<QRadioButton*>(interval)->click();
        f.edMeldezeit->setText(meldezeit);
        f.edText->setFocus();
        // Queued only when a question is due; an answer nobody takes would make cleanup() fail the
        // row.
        if (asks)
            fx->dlg.Answer(answerYes ? TModalResult::mrYes : TModalResult::mrNo);
        const bool passes = f.CheckMeldezeit();
        // A question answered with "Ja" lets the check pass, so a high Meldezeit is refused only
        // by the user.
        QCOMPARE(passes, !asks || answerYes);
        QCOMPARE(BoxTexts(fx->dlg), asks ? QStringList{QString::fromUtf8(kHighMeldezeit)} : QStringList{});
        if (asks) {
            QCOMPARE(fx->dlg.Boxes()[0].type, TMsgDlgType::mtConfirmation);
            QCOMPARE(fx->dlg.Boxes()[0].buttons, TMsgDlgButtons{mbYes | mbNo});
        }
        // A check that passes leaves the focus where it was set above; a refused one takes it to
        // edMeldezeit.
        QCOMPARE(f.focusWidget(),
                 static_cast<QWidget*>(passes ? static_cast<QWidget*>(f.edText) : f.edMeldezeit));
    }

    // The checks run in order and stop at the first that fails.
    void checkInputOrder_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("meldezeit");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("passes");
        // All three fields are wrong here and just the box for the text appears, so the text is
        // checked first. The next row, with a text given, shows that the Meldezeit comes before
        // the date.
        QTest::newRow("no text, bad date") << ""
                                           << "7"
                                           << "31.4.1997" << QStringList{kNoText} << "edText" << false;
        QTest::newRow("refused Meldezeit, bad date")
            << "Arzt"
            << "7"
            << "31.4.1997" << QStringList{QString::fromUtf8(kHighMeldezeit)} << "edMeldezeit" << false;
        // April has 30 days, so the 31st is refused by the date check, with its own box.
        QTest::newRow("bad date") << "Arzt"
                                  << "3"
                                  << "31.4.1997"
                                  << QStringList{QString::fromUtf8("Bedienungsproblem: ungültiger Tag")}
                                  << "deDatum" << false;
        QTest::newRow("all pass, date made normal") << "Arzt"
                                                    << "3"
                                                    << "8.4.97" << QStringList{} << "butSave" << true;
    }
    // Fills the three fields, calls CheckInput() and compares the boxes, the focus and the date
    // text.
    void checkInputOrder()
    {
        QFETCH(QString, text);
        QFETCH(QString, meldezeit);
        QFETCH(QString, date);
        QFETCH(QStringList, boxes);
        QFETCH(QString, focus);
        QFETCH(bool, passes);
        fx->Store({Saved(1, "Arzt", "08.04.1996")});
        TfrmTermAend& f = fx->Open();
        // Regular and weekly, so that a Meldezeit of 7 is over the limit.
        f.rbRegelm->click();
        f.rbWoechentlich->click();
        f.edText->setText(text);
        f.edMeldezeit->setText(meldezeit);
        f.deDatum->setText(date);
        f.butSave->setFocus();
        // With an empty text the check ends before it reaches the Meldezeit, so no question comes
        // and no answer may be queued.
        if (meldezeit == "7" && !text.isEmpty())
            fx->dlg.Answer(TModalResult::mrNo);
        QCOMPARE(f.CheckInput(), passes);
        QCOMPARE(BoxTexts(fx->dlg), boxes);
        QCOMPARE(f.focusWidget()->objectName(), focus);
        // The date is rewritten only when its own check passes: "8.4.97" becomes "08.04.1997", a
        // refused text stays for the user to correct.
        if (passes)
            QCOMPARE(f.deDatum->text(), QString("08.04.1997"));
        else
            QCOMPARE(f.deDatum->text(), date);
    }

    // ---- showing ----

    void showing_data()
    {
        QTest::addColumn<int>("listPos");
        QTest::addColumn<bool>("listAll");
        QTest::addColumn<QString>("shown");
        // Lines count from 1, and 0 means that none is selected. A line that does not exist is
        // treated the same way and shows the first entry in browse order, without a box or a beep.
        QTest::newRow("no line selected: first in browse order") << 0 << false << "Januar";
        QTest::newRow("line 4 of the all list") << 4 << true << "April";
        QTest::newRow("line beyond the all list: first in browse order") << 99 << true << "Januar";
        QTest::newRow("due list line 1") << 1 << false << "Januar";
        QTest::newRow("due list line 3") << 3 << false << QString::fromUtf8("März");
        QTest::newRow("due list line beyond its end") << 4 << false << "Januar";
    }
    void showing()
    {
        QFETCH(int, listPos);
        QFETCH(bool, listAll);
        QFETCH(QString, shown);
        fx->Store(SixMonths());
        // Taken before the window opens, because opening itself must not beep.
        const int beeps = MessageBeepCount();
        TfrmTermAend& f = fx->Open(listPos, listAll);
        QCOMPARE(f.edText->text(), shown);
        QVERIFY(!f.bNewEntry);
        QVERIFY(fx->dlg.Texts().empty());
        QCOMPARE(MessageBeepCount(), beeps);
        for (const char* b :
             {"butNewEntry", "butDelEntry", "butSkipToFirst", "butSkip1Forw", "butSkipToLast"})
            QVERIFY2(Button(f, b)->isEnabled(), b);
    }

    // Opened on a line of the due list, "&>" goes on in month-and-day order,
    // not to the next line of the due list.
    void dueLineThenNext()
    {
        fx->Store({Saved(1, "Zwanzigster", "20.04.1997").State(2),
                   Saved(2, "Zwölfter", "12.04.1997").State(2),
                   Saved(3, "Fünfzehnter", "15.04.1997").Meld(0)});
        QCOMPARE(fx->DueEntryNos(), (std::vector<std::int32_t>{2, 1}));
        TfrmTermAend& f = fx->Open(1, false);
        QCOMPARE(f.iRecNo, 2);
        f.butSkip1Forw->click();
        // By month and day the 12th is followed by the 15th, which is entry 3. Entry 1, the next
        // line of the due list, would be the result of browsing in that list.
        QCOMPARE(f.iRecNo, 3);
        QCOMPARE(f.edText->text(), QString::fromUtf8("Fünfzehnter"));
    }

    // Follows an empty file from the notice at the opening to the first saved entry, which takes
    // number 1 and ends new-entry mode.
    void emptyFile()
    {
        fx->Store({});
        TfrmTermAend& f = fx->Open();
        QCOMPARE(BoxTexts(fx->dlg), QStringList{QString::fromUtf8(kNoRecord)});
        QCOMPARE(fx->dlg.Boxes()[0].type, TMsgDlgType::mtInformation);
        QVERIFY(f.bNewEntry);
        QCOMPARE(f.iRecNo, -1);
        QCOMPARE(f.deDatum->text(), QString("09.04.1997"));
        // Browsing and deleting need a stored entry, and a second new entry makes no sense while
        // one is being written.
        for (QPushButton* b : {f.butNewEntry, f.butDelEntry, f.butSkipToFirst, f.butSkipNPrev, f.butSkip1Prev,
                               f.butSkip1Forw, f.butSkipNForw, f.butSkipToLast})
            QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
        QVERIFY(f.butSave->isEnabled());
        QVERIFY(f.butEnde->isEnabled());
        // the empty text field counts as typed into: leaving asks
        QVERIFY(f.ValChanged());

        // the first save makes the first entry and enables the buttons again
        QTest::keyClicks(f.edText, "Erster");
        f.butSave->click();
        QCOMPARE(fx->RecordsInFile(), std::size_t{1});
        QCOMPARE(fx->InFile(0).EntryNo(), 1);
        QCOMPARE(f.iRecNo, 1);
        QVERIFY(!f.bNewEntry);
        for (QPushButton* b : {f.butNewEntry, f.butDelEntry, f.butSkipToFirst, f.butSkipNPrev, f.butSkip1Prev,
                               f.butSkip1Forw, f.butSkipNForw, f.butSkipToLast})
            QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
        // The list outside is told once, by the save; opening the window does not refresh it.
        QCOMPARE(fx->list.iRefreshes, 1);
    }

    // A window hidden in new-entry mode shows the next time in browsing mode,
    // so a save there does not store the entry on display a second time.
    void everyShowingStartsBrowsing()
    {
        fx->Store(SixMonths());
        TfrmTermAend& f = fx->Open();
        f.butNewEntry->click();
        QVERIFY(f.bNewEntry);
        // The same window object is hidden and shown again, so its new-entry flag would survive if
        // showing did not reset it.
        f.hide();
        f.show();
        QVERIFY(!f.bNewEntry);
        QVERIFY(f.butNewEntry->isEnabled());
        QVERIFY(f.butDelEntry->isEnabled());
        // Showing also reads the first entry in again; without that the fields would still be
        // those of the cleared new entry.
        QCOMPARE(f.iRecNo, 1);
        TypeOver(f.edText, "Januar neu");
        f.butSave->click();
        // Still six records: the save has overwritten Januar in its place. In new-entry mode it
        // would have appended a seventh.
        QCOMPARE(fx->RecordsInFile(), std::size_t{6});
        QCOMPARE(fx->InFile(1).Text(), std::string("Januar neu"));
    }

    // ---- browsing ----

    void navigation_data()
    {
        QTest::addColumn<int>("start");  // line of the all list, same order as browsing here
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("beep");
        // A beep tells that the button could not do what it says: the entry was already at the
        // end, or there were fewer entries left than a long step needs. Jumping to the first or
        // last from elsewhere is silent.
        QTest::newRow("|<< on the first beeps") << 1 << "butSkipToFirst"
                                                << "Januar" << true;
        QTest::newRow("|<< from the middle") << 4 << "butSkipToFirst"
                                             << "Januar" << false;
        QTest::newRow("&< on the first beeps") << 1 << "butSkip1Prev"
                                               << "Januar" << true;
        QTest::newRow("&< one back") << 3 << "butSkip1Prev"
                                     << "Februar" << false;
        // Two entries lie before the third one. The long step goes as far as it can, shows Januar
        // and still beeps.
        QTest::newRow("<< with two before stops at the first") << 3 << "butSkipNPrev"
                                                               << "Januar" << true;
        QTest::newRow("&> one on") << 1 << "butSkip1Forw"
                                   << "Februar" << false;
        QTest::newRow("&> on the last beeps") << 6 << "butSkip1Forw"
                                              << "Juni" << true;
        QTest::newRow(">> with three after stops at the last") << 3 << "butSkipNForw"
                                                               << "Juni" << true;
        QTest::newRow(">>| on the last beeps") << 6 << "butSkipToLast"
                                               << "Juni" << true;
        QTest::newRow(">>| from the first") << 1 << "butSkipToLast"
                                            << "Juni" << false;
    }
    void navigation()
    {
        QFETCH(int, start);
        QFETCH(QString, button);
        QFETCH(QString, shown);
        QFETCH(bool, beep);
        fx->Store(SixMonths());
        TfrmTermAend& f = fx->Open(start, true);
        // Read after the opening, so that the difference belongs to the click alone.
        const int beeps = MessageBeepCount();
        Button(f, button)->click();
        QCOMPARE(f.edText->text(), shown);
        QCOMPARE(MessageBeepCount() - beeps, beep ? 1 : 0);
        QVERIFY(fx->dlg.Texts().empty());
        // After each step the window must show an entry as stored, with nothing marked as changed,
        // even when the step led nowhere.
        QVERIFY(!f.ValChanged());
    }

    // The last entry shown again is read anew: a change there is gone.
    void nextOnTheLastShowsItAgainFromTheFile()
    {
        fx->Store(SixMonths());
        TfrmTermAend& f = fx->Open(6, true);
        // A click on the check box changes the window but not the file, which makes the renewed
        // reading visible.
        f.cbErledigt->click();
        // The change makes the button ask before it moves on, and "Nein" gives it up.
        fx->dlg.Answer(TModalResult::mrNo);
        f.butSkip1Forw->click();
        QCOMPARE(f.edText->text(), QString("Juni"));
        QVERIFY(!f.cbErledigt->isChecked());
        QVERIFY(!f.ValChanged());
    }

    // ---- leaving a changed entry ----

    void canDoIt_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("januarInFile");
        QTest::addColumn<int>("refreshes");
        const QStringList asked{QString::fromUtf8(kQuestion)};
        QTest::newRow("Cancel stays with the changes")
            << "Januar!" << int(TModalResult::mrCancel) << "Januar!" << asked << "Januar" << 0;
        // mrNone is the result when the box goes away without a button; it must be taken like
        // Cancel, as the user has not agreed to lose anything.
        QTest::newRow("box closed stays with the changes")
            << "Januar!" << int(TModalResult::mrNone) << "Januar!" << asked << "Januar" << 0;
        QTest::newRow("No drops the changes and goes on")
            << "Januar!" << int(TModalResult::mrNo) << "Februar" << asked << "Januar" << 0;
        // "Ja" starts a save, the empty text fails its check, and the step to the next entry is
        // called off. That makes two boxes and no refresh.
        QTest::newRow("Yes with an empty text stays")
            << "" << int(TModalResult::mrYes) << "" << asked + QStringList{kNoText} << "Januar" << 0;
        QTest::newRow("Yes saves, then goes on")
            << "Januar!" << int(TModalResult::mrYes) << "Februar" << asked << "Januar!" << 1;
    }
    // Changes the text of Januar, presses the button for the next entry and compares what is
    // shown, asked and stored for each possible answer.
    void canDoIt()
    {
        QFETCH(QString, change);
        QFETCH(int, answer);
        QFETCH(QString, shown);
        QFETCH(QStringList, boxes);
        QFETCH(QString, januarInFile);
        QFETCH(int, refreshes);
        fx->Store(SixMonths());
        TfrmTermAend& f = fx->Open();
        TypeOver(f.edText, change);
        fx->dlg.Answer(static_cast<TModalResult>(answer));
        // Staying on the entry because of an answer is not the end of the list, so the number of
        // beeps must not grow.
        const int beeps = MessageBeepCount();
        f.butSkip1Forw->click();
        QCOMPARE(f.edText->text(), shown);
        QCOMPARE(BoxTexts(fx->dlg), boxes);
        QCOMPARE(fx->dlg.Boxes()[0].type, TMsgDlgType::mtConfirmation);
        QCOMPARE(fx->dlg.Boxes()[0].buttons, TMsgDlgButtons{mbYes | mbNo | mbCancel});
        QCOMPARE(QString::fromStdString(fx->InFile(1).Text()), januarInFile);
        QCOMPARE(fx->list.iRefreshes, refreshes);
        QCOMPARE(MessageBeepCount(), beeps);
        if (change.isEmpty())
            QCOMPARE(f.focusWidget(), static_cast<QWidget*>(f.edText));
    }

    // ---- new entries ----

    void newEntry_data()
    {
        QTest::addColumn<bool>("withFreeSlot");
        QTest::addColumn<int>("slot");
        QTest::addColumn<int>("records");
        // The slot is the place in the file where the new record must stand: the freed place 1,
        // with the count still 3, or place 3 behind the others, with the count growing to 4.
        QTest::newRow("in the slot of a deleted record") << true << 1 << 3;
        QTest::newRow("at the end of the file") << false << 3 << 4;
    }
    void newEntry()
    {
        QFETCH(bool, withFreeSlot);
        QFETCH(int, slot);
        QFETCH(int, records);
        // the deleted record holds the highest number: numbers are never reused
        const TRec middle = Saved(7, "Alt", "01.01.1997");
        // The record in the middle is the same in both rows apart from its deleted mark. The
        // highest number is 7 either way, so the new entry gets 8 and not 4.
        fx->Store({Saved(1, "Januar", "15.01.1997"), withFreeSlot ? middle.AsDeleted() : middle,
                   Saved(3, "Juni", "30.06.1997")});
        TfrmTermAend& f = fx->Open();
        f.butNewEntry->click();
        QVERIFY(f.bNewEntry);
        QVERIFY(!f.butNewEntry->isEnabled());
        QVERIFY(!f.butDelEntry->isEnabled());
        // Browsing stays possible in new-entry mode when the file has entries, unlike with an
        // empty file.
        QVERIFY(f.butSkip1Forw->isEnabled());
        QCOMPARE(f.focusWidget(), static_cast<QWidget*>(f.edText));
        QCOMPARE(f.iRecNo, -1);

        QTest::keyClicks(f.edText, "Mai");
        // The short form is set on purpose; the save has to bring it to 01.05.1997 in the field
        // and in the record.
        f.deDatum->setText("1.5.97");
        f.butSave->click();
        QVERIFY(fx->dlg.Texts().empty());
        QCOMPARE(int(fx->RecordsInFile()), records);
        const TTermin saved = fx->InFile(std::size_t(slot));
        QCOMPARE(saved.EntryNo(), 8);
        QCOMPARE(saved.Text(), std::string("Mai"));
        QCOMPARE(saved.EnteredDate(), std::string("01.05.1997"));
        QCOMPARE(int(saved.Deleted()), 0);
        QCOMPARE(f.iRecNo, 8);
        QVERIFY(!f.bNewEntry);
        QVERIFY(f.butNewEntry->isEnabled());
        QVERIFY(f.butDelEntry->isEnabled());
        QCOMPARE(f.deDatum->text(), QString("01.05.1997"));
        QVERIFY(!f.ValChanged());
        QCOMPARE(fx->list.iRefreshes, 1);
        // The freed place has left the list of deleted records once it is used again. If it stayed
        // there, a later new entry could be written over this one.
        QCOMPARE(gPublic->pDatei->IdxListDeleted.Count(), 0);
        // The save must put the normal cursor back on its way out.
        QCOMPARE(ScreenCursor(), TCursor::crDefault);

        // browsing goes on from the saved entry, in its month-and-day place
        f.butSkip1Prev->click();
        QCOMPARE(f.edText->text(), QString("Januar"));
        // Two steps from Januar: the first shows the new Mai, the second Juni. This holds in both
        // rows, since the old record of 1 January lies before Januar when it is not deleted.
        f.butSkip1Forw->click();
        f.butSkip1Forw->click();
        QCOMPARE(f.edText->text(), QString("Juni"));
    }

    // "&neuer Eintrag" and then "&ENDE" without typing still asks.
    void newEntryThenEndeAsks_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        QTest::newRow("No closes without saving") << int(TModalResult::mrNo) << true;
        QTest::newRow("Cancel stays open") << int(TModalResult::mrCancel) << false;
    }
    void newEntryThenEndeAsks()
    {
        QFETCH(int, answer);
        QFETCH(bool, closed);
        fx->Store(SixMonths());
        TfrmTermAend& f = fx->Open();
        f.butNewEntry->click();
        fx->dlg.Answer(static_cast<TModalResult>(answer));
        f.butEnde->click();
        QCOMPARE(BoxTexts(fx->dlg), QStringList{QString::fromUtf8(kQuestion)});
        QCOMPARE(f.isVisible(), !closed);
        // Closing ends new-entry mode, while Cancel leaves the user inside the half-written entry.
        QCOMPARE(f.bNewEntry, !closed);
        QCOMPARE(fx->RecordsInFile(), std::size_t{6});
        QCOMPARE(fx->list.iRefreshes, 0);
    }

    // ---- saving ----

    void saveChangedEntry()
    {
        fx->Store(SixMonths());
        TfrmTermAend& f = fx->Open(3, true);  // März, record 5 of the file
        QCOMPARE(f.iRecNo, 3);
        TypeOver(f.edText, QString::fromUtf8("März, verschoben"));
        // Typed in the short form; the stored text, the key and the field must all carry
        // 25.07.1997 afterwards.
        TypeOver(f.deDatum, "25.7.1997");
        f.butSave->click();
        QVERIFY(fx->dlg.Texts().empty());
        QCOMPARE(fx->RecordsInFile(), std::size_t{6});
        // The entry keeps its place 5 in the file although its new date moves it behind Juni in
        // browse order; only the order of browsing depends on the date.
        const TTermin saved = fx->InFile(5);
        QCOMPARE(saved.EntryNo(), 3);
        QCOMPARE(saved.Text(), Utf8ToCp1252("März, verschoben"));
        QCOMPARE(saved.EnteredDate(), std::string("25.07.1997"));
        QCOMPARE(saved.DateKey(), std::string("1997.07.25"));
        QCOMPARE(f.deDatum->text(), QString("25.07.1997"));
        QCOMPARE(fx->list.iRefreshes, 1);
        // the entry now sits after Juni in browse order
        f.butSkip1Prev->click();
        QCOMPARE(f.edText->text(), QString("Juni"));
    }

    // A write the file refuses is told, and the save goes on as after a
    // written one: the window leaves new-entry mode and the list refreshes.
    void writeRefusedIsToldAndTheSaveGoesOn()
    {
        fx->Store(SixMonths());
        TfrmTermAend& f = fx->Open();
        f.butNewEntry->click();
        QTest::keyClicks(f.edText, "Mai");
        // the file may not grow: appending the new record fails
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit oldLimit{};
        // The old limit is kept to be put back later. SIGXFSZ is ignored because its default
        // action would end the test program, while an ignored signal lets the write fail with an
        // error.
        getrlimit(RLIMIT_FSIZE, &oldLimit);
        rlimit limit = oldLimit;
        // Exactly the size of the six stored records, so the seventh has no room. Only the soft
        // limit is lowered, as an ordinary process cannot raise its hard limit again.
        limit.rlim_cur = 6 * kTerminSize;
        setrlimit(RLIMIT_FSIZE, &limit);
        f.butSave->click();
        // The limit holds for each file this process writes, so it is lifted right after the
        // click, before a failing comparison can leave the slot.
        setrlimit(RLIMIT_FSIZE, &oldLimit);
        std::signal(SIGXFSZ, oldHandler);
        QCOMPARE(BoxTexts(fx->dlg), QStringList{"Problem bei WriteToFile() in FormDataToDB() aufgetreten."});
        QCOMPARE(fx->dlg.Boxes()[0].type, TMsgDlgType::mtInformation);
        QCOMPARE(fx->dlg.Boxes()[0].buttons, TMsgDlgButtons{mbOK});
        QCOMPARE(fx->RecordsInFile(), std::size_t{6});
        QVERIFY(!f.bNewEntry);
        QVERIFY(f.butNewEntry->isEnabled());
        QVERIFY(f.butDelEntry->isEnabled());
        // The window has the number 7 for the entry although the file still ends with six records.
        QCOMPARE(f.iRecNo, 7);
        QCOMPARE(fx->list.iRefreshes, 1);
        QCOMPARE(ScreenCursor(), TCursor::crDefault);
    }

    // A saved entry that is due joins the due list; one that is no longer due leaves it.
    void saveKeepsTheDueListInStep_data()
    {
        QTest::addColumn<int>("dueStateBefore");
        QTest::addColumn<QString>("date");
        QTest::addColumn<bool>("dueAfter");
        // An entry is due once its date less the Meldezeit is reached. With the three days of a
        // saved record, 11.04. gives 08.04. and is due, while 11.05. gives 08.05. and is still
        // ahead.
        QTest::newRow("becomes due") << 1 << "11.04.1997" << true;
        QTest::newRow("no longer due") << 2 << "11.05.1997" << false;
        QTest::newRow("stays due") << 2 << "10.04.1997" << true;
    }
    void saveKeepsTheDueListInStep()
    {
        QFETCH(int, dueStateBefore);
        QFETCH(QString, date);
        QFETCH(bool, dueAfter);
        fx->Store({Saved(1, "Arzt", "20.04.1997").State(std::uint16_t(dueStateBefore))});
        TfrmTermAend& f = fx->Open(0);
        TypeOver(f.deDatum, date);
        f.butSave->click();
        // The list in memory is checked here and the state in the file on the next line; 2 is due
        // and 1 is pending, and both places have to agree.
        QCOMPARE(fx->DueEntryNos(), dueAfter ? std::vector<std::int32_t>{1} : std::vector<std::int32_t>{});
        QCOMPARE(int(fx->InFile(0).DueState()), dueAfter ? 2 : 1);
    }

    // A date that passes the check but is no calendar date stops the save.
    void saveStopsOnANonDate_data()
    {
        QTest::addColumn<bool>("newEntry");
        QTest::newRow("new entry") << true;
        QTest::newRow("changed entry") << false;
    }
    void saveStopsOnANonDate()
    {
        QFETCH(bool, newEntry);
        fx->Store(SixMonths());
        // The bytes of the whole file are compared later, so a write that changed any record would
        // be noticed, not just one to the entry on display.
        const std::string before = ReadFileBytes(fx->dir.File("ZELMORA.DAT"));
        TfrmTermAend& f = fx->Open();
        if (newEntry)
            f.butNewEntry->click();
        TypeOver(f.edText, "Schalttag");
        // The date check accepts day 29 for February and fills in the zeros; the later conversion
        // knows the year and refuses. That is why the box names '29.02.1997' and not the text as
        // typed.
        TypeOver(f.deDatum, "29.2.1997");
        f.butSave->click();
        QCOMPARE(BoxTexts(fx->dlg), QStringList{QString::fromUtf8("'29.02.1997' ist kein gültiges Datum")});
        // This box is an error, whereas the failed checks show information or ask a question.
        QCOMPARE(fx->dlg.Boxes()[0].type, TMsgDlgType::mtError);
        QCOMPARE(ReadFileBytes(fx->dir.File("ZELMORA.DAT")), before);
        QCOMPARE(ScreenCursor(), TCursor::crDefault);
        // The mode stays as it was, so the user can correct the date and save again: as a new
        // entry if it was one, otherwise over the old.
        QCOMPARE(f.bNewEntry, newEntry);
        QCOMPARE(f.edText->text(), QString("Schalttag"));
        QCOMPARE(fx->list.iRefreshes, 0);
        QVERIFY(f.isVisible());
    }

    // After a save that stopped at a non-date, the window still holds the
    // user's changes: leaving the entry must ask about them, not drop them.
    void stoppedSaveStillCountsAsChanged_data()
    {
        QTest::addColumn<bool>("kindChanged");
        QTest::newRow("only the date typed") << false;
        // the date set without typing, so only the kind tells of the change
        QTest::newRow("kind changed") << true;
    }
    void stoppedSaveStillCountsAsChanged()
    {
        QFETCH(bool, kindChanged);
        fx->Store(SixMonths());
        const std::string before = ReadFileBytes(fx->dir.File("ZELMORA.DAT"));
        TfrmTermAend& f = fx->Open();
        if (kindChanged) {
            // The failed save has already written the kind into the record in memory before it
            // reached the date. Comparing the window with that record alone would then find no
            // difference, and this row covers exactly that.
            f.rbRegelm->click();
            f.deDatum->setText("29.02.1997");
        } else {
            TypeOver(f.deDatum, "29.2.1997");
        }
        f.butSave->click();
        QCOMPARE(BoxTexts(fx->dlg), QStringList{QString::fromUtf8("'29.02.1997' ist kein gültiges Datum")});
        // The user's input exists only in the window now, so it has to count as changed.
        QVERIFY(f.ValChanged());
        fx->dlg.Answer(TModalResult::mrCancel);
        f.butEnde->click();
        // One box from the stopped save and one with the question on ENDE; a missing second box
        // would mean that the changes were about to be dropped.
        QCOMPARE(fx->dlg.Boxes().size(), std::size_t(2));
        QVERIFY(f.isVisible());
        QCOMPARE(f.rbRegelm->isChecked(), kindChanged);
        QCOMPARE(ReadFileBytes(fx->dir.File("ZELMORA.DAT")), before);
    }

    // ---- deleting ----

    void deleteEntry_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("newEntryMode");
        QTest::addColumn<int>("refreshes");
        const QString q = QString::fromUtf8(kReallyDelete);
        QTest::newRow("No keeps it") << 6 << int(TModalResult::mrNo) << "Januar" << QStringList{q} << false
                                     << 0;
        QTest::newRow("Yes shows the next")
            << 6 << int(TModalResult::mrYes) << "Februar" << QStringList{q} << false << 1;
        // Without any entry left the window behaves as with an empty file: the notice follows the
        // question and new-entry mode begins, with an empty text field.
        QTest::newRow("the only entry") << 1 << int(TModalResult::mrYes) << ""
                                        << QStringList{q, QString::fromUtf8(kNoRecord)} << true << 1;
    }
    // Deletes Januar, or declines to, and compares the next entry shown, the mode, the refreshes
    // and the mark in the file.
    void deleteEntry()
    {
        QFETCH(int, records);
        QFETCH(int, answer);
        QFETCH(QString, shown);
        QFETCH(QStringList, boxes);
        QFETCH(bool, newEntryMode);
        QFETCH(int, refreshes);
        fx->Store(records == 1 ? std::vector<TTermin>{Saved(1, "Januar", "15.01.1997")} : SixMonths());
        TfrmTermAend& f = fx->Open();
        QCOMPARE(f.edText->text(), QString("Januar"));
        // The place of Januar in the file: alone it is the first, among the six it is the second.
        const std::size_t januar = records == 1 ? 0 : 1;
        TypeOver(f.edMeldezeit, "9");  // typed changes go with the entry, unasked
        fx->dlg.Answer(static_cast<TModalResult>(answer));
        f.butDelEntry->click();
        QCOMPARE(BoxTexts(fx->dlg), boxes);
        QCOMPARE(fx->dlg.Boxes()[0].buttons, TMsgDlgButtons{mbYes | mbNo});
        QCOMPARE(f.edText->text(), shown);
        QCOMPARE(f.bNewEntry, newEntryMode);
        QCOMPARE(fx->list.iRefreshes, refreshes);
        // Deleting only marks the record; it keeps its place in the file and can still be read
        // there.
        QCOMPARE(int(fx->InFile(januar).Deleted()), answer == int(TModalResult::mrYes) ? 1 : 0);
        // The typed 9 must not reach the file, whether the entry is deleted or kept.
        QCOMPARE(int(fx->InFile(januar).Meldezeit()), 3);
        if (newEntryMode) {
            QVERIFY(!f.butNewEntry->isEnabled());
            QVERIFY(!f.butDelEntry->isEnabled());
            QVERIFY(!f.butSkip1Forw->isEnabled());
        }
    }

    // ---- closing ----

    void closing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QString>("januarInFile");
        // Stands for rows in which no box may appear; being negative it is told apart from the
        // results queued below.
        const int none = -1;
        QTest::newRow("ENDE, nothing changed") << "ENDE" << false << none << true << "Januar";
        QTest::newRow("ENDE, changed, Cancel")
            << "ENDE" << true << int(TModalResult::mrCancel) << false << "Januar";
        QTest::newRow("ENDE, changed, No") << "ENDE" << true << int(TModalResult::mrNo) << true << "Januar";
        QTest::newRow("ENDE, changed, Yes") << "ENDE" << true << int(TModalResult::mrYes) << true << "Neu";
        QTest::newRow("close box, nothing changed") << "close box" << false << none << true << "Januar";
        QTest::newRow("close box, changed, Cancel")
            << "close box" << true << int(TModalResult::mrCancel) << false << "Januar";
        QTest::newRow("close box, changed, No")
            << "close box" << true << int(TModalResult::mrNo) << true << "Januar";
        QTest::newRow("close box, changed, Yes")
            << "close box" << true << int(TModalResult::mrYes) << true << "Neu";
        // butEnde is the default button, so Enter in a field acts like a click on it, with the
        // same question.
        QTest::newRow("Enter in the text field, Cancel")
            << "Enter in edText" << true << int(TModalResult::mrCancel) << false << "Januar";
        QTest::newRow("Enter in the date field, No")
            << "Enter in deDatum" << true << int(TModalResult::mrNo) << true << "Januar";
        QTest::newRow("Enter in the Meldezeit field, nothing changed")
            << "Enter in edMeldezeit" << false << none << true << "Januar";
        QTest::newRow("Enter in the weekday box, nothing changed")
            << "Enter in cbWochentag" << false << none << true << "Januar";
    }
    // Leaves the window by the button, the close box or Enter and expects the same question and
    // the same outcome each way.
    void closing()
    {
        QFETCH(QString, how);
        QFETCH(bool, changed);
        QFETCH(int, answer);
        QFETCH(bool, closed);
        QFETCH(QString, januarInFile);
        fx->Store(SixMonths());
        TfrmTermAend& f = fx->Open();
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        if (changed)
            TypeOver(f.edText, "Neu");
        // Queued before the closing, as the box is answered while the click or the key is still
        // being handled.
        if (answer >= 0)
            fx->dlg.Answer(static_cast<TModalResult>(answer));
        if (how == "ENDE") {
            f.butEnde->click();
        } else if (how == "close box") {
            f.close();
        } else {
            // Cuts off the nine characters of "Enter in ", so "Enter in deDatum" gives "deDatum",
            // the object name of the field.
            const QString field = how.mid(QString("Enter in ").size());
            // In the weekday box the inner line edit is the part that takes the keys.
            QWidget* w = field == "cbWochentag" ? f.cbWochentag->lineEdit() : f.findChild<QWidget*>(field);
            w->setFocus();
            QTest::keyClick(w, Qt::Key_Return);
        }
        QCOMPARE(f.isVisible(), !closed);
        QCOMPARE(BoxTexts(fx->dlg), changed ? QStringList{QString::fromUtf8(kQuestion)} : QStringList{});
        QCOMPARE(QString::fromStdString(fx->InFile(1).Text()), januarInFile);
        // An editable box may add its text to the list on Enter. The list must stay at seven
        // names, since the index is what gets stored.
        QCOMPARE(f.cbWochentag->count(), 7);
    }

    // ---- help menu ----

    void helpMenu_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("help");
        QTest::newRow("menu Hilfe") << "Hilfe1" << true;
        QTest::newRow("F1") << "F1" << true;
        QTest::newRow("menu überZelmora") << "berZelmora1" << false;
    }
    // Opens Help or About by the menu item or by F1 and makes sure that just the intended window
    // appears and the edit window stays.
    void helpMenu()
    {
        QFETCH(QString, how);
        QFETCH(bool, help);
        THelpWindows windows;
        TfrmHelp& helpWindow = windows.help;
        TfrmAbout& aboutWindow = windows.about;
        fx->Store(SixMonths());
        TfrmTermAend& f = fx->Open();
        f.activateWindow();
        // F1 is a shortcut of a menu action, and Qt triggers such shortcuts only in the active
        // window.
        QVERIFY(QTest::qWaitForWindowActive(&f));
        if (how == "F1")
            QTest::keyClick(&f, Qt::Key_F1);
        else
            f.findChild<QAction*>(how)->trigger();
        QCOMPARE(helpWindow.isVisible(), help);
        QCOMPARE(aboutWindow.isVisible(), !help);
        // the edit window's topic, not the list window's
        if (help)
            QVERIFY(helpWindow.mHelp->toPlainText().contains(
                QString::fromUtf8("Hilfe zum Fenster: Termine ändern")));
        QVERIFY(f.isVisible());
        QVERIFY(fx->dlg.Texts().empty());
    }

    // Help and About opened from the modal edit window take the user's
    // clicks: their ENDE closes them while the edit window stays open.
    void helpWindowsUsableWhileModal_data()
    {
        QTest::addColumn<QString>("item");
        QTest::newRow("help") << "Hilfe1";
        QTest::newRow("About") << "berZelmora1";
    }
    void helpWindowsUsableWhileModal()
    {
        QFETCH(QString, item);
        THelpWindows windows;
        TfrmHelp& helpWindow = windows.help;
        TfrmAbout& aboutWindow = windows.about;
        fx->Store(SixMonths());
        // Built by hand here because the window has to run modally through exec() below, which
        // does not return until it closes. For the same reason the handle of the main window is
        // set by hand.
        fx->form = std::make_unique<TfrmTermAend>();
        TfrmTermAend& f = *fx->form;
        f.hMainWnd = fx->list.Handle();
        // The cast gives both branches of the choice one type; two different window classes have
        // no common one of their own for the compiler to pick.
        TForm* opened = item == "Hilfe1" ? static_cast<TForm*>(&helpWindow) : &aboutWindow;
        QPushButton* ende = opened->findChild<QPushButton*>("btEnde");
        // A failing QVERIFY inside the function below leaves only that function, not the test. The
        // two flags carry the result out, to be checked once exec() has returned.
        bool bActed = false;
        bool bClosedByClick = false;
        // Armed before exec(), because from there on only code inside the window's own message
        // loop can act. Capturing by reference is sound as this slot is still running then.
        WhenModal([&](QWidget*) {
            bActed = true;
            // Hides the edit window however the function is left, also by a failing QVERIFY.
            // Without it exec() would never return and the test would hang.
            const auto ended = qScopeGuard([&] { f.hide(); });
            f.findChild<QAction*>(item)->trigger();
            QVERIFY(opened->isVisible());
            // through the window, as a click of the user arrives, so modality applies
            QTest::mouseClick(opened->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                              ende->mapTo(opened, ende->rect().center()));
            // Read before the guard hides the edit window, so that a help window closing along
            // with it cannot pass for one closed by its own button.
            bClosedByClick = !opened->isVisible();
            QVERIFY(f.isVisible());
        });
        f.exec();
        // Fails if the function never ran; the second flag alone could not tell that from a click
        // that was blocked.
        QVERIFY(bActed);
        QVERIFY(bClosedByClick);
    }

private:
    // Compares two truths for each button: being the default and being butEnde. It is false both
    // when another button is a default and when butEnde is not.
    static bool butEndeIsTheOnlyDefault(TfrmTermAend& f)
    {
        for (QPushButton* b : f.findChildren<QPushButton*>())
            if (b->isDefault() != (b == f.butEnde))
                return false;
        return true;
    }
};

// Makes the main function with a QApplication and runs the slots. The generated file after it has
// to stay below the class, because it holds the meta-object code for a class that is defined in
// this source file and not in a header.
QTEST_MAIN(TestAender)
#include "test_aender.moc"
