// The installed program with options: it runs without a display, and its
// import refuses while a reminder window runs on the data file.
#include "base/DataFileLock.h"
#include "support/DataFile.h"
#include "support/Record.h"
#include "support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct TRun {
    int iStatus;
    std::string sOut;
    std::string sErr;
};

// The environment of this process with the given names removed and set.
std::vector<std::string> Environment(const std::vector<std::string>& unset,
                                     const std::vector<std::string>& set)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        bool drop = false;
        for (const std::string& u : unset)
            drop = drop || name == u;
        for (const std::string& s : set)
            drop = drop || name == s.substr(0, s.find('='));
        if (!drop)
            env.push_back(entry);
    }
    env.insert(env.end(), set.begin(), set.end());
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> out;
    for (std::string& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Starts the program in dir with args; its output goes to files in dir.
pid_t Start(const TempDir& dir, std::vector<std::string> args, std::vector<std::string> env)
{
    args.insert(args.begin(), ZELMORA_PROGRAM);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, dir.File("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, dir.File("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv = Pointers(args), envp = Pointers(env);
    pid_t pid = -1;
    const std::string back = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());  // the program's working directory
    posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    std::filesystem::current_path(back);
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

TRun RunProgram(const TempDir& dir, const std::vector<std::string>& args, std::vector<std::string> env)
{
    const pid_t pid = Start(dir, args, std::move(env));
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, dir.Read("out.txt"), dir.Read("err.txt")};
}

// No display of any kind, and Qt told to use the X server: a program that
// built a QApplication would end with an error here.
std::vector<std::string> NoDisplay()
{
    return Environment({"DISPLAY", "WAYLAND_DISPLAY"}, {"QT_QPA_PLATFORM=xcb"});
}

TEST(CliProgram, RunsWithoutADisplay)
{
    TempDir dir;
    WriteDataFile(dir.File("ZELMORA.DAT"), {TRec(1, "01.02.2001").Text("Rechnung für Jürgen")});
    TRun r = RunProgram(dir, {"--due"}, NoDisplay());
    EXPECT_EQ(r.iStatus, 0) << r.sErr;
    EXPECT_EQ(r.sOut, "01.02.01 Rechnung für Jürgen\n");
    EXPECT_EQ(r.sErr, "");
    r = RunProgram(dir, {"--version"}, NoDisplay());
    EXPECT_EQ(r.sOut, "Version: 2.03\n");
}

TEST(CliProgram, ImportIsRefusedWhileAWindowRunsOnTheFile)
{
    TempDir dir;
    dir.Write("neu.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:n1\r\n"
                         "DTSTAMP:20010101T000000Z\r\nDTSTART;VALUE=DATE:20010320\r\nSUMMARY:Neu\r\n"
                         "END:VEVENT\r\nEND:VCALENDAR\r\n");
    std::filesystem::create_directories(dir.Path() / "runtime");
    std::filesystem::permissions(dir.Path() / "runtime", std::filesystem::perms::owner_all);
    // The window opens ZELMORA.DAT in its working directory, windowDir.
    TempDir windowDir;
    const std::string windowFile = windowDir.File("ZELMORA.DAT");
    WriteDataFile(windowFile, {TRec(1, "01.02.2001").Text("Schon da")});
    const pid_t window = Start(windowDir, {},
                               Environment({}, {"QT_QPA_PLATFORM=offscreen", "WINDIR=" + dir.File("win"),
                                                "XDG_RUNTIME_DIR=" + dir.File("runtime")}));
    // It runs on the file once it holds the lock.
    bool running = false;
    for (int i = 0; i < 200 && !running; ++i) {
        running = DataFileInUse(windowFile);
        if (!running)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(running) << windowDir.Read("err.txt");
    const std::string before = ReadFileBytes(windowFile);

    const TRun r = RunProgram(dir, {"--import", "neu.ics", "--file", windowFile}, NoDisplay());
    EXPECT_EQ(r.iStatus, 1);
    EXPECT_EQ(r.sErr, "Zelmora läuft bereits.\n");
    EXPECT_EQ(r.sOut, "");
    EXPECT_EQ(ReadFileBytes(windowFile), before);

    kill(window, SIGTERM);
    waitpid(window, nullptr, 0);
    // With the window gone the same import goes in.
    const TRun after = RunProgram(dir, {"--import", "neu.ics", "--file", windowFile}, NoDisplay());
    EXPECT_EQ(after.iStatus, 0) << after.sErr;
    EXPECT_EQ(ReadFileBytes(windowFile).size(), 2 * kTerminSize);
}

// Runs program with args and env in dir, under a file size limit (and
// SIGXFSZ ignored, so that a write past it fails instead of ending it).
TRun RunLimited(const TempDir& dir, const std::string& program, std::vector<std::string> args,
                std::vector<std::string> env, rlim_t limit)
{
    args.insert(args.begin(), program);
    std::vector<char*> argv = Pointers(args), envp = Pointers(env);
    const std::string out = dir.File("out.txt"), err = dir.File("err.txt");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        signal(SIGXFSZ, SIG_IGN);
        const rlimit l{limit, limit};
        setrlimit(RLIMIT_FSIZE, &l);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, dir.Read("out.txt"), dir.Read("err.txt")};
}

std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The options that need no calendar load neither libical nor ICU (nor Qt);
// the calendar options load them with the calendar object. The dynamic
// loader names every file it loads under LD_DEBUG=files.
TEST(CliProgram, OnlyTheCalendarOptionsLoadTheCalendarLibraries)
{
    TempDir dir;
    WriteDataFile(dir.File("ZELMORA.DAT"), {TRec(1, "01.02.2001").Text("Rechnung")});
    const struct {
        std::vector<std::string> args;
        bool bCalendar;
    } cases[] = {
        {{"--due"}, false},        {{"--all"}, false},           {{"--upcoming", "30"}, false},
        {{"--version"}, false},    {{"--help"}, false},          {{"--export", "-"}, true},
        {{"--import", "-"}, true}, {{"--sync", "ordner"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const TRun r = RunProgram(dir, c.args, Environment({}, {"LD_DEBUG=files"}));
        const auto loads = [&](const char* lib) { return r.sErr.find(lib) != std::string::npos; };
        EXPECT_EQ(loads("libical"), c.bCalendar);
        EXPECT_EQ(loads("libicu"), c.bCalendar);
        EXPECT_EQ(loads("zelmora-calendar.so"), c.bCalendar);
        EXPECT_FALSE(loads("libQt6"));
    }
}

// An object that cannot be loaded is told in one line that names its cause,
// with status 1, before any window or listing starts.
TEST(CliProgram, AnObjectThatCannotBeLoadedIsTold)
{
    TempDir dir;
    // The program file alone: neither the objects of its build beside it
    // nor an install's private folder.
    std::filesystem::create_directories(dir / "alone/bin");
    const std::string alone = dir.File("alone/bin/zelmora");
    std::filesystem::copy_file(ZELMORA_PROGRAM, alone);
    std::filesystem::create_directories(dir / "shared/zelmora");
    std::filesystem::permissions(dir / "shared/zelmora", std::filesystem::perms::all);
    const std::string window = "zelmora: Das Programmfenster konnte nicht geladen werden: ";
    const std::string calendar = "zelmora: Der Kalenderteil konnte nicht geladen werden: ";
    struct TCase {
        const char* sWhat;
        std::string sProgram;
        std::vector<std::string> args;
        std::string sCache;
        rlim_t limit;
        std::string sStart, sEnd;  // the line told
    } cases[] = {
        {"window object missing",
         alone,
         {},
         dir.File("cache"),
         RLIM_INFINITY,
         window,
         "/zelmora/zelmora-window.so: nicht vorhanden\n"},
        {"calendar object missing",
         alone,
         {"--export", "-"},
         dir.File("cache"),
         RLIM_INFINITY,
         calendar,
         "/zelmora/zelmora-calendar.so: nicht vorhanden\n"},
        {"carried window cut short",
         ZELMORA_SINGLE,
         {},
         dir.File("cache"),
         4096,
         window + dir.File("cache") + "/zelmora/zelmora-window-",
         ".so: File too large\n"},
        {"carried calendar cut short",
         ZELMORA_SINGLE,
         {"--sync", "ordner"},
         dir.File("cache"),
         4096,
         calendar + dir.File("cache") + "/zelmora/zelmora-calendar-",
         ".so: File too large\n"},
        {"cache folder open to others",
         ZELMORA_SINGLE,
         {},
         dir.File("shared"),
         RLIM_INFINITY,
         window + dir.File("shared") + "/zelmora: kein Ordner, der nur diesem Benutzer gehört\n",
         ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.sWhat);
        const TRun r =
            RunLimited(dir, c.sProgram, c.args, Environment({}, {"XDG_CACHE_HOME=" + c.sCache}), c.limit);
        EXPECT_EQ(r.iStatus, 1);
        EXPECT_EQ(r.sOut, "");
        EXPECT_EQ(r.sErr.rfind(c.sStart, 0), 0u) << r.sErr;
        EXPECT_TRUE(r.sErr.ends_with(c.sEnd)) << r.sErr;
        EXPECT_EQ(std::count(r.sErr.begin(), r.sErr.end(), '\n'), 1) << r.sErr;
    }
    // A write cut short leaves no file behind.
    EXPECT_EQ(FilesIn(dir / "cache/zelmora"), std::vector<std::filesystem::path>{});
}

// The program built as one file writes what it carries into the cache once,
// by build id, loads it from there, and writes it again when the file there
// is not the one it carries; an earlier build's file goes.
TEST(CliProgram, TheOneFileProgramLoadsItsObjectsFromTheCache)
{
    TempDir dir;
    const std::vector<std::string> env = Environment({"XDG_CACHE_HOME"}, {"HOME=" + dir.File("home")});
    const std::filesystem::path cache = dir / "home/.cache/zelmora";
    std::filesystem::create_directories(cache);
    std::filesystem::permissions(cache, std::filesystem::perms::owner_all);
    dir.Write("home/.cache/zelmora/zelmora-calendar-0123.so", "earlier build");
    const auto exportRuns = [&] {
        const TRun r = RunLimited(dir, ZELMORA_SINGLE, {"--export", "-"}, env, RLIM_INFINITY);
        EXPECT_EQ(r.iStatus, 0) << r.sErr;
        EXPECT_EQ(r.sOut.rfind("BEGIN:VCALENDAR\r\n", 0), 0u) << r.sOut;
    };
    exportRuns();
    const std::vector<std::filesystem::path> files = FilesIn(cache);
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    EXPECT_TRUE(name.starts_with("zelmora-calendar-") && name.ends_with(".so") && name.size() > 40) << name;
    struct stat st {};
    ASSERT_EQ(stat(files[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0500u);
    const ino_t first = st.st_ino;

    exportRuns();  // found as written: not written again
    ASSERT_EQ(stat(files[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, first);

    // A byte changed in the middle, the size kept: written anew.
    std::filesystem::permissions(files[0], std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    {
        std::fstream f(files[0], std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(st.st_size / 2);
        const char c = static_cast<char>(f.get());
        f.seekp(st.st_size / 2);
        f.put(static_cast<char>(c ^ 0x55));
    }
    exportRuns();
    EXPECT_EQ(FilesIn(cache), files);
    ASSERT_EQ(stat(files[0].c_str(), &st), 0);
    EXPECT_NE(st.st_ino, first);
}

// Starts the program in dir with args, its standard output on the file
// descriptor out and its standard error into err.txt, with SIGPIPE as a new
// process has it.
pid_t StartWithOutput(const TempDir& dir, std::vector<std::string> args, int out)
{
    args.insert(args.begin(), ZELMORA_PROGRAM);
    std::vector<std::string> env = NoDisplay();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out, 1);
    posix_spawn_file_actions_addopen(&fa, 2, dir.File("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t def;
    sigemptyset(&def);
    sigaddset(&def, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &def);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv = Pointers(args), envp = Pointers(env);
    pid_t pid = -1;
    const std::string back = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), envp.data());
    std::filesystem::current_path(back);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// The exit status, or -signal when a signal ended the process.
int Status(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

const char* const kCannotWrite = "zelmora: Die Ausgabe kann nicht geschrieben werden.\n";

// Each option that writes to its standard output, onto a device that takes
// nothing: the failure is told, the status is 1.
TEST(CliProgram, OutputOntoAFullDeviceIsTold)
{
    TempDir dir;
    WriteDataFile(dir.File("ZELMORA.DAT"), {TRec(1, "01.02.2001").Text("Rechnung"), TRec(2, "05.05.2001")});
    const std::vector<std::vector<std::string>> options{
        {"--all"}, {"--due"}, {"--export", "-"}, {"--help"}, {"--version"}};
    for (const auto& args : options) {
        const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(full, 0);
        const pid_t pid = StartWithOutput(dir, args, full);
        close(full);
        EXPECT_EQ(Status(pid), 1) << args[0];
        EXPECT_EQ(dir.Read("err.txt"), kCannotWrite) << args[0];
    }
}

// An export into a pipe whose reader stops after 1,000 bytes, far from the
// end: no death by SIGPIPE, the failure is told.
TEST(CliProgram, ExportIntoAPipeWhoseReaderStopsEarlyIsTold)
{
    TempDir dir;
    std::vector<TTermin> records;
    for (std::int32_t i = 1; i <= 3000; ++i)
        records.push_back(TRec(i, "01.02.2001").Text("Ein Termin mit einem langen Text"));
    WriteDataFile(dir.File("ZELMORA.DAT"), records);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const pid_t pid = StartWithOutput(dir, {"--export", "-"}, fds[1]);
    close(fds[1]);
    std::string got;
    char buf[100];
    while (got.size() < 1000) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        ASSERT_GT(n, 0) << "the export ended before 1,000 bytes";
        got.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    EXPECT_EQ(Status(pid), 1);
    EXPECT_EQ(dir.Read("err.txt"), kCannotWrite);
    EXPECT_EQ(got.substr(0, 15), "BEGIN:VCALENDAR");
}

}  // namespace
