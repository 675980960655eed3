#include "cli/Mapping.h"

#include "base/Cp1252.h"
#include "rules/Datum.h"
#include "rules/Faellig.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string_view>
#include <tuple>

using namespace std::chrono;

namespace {

// The edit window's Meldezeit field holds two characters.
constexpr int kMinMeldezeit = -9;
constexpr int kMaxMeldezeit = 99;

// ---- time ----

std::time_t LocalToTimeT(TLocalTime t)
{
    const local_days day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss hms{t - day};
    std::tm tm{};
    tm.tm_year = static_cast<int>(ymd.year()) - 1900;
    tm.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
    tm.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
    tm.tm_hour = static_cast<int>(hms.hours().count());
    tm.tm_min = static_cast<int>(hms.minutes().count());
    tm.tm_sec = static_cast<int>(hms.seconds().count());
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// None when the moment lies beyond what the system's calendar can say.
std::optional<TLocalTime> TimeTToLocal(std::time_t t)
{
    std::tm tm{};
    if (!localtime_r(&t, &tm))
        return std::nullopt;
    const local_days date{year{tm.tm_year + 1900} / month{static_cast<unsigned>(tm.tm_mon + 1)} /
                          day{static_cast<unsigned>(tm.tm_mday)}};
    return date + hours{tm.tm_hour} + minutes{tm.tm_min} + seconds{tm.tm_sec};
}

icaltimetype DateValue(local_days d)
{
    const year_month_day ymd{d};
    icaltimetype t = icaltime_null_date();
    t.year = static_cast<int>(ymd.year());
    t.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    t.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    return t;
}

icaltimetype UtcValue(TLocalTime t)
{
    return icaltime_from_timet_with_zone(LocalToTimeT(t), 0, icaltimezone_get_utc_timezone());
}

// The calendar day of an iCalendar time's own fields, none when they are no
// day: libical hands on what it read without checking it.
std::optional<local_days> OwnDay(const icaltimetype& t)
{
    if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t) || t.year < 1 || t.month < 1 || t.month > 12 ||
        t.day < 1 || t.day > 31)
        return std::nullopt;
    const year_month_day ymd{year{t.year}, month{static_cast<unsigned>(t.month)},
                             day{static_cast<unsigned>(t.day)}};
    if (!ymd.ok())
        return std::nullopt;
    return local_days{ymd};
}

// An iCalendar time as local wall time: a floating time as it stands, one
// with a zone (UTC or a TZID) converted to the local zone. None when its
// fields are no moment.
std::optional<TLocalTime> ToLocal(const icaltimetype& t)
{
    const std::optional<local_days> day = OwnDay(t);
    if (!day)
        return std::nullopt;
    if (t.is_date)
        return *day + seconds{0};
    if (t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 60)
        return std::nullopt;
    if (!t.zone)
        return *day + hours{t.hour} + minutes{t.minute} + seconds{t.second};
    return TimeTToLocal(icaltime_as_timet_with_zone(t, t.zone));
}

// ---- export ----

// The day of the month (29 to 31) from which a monthly appointment runs
// into the next month where a month is shorter; 0 for any other day.
int SpillingDay(local_days entered)
{
    const int iDay = static_cast<int>(static_cast<unsigned>(year_month_day{entered}.day()));
    return iDay >= 29 ? iDay : 0;
}

// The date on which a monthly appointment on day iDay falls for the month of
// first when that month is shorter: the days beyond its end run on into the
// next month. None when the month has the day.
std::optional<local_days> SpilledDate(local_days first, int iDay)
{
    if (DaysInMonth(first) >= iDay)
        return std::nullopt;
    return first + days{iDay - 1};
}

bool IsLeapDay(local_days d)
{
    const year_month_day ymd{d};
    return ymd.month() == February && ymd.day() == day{29};
}

bool IsLastOfFebruary(local_days d)
{
    const year_month_day ymd{d};
    return ymd.month() == February && static_cast<int>(static_cast<unsigned>(ymd.day())) == DaysInMonth(d);
}

// The same day n years later; 29 February as the last day of February.
local_days YearsLater(local_days d, int n)
{
    year_month_day ymd = year_month_day{d} + years{n};
    if (!ymd.ok())
        ymd = ymd.year() / ymd.month() / last;
    return local_days{ymd};
}

// True when the record's done mark counts: one on an appointment whose
// notice has not begun is cleared when it begins.
bool HoldsDone(const TTermin& t) { return t.Done() != 0 && t.DueState() != kDuePending; }

// The first date the due rules show of a regular record from today on, as
// Occurrences gives it; none for a record they never show.
std::optional<local_days> FirstShown(const TTermin& t, local_days today)
{
    const std::optional<local_days> key = ReadDateKey(t.DateKeyView());
    if (!key || t.DueState() > kDueDue)
        return std::nullopt;
    if (*key >= today)
        return key;
    return ReadDateKey(GetFaellDat(t, today + hours{12}));
}

// The X- property that keeps a weekly appointment's entered date.
constexpr const char* kEnteredName = "X-ZELMORA-ENTERED";

// ---- import ----

// A name in a message is cut after this many characters.
constexpr int kNameChars = 80;

// The properties the mapping reads, in the event and in its alarms.
constexpr std::string_view kReadProperties[] = {
    "DTSTART", "DTEND",   "DURATION", "RRULE",  "RDATE",   "EXDATE",       "RECURRENCE-ID",
    "STATUS",  "SUMMARY", "UID",      "ACTION", "TRIGGER", "ACKNOWLEDGED", kEnteredName};

// The property that libical's error text names: "Can't parse as DATE value
// in DTSTART property. ...", "No value for RRULE property. ...", "Invalid
// VALUE type for property DTSTART: ...". None for a text of another form.
std::optional<std::string_view> ErrorProperty(std::string_view t)
{
    const auto word = [](std::string_view s) { return !s.empty() && s.find(' ') == std::string_view::npos; };
    if (const std::size_t at = t.find("for property "); at != std::string_view::npos) {
        const std::string_view rest = t.substr(at + 13);
        if (const std::string_view name = rest.substr(0, rest.find(':')); word(name))
            return name;
    }
    if (const std::size_t at = t.find(" property"); at != std::string_view::npos) {
        const std::size_t from = t.rfind(' ', at - 1);
        if (from != std::string_view::npos)
            if (const std::string_view name = t.substr(from + 1, at - from - 1); word(name) && name != "in")
                return name;
    }
    return std::nullopt;
}

// The first property the mapping reads whose value libical could not read:
// it drops such a property and leaves an X-LIC-ERROR naming it, so that
// what remains of the event would say another appointment. A value error
// whose property cannot be told counts as one of them.
std::optional<std::string> UnreadProperty(icalcomponent* c)
{
    for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_XLICERROR_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_XLICERROR_PROPERTY)) {
        const char* text = icalproperty_get_xlicerror(p);
        const std::optional<std::string_view> name = ErrorProperty(text ? text : "");
        if (name) {
            if (std::find(std::begin(kReadProperties), std::end(kReadProperties), *name) !=
                std::end(kReadProperties))
                return std::string(*name);
            continue;
        }
        icalparameter* type = icalproperty_get_first_parameter(p, ICAL_XLICERRORTYPE_PARAMETER);
        const icalparameter_xlicerrortype kind =
            type ? icalparameter_get_xlicerrortype(type) : ICAL_XLICERRORTYPE_NONE;
        if (kind == ICAL_XLICERRORTYPE_VALUEPARSEERROR || kind == ICAL_XLICERRORTYPE_PARAMETERVALUEPARSEERROR)
            return std::string("ein Wert");
    }
    for (icalcomponent* a = icalcomponent_get_first_component(c, ICAL_VALARM_COMPONENT); a;
         a = icalcomponent_get_next_component(c, ICAL_VALARM_COMPONENT))
        if (std::optional<std::string> name = UnreadProperty(a))
            return name;
    return std::nullopt;
}

