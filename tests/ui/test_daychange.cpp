// A reminder left running across a change of the local date: the watch that
// notices it, the catch-up of the appointments (the file as a fresh start at
// the same moment leaves it, the shown list, the caption), the edit window
// open across midnight, and the desktop notification of what fell due.
#include "platform/Notify.h"
#include "rules/Clock.h"
#include "store/DateiIdxTermine.h"
#include "store/Public.h"
#include "support/DataFile.h"
#include "support/ListLines.h"
#include "support/NotifyServer.h"
#include "support/ProgramFixture.h"
#include "support/Record.h"
#include "support/ScriptedDialog.h"
#include "support/TempDir.h"
#include "support/WhenModal.h"
#include "ui/About.h"
#include "ui/DayWatch.h"
#include "ui/Help.h"
#include "ui/Main.h"
#include "ui/aender.h"

#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono;

namespace {

TLocalTime At(int y, unsigned m, unsigned d, int hh, int mm, int ss)
{
    return local_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss};
}

std::string Entered(local_days d)
{
    const year_month_day ymd{d};
    char s[11];
    std::snprintf(s, sizeof s, "%02u.%02u.%04d", unsigned(ymd.day()), unsigned(ymd.month()), int(ymd.year()));
    return s;
}

// The list line of an appointment with this date key day.
QString Line(local_days d, const char* text)
{
    const std::string e = Entered(d);
    return QString::fromStdString(e.substr(0, 6) + e.substr(8, 2) + " " + text);
}

QString Caption(local_days d)
{
    const year_month_day ymd{d};
    return " " +
           QLocale::system().toString(
               QDate(int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day()))),
               QLocale::ShortFormat) +
           "  Termine anzeigen";
}

QString Lines(const TTermListBox* lb) { return ListLines(lb).join(" | "); }

// Appointments around the day n the clock moves to, as a start on an
// earlier day (or on the day after n, when the clock is set back) leaves
// them: "Abgabe" falls due on n, "Miete" (monthly) too, "Kurs" (weekly on
// n's weekday) moves on to its next week on n, "Reise" stays pending,
// "Arzt" has long been due, one record is deleted.
std::vector<TTermin> Around(local_days n)
{
    const auto wd = std::uint16_t(std::chrono::weekday{n}.iso_encoding() - 1);  // 0 = Montag
    return {
        TRec(1, Entered(n + days{2})).Text("Abgabe").Meld(2).State(1),
        TRec(2, Entered(n + days{10})).Text("Reise").Meld(3).State(1),
        TRec(3, Entered(n - days{30}))
            .Text("Kurs")
            .Regular(1)
            .Interval(0)
            .Weekday(wd)
            .State(1)
            .Key(DateKeyOf(Entered(n))),
        TRec(4, Entered(n - days{6})).Text("Arzt"),
        TRec(5, Entered(n + days{5}))
            .Text("Miete")
            .Regular(1)
            .Interval(1)
            .Meld(5)
            .State(1)
            .Key(DateKeyOf(Entered(n + days{5}))),
        TRec(6, Entered(n)).Text("Alt").AsDeleted(),
    };
}

class TDayFixture : public TProgramFixture {
public:
    TDayFixture() { Enter(dir.Path()); }

    // The windows as the program creates them at `now` on these records, the list window shown.
    TfrmTermList& Start(TLocalTime now, const std::vector<TTermin>& records)
    {
        WriteDataFile(dir.File(kDataFileName), records);
        SetClockForTest(now);
        return TProgramFixture::Start();
    }

    std::string FileBytes() const { return ReadFileBytes(dir.File(kDataFileName)); }

    // What a start at `now` makes of a data file holding `before`.
    static std::string FreshStart(const std::string& before, TLocalTime now)
    {
        TempDir other;
        other.Write(kDataFileName, before);
        const std::optional<TLocalTime> clock = ClockNow();
        SetClockForTest(now);
        {
            TDateiIdxTermine datei(other.File(kDataFileName));
            datei.BuildIndex();
        }
        SetClockForTest(clock);
        return other.Read(kDataFileName);
    }
};

}  // namespace

Q_DECLARE_METATYPE(TLocalTime)

class TestDayChange : public QObject {
    Q_OBJECT

    std::unique_ptr<TDayFixture> fx;

private slots:
    void init() { fx = std::make_unique<TDayFixture>(); }
    void cleanup()
    {
        QVERIFY(fx->dlg.Unscripted().empty());
        fx.reset();
        QCOMPARE(gPublic, nullptr);
    }

    // ---- the watch ----

