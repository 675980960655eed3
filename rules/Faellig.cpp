#include "rules/Faellig.h"

#include "base/Values.h"
#include "rules/Clock.h"
#include "rules/Datum.h"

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

// The next due date of a regular record, seen at `now`.
local_days NextOccurrence(const TTermin& t, TLocalTime now)
{
    const local_days today = floor<days>(now);
    switch (t.Interval()) {
    case kIntervalWeekly: {
        // The record counts 0 = Monday; the rule counts 1 = Sunday .. 7 = Saturday.
        int target = t.Weekday() + 2;
        if (target > 7)
            target -= 7;
        const int cur = static_cast<int>(weekday{today}.c_encoding()) + 1;
        local_days next = today + days{target - cur};
        if (target <= cur)
            next += days{7};
        return next;
    }
    case kIntervalMonthly: {
        // Whole days, not clamped: day 31 in a 30-day month runs into the next one.
        const int dayNo =
            static_cast<int>(static_cast<unsigned>(year_month_day{EnteredDateToDate(t.EnteredDate())}.day()));
        const int cur = static_cast<int>(static_cast<unsigned>(year_month_day{today}.day()));
        local_days next = today + days{dayNo - cur};
        if (dayNo <= cur)
            next += days{DaysInMonth(today)};
        return next;
    }
    default: {  // kIntervalYearly
        const year_month_day entered{EnteredDateToDate(t.EnteredDate())};
        const year thisYear = year_month_day{today}.year();
        const local_days thisTime = DateInYear(thisYear, entered.month(), entered.day());
        if (now > thisTime)
            return DateInYear(thisYear + years{1}, entered.month(), entered.day());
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

void UpdateFaellig(TTermin& t)
{
    const TLocalTime now = ClockNow();
    // A damaged or foreign record stays as it is, so that it cannot stop the
    // evaluation of the others.
    if (!IsDateKey(t.DateKey()) || !IsEnteredDate(t.EnteredDate()))
        return;
    // An entered date that reads as a day but is not in its layout
    // ("8.4.1997") rearranges into no date key.
    if (KeyIsEnteredDate(t) && !IsDateKey(EnteredDateToDateKey(t.EnteredDate())))
        return;

    std::uint16_t state = t.DueState();
    if (state == kDueDue && t.Done() != 0)
        state = kDueClosed;
    if (state == kDueClosed && t.Regular() != kOneOff && now > DateKeyToDate(t.DateKey())) {
        t.SetDateKey(FaellDat(t, now));
        state = kDuePending;
    }
    if (state == kDuePending) {
        const std::string key = FaellDat(t, now);
        t.SetDateKey(key);
        if (DateKeyToDate(key) - days{t.Meldezeit()} <= now) {
            t.SetDone(0);
            state = kDueDue;
        }
    }
    if (state != t.DueState())
        t.SetDueState(state);
}

std::string GetFaellDat(const TTermin& t) { return FaellDat(t, ClockNow()); }

std::string GetFaellDat(const TTermin& t, TLocalTime now) { return FaellDat(t, now); }

bool IsFaellig(const TTermin& t)
{
    return t.DueState() == kDueDue && t.Done() == 0 && IsDateKey(t.DateKey()) &&
           IsEnteredDate(t.EnteredDate());
}
