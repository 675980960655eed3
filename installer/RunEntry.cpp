#include "installer/RunEntry.h"

#include "base/RunList.h"
#include "platform/SysUtils.h"
#include "platform/WinApi.h"

namespace {

std::string_view FileName(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<std::string> RunValueWithEntry(std::string_view run, std::string_view entry)
{
    // An entry of the same program file in another folder (or the same path
    // in another case) is an earlier installation: two reminders would start.
    std::string rest(run);
    bool removed = false;
    for (const std::string& other : SplitCommandLine(run))
        if (other != entry && SameTextAscii(FileName(other), FileName(entry)))
            if (auto without = RunListRemove(rest, other)) {
                rest = std::move(*without);
                removed = true;
            }
    if (RunListFind(rest, entry) != std::string_view::npos)
        return removed ? std::optional<std::string>(rest) : std::nullopt;
    std::string value(entry);
    value += ' ';
    value += rest;
    return value;
}
