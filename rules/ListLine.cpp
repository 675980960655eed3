/*
 * Joins pieces of the date key, not checked as a date, with the text in the caller's buffer.
 */
#include "rules/ListLine.h"

#include "base/Copy.h"

#include <cstring>

std::string_view ListLine(const TTermin& t, char (&buf)[kListLineMax])
{
    const std::string_view key = t.DateKeyView();
    std::size_t n = 0;
    const auto put = [&](std::string_view s) {
        if (s.empty())
            return;  // a short key cuts to views without data
        std::memcpy(buf + n, s.data(), s.size());
        n += s.size();
    };
    put(Copy(key, 9, 2));
    put(".");
    put(Copy(key, 6, 2));
    put(".");
    // Positions count from 1: "1997.04.08" gives "97" here.
    put(Copy(key, 3, 2));
    put(" ");
    put(t.TextView());
    return {buf, n};
}

std::string ListLine(const TTermin& t)
{
    char buf[kListLineMax];
    // The view points into buf, so the text is copied before buf goes.
    return std::string(ListLine(t, buf));
}
