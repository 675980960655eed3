// "zelmora --due" and "--all" print exactly the lines that the main window
// shows after its start, on the same file at the same moment, and leave the
// file as it was.
#include "base/Values.h"
#include "rules/Clock.h"
#include "support/CliRun.h"
#include "support/DataFile.h"
#include "support/ListLines.h"
#include "support/Record.h"
#include "support/ScriptedDialog.h"
#include "support/TempDir.h"
#include "ui/Main.h"

#include <QListView>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <map>

using namespace std::chrono;

namespace {

using TRecords = std::vector<TTermin>;

// Appointments of every kind and state: due, pending and closed one-off ones,
// regular ones that the evaluation moves on, a done one, a deleted one,
// equal date keys, texts beyond ASCII.
TRecords Mixed()
{
    return {
        TRec(1, "12.03.2001").Text("Zahnarzt").State(1),
        TRec(2, "01.02.2001").Text("Rechnung für Jürgen").State(2),
        TRec(3, "05.01.2001").Text("Erledigt und zu").State(0).Done(1),
        TRec(4, "11.03.1960").Text("Geburtstag Ö").Regular(1).Interval(2).Meld(5).State(1).Key("2001.03.11"),
        TRec(5, "15.01.2001")
            .Text("Miete 500 €")
            .Regular(1)
            .Interval(1)
            .Meld(3)
            .State(2)
            .Key("2001.02.15")
            .Done(1),
        TRec(6, "01.01.2001")
            .Text("Müll")
            .Regular(1)
            .Interval(0)
            .Weekday(0)
            .Meld(2)
            .State(1)
            .Key("2001.03.05"),
        TRec(7, "10.03.2001").Text("Gelöscht").AsDeleted(),
        TRec(8, "12.03.2001").Text("Gleicher Tag").State(1),
        TRec(9, "31.12.2001").Text("Silvester").Meld(1).State(1),
        TRec(10, "01.01.2002").Text("Neujahr").Regular(1).Interval(2).Meld(0).State(0).Key("2001.01.01"),
    };
}

// Month ends, 29 February, large and negative notice.
TRecords MonthEnds()
{
    return {
        TRec(1, "31.01.2003").Text("Am 31.").Regular(1).Interval(1).Meld(3).State(1).Key("2003.01.31"),
        TRec(2, "30.01.2003").Text("Am 30.").Regular(1).Interval(1).Meld(2).State(0).Key("2003.01.30"),
        TRec(3, "29.02.2000").Text("Schalttag").Regular(1).Interval(2).Meld(1).State(1).Key("2003.02.28"),
        TRec(4, "01.01.2003")
            .Text("Sonntags")
            .Regular(1)
            .Interval(0)
            .Weekday(6)
            .Meld(6)
            .State(1)
            .Key("2003.03.02"),
        TRec(5, "20.03.2003").Text("Lange vorher").Meld(60).State(1),
        TRec(6, "25.02.2003").Text("Danach").Meld(-2).State(1),
    };
}

const std::map<QString, TRecords>& Fixtures()
{
    static const std::map<QString, TRecords> fixtures{
        {"mixed", Mixed()}, {"month ends", MonthEnds()}, {"empty", {}}};
    return fixtures;
}

TLocalTime At(int y, unsigned m, unsigned d, int h, int min)
{
    return local_days{year{y} / month{m} / day{d}} + hours{h} + minutes{min};
}

// What the main window lists after its start on these records at `now`.
QStringList WindowLines(const TRecords& records, TLocalTime now, bool bAll)
{
    TempDir dir;
    WriteDataFile(dir.File(kDataFileName), records);
    ScopedChdir cd(dir.Path());
    ScopedEnv windir("WINDIR", (dir.Path() / "win").c_str());
    ScriptedDialog dlg;
    SetClockForTest(now);
    QStringList lines;
    {
        TfrmTermList window;
        if (bAll)
            QTest::mouseClick(window.butListArt, Qt::LeftButton);
        lines = ListLines(window.lbTermList);
    }
    SetClockForTest(std::nullopt);
    return lines;
}

// What the option prints on the same records at `now`; the file is left as it was.
QStringList OptionLines(const TRecords& records, TLocalTime now, bool bAll)
{
    TempDir dir;
    const std::string file = dir.File("elsewhere.dat");
    WriteDataFile(file, records);
    const std::string before = ReadFileBytes(file);
    SetClockForTest(now);
    const TCliResult r = RunOption({bAll ? "--all" : "--due", "--file", file});
    SetClockForTest(std::nullopt);
    [&] {
        QCOMPARE(r.iStatus, 0);
        QCOMPARE(QString::fromStdString(r.sErr), QString());
        QVERIFY2(ReadFileBytes(file) == before, "the option changed the data file");
    }();
    QStringList lines;
    for (const std::string& line : Lines(r.sOut))
        lines << QString::fromStdString(line);
    return lines;
}

}  // namespace

class TestCliListing : public QObject {
    Q_OBJECT

private slots:
    void listsAreTheWindowsLines_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<qint64>("moment");  // seconds of local time
        QTest::addColumn<bool>("all");
        const auto row = [](const char* name, const char* fixture, TLocalTime t) {
            for (const bool all : {false, true})
                QTest::newRow(QByteArray(name).append(all ? " all" : " due").constData())
                    << QString(fixture) << qint64(t.time_since_epoch().count()) << all;
        };
        row("mixed, a Saturday morning", "mixed", At(2001, 3, 10, 10, 0));
        row("mixed, the notice day of one begins", "mixed", At(2001, 3, 9, 0, 0));
        row("mixed, the last minute of a year", "mixed", At(2001, 12, 31, 23, 59));
        row("mixed, the first minute of the next", "mixed", At(2002, 1, 1, 0, 0));
        row("month ends, end of February in a common year", "month ends", At(2003, 2, 28, 8, 0));
        row("month ends, 1 March", "month ends", At(2003, 3, 1, 0, 0));
        row("month ends, 29 February of a leap year", "month ends", At(2004, 2, 29, 12, 0));
        row("empty file", "empty", At(2001, 3, 10, 10, 0));
    }
    void listsAreTheWindowsLines()
    {
        QFETCH(QString, fixture);
        QFETCH(qint64, moment);
        QFETCH(bool, all);
        const TRecords& records = Fixtures().at(fixture);
        const TLocalTime now{seconds{moment}};
        QCOMPARE(OptionLines(records, now, all), WindowLines(records, now, all));
    }

    // The lines themselves, once: a weekly appointment has just moved on in
    // memory from 05.03. to 12.03.; it shows its new date at the place of
    // its old one, as the window shows it until the next start.
    void dueLinesOfTheMixedFile()
    {
        const QStringList expected{"01.02.01 Rechnung für Jürgen", "12.03.01 Müll", "11.03.01 Geburtstag Ö"};
        QCOMPARE(OptionLines(Mixed(), At(2001, 3, 10, 10, 0), false), expected);
    }
};

QTEST_MAIN(TestCliListing)
#include "test_cli_listing.moc"
