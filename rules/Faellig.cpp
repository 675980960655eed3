#include "rules/Faellig.h"

#include "base/Values.h"
#include "rules/Clock.h"
#include "rules/Datum.h"

#include <algorithm>
#include <optional>

using namespace std::chrono;

namespace {

// The date of the given month and day in year y; 29 February stands in as
// 28 February in a year that lacks it.
local_days DateInYear(year y, month m, day d)
{
    year_month_day ymd{y, m, d};
    if (!ymd.ok() && m == February && d == day{29})
        ymd = year_month_day{y, February, day{28}};
    return local_days{ymd};
}

// The next due date of a regular record, seen at `now`; entered is the
// record's entered date when it has been read already.
local_days NextOccurrence(const TTermin& t, TLocalTime now, std::optional<local_days> entered = std::nullopt)
{
    const auto enteredDate = [&] { return entered ? *entered : EnteredDateToDate(t.EnteredDate()); };
    const local_days today = floor<days>(now);
    switch (t.Interval()) {
    case kIntervalWeekly: {
        const int target = CalendarWeekday(t.Weekday());
        const int cur = CalendarWeekdayOf(today);
        local_days next = today + days{target - cur};
        if (target <= cur)
            next += days{7};
        return next;
    }
    case kIntervalMonthly: {
        // Whole days, not clamped: day 31 in a 30-day month runs into the next one.
        const int dayNo = static_cast<int>(static_cast<unsigned>(year_month_day{enteredDate()}.day()));
        const int cur = static_cast<int>(static_cast<unsigned>(year_month_day{today}.day()));
        local_days next = today + days{dayNo - cur};
        if (dayNo <= cur)
            next += days{DaysInMonth(today)};
        return next;
    }
    default: {  // kIntervalYearly
        const year_month_day ymd{enteredDate()};
        const year thisYear = year_month_day{today}.year();
        const local_days thisTime = DateInYear(thisYear, ymd.month(), ymd.day());
        if (now > thisTime)
            return DateInYear(thisYear + years{1}, ymd.month(), ymd.day());
        return thisTime;
    }
    }
}

// One-off records, and regular ones of an unknown interval, take their due
// date straight from the entered date.
bool KeyIsEnteredDate(const TTermin& t) { return t.Regular() == kOneOff || t.Interval() > kIntervalYearly; }

std::string FaellDat(const TTermin& t, TLocalTime now)
{
    if (KeyIsEnteredDate(t))
        return EnteredDateToDateKey(t.EnteredDate());
    return DateToDateKey(NextOccurrence(t, now));
}

}  // namespace

// Plus 2, less 7 above 7: a weekday field beyond 6 (a damaged record) gives
// a number beyond 7 here, and the weekly rule a date further on, as it always has.
int CalendarWeekday(std::uint16_t iWeekday)
{
    const int target = iWeekday + 2;
    return target > 7 ? target - 7 : target;
}

std::uint16_t RecordWeekday(int iCalendarWeekday)
{
    return static_cast<std::uint16_t>((iCalendarWeekday + 5) % 7);
}

int CalendarWeekdayOf(local_days date) { return static_cast<int>(weekday{date}.c_encoding()) + 1; }

int DaysInMonth(local_days date)
{
    const year_month_day ymd{date};
    return static_cast<int>(
        static_cast<unsigned>(year_month_day_last{ymd.year(), month_day_last{ymd.month()}}.day()));
}

std::uint16_t InitialFaelligStatus(bool bRegular, std::string_view sEnteredDate, std::int16_t iMeldezeit,
                                   bool bDone)
{
    const TLocalTime now = ClockNow();
    const local_days date = EnteredDateToDate(sEnteredDate);
    if (!bRegular && now > date && bDone)
        return kDueClosed;
    if (date - days{iMeldezeit} > now)
        return kDuePending;
    if (bDone)
        return kDueClosed;
    return kDuePending;
}

