// The side files of a data file reached through a link, run in this process
// with the clock fixed: the sync's state, the UIDs, a conflict copy and a cut
// import's journal lie beside the file the link leads to, and the copy is
// named by the program's clock.
#include "cli/Sync.h"
#include "rules/Clock.h"
#include "store/FileIo.h"
#include "support/CliRun.h"
#include "support/DataFile.h"
#include "support/Record.h"
#include "support/TempDir.h"

#include <chrono>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono;
namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

// Runs the command-line program through RunOption and gives it link.dat, a symbolic link to
// daten/ZELMORA.DAT, as its data file. The link and its target lie in different directories, so
// listing both shows where a sync, a conflict or an import put its extra files. SetUp pins the
// clock before each test, which makes 2030-01-02 03:04:05 appear as 20300102-030405 in the name of
// a conflict copy. The import test forks, so that only a child process dies halfway and the parent
// can look at what it left.
const TLocalTime kNow = local_days{year{2030} / January / day{2}} + hours{3} + minutes{4} + seconds{5};

class SyncFilesTest : public ::testing::Test {
protected:
    // The link dangles at first, which create_symlink allows; each test writes the real file
    // before it runs the program.
    void SetUp() override
    {
        SetClockForTest(kNow);
        fs::create_directory(dir / "daten");
        fs::create_directory(dir / "kalender");
        fs::create_symlink(real, link);
    }
    void TearDown() override { SetClockForTest(std::nullopt); }
    TCliResult Sync() { return RunOption({"--sync", folder, "--file", link}); }
    // The names in a folder, sorted.
    static std::vector<std::string> Names(const fs::path& p)
    {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(p))
            out.push_back(e.path().filename().string());
        // directory_iterator gives no fixed order, while ElementsAre compares position by
        // position.
        std::sort(out.begin(), out.end());
        return out;
    }

    // Must stay the first member: the paths below are initialised from it in order of declaration.
    TempDir dir;
    std::string real = dir.File("daten/ZELMORA.DAT");
    std::string link = dir.File("link.dat");
    std::string folder = dir.File("kalender");
};

TEST_F(SyncFilesTest, ThroughALinkEverySideFileLiesBesideTheFileItLeadsTo)
{
    WriteDataFile(real, {TRec(1, "10.03.2030").Text("Steuer").Meld(3)});
    TCliResult r = Sync();
    ASSERT_EQ(r.iStatus, 0) << r.sErr;
    // The program picks the event's file name, so the test reads it from the folder and reuses it
    // for the edit and the expected copy.
    const std::vector<std::string> events = Names(folder);
    ASSERT_EQ(events.size(), 1u);

    // Both sides changed: the folder's version is kept as a conflict copy.
    WriteDataFile(real, {TRec(1, "10.03.2030").Text("Steuer (Zelmora)").Meld(3)});
    const fs::path event = fs::path(folder) / events[0];
    std::string text = dir.Read("kalender/" + events[0]);
    const std::size_t at = text.find("SUMMARY:Steuer");
    ASSERT_NE(at, std::string::npos) << text;
    // 14 is the length of "SUMMARY:Steuer" (8 + 6), so the rest of the event stays as the first
    // sync wrote it.
    text.replace(at, 14, "SUMMARY:Steuer (Telefon)");
    dir.Write("kalender/" + events[0], text);
    r = Sync();
    ASSERT_EQ(r.iStatus, 0) << r.sErr;
    EXPECT_EQ(r.sOut, "Abgeglichen: 0 neu, 0 geändert, 0 gelöscht, 1 Konflikt.\n");

    const std::string copy = "ZELMORA.DAT.Konflikt-20300102-030405-" + events[0];
    EXPECT_THAT(r.sErr, HasSubstr(dir.File("daten/" + copy)));
    // Names sorts by byte value: the bare name comes first as a prefix, then ".K" before ".s" and
    // ".u", because capitals precede small letters.
    EXPECT_THAT(Names(dir / "daten"),
                ::testing::ElementsAre("ZELMORA.DAT", copy, "ZELMORA.DAT.sync", "ZELMORA.DAT.uid"));
    EXPECT_THAT(Names(dir.Path()), ::testing::ElementsAre("daten", "kalender", "link.dat"));
    EXPECT_THAT(dir.Read("daten/" + copy), HasSubstr("SUMMARY:Steuer (Telefon)"));
}