    void watch_data()
    {
        QTest::addColumn<TLocalTime>("start");
        QTest::addColumn<TLocalTime>("moved");
        QTest::addColumn<int>("coarseMs");
        QTest::addColumn<bool>("bChange");
        // A coarse check of an hour: only the midnight timer can tell in time.
        QTest::newRow("midnight timer")
            << At(2026, 3, 9, 23, 59, 59) << At(2026, 3, 10, 0, 0, 0) << 3600000 << true;
        QTest::newRow("woken from sleep next morning")
            << At(2026, 3, 9, 12, 0, 0) << At(2026, 3, 10, 8, 0, 0) << 50 << true;
        QTest::newRow("clock set back a day")
            << At(2026, 3, 10, 0, 0, 30) << At(2026, 3, 9, 23, 59, 30) << 50 << true;
        QTest::newRow("later the same day")
            << At(2026, 3, 9, 0, 0, 0) << At(2026, 3, 9, 23, 59, 59) << 50 << false;
    }

    void watch()
    {
        QFETCH(TLocalTime, start);
        QFETCH(TLocalTime, moved);
        QFETCH(int, coarseMs);
        QFETCH(bool, bChange);
        SetClockForTest(start);
        std::vector<local_days> seen;
        TDayWatch watch([&] { return seen.push_back(ClockToday()), true; }, nullptr, milliseconds{coarseMs});
        SetClockForTest(moved);
        if (bChange) {
            QTRY_COMPARE_WITH_TIMEOUT(seen.size(), std::size_t(1), 3000);
            QCOMPARE(seen.front(), floor<days>(moved));
            QCOMPARE(watch.Day(), floor<days>(moved));
        } else {
            QTest::qWait(300);
            QVERIFY(seen.empty());
        }
    }

    // A change the handler cannot take yet is offered again until it does.
    void watchOffersAgain()
    {
        SetClockForTest(At(2026, 3, 9, 23, 59, 30));
        int asked = 0;
        TDayWatch watch([&] { return ++asked >= 2; }, nullptr, hours{1});
        SetClockForTest(At(2026, 3, 10, 0, 0, 30));
        watch.Check();
        QCOMPARE(watch.Day(), local_days{2026y / March / 9});
        watch.Check();
        QCOMPARE(watch.Day(), local_days{2026y / March / 10});
        watch.Check();
        QCOMPARE(asked, 2);
    }

    // ---- the catch-up ----

    void catchUp_data()
    {
        QTest::addColumn<TLocalTime>("start");
        QTest::addColumn<TLocalTime>("moved");
        QTest::addColumn<bool>("bFallen");
        QTest::newRow("across midnight") << At(2026, 3, 9, 23, 59, 30) << At(2026, 3, 10, 0, 0, 30) << true;
        // 29.03.2026 has 23 hours, 25.10.2026 25 in Berlin.
        QTest::newRow("across the spring DST Sunday")
            << At(2026, 3, 28, 23, 0, 0) << At(2026, 3, 30, 0, 0, 1) << true;
        QTest::newRow("into the autumn DST Sunday")
            << At(2026, 10, 24, 23, 59, 59) << At(2026, 10, 25, 2, 30, 0) << true;
        QTest::newRow("clock set back a day")
            << At(2026, 3, 10, 0, 0, 30) << At(2026, 3, 9, 23, 59, 30) << false;
    }

    void catchUp()
    {
        QFETCH(TLocalTime, start);
        QFETCH(TLocalTime, moved);
        QFETCH(bool, bFallen);
        const local_days n = floor<days>(moved);
        TPrivateBus bus;
        QVERIFY(bus.Started());
        TRecordingNotifyServer server(bus.Connect("server"), {});
        QVERIFY(server.Registered());
        TDesktopNotifier notifier(bus.Connect("client"));
        TfrmTermList& f = fx->Start(start, Around(n));
        f.SetNotifier(&notifier);
        QCOMPARE(f.windowTitle(), Caption(floor<days>(start)));
        const std::string before = fx->FileBytes();

        SetClockForTest(moved);
        f.pDayWatch->Check();

        QCOMPARE(fx->FileBytes(), TDayFixture::FreshStart(before, moved));
        QCOMPARE(f.windowTitle(), Caption(n));
        const QStringList due = {Line(n - days{6}, "Arzt"), Line(n + days{2}, "Abgabe"),
                                 Line(n + days{5}, "Miete")};
        QCOMPARE(Lines(f.lbTermList), due.join(" | "));

        // Calls of one connection arrive in order: once this one is there, a
        // notice of the start or of the catch-up would be there before it.
        notifier.Notify("sentinel", "");
        QTRY_VERIFY(!server.Calls().empty() && server.Calls().back().summary == "sentinel");
        QStringList got;
        for (const TNotifyCall& call : server.Calls())
            got << call.summary + ": " + call.body;
        QStringList expected;
        if (bFallen)
            expected << QString::fromUtf8("Zelmora: fällige Termine: ") + Line(n + days{2}, "Abgabe") + "\n" +
                            Line(n + days{5}, "Miete");
        expected << "sentinel: ";
        QCOMPARE(got, expected);
    }

