#include "platform/WinApi.h"

#include "platform/SysUtils.h"

#include <QApplication>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool StartDetached(const std::string& program, const std::vector<std::string>& args)
{
    return StartDetachedWithoutChannels(program, args);
}

}  // namespace

bool StartDetachedWithoutChannels(const std::string& program, const std::vector<std::string>& args,
                                  const std::string& dir)
{
    QStringList qargs;
    for (const auto& a : args)
        qargs << QString::fromStdString(a);
    QProcess process;
    process.setProgram(QString::fromStdString(program));
    process.setArguments(qargs);
    if (!dir.empty())
        process.setWorkingDirectory(QString::fromStdString(dir));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}

namespace {

TLauncher& Launcher()
{
    static TLauncher launcher = StartDetached;
    return launcher;
}

int gBeeps = 0;

// A relative path below baseDir, or as it is when baseDir is empty.
std::string Below(const std::string& baseDir, const std::string& path)
{
    return baseDir.empty() || path.empty() || path.front() == '/' ? path : baseDir + "/" + path;
}

// A bare program name is looked for in the base (current) directory first,
// then along PATH, so that a program kept beside the data wins over one of
// the same name elsewhere. A folder of PATH where the name is ambiguous or
// unsafe ends the search: a later folder could start another program.
TPathLookup FindProgram(const std::string& name, const std::string& baseDir)
{
    if (name.find('/') != std::string::npos)
        return LookUpPathNoCase(Below(baseDir, name));
    TPathLookup here = LookUpPathNoCase(Below(baseDir, name));
    if (here.status == TPathStatus::Found && baseDir.empty())
        here.path = "./" + here.path;
    if (here.status != TPathStatus::NotFound)
        return here;
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        if (dir.empty())
            continue;
        TPathLookup found = LookUpPathNoCase(std::string(dir) + "/" + name);
        if (found.status != TPathStatus::NotFound)
            return found;
    }
    return {TPathStatus::NotFound, {}};
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view cmdLine)
{
    std::vector<std::string> pieces;
    std::size_t pos = 0;
    while (pos < cmdLine.size()) {
        const auto start = cmdLine.find_first_not_of(' ', pos);
        if (start == std::string_view::npos)
            break;
        auto end = cmdLine.find(' ', start);
        if (end == std::string_view::npos)
            end = cmdLine.size();
        pieces.emplace_back(cmdLine.substr(start, end - start));
        pos = end;
    }
    return pieces;
}

namespace {

// A directory descriptor closed when it goes.
class TDirFd {
public:
    explicit TDirFd(int fd = -1) : fd_(fd) {}
    ~TDirFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TDirFd(TDirFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    TDirFd& operator=(TDirFd&& o) noexcept
    {
        std::swap(fd_, o.fd_);
        return *this;
    }
    int Get() const { return fd_; }

private:
    int fd_;
};

// Opens the folder name below dir, for listing when the user may read it.
TDirFd OpenDir(int dir, const char* name)
{
    int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES)
        fd = ::openat(dir, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
    return TDirFd(fd);
}

bool OwnOrRoot(uid_t owner) { return owner == ::geteuid() || owner == 0; }

// A folder where no one else can put a name: the user's or root's, and
// writable by neither its group nor others.
bool SafeDir(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && OwnOrRoot(st.st_uid) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The names in dir that equal comp without regard to ASCII case; nullopt
// when dir cannot be listed.
std::optional<std::vector<std::string>> NamesNoCase(int dir, const std::string& comp)
{
    const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!d) {
        if (fd >= 0)
            ::close(fd);
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d))
        if (SameTextAscii(e->d_name, comp))
            names.emplace_back(e->d_name);
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// Every way a path can be read without regard to case, walked folder by
// folder through descriptors, so each step costs the same however long the
// path already is.
struct TCaseWalk {
    std::vector<std::string> comps;
    std::string found;
    int results = 0;
    bool unsafe = false;
    int branches = 64;  // ways beyond the first; a path with more counts as ambiguous

    bool Done() const { return results > 1 || unsafe; }