// The TZID of a start with a zone that neither the calendar nor libical
// knows: libical then takes its time as floating.
std::optional<std::string> UnknownZone(icalcomponent* ev, const icaltimetype& start)
{
    icalproperty* p = icalcomponent_get_first_property(ev, ICAL_DTSTART_PROPERTY);
    icalparameter* tzid = p ? icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER) : nullptr;
    const char* name = tzid ? icalparameter_get_tzid(tzid) : nullptr;
    if (!name || start.is_date || start.zone)
        return std::nullopt;
    return std::string(name);
}

// X-ZELMORA-ENTERED as this program writes it (a date as text), or as
// another calendar may write it back (typed as a DATE or a DATE-TIME): the
// day as it is written. None for anything else.
std::optional<local_days> EnteredValue(icalproperty* p)
{
    const icalvalue* v = icalproperty_get_value(p);
    if (!v)
        return std::nullopt;
    switch (icalvalue_isa(v)) {
    case ICAL_DATE_VALUE:
        return OwnDay(icalvalue_get_date(v));
    case ICAL_DATETIME_VALUE:
        return OwnDay(icalvalue_get_datetime(v));
    case ICAL_X_VALUE:
    case ICAL_TEXT_VALUE: {
        // libical asserts on a missing text; a date is eight digits.
        const char* s = icalvalue_isa(v) == ICAL_X_VALUE ? icalvalue_get_x(v) : icalvalue_get_text(v);
        if (!s || std::string_view(s).size() != 8)
            return std::nullopt;
        const icaltimetype t = icaltime_from_string(s);
        return t.is_date ? OwnDay(t) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

bool IsEmptyList(const short* list) { return list[0] == ICAL_RECURRENCE_ARRAY_MAX; }

bool IsList(const short* list, int value) { return list[0] == value && list[1] == ICAL_RECURRENCE_ARRAY_MAX; }

// The kind of the event's rule, or the reason why there is none of the three.
// iShift is the days from the start's own date to its local date: the
// weekday of a weekly rule moves with it.
std::optional<std::string> ReadRule(icalcomponent* ev, int iShift, std::optional<local_days> entered,
                                    TMappedAppointment& e)
{
    icalproperty* p = icalcomponent_get_first_property(ev, ICAL_RRULE_PROPERTY);
    if (!p)
        return std::nullopt;
    if (icalcomponent_get_next_property(ev, ICAL_RRULE_PROPERTY))
        return "mehr als eine Wiederholungsregel";
    const icalrecurrencetype r = icalproperty_get_rrule(p);
    // libical writes no text for a rule without a frequency.
    const char* sText = icalrecurrencetype_as_string(const_cast<icalrecurrencetype*>(&r));
    const std::string sRule = "Wiederholung " + std::string(sText ? sText : "");
    if (r.freq != ICAL_WEEKLY_RECURRENCE && r.freq != ICAL_MONTHLY_RECURRENCE &&
        r.freq != ICAL_YEARLY_RECURRENCE)
        return sRule + " ist nicht wöchentlich, monatlich oder jährlich";
    if (r.count != 0 || !icaltime_is_null_time(r.until))
        return sRule + " endet; Zelmora wiederholt ohne Ende";
    if (r.interval != 1)
        return sRule + " lässt Termine aus; Zelmora wiederholt jede Woche, jeden Monat oder jedes Jahr";
    const std::string sBeyond = sRule + " wiederholt sich anders als am Tag des Beginns";
    if (!IsEmptyList(r.by_second) || !IsEmptyList(r.by_minute) || !IsEmptyList(r.by_hour) ||
        !IsEmptyList(r.by_year_day) || !IsEmptyList(r.by_week_no) || !IsEmptyList(r.by_set_pos))
        return sBeyond;
    const year_month_day ymd{e.date};
    const int iDay = static_cast<int>(static_cast<unsigned>(ymd.day()));
    const int iMonth = static_cast<int>(static_cast<unsigned>(ymd.month()));
    const bool bMonthDay = IsEmptyList(r.by_month_day) || IsList(r.by_month_day, iDay);
    switch (r.freq) {
    case ICAL_WEEKLY_RECURRENCE: {
        if (!IsEmptyList(r.by_month_day) || !IsEmptyList(r.by_month))
            return sBeyond;
        int iWeekday = CalendarWeekdayOf(e.date);
        if (!IsEmptyList(r.by_day)) {
            if (r.by_day[1] != ICAL_RECURRENCE_ARRAY_MAX || icalrecurrencetype_day_position(r.by_day[0]) != 0)
                return sBeyond;
            const int iOwn = static_cast<int>(icalrecurrencetype_day_day_of_week(r.by_day[0]));
            iWeekday = ((iOwn - 1 + iShift) % 7 + 7) % 7 + 1;
        }
        e.iInterval = kIntervalWeekly;
        e.iWeekday = RecordWeekday(iWeekday);
        break;
    }
    case ICAL_MONTHLY_RECURRENCE:
        if (!IsEmptyList(r.by_day) || !IsEmptyList(r.by_month) || !bMonthDay)
            return sBeyond;
        e.iInterval = kIntervalMonthly;
        break;
    case ICAL_YEARLY_RECURRENCE:
        // The last day of February from a 29 February: the due rules' 28th in
        // a common year.
        if ((IsLeapDay(e.date) || (entered && IsLeapDay(*entered) && IsLastOfFebruary(e.date))) &&
            IsEmptyList(r.by_day) && IsList(r.by_month, 2) && IsList(r.by_month_day, -1)) {
            e.iInterval = kIntervalYearly;
            break;
        }
        if (!IsEmptyList(r.by_day) || !bMonthDay || !(IsEmptyList(r.by_month) || IsList(r.by_month, iMonth)))
            return sBeyond;
        e.iInterval = kIntervalYearly;
        break;
    default:
        return sBeyond;
    }
    e.iRegular = kRegular;
    return std::nullopt;
}

// Added dates are the export's own: a monthly appointment on the 29th to
// 31st on the days it runs into the next month. Excluded dates are only the
// start of a weekly one whose start is off its weekday (as exports of
// earlier versions wrote it). Any other is beyond the kinds.
std::optional<std::string> ReadExceptions(icalcomponent* ev, const TMappedAppointment& e)
{
    const int iDay = e.iRegular != kOneOff && e.iInterval == kIntervalMonthly ? SpillingDay(e.date) : 0;
    for (icalproperty* p = icalcomponent_get_first_property(ev, ICAL_RDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(ev, ICAL_RDATE_PROPERTY)) {
        const icaldatetimeperiodtype v = icalproperty_get_rdate(p);
        const std::optional<TLocalTime> when = ToLocal(v.time);
        if (!iDay || !when)
            return "zusätzliche Termine (RDATE)";
        const local_days d = floor<days>(*when);
        const local_days monthBefore{(year_month_day{d} - months{1}).year() /
                                     (year_month_day{d} - months{1}).month() / 1};
        if (SpilledDate(monthBefore, iDay) != d)
            return "zusätzliche Termine (RDATE)";
    }
    for (icalproperty* p = icalcomponent_get_first_property(ev, ICAL_EXDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(ev, ICAL_EXDATE_PROPERTY)) {
        const std::optional<TLocalTime> x = ToLocal(icalproperty_get_exdate(p));
        if (e.iInterval != kIntervalWeekly || e.iRegular == kOneOff || !x || floor<days>(*x) != e.date)
            return "ausgenommene Termine (EXDATE)";
    }
    return std::nullopt;
}

// The earliest display alarm: its Meldezeit (the days from the day it goes
// off to the date) and whether it is acknowledged.
// The result is the alarm's days before clamping, none without an alarm;
// iChosen its place among the event's alarms.
std::optional<int> ReadAlarms(icalcomponent* ev, TLocalTime start, TMappedAppointment& e, int& iChosen)
{
    std::optional<int> best;
    std::optional<local_days> acknowledged;
    int iAt = -1;
    for (icalcomponent* a = icalcomponent_get_first_component(ev, ICAL_VALARM_COMPONENT); a;
         a = icalcomponent_get_next_component(ev, ICAL_VALARM_COMPONENT)) {
        ++iAt;
        icalproperty* action = icalcomponent_get_first_property(a, ICAL_ACTION_PROPERTY);
        icalproperty* trigger = icalcomponent_get_first_property(a, ICAL_TRIGGER_PROPERTY);
        if (!action || !trigger || icalproperty_get_action(action) != ICAL_ACTION_DISPLAY)
            continue;
        const icaltriggertype trg = icalproperty_get_trigger(trigger);
        TLocalTime when;
        if (!icaltime_is_null_time(trg.time)) {
            const std::optional<TLocalTime> at = ToLocal(trg.time);
            if (!at)
                continue;
            when = *at;
        } else {
            TLocalTime base = start;
            const icalparameter* related = icalproperty_get_first_parameter(trigger, ICAL_RELATED_PARAMETER);
            if (related && icalparameter_get_related(related) == ICAL_RELATED_END)
                base = ToLocal(icalcomponent_get_dtend(ev)).value_or(start);
            // Weeks and days as libical counts them, without its int's overflow.
            const icaldurationtype& d = trg.duration;
            const seconds length =
                days{7LL * d.weeks + d.days} + hours{d.hours} + minutes{d.minutes} + seconds{d.seconds};
            when = base + (d.is_neg ? -length : length);
        }
        // Far beyond the field either way: the note tells the days up to a limit.
        const int iDays =
            static_cast<int>(std::clamp<std::int64_t>((e.date - floor<days>(when)).count(), -99999, 99999));
        if (!best || iDays > *best) {
            best = iDays;
            iChosen = iAt;
            acknowledged.reset();
            if (icalproperty* ack = icalcomponent_get_first_property(a, ICAL_ACKNOWLEDGED_PROPERTY)) {
                const std::optional<TLocalTime> when = ToLocal(icalproperty_get_acknowledged(ack));
                acknowledged = when ? floor<days>(*when) : e.date;
            }
        }
    }
    if (best) {
        e.iMeldezeit = static_cast<std::int16_t>(std::clamp(*best, kMinMeldezeit, kMaxMeldezeit));
        e.iDone = acknowledged ? 1 : 0;
        e.acknowledged = acknowledged;
    }
    return best;
}

// The text as the edit window keeps it: Windows-1252, control characters as
// blanks (a list line is one line), at most 80 bytes. bReplaced: a character
// beyond Windows-1252 became "?".
std::string ReadText(const char* sSummary, bool& bCut, bool& bReplaced)
{
    const std::string_view sIn = sSummary ? sSummary : "";
    std::string s = Utf8ToCp1252(sIn);
    bReplaced = std::count(s.begin(), s.end(), '?') > std::count(sIn.begin(), sIn.end(), '?');
    std::replace_if(
        s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }, ' ');
    bCut = s.size() > TTermin::kTextCapacity;
    if (bCut)
        s.resize(TTermin::kTextCapacity);
    return s;
}

}  // namespace

namespace {

// What the event of a record says, before it is made.
struct TEventParts {
    icaltimetype stamp;
    std::string sText;  // UTF-8, control characters as blanks
    local_days entered;
    local_days start;
    std::optional<icalrecurrencetype> rule;
    std::vector<local_days> rdates;
    icaltriggertype trigger;
    std::optional<icaltimetype> acknowledged;
};

// An export gives every event the same moment: converted once, as the
// conversion looks up the zone each time.
icaltimetype StampOf(TLocalTime now)
{
    thread_local std::optional<std::pair<TLocalTime, icaltimetype>> lastStamp;
    if (!lastStamp || lastStamp->first != now)
        lastStamp.emplace(now, UtcValue(now));
    return lastStamp->second;
}

// The dates of a monthly appointment on day iDay that fall on another day
// (the month is too short for it), within the years the event lists them.
std::vector<local_days> SpilledDates(const TTermin& t, int iDay, TLocalTime now)
{
    const local_days today = floor<days>(now);
    // The dates follow from the day of the month, the date key (or today,
    // past it) and today alone: many appointments share them.
    thread_local std::map<std::tuple<int, std::int64_t, std::int64_t>, std::vector<local_days>> known;
    const std::optional<local_days> key = ReadDateKey(t.DateKeyView());
    const auto id = std::make_tuple(iDay, key ? std::max(*key, today).time_since_epoch().count() : 0,
                                    today.time_since_epoch().count());
    const bool bShared = key && t.DueState() <= kDueDue;
    if (bShared)
        if (const auto it = known.find(id); it != known.end())
            return it->second;
    std::vector<local_days> dates;
    for (const TOccurrence& o : Occurrences(t, today, YearsLater(today, kRdateHorizonYears)))
        if (static_cast<int>(static_cast<unsigned>(year_month_day{o.date}.day())) != iDay)
            dates.push_back(o.date);
    if (bShared)
        known.emplace(id, dates);
    return dates;
}

// The rule of a regular appointment; a weekly one on a weekday starts on
// it, a monthly one on a day some months lack takes those months' dates.
icalrecurrencetype RuleOf(const TTermin& t, TLocalTime now, TEventParts& e)
{
    icalrecurrencetype rule;
    icalrecurrencetype_clear(&rule);
    if (t.Interval() == kIntervalWeekly && t.Weekday() <= 6) {
        // The first of its weekdays on or after the entered date: readers
        // start the rule on an occurrence of it.
        const int iDay = CalendarWeekday(t.Weekday());
        e.start = e.entered + days{(iDay - CalendarWeekdayOf(e.entered) + 7) % 7};
        rule.freq = ICAL_WEEKLY_RECURRENCE;
        rule.by_day[0] = static_cast<short>(iDay);
        rule.by_day[1] = ICAL_RECURRENCE_ARRAY_MAX;
    } else if (t.Interval() == kIntervalWeekly) {
        rule.freq = ICAL_WEEKLY_RECURRENCE;
    } else if (t.Interval() == kIntervalMonthly) {
        rule.freq = ICAL_MONTHLY_RECURRENCE;
        if (const int iDay = SpillingDay(e.entered))
            e.rdates = SpilledDates(t, iDay, now);
    } else {
        rule.freq = ICAL_YEARLY_RECURRENCE;
        if (IsLeapDay(e.entered)) {
            rule.by_month[0] = 2;
            rule.by_month[1] = ICAL_RECURRENCE_ARRAY_MAX;
            rule.by_month_day[0] = -1;
            rule.by_month_day[1] = ICAL_RECURRENCE_ARRAY_MAX;
        }
    }
    return rule;
}

// Entered ahead of the dates the rules show (they go by weekday, day and
// month only): the rule starts at the first of those, or at the last of its
// own dates before it, so that no other date comes first.
void StartAtFirstShown(const TTermin& t, TLocalTime now, TEventParts& e)
{
    const local_days today = floor<days>(now);
    const std::optional<local_days> first = e.start >= today ? FirstShown(t, today) : std::nullopt;
    if (!first || *first == e.start || (t.Interval() == kIntervalWeekly && t.Weekday() > 6))
        return;
    e.start = *first;
    const int iDay = static_cast<int>(static_cast<unsigned>(year_month_day{e.entered}.day()));
    if (t.Interval() == kIntervalMonthly &&
        static_cast<int>(static_cast<unsigned>(year_month_day{e.start}.day())) != iDay) {
        // A day that stands in for the rule's: its own is months before.
        year_month_day m = year_month_day{e.start} - months{1};
        m = m.year() / m.month() / 1;
        while (DaysInMonth(local_days{m}) < iDay)
            m -= months{1};
        e.start = local_days{m.year() / m.month() / day{static_cast<unsigned>(iDay)}};
    }
}

TEventParts PartsOf(const TTermin& t, TLocalTime now)
{
    TEventParts e;
    e.stamp = StampOf(now);
    e.entered = EnteredDateToDate(t.EnteredDate());
    e.start = e.entered;
    const bool bRegular = t.Regular() != kOneOff && t.Interval() <= kIntervalYearly;
    e.sText = Cp1252ToUtf8(t.Text());
    std::replace_if(
        e.sText.begin(), e.sText.end(),
        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }, ' ');
    if (bRegular) {
        e.rule = RuleOf(t, now, e);
        StartAtFirstShown(t, now, e);
    }

    e.trigger.time = icaltime_null_time();
    e.trigger.duration = icaldurationtype_null_duration();
    e.trigger.duration.is_neg = t.Meldezeit() > 0 ? 1 : 0;
    e.trigger.duration.days = static_cast<unsigned>(std::abs(t.Meldezeit()));
    // A done mark on an appointment whose notice has not begun is cleared
    // when it begins: the rules show that date.
    if (HoldsDone(t)) {
        // A regular one is done for the occurrence of its date key: the
        // moment its alarm goes off for it says which.
        e.acknowledged = e.stamp;
        if (bRegular && IsDateKey(t.DateKey()))
            e.acknowledged = UtcValue(DateKeyToDate(t.DateKey()) - days{t.Meldezeit()} + seconds{0});
    }
    return e;
}

// The properties that not every event has: after UID, DTSTAMP, DTSTART and
// SUMMARY of the event, after ACTION, DESCRIPTION and TRIGGER of its alarm.
void AddOptional(icalcomponent* ev, icalcomponent* alarm, const TEventParts& e)
{
    if (e.start != e.entered) {
        icalproperty* p = icalproperty_new_x(icaltime_as_ical_string(DateValue(e.entered)));
        icalproperty_set_x_name(p, kEnteredName);
        icalcomponent_add_property(ev, p);
    }
    if (e.rule)
        icalcomponent_add_property(ev, icalproperty_new_rrule(*e.rule));
    for (const local_days d : e.rdates) {
        icaldatetimeperiodtype rdate{};
        rdate.time = DateValue(d);
        rdate.period = icalperiodtype_null_period();
        icalcomponent_add_property(ev, icalproperty_new_rdate(rdate));
    }
    if (e.acknowledged)
        icalcomponent_add_property(alarm, icalproperty_new_acknowledged(*e.acknowledged));
}

}  // namespace

icalcomponent* EventOf(const TTermin& t, const std::string& sUid, TLocalTime now)
{
    const TEventParts e = PartsOf(t, now);
    icalcomponent* ev = icalcomponent_new(ICAL_VEVENT_COMPONENT);
    icalcomponent_add_property(ev, icalproperty_new_uid(sUid.c_str()));
    icalcomponent_add_property(ev, icalproperty_new_dtstamp(e.stamp));
    icalcomponent_add_property(ev, icalproperty_new_dtstart(DateValue(e.start)));
    icalcomponent_add_property(ev, icalproperty_new_summary(e.sText.c_str()));
    icalcomponent* alarm = icalcomponent_new(ICAL_VALARM_COMPONENT);
    icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
    icalcomponent_add_property(alarm, icalproperty_new_description(e.sText.c_str()));
    icalcomponent_add_property(alarm, icalproperty_new_trigger(e.trigger));
    AddOptional(ev, alarm, e);
    icalcomponent_add_component(ev, alarm);
    return ev;
}

namespace {

// The text of a property, as libical writes it.
std::string PropertyText(icalproperty* p)
{
    char* line = icalproperty_as_ical_string_r(p);
    std::string s = line;
    std::free(line);
    return s;
}

// Appends the text of a property, as libical writes it, to out.
void AppendPropertyText(icalproperty* p, std::string& out)
{
    char* line = icalproperty_as_ical_string_r(p);
    out += line;
    std::free(line);
}

// The text of a property made of a value, freed again.
std::string MadeText(icalproperty* p)
{
    std::string s = PropertyText(p);
    icalproperty_free(p);
    return s;
}

// Gives the text property p the value s in place: the same line as a new
// value would give, without making and freeing one per event.
void SetText(icalproperty* p, const std::string& s)
{
    icalvalue_set_text(icalproperty_get_value(p), s.c_str());
}

std::int64_t DayNumber(local_days d) { return d.time_since_epoch().count(); }

}  // namespace

TEventText::TEventText()
    : uid_(icalproperty_new_uid("x")), summary_(icalproperty_new_summary("x")),
      description_(icalproperty_new_description("x"))
{
    actionLine_ = MadeText(icalproperty_new_action(ICAL_ACTION_DISPLAY));
}

TEventText::~TEventText()
{
    icalproperty_free(uid_);
    icalproperty_free(summary_);
    icalproperty_free(description_);
}

namespace {

bool AtMostOne(const short* list)
{
    return list[0] == ICAL_RECURRENCE_ARRAY_MAX || list[1] == ICAL_RECURRENCE_ARRAY_MAX;
}
bool NoEntry(const short* list) { return list[0] == ICAL_RECURRENCE_ARRAY_MAX; }

// The rules the export makes have a frequency and at most one weekday, day
// and month: those are known by these four values. Any other rule has no key
// and is written each time.
std::optional<std::int64_t> RuleKey(const icalrecurrencetype& r)
{
    if (r.interval != 1 || r.count != 0 || !icaltime_is_null_time(r.until) || r.rscale != nullptr ||
        r.week_start != ICAL_MONDAY_WEEKDAY || !AtMostOne(r.by_day) || !AtMostOne(r.by_month) ||
        !AtMostOne(r.by_month_day) || !NoEntry(r.by_second) || !NoEntry(r.by_minute) || !NoEntry(r.by_hour) ||
        !NoEntry(r.by_year_day) || !NoEntry(r.by_week_no) || !NoEntry(r.by_set_pos))
        return std::nullopt;
    return (static_cast<std::int64_t>(r.freq) << 48) |
           (static_cast<std::int64_t>(r.by_day[0] & 0xffff) << 32) |
           (static_cast<std::int64_t>(r.by_month[0] & 0xffff) << 16) |
           static_cast<std::int64_t>(r.by_month_day[0] & 0xffff);
}

}  // namespace

void TEventText::Append(const TTermin& t, const std::string& sUid, TLocalTime now, std::string& out)
{
    // As icalcomponent_as_ical_string_r writes EventOf's event: each line as
    // libical writes its property, a line whose value came before taken as
    // it was written then.
    const TEventParts e = PartsOf(t, now);
    const auto cached = [&out](std::map<std::int64_t, std::string>& lines, std::int64_t key, auto make) {
        auto it = lines.find(key);
        if (it == lines.end())
            it = lines.emplace(key, make()).first;
        out += it->second;
    };
    out += "BEGIN:VEVENT\r\n";
    SetText(uid_, sUid);
    AppendPropertyText(uid_, out);
    if (stampLine_.empty() || icaltime_compare(stamp_, e.stamp) != 0) {
        stamp_ = e.stamp;
        stampLine_ = MadeText(icalproperty_new_dtstamp(e.stamp));
    }
    out += stampLine_;
    cached(dateLines_[0], DayNumber(e.start),
           [&] { return MadeText(icalproperty_new_dtstart(DateValue(e.start))); });
    SetText(summary_, e.sText);
    AppendPropertyText(summary_, out);
    if (e.start != e.entered)
        cached(dateLines_[1], DayNumber(e.entered), [&] {
            icalproperty* p = icalproperty_new_x(icaltime_as_ical_string(DateValue(e.entered)));
            icalproperty_set_x_name(p, kEnteredName);
            return MadeText(p);
        });
    if (e.rule) {
        const icalrecurrencetype& r = *e.rule;
        if (const std::optional<std::int64_t> key = RuleKey(r))
            cached(ruleLines_, *key, [&] { return MadeText(icalproperty_new_rrule(r)); });
        else
            out += MadeText(icalproperty_new_rrule(r));
    }
    for (const local_days d : e.rdates)
        cached(dateLines_[2], DayNumber(d), [&] {
            icaldatetimeperiodtype rdate{};
            rdate.time = DateValue(d);
            rdate.period = icalperiodtype_null_period();
            return MadeText(icalproperty_new_rdate(rdate));
        });
    out += "BEGIN:VALARM\r\n";
    out += actionLine_;
    SetText(description_, e.sText);
    AppendPropertyText(description_, out);
    const std::int64_t trigger = e.trigger.duration.is_neg
                                     ? -static_cast<std::int64_t>(e.trigger.duration.days)
                                     : static_cast<std::int64_t>(e.trigger.duration.days);
    cached(triggerLines_, trigger, [&] { return MadeText(icalproperty_new_trigger(e.trigger)); });
    if (e.acknowledged)
        cached(ackLines_, icaltime_as_timet(*e.acknowledged),
               [&] { return MadeText(icalproperty_new_acknowledged(*e.acknowledged)); });
    out += "END:VALARM\r\nEND:VEVENT\r\n";
}

namespace {

// A zone that changes its offset at most a few times a year, as every real
// one does: libical expands a zone's rules from their start up to the moment
// it converts, and a rule of every second since 1970 would hold a conversion
// for hours. A rule falls on a day of one month a year (a weekday of it, or
// the one of a week of days), from 1600 on; a zone has a few rules and at
// most some hundred parts.
bool TameZone(icalcomponent* zone)
{
    constexpr int kZonePartsMost = 500, kZoneRulesMost = 10;
    const auto count = []<std::size_t N>(const short(&list)[N]) {
        std::size_t n = 0;
        while (n < N && list[n] != ICAL_RECURRENCE_ARRAY_MAX)
            ++n;
        return n;
    };
    int iParts = 0, iRules = 0;
    for (icalcomponent* part = icalcomponent_get_first_component(zone, ICAL_ANY_COMPONENT); part;
         part = icalcomponent_get_next_component(zone, ICAL_ANY_COMPONENT)) {
        if (++iParts > kZonePartsMost)
            return false;
        // Read before the walk through the rules: it moves the part's one walk of its properties.
        const icaltimetype start = icalcomponent_get_dtstart(part);
        for (icalproperty* p = icalcomponent_get_first_property(part, ICAL_RRULE_PROPERTY); p;
             p = icalcomponent_get_next_property(part, ICAL_RRULE_PROPERTY)) {
            const icalrecurrencetype r = icalproperty_get_rrule(p);
            const std::size_t iMonths = count(r.by_month), iWeekdays = count(r.by_day);
            if (++iRules > kZoneRulesMost || r.freq != ICAL_YEARLY_RECURRENCE || r.interval < 1 ||
                !IsEmptyList(r.by_second) || !IsEmptyList(r.by_minute) || !IsEmptyList(r.by_hour) ||
                !IsEmptyList(r.by_year_day) || !IsEmptyList(r.by_week_no) || iMonths > 1 || iWeekdays > 1 ||
                (iMonths == 0 && iWeekdays > 0) || count(r.by_month_day) > (iWeekdays == 1 ? 7u : 1u) ||
                icaltime_is_null_time(start) || start.year < 1600)
                return false;
        }
    }
    return true;
}

// Removes the zones of c (a calendar, or libical's root of several) that are
// not tame: a time in one of them reads as one in an unknown zone.
void DropWildZones(icalcomponent* c)
{
    std::vector<icalcomponent*> wild;
    for (icalcomponent* sub = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); sub;
         sub = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT)) {
        if (icalcomponent_isa(sub) == ICAL_VTIMEZONE_COMPONENT && !TameZone(sub))
            wild.push_back(sub);
        else if (icalcomponent_isa(sub) == ICAL_VCALENDAR_COMPONENT)
            DropWildZones(sub);
    }
    for (icalcomponent* zone : wild) {
        icalcomponent_remove_component(c, zone);
        icalcomponent_free(zone);
    }
}

}  // namespace

