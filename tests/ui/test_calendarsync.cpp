// The reminder keeps its data file in step with the calendar folder of its
// setting: at its start, after a mark done, a save and a delete in the edit
// window, at the day change and when a file arrives in the folder; and
// without the setting it syncs nothing by itself. What its runs have to say
// comes in a box, each thing once.
#include "base/Values.h"
#include "base/WinIni.h"
#include "cli/Sync.h"
#include "platform/IniFile.h"
#include "rules/Clock.h"
#include "support/DataFile.h"
#include "support/ListLines.h"
#include "support/ProgramFixture.h"
#include "support/Record.h"
#include "support/WhenModal.h"
#include "ui/CalendarSync.h"
#include "ui/DayWatch.h"
#include "ui/Main.h"
#include "ui/aender.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

using namespace std::chrono;

namespace {

// An all-day event on 11.03.2001, the day after the fixture's clock, so once taken in it appears
// in the list as "11.03.01 Vom Telefon".
const char* const kPhoneEvent = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Telefon//DE\r\nBEGIN:VEVENT\r\n"
                                "UID:telefon-1\r\nDTSTAMP:20010101T000000Z\r\nDTSTART;VALUE=DATE:20010311\r\n"
                                "SUMMARY:Vom Telefon\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

// A program on 10.03.2001 with two appointments. Number 1 is announced 3 days before 12.03., from
// 09.03. on, so it is already due (state 2) and stands in row 0 of the list; number 2 is announced
// from 17.03. on and is not due yet (state 1). The folder exists, but the setting that names it is
// written only by SetFolder.
class TSyncFixture : public TProgramFixture {
public:
    TSyncFixture()
    {
        Enter(dir.Path());
        SetClockForTest(local_days{year{2001} / March / 10} + hours{10});
        std::filesystem::create_directories(dir.Path() / "kalender");
        WriteDataFile(dir.File(kDataFileName),
                      {TRec(1, "12.03.2001").Text("Miete").Regular(1).Interval(1).Meld(3).State(2),
                       TRec(2, "20.03.2001").Text("Reise").Meld(3).State(1).Interval(2)});
    }

    // Has to run before Start and before the sync object is built, since the first run comes
    // without any further prompting.
    void SetFolder()
    {
        TIniFile(kIniFileName).WriteString(kIniSectionZelmora, kIniKeyCalendarFolder, Folder());
    }
    std::string Folder() const { return dir.File("kalender"); }

    // Every file of the folder, one after the other.
    std::string FolderText() const
    {
        // The directory order is unspecified, so callers may only search this text, not rely on
        // which file comes first.
        std::string s;
        for (const auto& e : std::filesystem::directory_iterator(Folder()))
            s += dir.Read("kalender/" + e.path().filename().string());
        return s;
    }
    int FolderFiles() const
    {
        int n = 0;
        // The comparison adds 1 for an .ics file and 0 for anything else, so other files in the
        // folder don't disturb the count.
        for (const auto& e : std::filesystem::directory_iterator(Folder()))
            n += e.path().extension() == ".ics";
        return n;
    }
};

}  // namespace

class TestCalendarSync : public QObject {
    Q_OBJECT

    std::unique_ptr<TSyncFixture> fx;
    std::unique_ptr<TCalendarSync> sync;

private slots:
    void init() { fx = std::make_unique<TSyncFixture>(); }
    void cleanup()
    {
        // The sync object was built on the list window that the fixture started, so it has to go
        // before the fixture.
        sync.reset();
        fx.reset();
    }

