// The main list window: its controls and menu, the due and the all list,
// the switch between them, marking done, the refresh message from the edit
// window, opening the edit, help and About windows, ending the program, and
// the auto-start entry in WIN.INI.
#include "base/Cp1252.h"
#include "platform/Application.h"
#include "platform/IniFile.h"
#include "platform/SysUtils.h"
#include "platform/WinApi.h"
#include "rules/Clock.h"
#include "store/PersTerm.h"
#include "store/Public.h"
#include "support/DataFile.h"
#include "support/ListLines.h"
#include "support/ProgramFixture.h"
#include "support/Record.h"
#include "support/ScriptedDialog.h"
#include "support/TempDir.h"
#include "support/WindowTestSupport.h"
#include "ui/About.h"
#include "ui/Help.h"
#include "ui/Main.h"
#include "ui/aender.h"

#include "support/WhenModal.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// This program's entry in the run list, as the window writes it: in upper
// case where the login start finds it so, else as it is.
std::string Me() { return RunEntryOf(ExePath()); }

// The same path with the case of every ASCII letter turned: another entry.
std::string OtherCase(std::string s)
{
    // The else keeps a letter that was just raised from being lowered again: "/opt/Me" becomes
    // "/OPT/mE". Bytes outside the ASCII letters stay as they are.
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// These texts are compared whole with what the boxes showed, so blanks and punctuation count, as
// does the blank at the end of the question below.
const char* const kNoSelection = "Bedienungsproblem: Bitte vorher den Termin markieren, der erledigt ist.";
const char* const kOneOffQuestion = "Der Termin ist als EINMALIG eingetragen. Eintrag löschen ? ";
const char* const kGoRecNoFailed = "Dateiproblem: FALSE von GoRecno() in TfrmTermAend.SaveData .";
const char* const kBlankInPath =
    "Bedienungsproblem: Der Programmpfad enthält ein Leerzeichen und kann nicht in "
    "die Liste der automatisch gestarteten Programme eingetragen werden.";
// Handed to ReadString as the default, so that Run() tells a missing entry from one that is there
// but empty. Switching the auto-start off leaves an empty one.
const char* const kNoValue = "<kein Wert>";

// The store on Saturday 10.03.2001: three appointments due, two later ones,
// one deleted. Record numbers 0..5 in this order.
enum : std::int32_t { recSteuer, recZahnarzt, recGeburtstag, recGeloescht, recRechnung, recNeujahr };
// Due means the date less the Meld days has come. On 10.03.2001 that holds for Zahnarzt (12.03.
// less 3 is 09.03.) and Geburtstag (11.03. less 5 is 06.03.), and Rechnung is past. Steuer waits
// until 24.05. and Neujahr until 02.01.2002. Zahnarzt is stored with state 1 although it is due,
// which gives start-up something to correct. The order must match the enum above, since the tests
// find records by those numbers.
std::vector<TTermin> Fixture()
{
    // Each carries the yearly interval in its field; only the regular one reads it.
    return {
        TRec(1, "31.05.2001").Text("Steuer").Interval(2).Meld(7).State(1),
        TRec(2, "12.03.2001").Text("Zahnarzt").Interval(2).Meld(3).State(1),
        // A regular one carries the date key of its next day, as it was saved.
        TRec(3, "11.03.1960")
            .Text("Geburtstag Jürgen")
            .Interval(2)
            .Meld(5)
            .State(1)
            .Regular(1)
            .Key("2001.03.11"),
        TRec(4, "10.03.2001").Text("Gelöscht").Interval(2).Meld(3).State(2).AsDeleted(),
        TRec(5, "01.02.2001").Text("Rechnung").Interval(2).Meld(3).State(2),
        TRec(6, "05.01.2002").Text("Neujahr").Interval(2).Meld(3).State(1),
    };
}

// The tests address these lines by number from 1: Rechnung, Geburtstag, Zahnarzt. The birthday
// shows the year of its date key, 2001, not the 1960 of its date.
const QStringList kDueLines = {"01.02.01 Rechnung", QString::fromUtf8("11.03.01 Geburtstag Jürgen"),
                               "12.03.01 Zahnarzt"};
// Month and day first, the year after: January 2002 before February 2001.
const QStringList kAllLines = {"05.01.02 Neujahr", "01.02.01 Rechnung",
                               QString::fromUtf8("11.03.01 Geburtstag Jürgen"), "12.03.01 Zahnarzt",
                               "31.05.01 Steuer"};

// The lines as one text, so that a failure shows all of them.
QString Lines(const TTermListBox* lb) { return ListLines(lb).join(" | "); }

// The expected side, joined with the same separator as the list box above, so that both compare as
// plain strings.
QString Lines(const QStringList& lines) { return lines.join(" | "); }

// Takes the list by value, so that the shared constants stay whole for the rows that follow.
QStringList Without(QStringList lines, const QString& line)
{
    lines.removeAll(line);
    return lines;
}

// A click on line n (from 1), as the user selects it.
void ClickLine(TTermListBox* lb, int n)
{
    // lineRect counts from 0, hence n - 1. Its rectangle is in viewport coordinates, and an item
    // view takes its mouse events there, so the click goes to the viewport.
    const QRect r = lb->lineRect(n - 1);
    QTest::mouseClick(lb->viewport(), Qt::LeftButton, {}, r.center());
}

// The program in a folder of its own, on Saturday 10.03.2001 at 10:00. The clock and the pointer
// shape belong to the whole process, so each fixture sets both afresh rather than relying on the
// test before.
class TMainFixture : public TProgramFixture {
public:
    TMainFixture()
    {
        using namespace std::chrono;
        // Comes before any use of the data file: Store opens it by its bare name, which leads into
        // this folder only after Enter.
        Enter(dir.Path());
        SetClockForTest(local_days{year{2001} / March / 10} + hours{10});
        SetScreenCursor(TCursor::crDefault);
    }
    ~TMainFixture()
    {
        // The program is stopped first, so that whatever it does to the pointer while ending is
        // undone by the next line.
        Stop();
        SetScreenCursor(TCursor::crDefault);
    }

    // ZELMORA.DAT holding these records, written through the record file.
    void Store(const std::vector<TTermin>& records)
    {
        TPersTerm file(kDataFileName);
        for (const TTermin& t : records) {
            // Each record goes behind the last one, so the position in the vector becomes the
            // record number that RecordAt and GoRecNo are given later. The file object is gone
            // when Store returns, before the program starts.
            file.GoEnd();
            file.WriteToFile(t);
        }
    }

    // The same window with another program path in its place; the check
    // mark is read again as at start-up.
    TfrmTermList& StartAs(const std::string& exe)
    {
        TfrmTermList& list = Start();
        list.sExeName = exe;
        // Start has already set the mark from the real path, so it must be worked out again for
        // the new one.
        list.InitSelbststart();
        return list;
    }

    void WriteRun(const std::string& value) { TIniFile("WIN.INI").WriteString("windows", "run", value); }
    std::string Run() const { return TIniFile("WIN.INI").ReadString("windows", "run", kNoValue); }
    // The raw file, for tests that must notice a rewrite even where the value would read the same.
    std::string WinIniBytes() const { return dir.Read("win/WIN.INI"); }
};

using TAnswers = QList<TModalResult>;

}  // namespace

