// The data file's lock: one holder per file, whatever name leads to it.
#include "base/DataFileLock.h"

#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct SecondName {
    const char* name;
    // Makes a second name for dir/ZELMORA.DAT and returns it.
    std::string (*make)(const TempDir& dir);
};

class DataFileLockByName : public ::testing::TestWithParam<SecondName> {};

// Both takers live in one process, so the refusal has to work between two lock objects, not just
// between two processes; a classic fcntl record lock, which belongs to the process, would let the
// second one through.
TEST_P(DataFileLockByName, SecondTakerIsRefusedUntilTheFirstLetsGo)
{
    TempDir dir;
    dir.Write("ZELMORA.DAT", std::string(240, 'x'));
    const std::string first = dir.File("ZELMORA.DAT");
    // Made only after the file is written, because a hard link needs an existing file to point to.
    const std::string second = GetParam().make(dir);

    TDataFileLock a;
    ASSERT_EQ(TryLockDataFile(first, a), TLockResult::kLocked);
    EXPECT_TRUE(a.Held());
    EXPECT_TRUE(DataFileInUse(second));

    TDataFileLock b;
    EXPECT_EQ(TryLockDataFile(second, b), TLockResult::kInUse);
    // A refused attempt leaves b empty, so the same object can take the lock further down.
    EXPECT_FALSE(b.Held());

    a.Release();
    EXPECT_FALSE(DataFileInUse(second));
    EXPECT_EQ(TryLockDataFile(second, b), TLockResult::kLocked);
    EXPECT_EQ(dir.Read("ZELMORA.DAT"), std::string(240, 'x')) << "the lock never touches the bytes";
}