icalcomponent* ParseCalendar(const std::string& sText)
{
    icalerror_set_errors_are_fatal(0);
    icalcomponent* root = icalparser_parse_string(sText.c_str());
    if (root && icalcomponent_isa(root) == ICAL_VTIMEZONE_COMPONENT && !TameZone(root)) {
        icalcomponent_free(root);
        return nullptr;
    }
    if (root)
        DropWildZones(root);
    return root;
}

namespace {

// Why ev is no appointment to take as it stands: another kind of entry, a
// property that cannot be read, a changed occurrence of a series or a
// cancelled event.
std::optional<std::string> NotAnAppointment(icalcomponent* ev)
{
    switch (icalcomponent_isa(ev)) {
    case ICAL_VEVENT_COMPONENT:
        break;
    case ICAL_VTODO_COMPONENT:
        return "eine Aufgabe (VTODO) ist kein Termin";
    case ICAL_VJOURNAL_COMPONENT:
        return "ein Journaleintrag (VJOURNAL) ist kein Termin";
    default:
        return "kein Termin (VEVENT)";
    }
    if (const std::optional<std::string> name = UnreadProperty(ev))
        return *name + " nicht lesbar";
    if (icalcomponent_get_first_property(ev, ICAL_RECURRENCEID_PROPERTY))
        return "geänderter Einzeltermin einer Serie (RECURRENCE-ID)";
    if (icalcomponent_get_status(ev) == ICAL_STATUS_CANCELLED)
        return "abgesagt (STATUS:CANCELLED)";
    return std::nullopt;
}

// The entered date a regular export keeps beside a start off it, when it
// is one the record can hold: its year has four digits, as the start's.
std::optional<local_days> EnteredOf(icalcomponent* ev)
{
    std::optional<local_days> entered;
    for (icalproperty* p = icalcomponent_get_first_property(ev, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(ev, ICAL_X_PROPERTY)) {
        const char* name = icalproperty_get_x_name(p);
        if (!name || std::string_view(name) != kEnteredName)
            continue;
        if (const std::optional<local_days> d = EnteredValue(p);
            d && year_month_day{*d}.year() >= year{1000} && year_month_day{*d}.year() <= year{9999})
            entered = d;
    }
    return entered;
}

// The kept entered date becomes the appointment's date where its rule
// gives the same dates from it.
void TakeEnteredDate(const std::optional<local_days>& entered, TMappedAppointment& e)
{
    if (!entered || e.iRegular == kOneOff)
        return;
    const year_month_day x{*entered}, d{e.date};
    const bool bFits =
        e.iInterval == kIntervalWeekly || (e.iInterval == kIntervalMonthly && x.day() == d.day()) ||
        (e.iInterval == kIntervalYearly && ((x.month() == d.month() && x.day() == d.day()) ||
                                            (IsLeapDay(*entered) && IsLastOfFebruary(e.date))));
    if (bFits)
        e.date = *entered;
}

// The notes on dates the appointment shows otherwise than the event: a day
// some months or years lack, and the days after the first of a long event.
void NoteOtherDates(icalcomponent* ev, const TMappedAppointment& e, TLocalTime startLocal,
                    const std::string& sQuoted, std::vector<std::string>& notes)
{
    // A rule that other calendars keep to the months and years that have the
    // day: the due rules show the days that stand in for it too.
    if (e.iRegular != kOneOff && e.iInterval == kIntervalMonthly && SpillingDay(e.date) &&
        !icalcomponent_get_first_property(ev, ICAL_RDATE_PROPERTY))
        notes.push_back("In kürzeren Monaten am Anfang des nächsten Monats gemeldet: " + sQuoted);
    if (e.iRegular != kOneOff && e.iInterval == kIntervalYearly && IsLeapDay(e.date)) {
        icalproperty* p = icalcomponent_get_first_property(ev, ICAL_RRULE_PROPERTY);
        if (p && !IsList(icalproperty_get_rrule(p).by_month_day, -1))
            notes.push_back("In Gemeinjahren am 28. Februar gemeldet: " + sQuoted);
    }
    // The end is exclusive: an all-day event to the next day, or a timed one
    // to midnight, is one day.
    if (const std::optional<TLocalTime> end = ToLocal(icalcomponent_get_dtend(ev))) {
        const local_days lastDay = floor<days>(*end - seconds{1});
        if (lastDay > floor<days>(startLocal))
            notes.push_back("Mehrtägig, nur der erste Tag übernommen: " + sQuoted);
    }
}

}  // namespace

TEventReading ReadEvent(icalcomponent* ev)
{
    TEventReading r;
    TMappedAppointment& e = r.appointment;
    const auto skip = [&r](std::string why) {
        r.sSkipped = std::move(why);
        return r;
    };
    if (std::optional<std::string> why = NotAnAppointment(ev))
        return skip(std::move(*why));
    const icaltimetype start = icalcomponent_get_dtstart(ev);
    const std::optional<TLocalTime> startAt = ToLocal(start);
    if (!startAt)
        return skip("kein Datum (DTSTART)");
    const TLocalTime startLocal = *startAt;
    e.date = floor<days>(startLocal);
    const int iYear = static_cast<int>(year_month_day{e.date}.year());
    if (iYear < 1000 || iYear > 9999)
        return skip("das Jahr " + std::to_string(iYear) + " hat nicht vier Stellen");
    const local_days ownDate = *OwnDay(start);

    bool bCut = false, bReplaced = false;
    e.sText = ReadText(icalcomponent_get_summary(ev), bCut, bReplaced);
    if (e.sText.empty())
        return skip("kein Text (SUMMARY)");
    const std::string sQuoted = "\"" + Cp1252ToUtf8(e.sText) + "\"";
    if (bReplaced)
        r.notes.push_back("Zeichen außerhalb von Windows-1252 durch \"?\" ersetzt: " + sQuoted);
    if (bCut)
        r.notes.push_back("Text auf 80 Zeichen gekürzt: " + sQuoted);
    if (const std::optional<std::string> zone = UnknownZone(ev, start))
        r.notes.push_back("Zeitzone " + *zone + " unbekannt, die Uhrzeit als Ortszeit genommen: " + sQuoted);

    const std::optional<local_days> entered = EnteredOf(ev);
    if (auto why = ReadRule(ev, static_cast<int>((e.date - ownDate).count()), entered, e))
        return skip(*why);
    if (auto why = ReadExceptions(ev, e))
        return skip(*why);
    if (const auto days = ReadAlarms(ev, startLocal, e, r.iAlarm); days && *days != e.iMeldezeit)
        r.notes.push_back("Meldezeit " + std::to_string(*days) + " auf " + std::to_string(e.iMeldezeit) +
                          " Tage begrenzt: " + sQuoted);
    TakeEnteredDate(entered, e);
    NoteOtherDates(ev, e, startLocal, sQuoted, r.notes);
    return r;
}

TTermin RecordOf(const TMappedAppointment& a, std::int32_t lEntryNo)
{
    const bool bRegular = a.iRegular != kOneOff;
    TTermin t;
    t.SetEntryNo(lEntryNo);
    t.SetText(a.sText);
    t.SetRegular(a.iRegular);
    t.SetInterval(a.iInterval);
    t.SetWeekday(a.iWeekday);
    t.SetMeldezeit(a.iMeldezeit);
    // The save rules would apply a regular one's done mark to its first
    // date, long past, and clear it: it is put on its occurrence below.
    t.SetDone(bRegular ? 0 : a.iDone);
    const std::string sEntered = DateToEnteredDate(a.date);
    t.SetEnteredDate(sEntered);
    t.SetDateKey(EnteredDateToDateKey(sEntered));
    t.SetDueState(InitialFaelligStatus(bRegular, sEntered, a.iMeldezeit, t.Done() != 0));
    UpdateFaellig(t);
    if (bRegular && a.iDone != 0 && IsDateKey(t.DateKey())) {
        // Done for the occurrence of the date key when its alarm went off by
        // the acknowledged day; an older acknowledgement was for one past.
        const local_days notice = DateKeyToDate(t.DateKey()) - days{a.iMeldezeit};
        if (!a.acknowledged || notice <= *a.acknowledged) {
            t.SetDone(1);
            t.SetDueState(notice <= ClockNow() ? kDueClosed : kDuePending);
            UpdateFaellig(t);
        }
    }
    return t;
}

bool SameAppointment(const TTermin& t, const TMappedAppointment& a)
{
    if (t.Text() != a.sText || t.Regular() != a.iRegular || t.Meldezeit() != a.iMeldezeit ||
        !IsEnteredDate(t.EnteredDate()) || EnteredDateToDate(t.EnteredDate()) != a.date)
        return false;
    if (HoldsDone(t) != HoldsDone(RecordOf(a, t.EntryNo())))
        return false;
    if (a.iRegular == kOneOff)
        return true;
    return t.Interval() == a.iInterval && (a.iInterval != kIntervalWeekly || t.Weekday() == a.iWeekday);
}

std::string EventName(icalcomponent* ev)
{
    // One line of a message, whatever the other calendar wrote.
    const auto line = [](std::string_view s) {
        std::string out;
        int iChars = 0;
        for (const char c : s) {
            const bool bStart = (static_cast<unsigned char>(c) & 0xc0) != 0x80;
            if (bStart && ++iChars > kNameChars) {
                out += "…";
                break;
            }
            out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
        }
        return out;
    };
    const char* s = icalcomponent_get_summary(ev);
    if (s && *s)
        return "\"" + line(s) + "\"";
    const char* uid = icalcomponent_get_uid(ev);
    return uid ? "UID " + line(uid) : std::string("ohne Namen");
}

namespace {

// One content line of a calendar's text, with its folded continuation.
struct TContentLine {
    std::size_t begin = 0, end = 0;  // the bytes, the line end included
    std::string sName;               // upper case, without parameters
    int iPlace = kElsewhere;         // the event's own, the place of one of its alarms, or elsewhere
    static constexpr int kOwn = -1;
    static constexpr int kElsewhere = -2;
};

// The lines of a calendar text with one VEVENT, as far as they can be told
// apart without reading the values.
struct TCalendarLines {
    std::vector<TContentLine> lines;
    std::size_t eventEnd = std::string::npos;  // where END:VEVENT begins
    std::vector<std::size_t> alarmEnds;        // where each END:VALARM of the event begins
    std::string sEol = "\r\n";
    int iEvents = 0;
    bool bNested = true;  // every BEGIN has its END
};

std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

TCalendarLines SplitLines(const std::string& s)
{
    TCalendarLines out;
    const std::size_t firstEol = s.find('\n');
    if (firstEol != std::string::npos && (firstEol == 0 || s[firstEol - 1] != '\r'))
        out.sEol = "\n";
    std::vector<std::string> stack;
    std::size_t eventDepth = 0;  // the depth of the event's own lines, 0 outside it
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t end = pos;
        do {
            const std::size_t nl = s.find('\n', end);
            end = nl == std::string::npos ? s.size() : nl + 1;
        } while (end < s.size() && (s[end] == ' ' || s[end] == '\t'));
        std::string sLine;
        for (std::size_t i = pos; i < end; ++i) {
            if (s[i] == '\r' || s[i] == '\n')
                continue;
            if ((s[i] == ' ' || s[i] == '\t') && i > pos && s[i - 1] == '\n')
                continue;
            sLine += s[i];
        }
        TContentLine line{pos, end, Upper(sLine.substr(0, sLine.find_first_of(";:"))),
                          TContentLine::kElsewhere};
        const std::size_t colon = sLine.find(':');
        const std::string sValue =
            colon == std::string::npos ? std::string() : Upper(sLine.substr(colon + 1));
        if (line.sName == "BEGIN") {
            stack.push_back(sValue);
            if (sValue == "VEVENT" && ++out.iEvents == 1)
                eventDepth = stack.size();
            else if (sValue == "VALARM" && eventDepth && stack.size() == eventDepth + 1)
                out.alarmEnds.push_back(std::string::npos);
        } else if (line.sName == "END") {
            if (stack.empty() || stack.back() != sValue) {
                out.bNested = false;
                return out;
            }
            if (eventDepth && stack.size() == eventDepth) {
                out.eventEnd = pos;
                eventDepth = 0;
            } else if (eventDepth && stack.size() == eventDepth + 1 && sValue == "VALARM") {
                out.alarmEnds.back() = pos;
            }
            stack.pop_back();
        } else if (eventDepth && stack.size() == eventDepth) {
            line.iPlace = TContentLine::kOwn;
        } else if (eventDepth && stack.size() == eventDepth + 1 && stack.back() == "VALARM") {
            line.iPlace = static_cast<int>(out.alarmEnds.size()) - 1;
        }
        out.lines.push_back(std::move(line));
        pos = end;
    }
    out.bNested = out.bNested && stack.empty();
    return out;
}

// The single VEVENT of a parsed calendar, as the sync takes a folder's file;
// none when it holds none, more, or a task or journal entry beside it.
icalcomponent* SingleEvent(icalcomponent* root)
{
    icalcomponent* found = nullptr;
    int iEvents = 0, iOthers = 0;
    const auto take = [&](icalcomponent* c) {
        const icalcomponent_kind k = icalcomponent_isa(c);
        if (k == ICAL_VEVENT_COMPONENT) {
            found = c;
            ++iEvents;
        } else if (k == ICAL_VTODO_COMPONENT || k == ICAL_VJOURNAL_COMPONENT) {
            ++iOthers;
        }
    };
    take(root);
    for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(root, ICAL_ANY_COMPONENT))
        take(c);
    return iEvents == 1 && iOthers == 0 ? found : nullptr;
}

