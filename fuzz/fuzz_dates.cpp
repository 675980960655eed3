// The date texts: the date entry check, the date layouts and the Meldezeit
// reading on arbitrary text. None may crash, and what each one accepts must
// hold together: an accepted date is in the entered-date layout, converts
// both ways when it is a calendar date, and the Meldezeit is a 16-bit number.
#include "FuzzCheck.h"

#include "rules/Datum.h"
#include "rules/Number.h"

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    using namespace std::chrono;
    const local_days today{year{1997} / April / 9};

    const TDatumCheck check = CheckDatum(text, today);
    Check(check.Ok() != check.sDatum.empty(), "either a date or a message");
    if (check.Ok()) {
        Check(check.sDatum.size() == 10 && check.sDatum[2] == '.' && check.sDatum[5] == '.',
              "an accepted date in the layout dd.mm.yyyy");
        const std::string key = EnteredDateToDateKey(check.sDatum);
        Check(DateKeyToEnteredDate(key) == check.sDatum, "the layouts turn into each other");
        if (IsEnteredDate(check.sDatum)) {
            const local_days d = EnteredDateToDate(check.sDatum);
            Check(DateToEnteredDate(d) == check.sDatum, "a date reads back as written");
            Check(DateKeyToDate(key) == d, "both layouts give the same date");
            Check(DateToDateKey(d) == key, "the date gives its key");
        }
    }
    for (const bool bKey : {false, true}) {
        try {
            const local_days d = bKey ? DateKeyToDate(text) : EnteredDateToDate(text);
            Check(bKey ? IsDateKey(text) : IsEnteredDate(text), "a converted text counts as a date");
            Check(EnteredDateToDate(DateToEnteredDate(d)) == d, "round trip through the entered date");
        } catch (const EConvertError&) {
            Check(!(bKey ? IsDateKey(text) : IsEnteredDate(text)), "a refused text counts as no date");
        }
    }
    EnteredDateToDateKey(text);
    DateKeyToEnteredDate(text);

    // The Meldezeit is the typed number (hexadecimal allowed) when it fits
    // 16 bits, else 0.
    const auto typed = ReadTypedNumber(text, true);
    const bool bFits = typed && *typed >= INT16_MIN && *typed <= INT16_MAX;
    Check(ReadMeldezeit(text) == (bFits ? static_cast<std::int16_t>(*typed) : 0), "the Meldezeit");
    return 0;
}
