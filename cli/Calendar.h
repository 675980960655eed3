#pragma once
// The calendar options (export, import, sync) as a private object of their
// own, zelmora-calendar.so, which links libical: the program file loads it
// only for them, so that a listing starts without libical and ICU, and runs
// the whole call there. Only the command line crosses: the program carries
// its own copy of the C++ library, so no C++ object may pass between them.

// The file name of the object and the name of its entry.
inline constexpr const char* kCalendarObject = "zelmora-calendar.so";
#define ZELMORA_CALENDAR_ENTRY "ZelmoraCalendarMain"

// Runs the options of the command line with the object's own standard
// streams, which are flushed before it returns the exit status.
extern "C" int ZelmoraCalendarMain(int argc, char** argv);
using TCalendarMain = int (*)(int argc, char** argv);