icalcomponent* NthAlarm(icalcomponent* ev, int n)
{
    icalcomponent* a = icalcomponent_get_first_component(ev, ICAL_VALARM_COMPONENT);
    for (; a && n > 0; --n)
        a = icalcomponent_get_next_component(ev, ICAL_VALARM_COMPONENT);
    return a;
}

int CountAlarms(icalcomponent* ev)
{
    int n = 0;
    for (icalcomponent* a = icalcomponent_get_first_component(ev, ICAL_VALARM_COMPONENT); a;
         a = icalcomponent_get_next_component(ev, ICAL_VALARM_COMPONENT))
        ++n;
    return n;
}

bool HoldsDone(const TMappedAppointment& a) { return HoldsDone(RecordOf(a, 1)); }

}  // namespace

namespace {

// The edits that bring the text of an event (old, read from sOld, split into
// text) to the event the mapping makes (made): each a stretch of the old
// text and what takes its place. A step that finds a line missing returns
// false: the event is then written whole.
class TEventPatch {
public:
    TEventPatch(const std::string& sOld, const TCalendarLines& text, icalcomponent* old, icalcomponent* made)
        : sOld_(sOld), text_(text), old_(old), made_(made),
          madeAlarm_(icalcomponent_get_first_component(made, ICAL_VALARM_COMPONENT))
    {
    }

