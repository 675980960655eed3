#pragma once
// The line that the main window's list shows for one appointment, and that
// the terminal listing prints: "dd.mm.yy text".

#include "base/Termin.h"

#include <cstddef>
#include <string>
#include <string_view>

// Characters 9-10, 6-7 and 3-4 of the date key with "." between, one blank,
// then the text; a short key gives short pieces. Windows-1252 bytes, neither
// padded nor cut.
std::string ListLine(const TTermin& t);

// The longest line: three pieces of two, two dots, a blank and the text.
inline constexpr std::size_t kListLineMax = 9 + TTermin::kTextCapacity;
// The same line in buf, for a caller that only looks at it (the list
// measures every due line at each build).
std::string_view ListLine(const TTermin& t, char (&buf)[kListLineMax]);
