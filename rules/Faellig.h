#pragma once
// The due rules of an appointment record. They read the clock (rules/Clock.h)
// and never touch a file.

#include "base/Termin.h"
#include "rules/Clock.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Advances due state, date key and done flag of the record; a record whose
// date key or entered date is no calendar date, or whose due date would be an
// entered date outside its layout, is left unchanged. Throws EConvertError,
// with the record unchanged, when a regular record's next date would lie
// outside the years 1 to 9999 (no date key can hold it).
void UpdateFaellig(TTermin& t);
// UpdateFaellig(t), then IsFaellig(t), reading each date once; throws as
// UpdateFaellig does.
bool UpdateFaelligIsDue(TTermin& t);
// The same seen at the moment `now`, without reading the clock: safe to call
// from several threads at once.
bool UpdateFaelligIsDue(TTermin& t, TLocalTime now);

// The next due-date key (yyyy.mm.dd) of the record, seen now.
std::string GetFaellDat(const TTermin& t);
// The same, seen at the moment `now`: for a regular record the first
// occurrence after now's day. Throws EConvertError when a monthly or yearly
// record's entered date is no calendar date.
std::string GetFaellDat(const TTermin& t, TLocalTime now);

// Due state 2 and done flag 0, and the record's dates are calendar dates (a
// damaged record is never due).
bool IsFaellig(const TTermin& t);

// The due state the edit window gives a record when it saves it: 0 (closed)
// or 1 (pending), never 2; UpdateFaellig, called next, makes it due when its
// time has come. sEnteredDate is "dd.mm.yyyy"; throws EConvertError when it
// is no calendar date. Reads the clock.
std::uint16_t InitialFaelligStatus(bool bRegular, std::string_view sEnteredDate, std::int16_t iMeldezeit,
                                   bool bDone);

// The record counts weekdays 0 = Montag .. 6 = Sonntag, the calendar 1 =
// Sunday .. 7 = Saturday: the calendar's weekday of the record's, the
// record's of the calendar's, and the calendar's weekday of a date. A
// record's weekday beyond 6 (a damaged record) gives a number beyond 7.
int CalendarWeekday(std::uint16_t iWeekday);
std::uint16_t RecordWeekday(int iCalendarWeekday);
int CalendarWeekdayOf(std::chrono::local_days date);

// Number of days (28 to 31) of the calendar month in which the date lies.
int DaysInMonth(std::chrono::local_days date);

// One date on which the due rules show an appointment.
struct TOccurrence {
    std::chrono::local_days date;
    std::chrono::local_days from;  // the first day its notice can show
    bool bDone = false;            // the date key's occurrence, marked done already
};

// Every date of the record t from today to the day before end, in order, as
// the due rules will show it: the date key's occurrence (unless it is past),
// then each next one as the rules give it once the one before has passed.
// An occurrence's notice begins no earlier than the day of the one before,
// as only then the rules move on to it; after an overdue one, no earlier
// than today. Nothing for a record that is deleted or damaged.
std::vector<TOccurrence> Occurrences(const TTermin& t, std::chrono::local_days today,
                                     std::chrono::local_days end);