    // The event was revised now.
    void Stamp()
    {
        icalproperty* stamp = icalcomponent_get_first_property(made_, ICAL_DTSTAMP_PROPERTY);
        if (const TContentLine* line = FirstLine(TContentLine::kOwn, "DTSTAMP"))
            Replace(*line, LineOf(stamp));
        if (const TContentLine* line = FirstLine(TContentLine::kOwn, "LAST-MODIFIED")) {
            icalproperty* modified = icalproperty_new_lastmodified(icalproperty_get_dtstamp(stamp));
            Replace(*line, LineOf(modified));
            icalproperty_free(modified);
        }
    }

    bool Text()
    {
        const TContentLine* summary = FirstLine(TContentLine::kOwn, "SUMMARY");
        if (!summary)
            return false;
        Replace(*summary, LineOf(icalcomponent_get_first_property(made_, ICAL_SUMMARY_PROPERTY)));
        // An alarm that shows the old text shows the new one.
        const std::string sWas = icalcomponent_get_summary(old_);
        for (int i = 0; i < static_cast<int>(text_.alarmEnds.size()); ++i) {
            icalproperty* d = icalcomponent_get_first_property(NthAlarm(old_, i), ICAL_DESCRIPTION_PROPERTY);
            const TContentLine* line = FirstLine(i, "DESCRIPTION");
            if (d && line && icalproperty_get_description(d) && sWas == icalproperty_get_description(d))
                Replace(*line,
                        LineOf(icalcomponent_get_first_property(madeAlarm_, ICAL_DESCRIPTION_PROPERTY)));
        }
        return true;
    }

