/*
 * Turns arbitrary text into pieces of a desktop entry: escaped values, quoted command lines and
 * plain file names. The functions keep no state. Quoting for Exec and escaping for the file are
 * separate layers, applied in that order: the word a"b becomes "a\"b" from DesktopExecArg, and
 * DesktopEscape then doubles its backslash.
 */
#include "progman/DesktopEntry.h"

#include <cstdint>
#include <cstdio>

namespace {

// The characters an Exec word must not hold unquoted.
constexpr std::string_view kReserved = " \t\n\r\"'\\><~|&;$*?#()`=";

}  // namespace

std::string DesktopEscape(std::string_view value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case ' ':
            // Only a blank at the very start is escaped; later ones stay as they are.
            out += i == 0 ? "\\s" : " ";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string DesktopExecArg(std::string_view arg)
{
    // An empty word needs quotes, or it would vanish from the line. A percent sign alone does not
    // call for them: 50% becomes 50%%, but "50% off" becomes "50%% off" in quotes.
    const bool quote = arg.empty() || arg.find_first_of(kReserved) != std::string_view::npos;
    std::string out = quote ? "\"" : "";
    for (const char c : arg) {
        if (c == '%')
            out += "%%";
        else if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
            out += {'\\', c};
        else
            out += c;
    }
    if (quote)
        out += '"';
    return out;
}

std::string DesktopExecLine(const std::vector<std::string>& argv)
{
    std::string line;
    for (const auto& a : argv) {
        // Works as a test for the first word because DesktopExecArg never returns an empty string.
        if (!line.empty())
            line += ' ';
        line += DesktopExecArg(a);
    }
    return line;
}

std::string DesktopFileName(std::string_view name)
{
    // The hash tail is 17 characters, so a cut name has 46 + 17 = 63 and stays within kLongest.
    constexpr std::size_t kLongest = 64, kKept = 46;
    std::string out;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // The underscore is encoded as well (_5F), so a _ in an uncut result always starts a hex
        // pair: "a b" gives a_20b, "a_20b" gives a_5F20b.
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) {
            out += c;
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "_%02X", u);
            out += hex;
        }
    }
    if (out.size() <= kLongest)
        return out;
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a: the same in every build
    // Hashes the original name, not the cut text, so long names that share their first 46 output
    // characters still get different tails unless their hashes collide.
    for (const char c : name)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char tail[20];
    std::snprintf(tail, sizeof tail, "_%016llx", static_cast<unsigned long long>(hash));
    return out.substr(0, kKept) + tail;
}
