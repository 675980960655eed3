#include "rules/Datum.h"

#include "rules/Number.h"

#include "base/Copy.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>

using namespace std::chrono;

namespace {

// A date part: optional leading blanks (files of older versions pad years
// below 1000 with blanks), then one or more decimal digits; -1 for anything
// else. A plain number, not an optional: read for every date of a build.
int DatePart(std::string_view s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    if (s.empty() || s.size() > 4)
        return -1;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// The date of day d, month m, year y, each -1 when it did not read.
std::optional<local_days> MakeDate(int d, int m, int y)
{
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1)
        return std::nullopt;
    // Read once per date and record in a build: the month's length and the
    // day number by plain arithmetic (the proleptic Gregorian calendar).
    static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool bLeap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > kMonthDays[m - 1] + (m == 2 && bLeap))
        return std::nullopt;
    const int yy = y - (m <= 2);
    const int era = yy / 400;
    const int yoe = yy - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return local_days{days{era * 146097 + doe - 719468}};
}

// A part of a typed date: a decimal whole number; an empty part or anything
// else counts as 0.
long long TypedNumber(std::string_view s) { return ReadTypedNumber(s, false).value_or(0); }

// Characters, not bytes, of a UTF-8 text.
std::size_t CharCount(std::string_view s)
{
    std::size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

// The longest a typed month may be; February always allows 29.
long long MaxDayOfMonth(long long m)
{
    switch (m) {
    case 2:
        return 29;
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    default:
        return 31;
    }
}

}  // namespace

std::optional<local_days> ReadDateKey(std::string_view s)
{
    if (s.size() != 10 || s[4] != '.' || s[7] != '.')
        return std::nullopt;
    return MakeDate(DatePart(s.substr(8, 2)), DatePart(s.substr(5, 2)), DatePart(s.substr(0, 4)));
}

std::optional<local_days> ReadEnteredDate(std::string_view s)
{
    // A date text is short: a loop finds the dots sooner than a search.
    std::size_t p1 = 0;
    while (p1 < s.size() && s[p1] != '.')
        ++p1;
    if (p1 == s.size())
        return std::nullopt;
    std::size_t p2 = p1 + 1;
    while (p2 < s.size() && s[p2] != '.')
        ++p2;
    if (p2 == s.size())
        return std::nullopt;
    const auto d = s.substr(0, p1), m = s.substr(p1 + 1, p2 - p1 - 1), y = s.substr(p2 + 1);
    if (d.size() > 2 || m.size() > 2)
        return std::nullopt;
    return MakeDate(DatePart(d), DatePart(m), DatePart(y));
}

EConvertError::EConvertError(std::string_view sText)
    : std::runtime_error("'" + std::string(sText) + "' ist kein g\u00fcltiges Datum")
{
}

local_days DateKeyToDate(std::string_view sDateKey)
{
    if (const auto date = ReadDateKey(sDateKey))
        return *date;
    throw EConvertError(sDateKey);
}

namespace {

// Writes v as n decimal digits with leading zeros at p.
void PutDigits(char* p, unsigned v, int n)
{
    for (int i = n - 1; i >= 0; --i, v /= 10)
        p[i] = static_cast<char>('0' + v % 10);
}

}  // namespace

std::string DateToDateKey(local_days date)
{
    const year_month_day ymd{date};
    const int y = static_cast<int>(ymd.year());
    if (y >= 0 && y <= 9999) {
        // Once per record and build: without the formatting machinery.
        std::string key(10, '.');
        PutDigits(key.data(), static_cast<unsigned>(y), 4);
        PutDigits(key.data() + 5, static_cast<unsigned>(ymd.month()), 2);
        PutDigits(key.data() + 8, static_cast<unsigned>(ymd.day()), 2);
        return key;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d.%02u.%02u", y, static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    return buf;
}

std::string DateToDateKey(TLocalTime dateTime) { return DateToDateKey(floor<days>(dateTime)); }

std::string EnteredDateToDateKey(std::string_view s)
{
    std::string r{Copy(s, 7, 4)};
    r += '.';
    r += Copy(s, 4, 2);
    r += '.';
    r += Copy(s, 1, 2);
    return r;
}

std::string DateKeyToEnteredDate(std::string_view s)
{
    std::string r{Copy(s, 9, 2)};
    r += '.';
    r += Copy(s, 6, 2);
    r += '.';
    r += Copy(s, 1, 4);
    return r;
}

local_days EnteredDateToDate(std::string_view sEnteredDate)
{
    if (const auto date = ReadEnteredDate(sEnteredDate))
        return *date;
    throw EConvertError(sEnteredDate);
}

std::string DateToEnteredDate(local_days date)
{
    const year_month_day ymd{date};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02u.%02u.%04d", static_cast<unsigned>(ymd.day()),
                  static_cast<unsigned>(ymd.month()), static_cast<int>(ymd.year()));
    return buf;
}

bool IsEnteredDate(std::string_view s) { return ReadEnteredDate(s).has_value(); }

bool IsDateKey(std::string_view s) { return ReadDateKey(s).has_value(); }

TDatumCheck CheckDatum(std::string_view sText, local_days today)
{
    const auto refuse = [](const char* sMessage) { return TDatumCheck{{}, sMessage}; };
    const char* const kBadDate = "Bedienungsproblem: ung\u00fcltiges Datum";

    const auto p1 = sText.find('.');
    if (p1 == std::string_view::npos)
        return refuse(kBadDate);
    const long long iDay = TypedNumber(sText.substr(0, p1));
    const std::string_view rest = sText.substr(p1 + 1);
    if (CharCount(rest) < 2)
        return refuse(kBadDate);
    const auto p2 = rest.find('.');
    // Without a second ".", the month part is empty and all of rest is the year.
    const std::string_view sMonth = p2 == std::string_view::npos ? std::string_view{} : rest.substr(0, p2);
    if (p2 != std::string_view::npos && p2 + 1 == rest.size())
        return refuse(kBadDate);
    const std::string_view sYear = p2 == std::string_view::npos ? rest : rest.substr(p2 + 1);
    const long long iMonth = TypedNumber(sMonth);
    long long iYear = TypedNumber(sYear);

    if (iMonth < 1 || iMonth > 12)
        return refuse("Bedienungsproblem: ung\u00fcltiger Monat");
    if (iDay < 1 || iDay > MaxDayOfMonth(iMonth))
        return refuse("Bedienungsproblem: ung\u00fcltiger Tag");
    if (iYear < 0 || iYear > 9999)
        return refuse("Bedienungsproblem: ung\u00fcltiges Jahr");

    if (iYear < 100)
        iYear += static_cast<int>(year_month_day{today}.year()) / 100 * 100;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02lld.%02lld.%04lld", iDay, iMonth, iYear);
    return TDatumCheck{buf, {}};
}

TDatumCheck CheckDatum(std::string_view sText) { return CheckDatum(sText, ClockToday()); }

bool DatumCharAllowed(char32_t cCode) { return cCode == 8 || cCode == 46 || (cCode >= 48 && cCode <= 57); }
