#pragma once
// Reads Desktop Entry files back as a desktop would, written from the rules of
// the format and not from the writer's code: the escapes of a string value
// (backslash with s, n, t, r or a backslash), and the words of an Exec value
// (double quotes, inside them a backslash before " ` $ or a backslash; %% for
// %; no reserved character outside quotes). Qt-free.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The keys of the [Desktop Entry] group, values unescaped; nullopt when a
// line of that group is neither a key=value line, a comment nor empty.
inline std::optional<std::map<std::string, std::string>> ReadDesktopEntry(std::string_view text)
{
    std::map<std::string, std::string> keys;
    bool inGroup = false;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inGroup)
            continue;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos)
            return std::nullopt;
        std::string value;
        for (std::size_t i = eq + 1; i < line.size(); ++i) {
            if (line[i] != '\\' || i + 1 == line.size()) {
                value += line[i];
                continue;
            }
            const char c = line[++i];
            value += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
        }
        keys[std::string(line.substr(0, eq))] = value;
    }
    return keys;
}

// The words of an (unescaped) Exec value; nullopt when it breaks the rules.
inline std::optional<std::vector<std::string>> ExecWords(std::string_view exec)
{
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < exec.size()) {
        if (exec[i] == ' ') {
            ++i;
            continue;
        }
        std::string word;
        if (exec[i] == '"') {
            for (++i;; ++i) {
                if (i == exec.size())
                    return std::nullopt;  // no closing quote
                if (exec[i] == '"')
                    break;
                if (exec[i] == '\\') {
                    if (i + 1 == exec.size() ||
                        std::string_view("\"`$\\").find(exec[i + 1]) == std::string_view::npos)
                        return std::nullopt;
                    word += exec[++i];
                } else if (exec[i] == '`' || exec[i] == '$') {
                    return std::nullopt;  // must be escaped inside quotes
                } else if (exec[i] == '%') {
                    if (i + 1 == exec.size() || exec[i + 1] != '%')
                        return std::nullopt;  // a field code
                    word += exec[++i];
                } else {
                    word += exec[i];
                }
            }
            ++i;
            if (i < exec.size() && exec[i] != ' ')
                return std::nullopt;
        } else {
            for (; i < exec.size() && exec[i] != ' '; ++i) {
                if (reserved.find(exec[i]) != std::string_view::npos)
                    return std::nullopt;
                if (exec[i] == '%') {
                    if (i + 1 == exec.size() || exec[i + 1] != '%')
                        return std::nullopt;
                    ++i;
                }
                word += exec[i];
            }
        }
        words.push_back(std::move(word));
    }
    return words;
}
