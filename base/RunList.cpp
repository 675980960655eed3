#include "base/RunList.h"

std::size_t RunListFind(std::string_view run, std::string_view exe)
{
    if (exe.empty())
        return std::string_view::npos;
    for (std::size_t p = run.find(exe); p != std::string_view::npos; p = run.find(exe, p + 1)) {
        const std::size_t end = p + exe.size();
        if ((p == 0 || run[p - 1] == ' ') && (end == run.size() || run[end] == ' '))
            return p;
    }
    return std::string_view::npos;
}

std::optional<std::string> RunListAdd(std::string_view run, std::string_view exe)
{
    if (exe.find(' ') != std::string_view::npos)
        return std::nullopt;
    std::string s(run);
    s += ' ';
    s += exe;
    return s;
}

std::optional<std::string> RunListRemove(std::string_view run, std::string_view exe)
{
    const std::size_t p = RunListFind(run, exe);
    if (p == std::string_view::npos)
        return std::nullopt;
    // The entry goes with the blank behind it; the last one, with the blank
    // in front, so that switching it on and then off gives the list back.
    const std::size_t end = p + exe.size();
    if (end < run.size())
        return std::string(run.substr(0, p)) + std::string(run.substr(end + 1));
    return std::string(run.substr(0, p > 0 ? p - 1 : 0));
}
