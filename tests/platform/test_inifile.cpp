// WIN.INI: reads with defaults, writes that keep every other line, refusals.
#include "platform/IniFile.h"

#include "base/ReplaceFile.h"

#include "support/RealFaults.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Every write and read test on WIN.INI runs against a folder of its own: WINDIR points at the
// TempDir, so a bare "WIN.INI" given to TIniFile and a "WIN.INI" given to dir name the same file.
// Tests arrange bytes through dir, act through TIniFile or the replace functions, then compare the
// raw bytes and the folder listing. Some swap the calls behind ReplaceIo(), which is shared by the
// whole process, and must call ResetReplaceIo() before they end.
class IniFileTest : public ::testing::Test {
protected:
    TempDir dir;
    // Declared after dir because its initialiser uses dir.Path(); members are built in this order
    // and destroyed in reverse.
    ScopedEnv windir{"WINDIR", dir.Path().c_str()};
};

// ---- reading ---------------------------------------------------------------

struct ReadCase {
    const char* name;
    // An absent file is a different case from an empty one, hence the optional rather than an
    // empty string.
    std::optional<std::string> file;  // nullopt: no WIN.INI at all
    const char* section;
    const char* key;
    std::string expected;
};

class IniRead : public IniFileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(IniRead, ReadString)
{
    const ReadCase& c = GetParam();
    if (c.file)
        dir.Write("WIN.INI", *c.file);
    // "ERROR" is a default that none of the files contain, so a default handed back cannot be
    // mistaken for a value that was read, not even for an empty one.
    EXPECT_EQ(TIniFile("WIN.INI").ReadString(c.section, c.key, "ERROR"), c.expected);
}

// The key run stands in both sections with different values, so a lookup that ignored the section
// would show. The first one also has blanks at both ends and in the middle, and load is present
// but empty.
const std::string kWin = "; Windows settings\n"
                         "[windows]\n"
                         "load=\n"
                         "run= C:\\A.EXE  C:\\B.EXE \n"
                         "Beep=yes\n"
                         "\n"
                         "[Desktop]\n"
                         "run=desktop value\n";

