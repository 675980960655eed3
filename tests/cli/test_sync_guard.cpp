// The sync with a folder that it cannot trust as it stands, run in this
// process with the clock fixed: a folder read only in part, emptied or on
// another file system ends the run before anything is deleted; a copy of the
// data file without its side files finds its events again by what they say.
#include "base/ReplaceFile.h"
#include "cli/Sync.h"
#include "rules/Clock.h"
#include "support/CliRun.h"
#include "support/DataFile.h"
#include "support/RealFaults.h"
#include "support/Record.h"
#include "support/TempDir.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <string_view>
#include <sys/stat.h>

using namespace std::chrono;
namespace fs = std::filesystem;

namespace {

const TLocalTime kNow = local_days{year{2030} / January / day{2}} + hours{10};
const std::string kNothing = "Abgeglichen: 0 neu, 0 geändert, 0 gelöscht, 0 Konflikte.\n";

// An event as a phone's calendar writes it.
std::string Phone(const std::string& sUid, const std::string& sText, const std::string& sDate,
                  const std::string& sAlarm = "")
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Telefon//DE\r\nBEGIN:VEVENT\r\nUID:" + sUid +
           "\r\nDTSTAMP:20291231T000000Z\r\nDTSTART;VALUE=DATE:" + sDate + "\r\nSUMMARY:" + sText +
           "\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:" + sText + "\r\nTRIGGER:-P3D\r\n" + sAlarm +
           "END:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

class SyncGuardTest : public ::testing::Test {
public:
    void SetUp() override
    {
        SetClockForTest(kNow);
        fs::create_directory(folder);
    }
    void TearDown() override
    {
        ResetReplaceIo();
        ResetSyncIo();
        SetClockForTest(std::nullopt);
    }
    TCliResult Sync(const std::string& sData, bool bForce = false)
    {
        std::vector<std::string> args = {"--sync", folder, "--file", sData};
        if (bForce)
            args.push_back("--force-delete");
        return RunOption(args);
    }
    // Removes the first n files of the folder, in the order of their names.
    void RemoveFiles(int n)
    {
        for (const auto& [name, bytes] : Folder())
            if (n-- > 0)
                fs::remove(folder + "/" + name);
    }
    // Every file of the folder with its bytes.
    std::map<std::string, std::string> Folder() const
    {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::directory_iterator(folder))
            out.emplace(e.path().filename().string(), dir.Read("kalender/" + e.path().filename().string()));
        return out;
    }
    // Twenty appointments, each in its file.
    void TwentySynced()
    {
        std::vector<TTermin> records;
        for (int i = 1; i <= 20; ++i)
            records.push_back(TRec(i, "10.03.2030").Text("Termin " + std::to_string(i)).Meld(3));
        WriteDataFile(data, records);
        const TCliResult r = Sync(data);
        ASSERT_EQ(r.sOut, "Abgeglichen: 20 neu, 0 geändert, 0 gelöscht, 0 Konflikte.\n") << r.sErr;
    }

    TempDir dir;
    std::string folder = dir.File("kalender");
    std::string data = dir.File("ZELMORA.DAT");
};

// ---- a folder read in part ----

struct ReadFault {
    const char* name;
    std::function<void(TSyncIo&)> set;
    const char* sCause;
};

const ReadFault kReadFaults[] = {
    {"TheListingEndsWithAnIoErrorAfterEightEntries",
     [](TSyncIo& io) {
         io.readdir = [n = 0](DIR* d) mutable -> dirent* {
             if (++n > 8) {
                 errno = EIO;
                 return nullptr;
             }
             return readdir(d);
         };
     },
     "Ein-/Ausgabefehler"},
    {"TheFoldersHandleCannotBeDuplicated",
     [](TSyncIo& io) {
         io.dup = [](int) {
             errno = EMFILE;
             return -1;
         };
     },
     "zu viele offene Dateien"},
};

class ReadFaultTest : public SyncGuardTest, public ::testing::WithParamInterface<ReadFault> {};

TEST_P(ReadFaultTest, EndsWith1BeforeAnythingIsDeleted)
{
    TwentySynced();
    const std::string sBefore = ReadFileBytes(data), sState = ReadFileBytes(data + ".sync");
    const auto files = Folder();
    GetParam().set(SyncIo());
    TCliResult r = Sync(data);
    EXPECT_EQ(r.iStatus, 1);
    EXPECT_EQ(r.sOut, "");
    EXPECT_EQ(r.sErr, "Der Kalenderordner " + fs::canonical(folder).string() +
                          " kann nicht ganz gelesen werden (" + GetParam().sCause +
                          "); es wurde nichts geändert.\n");
    EXPECT_EQ(ReadFileBytes(data), sBefore);
    EXPECT_EQ(ReadFileBytes(data + ".sync"), sState);
    EXPECT_EQ(Folder(), files);
    // Read whole again, nothing is missing.
    ResetSyncIo();
    r = Sync(data);
    EXPECT_EQ(r.sOut, kNothing) << r.sErr;
    EXPECT_EQ(ReadRecords(data).size(), 20u);
}