// QTest keeps each data column in a QVariant, which needs the type declared at global scope. With
// the element known, Qt handles the list type TAnswers by itself.
Q_DECLARE_METATYPE(TModalResult)
Q_DECLARE_METATYPE(std::optional<std::string>)

class TestMain : public QObject {
    Q_OBJECT

    std::unique_ptr<TMainFixture> fx;

    // Checks the boxes from both sides: none came up unscripted, and no prepared answer was left
    // over. The second finds a question that was expected but not asked.
    void CheckBoxesAnswered()
    {
        // The message is an argument and may be evaluated even when the check holds, so front()
        // must not be reached on an empty list.
        QVERIFY2(fx->dlg.Unscripted().empty(),
                 fx->dlg.Unscripted().empty() ? "" : fx->dlg.Unscripted().front().c_str());
        QCOMPARE(fx->dlg.PendingAnswers(), std::size_t(0));
    }

private slots:
    // Runs before each data row, not just once per test, so no row sees the records or the WIN.INI
    // of another.
    void init() { fx = std::make_unique<TMainFixture>(); }
    void cleanup()
    {
        // A failing check returns from the helper alone, so the fixture is still torn down here
        // and the next test starts fresh.
        CheckBoxesAnswered();
        fx.reset();
        // The shared store has to go with the windows; a pointer left behind would reach into the
        // next test.
        QCOMPARE(gPublic, nullptr);
    }

    // ---- the window ----

