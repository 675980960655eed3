#pragma once
// Date texts: the entered date "dd.mm.yyyy" as typed and shown, and the date
// key "yyyy.mm.dd" under which a record's due date is stored and sorted as
// text. Reading a date text never depends on regional settings.

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "rules/Clock.h"

// A text that is no calendar date. what(): "'<text>' ist kein gültiges Datum".
class EConvertError : public std::runtime_error {
public:
    explicit EConvertError(std::string_view sText);
};

// Date key -> date (day from characters 9-10, month 6-7, year 1-4).
// Throws EConvertError when the text is no calendar date.
std::chrono::local_days DateKeyToDate(std::string_view sDateKey);

// Date -> date key "yyyy.mm.dd"; the time of day is dropped.
std::string DateToDateKey(std::chrono::local_days date);
std::string DateToDateKey(TLocalTime dateTime);

// Pure rearrangements of characters; they never fail. A short text gives a
// short result, as the missing characters are simply left out.
std::string EnteredDateToDateKey(std::string_view sEnteredDate);  // 7-10 "." 4-5 "." 1-2
std::string DateKeyToEnteredDate(std::string_view sDateKey);      // 9-10 "." 6-7 "." 1-4

// Entered date -> date, read as day, month, year separated by ".".
// Throws EConvertError when the text is no calendar date.
std::chrono::local_days EnteredDateToDate(std::string_view sEnteredDate);

// Date -> entered date "dd.mm.yyyy".
std::string DateToEnteredDate(std::chrono::local_days date);

// The date of an entered date / a date key; nothing when the text is no
// calendar date.
std::optional<std::chrono::local_days> ReadEnteredDate(std::string_view sEnteredDate);
std::optional<std::chrono::local_days> ReadDateKey(std::string_view sDateKey);

// True when the text converts as an entered date / as a date key.
bool IsEnteredDate(std::string_view sEnteredDate);
bool IsDateKey(std::string_view sDateKey);

// Result of CheckDatum: either the accepted text in the entered-date layout
// (sDatum) or exactly one user message (sMessage), never both.
struct TDatumCheck {
    std::string sDatum;
    std::string sMessage;
    bool Ok() const { return sMessage.empty(); }
};

// The check of the date field before a save. sText is UTF-8; the messages are
// UTF-8. A two-digit year falls into the century of `today`; years below 1000
// are written with leading zeros, so the result is always "dd.mm.yyyy".
// February allows day 29 in every year: the later conversion to a date
// catches 29 February of a common year.
TDatumCheck CheckDatum(std::string_view sText, std::chrono::local_days today);
TDatumCheck CheckDatum(std::string_view sText);  // today from the clock

// The date field's character filter: backspace, "." and the digits pass.
bool DatumCharAllowed(char32_t cCode);
