// A calendar text read one entry at a time as the import reads it: the split
// at BEGIN and END across folded lines and block boundaries, what nests in
// an entry, the time zones of its calendar, and hostile texts (no END, a
// gigantic line, an entry too long to hold, junk around and inside).
#include "cli/CalendarReader.h"

#include <libical/ical.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

struct TRead {
    std::vector<std::string> entries;  // "<kind> <summary>" of each, in order
    std::vector<long> tooLong;
    TCalendarReading reading;
};

TRead Read(const std::string& text)
{
    TRead r;
    TCalendarSink sink;
    sink.entry = [&](icalcomponent* c) {
        const char* s = icalcomponent_get_summary(c);
        r.entries.push_back(std::string(icalcomponent_kind_to_string(icalcomponent_isa(c))) + " " +
                            (s ? s : ""));
    };
    sink.tooLong = [&](long lLine) { r.tooLong.push_back(lLine); };
    std::istringstream in(text);
    r.reading = ReadCalendar(in, sink);
    return r;
}

std::string Event(const std::string& summary, const std::string& inner = {})
{
    return "BEGIN:VEVENT\r\nUID:" + summary + "\r\nDTSTART;VALUE=DATE:20270301\r\nSUMMARY:" + summary +
           "\r\n" + inner + "END:VEVENT\r\n";
}

std::string Calendar(const std::string& body)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n" + body + "END:VCALENDAR\r\n";
}

const std::string kAlarm =
    "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:x\r\nTRIGGER:-P1D\r\nEND:VALARM\r\n";

struct SplitCase {
    const char* name;
    std::string text;
    std::vector<std::string> entries;
    bool bCalendar;
};

const SplitCase kSplit[] = {
    {"EventsWithTheirAlarms",
     Calendar(Event("A", kAlarm) + Event("B", kAlarm + kAlarm)),
     {"VEVENT A", "VEVENT B"},
     true},
    {"TasksAndJournalEntriesAreHandedOnToo",
     Calendar("BEGIN:VTODO\r\nSUMMARY:Aufgabe\r\nEND:VTODO\r\nBEGIN:VJOURNAL\r\nSUMMARY:Notiz\r\nEND:"
              "VJOURNAL\r\n"),
     {"VTODO Aufgabe", "VJOURNAL Notiz"},
     true},
    {"FoldedBeginAndEndLines",
     Calendar("BEGIN:VEV\r\n ENT\r\nSUMMARY:Gefal\r\n\ttet\r\nEND:\r\n VEVENT\r\n" + Event("Danach")),
     {"VEVENT Gefaltet", "VEVENT Danach"},
     true},
    {"LineFeedsWithoutCarriageReturns",
     "BEGIN:VCALENDAR\nBEGIN:VEVENT\nSUMMARY:Unix\nEND:VEVENT\nEND:VCALENDAR",
     {"VEVENT Unix"},
     true},
    {"NamesInAnyCase", Calendar("begin:vevent\r\nSUMMARY:Klein\r\nend:vevent\r\n"), {"VEVENT Klein"}, true},
    {"AnEventOnItsOwn", Event("Allein"), {"VEVENT Allein"}, true},
    {"TwoCalendarsOneAfterTheOther",
     Calendar(Event("Eins")) + Calendar(Event("Zwei")),
     {"VEVENT Eins", "VEVENT Zwei"},
     true},
    {"ACalendarInACalendar",
     Calendar(Calendar(Event("Innen")) + Event("Aussen")),
     {"VEVENT Innen", "VEVENT Aussen"},
     true},
    {"AnEventInAnotherComponentIsNone",
     Calendar("BEGIN:X-FREMD\r\n" + Event("Versteckt") + "END:X-FREMD\r\n" + Event("Sichtbar")),
     {"VEVENT Sichtbar"},
     true},
    {"AnEventInATimeZoneIsNone",
     Calendar("BEGIN:VTIMEZONE\r\nTZID:X\r\n" + Event("Versteckt") + "END:VTIMEZONE\r\n" + Event("Sichtbar")),
     {"VEVENT Sichtbar"},
     true},
    {"AnEventInAnEventStaysInIt",
     Calendar("BEGIN:VEVENT\r\nSUMMARY:Aussen\r\n" + Event("Innen") + "END:VEVENT\r\n"),
     {"VEVENT Aussen"},
     true},
    {"JunkAroundAndExcessEnds",
     "Kopfzeile\r\nEND:VCALENDAR\r\nEND:VEVENT\r\n" + Calendar("WIRR\r\n:\r\n;\r\n" + Event("Trotzdem")) +
         "END:VEVENT\r\nMüll\r\n",
     {"VEVENT Trotzdem"},
     true},
    {"AnEventWithoutItsEndRunsToTheEndOfTheText",
     Calendar(Event("Ganz")) + "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:Offen\r\n",
     {"VEVENT Ganz", "VEVENT Offen"},
     true},
    {"NoCalendarAtAll", "Das ist kein Kalender.\n", {}, false},
    {"AnEmptyText", "", {}, false},
    {"AnEmptyCalendar", Calendar(""), {}, true},
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, HandsOnEachEntryOfTheCalendar)
{
    const SplitCase& c = GetParam();
    const TRead r = Read(c.text);
    EXPECT_THAT(r.entries, ElementsAreArray(c.entries));
    EXPECT_EQ(r.reading.bCalendar, c.bCalendar);
    EXPECT_FALSE(r.reading.bReadError);
    EXPECT_TRUE(r.tooLong.empty());
}

