/*
 * Text helpers that fold only ASCII letters, and file helpers that report failure as an empty
 * string, false or an EInOutError.
 */
#include "platform/SysUtils.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

std::string AsciiUpper(std::string s)
{
    // Bytes outside a to z stay as they are, so UTF-8 umlauts in a path survive whatever the
    // locale.
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool SameTextAscii(std::string_view a, std::string_view b)
{
    // Equal lengths let the loop below index both views with one counter.
    if (a.size() != b.size())
        return false;
    const auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

std::string ExePath()
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return exe.string();
}

// The whole path is folded, folders included; it is empty when ExePath fails.
std::string ExeName() { return AsciiUpper(ExePath()); }

std::string IoErrorText(int errnum)
{
    switch (errnum) {
    case EACCES:
    case EPERM:
        return "Dateizugriff verweigert";
    case ENOENT:
        return "Datei nicht gefunden";
    case ENOSPC:
    case EDQUOT:
        return "Disk voll";
    default:
        return "I/O-Fehler " + std::to_string(errnum);
    }
}

bool DirectoryExists(const std::string& path)
{
    std::error_code ec;
    // With ec a failed lookup gives false instead of an exception.
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

void ForceDirectories(const std::string& path)
{
    std::error_code ec;
    // The return value is also false for a folder that already exists, so only ec tells a failure.
    std::filesystem::create_directories(path, ec);
    if (ec)
        throw EInOutError(ec.value());
}
