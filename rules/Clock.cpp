#include "rules/Clock.h"

#include <ctime>

namespace {
std::optional<TLocalTime> gFixedNow;
}

TLocalTime ClockNow()
{
    if (gFixedNow)
        return *gFixedNow;
    // The standard library of this toolchain has no time zone database; the C
    // library's localtime_r knows the local zone (TZ, /etc/localtime).
    // Not std::time: it reads the coarse clock, which lags the precise one by
    // up to a tick, so that a timer set for midnight could still read 23:59:59.
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    // Asked many times within one second; each thread keeps its own.
    thread_local std::time_t lastT = -1;
    thread_local TLocalTime last;
    if (t == lastT)
        return last;
    std::tm tm{};
    localtime_r(&t, &tm);
    using namespace std::chrono;
    const local_days date{year{tm.tm_year + 1900} / month{static_cast<unsigned>(tm.tm_mon + 1)} /
                          day{static_cast<unsigned>(tm.tm_mday)}};
    last = date + hours{tm.tm_hour} + minutes{tm.tm_min} + seconds{tm.tm_sec};
    lastT = t;
    return last;
}

std::chrono::local_days ClockToday() { return std::chrono::floor<std::chrono::days>(ClockNow()); }

void SetClockForTest(std::optional<TLocalTime> now) { gFixedNow = now; }