// Blanks count differently on the two sides of the first equals sign: "  run  =x y" is found as
// run, while "run= x \r\n" gives " x " with only the line end removed. "run=a=b" splits at the
// first sign and gives "a=b". The name field becomes part of the test name, so it must be unique
// and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    WinIni, IniRead,
    ::testing::Values(
        ReadCase{"MissingFileGivesDefault", std::nullopt, "windows", "run", "ERROR"},
        ReadCase{"MissingSectionGivesDefault", "[other]\nrun=x\n", "windows", "run", "ERROR"},
        ReadCase{"MissingKeyGivesDefault", kWin, "windows", "device", "ERROR"},
        ReadCase{"BlanksAroundValueKept", kWin, "windows", "run", " C:\\A.EXE  C:\\B.EXE "},
        ReadCase{"EmptyValueIsNotTheDefault", kWin, "windows", "load", ""},
        ReadCase{"KeyOfTheNamedSectionOnly", kWin, "desktop", "run", "desktop value"},
        ReadCase{"SectionAndKeyWithoutCase", kWin, "WINDOWS", "beep", "yes"},
        ReadCase{"BlanksAroundNamesIgnored", "[ windows ]\n  run  =x y\n", "windows", "run", "x y"},
        ReadCase{"ValueMayHoldEqualsSigns", "[windows]\nrun=a=b\n", "windows", "run", "a=b"},
        ReadCase{"CommentIsNoKey", "[windows]\n;run=commented\n", "windows", "run", "ERROR"},
        ReadCase{"KeyBeforeAnySectionBelongsToNone", "run=x\n[windows]\n", "windows", "run", "ERROR"},
        ReadCase{"FirstOfTwoKeysCounts", "[windows]\nrun=1\nrun=2\n", "windows", "run", "1"},
        ReadCase{"CrLfLineEndsAreNoPartOfTheValue", "[windows]\r\nrun= x \r\n", "windows", "run", " x "},
        ReadCase{"LastLineWithoutNewline", "[windows]\nrun=x", "windows", "run", "x"},
        ReadCase{"ValueLongerThan255Bytes", "[windows]\nrun=" + std::string(1000, 'x') + "\n", "windows",
                 "run", std::string(1000, 'x')}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- writing ---------------------------------------------------------------

struct WriteCase {
    const char* name;
    std::optional<std::string> file;
    const char* section;
    const char* key;
    std::string value;
    // Comparing the whole file catches a lost comment, a moved line or a changed line end, which
    // reading back one key would not.
    std::string expected;  // the whole file afterwards
};

class IniWrite : public IniFileTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(IniWrite, WriteStringThenReadThroughAFreshObject)
{
    const WriteCase& c = GetParam();
    if (c.file)
        dir.Write("WIN.INI", *c.file);
    // The temporary object is gone at the end of this statement, so the bytes must have reached
    // the file by then.
    TIniFile("WIN.INI").WriteString(c.section, c.key, c.value);
    EXPECT_EQ(dir.Read("WIN.INI"), c.expected);
    // A second object has no memory of the write, so the value has to come from the file itself.
    EXPECT_EQ(TIniFile("WIN.INI").ReadString(c.section, c.key, "ERROR"), c.value);
}

// A new key goes after the last entry of its section and before the blank line that separates the
// next: device=x lands between "Beep=yes" and the empty line. A new section is set off by one
// blank line, and a missing final newline is supplied first, so "[other]\na=1" becomes
// "[other]\na=1\n\n[windows]\nrun=x\n". A key that exists keeps the spelling and the line ends of
// the file.
INSTANTIATE_TEST_SUITE_P(
    WinIni, IniWrite,
    ::testing::Values(
        WriteCase{"FirstWriteCreatesTheFile", std::nullopt, "windows", "run", " /X/ZELMORA",
                  "[windows]\nrun= /X/ZELMORA\n"},
        WriteCase{"ValueReplacedInPlaceOtherLinesKept", kWin, "windows", "run", "/X/Z.EXE ",
                  "; Windows settings\n[windows]\nload=\nrun=/X/Z.EXE \nBeep=yes\n\n[Desktop]\n"
                  "run=desktop value\n"},
        WriteCase{"SingleBlankValueKept", "[windows]\nrun=A\n", "windows", "run", " ", "[windows]\nrun= \n"},
        WriteCase{"EmptyValue", "[windows]\nrun=A\n", "windows", "run", "", "[windows]\nrun=\n"},
        WriteCase{"KeySpellingOfTheFileKept", "[Windows]\nRun=A\n", "windows", "run", "B",
                  "[Windows]\nRun=B\n"},
        WriteCase{"NewKeyAtTheEndOfItsSection", kWin, "windows", "device", "x",
                  "; Windows settings\n[windows]\nload=\nrun= C:\\A.EXE  C:\\B.EXE \nBeep=yes\ndevice=x\n\n"
                  "[Desktop]\nrun=desktop value\n"},
        WriteCase{"NewSectionAtTheEndOfTheFile", "[other]\na=1\n", "windows", "run", "x",
                  "[other]\na=1\n\n[windows]\nrun=x\n"},
        WriteCase{"FileWithoutFinalNewline", "[other]\na=1", "windows", "run", "x",
                  "[other]\na=1\n\n[windows]\nrun=x\n"},
        WriteCase{"KeyInLastSectionWithoutFinalNewline", "[windows]\na=1", "windows", "run", "x",
                  "[windows]\na=1\nrun=x\n"},
        WriteCase{"CrLfFileKeepsItsLineEnds", "[windows]\r\nrun=A\r\nload=\r\n", "windows", "run", "B",
                  "[windows]\r\nrun=B\r\nload=\r\n"},
        WriteCase{"CommentedKeyLeftAlone", "[windows]\n;run=old\n", "windows", "run", "new",
                  "[windows]\n;run=old\nrun=new\n"},
        WriteCase{"LongValue", "[windows]\nrun=A\n", "windows", "run", std::string(5000, 'p'),
                  "[windows]\nrun=" + std::string(5000, 'p') + "\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the file and its folder -----------------------------------------------

TEST_F(IniFileTest, FolderCreatedOnFirstWrite)
{
    // Overrides the fixture's WINDIR for this test with a path two levels deep, of which neither
    // level exists yet.
    ScopedEnv nested("WINDIR", (dir.Path() / "a" / "b").c_str());
    TIniFile ini("WIN.INI");
    EXPECT_EQ(ini.ReadString("windows", "run", "ERROR"), "ERROR");
    // Reading must have no side effect on the disk; only the write below may make the folders.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "a"));
    ini.WriteString("windows", "run", "x");
    EXPECT_EQ(dir.Read("a/b/WIN.INI"), "[windows]\nrun=x\n");
}

TEST_F(IniFileTest, WriteLeavesNoTemporaryFileBehind)
{
    TIniFile("WIN.INI").WriteString("windows", "run", "x");
    // The first write creates the file and the second replaces an existing one, so both ways are
    // covered by the listing below.
    TIniFile("WIN.INI").WriteString("windows", "run", "y");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"WIN.INI"});
}

TEST_F(IniFileTest, WriteSyncsTheNewFileBeforeItsRenameAndTheFolderAfter)
{
    dir.Write("WIN.INI", "[windows]\nrun=\n");
    // The hooks hold the log by shared pointer, so copies of the lambdas still append to the one
    // list that the test reads.
    auto log = std::make_shared<std::vector<std::string>>();
    ReplaceIo().fsync = [log](int fd) {
        // The hook is given nothing but a descriptor, so the file type from fstat is what tells
        // the sync of the new file from that of the folder.
        struct stat st {};
        ::fstat(fd, &st);
        log->push_back(S_ISDIR(st.st_mode) ? "sync folder" : "sync file");
        // The real call is still made, so the write runs its normal course and only its order is
        // recorded.
        return ::fsync(fd);
    };
    ReplaceIo().rename = [log](int dirFd, const char* from, const char* to) {
        log->push_back("rename");
        return ::renameat(dirFd, from, dirFd, to);
    };
    TIniFile("WIN.INI").WriteString("windows", "run", "x");
    // The hooks outlive the statement that uses them, so they are taken out before the checks and
    // cannot reach a later test.
    ResetReplaceIo();
    // The data must be on disk before the name leads to it, or a crash could leave WIN.INI
    // pointing at an incomplete file. The folder sync comes last because it is what makes the
    // rename itself durable.
    EXPECT_EQ(*log, (std::vector<std::string>{"sync file", "rename", "sync folder"}));
    EXPECT_EQ(dir.Read("WIN.INI"), "[windows]\nrun=x\n");
}

TEST_F(IniFileTest, AStreamedFileKeepsTheOrderOfSmallAndLargePieces)
{
    // Single characters, pieces below, at and above the stream's buffer,
    // and more than the stretch after which it hands the file to the disk.
    std::string expected;
    const bool bOk = ReplaceFile(dir.Path() / "gross.ics", [&expected](std::ostream& out) {
        // One round of the five sizes is 431772 bytes, so the limit of 9437184 is passed at the
        // end of round 22, after 110 pieces and 9498984 bytes.
        for (int i = 0; expected.size() < (9u << 20); ++i) {
            const std::size_t size = std::array<std::size_t, 5>{1, 700, 65535, 65536, 300000}[i % 5];
            // Five sizes and 26 letters repeat together only after 130 pieces, so no two of the
            // 110 pieces are alike and a swapped pair changes the result.
            const std::string piece(size, static_cast<char>('a' + i % 26));
            // put and write enter the stream buffer by different ways, one character against a
            // block; mixing them shows whether a large block overtakes characters still held in
            // the buffer.
            if (size == 1)
                out.put(piece[0]);
            else
                out.write(piece.data(), static_cast<std::streamsize>(size));
            expected += piece;
        }
        return true;
    });
    ASSERT_TRUE(bOk);
    // Compared with == inside EXPECT_TRUE because EXPECT_EQ would print both strings of some nine
    // megabytes on a mismatch.
    EXPECT_TRUE(dir.Read("gross.ics") == expected) << "the pieces came out of order or lost";
}

TEST_F(IniFileTest, FailedSyncIsAFailedWriteAndKeepsTheOldFile)
{
    dir.Write("WIN.INI", "[windows]\nrun=\n");
    // The first sync is that of the new file and comes before the rename, so failing here means
    // the old file has not been touched yet.
    ReplaceIo().fsync = [](int) {
        errno = EIO;
        return -1;
    };
    EXPECT_THROW(TIniFile("WIN.INI").WriteString("windows", "run", "x"), EIniFileException);
    ResetReplaceIo();
    EXPECT_EQ(dir.Read("WIN.INI"), "[windows]\nrun=\n");
    // The empty braces make a default directory_iterator, which is the end iterator, so the
    // distance is the number of entries in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1)
        << "no temporary file left";
}

// The rename is only kept once the folder is synced: a folder whose sync
// fails makes the write fail, though the new file is in place and whole.
TEST_F(IniFileTest, FailedFolderSyncIsAFailedWrite)
{
    dir.Write("WIN.INI", "alt\n");
    ReplaceIo().fsync = [](int fd) {
        struct stat st {};
        ::fstat(fd, &st);
        // File syncs go through to the real call, so the write gets past the rename and fails only
        // at the folder.
        if (!S_ISDIR(st.st_mode))
            return ::fsync(fd);
        errno = EIO;
        return -1;
    };
    const bool bOk = ReplaceFile(dir / "WIN.INI", std::string("neu\n"));
    ResetReplaceIo();
    EXPECT_FALSE(bOk);
    // The result is false and yet the new text is there: a caller must not take a failed
    // replacement as proof that the old contents remain.
    EXPECT_EQ(dir.Read("WIN.INI"), "neu\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1)
        << "no temporary file left";
}

// A folder that can be written but not read (mode 0300) cannot be synced:
// the write is refused before anything changes. Root reads every folder, so
// the write runs as another user in a child process.
TEST_F(IniFileTest, FolderThatCannotBeOpenedForItsSyncRefusesTheWrite)
{
    const std::filesystem::path folder = dir / "blind";
    std::filesystem::create_directory(folder);
    dir.Write("blind/WIN.INI", "alt\n");
    // When the test is not run as root, user is the current user, and the chown calls below change
    // nothing.
    const uid_t user = ::geteuid() == 0 ? 65534 : ::geteuid();
    // The child may run as another user, who needs search permission on the outer folder to reach
    // blind at all.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0711), 0);
    ASSERT_EQ(::chown(folder.c_str(), user, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chown((folder / "WIN.INI").c_str(), user, static_cast<gid_t>(-1)), 0);
    // Write and search without read: files in the folder can be created and renamed, but opening
    // the folder for reading fails.
    ASSERT_EQ(::chmod(folder.c_str(), 0300), 0);
    // Giving up root with setuid cannot be undone in the process, so a child does it and the test
    // keeps its own rights.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child reports by exit code: 0 for a write that went through, 1 for a refused one, 3 if
    // the user could not be changed. It leaves by _exit so that the exit handlers and buffered
    // output inherited from the test program do not run twice.
    if (pid == 0) {
        if (::geteuid() == 0 && ::setuid(user) != 0)
            ::_exit(3);
        ::_exit(ReplaceFile(folder / "WIN.INI", std::string("neu\n")) ? 0 : 1);
    }
    // After the child has ended the folder gets its read permission back, since the listing below
    // needs it.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::chmod(folder.c_str(), 0700);
    // The exit code has a meaning only if the child ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(dir.Read("blind/WIN.INI"), "alt\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << "no temporary file left";
}

// The replacement in an open folder, as the sync writes its events: the
// syncs it makes (none when the caller syncs later), what a fault gives, and
// that no temporary file is left either way.
struct AtCase {
    const char* name;
    bool bSync;
    const char* failing;  // "sync file", "rename", "sync folder" or ""
    bool bOk;
    // What e.ics holds afterwards, starting from "alt\n".
    const char* contents;
    // The failing step is included, because the hooks log a call before they decide whether to
    // fail it.
    std::vector<std::string> calls;
};

class ReplaceAt : public IniFileTest, public ::testing::WithParamInterface<AtCase> {};

TEST_P(ReplaceAt, SyncsAsAskedAndFailsWhereAStepFails)
{
    const AtCase& c = GetParam();
    dir.Write("e.ics", "alt\n");
    auto log = std::make_shared<std::vector<std::string>>();
    // Takes the temporary name from the rename hook, the one place where the test gets to see it;
    // it stays empty when the write fails earlier.
    auto temp = std::make_shared<std::string>();
    // A std::string, so that the comparison with "rename" below compares text; between two C
    // strings it would compare addresses.
    const std::string failing = c.failing;
    ReplaceIo().fsync = [log, failing](int fd) {
        struct stat st {};
        ::fstat(fd, &st);
        log->push_back(S_ISDIR(st.st_mode) ? "sync folder" : "sync file");
        if (log->back() == failing) {
            errno = EIO;
            return -1;
        }
        return ::fsync(fd);
    };
    ReplaceIo().rename = [log, temp, failing](int dirFd, const char* from, const char* to) {
        log->push_back("rename");
        *temp = from;
        if (failing == "rename") {
            errno = ENOSPC;
            return -1;
        }
        return ::renameat(dirFd, from, dirFd, to);
    };
    // The folder is opened and closed by the caller; ReplaceFileAt works inside it by descriptor.
    const int folder = ::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    // The options are the prefix of the temporary name and whether to sync at all.
    const bool bOk = ReplaceFileAt(folder, "e.ics", "neu\n", {".x-", c.bSync});
    ::close(folder);
    ResetReplaceIo();
    EXPECT_EQ(bOk, c.bOk);
    EXPECT_EQ(*log, c.calls);
    EXPECT_EQ(dir.Read("e.ics"), c.contents);
    // FileSyncFails never reaches the rename, so there is no name to check.
    if (!temp->empty()) {
        // The temporary name is built from the prefix, the final name and a dot, so ".x-" and
        // "e.ics" give ".x-e.ics." with more after it.
        EXPECT_TRUE(temp->starts_with(".x-e.ics.")) << *temp;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1)
        << "no temporary file left";
}

const std::vector<std::string> kAllSteps = {"sync file", "rename", "sync folder"};

// The rename divides the cases: a failure before or at it leaves "alt\n", while a failed folder
// sync comes after it and leaves "neu\n" with a false result. Without syncing, the rename is the
// only step logged, whether it works or fails.
INSTANTIATE_TEST_SUITE_P(
    Replace, ReplaceAt,
    ::testing::Values(AtCase{"Synced", true, "", true, "neu\n", kAllSteps},
                      AtCase{"SyncedLater", false, "", true, "neu\n", {"rename"}},
                      AtCase{"FileSyncFails", true, "sync file", false, "alt\n", {"sync file"}},
                      AtCase{"RenameFails", true, "rename", false, "alt\n", {"sync file", "rename"}},
                      AtCase{"RenameFailsUnsynced", false, "rename", false, "alt\n", {"rename"}},
                      AtCase{"FolderSyncFails", true, "sync folder", false, "neu\n", kAllSteps}),
    [](const auto& info) { return std::string(info.param.name); });

// A link in the folder is replaced itself: the file it led to stays.
TEST_F(IniFileTest, ReplacingInAFolderReplacesALinkNotItsTarget)
{
    dir.Write("ziel.ics", "ziel\n");
    // A relative link target is resolved from the folder of the link, so this leads to the
    // ziel.ics written above.
    std::filesystem::create_symlink("ziel.ics", dir / "e.ics");
    const int folder = ::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    // rename acts on the name itself and does not follow a link there, which is why e.ics becomes
    // a plain file. A write through TIniFile behaves differently and keeps the link, as the link
    // tests further down check.
    EXPECT_TRUE(ReplaceFileAt(folder, "e.ics", "neu\n"));
    ::close(folder);
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "e.ics"));
    EXPECT_EQ(dir.Read("e.ics"), "neu\n");
    EXPECT_EQ(dir.Read("ziel.ics"), "ziel\n");
}

TEST_F(IniFileTest, WriteKeepsTheFilePermissions)
{
    dir.Write("WIN.INI", "[windows]\nrun=\n");
    ::chmod((dir / "WIN.INI").c_str(), 0600);
    // The write puts a new file in place of the old one, so the mode survives only if it is
    // carried over; otherwise a private file could become readable to others.
    TIniFile("WIN.INI").WriteString("windows", "run", "x");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "WIN.INI").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(IniFileTest, NameWithAFolderIsUsedAsItIs)
{
    // A path with a folder in it bypasses WINDIR, and its missing folder sub is created just as
    // the Windows folder would be.
    const auto elsewhere = (dir / "sub" / "OTHER.INI").string();
    TIniFile(elsewhere).WriteString("s", "k", "v");
    EXPECT_EQ(dir.Read("sub/OTHER.INI"), "[s]\nk=v\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "OTHER.INI"));
}

// Refusals that hold for root as well: no folder can be made below a file,
// and no file can be renamed over a folder.
struct RefusedCase {
    const char* name;
    // A plain function pointer takes only lambdas without captures, so the folder is passed in as
    // an argument.
    void (*arrange)(const TempDir&);
};

class IniRefused : public IniFileTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(IniRefused, WriteThrowsAndLeavesTheOldFileAlone)
{
    // Runs after the fixture has set WINDIR, so an arrangement may point it elsewhere.
    GetParam().arrange(dir);
    try {
        TIniFile("WIN.INI").WriteString("windows", "run", "x");
        FAIL() << "no exception";
    } catch (const EIniFileException& e) {
        // The message holds the name as given to TIniFile and not the full path, and is the same
        // for both causes.
        EXPECT_STREQ(e.what(), "Kann nicht nach WIN.INI schreiben");
    }
}

INSTANTIATE_TEST_SUITE_P(WinIni, IniRefused,
                         ::testing::Values(RefusedCase{"FolderCannotBeMade",
                                                       [](const TempDir& d) {
                                                           // "file" is a regular file, so a folder
                                                           // "file/windows" cannot be created beneath it.
                                                           d.Write("file", "");
                                                           ::setenv("WINDIR",
                                                                    (d / "file" / "windows").c_str(), 1);
                                                       }},
                                           RefusedCase{"FileIsAFolder",
                                                       [](const TempDir& d) {
                                                           // WIN.INI is a folder here, and with "keep" inside
                                                           // it is not empty either, so it cannot be replaced
                                                           // by a file.
                                                           std::filesystem::create_directories(d / "WIN.INI" /
                                                                                               "keep");
                                                       }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IniFileTest, RefusedWriteKeepsTheFolderInPlaceOfTheFile)
{
    std::filesystem::create_directories(dir / "WIN.INI" / "keep");
    EXPECT_THROW(TIniFile("WIN.INI").WriteString("windows", "run", "x"), EIniFileException);
    // The folder and its contents must survive: a refused write may not clear the way for itself
    // by deleting what stands there.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "WIN.INI" / "keep"));
}

// ---- WIN.INI through a symbolic link and WIN.INI the user may not write ---

struct LinkCase {
    const char* name;
    // Makes dir/WIN.INI a link and returns the file it leads to, relative to dir.
    std::string (*arrange)(const TempDir&);
};

class IniThroughLink : public IniFileTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(IniThroughLink, WriteUpdatesTheTargetAndKeepsTheLink)
{
    const std::string target = GetParam().arrange(dir);
    TIniFile("WIN.INI").WriteString("windows", "run", "/OPT/ZELMORA.EXE");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "WIN.INI"));
    // The old lines of the target are still there, so the write read through the link as well as
    // writing through it.
    EXPECT_EQ(dir.Read(target), "[Desktop]\nWallpaper=x\n\n[windows]\nrun=/OPT/ZELMORA.EXE\n");
    EXPECT_EQ(TIniFile("WIN.INI").ReadString("windows", "run", "ERROR"), "/OPT/ZELMORA.EXE");
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path()))
        EXPECT_EQ(e.path().string().find(".XXXXXX"), std::string::npos) << e.path();
}

INSTANTIATE_TEST_SUITE_P(
    WinIni, IniThroughLink,
    ::testing::Values(LinkCase{"AbsoluteLink",
                               [](const TempDir& d) {
                                   d.Write("conf/win.ini", "[Desktop]\nWallpaper=x\n");
                                   std::filesystem::create_symlink(d / "conf" / "win.ini", d / "WIN.INI");
                                   return std::string("conf/win.ini");
                               }},
                      LinkCase{"RelativeLink",
                               [](const TempDir& d) {
                                   d.Write("conf/win.ini", "[Desktop]\nWallpaper=x\n");
                                   // Relative to the folder of WIN.INI, not to the working
                                   // directory of the test, so the link must be resolved from
                                   // where it lies.
                                   std::filesystem::create_symlink("conf/win.ini", d / "WIN.INI");
                                   return std::string("conf/win.ini");
                               }},
                      LinkCase{"LinkToALink",
                               [](const TempDir& d) {
                                   d.Write("conf/real.ini", "[Desktop]\nWallpaper=x\n");
                                   // The second link is relative to conf, a different folder from
                                   // that of the first. Following just one step would replace
                                   // conf/win.ini and leave real.ini unchanged.
                                   std::filesystem::create_symlink("real.ini", d / "conf" / "win.ini");
                                   std::filesystem::create_symlink(d / "conf" / "win.ini", d / "WIN.INI");
                                   return std::string("conf/real.ini");
                               }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IniFileTest, DanglingLinkGetsItsTargetCreated)
{
    std::filesystem::create_directory(dir / "conf");
    // The folder conf exists but the file does not, so the link leads nowhere until the write
    // creates its target.
    std::filesystem::create_symlink(dir / "conf" / "win.ini", dir / "WIN.INI");
    TIniFile("WIN.INI").WriteString("windows", "run", "A.EXE");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "WIN.INI"));
    EXPECT_EQ(dir.Read("conf/win.ini"), "[windows]\nrun=A.EXE\n");
}

TEST_F(IniFileTest, FileTheUserMayNotWriteIsRefusedAndKept)
{
    // Root may write any file, so the write is made as an unprivileged user.
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);
    dir.Write("WIN.INI", "[windows]\nrun=A.EXE\n");
    // The folder is open to everyone while the file is read-only. A rename needs rights on the
    // folder alone and would succeed here, so the refusal has to come from a check of the file's
    // own mode.
    std::filesystem::permissions(dir / "WIN.INI", std::filesystem::perms(0444));
    {
        // Lives only in this block, so the checks after it no longer run under the changed user.
        const ScopedNobody nobody;
        // A non-empty reason means the change of user did not work; the write would then prove
        // nothing, so the test is skipped.
        if (!nobody.Why().empty())
            GTEST_SKIP() << nobody.Why();
        try {
            TIniFile("WIN.INI").WriteString("windows", "run", "B.EXE");
            ADD_FAILURE() << "no exception";
        } catch (const EIniFileException& e) {
            EXPECT_STREQ(e.what(), "Kann nicht nach WIN.INI schreiben");
        }
    }
    EXPECT_EQ(dir.Read("WIN.INI"), "[windows]\nrun=A.EXE\n");
    EXPECT_EQ(std::filesystem::status(dir / "WIN.INI").permissions(), std::filesystem::perms(0444));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "no temporary file";
}

