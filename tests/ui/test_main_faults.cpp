// The reminder's windows on a data file with faults: a file that is there
// but cannot be opened, a disk that is full when a new appointment is saved,
// and a file whose entry numbers are used up. Real faults of the machine
// where it allows them (the tests run as root); a row that cannot set up its
// fault skips with the reason.
#include "base/Values.h"
#include "platform/Application.h"
#include "rules/Clock.h"
#include "store/PersTerm.h"
#include "store/Public.h"
#include "support/DataFile.h"
#include "support/FileFault.h"
#include "support/ListLines.h"
#include "support/ProgramFixture.h"
#include "support/RealFaults.h"
#include "support/Record.h"
#include "support/ScriptedDialog.h"
#include "support/TempDir.h"
#include "support/WindowTestSupport.h"
#include "ui/About.h"
#include "ui/Datum_ed.h"
#include "ui/Help.h"
#include "ui/Main.h"
#include "ui/aender.h"

#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const char* const kWriteFailed = "Problem bei WriteToFile() in FormDataToDB() aufgetreten.";
const char* const kGoRecNoFailed = "Dateiproblem: FALSE von GoRecno() in TfrmTermAend.SaveData .";
const char* const kNoNumberLeft =
    "Dateiproblem: Es ist keine Eintragsnummer mehr frei. Der neue Termin wurde nicht gespeichert.";

QString NotOpened(const fs::path& file)
{
    return QString::fromStdString("Systemproblem:\r\rDie Datei " + file.string() + "\r\r" +
                                  " ließ sich nicht öffnen.");
}

// A due one-off appointment on the given day of March 2001.
TTermin Due(std::int32_t no, int day)
{
    char date[16];  // room for any int the format could be given
    std::snprintf(date, sizeof date, "%02d.03.2001", day % 100);
    return TRec(no, date).State(kDueDue);
}

// The program's windows in a directory of the test's choosing, the clock on
// Saturday 10.03.2001.
class TFaultFixture : public TProgramFixture {
public:
    TFaultFixture()
    {
        using namespace std::chrono;
        SetClockForTest(local_days{year{2001} / March / 10} + hours{10});
    }

    // Starts the program with fs::path(where) as its current directory.
    TfrmTermList& Start(const fs::path& where)
    {
        Enter(where);
        return TProgramFixture::Start();
    }

    // The program ended and started again in the same directory.
    TfrmTermList& Restart(const fs::path& where)
    {
        Stop();
        return Start(where);
    }

    // The edit window as "&Ändern" opens it, but not modally.
    TfrmTermAend& OpenEdit()
    {
        frmTermAend->bListAll = frmTermList->bListAll;
        frmTermAend->iListPos = 0;
        frmTermAend->hMainWnd = frmTermList->Handle();
        frmTermAend->show();
        return *frmTermAend;
    }

    // Types and saves a new appointment on the given date.
    void SaveNew(TfrmTermAend& f, const QString& text, const QString& date)
    {
        f.butNewEntry->click();
        QTest::keyClicks(f.edText, text);
        f.deDatum->setText(date);
        f.butSave->click();
    }
};

// Puts something unopenable at dir/where/ZELMORA.DAT; the reason it cannot
// here, or "" with keep holding the fault in place.
using TMakeUnopenable = std::string (*)(const TempDir& dir, std::shared_ptr<void>& keep);

}  // namespace

Q_DECLARE_METATYPE(TMakeUnopenable)

class TestStoreFaults : public QObject {
    Q_OBJECT

    std::unique_ptr<TFaultFixture> fx;

private slots:
    void init() { fx = std::make_unique<TFaultFixture>(); }
    void cleanup()
    {
        QVERIFY2(fx->dlg.Unscripted().empty(),
                 fx->dlg.Unscripted().empty() ? "" : fx->dlg.Unscripted().front().c_str());
        fx.reset();
        QCOMPARE(gPublic, nullptr);
    }

    // ---- a data file that is there but cannot be opened ----

