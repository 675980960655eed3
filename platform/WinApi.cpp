#include "platform/WinApi.h"

#include "platform/SysUtils.h"

#include <QApplication>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

bool StartDetached(const std::string& program, const std::vector<std::string>& args)
{
    QStringList qargs;
    for (const auto& a : args)
        qargs << QString::fromStdString(a);
    return QProcess::startDetached(QString::fromStdString(program), qargs);
}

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
// the same name elsewhere.
std::optional<std::string> FindProgram(const std::string& name, const std::string& baseDir)
{
    if (name.find('/') != std::string::npos)
        return ResolvePathNoCase(Below(baseDir, name));
    if (auto here = ResolvePathNoCase(Below(baseDir, name)))
        return baseDir.empty() ? "./" + *here : *here;
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        if (dir.empty())
            continue;
        if (auto found = ResolvePathNoCase(std::string(dir) + "/" + name))
            return found;
    }
    return std::nullopt;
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

std::optional<std::string> ResolvePathNoCase(std::string_view path)
{
    if (path.empty())
        return std::nullopt;
    const bool absolute = path.front() == '/';
    fs::path cur = absolute ? fs::path("/") : fs::path();
    std::size_t pos = 0;
    while (pos < path.size()) {
        auto slash = path.find('/', pos);
        if (slash == std::string_view::npos)
            slash = path.size();
        const std::string comp(path.substr(pos, slash - pos));
        pos = slash + 1;
        if (comp.empty())
            continue;

        std::error_code ec;
        const fs::path exact = cur / comp;
        if (comp == "." || comp == ".." || fs::exists(exact, ec)) {
            cur = exact;
            continue;
        }
        std::vector<std::string> matches;
        const fs::path dir = cur.empty() ? fs::path(".") : cur;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (SameTextAscii(name, comp))
                matches.push_back(name);
        }
        if (matches.empty())
            return std::nullopt;
        cur /= *std::min_element(matches.begin(), matches.end());
    }
    return cur.string();
}

TLauncher SetLauncher(TLauncher launcher)
{
    TLauncher previous = std::move(Launcher());
    Launcher() = launcher ? std::move(launcher) : TLauncher(StartDetached);
    return previous;
}

std::optional<TCommandStart> ResolveCommandLine(std::string_view cmdLine, const std::string& baseDir)
{
    std::vector<std::string> pieces = SplitCommandLine(cmdLine);
    if (pieces.empty())
        return std::nullopt;
    TCommandStart start{{}, {pieces.begin() + 1, pieces.end()}};
    if (SameTextAscii(pieces.front(), "NOTEPAD.EXE")) {
        start.program = "xdg-open";
        for (auto& a : start.args)
            if (auto found = ResolvePathNoCase(Below(baseDir, a)))
                a = *found;
        return start;
    }
    auto found = FindProgram(pieces.front(), baseDir);
    if (!found)
        return std::nullopt;
    start.program = std::move(*found);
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
