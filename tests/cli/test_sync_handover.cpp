// --sync with a window on the data file: the run is handed over through the
// window's socket, and a window that takes it and never answers does not
// hold the caller beyond the limit. The window here is a real socket that
// this test listens on, with the data file's lock held as a window holds it.
#include "base/DataFileLock.h"
#include "cli/Sync.h"
#include "support/CliRun.h"
#include "support/TempDir.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

class SyncHandOverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::chmod(runtime.Path().c_str(), 0700), 0);
        std::filesystem::create_directory(dir / "kalender");
        ASSERT_EQ(TryLockDataFile(file, lock), TLockResult::kLocked);
        const std::string path = InstanceSocketPath(file);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        ASSERT_LT(path.size(), sizeof addr.sun_path);
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(listener, 0);
        ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(::listen(listener, 4), 0);
    }
    void TearDown() override
    {
        ResetSyncIo();
        if (listener >= 0)
            ::close(listener);
    }

    TempDir dir, runtime;
    ScopedEnv env{"XDG_RUNTIME_DIR", runtime.Path().c_str()};
    std::string file = dir.File("ZELMORA.DAT");
    TDataFileLock lock;
    int listener = -1;
};

TEST_F(SyncHandOverTest, AWindowThatNeverAnswersIsToldAfterTheLimit)
{
    SyncIo().handOverLimit = std::chrono::milliseconds(300);
    // The request is taken (it lies in the socket's queue) and never answered.
    const TCliResult r = RunOption({"--sync", dir.File("kalender"), "--file", file});
    EXPECT_EQ(r.iStatus, 1);
    EXPECT_EQ(r.sErr, "Das Zelmora-Fenster hat auf den Abgleich nicht rechtzeitig geantwortet (Frist: 1 s); "
                      "es gleicht vielleicht noch ab.\n");
    EXPECT_EQ(r.sOut, "");
    const int conn = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(conn, 0);
    char buf[256] = {};
    const ssize_t n = ::read(conn, buf, sizeof buf - 1);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0),
              "sync " + std::filesystem::canonical(dir.File("kalender")).string() + "\n");
    ::close(conn);
}

// The window's reading of a request line from another process.
struct RequestCase {
    const char* name;
    std::string line;
    bool bTaken;
    std::string sDir;
    bool bForce;
};

class SyncRequestLine : public ::testing::TestWithParam<RequestCase> {};

TEST_P(SyncRequestLine, IsTakenOnlyWhole)
{
    const RequestCase& c = GetParam();
    std::string sDir;
    TSyncOptions opt;
    EXPECT_EQ(IsSyncRequest(c.line, sDir, opt), c.bTaken);
    if (c.bTaken) {
        EXPECT_EQ(sDir, c.sDir);
        EXPECT_EQ(opt.bForceDelete, c.bForce);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SyncRequestLine,
    ::testing::Values(
        RequestCase{"AFolder", "sync /home/anna/kalender\n", true, "/home/anna/kalender", false},
        RequestCase{"ForcedDelete", "sync-force-delete /k\n", true, "/k", true},
        RequestCase{"WithoutLineFeed", "sync /k", false, "", false},
        RequestCase{"NoFolder", "sync \n", false, "", false},
        RequestCase{"RelativeFolder", "sync kalender\n", false, "", false},
        RequestCase{"ZeroByteCutsThePath", std::string("sync /k\0/fremd\n", 15), false, "", false},
        RequestCase{"LineFeedInside", "sync /k\n/fremd\n", false, "", false},
        RequestCase{"AnotherVerb", "raise\n", false, "", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
