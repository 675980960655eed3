#pragma once
// The installer's entry in the run list of WIN.INI ([windows] run=): program
// paths one blank apart, the entry put in front.

#include <optional>
#include <string>
#include <string_view>

// Whether entry stands in run as a whole entry, bounded by blanks or the ends
// of run. Case matters, as in the reminder's own test.
bool RunListHolds(std::string_view run, std::string_view entry);

// The value to write: entry + " " + run (so an empty run gives entry and one
// blank); nullopt when run holds the entry already and nothing is written.
std::optional<std::string> RunValueWithEntry(std::string_view run, std::string_view entry);
