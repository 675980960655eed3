#include "installer/RunEntry.h"

bool RunListHolds(std::string_view run, std::string_view entry)
{
    if (entry.empty())
        return false;
    for (std::size_t p = run.find(entry); p != std::string_view::npos; p = run.find(entry, p + 1)) {
        const std::size_t end = p + entry.size();
        if ((p == 0 || run[p - 1] == ' ') && (end == run.size() || run[end] == ' '))
            return true;
    }
    return false;
}

std::optional<std::string> RunValueWithEntry(std::string_view run, std::string_view entry)
{
    if (RunListHolds(run, entry))
        return std::nullopt;
    std::string value(entry);
    value += ' ';
    value += run;
    return value;
}
