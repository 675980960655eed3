#pragma once
// The calendar options (export, import, sync) as a private object of their
// own, zelmora-calendar.so, which links libical: the program file loads it
// only for them, so that a listing starts without libical and ICU, and runs
// the whole call there.

#include <iosfwd>
#include <string>
#include <vector>

// The file name of the object and the name of its entry.
inline constexpr const char* kCalendarObject = "zelmora-calendar.so";
#define ZELMORA_CALENDAR_ENTRY "ZelmoraCalendarMain"

// RunCli of the object's own copy of the options.
extern "C" int ZelmoraCalendarMain(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                                   std::ostream& err);
using TCalendarMain = int (*)(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                              std::ostream& err);
