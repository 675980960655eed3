#pragma once
// The run list of WIN.INI ([windows] run=), read by the reminder and the
// installer: program paths, one blank apart.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Where exe stands in run as a whole entry (bounded by blanks or the ends of
// run), counting from 0; npos when it does not. Case matters. A longer path
// that merely ends in exe is another program, not this one.
std::size_t RunListFind(std::string_view run, std::string_view exe);

// run with exe appended after one blank ("" gives " " + exe); nullopt when exe
// holds a blank, because it could not be told apart from two entries.
std::optional<std::string> RunListAdd(std::string_view run, std::string_view exe);

// run without exe's entry and the blank that follows it, or for the last
// entry the blank in front of it, so that RunListAdd then RunListRemove gives
// run back; nullopt when exe is not in run, so there is nothing to write.
std::optional<std::string> RunListRemove(std::string_view run, std::string_view exe);