    void controls_data()
    {
        // An empty caption stands for a control without one. The places are those inside the
        // client area, where controls() looks the widgets up by object name.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("place");
        QTest::addColumn<QString>("caption");
        QTest::newRow("labListArt") << "labListArt" << QRect(176, 16, 167, 19)
                                    << QString::fromUtf8("f ä l l i g e   T e r m i n e");
        QTest::newRow("Image1") << "Image1" << QRect(24, 8, 33, 33) << QString();
        QTest::newRow("lbTermList") << "lbTermList" << QRect(24, 48, 553, 273) << QString();
        QTest::newRow("butErledigt") << "butErledigt" << QRect(24, 336, 113, 25) << "Er&ledigt";
        QTest::newRow("butAendern") << "butAendern" << QRect(240, 336, 121, 25)
                                    << QString::fromUtf8("&Ändern");
        QTest::newRow("butEnde") << "butEnde" << QRect(464, 336, 113, 25) << "&ENDE";
        QTest::newRow("butListArt") << "butListArt" << QRect(464, 12, 113, 25) << "alle &Termine";
    }

    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QRect, place);
        QFETCH(QString, caption);
        fx->Store({});
        TfrmTermList& f = fx->Start();
        auto* w = f.Client()->findChild<QWidget*>(name);
        QVERIFY(w);
        QCOMPARE(Geometry(w), place);
        // A button's text is compared in any case, a label's only where the row names a caption.
        // The list box matches neither cast, so its place is all that is checked.
        if (auto* b = qobject_cast<QPushButton*>(w))
            QCOMPARE(b->text(), caption);
        else if (auto* l = qobject_cast<QLabel*>(w); l && !caption.isEmpty())
            QCOMPARE(l->text(), caption);
    }

    void window()
    {
        fx->Store({});
        TfrmTermList& f = fx->Start();
        QCOMPARE(f.objectName(), QString("frmTermList"));
        // The client area must hold the controls of the table above: the list ends at 24 + 553 =
        // 577 and the lower buttons at 336 + 25 = 361, inside 596 by 371.
        QCOMPARE(f.Client()->size(), QSize(596, 371));
        // The day the clock says, not the machine's.
        QCOMPARE(f.windowTitle(), " " + QLocale::system().toString(QDate(2001, 3, 10), QLocale::ShortFormat) +
                                      "  Termine anzeigen");
        QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
        // Enter goes to the default button, so exactly one of the four may be it. The rows of
        // ending() that press Enter in the list depend on this.
        QVERIFY(f.butEnde->isDefault());
        QVERIFY(!f.butErledigt->isDefault() && !f.butAendern->isDefault() && !f.butListArt->isDefault());
        QVERIFY(f.labListArt->font().bold());
        QCOMPARE(f.labListArt->font().pixelSize(), 16);
        // The label is 167 pixels wide and serves both lists, and the two captions have different
        // widths.
        QVERIFY(f.labListArt->alignment() & Qt::AlignHCenter);
        // Either caption fits its 167 pixels, so neither is cut off.
        for (const QString& caption : {f.labListArt->text(), QString("   a l l e   T e r m i n e   ")})
            QVERIFY2(QFontMetrics(f.labListArt->font()).horizontalAdvance(caption) <= 167,
                     qPrintable(caption));
        QCOMPARE(f.font().pixelSize(), 13);
    }

    void menu()
    {
        fx->Store({});
        TfrmTermList& f = fx->Start();
        QStringList top;
        for (const QAction* a : f.MenuBar()->actions())
            top << a->text();
        // The three empty texts are entries of the bar as well and count in the order, which puts
        // Hilfe in sixth place.
        QCOMPARE(top, QStringList({"&Datei", "&Einstellungen", "", "", "", "&Hilfe"}));
        // Object name and text joined in one string, so that a single comparison covers names,
        // captions and their order.
        const auto items = [](const QMenu* m) {
            QStringList out;
            for (const QAction* a : m->actions())
                out << a->objectName() + "=" + a->text();
            return out;
        };
        QCOMPARE(items(f.findChild<QMenu*>("Datei1")), QStringList({"beenden1=B&eenden"}));
        QCOMPARE(items(f.findChild<QMenu*>("Einstellungen")), QStringList({"Selbststart=&Selbststart"}));
        QCOMPARE(items(f.findChild<QMenu*>("miHelp")),
                 QStringList({"miHilfe=&Hilfe", QString::fromUtf8("miAbout=&über Zelmora")}));
        QCOMPARE(f.miHilfe->shortcut(), QKeySequence(Qt::Key_F1));
        QVERIFY(f.Selbststart->isCheckable());
    }

    // ---- the two lists ----

    void lists_data()
    {
        // The number of clicks on the switch button before the window is looked at. The label
        // names the list now shown and the button the other one, so their texts change in opposite
        // directions.
        QTest::addColumn<int>("switches");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("erledigtEnabled");
        QTest::newRow("after start: the due list")
            << 0 << kDueLines << QString::fromUtf8("f ä l l i g e   T e r m i n e") << "alle &Termine"
            << true;
        QTest::newRow("switched: all appointments") << 1 << kAllLines << "   a l l e   T e r m i n e   "
                                                    << QString::fromUtf8("fällige &Termine") << false;
        QTest::newRow("switched back: the due list again")
            << 2 << kDueLines << QString::fromUtf8("f ä l l i g e   T e r m i n e") << "alle &Termine"
            << true;
    }

    void lists()
    {
        QFETCH(int, switches);
        QFETCH(QStringList, lines);
        QFETCH(QString, label);
        QFETCH(QString, button);
        QFETCH(bool, erledigtEnabled);
        fx->Store(Fixture());
        TfrmTermList& f = fx->Start();
        // Even counts end on the due list and odd ones on the list of all: 0 and 2 give bListAll
        // false, 1 gives true.
        for (int i = 0; i < switches; ++i)
            f.butListArt->click();
        QCOMPARE(Lines(f.lbTermList), Lines(lines));
        QCOMPARE(f.bListAll, switches % 2 == 1);
        QCOMPARE(f.labListArt->text(), label);
        QCOMPARE(f.butListArt->text(), button);
        QCOMPARE(f.butErledigt->isEnabled(), erledigtEnabled);
        // The pointer shape must be back to normal once the list is filled.
        QCOMPARE(ScreenCursor(), TCursor::crDefault);
        QVERIFY(fx->dlg.Boxes().empty());
    }

    // The switch shows the lists as they are; only start-up and marking done
    // rebuild them. Steuer would be due by the new clock, but is not listed.
    void switchingDoesNotRebuild()
    {
        using namespace std::chrono;
        fx->Store(Fixture());
        TfrmTermList& f = fx->Start();
        // Steuer's 31.05. less 7 days is 24.05., so on the 25th a rebuild would add it to the due
        // list and write state 2 to its record.
        SetClockForTest(local_days{year{2001} / May / 25} + hours{10});
        // Two clicks go to the list of all and back, so the due list is filled again without being
        // worked out again.
        f.butListArt->click();
        f.butListArt->click();
        QCOMPARE(Lines(f.lbTermList), Lines(kDueLines));
        const std::string bytes = ReadFileBytes(fx->dir.File(kDataFileName));
        // The list alone could hide a rebuild that reached the file, so the stored state is
        // checked as well.
        QCOMPARE(RecordAt(bytes, recSteuer).DueState(), std::uint16_t(1));
    }

    // Start-up brings the due state up to date in the file itself.
    void startUpWritesTheDueState()
    {
        fx->Store(Fixture());
        fx->Start();
        // Read from the disk while the program is still running, so the change must have been
        // written by then and not merely kept in memory.
        const std::string bytes = ReadFileBytes(fx->dir.File(kDataFileName));
        // Stored as 1 and raised to 2 at start, because its notice began on 09.03. Steuer below
        // must stay at 1, and the birthday keeps its key because that day is still to come.
        QCOMPARE(RecordAt(bytes, recZahnarzt).DueState(), std::uint16_t(2));
        QCOMPARE(RecordAt(bytes, recGeburtstag).DateKey(), std::string("2001.03.11"));
        QCOMPARE(RecordAt(bytes, recSteuer).DueState(), std::uint16_t(1));
    }

    void lineShowsTextAsStored_data()
    {
        // Bytes rather than a QString, since the record holds Windows-1252 and the decoding is
        // what is being tested.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("line");
        // The escape \xC4 ends before the r, which is no hex digit. The bytes C4, 80 and DF must
        // come out as Ä, € and ß.
        QTest::newRow("Windows-1252 umlauts and euro sign")
            << QByteArray("\xC4rger \x80 \xDF") << QString::fromUtf8("01.02.01 Ärger € ß");
        // Eight characters of date, a blank and the 80 of the text make a line of 89.
        QTest::newRow("80 characters are neither cut nor padded")
            << QByteArray(80, 'x') << "01.02.01 " + QString(80, 'x');
        QTest::newRow("empty text keeps its blank") << QByteArray() << "01.02.01 ";
    }

    void lineShowsTextAsStored()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, line);
        TTermin t = TRec(1, "01.02.2001").Text("x").Meld(3).State(2).Interval(2);
        // Replaces the builder's "x" with the row's bytes as they are.
        t.SetText(text.toStdString());
        fx->Store({t});
        TfrmTermList& f = fx->Start();
        QCOMPARE(Lines(f.lbTermList), Lines(QStringList{line}));
        QCOMPARE(f.lbTermList->sizeHintForRow(0), 16);
    }

    // A line looks selected only when it is. Two twin lines, the first one
    // unselected, must be drawn alike, also while the list has the focus
    // (a view frames its current line then); the first arrow key then picks
    // the first line, not the second.
    void noLineLooksSelected_data()
    {
        // The step taken before the lines are compared; "start" means none. The words are matched
        // literally in the test below, so a misspelt one would quietly do nothing.
        QTest::addColumn<QString>("after");
        QTest::newRow("start") << "start";
        QTest::newRow("lists switched there and back") << "switch";
        QTest::newRow("edit window closed") << "edit";
        QTest::newRow("edit window saved, list refilled") << "save";
        QTest::newRow("line typed, then a click below the last line") << "typed, click below";
    }

    void noLineLooksSelected()
    {
        QFETCH(QString, after);
        // Both lines read the same, so any difference between their pictures can only come from
        // selection, focus or the current line.
        fx->Store({TRec(1, "01.02.2001").Text("Termin").Meld(3).State(2).Interval(2),
                   TRec(2, "01.02.2001").Text("Termin").Meld(3).State(2).Interval(2)});
        TfrmTermList& f = fx->Start();
        if (after == "switch") {
            f.butListArt->click();
            f.butListArt->click();
        } else if (after == "edit" || after == "save") {
            // Set up before the click, because the click does not return until the modal window
            // has closed. The closing stands outside the if, so both rows get past it.
            WhenModal([&](QWidget* w) {
                if (after == "save")
                    w->findChild<QPushButton*>("butSave")->click();
                w->close();
            });
            f.butAendern->click();
        }
        f.activateWindow();
        // The focus frame is drawn in an active window, so without this wait the comparison could
        // pass for the wrong reason.
        QVERIFY(QTest::qWaitForWindowActive(&f));
        f.lbTermList->setFocus();
        QVERIFY(f.lbTermList->hasFocus());
        if (after == "typed, click below") {
            // Both lines begin with 0, so typing it selects one of them.
            QTest::keyClick(f.lbTermList, Qt::Key_0);
            QCOMPARE(f.lbTermList->selectionModel()->selectedRows().size(), 1);
            const QRect last = f.lbTermList->lineRect(1);
            QTest::mouseClick(f.lbTermList->viewport(), Qt::LeftButton, {}, last.center() + QPoint(0, 40));
            QVERIFY(f.lbTermList->selectionModel()->selectedRows().isEmpty());
        }
        QCOMPARE(Lines(f.lbTermList), "01.02.01 Termin | 01.02.01 Termin");
        const auto rowImage = [&](int row) {
            const QAbstractItemView* v = f.lbTermList;
            // Grabs just the row's own rectangle as it is drawn in the viewport.
            return v->viewport()->grab(v->visualRect(v->model()->index(row, 0))).toImage();
        };
        QVERIFY(rowImage(0) == rowImage(1));

        QTest::keyClick(f.lbTermList, Qt::Key_Down);
        const QModelIndexList picked = f.lbTermList->selectionModel()->selectedRows();
        QCOMPARE(picked.size(), 1);
        QCOMPARE(picked.front().row(), 0);
        // The counter-check: a line that is selected does look different, so the equal pictures
        // above mean something.
        QVERIFY(rowImage(0) != rowImage(1));
    }

    // Alt with a letter: the menu bar first (Alt+E opens "&Einstellungen",
    // not "&ENDE"), then the buttons; a letter of nothing beeps and the
    // window stays as it was.
    void altKeys_data()
    {
        // The menu column holds the object name of the menu that must open, or "-" for none; beeps
        // counts the sounds the key may cause.
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<int>("beeps");
        const QString due = QString::fromUtf8("f ä l l i g e   T e r m i n e");
        QTest::newRow("E: Einstellungen, shared with ENDE")
            << int(Qt::Key_E) << "Einstellungen" << due << QStringList{} << 0;
        QTest::newRow("D: Datei") << int(Qt::Key_D) << "Datei1" << due << QStringList{} << 0;
        QTest::newRow("H: Hilfe") << int(Qt::Key_H) << "miHelp" << due << QStringList{} << 0;
        QTest::newRow("T: alle Termine") << int(Qt::Key_T) << "-"
                                         << "   a l l e   T e r m i n e   " << QStringList{} << 0;
        // The letter presses the button although no line is chosen, so the box asking for one
        // shows that it got there.
        QTest::newRow("L: Erledigt, no line selected")
            << int(Qt::Key_L) << "-" << due << QStringList{kNoSelection} << 0;
        QTest::newRow("X: nothing") << int(Qt::Key_X) << "-" << due << QStringList{} << 1;
        QTest::newRow("S: only an item inside a menu") << int(Qt::Key_S) << "-" << due << QStringList{} << 1;
    }
    void altKeys()
    {
        QFETCH(int, key);
        QFETCH(QString, menu);
        QFETCH(QString, label);
        QFETCH(QStringList, boxes);
        QFETCH(int, beeps);
        fx->Store(Fixture());
        TfrmTermList& f = fx->Start();
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        f.lbTermList->setFocus();
        // The counter runs on through the whole process, so the test compares the difference.
        const int before = MessageBeepCount();
        QTest::keyClick(f.lbTermList, Qt::Key(key), Qt::AltModifier);
        QTRY_COMPARE(f.labListArt->text(), label);  // a button acts a moment after its letter
        QTRY_COMPARE(BoxTexts(fx->dlg), boxes);
        // No menu is named "-", so in those rows every menu has to be closed; otherwise the named
        // one alone is open.
        for (QMenu* m : f.findChildren<QMenu*>())
            QCOMPARE(m->isVisible(), m->objectName() == menu);
        QCOMPARE(MessageBeepCount() - before, beeps);
        // Alt+E must not have reached ENDE, which would have closed the window.
        QVERIFY(f.isVisible());
        // Alt+S must not have toggled the item of that letter inside its closed menu.
        QVERIFY(!f.Selbststart->isChecked());
        // An open popup keeps taking keys and clicks, so it is closed before the fixture is torn
        // down.
        for (QMenu* m : f.findChildren<QMenu*>())
            m->hide();
    }

    // Alt+Ä opens the edit window on the selected line.
    void altUmlautOpensTheEditWindow()
    {
        fx->Store(Fixture());
        TfrmTermList& f = fx->Start();
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        ClickLine(f.lbTermList, 3);
        QString text;
        WhenModal([&](QWidget* w) {
            text = w->findChild<QLineEdit*>("edText")->text();
            w->close();
        });
        QTest::keyClick(f.lbTermList, Qt::Key_Adiaeresis, Qt::AltModifier);
        // The button acts a moment after the key, so the text may still be empty on the first
        // look.
        QTRY_COMPARE(text, QString("Zahnarzt"));
    }

    // A line wider than the list is shown whole: the horizontal scroll bar
    // brings its end into view. Shorter lines stand before and after it.
    void longLineReadableToItsEnd()
    {
        // 76 + 4 = 80 characters, the length that lineShowsTextAsStored shows to be kept whole. W
        // is a wide letter, so the line is far wider than the list.
        const std::string text = std::string(76, 'W') + "Ende";
        fx->Store({TRec(1, "01.02.2001").Text("kurz").Meld(3).State(2).Interval(2),
                   TRec(2, "02.02.2001").Text(text).Meld(3).State(2).Interval(2),
                   TRec(3, "03.02.2001").Text("kurz").Meld(3).State(2).Interval(2)});
        TfrmTermList& f = fx->Start();
        QAbstractItemView* v = f.lbTermList;
        const QModelIndex row = v->model()->index(1, 0);
        const QString line = "02.02.01 " + QString::fromStdString(text);
        QCOMPARE(row.data().toString(), line);

        QScrollBar* h = v->horizontalScrollBar();
        QVERIFY(h->isVisibleTo(&f));
        // Fully to the right. The four checks that follow belong together: the row's size holds
        // the text, the row is drawn at that size, its right end is inside the viewport and its
        // left end is outside. The last proves that there was something to scroll.
        h->setValue(h->maximum());
        const QRect r = v->visualRect(row);
        QVERIFY2(QFontMetrics(v->font()).horizontalAdvance(line) < v->sizeHintForIndex(row).width(),
                 "the line's place holds its text");
        QVERIFY2(r.width() >= v->sizeHintForIndex(row).width(), "the line is not cut");
        QVERIFY2(r.right() < v->viewport()->width(), "its end is in view");
        QVERIFY2(r.left() < 0, "its start has scrolled away");
    }

    void emptyStore_data()
    {
        QTest::addColumn<bool>("unreadable");
        QTest::newRow("no data file yet") << false;
        QTest::newRow("data file cannot be opened") << true;
    }

    // An empty list; a file that is there but cannot be opened is told at
    // start; marking done asks for a line.
    void emptyStore()
    {
        QFETCH(bool, unreadable);
        // A folder under the file's name exists but cannot be opened as a file, whatever rights
        // the user has.
        if (unreadable)
            std::filesystem::create_directory(fx->dir.Path() / kDataFileName);
        TfrmTermList& f = fx->Start();
        QCOMPARE(f.lbTermList->count(), 0);
        // The message names the full path, and its line breaks are bare \r characters.
        const QStringList atStart =
            unreadable ? QStringList{QString::fromStdString("Systemproblem:\r\rDie Datei " +
                                                            (fx->dir.Path() / kDataFileName).string() +
                                                            "\r\r ließ sich nicht öffnen.")}
                       : QStringList{};
        QCOMPARE(BoxTexts(fx->dlg), atStart);
        f.butErledigt->click();
        // The recorded boxes add up over the run, so the one from the start is still in front of
        // the new one.
        QCOMPARE(BoxTexts(fx->dlg), atStart + QStringList{kNoSelection});
        QCOMPARE(fx->dlg.Boxes().back().type, TMsgDlgType::mtInformation);
        QCOMPARE(fx->dlg.Boxes().back().buttons, TMsgDlgButtons(mbOK));
        // Without a data file the start creates one. The folder in its place must be left alone.
        QCOMPARE(std::filesystem::is_regular_file(fx->dir.Path() / kDataFileName), !unreadable);
    }

    // ---- marking done ----

    void erledigt_data()
    {
        // Lines count from 1 in the due list, and 0 means that none is clicked. Answers are those
        // given to the boxes, in their order.
        QTest::addColumn<int>("line");
        QTest::addColumn<TAnswers>("answers");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QStringList>("dueAfter");
        QTest::addColumn<QStringList>("allAfter");
        const QString geburtstag = QString::fromUtf8("11.03.01 Geburtstag Jürgen");
        QTest::newRow("no line selected")
            << 0 << TAnswers{} << QStringList{kNoSelection} << kDueLines << kAllLines;
        // No question is asked here. The birthday comes round again, so it is just marked and
        // remains in the list of all.
        QTest::newRow("regular: leaves the due list, stays in the file")
            << 2 << TAnswers{} << QStringList{} << Without(kDueLines, geburtstag) << kAllLines;
        QTest::newRow("one-off, No: kept")
            << 3 << TAnswers{TModalResult::mrNo} << QStringList{kOneOffQuestion} << kDueLines << kAllLines;
        // Closing the box without an answer must count like No, because Yes deletes the record.
        QTest::newRow("one-off, box closed: kept")
            << 3 << TAnswers{TModalResult::mrNone} << QStringList{kOneOffQuestion} << kDueLines << kAllLines;
        QTest::newRow("one-off, Yes: deleted")
            << 3 << TAnswers{TModalResult::mrYes} << QStringList{kOneOffQuestion}
            << Without(kDueLines, "12.03.01 Zahnarzt") << Without(kAllLines, "12.03.01 Zahnarzt");
        QTest::newRow("first line, one-off, Yes: deleted")
            << 1 << TAnswers{TModalResult::mrYes} << QStringList{kOneOffQuestion}
            << Without(kDueLines, "01.02.01 Rechnung") << Without(kAllLines, "01.02.01 Rechnung");
    }

    void erledigt()
    {
        QFETCH(int, line);
        QFETCH(TAnswers, answers);
        QFETCH(QStringList, boxes);
        QFETCH(QStringList, dueAfter);
        QFETCH(QStringList, allAfter);
        fx->Store(Fixture());
        TfrmTermList& f = fx->Start();
        if (line > 0)
            ClickLine(f.lbTermList, line);
        // Queued before the click, since the question is asked and answered while click() is still
        // running.
        for (TModalResult a : answers)
            fx->dlg.Answer(a);
        f.butErledigt->click();
        QCOMPARE(BoxTexts(fx->dlg), boxes);
        QCOMPARE(Lines(f.lbTermList), Lines(dueAfter));
        // The list of all shows whether the record itself went or merely its line in the due list:
        // a one-off answered with Yes is missing from both, the birthday just from the first.
        f.butListArt->click();
        QCOMPARE(Lines(f.lbTermList), Lines(allAfter));
    }

    // The done flag is in the file: a fresh start shows the same due list.
    void erledigtLastsBeyondTheRun()
    {
        fx->Store(Fixture());
        {
            TfrmTermList& f = fx->Start();
            ClickLine(f.lbTermList, 2);
            f.butErledigt->click();
        }
        const std::string bytes = ReadFileBytes(fx->dir.File(kDataFileName));
        // Read from the file before the restart, so a failure shows whether the saving or the
        // reading went wrong.
        QCOMPARE(RecordAt(bytes, recGeburtstag).Done(), std::uint8_t(1));
        // The first window has to be gone before the second is built on the same file. The global
        // pointers are cleared so that nothing uses or deletes these objects again when the
        // fixture is torn down.
        delete frmTermList;
        frmTermList = nullptr;
        delete frmTermAend;
        frmTermAend = nullptr;
        // A local window whose constructor reads the file and fills the list as at a real start.
        // It is destroyed on leaving the function, before cleanup looks at gPublic.
        TfrmTermList again;
        QCOMPARE(Lines(again.lbTermList),
                 Lines(Without(kDueLines, QString::fromUtf8("11.03.01 Geburtstag Jürgen"))));
    }

    // ---- the edit window's refresh message ----

    void refresh_data()
    {
        QTest::addColumn<bool>("all");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("due list") << false << Without(kDueLines, "12.03.01 Zahnarzt");
        QTest::newRow("all list") << true << Without(kAllLines, "12.03.01 Zahnarzt");
    }

    // As after a delete in the edit window: the lines follow the lists, and
    // the store's current record is the edit window's again.
    void refresh()
    {
        QFETCH(bool, all);
        QFETCH(QStringList, lines);
        fx->Store(Fixture());
        TfrmTermList& f = fx->Start();
        if (all)
            f.butListArt->click();
        // The same store object the windows work on, not a second one on the file.
        TDateiIdxTermine& datei = *gPublic->pDatei;
        // These three steps play the edit window's part: go to Zahnarzt, delete it, then stand on
        // Steuer. Refilling the list moves through the store, so Steuer is the place it has to
        // return to.
        QVERIFY(datei.GoRecNo(recZahnarzt));
        QVERIFY(datei.Delete());
        QVERIFY(datei.GoRecNo(recSteuer));

        // SendMessage returns only when the window has handled the message, so the results can be
        // checked right away.
        SendMessage(f.Handle(), WM_USER + 1, 0, 0);

        QCOMPARE(Lines(f.lbTermList), Lines(lines));
        QCOMPARE(datei.RecNo(), recSteuer);
        // Entry number 1 is Steuer's, while its record number is 0. Checking both shows that the
        // record was loaded again and not just its position set.
        QCOMPARE(datei.Current().EntryNo(), 1);
        QCOMPARE(f.bListAll, all);
        QVERIFY(fx->dlg.Boxes().empty());
    }

    void refreshCannotGoBack()
    {
        fx->Store(Fixture());
        TfrmTermList& f = fx->Start();
        // Behind the last record there is nothing to come back to, so the return after the refill
        // fails and is reported. The lines are filled all the same.
        gPublic->pDatei->GoEnd();
        SendMessage(f.Handle(), WM_USER + 1, 0, 0);
        QCOMPARE(BoxTexts(fx->dlg), QStringList{kGoRecNoFailed});
        QCOMPARE(fx->dlg.Boxes().front().type, TMsgDlgType::mtInformation);
        QCOMPARE(Lines(f.lbTermList), Lines(kDueLines));
    }

    // ---- opening the other windows ----

    void editWindow_data()
    {
        QTest::addColumn<bool>("all");
        QTest::addColumn<int>("line");
        QTest::addColumn<bool>("doubleClick");
        QTest::addColumn<QString>("shownText");
        QTest::newRow("Ändern, no line: first in browse order") << false << 0 << false << "Neujahr";
        QTest::newRow("Ändern on due line 2")
            << false << 2 << false << QString::fromUtf8("Geburtstag Jürgen");
        QTest::newRow("double click on due line 3") << false << 3 << true << "Zahnarzt";
        QTest::newRow("Ändern on all line 5") << true << 5 << false << "Steuer";
        QTest::newRow("double click on all line 1") << true << 1 << true << "Neujahr";
    }

    void editWindow()
    {
        QFETCH(bool, all);
        QFETCH(int, line);
        QFETCH(bool, doubleClick);
        QFETCH(QString, shownText);
        fx->Store(Fixture());
        TfrmTermList& f = fx->Start();
        if (all)
            f.butListArt->click();
        if (line > 0)
            ClickLine(f.lbTermList, line);

        QWidget* modal = nullptr;
        QString text;
        WhenModal([&](QWidget* w) {
            modal = w;
            // A wrong window may lack this field. The text then stays empty, the window is still
            // closed and the comparison of modal reports it.
            if (auto* ed = w->findChild<QLineEdit*>("edText"))
                text = ed->text();
            w->close();
        });
        if (doubleClick)
            QTest::mouseDClick(f.lbTermList->viewport(), Qt::LeftButton, {},
                               f.lbTermList->lineRect(line - 1).center());
        else
            f.butAendern->click();

        QCOMPARE(modal, static_cast<QWidget*>(frmTermAend));
        // What the list window hands over before it shows the edit window: which list is shown,
        // the line from 1 with 0 for none, and its own handle, to which the refresh message is
        // sent.
        QCOMPARE(frmTermAend->bListAll, all);
        QCOMPARE(frmTermAend->iListPos, line);
        QCOMPARE(frmTermAend->hMainWnd, f.Handle());
        QCOMPARE(text, shownText);
        QVERIFY(!frmTermAend->isVisible());
    }

    void doubleClickOtherButton_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::newRow("right button") << Qt::RightButton;
        QTest::newRow("middle button") << Qt::MiddleButton;
    }

    // Only the left button's double click opens the edit window.
    void doubleClickOtherButton()
    {
        QFETCH(Qt::MouseButton, button);
        fx->Store(Fixture());
        TfrmTermList& f = fx->Start();
        bool opened = false;
        // If the edit window did open, its modal loop would run this timer, which closes it again;
        // otherwise the double click would not return and the test would hang.
        QTimer::singleShot(0, &f, [&opened] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                opened = true;
                w->close();
            }
        });
        QTest::mouseDClick(f.lbTermList->viewport(), button, {}, f.lbTermList->lineRect(1).center());
        // Runs the timer now if no modal loop has done so. It refers to the local variable opened
        // and must not fire after this function has returned.
        QCoreApplication::processEvents();
        QVERIFY(!opened);
    }

    void help_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("menu item Hilfe") << false;
        QTest::newRow("F1") << true;
    }

    void help()
    {
        QFETCH(bool, byKey);
        fx->Store({});
        TfrmTermList& f = fx->Start();
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        SendMessage(frmHelp->Handle(), WM_USER, 1, 0);  // an earlier topic is replaced
        if (byKey)
            QTest::keyClick(&f, Qt::Key_F1);
        else
            f.miHilfe->trigger();
        QVERIFY(frmHelp->isVisible());
        // The second line of the text holds the heading. value(1) gives an empty string if there
        // are fewer lines, so the test fails there instead of stopping the program.
        QCOMPARE(frmHelp->mHelp->toPlainText().split('\n').value(1),
                 QString("\t\tHilfe zum Fenster: Termine anzeigen"));
        QCOMPARE(ScreenCursor(), TCursor::crArrow);
        // The help stays open beside the list, which remains usable.
        QVERIFY(!frmHelp->isModal());
    }

    void about()
    {
        fx->Store({});
        TfrmTermList& f = fx->Start();
        f.miAbout->trigger();
        QVERIFY(frmAbout->isVisible());
        QVERIFY(!frmAbout->isModal());
        QCOMPARE(frmAbout->lblVersion->text(), QString("Version: 2.03"));
    }

    void checkMarkAtStart_data()
    {
        // No value means that WIN.INI is not written at all, which differs from an empty entry.
        QTest::addColumn<std::optional<std::string>>("run");
        QTest::addColumn<bool>("checked");
        const std::string me = Me();
        QTest::newRow("no WIN.INI") << std::optional<std::string>() << false;
        QTest::newRow("ERROR counts as empty") << std::optional<std::string>("ERROR") << false;
        QTest::newRow("entered") << std::optional<std::string>("A.EXE " + me) << true;
        QTest::newRow("entered by the installer, in front")
            << std::optional<std::string>(me + " A.EXE") << true;
        // Entries are compared with their case, so the same path in other letters is another
        // program.
        QTest::newRow("other case") << std::optional<std::string>(OtherCase(me)) << false;
        // The own path stands at the end of this entry. A plain search for it would find it, so
        // the entry has to match as a whole.
        QTest::newRow("another program ending in the path")
            << std::optional<std::string>("/COPY" + me) << false;
    }

    void checkMarkAtStart()
    {
        QFETCH(std::optional<std::string>, run);
        QFETCH(bool, checked);
        // Written before Start, because the mark is read when the window is made.
        if (run)
            fx->WriteRun(*run);
        fx->Store({});
        QCOMPARE(fx->Start().Selbststart->isChecked(), checked);
    }

    void clicks_data()
    {
        // One expected value for each click, so the length of the list also sets how many clicks
        // are made.
        QTest::addColumn<std::optional<std::string>>("before");
        QTest::addColumn<QStringList>("afterEachClick");
        const QString me = QString::fromStdString(Me());
        // The entry is added behind a blank even when the list is empty, hence the leading one.
        // Taking it out leaves an empty value, not a missing one.
        QTest::newRow("no WIN.INI: on, off, on")
            << std::optional<std::string>() << QStringList{" " + me, "", " " + me};
        QTest::newRow("ERROR: on, off") << std::optional<std::string>("ERROR") << QStringList{" " + me, ""};
        // Taken from the middle, the entry goes together with one blank, so a single one remains
        // between its neighbours. Entered again, it stands at the end and not in its old place.
        QTest::newRow("entered: off, on")
            << std::optional<std::string>(("A.EXE " + me + " B.EXE").toStdString())
            << QStringList{"A.EXE B.EXE", "A.EXE B.EXE " + me};
        const QString longList = QString("/OPT/WERKZEUG/PROGRAMM.EXE ").repeated(12);  // 324 characters
        // 12 times 27 characters make 324. Without the own entry the closing blank goes too,
        // leaving 323; with it the value is as before. Neither may be cut at 255.
        QTest::newRow("over 255 characters: off, on")
            << std::optional<std::string>((longList + me).toStdString())
            << QStringList{longList.chopped(1), longList + me};
    }

    // Each click through the menu flips the check mark and writes WIN.INI.
    void clicks()
    {
        QFETCH(std::optional<std::string>, before);
        QFETCH(QStringList, afterEachClick);
        if (before)
            fx->WriteRun(*before);
        fx->Store({});
        TfrmTermList& f = fx->Start();
        bool checked = f.Selbststart->isChecked();
        for (const QString& after : afterEachClick) {
            f.Selbststart->trigger();
            checked = !checked;
            // Read from the file after each click, so a wrong step shows at once and not just in
            // the final state.
            QCOMPARE(QString::fromStdString(fx->Run()), after);
            QCOMPARE(f.Selbststart->isChecked(), checked);
        }
        QVERIFY(fx->dlg.Boxes().empty());
    }

    // The check mark is on, but the entry has gone meanwhile.
    void entryGoneMeanwhile()
    {
        fx->WriteRun("A.EXE " + Me());
        fx->Store({});
        TfrmTermList& f = fx->Start();
        QVERIFY(f.Selbststart->isChecked());
        // Changed behind the running window's back. Its mark is still on, so the next click tries
        // to remove an entry that is no longer there.
        fx->WriteRun("A.EXE B.EXE");
        // Taken after that change, so the comparison below shows that the click wrote nothing at
        // all.
        const std::string bytes = fx->WinIniBytes();
        f.Selbststart->trigger();
        QVERIFY(!f.Selbststart->isChecked());
        QCOMPARE(fx->WinIniBytes(), bytes);
    }

    void pathWithBlankIsNotEntered()
    {
        fx->Store({});
        // Blanks separate the entries of the run list, so this path would be read as two:
        // /HOME/MEIN and ORDNER/ZELMORA.EXE.
        TfrmTermList& f = fx->StartAs("/HOME/MEIN ORDNER/ZELMORA.EXE");
        f.Selbststart->trigger();
        QCOMPARE(BoxTexts(fx->dlg), QStringList{kBlankInPath});
        QCOMPARE(fx->dlg.Boxes().front().type, TMsgDlgType::mtWarning);
        QCOMPARE(fx->dlg.Boxes().front().buttons, TMsgDlgButtons(mbOK));
        QVERIFY(!f.Selbststart->isChecked());
        // The refusal comes before any writing, so the file has not even been created.
        QVERIFY(!std::filesystem::exists(fx->dir.Path() / "win" / "WIN.INI"));
    }

    // WIN.INI cannot be written: the error box, and the check mark as it was.
    void refusedWrite()
    {
        // A plain file stands where a folder would be needed, so no WIN.INI can be made below it.
        fx->dir.Write("blocker", "a file, no folder");
        // Set before Start and kept until the end of the function, so that the click still meets
        // this folder.
        ScopedEnv windir("WINDIR", (fx->dir.Path() / "blocker" / "win").c_str());
        fx->Store({});
        TfrmTermList& f = fx->Start();
        f.Selbststart->trigger();
        QCOMPARE(BoxTexts(fx->dlg), QStringList{"Kann nicht nach WIN.INI schreiben"});
        QCOMPARE(fx->dlg.Boxes().front().type, TMsgDlgType::mtError);
        // A checkable action turns its mark by itself when triggered, so the program has to take
        // it back after the failure.
        QVERIFY(!f.Selbststart->isChecked());
    }

    // ---- ending ----

    void ending_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Enter in the list") << "Enter in list";
        QTest::newRow("Enter in the list with a line selected") << "Enter on line";
        QTest::newRow("ENDE") << "ENDE";
        QTest::newRow("Datei/Beenden") << "Beenden";
        QTest::newRow("close box") << "close";
    }

    // Kept last: it runs the program's real message loop and its end.
    void ending()
    {
        QFETCH(QString, how);
        fx->Store(Fixture());
        TfrmTermList& f = fx->Start();
        // A timer of 0 waits for the event loop, so the window is ended from inside
        // ApplicationRun, as a user would do it.
        QTimer::singleShot(0, &f, [&] {
            if (how.startsWith("Enter")) {
                f.lbTermList->setFocus();
                if (how == "Enter on line")
                    ClickLine(f.lbTermList, 2);
                // Goes to the default button ENDE, with or without a selected line.
                QTest::keyClick(f.lbTermList, Qt::Key_Return);
            } else if (how == "ENDE") {
                f.butEnde->click();
            } else if (how == "Beenden") {
                f.beenden1->trigger();
            } else {
                f.close();
            }
        });
        // Not ended: the loop is left with another code.
        QTimer::singleShot(5000, &f, [] { QCoreApplication::exit(99); });
        // Returns once the window has ended the loop; 0 tells this from the 99 of the timer above.
        QCOMPARE(ApplicationRun(f), 0);
        QVERIFY(!f.isVisible());
        QVERIFY(fx->dlg.Boxes().empty());
        // The end of the loop does not release the store; deleting the list window does, as the
        // last check shows.
        QVERIFY(gPublic);
        // Also stops the five-second timer, which has this window as its context and so cannot end
        // a later loop. The pointer is cleared to keep the window from being deleted twice.
        delete frmTermList;
        frmTermList = nullptr;
        QCOMPARE(gPublic, nullptr);
    }
};

// Runs the private slots in the order they are declared, which is what keeps ending() last.
QTEST_MAIN(TestMain)
#include "test_main.moc"
