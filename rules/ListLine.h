#pragma once
// The line that the main window's list shows for one appointment, and that
// the terminal listing prints: "dd.mm.yy text".

#include "base/Termin.h"

#include <string>

// Characters 9-10, 6-7 and 3-4 of the date key with "." between, one blank,
// then the text; a short key gives short pieces. Windows-1252 bytes, neither
// padded nor cut.
std::string ListLine(const TTermin& t);