TEST_F(SyncFilesTest, AConflictResolvedThroughALinkIsKeptBesideTheFileItLeadsTo)
{
    WriteDataFile(real, {});
    // Both versions carry the UID k, which ends the copy's name as "-k.ics"; only their summaries
    // differ.
    dir.Write("unsere.ics", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:k\r\nSUMMARY:Unsere\r\nEND:VEVENT\r\n"
                            "END:VCALENDAR\r\n");
    dir.Write("ihre.ics", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:k\r\nSUMMARY:Ihre\r\nEND:VEVENT\r\n"
                          "END:VCALENDAR\r\n");
    const TCliResult r =
        RunOption({"--sync-conflict", dir.File("unsere.ics"), dir.File("ihre.ics"), "--file", link});
    ASSERT_EQ(r.iStatus, 0) << r.sErr;
    const std::string copy = "ZELMORA.DAT.Konflikt-20300102-030405-k.ics";
    EXPECT_THAT(r.sErr, HasSubstr(dir.File("daten/" + copy)));
    // "Konflikt-" sorts before "Konflikte" because '-' is a smaller byte than 'e'.
    EXPECT_THAT(Names(dir / "daten"), ::testing::ElementsAre("ZELMORA.DAT", copy, "ZELMORA.DAT.Konflikte"));
    EXPECT_THAT(Names(dir.Path()),
                ::testing::ElementsAre("daten", "ihre.ics", "kalender", "link.dat", "unsere.ics"));
}

TEST_F(SyncFilesTest, AnImportCutThroughALinkIsUndoneThroughEitherName)
{
    WriteDataFile(real, {TRec(1, "10.03.2030").Text("Eins"), TRec(2, "11.03.2030").Text("Zwei")});
    const std::string ics = dir.File("neu.ics");
    dir.Write("neu.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//T//DE\r\n"
                         "BEGIN:VEVENT\r\nUID:a\r\nDTSTAMP:20300101T000000Z\r\n"
                         "DTSTART;VALUE=DATE:20300401\r\nSUMMARY:Drei\r\nEND:VEVENT\r\n"
                         "BEGIN:VEVENT\r\nUID:b\r\nDTSTAMP:20300101T000000Z\r\n"
                         "DTSTART;VALUE=DATE:20300402\r\nSUMMARY:Vier\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    const std::string before = ReadFileBytes(real);
    // The process dies with the new records written but not yet synced.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The replacement exists only in the child's memory, so the parent's later runs sync
        // normally. _exit skips destructors, so the child does not clean up the directory that the
        // parent still needs.
        FileIo().fdatasync = [](int) -> int { ::_exit(0); };
        RunOption({"--import", ics, "--file", link});
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Status 0 can only come from the replaced fdatasync; an import that returns without calling
    // it reaches _exit(1).
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the import was not cut";
    // Changed bytes prove that the cut came after the data file was written, so there is something
    // to undo.
    ASSERT_NE(ReadFileBytes(real), before);
    EXPECT_TRUE(fs::exists(real + ".journal"));
    EXPECT_FALSE(fs::exists(link + ".journal"));

    // The file's own name sees the cut import as not done, and so does the link after it.
    TCliResult r = RunOption({"--all", "--file", real});
    EXPECT_EQ(r.sOut, "10.03.30 Eins\n11.03.30 Zwei\n") << r.sErr;
    // Counting 2 as new and 0 as present shows that nothing of the cut import still counts, though
    // the same UIDs are imported again.
    r = RunOption({"--import", ics, "--file", link});
    EXPECT_EQ(r.sOut, "Termine übernommen: 2, bereits vorhanden: 0, übersprungen: 0.\n") << r.sErr;
    r = RunOption({"--all", "--file", link});
    EXPECT_EQ(r.sOut, "10.03.30 Eins\n11.03.30 Zwei\n01.04.30 Drei\n02.04.30 Vier\n") << r.sErr;
    EXPECT_FALSE(fs::exists(real + ".journal"));
}

}  // namespace
