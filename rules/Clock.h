#pragma once
// The one clock every rule reads: local date and time of day.
// Tests set it to any local date and time; the program leaves it alone.

#include <chrono>
#include <optional>

using TLocalTime = std::chrono::local_time<std::chrono::seconds>;

// Now: today's local date with the time of day.
TLocalTime ClockNow();

// Today: the date part of ClockNow().
std::chrono::local_days ClockToday();

// Fixes the clock at `now` (tests); std::nullopt returns to the system clock.
void SetClockForTest(std::optional<TLocalTime> now);
