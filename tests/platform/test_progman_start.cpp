// Which server program a DDE client starts on demand.
#include "platform/ProgmanStart.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace {

// Checks FindProgmanServer on a small folder tree built afresh for each case, and one name that
// StartProgmanServer declines. A FindCase lists the files to create, with and without the execute
// bit, and the path expected back, or nullopt for none. The test writes the files, points PATH at
// path1 and path2, and then asks with caller as the caller's folder.
struct FindCase {
    const char* name;
    std::vector<std::string> programs;    // below the test folder, made executable
    std::vector<std::string> plainFiles;  // below the test folder, not executable
    std::optional<std::string> expected;  // below the test folder
};

class FindServer : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindServer, BesideTheCallerThenAlongPath)
{
    TempDir dir;
    for (const auto& p : GetParam().programs) {
        dir.Write(p, "#!/bin/sh\n");
        ::chmod((dir / p).c_str(), 0755);
    }
    for (const auto& f : GetParam().plainFiles)
        dir.Write(f, "");
    // A case such as NoneAnywhere writes nothing into this folder; where it already exists the
    // call changes nothing.
    std::filesystem::create_directories(dir / "caller");
    const std::string path = dir.File("path1") + ":" + dir.File("path2");
    // Replaces the whole PATH, so a server installed on the machine running the test cannot be
    // found by accident.
    ScopedEnv pathEnv("PATH", path.c_str());
    const auto found = FindProgmanServer(dir.File("caller"));
    if (GetParam().expected)
        EXPECT_EQ(found, dir.File(*GetParam().expected));
    else
        EXPECT_EQ(found, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Progman, FindServer,
    ::testing::Values(
        FindCase{"InstalledNameBesideFirst",
                 {"caller/zelmora-progman", "caller/progman", "path1/zelmora-progman"},
                 {},
                 "caller/zelmora-progman"},
        FindCase{
            "OwnNameBesideOnTheMedium", {"caller/progman", "path1/zelmora-progman"}, {}, "caller/progman"},
        FindCase{"AlongPathInItsOrder",
                 {"path1/zelmora-progman", "path2/zelmora-progman"},
                 {},
                 "path1/zelmora-progman"},
        FindCase{"OwnNameNotLookedForAlongPath", {"path1/progman"}, {}, std::nullopt},
        FindCase{
            "PlainFileIsNoProgram", {"path2/zelmora-progman"}, {"caller/progman"}, "path2/zelmora-progman"},
        FindCase{"NoneAnywhere", {}, {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartProgmanServer, OnlyForProgman) { EXPECT_FALSE(StartProgmanServer("Shell")); }

// The server outlives its caller: it must not hold the caller's standard
// channels, or a script that reads the caller's output waits for the server.
// The stand-in server says where its channels lead into a FIFO that the test
// reads, and ends.
TEST(StartProgmanServer, TheServerHoldsNoneOfTheCallersChannels)
{
    TempDir dir;
    const std::string report = dir.File("bericht");
    ASSERT_EQ(::mkfifo(report.c_str(), 0600), 0);
    dir.Write("bin/zelmora-progman",
              "#!/bin/sh\nexec 3> \"$ZELMORA_TEST_REPORT\"\n"
              "x=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\necho \"$x\" >&3\n");
    ::chmod((dir / "bin/zelmora-progman").c_str(), 0755);
    ScopedEnv pathEnv("PATH", (dir.File("bin") + ":/usr/bin:/bin").c_str());
    ScopedEnv reportEnv("ZELMORA_TEST_REPORT", report.c_str());
    ASSERT_TRUE(StartProgmanServer("PROGMAN"));
    std::ifstream in(report);  // opens once the server writes
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"/dev/null", "/dev/null", "/dev/null"}));
}

}  // namespace
