#include "cli/ICalendar.h"

#include "base/Cp1252.h"
#include "base/MessageDlg.h"
#include "base/Values.h"
#include "cli/Cli.h"
#include "cli/DataFile.h"
#include "platform/DataFileLock.h"
#include "rules/Clock.h"
#include "rules/Datum.h"
#include "rules/Faellig.h"
#include "store/DateiIdxTermine.h"

#include <libical/ical.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <ostream>

using namespace std::chrono;

namespace {

constexpr std::int16_t kIdxAllTermList = 2;
// The edit window's Meldezeit field holds two characters.
constexpr int kMinMeldezeit = -9;
constexpr int kMaxMeldezeit = 99;
constexpr int kDefaultMeldezeit = 3;
constexpr int kSecondsPerDay = 86400;

struct TComponentFree {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using TComponentPtr = std::unique_ptr<icalcomponent, TComponentFree>;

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

// ---- identity ----

// The UID names the data file by the tag of its lock: two names of one file
// give the same UIDs.
std::string UidPrefix(const std::string& sPath) { return DataFileTag(ResolvedDataFile(sPath)) + "-"; }

// ---- export ----

// The calendar's weekday (1 = Sunday .. 7 = Saturday) of the record's weekday
// (0 = Montag .. 6 = Sonntag).
int CalendarWeekday(std::uint16_t iWeekday) { return (iWeekday + 1) % 7 + 1; }

std::uint16_t RecordWeekday(int iCalendarWeekday)
{
    return static_cast<std::uint16_t>((iCalendarWeekday + 5) % 7);
}

int CalendarWeekdayOf(local_days d) { return static_cast<int>(weekday{d}.c_encoding()) + 1; }

icalcomponent* EventOf(const TTermin& t, const std::string& sUidPrefix, const icaltimetype& stamp)
{
    const local_days date = EnteredDateToDate(t.EnteredDate());
    const std::string sText = Cp1252ToUtf8(t.Text());
    icalcomponent* ev = icalcomponent_new(ICAL_VEVENT_COMPONENT);
    icalcomponent_add_property(ev, icalproperty_new_uid((sUidPrefix + std::to_string(t.EntryNo())).c_str()));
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

// ---- import ----

// One event as the fields of a new appointment, before the save rules.
struct TNewEntry {
    std::string sText;  // Windows-1252, at most 80 bytes
    std::uint8_t iRegular = kOneOff;
    std::uint16_t iInterval = kIntervalYearly;  // the edit window's defaults for a one-off one
    std::uint16_t iWeekday = 0;
    local_days date;
    std::int16_t iMeldezeit = kDefaultMeldezeit;
    std::uint8_t iDone = 0;
};

bool IsEmptyList(const short* list) { return list[0] == ICAL_RECURRENCE_ARRAY_MAX; }

bool IsList(const short* list, int value) { return list[0] == value && list[1] == ICAL_RECURRENCE_ARRAY_MAX; }

// The kind of the event's rule, or the reason why there is none of the three.
std::optional<std::string> ReadRule(icalcomponent* ev, TNewEntry& e)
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
std::optional<std::string> ReadExceptions(icalcomponent* ev, const TNewEntry& e)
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
std::optional<int> ReadAlarms(icalcomponent* ev, TLocalTime start, TNewEntry& e)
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

// The event as a new appointment, or the reason why it cannot be one.
// Notes on what was adapted go to notes.
std::optional<std::string> ReadEvent(icalcomponent* ev, TNewEntry& e, std::vector<std::string>& notes)
{
    if (icalcomponent_get_first_property(ev, ICAL_RECURRENCEID_PROPERTY))
        return "geänderter Einzeltermin einer Serie (RECURRENCE-ID)";
    const icaltimetype start = icalcomponent_get_dtstart(ev);
    if (icaltime_is_null_time(start) || !icaltime_is_valid_time(start))
        return "kein Datum (DTSTART)";
    const TLocalTime startLocal = ToLocal(start);
    e.date = floor<days>(startLocal);
    const int iYear = static_cast<int>(year_month_day{e.date}.year());
    if (iYear < 1000 || iYear > 9999)
        return "das Jahr " + std::to_string(iYear) + " hat nicht vier Stellen";

    bool bCut = false;
    e.sText = ReadText(icalcomponent_get_summary(ev), bCut);
    if (e.sText.empty())
        return "kein Text (SUMMARY)";
    if (bCut)
        notes.push_back("Text auf 80 Zeichen gekürzt: \"" + Cp1252ToUtf8(e.sText) + "\"");

    if (auto why = ReadRule(ev, e))
        return why;
    if (auto why = ReadExceptions(ev, e))
        return why;
    if (const auto days = ReadAlarms(ev, startLocal, e); days && *days != e.iMeldezeit)
        notes.push_back("Meldezeit " + std::to_string(*days) + " auf " + std::to_string(e.iMeldezeit) +
                        " Tage begrenzt: \"" + Cp1252ToUtf8(e.sText) + "\"");
    return std::nullopt;
}

// The fields that an event carries, as the save rules take them.
bool SameAppointment(const TTermin& t, const TNewEntry& e)
{
    if (t.Text() != e.sText || t.Regular() != e.iRegular || t.Meldezeit() != e.iMeldezeit ||
        t.Done() != e.iDone || !IsEnteredDate(t.EnteredDate()) ||
        EnteredDateToDate(t.EnteredDate()) != e.date)
        return false;
    if (e.iRegular == kOneOff)
        return true;
    return t.Interval() == e.iInterval && (e.iInterval != kIntervalWeekly || t.Weekday() == e.iWeekday);
}

// The entry number of a UID this data file exported, or none.
std::optional<std::int32_t> OwnEntryNo(icalcomponent* ev, const std::string& sPrefix)
{
    const char* uid = icalcomponent_get_uid(ev);
    if (!uid)
        return std::nullopt;
    const std::string s(uid);
    if (s.rfind(sPrefix, 0) != 0 || s.size() == sPrefix.size() || s.size() - sPrefix.size() > 10)
        return std::nullopt;
    long long n = 0;
    for (const char c : s.substr(sPrefix.size())) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(n);
}

// Saves e as a new appointment in the order the edit window saves one: the
// next entry number and a free slot, the fields with the entered date, the
// date key and the first due state, the due rules, the write, the keys.
bool SaveNewEntry(TDateiIdxTermine& datei, const TNewEntry& e)
{
    const std::int32_t lNo = datei.GetHighestNo() + 1;
    datei.IncHighestNo();
    datei.MakeNewEntry();
    TTermin t;
    t.SetEntryNo(lNo);
    t.SetText(e.sText);
    t.SetRegular(e.iRegular);
    t.SetInterval(e.iInterval);
    t.SetWeekday(e.iWeekday);
    t.SetMeldezeit(e.iMeldezeit);
    t.SetDone(e.iDone);
    const std::string sEntered = DateToEnteredDate(e.date);
    t.SetEnteredDate(sEntered);
    t.SetDateKey(EnteredDateToDateKey(sEntered));
    t.SetDueState(InitialFaelligStatus(e.iRegular != kOneOff, sEntered, e.iMeldezeit, e.iDone != 0));
    UpdateFaellig(t);
    const bool bWritten = datei.WriteToFile(t);
    if (!bWritten)
        MessageDlg("Problem bei WriteToFile() in FormDataToDB() aufgetreten.", TMsgDlgType::mtInformation,
                   mbOK);
    datei.InsertCurrentKeys();
    datei.UpdateDueList();
    datei.ReKeyDates();
    return bWritten;
}

// Every VEVENT of a parsed text: a calendar, several calendars, or one event.
void CollectEvents(icalcomponent* c, std::vector<icalcomponent*>& events)
{
    if (icalcomponent_isa(c) == ICAL_VEVENT_COMPONENT) {
        events.push_back(c);
        return;
    }
    for (icalcomponent* sub = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); sub;
         sub = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT))
        if (icalcomponent_isa(sub) == ICAL_VEVENT_COMPONENT ||
            icalcomponent_isa(sub) == ICAL_VCALENDAR_COMPONENT)
            CollectEvents(sub, events);
}

std::string EventName(icalcomponent* ev)
{
    const char* s = icalcomponent_get_summary(ev);
    if (s && *s)
        return std::string("\"") + s + "\"";
    const char* uid = icalcomponent_get_uid(ev);
    return uid ? std::string("UID ") + uid : std::string("ohne Namen");
}

// Every appointment of the data file in the order of the list of all dates,
// read without changing the file: none when there is no file; nothing, the
// reason told on err, when it cannot be read.
std::optional<std::vector<TTermin>> ReadAppointments(const std::string& sPath, std::ostream& err)
{
    std::vector<TTermin> records;
    switch (ProbeDataFile(sPath)) {
    case TFileState::Unreadable:
        err << CannotReadMessage(sPath) << "\n";
        return std::nullopt;
    case TFileState::Missing:
        break;
    case TFileState::Readable: {
        TDateiIdxTermine datei(sPath, TOpenMode::ReadOnly);
        if (!datei.IsOpened()) {
            err << CannotReadMessage(sPath) << "\n";
            return std::nullopt;
        }
        datei.BuildIndexOf(TDateiIdxTermine::kListAllDates);
        ReadList(datei, kIdxAllTermList, [&records](const TTermin& t) { records.push_back(t); });
        break;
    }
    }
    return records;
}

}  // namespace