INSTANTIATE_TEST_SUITE_P(Texts, SplitTest, ::testing::ValuesIn(kSplit),
                         [](const auto& info) { return std::string(info.param.name); });

// The text comes in blocks: a BEGIN line, its line end or a fold cut by the
// end of a block is read as if it were whole.
TEST(CalendarReader, ALineCutByTheEndOfABlockIsReadWhole)
{
    const std::string head = "BEGIN:VCALENDAR\r\nX-FUELLUNG:";
    const std::string body = "BEGIN:VEV\r\n ENT\r\nSUMMARY:Ge\r\n faltet\r\nEND:VEVENT\r\n" + Event("Zwei");
    for (std::size_t cut = 0; cut < body.size(); ++cut) {
        // the block of 64 KiB ends before body[cut]
        const std::string text =
            head + std::string(64 * 1024 - head.size() - 2 - cut, 'x') + "\r\n" + body + "END:VCALENDAR\r\n";
        EXPECT_THAT(Read(text).entries, ElementsAre("VEVENT Gefaltet", "VEVENT Zwei"))
            << "cut before " << cut;
    }
}

TEST(CalendarReader, AGiganticLineOutsideAnEventIsPassedOver)
{
    const std::string text =
        Calendar("X-RIESIG:" + std::string(40 * 1024 * 1024, 'y') + "\r\n" + Event("Danach"));
    EXPECT_THAT(Read(text).entries, ElementsAre("VEVENT Danach"));
}

TEST(CalendarReader, AnEntryTooLongToHoldIsToldAndTheNextIsRead)
{
    const std::string big = "DESCRIPTION:" + std::string(kCalendarEntryMost, 'z') + "\r\n";
    const TRead r = Read(Calendar(Event("Eins") + Event("Riesig", big) + Event("Drei")));
    EXPECT_THAT(r.entries, ElementsAre("VEVENT Eins", "VEVENT Drei"));
    EXPECT_THAT(r.tooLong, ElementsAre(9));  // three lines of the calendar, five of the first event
}

// An event's TZID names the VTIMEZONE of its own calendar, read before it;
// the next calendar does not see it.
TEST(CalendarReader, AnEventSeesTheTimeZonesOfItsCalendar)
{
    const std::string zone =
        "BEGIN:VTIMEZONE\r\nTZID:Eigene/Zone\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
        "TZOFFSETFROM:+0500\r\nTZOFFSETTO:+0500\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
    const std::string event =
        "BEGIN:VEVENT\r\nSUMMARY:Zone\r\nDTSTART;TZID=Eigene/Zone:20270301T020000\r\nEND:VEVENT\r\n";
    std::vector<long> starts;  // seconds since the epoch, or -1 without a zone
    TCalendarSink sink;
    sink.entry = [&](icalcomponent* c) {
        const icaltimetype t = icalcomponent_get_dtstart(c);
        starts.push_back(t.zone ? static_cast<long>(icaltime_as_timet_with_zone(t, t.zone)) : -1);
    };
    std::istringstream in(Calendar(zone + event) + Calendar(event));
    ReadCalendar(in, sink);
    // 02:00 at +0500 is 21:00 UTC the day before
    EXPECT_THAT(starts, ElementsAre(1803848400L, -1));
}

}  // namespace