    // The names in dir that comp may stand for; none when the walk must stop.
    std::vector<std::string> Candidates(int dir, const std::string& comp)
    {
        if (comp == "." || comp == "..")
            return {comp};
        std::vector<std::string> names;
        if (auto listed = NamesNoCase(dir, comp)) {
            names = std::move(*listed);
        } else {
            struct stat st {};
            if (::fstatat(dir, comp.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                names = {comp};
        }
        if (!names.empty() && !SafeDir(dir)) {
            // Others may put a name here: a name in another case, or
            // another's entry of the very name, could be theirs.
            struct stat st {};
            if (names.size() > 1 || names[0] != comp ||
                ::fstatat(dir, comp.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !OwnOrRoot(st.st_uid)) {
                unsafe = true;
                return {};
            }
        }
        return names;
    }

    static void Append(std::string& prefix, const std::string& name)
    {
        if (!prefix.empty() && prefix.back() != '/')
            prefix += '/';
        prefix += name;
    }

    void Walk(TDirFd dir, std::size_t i, std::string& prefix)
    {
        const std::size_t start = prefix.size();
        for (; !Done(); ++i) {
            if (i == comps.size()) {
                if (++results == 1)
                    found = prefix;
                break;
            }
            const bool last = i + 1 == comps.size();
            std::vector<std::string> ways;
            std::vector<TDirFd> dirs;
            for (const std::string& name : Candidates(dir.Get(), comps[i])) {
                struct stat st {};
                TDirFd next = last ? TDirFd() : OpenDir(dir.Get(), name.c_str());
                if (last ? ::fstatat(dir.Get(), name.c_str(), &st, 0) == 0 : next.Get() >= 0) {
                    ways.push_back(name);
                    dirs.push_back(std::move(next));
                }
            }
            if (ways.size() == 1) {
                // One way on: no descriptor is kept for a way back.
                Append(prefix, ways[0]);
                dir = std::move(dirs[0]);
                continue;
            }
            if (ways.empty())
                break;
            branches -= int(ways.size()) - 1;
            if (branches < 0) {
                results = 2;
                break;
            }
            for (std::size_t k = 0; k < ways.size() && !Done(); ++k) {
                const std::size_t keep = prefix.size();
                Append(prefix, ways[k]);
                Walk(std::move(dirs[k]), i + 1, prefix);
                prefix.resize(keep);
            }
            break;
        }
        prefix.resize(start);
    }
};

}  // namespace

TPathLookup LookUpPathNoCase(std::string_view path)
{
    if (path.empty())
        return {TPathStatus::NotFound, {}};
    TCaseWalk walk;
    for (std::size_t pos = 0; pos <= path.size();) {
        auto slash = path.find('/', pos);
        if (slash == std::string_view::npos)
            slash = path.size();
        if (slash > pos)
            walk.comps.emplace_back(path.substr(pos, slash - pos));
        pos = slash + 1;
    }
    const bool absolute = path.front() == '/';
    std::string prefix = absolute ? "/" : "";
    walk.Walk(TDirFd(::open(absolute ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), 0, prefix);
    if (walk.unsafe)
        return {TPathStatus::Unsafe, {}};
    if (walk.results > 1)
        return {TPathStatus::Ambiguous, {}};
    if (walk.results == 0)
        return {TPathStatus::NotFound, {}};
    return {TPathStatus::Found, walk.found.empty() ? std::string(".") : walk.found};
}

std::optional<std::string> ResolvePathNoCase(std::string_view path)
{
    TPathLookup found = LookUpPathNoCase(path);
    if (found.status != TPathStatus::Found)
        return std::nullopt;
    return std::move(found.path);
}

std::string RunEntryOf(const std::string& path)
{
    std::string upper = AsciiUpper(path);
    const TPathLookup found = LookUpPathNoCase(upper);
    return found.status == TPathStatus::Found && found.path == path ? upper : path;
}

TLauncher SetLauncher(TLauncher launcher)
{
    TLauncher previous = std::move(Launcher());
    Launcher() = launcher ? std::move(launcher) : TLauncher(StartDetached);
    return previous;
}

std::optional<TCommandStart> ResolveCommandLine(std::string_view cmdLine, const std::string& baseDir,
                                                TPathStatus* status)
{
    const auto fail = [status](TPathStatus why) {
        if (status)
            *status = why;
        return std::nullopt;
    };
    std::vector<std::string> pieces = SplitCommandLine(cmdLine);
    if (pieces.empty())
        return fail(TPathStatus::NotFound);
    TCommandStart start{{}, {pieces.begin() + 1, pieces.end()}};
    if (SameTextAscii(pieces.front(), "NOTEPAD.EXE")) {
        start.program = "xdg-open";
        for (auto& a : start.args) {
            TPathLookup found = LookUpPathNoCase(Below(baseDir, a));
            if (found.status == TPathStatus::Found)
                a = std::move(found.path);
            else if (found.status != TPathStatus::NotFound)
                return fail(found.status);
        }
    } else {
        TPathLookup found = FindProgram(pieces.front(), baseDir);
        if (found.status != TPathStatus::Found)
            return fail(found.status);
        start.program = std::move(found.path);
    }
    if (status)
        *status = TPathStatus::Found;
    return start;
}

unsigned WinExec(std::string_view cmdLine, int /*cmdShow*/)
{
    constexpr unsigned kStarted = 33, kNotFound = 2, kFailed = 0;
    const auto start = ResolveCommandLine(cmdLine);
    if (!start)
        return kNotFound;
    return Launcher()(start->program, start->args) ? kStarted : kFailed;
}

void MessageBeep(unsigned /*type*/)
{
    ++gBeeps;
    if (qApp)
        QApplication::beep();
}

int MessageBeepCount() { return gBeeps; }
