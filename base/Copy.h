#pragma once
// Copy(s, index, count): the characters of s from index (counted from 1), at
// most count of them, cut at the end of s; empty when index lies outside.
// The record's text fields are addressed by character positions this way.

#include <cstddef>
#include <string_view>

inline std::string_view Copy(std::string_view s, std::size_t index, std::size_t count)
{
    if (index < 1 || index > s.size())
        return {};
    return s.substr(index - 1, count);
}
