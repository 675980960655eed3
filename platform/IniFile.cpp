#include "platform/IniFile.h"

#include "base/ReplaceFile.h"
#include "platform/SysUtils.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string_view Trim(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// One line of the file without its "\n"; a CRLF file keeps its "\r" here.
struct TLine {
    std::string text;

    std::string_view Body() const
    {
        std::string_view b = text;
        if (!b.empty() && b.back() == '\r')
            b.remove_suffix(1);
        return b;
    }
    bool HasCR() const { return !text.empty() && text.back() == '\r'; }

    // The name of a "[section]" line.
    std::optional<std::string_view> Section() const
    {
        const std::string_view t = Trim(Body());
        if (t.empty() || t.front() != '[')
            return std::nullopt;
        const auto close = t.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        return Trim(t.substr(1, close - 1));
    }

    // The name of a "key=value" line; comments are no keys.
    std::optional<std::string_view> Key() const
    {
        const std::string_view b = Body();
        const std::string_view t = Trim(b);
        if (t.empty() || t.front() == ';' || t.front() == '[')
            return std::nullopt;
        const auto eq = b.find('=');
        if (eq == std::string_view::npos)
            return std::nullopt;
        return Trim(b.substr(0, eq));
    }

    std::string_view Value() const
    {
        const std::string_view b = Body();
        return b.substr(b.find('=') + 1);
    }
};

struct TContents {
    std::vector<TLine> lines;
    bool finalNewline = true;
};

// Reads the whole file; nullopt when it exists but cannot be read, an empty
// file when it does not exist.
std::optional<TContents> Load(const std::filesystem::path& path)
{
    TContents c;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return c;
        return std::nullopt;
    }
    std::string all;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        all.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);

    std::size_t pos = 0;
    while (pos < all.size()) {
        const auto nl = all.find('\n', pos);
        if (nl == std::string::npos) {
            c.lines.push_back({all.substr(pos)});
            c.finalNewline = false;
            break;
        }
        c.lines.push_back({all.substr(pos, nl - pos)});
        pos = nl + 1;
    }
    return c;
}

// [first, last) of the lines that belong to section, the header included;
// nullopt when the file has no such section. The first one counts.
std::optional<std::pair<std::size_t, std::size_t>> FindSection(const TContents& c, std::string_view section)
{
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
        const auto name = c.lines[i].Section();
        if (!name || !SameTextAscii(*name, section))
            continue;
        std::size_t end = i + 1;
        while (end < c.lines.size() && !c.lines[end].Section())
            ++end;
        return std::pair{i, end};
    }
    return std::nullopt;
}

std::optional<std::size_t> FindKey(const TContents& c, std::pair<std::size_t, std::size_t> range,
                                   std::string_view key)
{
    for (std::size_t i = range.first + 1; i < range.second; ++i) {
        const auto name = c.lines[i].Key();
        if (name && SameTextAscii(*name, key))
            return i;
    }
    return std::nullopt;
}

std::string Serialize(const TContents& c)
{
    std::string out;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
        out += c.lines[i].text;
        if (i + 1 < c.lines.size() || c.finalNewline)
            out += '\n';
    }
    return out;
}

std::filesystem::path HomeDir()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return ".";
}

}  // namespace

std::filesystem::path WindowsDir()
{
    if (const char* windir = std::getenv("WINDIR"); windir && *windir)
        return windir;
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the XDG rules say.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        return std::filesystem::path(xdg) / "zelmora";
    return HomeDir() / ".config" / "zelmora";
}

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

std::filesystem::path TIniFile::Path() const
{
    if (fileName_.find('/') != std::string::npos)
        return fileName_;
    return WindowsDir() / fileName_;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const
{
    const auto c = Load(Path());
    if (!c)
        return std::string(def);
    const auto range = FindSection(*c, section);
    if (!range)
        return std::string(def);
    const auto line = FindKey(*c, *range, key);
    if (!line)
        return std::string(def);
    return std::string(c->lines[*line].Value());
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    const auto refused = [this] { return EIniFileException("Kann nicht nach " + fileName_ + " schreiben"); };
    std::filesystem::path path = Path();

    std::error_code ec;
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ec);
    if (ec)
        throw refused();
    // A link stays a link: the file it leads to is the one replaced.
    path = LinkTarget(path);
    // The replacement would go through where the file's own mode says no.
    if (::faccessat(AT_FDCWD, path.c_str(), F_OK, AT_EACCESS) == 0 &&
        ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        throw refused();
    // A file that exists but cannot be read is not replaced: its other lines would be lost.
    auto c = Load(path);
    if (!c)
        throw refused();

    const auto range = FindSection(*c, section);
    if (range) {
        if (const auto line = FindKey(*c, *range, key)) {
            TLine& l = c->lines[*line];
            const bool cr = l.HasCR();
            l.text = l.text.substr(0, l.text.find('=') + 1) + std::string(value) + (cr ? "\r" : "");
        } else {
            // After the section's last non-blank line, so the blank line before the next section stays.
            std::size_t at = range->second;
            while (at > range->first + 1 && Trim(c->lines[at - 1].Body()).empty())
                --at;
            const bool cr = c->lines[range->first].HasCR();
            c->lines.insert(c->lines.begin() + static_cast<std::ptrdiff_t>(at),
                            TLine{std::string(key) + "=" + std::string(value) + (cr ? "\r" : "")});
            if (at == c->lines.size() - 1)
                c->finalNewline = true;
        }
    } else {
        if (!c->lines.empty() && !Trim(c->lines.back().Body()).empty())
            c->lines.push_back({""});
        c->lines.push_back({"[" + std::string(section) + "]"});
        c->lines.push_back({std::string(key) + "=" + std::string(value)});
        c->finalNewline = true;
    }

    if (!ReplaceFile(path, Serialize(*c)))
        throw refused();
}
