#pragma once
// An iCalendar text read one entry at a time: the text comes in blocks and
// is split at the BEGIN and END lines (folded lines unfolded, as libical
// reads them), and only the entry being read is held, never the whole
// calendar. Each VEVENT, VTODO and VJOURNAL that stands in a VCALENDAR (or on
// its own) is parsed by libical alone, inside a calendar that holds the
// VTIMEZONEs of its VCALENDAR read before it, so that its TZIDs resolve as
// they would in the whole calendar.
//
// The text is another program's and may be anything: an entry without its
// END runs to the end of the text and is parsed as libical parses a broken
// one; an entry longer than kCalendarEntryMost is not held but told as too
// long; a line outside an entry is never held beyond its first bytes.

#include <libical/ical.h>

#include <cstddef>
#include <functional>
#include <iosfwd>

// The longest entry read: longer ones are told as too long and skipped.
inline constexpr std::size_t kCalendarEntryMost = 16 * 1024 * 1024;

struct TCalendarReading {
    bool bCalendar = false;   // a VCALENDAR or an entry was found
    bool bReadError = false;  // the text could not be read to its end
};

// What the reading hands on, in the order of the text. entry gets each entry
// while it sits in its calendar (it must not keep or free it); tooLong the
// line on which a skipped entry began (counted from 1).
struct TCalendarSink {
    std::function<void(icalcomponent*)> entry;
    std::function<void(long)> tooLong;
};

// Reads the calendar text from in to its end.
TCalendarReading ReadCalendar(std::istream& in, const TCalendarSink& sink);