    // The string picks a branch in both if chains of the test. A new row needs its own branch in
    // each, or it falls into the last one and is treated as an arriving file.
    void syncsAfterEachChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("marked done in the list") << "done";
        QTest::newRow("saved in the edit window") << "save";
        QTest::newRow("deleted in the edit window") << "delete";
        QTest::newRow("the date changes") << "day";
        QTest::newRow("a file arrives in the folder") << "file";
    }

    void syncsAfterEachChange()
    {
        QFETCH(QString, change);
        fx->SetFolder();
        TfrmTermList& f = fx->Start();
        sync = std::make_unique<TCalendarSync>(f);
        QSignalSpy synced(sync.get(), &TCalendarSync::Synced);
        // The start's run puts both appointments into the folder.
        QVERIFY(synced.wait());
        QCOMPARE(fx->FolderFiles(), 2);
        // Sets the baseline: an ACKNOWLEDGED found later can only come from the mark made below.
        QVERIFY(!QString::fromStdString(fx->FolderText()).contains("ACKNOWLEDGED"));

        if (change == "done") {
            f.lbTermList->setCurrentRow(0);
            f.butErledigt->click();
        } else if (change == "save" || change == "delete") {
            if (change == "delete")
                fx->dlg.Answer(TModalResult::mrYes);
            // Set up before the click on butAendern, which doesn't return until the edit window
            // has closed.
            WhenModal([&](QWidget*) {
                if (change == "save") {
                    // Typing replaces the selection; without it the new words would be added to
                    // "Miete".
                    frmTermAend->edText->selectAll();
                    QTest::keyClicks(frmTermAend->edText, "Miete zahlen");
                    frmTermAend->butSave->click();
                } else {
                    frmTermAend->butDelEntry->click();
                }
                // No run while the edit window is open over the store.
                QCOMPARE(synced.count(), 1);
                frmTermAend->butEnde->click();
            });
            f.lbTermList->setCurrentRow(0);
            f.butAendern->click();
        } else if (change == "day") {
            // The date jumps from 10.03. to 13.03., and Check is called directly, so the test need
            // not wait for the watch to notice.
            SetClockForTest(local_days{year{2001} / March / 13} + hours{8});
            f.pDayWatch->Check();
        } else {
            // The temporary stream closes at the end of this statement, so the file is complete
            // before the wait. Binary mode keeps the CRLF line ends as they are.
            std::ofstream(fx->Folder() + "/telefon-1.ics", std::ios::binary) << kPhoneEvent;
        }
        // wait() counts only signals that arrive after it is called, so the run has to come from
        // the event loop and not from within the action itself.
        QVERIFY(synced.wait());
        const QString text = QString::fromStdString(fx->FolderText());
        if (change == "done") {
            QVERIFY(text.contains("ACKNOWLEDGED"));
        } else if (change == "save") {
            QVERIFY(text.contains("SUMMARY:Miete zahlen"));
        } else if (change == "delete") {
            QCOMPARE(fx->FolderFiles(), 1);
            QVERIFY(!text.contains("SUMMARY:Miete"));
        } else if (change == "day") {
            // The start's run plus exactly one for the new day.
            QCOMPARE(synced.count(), 2);
        } else {
            QVERIFY(ListLines(f.lbTermList).contains("11.03.01 Vom Telefon"));
        }
    }

    // What a run of the window has to say reaches its user in a box, each
    // thing once: an event it leaves alone, a conflict; not again in the
    // runs after.
    void tellsWhatItLeavesAloneAndConflictsOnceInABox()
    {
        // A phone's event with another UID and a line before its text.
        const auto phone = [](const char* uid, const char* line) {
            std::string s = kPhoneEvent;
            s.replace(s.find("telefon-1"), 9, uid);
            return s.insert(s.find("SUMMARY"), line);
        };
        std::ofstream(fx->Folder() + "/taeglich.ics", std::ios::binary)
            << phone("telefon-2", "RRULE:FREQ=DAILY\r\n");
        std::ofstream(fx->Folder() + "/telefon-1.ics", std::ios::binary)
            << phone("telefon-1", "RRULE:FREQ=MONTHLY\r\n");
        // A damaged record, named by every run.
        WriteDataFile(fx->dir.File(kDataFileName),
                      {TRec(1, "12.03.2001").Text("Miete").Regular(1).Interval(1).Meld(3).State(2),
                       TRec(2, "31.02.20x1").Text("Kaputt").Meld(3).State(1).Interval(2)});
        fx->SetFolder();
        TfrmTermList& f = fx->Start();
        sync = std::make_unique<TCalendarSync>(f);
        QSignalSpy synced(sync.get(), &TCalendarSync::Synced);
        const auto told = [&] {
            QStringList boxes;
            for (const std::string& text : fx->dlg.Texts())
                if (text.starts_with("Abgleich mit dem Kalenderordner:"))
                    boxes << QString::fromStdString(text);
            return boxes;
        };
        QVERIFY(synced.wait());
        QCOMPARE(told().size(), 1);
        const QString first = told()[0];
        QVERIFY2(first.startsWith("Abgleich mit dem Kalenderordner:\r"), qPrintable(first));
        QVERIFY2(
            first.contains("\rNicht abgeglichen: \"Vom Telefon\" (taeglich.ics): Wiederholung FREQ=DAILY"),
            qPrintable(first));
        QVERIFY2(first.contains("\rOhne gültiges Datum nicht abgeglichen: \"Kaputt\""), qPrintable(first));

        // Changed on the phone and marked done here before the next run.
        std::string sChanged = phone("telefon-1", "RRULE:FREQ=MONTHLY\r\n");
        sChanged.replace(sChanged.find("SUMMARY:Vom Telefon"), 19, "SUMMARY:Vom Telefon, verlegt");
        std::ofstream(fx->Folder() + "/telefon-1.ics", std::ios::binary) << sChanged;
        f.lbTermList->setCurrentRow(
            static_cast<int>(ListLines(f.lbTermList).indexOf("11.03.01 Vom Telefon")));
        f.butErledigt->click();
        QVERIFY(synced.wait());
        QCOMPARE(told().size(), 2);
        const QString second = told()[1];
        QVERIFY2(
            second.startsWith("Abgleich mit dem Kalenderordner:\rKonflikt: \"Vom Telefon, verlegt\" wurde "
                              "in Zelmora und im Kalenderordner geändert"),
            qPrintable(second));
        QVERIFY2(!second.contains("taeglich") && !second.contains("Kaputt"), qPrintable(second));

        // A run with nothing new to say shows no box.
        std::ofstream(fx->Folder() + "/neu.ics", std::ios::binary) << phone("telefon-3", "");
        sync->Request();
        QVERIFY(synced.wait());
        QCOMPARE(told().size(), 2);
    }

    // A conflict that vdirsyncer's command kept while the window runs is told
    // by the window's next run, which the line itself starts.
    void tellsAConflictOfVdirsyncersCommand()
    {
        fx->SetFolder();
        TfrmTermList& f = fx->Start();
        sync = std::make_unique<TCalendarSync>(f);
        QSignalSpy synced(sync.get(), &TCalendarSync::Synced);
        QVERIFY(synced.wait());
        fx->dir.Write("a", kPhoneEvent);
        std::string sTheirs = kPhoneEvent;
        fx->dir.Write("b", sTheirs.replace(sTheirs.find("Vom Telefon"), 11, "Vom Server"));
        std::ostringstream err;
        QCOMPARE(ResolveConflict(kDataFileName, fx->dir.File("a"), fx->dir.File("b"), err), 0);
        QVERIFY(synced.wait());
        QVERIFY(!fx->dlg.Texts().empty());
        QCOMPARE(fx->dlg.Texts().back(),
                 "Abgleich mit dem Kalenderordner:\r" + err.str().substr(0, err.str().size() - 1));
        QVERIFY(!std::filesystem::exists(fx->dir.File(UntoldConflictsPath(kDataFileName))));
    }

    // Without the setting the window leaves every folder alone.
    void withoutTheSettingNothingIsSynced()
    {
        TfrmTermList& f = fx->Start();
        sync = std::make_unique<TCalendarSync>(f);
        QSignalSpy synced(sync.get(), &TCalendarSync::Synced);
        f.lbTermList->setCurrentRow(0);
        f.butErledigt->click();
        // Gives a queued run its chance to happen before the count is taken.
        QCoreApplication::processEvents();
        QCOMPARE(synced.count(), 0);
        QCOMPARE(fx->FolderFiles(), 0);
        QVERIFY(!std::filesystem::exists(fx->dir.File(std::string(kDataFileName) + ".sync")));
    }
};

QTEST_MAIN(TestCalendarSync)
#include "test_calendarsync.moc"
