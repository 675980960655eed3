#include "installer/RunEntry.h"

#include "base/RunList.h"

std::optional<std::string> RunValueWithEntry(std::string_view run, std::string_view entry)
{
    if (RunListFind(run, entry) != std::string_view::npos)
        return std::nullopt;
    std::string value(entry);
    value += ' ';
    value += run;
    return value;
}