    bool When()
    {
        const TContentLine* start = FirstLine(TContentLine::kOwn, "DTSTART");
        icalproperty* oldStart = icalcomponent_get_first_property(old_, ICAL_DTSTART_PROPERTY);
        if (!start || !oldStart)
            return false;
        const icaltimetype from = icalproperty_get_dtstart(oldStart);
        const icaltimetype to = icalcomponent_get_dtstart(made_);
        const std::optional<TLocalTime> oldAt = ToLocal(icalcomponent_get_dtstart(old_));
        if (!oldAt)
            return false;
        const int iShift =
            static_cast<int>((local_days{year{to.year} / month{static_cast<unsigned>(to.month)} /
                                         day{static_cast<unsigned>(to.day)}} -
                              floor<days>(*oldAt))
                                 .count());
        // A timed start keeps its time and zone, an end keeps its distance.
        const auto moved = [&](icalproperty* p, icaltimetype v, void (*set)(icalproperty*, icaltimetype)) {
            icalproperty* c = icalproperty_new_clone(p);
            icaltime_adjust(&v, iShift, 0, 0, 0);
            set(c, v);
            std::string s = LineOf(c);
            icalproperty_free(c);
            return s;
        };
        Replace(*start, from.is_date ? LineOf(icalcomponent_get_first_property(made_, ICAL_DTSTART_PROPERTY))
                                     : moved(oldStart, from, icalproperty_set_dtstart));
        icalproperty* oldEnd = icalcomponent_get_first_property(old_, ICAL_DTEND_PROPERTY);
        if (const TContentLine* end = FirstLine(TContentLine::kOwn, "DTEND"); end && oldEnd && iShift != 0)
            Replace(*end, moved(oldEnd, icalproperty_get_dtend(oldEnd), icalproperty_set_dtend));
        Rule(start->end);
        return true;
    }

