#pragma once
// A Wayland compositor for one test program: Debian's weston on its headless
// back end (pixman, so that a screenshot shows the windows), in a runtime
// folder of its own with its own socket. Ready() once the compositor serves;
// it is stopped when the object goes.
//
//   TWeston weston;
//   if (!weston.Ready()) ...;       // Error() says why
//   weston.SetEnvironment();        // WAYLAND_DISPLAY, XDG_RUNTIME_DIR, QT_QPA_PLATFORM
//   QApplication app(argc, argv);   // a Wayland client of it from here on
//
// weston tells that it serves through the service manager's notification
// socket (its module systemd-notify.so): a datagram "READY=1" on a socket
// the test makes, so the wait is for that message, never for a time.

#include "platform/Application.h"

#include <QApplication>
#include <QTest>
#include <QWindow>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

class TWeston {
public:
    TWeston()
    {
        char dir[] = "/tmp/zelmora-weston-XXXXXX";
        if (!mkdtemp(dir)) {
            error_ = "no temporary folder";
            return;
        }
        root_ = dir;
        runtime_ = root_ + "/runtime";
        std::filesystem::create_directory(runtime_);
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
        const std::string notify = root_ + "/notify";
        const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        notify.copy(addr.sun_path, sizeof addr.sun_path - 1);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            error_ = "no notification socket";
            if (fd >= 0)
                close(fd);
            return;
        }
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // Ends with the test, also when the test dies; and keeps the test's
            // output pipe free, which would otherwise wait for it.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(1);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
            setenv("NOTIFY_SOCKET", notify.c_str(), 1);
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("DISPLAY");
            const std::string log = "--log=" + root_ + "/weston.log";
            execlp("weston", "weston", "--backend=headless-backend.so", "--use-pixman", "--width=1024",
                   "--height=768", "--socket=wayland-zelmora", "--idle-time=0", "--no-config", "--debug",
                   "--modules=systemd-notify.so", log.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // One message when it serves. The limit only keeps a compositor that
        // died before it from holding the test for good.
        timeval limit{60, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char buf[256];
        ssize_t n = 0;
        while (pid_ > 0) {
            n = recv(fd, buf, sizeof buf - 1, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            buf[n] = '\0';
            if (std::string(buf).find("READY=1") != std::string::npos) {
                ready_ = true;
                break;
            }
        }
        close(fd);
        if (!ready_)
            error_ = "weston did not start; its log: " + root_ + "/weston.log";
    }
    ~TWeston()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (!root_.empty() && ready_) {
            std::error_code ec;
            std::filesystem::remove_all(root_, ec);
        }
    }
    TWeston(const TWeston&) = delete;
    TWeston& operator=(const TWeston&) = delete;

    bool Ready() const { return ready_; }
    const std::string& Error() const { return error_; }
    const std::string& RuntimeDir() const { return runtime_; }
    static constexpr const char* kDisplay = "wayland-zelmora";

    // This process, and what it starts, becomes a client of the compositor.
    void SetEnvironment() const
    {
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        setenv("WAYLAND_DISPLAY", kDisplay, 1);
        setenv("QT_QPA_PLATFORM", "wayland", 1);
        unsetenv("DISPLAY");
        // weston offers its text-input protocol also on a headless output
        // without any seat, and Qt's Wayland input context then reads the
        // seat that is not there as soon as a field gets the focus. A session
        // always has a seat; here the fields go without an input method.
        setenv("QT_IM_MODULE", "none", 1);
    }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
    std::string root_;
    std::string runtime_;
    std::string error_;
};

// The main of a Qt Test program whose windows are Wayland clients of a
// weston of its own: the application with the title the program gives
// itself (InitApplication), then the test's slots.
template <typename TTest> int WestonTestMain(int argc, char** argv, const QString& title)
{
    TWeston weston;
    if (!weston.Ready()) {
        std::fprintf(stderr, "%s\n", weston.Error().c_str());
        return 1;
    }
    weston.SetEnvironment();
    QApplication app(argc, argv);
    InitApplication(title);
    TTest test;
    return QTest::qExec(&test, argc, argv);
}

// A key pressed and released on the window's native window, as the
// compositor delivers it to the window with the seat's keyboard focus. The
// headless back end has no seat: the window is made the active one, as the
// focus would make it (mnemonics and F1 answer only there).
inline void WaylandKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QApplication::setActiveWindow(window);
    QTest::keyClick(window->windowHandle(), key, mods);
}