// ---- where WIN.INI lies ----------------------------------------------------

struct DirCase {
    const char* name;
    // nullptr stands for an unset variable and "" for one that is set but empty; the table has a
    // case for each.
    const char* windir;
    const char* xdg;
    const char* home;
    std::string expected;
};

// Not based on IniFileTest: only the computed path is compared, and WINDIR has to be under the
// control of each case.
class WindowsDirCase : public ::testing::TestWithParam<DirCase> {};

TEST_P(WindowsDirCase, WindowsDir)
{
    const DirCase& c = GetParam();
    // All three variables are set in each case, so the environment the tests are started from
    // cannot affect the result.
    ScopedEnv windir("WINDIR", c.windir);
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(WindowsDir().string(), c.expected);
}

// WINDIR is taken as it is, while the other two get a zelmora folder appended: "/x" gives
// "/x/zelmora" and "/h" gives "/h/.config/zelmora". A value that does not count, such as an empty
// WINDIR or the relative "rel", passes the choice on to the next variable.
INSTANTIATE_TEST_SUITE_P(
    WinIni, WindowsDirCase,
    ::testing::Values(DirCase{"WindirFirst", "/w", "/x", "/h", "/w"},
                      DirCase{"ThenXdgConfigHome", nullptr, "/x", "/h", "/x/zelmora"},
                      DirCase{"ThenTheHomeConfigFolder", nullptr, nullptr, "/h", "/h/.config/zelmora"},
                      DirCase{"EmptyWindirCountsAsUnset", "", "/x", "/h", "/x/zelmora"},
                      DirCase{"RelativeXdgConfigHomeIgnored", nullptr, "rel", "/h", "/h/.config/zelmora"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
