#pragma once
// The calendar the import benchmarks read: n all-day events, a third of them
// weekly, monthly or yearly, each with an alarm two days before.

#include <cstdio>
#include <ostream>

inline void WriteBenchCalendar(std::ostream& out, int n)
{
    static const char* const kRules[] = {"", "RRULE:FREQ=WEEKLY\r\n", "RRULE:FREQ=MONTHLY\r\n",
                                         "RRULE:FREQ=YEARLY\r\n"};
    out << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//DE\r\n";
    char buf[512];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf,
                      "BEGIN:VEVENT\r\nUID:bench-%d@example.org\r\nDTSTAMP:20270101T000000Z\r\n"
                      "DTSTART;VALUE=DATE:2027%02d%02d\r\nSUMMARY:Termin %d\r\n%s"
                      "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Termin\r\nTRIGGER:-P2D\r\nEND:VALARM\r\n"
                      "END:VEVENT\r\n",
                      i, 1 + i % 12, 1 + i % 28, i, i % 3 == 0 ? kRules[1 + (i / 3) % 3] : kRules[0]);
        out << buf;
    }
    out << "END:VCALENDAR\r\n";
}