    // The alarm that gave the Meldezeit (the kth, none: -1) takes the new one
    // and the done mark.
    bool Alarm(int k, bool bMeldezeit)
    {
        if (k < 0) {
            char* s = icalcomponent_as_ical_string_r(madeAlarm_);
            std::string sAlarm = s;
            std::free(s);
            edits_.push_back({text_.eventEnd, 0, WithOwnEol(std::move(sAlarm))});
            return true;
        }
        if (bMeldezeit) {
            const TContentLine* trigger = FirstLine(k, "TRIGGER");
            if (!trigger)
                return false;
            Replace(*trigger, LineOf(icalcomponent_get_first_property(madeAlarm_, ICAL_TRIGGER_PROPERTY)));
        }
        // The acknowledgement says which occurrence is done, and that moves
        // with the Meldezeit.
        std::optional<std::size_t> at;
        for (const TContentLine& l : text_.lines)
            if (l.iPlace == k && l.sName == "ACKNOWLEDGED") {
                at = at.value_or(l.begin);
                Replace(l, "");
            }
        if (icalproperty* ack = icalcomponent_get_first_property(madeAlarm_, ICAL_ACKNOWLEDGED_PROPERTY))
            edits_.push_back({at.value_or(text_.alarmEnds[static_cast<std::size_t>(k)]), 0, LineOf(ack)});
        return true;
    }