    void unopenableFileIsTold_data()
    {
        QTest::addColumn<TMakeUnopenable>("make");
        QTest::addColumn<QString>("where");
        QTest::newRow("a directory") << TMakeUnopenable([](const TempDir& d, std::shared_ptr<void>&) {
            fs::create_directory(d / "ZELMORA.DAT");
            return std::string();
        }) << "";
        QTest::newRow("a FIFO") << TMakeUnopenable([](const TempDir& d, std::shared_ptr<void>&) {
            return mkfifo(d.File("ZELMORA.DAT").c_str(), 0644) == 0 ? std::string() : std::string("no FIFO");
        }) << "";
        QTest::newRow("a file over the limit")
            << TMakeUnopenable([](const TempDir& d, std::shared_ptr<void>&) {
                   std::fclose(std::fopen(d.File("ZELMORA.DAT").c_str(), "wb"));
                   const off_t size = static_cast<off_t>(TPersTerm::kMaxRecords + 1) * 120;
                   return truncate(d.File("ZELMORA.DAT").c_str(), size) == 0 ? std::string()
                                                                             : std::string("no sparse file");
               })
            << "";
        QTest::newRow("a dangling link") << TMakeUnopenable([](const TempDir& d, std::shared_ptr<void>&) {
            fs::create_symlink(d / "gone" / "ZELMORA.DAT", d / "ZELMORA.DAT");
            return std::string();
        }) << "";
        QTest::newRow("an immutable file")
            << TMakeUnopenable([](const TempDir& d, std::shared_ptr<void>& keep) {
                   WriteDataFile(d.File("ZELMORA.DAT"), {Due(1, 1)});
                   auto fault = std::make_shared<ScopedImmutable>(d.File("ZELMORA.DAT"));
                   keep = fault;
                   return fault->Why();
               })
            << "";
        QTest::newRow("a read-only mount") << TMakeUnopenable([](const TempDir& d,
                                                                 std::shared_ptr<void>& keep) {
            fs::create_directory(d / "data");
            WriteDataFile(d.File("data/ZELMORA.DAT"), {Due(1, 1)});
            auto fault = std::make_shared<ScopedMount>(ScopedMount::kReadOnlyView, d / "ro", d.File("data"));
            keep = fault;
            return fault->Why();
        }) << "ro";
    }
    void unopenableFileIsTold()
    {
        QFETCH(TMakeUnopenable, make);
        QFETCH(QString, where);
        std::shared_ptr<void> keep;
        const std::string why = make(fx->dir, keep);
        if (!why.empty())
            QSKIP(why.c_str());
        const fs::path cwd = fx->dir / where.toStdString();
        const fs::path file = cwd / "ZELMORA.DAT";
        const auto type = fs::symlink_status(file).type();
        const bool bSmall = type == fs::file_type::regular && fs::file_size(file) < 4096;
        const std::string bytes = bSmall ? ReadFileBytes(file.string()) : "";

        TfrmTermList& f = fx->Start(cwd);
        QCOMPARE(BoxTexts(fx->dlg), QStringList{NotOpened(file)});
        QCOMPARE(fx->dlg.Boxes()[0].type, TMsgDlgType::mtWarning);
        QCOMPARE(fx->dlg.Boxes()[0].buttons, TMsgDlgButtons(mbOK));
        QVERIFY(f.isVisible());
        QCOMPARE(f.lbTermList->count(), 0);
        QCOMPARE(fs::symlink_status(file).type(), type);
        if (bSmall)
            QCOMPARE(ReadFileBytes(file.string()), bytes);
        QVERIFY(!fs::exists(fx->dir / "gone"));
    }

    void missingFileIsCreatedWithoutAWord()
    {
        TfrmTermList& f = fx->Start(fx->dir.Path());
        QVERIFY(fx->dlg.Boxes().empty());
        QCOMPARE(f.lbTermList->count(), 0);
        QVERIFY(fs::is_regular_file(fx->dir / "ZELMORA.DAT"));
        QCOMPARE(fs::file_size(fx->dir / "ZELMORA.DAT"), std::uintmax_t(0));
    }

    // ---- the due states written back at start ----

    void writeBackFailingAtStartIsToldAndStillShowsTheList_data()
    {
        QTest::addColumn<int>("err");
        QTest::newRow("an I/O error") << EIO;
        QTest::newRow("a full disk") << ENOSPC;
    }
    void writeBackFailingAtStartIsToldAndStillShowsTheList()
    {
        QFETCH(int, err);
        // A weekly one on Mondays whose date key lies before Saturday
        // 10.03.2001: the start moves it on to 12.03.2001, due with 2 days'
        // notice, and writes it back.
        const TTermin weekly = TRec(1, "05.03.2001")
                                   .Text("Woche")
                                   .Regular(1)
                                   .Interval(0)
                                   .Weekday(0)
                                   .Key("2001.03.05")
                                   .State(0)
                                   .Meld(2);
        const std::string file = fx->dir.File("ZELMORA.DAT");
        WriteDataFile(file, {Due(2, 1), weekly, Due(3, 2)});
        const std::string before = ReadFileBytes(file);
        {
            const FileFault fault = FileFault::Writes(err, FileFault::Always());
            TfrmTermList& f = fx->Start(fx->dir.Path());
            QVERIFY(f.isVisible());
            QCOMPARE(ListLines(f.lbTermList),
                     (QStringList{"01.03.01 Termin 2", "02.03.01 Termin 3", "05.03.01 Woche"}));
            // one box for the start, though the write-back failed for the weekly one
            QCOMPARE(fx->dlg.Boxes().size(), std::size_t(1));
            QCOMPARE(fx->dlg.Boxes()[0].text,
                     std::string("Problem bei DataToFile() in BuildIndex() aufgetreten."));
            QCOMPARE(ReadFileBytes(file), before);
        }
        fx->dlg.Clear();
        fx->Restart(fx->dir.Path());
        QVERIFY(fx->dlg.Boxes().empty());
        QCOMPARE(RecordAt(ReadFileBytes(file), 1).DateKey(), std::string("2001.03.12"));
        QCOMPARE(ListLines(frmTermList->lbTermList),
                 (QStringList{"01.03.01 Termin 2", "02.03.01 Termin 3", "12.03.01 Woche"}));
    }

