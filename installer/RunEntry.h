#pragma once
// The installer's entry in the run list of WIN.INI ([windows] run=): program
// paths one blank apart, the entry put in front.

#include <optional>
#include <string>
#include <string_view>

// The value to write: entry + " " + run (so an empty run gives entry and one
// blank), without the entries of an earlier installation (the same file name,
// without regard to case, in another path); nullopt when run holds the entry
// already as a whole entry (RunListFind, the reminder's own test) and no
// other, so nothing is written.
std::optional<std::string> RunValueWithEntry(std::string_view run, std::string_view entry);