    // The old text with the edits; none when two of them overlap.
    std::optional<std::string> Apply()
    {
        // In the order of the text; what is inserted before a line goes before its replacement.
        std::stable_sort(edits_.begin(), edits_.end(), [](const TEdit& x, const TEdit& y) {
            return x.pos != y.pos ? x.pos < y.pos : (x.len == 0) > (y.len == 0);
        });
        std::string out;
        std::size_t cur = 0;
        for (const TEdit& e : edits_) {
            if (e.pos < cur)
                return std::nullopt;
            out.append(sOld_, cur, e.pos - cur);
            out += e.sText;
            cur = e.pos + e.len;
        }
        out.append(sOld_, cur, std::string::npos);
        return out;
    }

private:
    struct TEdit {
        std::size_t pos, len;
        std::string sText;
    };

    // The rule and its dates as the mapping writes them, where the old ones
    // stood, else behind the start's line (which ends at startEnd).
    void Rule(std::size_t startEnd)
    {
        std::optional<std::size_t> at;
        for (const TContentLine& l : text_.lines)
            if (l.iPlace == TContentLine::kOwn && (l.sName == "RRULE" || l.sName == "RDATE" ||
                                                   l.sName == "EXDATE" || l.sName == kEnteredName)) {
                at = at.value_or(l.begin);
                Replace(l, "");
            }
        std::string sRule;
        for (icalproperty* p = icalcomponent_get_first_property(made_, ICAL_ANY_PROPERTY); p;
             p = icalcomponent_get_next_property(made_, ICAL_ANY_PROPERTY)) {
            const icalproperty_kind k = icalproperty_isa(p);
            if (k == ICAL_RRULE_PROPERTY || k == ICAL_RDATE_PROPERTY || k == ICAL_X_PROPERTY)
                sRule += LineOf(p);
        }
        if (!sRule.empty())
            edits_.push_back({at.value_or(startEnd), 0, sRule});
    }
    std::string WithOwnEol(std::string s) const
    {
        if (text_.sEol != "\r\n")
            for (std::size_t i; (i = s.find("\r\n")) != std::string::npos;)
                s.replace(i, 2, text_.sEol);
        return s;
    }
    // A property's line as libical writes it, with the file's own line ends.
    std::string LineOf(icalproperty* p) const { return WithOwnEol(PropertyText(p)); }
    const TContentLine* FirstLine(int iPlace, const char* name) const
    {
        for (const TContentLine& l : text_.lines)
            if (l.iPlace == iPlace && l.sName == name)
                return &l;
        return nullptr;
    }
    void Replace(const TContentLine& l, std::string s)
    {
        edits_.push_back({l.begin, l.end - l.begin, std::move(s)});
    }

    const std::string& sOld_;
    const TCalendarLines& text_;
    icalcomponent* old_;
    icalcomponent* made_;
    icalcomponent* madeAlarm_;
    std::vector<TEdit> edits_;
};

// True when sText holds one event, of that UID, that reads back as t.
bool ReadsBackAs(const std::string& sText, const char* uid, const TTermin& t)
{
    const TComponentPtr back(ParseCalendar(sText));
    icalcomponent* ev = back ? SingleEvent(back.get()) : nullptr;
    if (!ev || !icalcomponent_get_uid(ev) || std::string_view(icalcomponent_get_uid(ev)) != uid)
        return false;
    const TEventReading reading = ReadEvent(ev);
    return !reading.sSkipped && SameAppointment(t, reading.appointment);
}

}  // namespace

std::optional<std::string> MergedEventText(const std::string& sOld, const TTermin& t, TLocalTime now)
{
    const TComponentPtr root(ParseCalendar(sOld));
    icalcomponent* old = root ? SingleEvent(root.get()) : nullptr;
    const char* uid = old ? icalcomponent_get_uid(old) : nullptr;
    if (!uid || !*uid)
        return std::nullopt;
    const TEventReading was = ReadEvent(old);
    const TComponentPtr made(EventOf(t, uid, now));
    const TEventReading is = ReadEvent(made.get());
    if (was.sSkipped || is.sSkipped)
        return std::nullopt;
    const TMappedAppointment &a = was.appointment, &b = is.appointment;
    const bool bText = a.sText != b.sText;
    const bool bWhen =
        a.iRegular != b.iRegular || a.date != b.date ||
        (b.iRegular != kOneOff &&
         (a.iInterval != b.iInterval || (b.iInterval == kIntervalWeekly && a.iWeekday != b.iWeekday)));
    const bool bMeldezeit = a.iMeldezeit != b.iMeldezeit;
    const bool bDone = HoldsDone(a) != HoldsDone(b);
    if (!bText && !bWhen && !bMeldezeit && !bDone)
        return sOld;

    const TCalendarLines text = SplitLines(sOld);
    if (!text.bNested || text.iEvents != 1 || text.eventEnd == std::string::npos ||
        static_cast<int>(text.alarmEnds.size()) != CountAlarms(old))
        return std::nullopt;
    TEventPatch patch(sOld, text, old, made.get());
    patch.Stamp();
    if ((bText && !patch.Text()) || (bWhen && !patch.When()) ||
        ((bMeldezeit || bDone) && !patch.Alarm(was.iAlarm, bMeldezeit)))
        return std::nullopt;
    // The patched text must read back as the record, else it is not used.
    std::optional<std::string> out = patch.Apply();
    if (!out || !ReadsBackAs(*out, uid, t))
        return std::nullopt;
    return out;
}
