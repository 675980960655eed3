#pragma once
// A large file's worth of records of every kind and state for the clock on
// 1 June 9999: one-off and regular, pending, due, closed and done, equal and
// broken date keys, deleted ones, texts beyond ASCII. Their dates lie in 9997
// to 9999, a yearly one's after the clock's day, so that its next date stays
// in 9999 and a record put in on purpose (a yearly one on 01.01.9999) is the
// only one whose evaluation throws.

#include "base/Termin.h"
#include "support/Record.h"

#include <cstdio>
#include <random>
#include <string>
#include <vector>

inline std::vector<TTermin> RandomRecordsIn9999(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<TTermin> records;
    for (int i = 0; i < n; ++i) {
        const bool bRegular = pick(0, 1) == 0;
        const auto interval = static_cast<std::uint16_t>(pick(0, 2));
        const bool bLater = bRegular && interval == 2;
        char date[11];
        std::snprintf(date, sizeof date, "%02d.%02d.%04d", pick(1, 31), pick(bLater ? 7 : 1, 12),
                      pick(9997, 9999));
        TTermin t = TRec(pick(1, 40000), date).State(static_cast<std::uint16_t>(pick(0, 2)));
        t.SetText(std::string(static_cast<std::size_t>(pick(0, 78)), 'x') +
                  (pick(0, 9) == 0 ? "\x80\xE4" : ""));
        t.SetDone(static_cast<std::uint8_t>(pick(0, 4) == 0));
        t.SetMeldezeit(static_cast<std::int16_t>(pick(0, 30)));
        if (bRegular) {
            t.SetRegular(1);
            t.SetInterval(interval);
            t.SetWeekday(static_cast<std::uint16_t>(pick(0, 6)));
        }
        if (pick(0, 99) == 0)
            t.SetDateKey(pick(0, 1) ? "kein Datum" : "9999.06");
        t.SetDeleted(static_cast<std::uint8_t>(pick(0, 19) == 0));
        records.push_back(t);
    }
    return records;
}
