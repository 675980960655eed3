// The peer check of the local servers: the credentials the kernel took
// when the peer connected.
#include "base/PeerUser.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;

TEST(PeerIsOwnUser, PeerOfTheSameUser)
{
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    EXPECT_TRUE(PeerIsOwnUser(fds[0]));
    // Without root no second user can connect; a server of another user sees this peer as a stranger.
    EXPECT_FALSE(PeerIsOwnUser(fds[0], ::getuid() + 1));
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(PeerIsOwnUser, NoSocketIsNoPeer) { EXPECT_FALSE(PeerIsOwnUser(-1)); }

// A child that gives up root for another user connects; the server side
// must see a stranger.
TEST(PeerIsOwnUser, PeerOfAnotherUser)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as a second user";
    }
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = dir.File("s");
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::chmod(path.c_str(), 0777);
    ASSERT_EQ(::listen(listener, 1), 0);

    const pid_t child = ::fork();
    if (child == 0) {
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool ok = ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 &&
                        ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        char c;
        (void)!::read(s, &c, 1);  // stays connected until the parent has looked
        ::_exit(ok ? 0 : 1);
    }
    const int conn = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(conn, 0);
    EXPECT_FALSE(PeerIsOwnUser(conn));
    ::close(conn);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::close(listener);
}

}  // namespace
