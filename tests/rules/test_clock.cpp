// The clock as the program reads it, with no test time set: the local time
// of the machine's zone, here Europe/Berlin (TZ, set for every test), one
// hour ahead of UTC in winter and two in summer.
#include "rules/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

using namespace std::chrono;

namespace {

// Berlin's offset at a UTC instant: summer time from the last Sunday of
// March, 01:00 UTC, to the last Sunday of October, 01:00 UTC.
hours BerlinOffset(sys_seconds utc)
{
    const year y = year_month_day{floor<days>(utc)}.year();
    const sys_seconds start = sys_days{year_month_weekday_last{y, March, Sunday[last]}} + hours{1};
    const sys_seconds end = sys_days{year_month_weekday_last{y, October, Sunday[last]}} + hours{1};
    return utc >= start && utc < end ? hours{2} : hours{1};
}

TEST(Clock, WithoutATestTimeItIsTheLocalTime)
{
    ASSERT_STREQ(std::getenv("TZ"), "Europe/Berlin");
    tzset();
    SetClockForTest(std::nullopt);
    const sys_seconds before = floor<seconds>(system_clock::now());
    const TLocalTime now = ClockNow();
    const std::chrono::local_days today = ClockToday();
    const sys_seconds after = floor<seconds>(system_clock::now());
    const auto local = [](sys_seconds utc) { return TLocalTime{utc.time_since_epoch()} + BerlinOffset(utc); };
    EXPECT_GE(now, local(before));
    EXPECT_LE(now, local(after));
    EXPECT_GE(today, floor<days>(local(before)));
    EXPECT_LE(today, floor<days>(local(after)));
}

TEST(Clock, ATestTimeHoldsUntilItIsCleared)
{
    const TLocalTime fixed = local_days{2026y / March / 29} + hours{2} + minutes{30};
    SetClockForTest(fixed);
    EXPECT_EQ(ClockNow(), fixed);
    EXPECT_EQ(ClockToday(), local_days{2026y / March / 29});
    SetClockForTest(std::nullopt);
    EXPECT_NE(ClockNow(), fixed);
}

}  // namespace
