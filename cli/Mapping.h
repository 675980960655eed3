#pragma once
// One appointment record as one iCalendar (RFC 5545) VEVENT and back, with
// libical: the one mapping of the export, the import and the sync with a
// calendar folder. No Qt, no files.
//
// Record -> event (EventOf), so that other calendars show the dates the due
// rules show (Occurrences, rules/Faellig.h):
// - one-off: the entered date as an all-day DTSTART;
// - weekly: DTSTART on the first of its weekdays on or after the entered
//   date, RRULE:FREQ=WEEKLY;BYDAY=<its weekday>; an entered date off that
//   weekday is kept in X-ZELMORA-ENTERED for the way back;
// - monthly: DTSTART on the entered date, RRULE:FREQ=MONTHLY; on the 29th to
//   31st the rules fall on the first days of the next month where a month is
//   shorter: those dates are RDATEs, from the day of the export for
//   kRdateHorizonYears years (after that, readers show the RRULE's dates);
// - yearly: DTSTART on the entered date, RRULE:FREQ=YEARLY, on 29 February
//   RRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=-1 (the 28th in common years);
// - a regular one entered ahead of the first date the rules show (they go by
//   weekday, day and month only) starts at that date instead, or for a
//   monthly one on a stand-in day at its own day before it; its entered date
//   is kept in X-ZELMORA-ENTERED;
// - the text as SUMMARY, control characters as blanks;
// - the Meldezeit as a display VALARM n days before (a negative one after)
//   the date;
// - the done mark (where it counts: one on an appointment whose notice has
//   not begun is cleared when it begins) as that alarm's ACKNOWLEDGED time:
//   for a regular appointment the moment its alarm goes off for the
//   occurrence of the date key, so that the occurrence that was acknowledged
//   is known; for a one-off one the moment of the export.
//
// Event -> appointment (ReadEvent): the fields an event can say, before the
// save rules, or the German reason why the event is no appointment (a rule
// the record cannot say is never approximated; a cancelled event, a VTODO
// and a VJOURNAL are skipped); notes tell what was adapted (a text cut to 80
// bytes or with characters beyond Windows-1252 as "?", a Meldezeit clamped
// to the field, a multi-day event of which only the first day is kept, a
// monthly event on the 29th to 31st or a yearly one on 29 February that the
// rules also show on the days standing in for it). The
// export's own form reads back as the one appointment it came from. A timed
// event is taken on its local date, a weekly one on the weekday that date
// gives. RecordOf then makes the record the edit window would save of them,
// with the done mark of an acknowledged occurrence that is still to come.

#include "base/Termin.h"
#include "base/Values.h"
#include "rules/Clock.h"
#include "rules/Faellig.h"

#include <libical/ical.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Owns a libical component and frees it with icalcomponent_free.
struct TComponentFree {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using TComponentPtr = std::unique_ptr<icalcomponent, TComponentFree>;

// The fields of an appointment that an event carries.
struct TMappedAppointment {
    std::string sText;  // Windows-1252, at most 80 bytes, no control characters
    std::uint8_t iRegular = kOneOff;
    std::uint16_t iInterval = kIntervalYearly;  // the edit window's defaults for a one-off one
    std::uint16_t iWeekday = 0;                 // 0 Montag .. 6 Sonntag
    std::chrono::local_days date;               // the entered date
    std::int16_t iMeldezeit = 3;
    std::uint8_t iDone = 0;
    // For a done mark from an ACKNOWLEDGED time: the local day of that time.
    // A regular appointment is done for the occurrence whose alarm went off
    // on or before it; none: for the next occurrence.
    std::optional<std::chrono::local_days> acknowledged;
};

// The RDATEs of a monthly appointment on the 29th to 31st cover this many
// years from the day of the export.
inline constexpr int kRdateHorizonYears = 10;

// What ReadEvent made of one event.
struct TEventReading {
    std::optional<std::string> sSkipped;  // why it is no appointment (German, no full stop)
    TMappedAppointment appointment;       // the appointment when sSkipped is empty
    std::vector<std::string> notes;       // German lines on what was adapted
    int iAlarm = -1;                      // the place of the alarm that gave the Meldezeit among the VALARMs
};

// The VEVENT of the record t (which has an entered date that is a calendar
// date) with the UID sUid; now is its DTSTAMP and the start of its RDATEs. The caller frees it with
// icalcomponent_free.
icalcomponent* EventOf(const TTermin& t, const std::string& sUid, TLocalTime now);

// The text of EventOf's events, one after another, as fast as libical
// allows: each line is written by libical from its property, and a line
// whose value came before is taken as it was written then. For an export of
// many appointments; one object per thread.
class TEventText {
public:
    TEventText();
    ~TEventText();
    TEventText(const TEventText&) = delete;
    TEventText& operator=(const TEventText&) = delete;

    // Appends the text of EventOf(t, sUid, now) to out.
    void Append(const TTermin& t, const std::string& sUid, TLocalTime now, std::string& out);

private:
    icalproperty* uid_;
    icalproperty* summary_;
    icalproperty* description_;
    icaltimetype stamp_{};
    std::string stampLine_, actionLine_;
    std::array<std::map<std::int64_t, std::string>, 3>
        dateLines_;  // DTSTART, X-ZELMORA-ENTERED, RDATE by day
    std::map<std::int64_t, std::string> ruleLines_, triggerLines_, ackLines_;
};

// The parsed text of a calendar file (freed with icalcomponent_free), none
// when libical finds no component in it. Every reading of another program's
// calendar goes through here: libical's errors are set not to end the
// process first. Its argument checks still abort (the Debian build keeps
// its assertions), so nothing that reads the result hands libical a value
// it did not check. A VTIMEZONE that changes more often than a few times a
// year (which libical would expand without end) is left out: times in it
// read as in an unknown zone.
icalcomponent* ParseCalendar(const std::string& sText);

// The appointment that the VEVENT ev stands for. Every value is checked
// before it is used: a property the mapping reads that libical could not
// read, or a date that is no date, makes the event one that is skipped.
TEventReading ReadEvent(icalcomponent* ev);

// The record the edit window's save rules make of a with the entry number
// lEntryNo, at the clock's moment.
TTermin RecordOf(const TMappedAppointment& a, std::int32_t lEntryNo);

// True when the record t holds the appointment a: its event reads back as a
// (the done mark as far as it counts).
bool SameAppointment(const TTermin& t, const TMappedAppointment& a);

// The calendar text sOld (one VEVENT, as another calendar wrote it) with
// the record t put into it, for a sync that writes an edit back: of what the
// mapping owns, only what differs from what sOld says is rewritten as
// EventOf writes it (the text; start, rule and its dates; the alarm's
// trigger and acknowledgement), and its DTSTAMP and LAST-MODIFIED say now. A
// timed start keeps its time and zone, an end its distance, an alarm that
// showed the old text shows the new one; every other line stays as it was,
// byte for byte. None when sOld cannot be
// patched so that it reads back as t.
std::optional<std::string> MergedEventText(const std::string& sOld, const TTermin& t, TLocalTime now);

// How an event is named in a German message: its SUMMARY in quotes, else its UID.
std::string EventName(icalcomponent* ev);