namespace {

// UpdateFaellig; true when the record's date key and entered date are
// calendar dates, before as after (every key it writes is one).
bool Update(TTermin& t, TLocalTime now)
{
    // A damaged or foreign record stays as it is, so that it cannot stop the
    // evaluation of the others. Each date is read once, where it lies.
    const std::optional<local_days> keyDate = ReadDateKey(t.DateKeyView());
    if (!keyDate)
        return false;
    const std::optional<local_days> entered = ReadEnteredDate(t.EnteredDateView());
    if (!entered)
        return false;
    // An entered date that reads as a day but is not in its layout
    // ("8.4.1997") rearranges into no date key.
    const bool bFromEntered = KeyIsEnteredDate(t);
    std::string enteredKey;
    std::optional<local_days> enteredKeyDate;
    if (bFromEntered) {
        const std::string_view s = t.EnteredDateView();
        enteredKey = EnteredDateToDateKey(s);
        // In its layout (dd.mm.yyyy) the entered date rearranges into a key of
        // the same parts, which reads as the date already read.
        if (s.size() == 10 && s[2] == '.' && s[5] == '.')
            enteredKeyDate = entered;
        else
            enteredKeyDate = ReadDateKey(enteredKey);
        if (!enteredKeyDate)
            return true;
    }

    std::uint16_t state = t.DueState();
    if (state == kDueDue && t.Done() != 0)
        state = kDueClosed;
    // A closed regular appointment whose date has passed waits for its next date.
    if (state == kDueClosed && t.Regular() != kOneOff && now > *keyDate)
        state = kDuePending;
    if (state == kDuePending) {
        std::string key;
        local_days date;
        if (bFromEntered) {
            key = enteredKey;
            date = *enteredKeyDate;
        } else {
            date = NextOccurrence(t, now, entered);
            key = DateToDateKey(date);
            const int y = static_cast<int>(year_month_day{date}.year());
            if (y < 1 || y > 9999)
                date = DateKeyToDate(key);  // no calendar date as a key: throws as ever
        }
        t.SetDateKey(key);
        if (date - days{t.Meldezeit()} <= now) {
            t.SetDone(0);
            state = kDueDue;
        }
    }
    if (state != t.DueState())
        t.SetDueState(state);
    return true;
}

}  // namespace

void UpdateFaellig(TTermin& t) { Update(t, ClockNow()); }

bool UpdateFaelligIsDue(TTermin& t) { return UpdateFaelligIsDue(t, ClockNow()); }

bool UpdateFaelligIsDue(TTermin& t, TLocalTime now)
{
    // A closed one-off appointment stays closed whatever its dates say; most
    // of a long-kept file is such.
    if (t.DueState() == kDueClosed && t.Regular() == kOneOff)
        return false;
    return Update(t, now) && t.DueState() == kDueDue && t.Done() == 0;
}

std::string GetFaellDat(const TTermin& t) { return FaellDat(t, ClockNow()); }

std::string GetFaellDat(const TTermin& t, TLocalTime now) { return FaellDat(t, now); }

bool IsFaellig(const TTermin& t)
{
    return t.DueState() == kDueDue && t.Done() == 0 && ReadDateKey(t.DateKeyView()) &&
           ReadEnteredDate(t.EnteredDateView());
}

std::vector<TOccurrence> Occurrences(const TTermin& t, local_days today, local_days end)
{
    std::vector<TOccurrence> out;
    const std::uint16_t state = t.DueState();
    if (t.Deleted() != 0 || state > kDueDue || !IsDateKey(t.DateKey()) || !IsEnteredDate(t.EnteredDate()))
        return out;
    const days notice{t.Meldezeit()};
    // Due and done is closed at the next evaluation.
    const bool bClosed = state == kDueClosed || (state == kDueDue && t.Done() != 0);
    const auto add = [&](local_days d, local_days notBefore, bool bDone) {
        if (d >= today && d < end)
            out.push_back({d, std::max(d - notice, notBefore), bDone});
    };
    if (t.Regular() == kOneOff || t.Interval() > kIntervalYearly) {
        if (IsDateKey(GetFaellDat(t))) {
            const local_days d = DateKeyToDate(GetFaellDat(t));
            add(d, d - notice, bClosed);
        }
        return out;
    }
    const local_days key = DateKeyToDate(t.DateKey());
    // Past the date key, the next date comes once the overdue one is done:
    // today at the earliest.
    local_days day = today;
    if (key >= today) {
        add(key, key - notice, bClosed);
        day = key;
    }
    // Each further occurrence is the one the rules give on the day of the
    // previous one (at any time after 00:00): the first after that day.
    for (;;) {
        const local_days next = DateKeyToDate(GetFaellDat(t, day + hours{12}));
        if (next >= end)
            break;
        add(next, day, false);
        day = next;
    }
    return out;
}