std::string AppointmentUid(const std::string& sPath, std::int32_t lEntryNo)
{
    return UidPrefix(sPath) + std::to_string(lEntryNo);
}

int ExportCalendar(const std::string& sPath, std::ostream& out, std::ostream& err)
{
    std::optional<std::vector<TTermin>> read = ReadAppointments(sPath, err);
    if (!read)
        return kExitFailure;
    std::vector<TTermin>& records = *read;
    // In the order they were entered: imported into an empty file, they
    // get the same entry numbers again.
    std::stable_sort(records.begin(), records.end(),
                     [](const TTermin& a, const TTermin& b) { return a.EntryNo() < b.EntryNo(); });

    icalerror_set_errors_are_fatal(0);
    TComponentPtr cal(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
    icalcomponent_add_property(cal.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(cal.get(), icalproperty_new_prodid("-//Zelmora//Zelmora 2.03//DE"));
    const icaltimetype stamp = UtcValue(ClockNow());
    const std::string sPrefix = UidPrefix(sPath);
    for (const TTermin& t : records) {
        if (!IsEnteredDate(t.EnteredDate())) {
            err << "Ohne gültiges Datum nicht ausgegeben: \"" << Cp1252ToUtf8(t.Text()) << "\"\n";
            continue;
        }
        icalcomponent_add_component(cal.get(), EventOf(t, sPrefix, stamp));
    }
    char* text = icalcomponent_as_ical_string_r(cal.get());
    out << text << std::flush;
    std::free(text);
    return kExitOk;
}

int ImportCalendar(const std::string& sPath, const std::string& sCalendar, const std::string& sSource,
                   std::ostream& out, std::ostream& err)
{
    // A window on the file keeps its lists in memory and would hand out the
    // same entry numbers and slots again.
    if (DataFileInUse(sPath)) {
        err << "Zelmora läuft bereits.\n";
        return kExitFailure;
    }
    icalerror_set_errors_are_fatal(0);
    TComponentPtr root(icalparser_parse_string(sCalendar.c_str()));
    std::vector<icalcomponent*> events;
    if (root)
        CollectEvents(root.get(), events);
    if (!root || (events.empty() && icalcomponent_isa(root.get()) != ICAL_VCALENDAR_COMPONENT &&
                  icalcomponent_isa(root.get()) != ICAL_XROOT_COMPONENT)) {
        err << "In " << sSource << " steht kein iCalendar-Kalender.\n";
        return kExitFailure;
    }

    // The appointments as they stand, to find the events this file exported.
    const std::optional<std::vector<TTermin>> read = ReadAppointments(sPath, err);
    if (!read)
        return kExitFailure;
    std::map<std::int32_t, TTermin> existing;
    for (const TTermin& t : *read)
        existing.emplace(t.EntryNo(), t);

    const std::string sPrefix = UidPrefix(sPath);
    std::vector<TNewEntry> toAdd;
    int iSkipped = 0, iPresent = 0;
    for (icalcomponent* ev : events) {
        TNewEntry e;
        std::vector<std::string> notes;
        if (const auto why = ReadEvent(ev, e, notes)) {
            err << "Übersprungen: " << EventName(ev) << ": " << *why << ".\n";
            ++iSkipped;
            continue;
        }
        if (const auto no = OwnEntryNo(ev, sPrefix)) {
            const auto it = existing.find(*no);
            if (it != existing.end() && SameAppointment(it->second, e)) {
                ++iPresent;
                continue;
            }
        }
        for (const std::string& note : notes)
            err << note << "\n";
        toAdd.push_back(e);
    }

    int iAdded = 0;
    bool bFailed = false;
    if (!toAdd.empty()) {
        // Held while the appointments go in, so that no window starts on the file meanwhile.
        TDataFileLock lock;
        switch (TryLockDataFile(sPath, lock)) {
        case TLockResult::kInUse:
            err << "Zelmora läuft bereits.\n";
            return kExitFailure;
        case TLockResult::kNoFile:
            err << CannotWriteMessage(sPath) << "\n";
            return kExitFailure;
        case TLockResult::kLocked:
            break;
        }
        TDateiIdxTermine datei(sPath);
        if (!datei.IsOpened()) {
            err << CannotWriteMessage(sPath) << "\n";
            return kExitFailure;
        }
        datei.BuildIndex();
        for (const TNewEntry& e : toAdd) {
            if (SaveNewEntry(datei, e))
                ++iAdded;
            else
                bFailed = true;
        }
    }
    out << "Termine übernommen: " << iAdded << ", bereits vorhanden: " << iPresent
        << ", übersprungen: " << iSkipped << ".\n"
        << std::flush;
    return bFailed ? kExitFailure : kExitOk;
}
