#pragma once
// The calendar options (export, import, sync) as a private object of their
// own, zelmora-calendar.so, which links libical: the program loads it only
// for them, so that a listing starts without libical and ICU. The object
// hands out its three functions in one table.

#include <iosfwd>
#include <string>

// The file name of the object and the name of its entry.
inline constexpr const char* kCalendarObject = "zelmora-calendar.so";
#define ZELMORA_CALENDAR_ENTRY "ZelmoraCalendar"

struct TCalendarEntries {
    // Raised when the table changes, so that a program never calls an object of another build.
    int iVersion;
    int (*exportCalendar)(const std::string& sPath, std::ostream& out, std::ostream& err);
    int (*importCalendar)(const std::string& sPath, const std::string& sCalendar, const std::string& sSource,
                          std::ostream& out, std::ostream& err);
    int (*runSync)(const std::string& sDataFile, const std::string& sDir, std::ostream& out,
                   std::ostream& err);
};
inline constexpr int kCalendarEntriesVersion = 1;

extern "C" const TCalendarEntries* ZelmoraCalendar();
using TCalendarEntry = const TCalendarEntries* (*)();