    void noticeCut_data()
    {
        QTest::addColumn<int>("fallen");
        QTest::addColumn<QString>("tail");
        QTest::newRow("ten lines whole") << 10 << QString();
        QTest::newRow("twelve cut after ten") << 12 << QString("und 2 weitere");
    }

    // At most ten lines of what fell due, then how many more.
    void noticeCut()
    {
        QFETCH(int, fallen);
        QFETCH(QString, tail);
        const local_days n{2026y / March / 10};
        std::vector<TTermin> records;
        QStringList lines;
        for (int i = 1; i <= fallen; ++i) {
            const std::string text = "Termin " + std::to_string(100 + i);
            records.push_back(TRec(i, Entered(n + days{2})).Text(text).Meld(2).State(1));
            if (i <= 10)
                lines << Line(n + days{2}, text.c_str());
        }
        if (!tail.isEmpty())
            lines << tail;
        TPrivateBus bus;
        QVERIFY(bus.Started());
        TRecordingNotifyServer server(bus.Connect("server"), {});
        TDesktopNotifier notifier(bus.Connect("client"));
        TfrmTermList& f = fx->Start(At(2026, 3, 9, 23, 59, 30), records);
        f.SetNotifier(&notifier);
        SetClockForTest(At(2026, 3, 10, 0, 0, 30));
        f.pDayWatch->Check();
        QTRY_COMPARE(server.Calls().size(), std::size_t(1));
        QCOMPARE(server.Calls().front().body, lines.join('\n'));
    }

    // Choosing the notification brings the list window back.
    void noticeShowsTheWindow()
    {
        TPrivateBus bus;
        QVERIFY(bus.Started());
        TRecordingNotifyServer server(bus.Connect("server"), {});
        TDesktopNotifier notifier(bus.Connect("client"));
        const local_days n{2026y / March / 10};
        TfrmTermList& f = fx->Start(At(2026, 3, 9, 23, 59, 30), Around(n));
        f.SetNotifier(&notifier);
        SetClockForTest(At(2026, 3, 10, 0, 0, 30));
        f.pDayWatch->Check();
        QTRY_COMPARE(server.Calls().size(), std::size_t(1));
        f.showMinimized();
        QTRY_VERIFY(f.isMinimized());
        server.InvokeAction(1, "default");
        QTRY_VERIFY(!f.isMinimized() && f.isVisible());
    }

    // The list of all appointments stays shown, refilled from the new build.
    void catchUpKeepsAllList()
    {
        const local_days n{2026y / March / 10};
        TfrmTermList& f = fx->Start(At(2026, 3, 9, 23, 59, 30), Around(n));
        f.butListArt->click();
        QVERIFY(Lines(f.lbTermList).contains(Line(n, "Kurs")));
        SetClockForTest(At(2026, 3, 10, 0, 0, 30));
        f.pDayWatch->Check();
        QVERIFY(f.bListAll);
        QCOMPARE(f.labListArt->text(), QString("   a l l e   T e r m i n e   "));
        QVERIFY2(Lines(f.lbTermList).contains(Line(n + days{7}, "Kurs")), qPrintable(Lines(f.lbTermList)));
    }

    // The edit window open across midnight: nothing is rebuilt under it, its
    // save goes to the file, and the catch-up runs when it closes.
    void editWindowAcrossMidnight()
    {
        const local_days n{2026y / March / 10};
        TfrmTermList& f = fx->Start(At(2026, 3, 9, 23, 59, 30), Around(n));
        const QString oldCaption = f.windowTitle();
        QString captionInside;
        QString linesInside;
        WhenModal([&](QWidget* w) {
            SetClockForTest(At(2026, 3, 10, 0, 0, 30));
            f.pDayWatch->Check();
            captionInside = f.windowTitle();
            auto* ed = w->findChild<QLineEdit*>("edText");
            ed->setText("Arzt Dr. Weber");
            w->findChild<QPushButton*>("butSave")->click();
            linesInside = Lines(f.lbTermList);
            w->findChild<QPushButton*>("butEnde")->click();
        });
        ClickLine(f, 1);
        f.butAendern->click();

        QCOMPARE(captionInside, oldCaption);
        QCOMPARE(linesInside, Line(n - days{6}, "Arzt Dr. Weber"));
        QCOMPARE(f.windowTitle(), Caption(n));
        QCOMPARE(Lines(f.lbTermList), QStringList({Line(n - days{6}, "Arzt Dr. Weber"),
                                                   Line(n + days{2}, "Abgabe"), Line(n + days{5}, "Miete")})
                                          .join(" | "));
        QCOMPARE(RecordAt(fx->FileBytes(), 3).Text(), std::string("Arzt Dr. Weber"));
    }

private:
    static void ClickLine(TfrmTermList& f, int n)
    {
        const QRect r = f.lbTermList->lineRect(n - 1);
        QTest::mouseClick(f.lbTermList->viewport(), Qt::LeftButton, {}, r.center());
    }
};

QTEST_MAIN(TestDayChange)
#include "test_daychange.moc"
