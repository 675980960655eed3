// zelmora: the appointment reminder. The options run here, without Qt; the
// windows live in a shared object carried inside this one file, loaded only
// when a window is wanted.
#include "cli/Cli.h"
#include "ui/Window.h"
#include "ui/WindowImage.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U  // from Linux 6.3; the C library's headers may not have it yet
#endif

namespace {

std::string DlError()
{
    const char* const e = dlerror();
    return e ? e : "unbekannter Fehler";
}

int LoadFailed(const std::string& reason)
{
    std::cerr << "zelmora: Das Programmfenster konnte nicht geladen werden: " << reason << '\n';
    return kExitFailure;
}

// Writes the window program into an anonymous memory file and runs its
// entry. The file stays open (close-on-exec) for the life of the process:
// the sanitizers' symbolizer and a debugger read the object through its path.
int RunWindow(int argc, char** argv)
{
    // The file must allow execution even where the system makes memory files
    // non-executable by default; kernels before 6.3 know no such flag.
    int fd = memfd_create("zelmora-window", MFD_CLOEXEC | MFD_EXEC);
    if (fd < 0 && errno == EINVAL)
        fd = memfd_create("zelmora-window", MFD_CLOEXEC);
    if (fd < 0)
        return LoadFailed(std::string("memfd_create: ") + std::strerror(errno));
    const unsigned char* p = zelmora_window_image;
    const unsigned char* const end = zelmora_window_image_end;
    while (p < end) {
        const ssize_t n = write(fd, p, static_cast<size_t>(end - p));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return LoadFailed(std::string("write: ") + (n < 0 ? std::strerror(errno) : "nichts geschrieben"));
        p += n;
    }
    // The process's own number rather than /proc/self: the path then holds
    // in helper processes too (the sanitizers' symbolizer opens it).
    const std::string path = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd);
    void* const lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return LoadFailed(DlError());
    const auto entry = reinterpret_cast<TWindowMain>(dlsym(lib, ZELMORA_WINDOW_ENTRY));
    if (!entry)
        return LoadFailed(DlError());
    // Not closed: Qt's exit handlers and the windows' static objects run at
    // exit from inside the object.
    return entry(argc, argv);
}

}  // namespace

int main(int argc, char** argv)
{
    // Options run without a window: no QApplication, no display.
    // The process ends at once afterwards: what the options built is not
    // taken apart piece by piece.
    if (HasCliArguments(argc, argv)) {
        // A reader that stops early (a pipe into head) makes the writes fail
        // instead of ending the process without a word: the options tell it.
        std::signal(SIGPIPE, SIG_IGN);
        const int rc =
            RunCli(std::vector<std::string>(argv + 1, argv + argc), std::cin, std::cout, std::cerr);
        std::cout.flush();
        std::cerr.flush();
        std::_Exit(rc);
    }
    return RunWindow(argc, argv);
}