INSTANTIATE_TEST_SUITE_P(Folder, ReadFaultTest, ::testing::ValuesIn(kReadFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- appointments gone at once ----

struct GoneCase {
    const char* name;
    std::function<void(SyncGuardTest&)> make;
    std::string sWhat;    // the start of the first line of the refusal; empty: the run deletes
    std::string sForced;  // the summary of the run with --force-delete
};

const GoneCase kGone[] = {
    {"EveryFileOfTheFolder", [](SyncGuardTest& t) { t.RemoveFiles(20); },
     "Im Kalenderordner FOLDER fehlen alle 20 Termine",
     "Abgeglichen: 0 neu, 0 geändert, 20 gelöscht, 0 Konflikte.\n"},
    {"MoreThanHalfOfThem", [](SyncGuardTest& t) { t.RemoveFiles(11); },
     "Im Kalenderordner FOLDER fehlen 11 von 20 Termine",
     "Abgeglichen: 0 neu, 0 geändert, 11 gelöscht, 0 Konflikte.\n"},
    {"HalfOfThem", [](SyncGuardTest& t) { t.RemoveFiles(10); }, "",
     "Abgeglichen: 0 neu, 0 geändert, 10 gelöscht, 0 Konflikte.\n"},
    {"EveryAppointmentOfTheDataFile", [](SyncGuardTest& t) { WriteDataFile(t.data, {}); },
     "In der Datendatei DATA fehlen alle 20 Termine",
     "Abgeglichen: 0 neu, 0 geändert, 20 gelöscht, 0 Konflikte.\n"},
};

class GoneTest : public SyncGuardTest, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(GoneTest, ATooLargeShareIsDeletedOnlyWhenTheUserSaysSo)
{
    const GoneCase& c = GetParam();
    TwentySynced();
    c.make(*this);
    const std::string sBefore = ReadFileBytes(data), sState = ReadFileBytes(data + ".sync");
    const auto files = Folder();
    if (!c.sWhat.empty()) {
        std::string sWhat = c.sWhat;
        if (const auto at = sWhat.find("FOLDER"); at != std::string::npos)
            sWhat.replace(at, 6, fs::canonical(folder).string());
        if (const auto at = sWhat.find("DATA"); at != std::string::npos)
            sWhat.replace(at, 4, data);
        for (int i = 0; i < 2; ++i) {
            const TCliResult r = Sync(data);
            EXPECT_EQ(r.iStatus, 1);
            EXPECT_EQ(r.sOut, "");
            EXPECT_THAT(r.sErr, ::testing::StartsWith(sWhat));
            EXPECT_THAT(r.sErr, ::testing::EndsWith(
                                    "es wurde nichts geändert.\nWenn sie wirklich gelöscht werden sollen: "
                                    "zelmora --sync " +
                                    fs::canonical(folder).string() + " --force-delete\n"));
            EXPECT_EQ(ReadFileBytes(data), sBefore);
            EXPECT_EQ(ReadFileBytes(data + ".sync"), sState);
            EXPECT_EQ(Folder(), files);
        }
    }
    const TCliResult r = Sync(data, !c.sWhat.empty());
    EXPECT_EQ(r.iStatus, 0) << r.sErr;
    EXPECT_EQ(r.sOut, c.sForced);
    EXPECT_EQ(Sync(data).sOut, kNothing);
}

INSTANTIATE_TEST_SUITE_P(Gone, GoneTest, ::testing::ValuesIn(kGone),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SyncGuardTest, OnAnotherFileSystemNothingIsDeleted)
{
    TwentySynced();
    const auto files = Folder();
    // The same folder's files but one, on a file system of their own, as a
    // share mounted in its place would be.
    const ScopedMount mount(ScopedMount::kTmpfs, folder, "4m");
    if (!mount.Why().empty())
        GTEST_SKIP() << mount.Why();
    int n = 0;
    for (const auto& [name, bytes] : files)
        if (n++ > 0)
            dir.Write("kalender/" + name, bytes);
    const std::string sBefore = ReadFileBytes(data);
    TCliResult r = Sync(data);
    EXPECT_EQ(r.iStatus, 1);
    EXPECT_THAT(r.sErr,
                ::testing::StartsWith("Der Kalenderordner " + fs::canonical(folder).string() +
                                      " liegt auf einem anderen Dateisystem als beim letzten Abgleich, und "
                                      "1 von 20 Termine des letzten Abgleichs fehlen darin"));
    EXPECT_EQ(ReadFileBytes(data), sBefore);
    r = Sync(data, true);
    EXPECT_EQ(r.sOut, "Abgeglichen: 0 neu, 0 geändert, 1 gelöscht, 0 Konflikte.\n") << r.sErr;
    // The file system of this run is the one of the next.
    fs::remove(folder + "/" + files.rbegin()->first);
    EXPECT_EQ(Sync(data).sOut, "Abgeglichen: 0 neu, 0 geändert, 1 gelöscht, 0 Konflikte.\n");
}

// ---- a write that fails ----

bool IsFolder(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

struct WriteFault {
    const char* name;
    std::function<void()> set;
    const char* sFailed;  // the file the message names, in the test's folder
};

const WriteFault kWriteFaults[] = {
    {"AnEventsRenameIsRefused",
     [] {
         ReplaceIo().rename = [](int dirFd, const char* from, const char* to) {
             if (std::string_view(to).ends_with(".ics")) {
                 errno = ENOSPC;
                 return -1;
             }
             return ::renameat(dirFd, from, dirFd, to);
         };
     },
     "kalender/"},
    {"TheStatesFolderCannotBeSynced",
     [] {
         ReplaceIo().fsync = [](int fd) {
             if (!IsFolder(fd))
                 return ::fsync(fd);
             errno = EIO;
             return -1;
         };
     },
     "ZELMORA.DAT.sync"},
};

class WriteFaultTest : public SyncGuardTest, public ::testing::WithParamInterface<WriteFault> {};

// Told with the file it could not write, the run ends with 1, no temporary
// file is left in the folder, and the next run without the fault finishes.
TEST_P(WriteFaultTest, IsToldAndLeavesNoTemporaryFile)
{
    WriteDataFile(data, {TRec(1, "10.03.2030").Text("Termin").Meld(3)});
    GetParam().set();
    TCliResult r = Sync(data);
    ResetReplaceIo();
    EXPECT_EQ(r.iStatus, 1);
    EXPECT_THAT(r.sErr, ::testing::HasSubstr("Kann nicht nach " + dir.File(GetParam().sFailed)));
    for (const auto& [name, bytes] : Folder())
        EXPECT_TRUE(name.ends_with(".ics")) << name;
    r = Sync(data);
    EXPECT_EQ(r.iStatus, 0) << r.sErr;
    EXPECT_EQ(Folder().size(), 1u);
    EXPECT_EQ(Sync(data).sOut, kNothing);
}

INSTANTIATE_TEST_SUITE_P(Folder, WriteFaultTest, ::testing::ValuesIn(kWriteFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a UID that makes no usable file name ----

TEST_F(SyncGuardTest, AnImportedUidThatMakesNoFileNameStillGivesTheAppointmentAFile)
{
    for (const std::string& sUid : {std::string(".versteckt"), std::string(300, 'u')}) {
        SCOPED_TRACE(sUid.substr(0, 12));
        const TempDir other;
        const std::string sData = other.File("ZELMORA.DAT"), sFolder = other.File("kalender");
        fs::create_directory(sFolder);
        TCliResult r = RunOption({"--import", "-", "--file", sData}, Phone(sUid, "Geimpft", "20300301"));
        ASSERT_EQ(r.iStatus, 0) << r.sErr;
        const std::vector<std::string> sync = {"--sync", sFolder, "--file", sData};
        r = RunOption(sync);
        EXPECT_EQ(r.sOut, "Abgeglichen: 1 neu, 0 geändert, 0 gelöscht, 0 Konflikte.\n") << r.sErr;
        // The next run finds that file again, and the appointment stays.
        r = RunOption(sync);
        EXPECT_EQ(r.sOut, kNothing) << r.sErr;
        EXPECT_EQ(ReadRecords(sData).size(), 1u);
        EXPECT_EQ(ReadRecords(sData).at(0).Deleted(), 0);
    }
}

// ---- a copy without its side files ----

TEST_F(SyncGuardTest, ACopyWithoutItsSideFilesFindsItsEventsByWhatTheySay)
{
    // From the phone and done there; made here and marked done here; a weekly one.
    dir.Write("kalender/p1.ics", Phone("p1", "Zahnarzt", "20300103", "ACKNOWLEDGED:20300102T010000Z\r\n"));
    WriteDataFile(data, {TRec(1, "04.01.2030").Text("Steuer").Meld(3).Done(1),
                         TRec(2, "07.01.2030").Text("Sport").Regular(1).Interval(0).Weekday(0).Meld(1)});
    TCliResult r = Sync(data);
    ASSERT_EQ(r.sOut, "Abgeglichen: 3 neu, 0 geändert, 0 gelöscht, 0 Konflikte.\n") << r.sErr;
    const auto files = Folder();

    // A day later, the data file alone in another folder: no UIDs, no state.
    SetClockForTest(kNow + days{1});
    const std::string copy = dir.File("kopie/ZELMORA.DAT");
    fs::create_directory(dir / "kopie");
    fs::copy_file(data, copy);
    r = Sync(copy);
    EXPECT_EQ(r.iStatus, 0);
    EXPECT_EQ(r.sOut, kNothing);
    EXPECT_EQ(r.sErr, "");
    EXPECT_EQ(ReadRecords(copy).size(), 3u);
    EXPECT_EQ(Folder(), files);
    EXPECT_EQ(Sync(copy).sOut, kNothing);
}

}  // namespace