INSTANTIATE_TEST_SUITE_P(
    DataFileLock, DataFileLockByName,
    ::testing::Values(SecondName{"SameName", [](const TempDir& d) { return d.File("ZELMORA.DAT"); }},
                      SecondName{"SymbolicLink",
                                 [](const TempDir& d) {
                                     fs::create_symlink(d / "ZELMORA.DAT", d / "link.dat");
                                     return d.File("link.dat");
                                 }},
                      SecondName{"LinkedDirectory",
                                 [](const TempDir& d) {
                                     // The link lies inside the folder it points to, so
                                     // alias/ZELMORA.DAT is the very file next to it.
                                     fs::create_directory_symlink(d.Path(), d / "alias");
                                     return (d / "alias" / "ZELMORA.DAT").string();
                                 }},
                      SecondName{"HardLink",
                                 [](const TempDir& d) {
                                     // Resolving paths never leads from one hard link to the
                                     // other, so this case holds only if the lock hangs on the
                                     // file itself and not on its name.
                                     fs::create_hard_link(d / "ZELMORA.DAT", d / "hard.dat");
                                     return d.File("hard.dat");
                                 }},
                      SecondName{"DotDotPath",
                                 [](const TempDir& d) {
                                     // The folder must exist, as the system looks up sub before it
                                     // steps back out of it.
                                     fs::create_directory(d / "sub");
                                     return (d / "sub" / ".." / "ZELMORA.DAT").string();
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DataFileLock, OtherFilesDoNotShareTheLock)
{
    TempDir dir;
    // Both are held until the test ends, so the second lock is taken while the first is still in
    // force.
    TDataFileLock a, b;
    EXPECT_EQ(TryLockDataFile(dir.File("A.DAT"), a), TLockResult::kLocked);
    EXPECT_EQ(TryLockDataFile(dir.File("B.DAT"), b), TLockResult::kLocked);
    EXPECT_NE(DataFileTag(ResolvedPath(dir.File("A.DAT"))), DataFileTag(ResolvedPath(dir.File("B.DAT"))));
}

TEST(DataFileLock, MissingFileIsCreatedEmptyByTheLockButNotByTheQuestion)
{
    TempDir dir;
    // Asked before the lock is taken, since afterwards the file exists and the next check would
    // prove nothing.
    EXPECT_FALSE(DataFileInUse(dir.File("ZELMORA.DAT")));
    EXPECT_FALSE(fs::exists(dir / "ZELMORA.DAT"));
    TDataFileLock lock;
    EXPECT_EQ(TryLockDataFile(dir.File("ZELMORA.DAT"), lock), TLockResult::kLocked);
    EXPECT_TRUE(fs::is_regular_file(dir / "ZELMORA.DAT"));
    EXPECT_EQ(fs::file_size(dir / "ZELMORA.DAT"), 0u);
}

TEST(DataFileLock, DanglingLinkIsNotFollowedToCreateItsTarget)
{
    TempDir dir;
    // Not only the file but also its folder is missing, so the check below notices either of them
    // being made.
    fs::create_symlink(dir / "nowhere" / "ZELMORA.DAT", dir / "ZELMORA.DAT");
    TDataFileLock lock;
    EXPECT_EQ(TryLockDataFile(dir.File("ZELMORA.DAT"), lock), TLockResult::kNoFile);
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST(DataFileLock, LockGoesWithItsObject)
{
    TempDir dir;
    {
        TDataFileLock lock;
        ASSERT_EQ(TryLockDataFile(dir.File("ZELMORA.DAT"), lock), TLockResult::kLocked);
        // The move hands the lock over: the source no longer holds it, yet the file stays in use
        // until moved is destroyed at the closing brace.
        TDataFileLock moved = std::move(lock);
        EXPECT_FALSE(lock.Held());
        EXPECT_TRUE(DataFileInUse(dir.File("ZELMORA.DAT")));
    }
    EXPECT_FALSE(DataFileInUse(dir.File("ZELMORA.DAT")));
}

TEST(DataFileLock, TagNamesTheResolvedPath)
{
    TempDir dir;
    // A symbolic link may be made before its target; the file has to be there by the time
    // fs::canonical is called, which fails on a missing path.
    fs::create_symlink(dir / "ZELMORA.DAT", dir / "link.dat");
    dir.Write("ZELMORA.DAT", "");
    EXPECT_EQ(ResolvedPath(dir.File("link.dat")), fs::canonical(dir / "ZELMORA.DAT").string());
    const std::string tag = DataFileTag(ResolvedPath(dir.File("link.dat")));
    EXPECT_EQ(tag, DataFileTag(ResolvedPath(dir.File("ZELMORA.DAT"))));
    // Eight characters for the prefix "zelmora-" checked below, and sixteen after it, whatever the
    // length of the path.
    EXPECT_EQ(tag.size(), 8u + 16u);
    EXPECT_EQ(tag.rfind("zelmora-", 0), 0u);
}

// Without a runtime folder the socket goes below /tmp, where anyone may make
// a folder first: the one it names is made (or found) private to this user.
TEST(DataFileLock, SocketFolderBelowTmpIsPrivate)
{
    if (fs::is_directory("/run/user/" + std::to_string(::getuid())))
        GTEST_SKIP() << "this user has a runtime folder, the folder below /tmp is not used";
    ScopedEnv env("XDG_RUNTIME_DIR", nullptr);
    TempDir dir;

    // Called for its effect as well: the folder has to exist once the path is returned, as the
    // checks below look at it on disk.
    const std::string socket = InstanceSocketPath(dir.File("ZELMORA.DAT"));
    const std::string folder = "/tmp/runtime-" + std::to_string(::getuid());
    ASSERT_EQ(fs::path(socket).parent_path().string(), folder);
    struct stat st {};
    // lstat does not follow a link, so a symbolic link standing in the folder's place fails the
    // directory check even if it leads to a private folder.
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::getuid());
    // No bit for group or others may be set: 0700 & 077 is 0, while 0755 & 077 leaves 055.
    EXPECT_EQ(st.st_mode & 077, 0u);
}

}  // namespace
