#pragma once
// Shared pieces of the rules tests: a fixed clock and a record builder.

#include "base/Termin.h"
#include "rules/Clock.h"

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

// The record fields the rules read, with readable defaults.
struct TRec {
    std::uint8_t regular = 0;
    std::uint16_t interval = 0;
    std::uint16_t weekday = 0;
    std::string entered;
    std::string key;  // empty: the entered date rearranged, as a save leaves it
    std::int16_t meldezeit = 0;
    std::uint8_t done = 0;
    std::uint16_t state = 1;

    TTermin Make() const
    {
        TTermin t;
        t.SetEntryNo(1);
        t.SetText("Termin");
        t.SetRegular(regular);
        t.SetInterval(interval);
        t.SetWeekday(weekday);
        t.SetEnteredDate(entered);
        t.SetDateKey(key.empty() && entered.size() == 10
                         ? entered.substr(6, 4) + "." + entered.substr(3, 2) + "." + entered.substr(0, 2)
                         : key);
        t.SetMeldezeit(meldezeit);
        t.SetDone(done);
        t.SetDueState(state);
        return t;
    }
};

inline TRec OneOff(std::string entered, std::int16_t meld = 0)
{
    TRec r;
    r.entered = std::move(entered);
    r.meldezeit = meld;
    return r;
}

// Weekly on weekday field w (0 = Montag .. 6 = Sonntag).
inline TRec Weekly(std::uint16_t w, std::int16_t meld = 0)
{
    TRec r;
    r.regular = 1;
    r.interval = 0;
    r.weekday = w;
    r.entered = "01.01.1990";
    r.meldezeit = meld;
    return r;
}

inline TRec Monthly(std::string entered, std::int16_t meld = 0)
{
    TRec r;
    r.regular = 1;
    r.interval = 1;
    r.entered = std::move(entered);
    r.meldezeit = meld;
    return r;
}

inline TRec Yearly(std::string entered, std::int16_t meld = 0)
{
    TRec r;
    r.regular = 1;
    r.interval = 2;
    r.entered = std::move(entered);
    r.meldezeit = meld;
    return r;
}

inline TRec With(TRec r, std::string key, std::uint16_t state, std::uint8_t done = 0)
{
    r.key = std::move(key);
    r.state = state;
    r.done = done;
    return r;
}