    // ---- a read error at start ----

    // The file's first block cannot be read: the start shows what it could
    // read (nothing), says once why the list is short, and the next start
    // shows every line again.
    void readErrorAtStartIsToldOnce()
    {
        const std::string file = fx->dir.File("ZELMORA.DAT");
        WriteDataFile(file, {Due(1, 1), Due(2, 2), Due(3, 3)});
        {
            const FileFault fault = FileFault::Reads(EIO, FileFault::AtRecord(2));
            TfrmTermList& f = fx->Start(fx->dir.Path());
            QVERIFY(f.isVisible());
            QCOMPARE(ListLines(f.lbTermList), QStringList{});
            QCOMPARE(BoxTexts(fx->dlg), QStringList{"Problem bei ReadNext() in BuildIndex() aufgetreten."});
            QCOMPARE(fx->dlg.Boxes()[0].type, TMsgDlgType::mtError);
        }
        fx->dlg.Clear();
        fx->Restart(fx->dir.Path());
        QVERIFY(fx->dlg.Boxes().empty());
        QCOMPARE(ListLines(frmTermList->lbTermList).size(), 3);
    }

    // ---- a new appointment on a full disk ----

    void failedAppendLeavesTheListWhole()
    {
        // 34 records and a 16-byte tail fill one page of a 16k tmpfs exactly;
        // a filler takes the other three, so the next append finds no room.
        const fs::path disk = fx->dir / "disk";
        const ScopedMount mount(ScopedMount::kTmpfs, disk, "16k");
        if (!mount.Why().empty())
            QSKIP(mount.Why().c_str());
        std::vector<TTermin> records;
        for (int i = 1; i <= 34; ++i)
            records.push_back(Due(i, (i - 1) % 28 + 1));
        const std::string file = (disk / "ZELMORA.DAT").string();
        WriteDataFile(file, records, std::string(16, '\0'));
        {
            std::ofstream filler(disk / "filler", std::ios::binary);
            filler << std::string(12288, 'f');
        }
        const std::string before = ReadFileBytes(file);
        TfrmTermList& f = fx->Start(disk);
        const QStringList shown = ListLines(f.lbTermList);
        QCOMPARE(shown.size(), 34);

        TfrmTermAend& e = fx->OpenEdit();
        fx->SaveNew(e, "Voll", "04.03.2001");  // due, sorts into the middle of the list
        // The refresh cannot go back to a record that is not in the file, and says so.
        QCOMPARE(BoxTexts(fx->dlg), (QStringList{kWriteFailed, kGoRecNoFailed}));
        QCOMPARE(ListLines(f.lbTermList), shown);
        QCOMPARE(ReadFileBytes(file).substr(0, 34 * kTerminSize), before.substr(0, 34 * kTerminSize));
        QCOMPARE(gPublic->pDatei->GetHighestNo(), 34);

        // Room again: the next new entry takes the number and the slot that
        // the failed one would have had, and shows once.
        fs::remove(disk / "filler");
        fx->dlg.Clear();
        fx->SaveNew(e, "Platz", "04.03.2001");
        QVERIFY(fx->dlg.Boxes().empty());
        const std::string after = ReadFileBytes(file);
        QCOMPARE(after.size(), 35 * kTerminSize);
        QCOMPARE(RecordAt(after, 34).EntryNo(), 35);
        QCOMPARE(RecordAt(after, 34).Text(), std::string("Platz"));
        QCOMPARE(ListLines(f.lbTermList).size(), 35);
        QCOMPARE(ListLines(f.lbTermList).count("04.03.01 Platz"), 1);
        QCOMPARE(ListLines(f.lbTermList).count("04.03.01 Voll"), 0);
    }

    // ---- no entry number left ----

    void topEntryNumberRefusesANewEntry()
    {
        WriteDataFile(fx->dir.File("ZELMORA.DAT"), {Due(INT_MAX, 1), Due(2, 2)});
        TfrmTermList& f = fx->Start(fx->dir.Path());
        const std::string before = ReadFileBytes(fx->dir.File("ZELMORA.DAT"));
        TfrmTermAend& e = fx->OpenEdit();
        fx->SaveNew(e, "Neu", "05.03.2001");
        QCOMPARE(BoxTexts(fx->dlg), QStringList{kNoNumberLeft});
        QCOMPARE(fx->dlg.Boxes()[0].type, TMsgDlgType::mtError);
        QCOMPARE(ReadFileBytes(fx->dir.File("ZELMORA.DAT")), before);
        QVERIFY2(e.bNewEntry, "the typed entry stays on display");
        QCOMPARE(e.edText->text(), QString("Neu"));
        QCOMPARE(f.lbTermList->count(), 2);
        QCOMPARE(gPublic->pDatei->GetHighestNo(), INT_MAX);
    }
};

QTEST_MAIN(TestStoreFaults)
#include "test_main_faults.moc"
