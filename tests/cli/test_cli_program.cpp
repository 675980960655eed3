// The installed program with options: it runs without a display, and its
// import refuses while a reminder window runs on the data file.
#include "base/DataFileLock.h"
#include "support/DataFile.h"
#include "support/Record.h"
#include "support/TempDir.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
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

// The window program is written out of the executable before it is loaded; a
// file size limit below its size makes that fail, and the failure is told.
TEST(CliProgram, AWindowThatCannotBeLoadedIsTold)
{
    TempDir dir;
    const std::string err = dir.File("err.txt");
    std::vector<std::string> env = NoDisplay();
    std::vector<char*> envp = Pointers(env);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        signal(SIGXFSZ, SIG_IGN);  // the write then fails instead of ending the process
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        char* const argv[] = {const_cast<char*>(ZELMORA_PROGRAM), nullptr};
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(dir.Read("err.txt"),
              "zelmora: Das Programmfenster konnte nicht geladen werden: write: File too large\n");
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
