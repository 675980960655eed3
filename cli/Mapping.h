#pragma once
// One appointment record as one iCalendar (RFC 5545) VEVENT and back, with
// libical: the one mapping of the export, the import and the sync with a
// calendar folder. No Qt, no files.
//
// Record -> event (EventOf): the entered date as an all-day DTSTART, the text
// as SUMMARY, weekly (with its weekday), monthly and yearly ones as RRULE,
// the Meldezeit as a display VALARM n days before (a negative one after) the
// date, and the done mark as that alarm's ACKNOWLEDGED time.
//
// Event -> appointment (ReadEvent): the fields an event can say, before the
// save rules, or the German reason why the event is no appointment; notes
// tell what was adapted (a text cut to 80 bytes, a Meldezeit clamped to the
// field). RecordOf then makes the record the edit window would save of them.

#include "base/Termin.h"
#include "base/Values.h"
#include "rules/Clock.h"

#include <libical/ical.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The fields of an appointment that an event carries.
struct TMappedAppointment {
    std::string sText;  // Windows-1252, at most 80 bytes, no control characters
    std::uint8_t iRegular = kOneOff;
    std::uint16_t iInterval = kIntervalYearly;  // the edit window's defaults for a one-off one
    std::uint16_t iWeekday = 0;                 // 0 Montag .. 6 Sonntag
    std::chrono::local_days date;               // the entered date
    std::int16_t iMeldezeit = 3;
    std::uint8_t iDone = 0;
};

// What ReadEvent made of one event.
struct TEventReading {
    std::optional<std::string> sSkipped;  // why it is no appointment (German, no full stop)
    TMappedAppointment appointment;       // the appointment when sSkipped is empty
    std::vector<std::string> notes;       // German lines on what was adapted
};

// The VEVENT of the record t (which has an entered date that is a calendar
// date) with the UID sUid; now is its DTSTAMP. The caller frees it with
// icalcomponent_free.
icalcomponent* EventOf(const TTermin& t, const std::string& sUid, TLocalTime now);

// The appointment that the VEVENT ev stands for.
TEventReading ReadEvent(icalcomponent* ev);

// The record the edit window's save rules make of a with the entry number
// lEntryNo, at the clock's moment.
TTermin RecordOf(const TMappedAppointment& a, std::int32_t lEntryNo);

// True when the record t holds the appointment a: its event reads back as a.
bool SameAppointment(const TTermin& t, const TMappedAppointment& a);

// How an event is named in a German message: its SUMMARY in quotes, else its UID.
std::string EventName(icalcomponent* ev);
