#include "cli/Mapping.h"

#include "base/Cp1252.h"
#include "rules/Datum.h"
#include "rules/Faellig.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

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

TLocalTime TimeTToLocal(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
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

// An iCalendar time as local wall time: a floating time as it stands, one
// with a zone (UTC or a TZID) converted to the local zone.
TLocalTime ToLocal(const icaltimetype& t)
{
    const local_days day{year{t.year} / month{static_cast<unsigned>(t.month)} /
                         std::chrono::day{static_cast<unsigned>(t.day)}};
    if (t.is_date)
        return day + seconds{0};
    if (!t.zone)
        return day + hours{t.hour} + minutes{t.minute} + seconds{t.second};
    return TimeTToLocal(icaltime_as_timet_with_zone(t, t.zone));
}

// ---- export ----

// The calendar's weekday (1 = Sunday .. 7 = Saturday) of the record's weekday
// (0 = Montag .. 6 = Sonntag).
int CalendarWeekday(std::uint16_t iWeekday) { return (iWeekday + 1) % 7 + 1; }

std::uint16_t RecordWeekday(int iCalendarWeekday)
{
    return static_cast<std::uint16_t>((iCalendarWeekday + 5) % 7);
}

int CalendarWeekdayOf(local_days d) { return static_cast<int>(weekday{d}.c_encoding()) + 1; }

// ---- import ----

bool IsEmptyList(const short* list) { return list[0] == ICAL_RECURRENCE_ARRAY_MAX; }

bool IsList(const short* list, int value) { return list[0] == value && list[1] == ICAL_RECURRENCE_ARRAY_MAX; }

// The kind of the event's rule, or the reason why there is none of the three.
std::optional<std::string> ReadRule(icalcomponent* ev, TMappedAppointment& e)
{
    icalproperty* p = icalcomponent_get_first_property(ev, ICAL_RRULE_PROPERTY);
    if (!p)
        return std::nullopt;
    if (icalcomponent_get_next_property(ev, ICAL_RRULE_PROPERTY))
        return "mehr als eine Wiederholungsregel";
    const icalrecurrencetype r = icalproperty_get_rrule(p);
    const std::string sRule = icalrecurrencetype_as_string(const_cast<icalrecurrencetype*>(&r));
    const std::string sBeyond = "Wiederholung " + sRule + " ist nicht wöchentlich, monatlich oder jährlich";
    if (r.interval != 1 || r.count != 0 || !icaltime_is_null_time(r.until))
        return sBeyond;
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
            iWeekday = static_cast<int>(icalrecurrencetype_day_day_of_week(r.by_day[0]));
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

// Excluded dates other than the start, and added dates, are beyond the kinds.
std::optional<std::string> ReadExceptions(icalcomponent* ev, const TMappedAppointment& e)
{
    if (icalcomponent_get_first_property(ev, ICAL_RDATE_PROPERTY))
        return "zusätzliche Termine (RDATE)";
    for (icalproperty* p = icalcomponent_get_first_property(ev, ICAL_EXDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(ev, ICAL_EXDATE_PROPERTY)) {
        const icaltimetype x = icalproperty_get_exdate(p);
        if (e.iInterval != kIntervalWeekly || e.iRegular == kOneOff || floor<days>(ToLocal(x)) != e.date)
            return "ausgenommene Termine (EXDATE)";
    }
    return std::nullopt;
}

// The earliest display alarm: its Meldezeit (the days from the day it goes
// off to the date) and whether it is acknowledged.
// The result is the alarm's days before clamping, none without an alarm.
std::optional<int> ReadAlarms(icalcomponent* ev, TLocalTime start, TMappedAppointment& e)
{
    std::optional<int> best;
    bool bDone = false;
    for (icalcomponent* a = icalcomponent_get_first_component(ev, ICAL_VALARM_COMPONENT); a;
         a = icalcomponent_get_next_component(ev, ICAL_VALARM_COMPONENT)) {
        icalproperty* action = icalcomponent_get_first_property(a, ICAL_ACTION_PROPERTY);
        icalproperty* trigger = icalcomponent_get_first_property(a, ICAL_TRIGGER_PROPERTY);
        if (!action || !trigger || icalproperty_get_action(action) != ICAL_ACTION_DISPLAY)
            continue;
        const icaltriggertype trg = icalproperty_get_trigger(trigger);
        TLocalTime when;
        if (!icaltime_is_null_time(trg.time)) {
            when = ToLocal(trg.time);
        } else {
            TLocalTime base = start;
            const icalparameter* related = icalproperty_get_first_parameter(trigger, ICAL_RELATED_PARAMETER);
            if (related && icalparameter_get_related(related) == ICAL_RELATED_END) {
                const icaltimetype end = icalcomponent_get_dtend(ev);
                base = icaltime_is_null_time(end) ? start : ToLocal(end);
            }
            when = base + seconds{icaldurationtype_as_int(trg.duration)};
        }
        const int iDays = static_cast<int>((e.date - floor<days>(when)).count());
        if (!best || iDays > *best) {
            best = iDays;
            bDone = icalcomponent_get_first_property(a, ICAL_ACKNOWLEDGED_PROPERTY) != nullptr;
        }
    }
    if (best) {
        e.iMeldezeit = static_cast<std::int16_t>(std::clamp(*best, kMinMeldezeit, kMaxMeldezeit));
        e.iDone = bDone ? 1 : 0;
    }
    return best;
}

// The text as the edit window keeps it: Windows-1252, control characters as
// blanks (a list line is one line), at most 80 bytes.
std::string ReadText(const char* sSummary, bool& bCut)
{
    std::string s = Utf8ToCp1252(sSummary ? sSummary : "");
    std::replace_if(
        s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }, ' ');
    bCut = s.size() > TTermin::kTextCapacity;
    if (bCut)
        s.resize(TTermin::kTextCapacity);
    return s;
}

}  // namespace

icalcomponent* EventOf(const TTermin& t, const std::string& sUid, TLocalTime now)
{
    const icaltimetype stamp = UtcValue(now);
    const local_days date = EnteredDateToDate(t.EnteredDate());
    const std::string sText = Cp1252ToUtf8(t.Text());
    icalcomponent* ev = icalcomponent_new(ICAL_VEVENT_COMPONENT);
    icalcomponent_add_property(ev, icalproperty_new_uid(sUid.c_str()));
    icalcomponent_add_property(ev, icalproperty_new_dtstamp(stamp));
    icalcomponent_add_property(ev, icalproperty_new_dtstart(DateValue(date)));
    icalcomponent_add_property(ev, icalproperty_new_summary(sText.c_str()));

    if (t.Regular() != kOneOff && t.Interval() <= kIntervalYearly) {
        icalrecurrencetype rule;
        icalrecurrencetype_clear(&rule);
        if (t.Interval() == kIntervalWeekly) {
            rule.freq = ICAL_WEEKLY_RECURRENCE;
            if (t.Weekday() <= 6) {
                const int iDay = CalendarWeekday(t.Weekday());
                rule.by_day[0] = static_cast<short>(iDay);
                rule.by_day[1] = ICAL_RECURRENCE_ARRAY_MAX;
                // The entered date counts for nothing in a weekly appointment.
                if (CalendarWeekdayOf(date) != iDay)
                    icalcomponent_add_property(ev, icalproperty_new_exdate(DateValue(date)));
            }
        } else {
            rule.freq = t.Interval() == kIntervalMonthly ? ICAL_MONTHLY_RECURRENCE : ICAL_YEARLY_RECURRENCE;
        }
        icalcomponent_add_property(ev, icalproperty_new_rrule(rule));
    }

    icalcomponent* alarm = icalcomponent_new(ICAL_VALARM_COMPONENT);
    icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
    icalcomponent_add_property(alarm, icalproperty_new_description(sText.c_str()));
    icaltriggertype trigger{};
    trigger.time = icaltime_null_time();
    trigger.duration = icaldurationtype_null_duration();
    trigger.duration.is_neg = t.Meldezeit() > 0 ? 1 : 0;
    trigger.duration.days = static_cast<unsigned>(std::abs(t.Meldezeit()));
    icalcomponent_add_property(alarm, icalproperty_new_trigger(trigger));
    if (t.Done() != 0)
        icalcomponent_add_property(alarm, icalproperty_new_acknowledged(stamp));
    icalcomponent_add_component(ev, alarm);
    return ev;
}

TEventReading ReadEvent(icalcomponent* ev)
{
    TEventReading r;
    TMappedAppointment& e = r.appointment;
    const auto skip = [&r](std::string why) {
        r.sSkipped = std::move(why);
        return r;
    };
    if (icalcomponent_get_first_property(ev, ICAL_RECURRENCEID_PROPERTY))
        return skip("geänderter Einzeltermin einer Serie (RECURRENCE-ID)");
    const icaltimetype start = icalcomponent_get_dtstart(ev);
    if (icaltime_is_null_time(start) || !icaltime_is_valid_time(start))
        return skip("kein Datum (DTSTART)");
    const TLocalTime startLocal = ToLocal(start);
    e.date = floor<days>(startLocal);
    const int iYear = static_cast<int>(year_month_day{e.date}.year());
    if (iYear < 1000 || iYear > 9999)
        return skip("das Jahr " + std::to_string(iYear) + " hat nicht vier Stellen");

    bool bCut = false;
    e.sText = ReadText(icalcomponent_get_summary(ev), bCut);
    if (e.sText.empty())
        return skip("kein Text (SUMMARY)");
    if (bCut)
        r.notes.push_back("Text auf 80 Zeichen gekürzt: \"" + Cp1252ToUtf8(e.sText) + "\"");

    if (auto why = ReadRule(ev, e))
        return skip(*why);
    if (auto why = ReadExceptions(ev, e))
        return skip(*why);
    if (const auto days = ReadAlarms(ev, startLocal, e); days && *days != e.iMeldezeit)
        r.notes.push_back("Meldezeit " + std::to_string(*days) + " auf " + std::to_string(e.iMeldezeit) +
                          " Tage begrenzt: \"" + Cp1252ToUtf8(e.sText) + "\"");
    return r;
}

TTermin RecordOf(const TMappedAppointment& a, std::int32_t lEntryNo)
{
    TTermin t;
    t.SetEntryNo(lEntryNo);
    t.SetText(a.sText);
    t.SetRegular(a.iRegular);
    t.SetInterval(a.iInterval);
    t.SetWeekday(a.iWeekday);
    t.SetMeldezeit(a.iMeldezeit);
    t.SetDone(a.iDone);
    const std::string sEntered = DateToEnteredDate(a.date);
    t.SetEnteredDate(sEntered);
    t.SetDateKey(EnteredDateToDateKey(sEntered));
    t.SetDueState(InitialFaelligStatus(a.iRegular != kOneOff, sEntered, a.iMeldezeit, a.iDone != 0));
    UpdateFaellig(t);
    return t;
}

bool SameAppointment(const TTermin& t, const TMappedAppointment& a)
{
    if (t.Text() != a.sText || t.Regular() != a.iRegular || t.Meldezeit() != a.iMeldezeit ||
        t.Done() != a.iDone || !IsEnteredDate(t.EnteredDate()) ||
        EnteredDateToDate(t.EnteredDate()) != a.date)
        return false;
    if (a.iRegular == kOneOff)
        return true;
    return t.Interval() == a.iInterval && (a.iInterval != kIntervalWeekly || t.Weekday() == a.iWeekday);
}

std::string EventName(icalcomponent* ev)
{
    const char* s = icalcomponent_get_summary(ev);
    if (s && *s)
        return std::string("\"") + s + "\"";
    const char* uid = icalcomponent_get_uid(ev);
    return uid ? std::string("UID ") + uid : std::string("ohne Namen");
}
