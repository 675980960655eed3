#pragma once
// Shared pieces of the rules tests: a fixed clock and the kinds of record.

#include "rules/Clock.h"
#include "support/Record.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

// Local date and time d.m.y h:min:s.
inline TLocalTime At(int d, unsigned m, int y, int h = 0, int min = 0, int s = 0)
{
    using namespace std::chrono;
    return local_days{year{y} / month{m} / day{static_cast<unsigned>(d)}} + hours{h} + minutes{min} +
           seconds{s};
}

// Every test starts and ends on the system clock.
class FixedClock : public ::testing::Test {
protected:
    void TearDown() override { SetClockForTest(std::nullopt); }
    static void Now(TLocalTime now) { SetClockForTest(now); }
};

// Entry 1, pending (due state 1), with the given Meldezeit: a one-off one
// and the three regular kinds.
inline TRec OneOff(const std::string& entered, std::int16_t meld = 0)
{
    return TRec(1, entered).Meld(meld).State(1);
}

// Weekly on weekday field w (0 = Montag .. 6 = Sonntag).
inline TRec Weekly(std::uint16_t w, std::int16_t meld = 0)
{
    return TRec(1, "01.01.1990").Regular(1).Interval(0).Weekday(w).Meld(meld).State(1);
}

inline TRec Monthly(const std::string& entered, std::int16_t meld = 0)
{
    return TRec(1, entered).Regular(1).Interval(1).Meld(meld).State(1);
}

inline TRec Yearly(const std::string& entered, std::int16_t meld = 0)
{
    return TRec(1, entered).Regular(1).Interval(2).Meld(meld).State(1);
}

// r with date key key (left as built when empty), due state and done flag.
inline TRec With(const TRec& r, const std::string& key, std::uint16_t state, std::uint8_t done = 0)
{
    return (key.empty() ? r : r.Key(key)).State(state).Done(done);
}
