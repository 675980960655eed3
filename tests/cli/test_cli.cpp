// The options beyond the windows, run in this process with the clock fixed:
// the preview of the coming dates, the iCalendar export and import, and
// what the options do with a missing or unreadable file and a wrong call.
#include "base/Cp1252.h"
#include "base/ReplaceFile.h"
#include "base/Values.h"
#include "cli/ICalendar.h"
#include "rules/Clock.h"
#include "rules/Datum.h"
#include "rules/Faellig.h"
#include "store/PersTerm.h"
#include "support/CliRun.h"
#include "support/DataFile.h"
#include "support/FileFault.h"
#include "support/RealFaults.h"
#include "support/Record.h"
#include "support/TempDir.h"

#include <libical/ical.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

// Local wall-clock time without a zone. Tests that name no hour run at 10:00, which in the Berlin
// winter is 09:00 UTC on the same day, so the UTC stamps in an export carry the date the test set.
// The parts are combined unchecked, so the caller has to pass a date that exists.
TLocalTime At(int y, unsigned m, unsigned d, int h = 10, int min = 0)
{
    return local_days{year{y} / month{m} / day{d}} + hours{h} + minutes{min};
}

// Fixture for the tests that need a data file. Each test gets its own folder and a path in it; the
// file does not exist until Store or an import writes it, and several tests rely on that missing
// state.
class CliTest : public ::testing::Test {
protected:
    // The fixed time belongs to the process and not to the fixture, so it has to be cleared here.
    // Otherwise the next test that sets no time of its own would run on this one's date.
    void TearDown() override { SetClockForTest(std::nullopt); }

    // Replaces the whole data file. Tests also call it to play an edit made in the window: they
    // read the records, change one and store them all again.
    void Store(const std::vector<TTermin>& records) { WriteDataFile(file, records); }
    // Takes the arguments by value, because it appends the fixture's file to them. An option at
    // the end that still waits for its value would be followed by --file, so the tests of wrong
    // calls use RunOption directly, as do those that need another data file.
    TCliResult Run(std::vector<std::string> args, const std::string& in = {})
    {
        args.insert(args.end(), {"--file", file});
        return RunOption(args, in);
    }
    TempDir dir;
    // Built from dir, so dir has to stay declared before it. Derived fixtures build their own
    // paths from this member in turn, which works because the base part is constructed first.
    std::string file = dir.File("ZELMORA.DAT");
};

// An appointment as the edit window saves it at the clock's moment.
TTermin Saved(std::int32_t no, const std::string& text, const std::string& entered, std::int16_t meld,
              std::uint8_t regular = 0, std::uint16_t interval = 2, std::uint16_t weekday = 0,
              std::uint8_t done = 0)
{
    // Interval 0 is weekly, 1 monthly and 2 yearly; weekday counts from 0 for Monday to 6 for
    // Sunday and matters for the weekly kind. The default interval of 2 has no effect on the
    // one-off appointments, whose regular flag is 0.
    TTermin t = TRec(no, entered)
                    .Text(text)
                    .Regular(regular)
                    .Interval(interval)
                    .Weekday(weekday)
                    .Meld(meld)
                    .Done(done);
    // The starting state is set first, because UpdateFaellig then works on the complete record.
    // The result depends on the clock, so SetClockForTest has to come before a call of Saved;
    // records made under different clocks cannot be compared.
    t.SetDueState(InitialFaelligStatus(regular != 0, entered, meld, done != 0));
    UpdateFaellig(t);
    return t;
}

// ---- --upcoming ----

struct UpcomingCase {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits and underscores, as GoogleTest demands.
    const char* name;
    TTermin record;
    TLocalTime now;
    // The count takes in today: 7 days from 29.12.2026 end with 04.01.2027, so a date on 05.01. is
    // not listed.
    int days;
    // The complete expected output in its order, one string per line; an empty list means that
    // nothing at all is printed.
    std::vector<std::string> lines;
};

// A day the month lacks runs over into the next one: 31.04.1997 is 01.05., less a Meldezeit of 3
// gives 28.04. A yearly 29.02. falls on 28.02. in common years instead. The notice begins at the
// date less the Meldezeit, but not before the previous date: for 20.03.2001 and 10 days that would
// be 10.03., so 13.03. stands. The first date, 13.03., has none before it and keeps 03.03.
const UpcomingCase kUpcoming[] = {
    {"MonthlyOnThe31stRunsIntoTheNextMonth",
     TRec(1, "31.01.1997").Text("Miete").Regular(1).Interval(1).Meld(3).State(1).Key("1997.04.01"),
     At(1997, 4, 10),
     60,
     {"01.05.1997  Miete  (Meldung ab 28.04.1997)", "31.05.1997  Miete  (Meldung ab 28.05.1997)"}},
    {"MonthlyOnThe31stAfterJanuarySkipsFebruary",
     TRec(1, "31.01.1997").Text("Miete").Regular(1).Interval(1).Meld(0).State(1).Key("1997.01.31"),
     At(1997, 1, 31),
     60,
     {"03.03.1997  Miete  (Meldung ab 03.03.1997)", "31.03.1997  Miete  (Meldung ab 31.03.1997)"}},
    {"LeapDayInALeapYear",
     TRec(1, "29.02.1980").Text("Schalttag").Regular(1).Interval(2).Meld(2).State(1).Key("2028.02.29"),
     At(2028, 2, 1),
     30,
     {"29.02.2028  Schalttag  (Meldung ab 27.02.2028)"}},
    {"LeapDayInACommonYearFallsOnThe28th",
     TRec(1, "29.02.1980").Text("Schalttag").Regular(1).Interval(2).Meld(2).State(1).Key("2027.02.28"),
     At(2027, 2, 1),
     30,
     {"28.02.2027  Schalttag  (Meldung ab 26.02.2027)"}},
    {"WeeklyAcrossAYearEnd",
     TRec(1, "01.12.2026").Text("Müll").Regular(1).Interval(0).Weekday(1).Meld(1).State(1).Key("2026.12.29"),
     At(2026, 12, 28),
     16,
     {"29.12.2026  Müll  (Meldung ab 28.12.2026)", "05.01.2027  Müll  (Meldung ab 04.01.2027)",
      "12.01.2027  Müll  (Meldung ab 11.01.2027)"}},
    {"WeeklyOnItsOwnDayIsAWeekAhead",
     TRec(1, "01.12.2026").Text("Müll").Regular(1).Interval(0).Weekday(1).Meld(1).State(1).Key("2026.12.29"),
     At(2026, 12, 29),
     7,
     {}},
    {"NegativeMeldezeitIsShownAfterTheDate",
     TRec(1, "15.03.2001").Text("Danach").Meld(-2).State(1),
     At(2001, 3, 10),
     7,
     {"15.03.2001  Danach  (Meldung ab 17.03.2001)"}},
    {"LargeMeldezeit",
     TRec(1, "24.12.1980").Text("Weihnachten").Regular(1).Interval(2).Meld(99).State(1).Key("2001.12.24"),
     At(2001, 12, 1),
     400,
     {"24.12.2001  Weihnachten  (Meldung ab 16.09.2001)",
      "24.12.2002  Weihnachten  (Meldung ab 16.09.2002)"}},
    {"ADueOneOffOnItsDay",
     TRec(1, "10.03.2001").Text("Heute").Meld(3),
     At(2001, 3, 10),
     1,
     {"10.03.2001  Heute  (Meldung ab 07.03.2001)"}},
    {"AClosedOneOffIsFinished", TRec(1, "12.03.2001").Text("Zu").State(0).Done(1), At(2001, 3, 10), 7, {}},
    {"ADoneRegularOneSkipsItsOpenOccurrence",
     TRec(1, "15.01.2001").Text("Miete").Regular(1).Interval(1).Meld(3).State(2).Done(1).Key("2001.03.15"),
     At(2001, 3, 13),
     40,
     {"15.04.2001  Miete  (Meldung ab 12.04.2001)"}},
    {"AnOverdueRegularOneGetsNoRowToday",
     TRec(1, "05.03.2001")
         .Text("Montags")
         .Regular(1)
         .Interval(0)
         .Weekday(0)
         .Meld(1)
         .State(2)
         .Key("2001.03.05"),
     At(2001, 3, 12),
     10,
     {"19.03.2001  Montags  (Meldung ab 18.03.2001)"}},
    {"ANoticeBeginsNoEarlierThanTheDateBefore",
     TRec(1, "13.03.2001")
         .Text("Dienstags")
         .Regular(1)
         .Interval(0)
         .Weekday(1)
         .Meld(10)
         .State(2)
         .Key("2001.03.13"),
     At(2001, 3, 10),
     15,
     {"13.03.2001  Dienstags  (Meldung ab 03.03.2001)", "20.03.2001  Dienstags  (Meldung ab 13.03.2001)"}},
    {"ADeletedOneIsNotListed", TRec(1, "12.03.2001").AsDeleted(), At(2001, 3, 10), 7, {}},
};

// Joins the data file fixture to the table, so each row runs on a fresh folder with a single
// record in its file.
class UpcomingTest : public CliTest, public ::testing::WithParamInterface<UpcomingCase> {};

// The clock is set after the file is written, which is fine here because the rows give state and
// key outright and do not compute them from the clock as Saved does.
TEST_P(UpcomingTest, ListsEachDueDateWithItsFirstDayShown)
{
    const UpcomingCase& c = GetParam();
    Store({c.record});
    SetClockForTest(c.now);
    const TCliResult r = Run({"--upcoming", std::to_string(c.days)});
    EXPECT_EQ(r.iStatus, 0) << r.sErr;
    // Compares the whole list in order, so an extra date, a missing one or a wrong first day of
    // notice each fail the row.
    EXPECT_THAT(Lines(r.sOut), ElementsAreArray(c.lines));
}

// The generator turns the row's name into a std::string, so a failure is reported under that name
// and a single row can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Upcoming, UpcomingTest, ::testing::ValuesIn(kUpcoming),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliTest, UpcomingSortsAllAppointmentsByDate)
{
    // The file order differs from the date order on purpose: 20.03. is stored first. The weekly
    // one gives two dates, 12.03. and 19.03., which have to land on both sides of the 14.03., so
    // sorting the appointments without sorting their single dates would not pass. Its third
    // Monday, 26.03., lies beyond the 14 days.
    Store({TRec(1, "20.03.2001").Text("Später").Meld(1).State(1),
           TRec(2, "01.01.2001")
               .Text("Montags")
               .Regular(1)
               .Interval(0)
               .Weekday(0)
               .Meld(0)
               .State(1)
               .Key("2001.03.12"),
           TRec(3, "14.03.2001").Text("Mittwoch").Meld(1).State(1)});
    SetClockForTest(At(2001, 3, 10));
    EXPECT_THAT(Lines(Run({"--upcoming", "14"}).sOut),
                ElementsAre("12.03.2001  Montags  (Meldung ab 12.03.2001)",
                            "14.03.2001  Mittwoch  (Meldung ab 13.03.2001)",
                            "19.03.2001  Montags  (Meldung ab 19.03.2001)",
                            "20.03.2001  Später  (Meldung ab 19.03.2001)"));
}

// A text or date key with control characters (a file another program wrote)
// reaches the terminal with blanks in their place: an escape sequence in it
// would otherwise recolour or retitle the terminal, a NUL cut the line.
TEST_F(CliTest, ListingsPrintControlCharactersAsBlanks)
{
    // The text holds three control characters, ESC twice and BEL once. Each gives way to one blank
    // while the printable rest stays, hence " ]0;x Rot [31m" in the listings.
    TTermin esc = TRec(1, "12.03.2001").Text("\x1b]0;x\x07Rot\x1b[31m").Meld(3).State(1);
    TTermin nul = TRec(2, "11.03.2001").Meld(3).State(1);
    // The length 8 is given because the text contains a NUL; without it the string would end after
    // the A. Counted out: A, NUL, B, 0x7F, tab, C, CR, LF, which prints as "A B  C  " with one
    // blank for each control character.
    nul.SetText(std::string("A\0B\x7f\tC\r\n", 8));
    // Here the last digit of the date key is an ESC, so the key is no readable date. The
    // appointment is expected in --all, where the day prints as "1 " and sorts ahead of 11, and it
    // is absent from --due and --upcoming.
    TTermin key = TRec(3, "13.03.2001").Text("Schl\u00fcssel").Meld(3).State(1).Key("2001.03.1\x1b");
    Store({esc, nul, key});
    SetClockForTest(At(2001, 3, 10));
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> lines;
    } kCases[] = {
        {{"--due"}, {"11.03.01 A B  C  ", "12.03.01  ]0;x Rot [31m"}},
        {{"--all"}, {"1 .03.01 Schl\u00fcssel", "11.03.01 A B  C  ", "12.03.01  ]0;x Rot [31m"}},
        {{"--upcoming", "3"},
         {"11.03.2001  A B  C    (Meldung ab 08.03.2001)",
          "12.03.2001   ]0;x Rot [31m  (Meldung ab 09.03.2001)"}},
    };
    // All options read the same stored file in turn, so the cases also depend on a listing not
    // changing it.
    for (const auto& c : kCases) {
        const TCliResult r = Run(c.args);
        EXPECT_EQ(r.iStatus, 0) << c.args[0];
        EXPECT_THAT(Lines(r.sOut), ElementsAreArray(c.lines)) << c.args[0];
    }
}

// ---- --export and --import ----

// Every kind, done marks, notice before, on and after the date, a weekly
// one whose entered date is not its weekday, texts with iCalendar's
// special characters and beyond ASCII; saved at 10.03.2001 10:00.
std::vector<TTermin> EveryKind()
{
    // Goes through Saved and thus through the clock. The tests call this twice, once to store and
    // once to compare, and get equal records because the fixed time is the same at both calls. The
    // euro sign is there as a character that Windows-1252 has and Latin-1 has not.
    return {
        Saved(1, "Zahnarzt, 10 Uhr; Praxis \\ Nord", "14.03.2001", 3),
        Saved(2, "Längst erledigt", "01.02.2001", 3, 0, 2, 0, 1),
        Saved(3, "Geburtstag Jürgen", "11.03.1960", 5, 1, 2),
        Saved(4, "Miete 500 €", "31.01.2001", 0, 1, 1),
        Saved(5, "Müll (Dienstag)", "10.03.2001", 2, 1, 0, 1),
        Saved(6, "Sonntagsbrötchen", "11.03.2001", 1, 1, 0, 6),
        Saved(7, "Danach", "12.03.2001", -2),
        Saved(8, "Vorgemerkt", "01.06.2001", 7, 1, 2, 0, 1),
    };
}

TEST_F(CliTest, ExportThenImportIntoAnEmptyFileGivesTheSameAppointments)
{
    // Has to come before EveryKind, which computes due states and date keys from the clock.
    SetClockForTest(At(2001, 3, 10));
    Store(EveryKind());
    const std::string ics = dir.File("termine.ics");
    ASSERT_EQ(Run({"--export", ics}).iStatus, 0);

    const std::string other = dir.File("LEER.DAT");
    // Names another data file, so it goes through RunOption; Run would append the fixture's own
    // file. The target does not exist yet, and the import creates it.
    const TCliResult r = RunOption({"--import", ics, "--file", other});
    EXPECT_EQ(r.iStatus, 0) << r.sErr;
    EXPECT_EQ(r.sErr, "");
    EXPECT_EQ(r.sOut, "Termine übernommen: 8, bereits vorhanden: 0, übersprungen: 0.\n");

    // The records as they were stored are built anew and set against what the import wrote. The
    // comparison goes by position, which holds because the export writes in file order and an
    // import into an empty file appends in calendar order, numbering from 1 to 8.
    const std::vector<TTermin> before = EveryKind(), after = ReadRecords(other);
    // Stops the test on a different count, as the loop below indexes both lists with one index.
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(Cp1252ToUtf8(before[i].Text()));
        EXPECT_EQ(after[i].EntryNo(), before[i].EntryNo());
        EXPECT_EQ(after[i].Text(), before[i].Text());
        EXPECT_EQ(after[i].Regular(), before[i].Regular());
        EXPECT_EQ(after[i].Interval(), before[i].Interval());
        EXPECT_EQ(after[i].Weekday(), before[i].Weekday());
        EXPECT_EQ(after[i].EnteredDate(), before[i].EnteredDate());
        EXPECT_EQ(after[i].DateKey(), before[i].DateKey());
        EXPECT_EQ(after[i].Meldezeit(), before[i].Meldezeit());
        // A done mark before the notice begins is cleared when it begins: it
        // is not exported.
        EXPECT_EQ(after[i].Done(), before[i].DueState() == kDuePending ? 0 : before[i].Done());
        // The due state is not taken from the calendar text but worked out at import, so this
        // agrees only while export and import run at the same fixed time.
        EXPECT_EQ(after[i].DueState(), before[i].DueState());
        EXPECT_EQ(after[i].Deleted(), 0);
    }
}

TEST_F(CliTest, ARoundTripIntoTheSameFileAddsOnlyWhatChanged)
{
    SetClockForTest(At(2001, 3, 10));
    Store(EveryKind());
    const std::string ics = dir.File("termine.ics");
    ASSERT_EQ(Run({"--export", ics}).iStatus, 0);
    // Taken after the export, so that what follows is measured against the file the import finds.
    const std::string unchanged = ReadFileBytes(file);

    TCliResult r = Run({"--import", ics});
    EXPECT_EQ(r.iStatus, 0) << r.sErr;
    EXPECT_EQ(r.sOut, "Termine übernommen: 0, bereits vorhanden: 8, übersprungen: 0.\n");
    // With nothing new to take, the import must leave every byte alone, not just the number of
    // records.
    EXPECT_EQ(ReadFileBytes(file), unchanged);

    // The text of appointment 3 changed since the export: its event comes in anew.
    std::vector<TTermin> records = ReadRecords(file);
    // Any text other than the exported one will do: the event no longer matches its appointment,
    // so the import treats it as a new one and leaves the edited record standing.
    records[2].SetText("Geburtstag Jürgen K.");
    Store(records);
    r = Run({"--import", ics});
    EXPECT_EQ(r.sOut, "Termine übernommen: 1, bereits vorhanden: 7, übersprungen: 0.\n");
    records = ReadRecords(file);
    // Eight records and the one that came in anew. The check ends the test before records[8] is
    // read from a shorter list.
    ASSERT_EQ(records.size(), 9u);
    EXPECT_EQ(records[8].Text(), Utf8ToCp1252("Geburtstag Jürgen"));
    // The next number after the highest of the eight, although the UID in the calendar ends in 3.
    // The import numbers by its own file and not by the UID.
    EXPECT_EQ(records[8].EntryNo(), 9);
}

// A monthly one on the 31st: other calendars get its days in the shorter
// months as added dates, for the full ten years from today.
TEST_F(CliTest, ExportGivesTheMonthEndDatesForTenYears)
{
    SetClockForTest(At(2001, 3, 10));
    Store({Saved(1, "Miete", "31.01.2001", 3, 1, 1)});
    const TCliResult r = Run({"--export", "-"});
    ASSERT_EQ(r.iStatus, 0) << r.sErr;
    std::vector<std::string> dates;
    // The prefix "RDATE;VALUE=DATE:" has 17 characters, so the date is the 8 that follow. Taking
    // one date from each line is enough only while each added date has a line of its own; the
    // count of 50 below would show it otherwise.
    for (const std::string& line : Lines(r.sOut))
        if (line.starts_with("RDATE;VALUE=DATE:"))
            dates.push_back(line.substr(17, 8));
    // The first and the last element are read next, which an empty list does not have.
    ASSERT_FALSE(dates.empty()) << r.sOut;
    // April 2001 is the first shorter month, February 2011 the last before 10.03.2011.
    EXPECT_EQ(dates.front(), "20010501");
    // The 31st of February 2011 counted on from its 28 days is 03.03.2011, still inside the ten
    // years from 10.03.2001. February 2001 gives 03.03.2001, which is already past and therefore
    // missing at the front.
    EXPECT_EQ(dates.back(), "20110303");
    // February, April, June, September and November lack a 31st: five dates a year over ten years.
    EXPECT_EQ(dates.size(), 50u) << "five shorter months a year";
}

TEST_F(CliTest, ExportWritesTheFieldsAsEvents)
{
    SetClockForTest(At(2001, 3, 10));
    // The deleted record is stored last and appears nowhere in the expected text. Of the others,
    // only number 5 gets X-ZELMORA-ENTERED, because its first Tuesday, 13.03., differs from the
    // entered 10.03.
    Store({Saved(5, "Müll", "10.03.2001", 2, 1, 0, 1), Saved(7, "Danach", "12.03.2001", -2),
           Saved(8, "Vorgemerkt", "01.06.2001", 7, 1, 2, 0, 1), TRec(9, "01.01.2001").AsDeleted()});
    const TCliResult r = Run({"--export", "-"});
    ASSERT_EQ(r.iStatus, 0);
    // Asked after the export, since the first export is what gives the data file its identity, and
    // the UID is built from that.
    const std::string uid5 = AppointmentUid(file, 5);
    // 10 Uhr in Berlin in winter is 9 Uhr UTC. The weekly one starts on its
    // weekday; the done mark of the yearly one, whose notice has not begun,
    // does not count.
    const std::string expected = "BEGIN:VCALENDAR\r\n"
                                 "VERSION:2.0\r\n"
                                 "PRODID:-//Zelmora//Zelmora 2.03//DE\r\n"
                                 "BEGIN:VEVENT\r\n"
                                 "UID:" +
                                 AppointmentUid(file, 5) +
                                 "\r\n"
                                 "DTSTAMP:20010310T090000Z\r\n"
                                 "DTSTART;VALUE=DATE:20010313\r\n"
                                 "SUMMARY:Müll\r\n"
                                 "X-ZELMORA-ENTERED:20010310\r\n"
                                 "RRULE:FREQ=WEEKLY;BYDAY=TU\r\n"
                                 "BEGIN:VALARM\r\n"
                                 "ACTION:DISPLAY\r\n"
                                 "DESCRIPTION:Müll\r\n"
                                 "TRIGGER:-P2D\r\n"
                                 "END:VALARM\r\n"
                                 "END:VEVENT\r\n"
                                 "BEGIN:VEVENT\r\n"
                                 "UID:" +
                                 AppointmentUid(file, 7) +
                                 "\r\n"
                                 "DTSTAMP:20010310T090000Z\r\n"
                                 "DTSTART;VALUE=DATE:20010312\r\n"
                                 "SUMMARY:Danach\r\n"
                                 "BEGIN:VALARM\r\n"
                                 "ACTION:DISPLAY\r\n"
                                 "DESCRIPTION:Danach\r\n"
                                 "TRIGGER:P2D\r\n"
                                 "END:VALARM\r\n"
                                 "END:VEVENT\r\n"
                                 "BEGIN:VEVENT\r\n"
                                 "UID:" +
                                 AppointmentUid(file, 8) +
                                 "\r\n"
                                 "DTSTAMP:20010310T090000Z\r\n"
                                 "DTSTART;VALUE=DATE:20010601\r\n"
                                 "SUMMARY:Vorgemerkt\r\n"
                                 "RRULE:FREQ=YEARLY\r\n"
                                 "BEGIN:VALARM\r\n"
                                 "ACTION:DISPLAY\r\n"
                                 "DESCRIPTION:Vorgemerkt\r\n"
                                 "TRIGGER:-P7D\r\n"
                                 "END:VALARM\r\n"
                                 "END:VEVENT\r\n"
                                 "END:VCALENDAR\r\n";
    // The calendar is compared as one text, with its CRLF line ends and the order of its
    // properties. A property added to the export therefore has to be added here too.
    EXPECT_EQ(r.sOut, expected);
    // Thirty-two hex digits of the file's identity, then the entry number. The form with 16
    // digits, checked further down, is the one for a file whose identity cannot be saved.
    EXPECT_THAT(uid5, ::testing::MatchesRegex("zelmora-[0-9a-f]{32}-5"));
}

// Parses the calendar with libical and lists what a desktop calendar reads
// of each event; any property libical could not read shows as an error.
std::vector<std::string> ReadWithLibical(const std::string& text)
{
    // Each event becomes "summary|start|rule|seconds of the trigger", with "|done" behind it if
    // the alarm is acknowledged. ReadWithPython writes the same form, so one list of expectations
    // serves both parsers.
    std::vector<std::string> out;
    icalcomponent* cal = icalparser_parse_string(text.c_str());
    // libical gives null for a text without any component. The word in the result makes such a
    // failure readable in the comparison.
    if (!cal)
        return {"no calendar"};
    // The position of this walk is kept inside cal. Looking up the alarm below moves the position
    // of ev and so does not disturb it.
    for (icalcomponent* ev = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); ev;
         ev = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT)) {
        // Expects the program's own export, in which each event has a summary and an alarm with a
        // trigger; neither is tested for null here.
        icalcomponent* alarm = icalcomponent_get_first_component(ev, ICAL_VALARM_COMPONENT);
        icalproperty* rrule = icalcomponent_get_first_property(ev, ICAL_RRULE_PROPERTY);
        // Everything is copied into the string at once, because the texts from
        // icaltime_as_ical_string and icalproperty_get_value_as_string lie in buffers that libical
        // reuses. A notice of 3 days gives -259200, that is 3 times 86400 seconds before the
        // start.
        out.push_back(
            std::string(icalcomponent_get_summary(ev)) + "|" +
            icaltime_as_ical_string(icalcomponent_get_dtstart(ev)) + "|" +
            (rrule ? icalproperty_get_value_as_string(rrule) : "") + "|" +
            std::to_string(icaldurationtype_as_int(
                icalproperty_get_trigger(icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY))
                    .duration)) +
            (icalcomponent_get_first_property(alarm, ICAL_ACKNOWLEDGED_PROPERTY) ? "|done" : ""));
    }
    // libical does not reject a calendar for one bad property but leaves an error mark in the
    // tree. Without this count a damaged line would go unnoticed as long as the fields above were
    // readable.
    if (icalcomponent_count_errors(cal) != 0)
        out.push_back("errors");
    // Releases the whole tree with its events; out holds copies by then.
    icalcomponent_free(cal);
    return out;
}

// The same with Python's icalendar, a parser of its own.
std::vector<std::string> ReadWithPython(const std::string& path)
{
    // Builds the line in the same layout as ReadWithLibical, including whole seconds for the
    // trigger and an empty rule for a one-off appointment. It takes the first alarm of each event,
    // so it too needs a calendar in which each event has one.
    const std::string script =
        "import sys, icalendar\n"
        "cal = icalendar.Calendar.from_ical(open(sys.argv[1], 'rb').read())\n"
        "for ev in cal.walk('VEVENT'):\n"
        "    alarm = ev.walk('VALARM')[0]\n"
        "    rule = ev.get('RRULE')\n"
        "    print('%s|%s|%s|%d%s' % (ev.get('SUMMARY'), ev.get('DTSTART').to_ical().decode(),\n"
        "          rule.to_ical().decode() if rule else '', int(alarm.decoded('TRIGGER').total_seconds()),\n"
        "          '|done' if 'ACKNOWLEDGED' in alarm else ''))\n";
    const std::string scriptPath = path + ".py";
    std::FILE* f = std::fopen(scriptPath.c_str(), "w");
    std::fputs(script.c_str(), f);
    std::fclose(f);
    std::string out;
    // Standard error is joined to the output, so a Python traceback or a missing module shows up
    // in the compared lines. If the process cannot be started at all, the list stays empty and the
    // comparison fails as well.
    if (std::FILE* p = popen(("/usr/bin/python3 " + scriptPath + " " + path + " 2>&1").c_str(), "r")) {
        char buf[512];
        // A line longer than the buffer arrives in several pieces; they are joined here and split
        // into lines only at the end.
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    return Lines(out);
}

TEST_F(CliTest, TheExportedFileReadsTheSameWithLibicalAndWithPython)
{
    SetClockForTest(At(2001, 3, 10));
    Store(EveryKind());
    const std::string ics = dir.File("termine.ics");
    ASSERT_EQ(Run({"--export", ics}).iStatus, 0);
    // The third field is the rule and is empty for one-off appointments. The weekly one starts on
    // 13.03., its first Tuesday, and the yearly one in 1960, its entered date. "Vorgemerkt"
    // carries no done mark although its record has one, since its notice has not begun.
    const std::vector<std::string> expected{
        "Zahnarzt, 10 Uhr; Praxis \\ Nord|20010314||-259200",
        "Längst erledigt|20010201||-259200|done",
        "Geburtstag Jürgen|19600311|FREQ=YEARLY|-432000",
        "Miete 500 €|20010131|FREQ=MONTHLY|0",
        "Müll (Dienstag)|20010313|FREQ=WEEKLY;BYDAY=TU|-172800",
        "Sonntagsbrötchen|20010311|FREQ=WEEKLY;BYDAY=SU|-86400",
        "Danach|20010312||172800",
        "Vorgemerkt|20010601|FREQ=YEARLY|-604800",
    };
    EXPECT_THAT(ReadWithLibical(dir.Read("termine.ics")), ElementsAreArray(expected));
    EXPECT_THAT(ReadWithPython(ics), ElementsAreArray(expected));
}

// A calendar of another program: rules of kinds the record does not know,
// an event without a date, a changed instance of a series.
const char* const kForeign =
    "BEGIN:VCALENDAR\r\n"
    "VERSION:2.0\r\n"
    "PRODID:-//Elsewhere//EN\r\n"
    "BEGIN:VEVENT\r\nUID:f1\r\nDTSTAMP:20010101T000000Z\r\n"
    "DTSTART;VALUE=DATE:20010301\r\nSUMMARY:Täglich\r\nRRULE:FREQ=DAILY\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:f2\r\nDTSTAMP:20010101T000000Z\r\n"
    "DTSTART;VALUE=DATE:20010301\r\nSUMMARY:Alle zwei Wochen\r\n"
    "RRULE:FREQ=WEEKLY;INTERVAL=2\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:f3\r\nDTSTAMP:20010101T000000Z\r\n"
    "DTSTART;VALUE=DATE:20010305\r\nSUMMARY:Erster Montag\r\n"
    "RRULE:FREQ=MONTHLY;BYDAY=1MO\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:f4\r\nDTSTAMP:20010101T000000Z\r\n"
    "DTSTART;VALUE=DATE:20010305\r\nSUMMARY:Dreimal\r\nRRULE:FREQ=YEARLY;COUNT=3\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:f5\r\nDTSTAMP:20010101T000000Z\r\n"
    "DTSTART;VALUE=DATE:20010305\r\nSUMMARY:Bis Mai\r\n"
    "RRULE:FREQ=MONTHLY;UNTIL=20010501\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:f6\r\nDTSTAMP:20010101T000000Z\r\n"
    "DTSTART;VALUE=DATE:20010305\r\nSUMMARY:Zwei Wochentage\r\n"
    "RRULE:FREQ=WEEKLY;BYDAY=MO,TH\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:f7\r\nDTSTAMP:20010101T000000Z\r\nSUMMARY:Ohne Datum\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:f2\r\nDTSTAMP:20010101T000000Z\r\n"
    "RECURRENCE-ID;VALUE=DATE:20010315\r\nDTSTART;VALUE=DATE:20010316\r\n"
    "SUMMARY:Alle zwei Wochen\r\nEND:VEVENT\r\n"
    "END:VCALENDAR\r\n";

TEST_F(CliTest, AForeignFileWithRulesBeyondTheKindsIsSkippedEventByEvent)
{
    SetClockForTest(At(2001, 3, 10));
    Store({Saved(1, "Schon da", "14.03.2001", 3)});
    // The file holds one appointment, so that a skipped event that still touched a record or took
    // a slot would show in the bytes.
    const std::string before = ReadFileBytes(file);
    const TCliResult r = Run({"--import", "-"}, kForeign);
    // Skipping is no failure: the import ends with 0 even if not one event was taken, and the
    // reasons go to standard error.
    EXPECT_EQ(r.iStatus, 0);
    EXPECT_EQ(r.sOut, "Termine übernommen: 0, bereits vorhanden: 0, übersprungen: 8.\n");
    // One line for each event in the order of the calendar. The same summary stands in two of
    // them, once for the rule with INTERVAL=2 and once for the changed instance, so each event is
    // judged on its own and not by its UID.
    EXPECT_THAT(
        Lines(r.sErr),
        ElementsAre(
            "Übersprungen: \"Täglich\": Wiederholung FREQ=DAILY ist nicht wöchentlich, monatlich oder "
            "jährlich.",
            "Übersprungen: \"Alle zwei Wochen\": Wiederholung FREQ=WEEKLY;INTERVAL=2 lässt Termine aus; "
            "Zelmora wiederholt jede Woche, jeden Monat oder jedes Jahr.",
            "Übersprungen: \"Erster Montag\": Wiederholung FREQ=MONTHLY;BYDAY=1MO wiederholt sich anders "
            "als am Tag des Beginns.",
            "Übersprungen: \"Dreimal\": Wiederholung FREQ=YEARLY;COUNT=3 endet; Zelmora wiederholt ohne "
            "Ende.",
            "Übersprungen: \"Bis Mai\": Wiederholung FREQ=MONTHLY;UNTIL=20010501 endet; Zelmora wiederholt "
            "ohne Ende.",
            "Übersprungen: \"Zwei Wochentage\": Wiederholung FREQ=WEEKLY;BYDAY=MO,TH wiederholt sich anders "
            "als am Tag des Beginns.",
            "Übersprungen: \"Ohne Datum\": kein Datum (DTSTART).",
            "Übersprungen: \"Alle zwei Wochen\": geänderter Einzeltermin einer Serie "
            "(RECURRENCE-ID)."));
    EXPECT_EQ(ReadFileBytes(file), before);
}

// As a desktop calendar writes it: a time zone, a timed event with an
// alarm in minutes, a text beyond Latin-1 and too long, a UTC time that is
// already the next day here, an alarm at a fixed time, a yearly all-day
// event with its own month and day spelled out, two alarms.
const char* const kDesktop =
    "BEGIN:VCALENDAR\r\n"
    "PRODID:-//Desktop Calendar//Calendar 115.0//EN\r\n"
    "VERSION:2.0\r\n"
    "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\n"
    "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nTZNAME:CEST\r\nDTSTART:19700329T020000\r\n"
    "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\nEND:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\nDTSTART:19701025T030000\r\n"
    "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\nEND:STANDARD\r\n"
    "END:VTIMEZONE\r\n"
    "BEGIN:VEVENT\r\n"
    "CREATED:20270101T120000Z\r\nLAST-MODIFIED:20270101T120000Z\r\nDTSTAMP:20270101T120000Z\r\n"
    "UID:0b6f1c2e-5a1d-4c8e-9a43-2d7d1f0e9b11\r\n"
    "SUMMARY:Zahnarzt – Dr. Łukasz Wróbel 😀\r\n"
    "DTSTART;TZID=Europe/Berlin:20270115T083000\r\nDTEND;TZID=Europe/Berlin:20270115T090000\r\n"
    "TRANSP:OPAQUE\r\nX-MOZ-GENERATION:1\r\n"
    "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER;VALUE=DURATION:-PT15M\r\nDESCRIPTION:Default Mozilla "
    "Description\r\n"
    "END:VALARM\r\n"
    "END:VEVENT\r\n"
    "BEGIN:VEVENT\r\nDTSTAMP:20270101T120000Z\r\nUID:late-utc\r\n"
    "SUMMARY:Telefonkonferenz mit dem Büro in Übersee über die Planung des kommenden Geschäftsjahres 2027\r\n"
    "DTSTART:20270131T233000Z\r\nDTEND:20270201T003000Z\r\n"
    "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Erinnerung\r\nTRIGGER;VALUE=DATE-TIME:20270129T080000Z\r\n"
    "END:VALARM\r\n"
    "BEGIN:VALARM\r\nACTION:AUDIO\r\nTRIGGER:-P10D\r\nEND:VALARM\r\n"
    "END:VEVENT\r\n"
    "BEGIN:VEVENT\r\nDTSTAMP:20270101T120000Z\r\nUID:birthday\r\n"
    "SUMMARY:Geburtstag Ana\r\n"
    "DTSTART;VALUE=DATE:19900704\r\nDTEND;VALUE=DATE:19900705\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=7;BYMONTHDAY=4\r\n"
    "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:x\r\nTRIGGER:-P1D\r\nEND:VALARM\r\n"
    "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:x\r\nTRIGGER:-P1W\r\n"
    "ACKNOWLEDGED:20260627T080000Z\r\nEND:VALARM\r\n"
    "END:VEVENT\r\n"
    "END:VCALENDAR\r\n";

TEST_F(CliTest, ADesktopCalendarsFileBecomesAppointments)
{
    SetClockForTest(At(2027, 1, 10));
    const TCliResult r = Run({"--import", "-"}, kDesktop);
    EXPECT_EQ(r.iStatus, 0) << r.sErr;
    EXPECT_EQ(r.sOut, "Termine übernommen: 3, bereits vorhanden: 0, übersprungen: 0.\n");
    // Two lines for three events: the birthday fits the record without loss and gets none. The
    // first message quotes the text as it was stored, with the replacements already in it.
    EXPECT_THAT(Lines(r.sErr),
                ElementsAre("Zeichen außerhalb von Windows-1252 durch \"?\" ersetzt: \"Zahnarzt – Dr. ?ukasz "
                            "Wróbel ?\"",
                            "Text auf 80 Zeichen gekürzt: \"Telefonkonferenz mit dem Büro in Übersee "
                            "über die Planung des kommenden Geschäft\""));
    const std::vector<TTermin> records = ReadRecords(file);
    ASSERT_EQ(records.size(), 3u);

    // The dash and the "ó" exist in Windows-1252 and stay. "Ł" and the emoji do not, and each
    // turns into a single question mark, although the emoji takes four bytes in UTF-8.
    EXPECT_EQ(Cp1252ToUtf8(records[0].Text()), "Zahnarzt – Dr. ?ukasz Wróbel ?");
    EXPECT_EQ(records[0].EnteredDate(), "15.01.2027");
    EXPECT_EQ(records[0].Regular(), 0);
    EXPECT_EQ(records[0].Meldezeit(), 0);  // a quarter of an hour before, on the same day
    // On the clock's 10.01. the date is five days off, and with a Meldezeit of 0 the notice begins
    // on the date itself, so it is still ahead.
    EXPECT_EQ(records[0].DueState(), 1);

    // Counted in the record's own one-byte characters. The same text is longer in UTF-8 because of
    // its umlauts, so a cut made before the conversion would keep fewer letters.
    EXPECT_EQ(records[1].Text().size(), 80u);
    EXPECT_EQ(records[1].EnteredDate(), "01.02.2027");  // 23:30 UTC is 00:30 here
    EXPECT_EQ(records[1].Meldezeit(), 3);               // 29.01. 09:00 here; the audio alarm does not count

    EXPECT_EQ(records[2].EnteredDate(), "04.07.1990");
    EXPECT_EQ(records[2].Regular(), 1);
    EXPECT_EQ(records[2].Interval(), 2);
    EXPECT_EQ(records[2].Meldezeit(), 7);  // the earlier of the two alarms
    EXPECT_EQ(records[2].Done(), 0);       // its done mark was for last year's date
    // The entered date stays in 1990 while the key moves to the next occurrence seen from
    // 10.01.2027.
    EXPECT_EQ(records[2].DateKey(), "2027.07.04");
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].EntryNo(), static_cast<std::int32_t>(i + 1));
    }
}

TEST_F(CliTest, ImportTakesFreeSlotsAndNewEntryNumbers)
{
    SetClockForTest(At(2001, 3, 10));
    // One free slot in front of one live record, for two new events: the first has to fill the
    // slot and the second has to go behind the last.
    Store({TRec(4, "01.01.2001").AsDeleted(), TRec(9, "02.01.2001").Text("Bleibt")});
    const TCliResult r =
        Run({"--import", "-"}, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n"
                               "BEGIN:VEVENT\r\nUID:n1\r\nDTSTAMP:20010101T000000Z\r\n"
                               "DTSTART;VALUE=DATE:20010320\r\nSUMMARY:Neu eins\r\nEND:VEVENT\r\n"
                               "BEGIN:VEVENT\r\nUID:n2\r\nDTSTAMP:20010101T000000Z\r\n"
                               "DTSTART;VALUE=DATE:20010321\r\nSUMMARY:Neu zwei\r\nEND:VEVENT\r\n"
                               "END:VCALENDAR\r\n");
    EXPECT_EQ(r.iStatus, 0) << r.sErr;
    const std::vector<TTermin> records = ReadRecords(file);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].Text(), "Neu eins");  // the free slot
    // Number 4 of the deleted record is not used again; counting goes on after the highest, 9.
    EXPECT_EQ(records[0].EntryNo(), 10);
    EXPECT_EQ(records[0].Deleted(), 0);
    EXPECT_EQ(records[0].Meldezeit(), 3);  // no alarm
    EXPECT_EQ(records[1].Text(), "Bleibt");
    EXPECT_EQ(records[2].Text(), "Neu zwei");
    EXPECT_EQ(records[2].EntryNo(), 11);
}

struct AlarmCase {
    const char* name;
    std::string sAlarms;  // the VALARM components of an all-day event on 20.03.2001
    // Days from the start of the notice to the date, so negative means after it. The last two rows
    // show the limits, 99 before and 9 after.
    std::int16_t iMeldezeit;
    std::uint8_t iDone;
    // Expected on standard error without its line end, which the test adds; empty means that
    // nothing may be printed.
    std::string sNote;
};

// The trigger comes with its own separator, ":" for a plain value or ";" for a parameter in front
// of it. Whole lines with their CRLF go into extra and end up inside the alarm.
std::string Alarm(const std::string& action, const std::string& trigger, const std::string& extra = {})
{
    return "BEGIN:VALARM\r\nACTION:" + action + "\r\nDESCRIPTION:x\r\nTRIGGER" + trigger + "\r\n" + extra +
           "END:VALARM\r\n";
}

// Counted from 20.03. at 00:00: 15 minutes earlier is 19.03., so the Meldezeit is 1. The end of an
// all-day event is 21.03. at 00:00, so a day before the end is the date itself and gives 0. An
// acknowledgement counts only on the alarm that gives the Meldezeit, the earliest one. For 120
// days before, 99 is kept, and for 20 after, -9, each with a note.
const AlarmCase kAlarms[] = {
    {"NoAlarmGivesThree", "", 3, 0, ""},
    {"DaysBefore", Alarm("DISPLAY", ":-P2D"), 2, 0, ""},
    {"MinutesBeforeMidnightAreTheDayBefore", Alarm("DISPLAY", ":-PT15M"), 1, 0, ""},
    {"AtTheStart", Alarm("DISPLAY", ":PT0S"), 0, 0, ""},
    {"AfterTheDate", Alarm("DISPLAY", ":P1D"), -1, 0, ""},
    {"AtAFixedTime", Alarm("DISPLAY", ";VALUE=DATE-TIME:20010315T120000Z"), 5, 0, ""},
    {"RelatedToTheEndOfTheDay", Alarm("DISPLAY", ";RELATED=END:-P1D"), 0, 0, ""},
    {"OnlyDisplayAlarmsCount", Alarm("AUDIO", ":-P9D") + Alarm("EMAIL", ":-P8D"), 3, 0, ""},
    {"TheEarliestOfSeveral",
     Alarm("DISPLAY", ":-P1D") + Alarm("DISPLAY", ":-P6D", "ACKNOWLEDGED:20010301T000000Z\r\n"), 6, 1, ""},
    {"TheDoneMarkOfALaterOneDoesNotCount",
     Alarm("DISPLAY", ":-P1D", "ACKNOWLEDGED:20010301T000000Z\r\n") + Alarm("DISPLAY", ":-P6D"), 6, 0, ""},
    {"FarBeforeIsCutToTheField", Alarm("DISPLAY", ":-P120D"), 99, 0,
     "Meldezeit 120 auf 99 Tage begrenzt: \"Mit Alarm\""},
    {"FarAfterIsCutToTheField", Alarm("DISPLAY", ":P20D"), -9, 0,
     "Meldezeit -20 auf -9 Tage begrenzt: \"Mit Alarm\""},
};

class AlarmTest : public CliTest, public ::testing::WithParamInterface<AlarmCase> {};

// Sets the clock to 01.03., before most of the notices begin, and imports a single event into a
// file that does not exist yet, so the one record read back is the result of the row.
TEST_P(AlarmTest, TheEarliestDisplayAlarmGivesMeldezeitAndDoneMark)
{
    const AlarmCase& c = GetParam();
    SetClockForTest(At(2001, 3, 1));
    const TCliResult r = Run({"--import", "-"}, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n"
                                                "BEGIN:VEVENT\r\nUID:a\r\nDTSTAMP:20010101T000000Z\r\n"
                                                "DTSTART;VALUE=DATE:20010320\r\nSUMMARY:Mit Alarm\r\n" +
                                                    c.sAlarms + "END:VEVENT\r\nEND:VCALENDAR\r\n");
    EXPECT_EQ(r.iStatus, 0);
    EXPECT_EQ(r.sErr, c.sNote.empty() ? "" : c.sNote + "\n");
    const std::vector<TTermin> records = ReadRecords(file);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Meldezeit(), c.iMeldezeit);
    EXPECT_EQ(records[0].Done(), c.iDone);
}

INSTANTIATE_TEST_SUITE_P(Alarms, AlarmTest, ::testing::ValuesIn(kAlarms),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- files that are not there or cannot be read, and wrong calls ----

struct FileCase {
    const char* name;
    std::vector<std::string> args;
    mode_t kind;  // what the data file's path is: S_IFDIR, S_IFIFO, or 0 for nothing there
    // 0 or 1 here; status 2 is kept for wrong calls, which have a table of their own.
    int iStatus;
    std::string sOut;
    bool bMessage;  // the reading message on stderr
};

// A missing data file counts as an empty one for the reading options, and they must not create it.
// Something at the path that cannot be read as a data file ends with 1 instead. The import has no
// row for the missing file, because it is the one option here that creates it.
const FileCase kFileCases[] = {
    {"DueOfAMissingFileIsEmpty", {"--due"}, 0, 0, "", false},
    {"AllOfAMissingFileIsEmpty", {"--all"}, 0, 0, "", false},
    {"UpcomingOfAMissingFileIsEmpty", {"--upcoming", "30"}, 0, 0, "", false},
    {"ExportOfAMissingFileIsAnEmptyCalendar",
     {"--export", "-"},
     0,
     0,
     "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Zelmora//Zelmora 2.03//DE\r\nEND:VCALENDAR\r\n",
     false},
    {"DueOfADirectory", {"--due"}, S_IFDIR, 1, "", true},
    {"AllOfADirectory", {"--all"}, S_IFDIR, 1, "", true},
    {"UpcomingOfADirectory", {"--upcoming", "30"}, S_IFDIR, 1, "", true},
    {"ExportOfADirectory", {"--export", "-"}, S_IFDIR, 1, "", true},
    {"ImportIntoADirectory", {"--import", "-"}, S_IFDIR, 1, "", true},
    // A FIFO would block the open or the first read for good.
    {"DueOfAFifo", {"--due"}, S_IFIFO, 1, "", true},
    {"AllOfAFifo", {"--all"}, S_IFIFO, 1, "", true},
    {"UpcomingOfAFifo", {"--upcoming", "30"}, S_IFIFO, 1, "", true},
    {"ExportOfAFifo", {"--export", "-"}, S_IFIFO, 1, "", true},
    {"ImportIntoAFifo", {"--import", "-"}, S_IFIFO, 1, "", true},
    // S_IFREG: a sparse file of one record more than a data file may hold
    {"DueOfAFileOverTheLimit", {"--due"}, S_IFREG, 1, "", true},
    {"ExportOfAFileOverTheLimit", {"--export", "-"}, S_IFREG, 1, "", true},
    {"ImportIntoAFileOverTheLimit", {"--import", "-"}, S_IFREG, 1, "", true},
};

class FileStateTest : public CliTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(FileStateTest, MissingIsEmptyAndUnreadableIsAnError)
{
    const FileCase& c = GetParam();
    // A path other than the fixture's, left empty unless the row says what to put there.
    const std::string path = dir.File("DATEN");
    if (c.kind == S_IFDIR) {
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    }
    if (c.kind == S_IFREG) {
        // Creates the file empty, for truncate to lengthen. The bytes added that way take no disk
        // space, so a file over the limit costs next to nothing. Its length is one record of 120
        // bytes more than TPersTerm::kMaxRecords.
        std::fclose(std::fopen(path.c_str(), "wb"));
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(TPersTerm::kMaxRecords + 1) * 120), 0);
    }
    if (c.kind == S_IFIFO) {
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    }
    // The calendar on standard input matters to the import rows alone. It is a valid empty one, so
    // the data file is the only thing they can complain about.
    const TCliResult r = RunOption(
        [&] {
            std::vector<std::string> args = c.args;
            args.insert(args.end(), {"--file", path});
            return args;
        }(),
        "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
    EXPECT_EQ(r.iStatus, c.iStatus);
    EXPECT_EQ(r.sOut, c.sOut);
    EXPECT_EQ(r.sErr, c.bMessage ? "Die Datei " + path + " kann nicht gelesen werden.\n" : "");
    struct stat st {};
    // The path exists afterwards exactly if the row put something there. The call also fills st
    // for the check of the type below.
    EXPECT_EQ(stat(path.c_str(), &st) == 0, c.kind != 0) << "a reading option created the file";
    if (c.kind != 0) {
        EXPECT_EQ(st.st_mode & S_IFMT, c.kind) << "what was there is left as it was";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, FileStateTest, ::testing::ValuesIn(kFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliTest, ExportOntoAFullDiskLeavesTheOldFileOrNone)
{
    // Two texts of the full 80 characters, so that the export needs a fair amount of space.
    Store(
        {TRec(1, "01.01.2001").Text(std::string(80, 'x')), TRec(2, "02.02.2001").Text(std::string(80, 'y'))});
    // A file system of 4 KiB of its own, so a real "disk full" can be had without harming any
    // other. Mounting may be refused to the user running the tests; the reason then appears as a
    // skip and not as a failure.
    const ScopedMount disk(ScopedMount::kTmpfs, dir / "voll", "4k");
    if (!disk.Why().empty()) {
        GTEST_SKIP() << disk.Why();
    }
    const std::string old = dir.File("voll/alt.ics");
    std::FILE* f = std::fopen(old.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Written before the disk is filled, as the old export that has to survive.
    const std::string oldText(1000, 'a');
    std::fputs(oldText.c_str(), f);
    std::fclose(f);
    // fill the rest of the disk, so that not even a short export fits
    f = std::fopen(dir.File("voll/fuellung").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string chunk(512, 'z');
    // The flush belongs in the condition: fwrite alone puts the bytes into its buffer and would
    // report success long after the disk is full.
    while (std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size() && std::fflush(f) == 0) {
    }
    std::fclose(f);

    // Once onto a file that exists and once onto a new name. The first shows that the old text is
    // not emptied before the new one is complete, the second that no remnant is left.
    for (const std::string& target : {old, dir.File("voll/neu.ics")}) {
        const TCliResult r = Run({"--export", target});
        EXPECT_EQ(r.iStatus, 1) << target;
        EXPECT_EQ(r.sErr, "Kann nicht nach " + target + " schreiben.\n");
    }
    EXPECT_EQ(ReadFileBytes(old), oldText);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir / "voll"))
        names.push_back(e.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before they are compared as
    // a whole.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"alt.ics", "fuellung"}))
        << "no empty or temporary file is left";
}

TEST_F(CliTest, ImportThatCannotWriteEveryEventTakesNone)
{
    // The deleted record offers a slot in the middle of the file. One event can therefore be
    // written before the fault strikes, and the import has to take it back.
    Store({TRec(1, "01.01.2001"), TRec(2, "02.02.2001").AsDeleted()});
    const std::string before = ReadFileBytes(file);
    const std::string calendar =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
        "BEGIN:VEVENT\r\nUID:a@x\r\nDTSTART;VALUE=DATE:20010401\r\nSUMMARY:A\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:b@x\r\nDTSTART;VALUE=DATE:20010402\r\nSUMMARY:B\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:c@x\r\nDTSTART;VALUE=DATE:20010403\r\nSUMMARY:C\r\nEND:VEVENT\r\n"
        "END:VCALENDAR\r\n";
    // Declared outside the block, because the fault ends with that block while the result is
    // looked at after it.
    TCliResult r;
    {
        // the free slot takes the first; the disk is full for the ones behind the last record
        const FileFault full = FileFault::Writes(ENOSPC, FileFault::AtRecord(3));
        r = Run({"--import", "-"}, calendar);
    }
    EXPECT_EQ(r.iStatus, 1);
    EXPECT_EQ(r.sErr, "Kann nicht nach " + file + " schreiben.\n");
    // The totals count what stayed in the file, so the event that was written and undone is not
    // among them.
    EXPECT_EQ(r.sOut, "Termine übernommen: 0, bereits vorhanden: 0, übersprungen: 0.\n");
    EXPECT_EQ(ReadFileBytes(file), before) << "not even the one that found its slot";
    // The same calendar again, now without the fault. All three count as new, so the failed run
    // left no trace of their UIDs.
    r = Run({"--import", "-"}, calendar);
    EXPECT_EQ(r.iStatus, 0);
    EXPECT_EQ(r.sOut, "Termine übernommen: 3, bereits vorhanden: 0, übersprungen: 0.\n");
}

// Another program's text: junk, an event too long to hold and one cut off
// by the end of the text; every event that can be read goes in.
TEST_F(CliTest, ImportOfAHostileCalendarTakesEveryEventItCanRead)
{
    SetClockForTest(At(2001, 3, 1));
    // Leaves out END:VEVENT, which the caller adds where it wants the event closed. The last event
    // below gets none and is ended by the end of the text.
    const auto event = [](const std::string& summary, const std::string& extra = {}) {
        return "BEGIN:VEVENT\r\nUID:" + summary + "@x\r\nDTSTART;VALUE=DATE:20010320\r\nSUMMARY:" + summary +
               "\r\n" + extra;
    };
    const std::string calendar =
        "Kopf\r\nEND:VEVENT\r\nBEGIN:VCALENDAR\r\n" + event("Eins") + "END:VEVENT\r\n" +
        event("Riesig", "DESCRIPTION:" + std::string(20 * 1024 * 1024, 'z') + "\r\n") + "END:VEVENT\r\n" +
        event("Abgeschnitten");
    const TCliResult r = Run({"--import", "-"}, calendar);
    EXPECT_EQ(r.iStatus, 0);
    EXPECT_EQ(r.sErr, "Übersprungen: der Eintrag ab Zeile 9: länger als 16 MiB.\n");
    EXPECT_EQ(r.sOut, "Termine übernommen: 2, bereits vorhanden: 0, übersprungen: 1.\n");
    const std::vector<TTermin> records = ReadRecords(file);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Text(), "Eins");
    EXPECT_EQ(records[1].Text(), "Abgeschnitten");
}

// The UIDs an import brings belong to its step: a calendar of 3 events with
// UIDs of their own, imported into a file that has one appointment.
class ImportUidTest : public CliTest {
protected:
    // Produces the state the tests start from and return to: one appointment and a file that
    // already has its identity. The export is run for that effect alone. Without it the first
    // import would create the identity file too, and uidBefore would have nothing to compare with.
    void SetUp() override
    {
        Store({TRec(1, "01.01.2001").Text("Alt")});
        before = ReadFileBytes(file);
        ASSERT_EQ(Run({"--export", dir.File("alt.ics")}).iStatus, 0);  // the file gets its identity
        uidBefore = ReadFileBytes(uid);
        ASSERT_FALSE(uidBefore.empty());
    }
    // The data file and its UID file have to be back together, byte for byte, and the journal has
    // to be gone, as a journal left behind would have the next opening undo something.
    void ExpectAsBefore() const
    {
        EXPECT_EQ(ReadFileBytes(file), before);
        EXPECT_EQ(ReadFileBytes(uid), uidBefore);
        EXPECT_FALSE(std::filesystem::exists(JournalPath(file)));
    }
    // The next imports take every event once.
    void ExpectImportedOnceFromNowOn()
    {
        // Three new the first time and three known the second. UIDs left over from a failed
        // attempt would spoil the first count, UIDs not recorded would spoil the second.
        TCliResult r = Run({"--import", "-"}, kCalendar);
        EXPECT_EQ(r.sOut, "Termine übernommen: 3, bereits vorhanden: 0, übersprungen: 0.\n") << r.sErr;
        r = Run({"--import", "-"}, kCalendar);
        EXPECT_EQ(r.sOut, "Termine übernommen: 0, bereits vorhanden: 3, übersprungen: 0.\n") << r.sErr;
        // The appointment from SetUp and three events.
        EXPECT_EQ(ReadRecords(file).size(), 4u);
    }

    static constexpr const char* kCalendar =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
        "BEGIN:VEVENT\r\nUID:a@x\r\nDTSTART;VALUE=DATE:20010401\r\nSUMMARY:A\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:b@x\r\nDTSTART;VALUE=DATE:20010402\r\nSUMMARY:B\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:c@x\r\nDTSTART;VALUE=DATE:20010403\r\nSUMMARY:C\r\nEND:VEVENT\r\n"
        "END:VCALENDAR\r\n";
    // The identity and the UIDs of imported events stand in a file beside the data file, under its
    // full name with .uid added.
    std::string uid = file + ".uid";
    std::string before, uidBefore;
};

// What the book holds after imports: the lines after the identity, one
// "<entry number> <UID>" each. A UID brought again for a changed event stays
// with the appointment it stands for, the last of equal UIDs in one calendar
// wins, and a UID that cannot stand on one line is not kept.
struct UidBookCase {
    const char* name;
    // Runs them one after the other on the same file, so a later one meets the UIDs and records of
    // the earlier ones.
    std::vector<std::string> calendars;  // the events of each import, one after another
    std::string sLines;
};

std::string UidEvent(const std::string& uid, const std::string& summary)
{
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTART;VALUE=DATE:20010401\r\nSUMMARY:" + summary +
           "\r\nEND:VEVENT\r\n";
}

// Entry 1 is in the file beforehand, so the events get 2, 3, 4 and so on. With a, b and a again in
// one calendar, A is 2, B is 3 and A2 is 4; the line of 2 is dropped and "3 b@x" and "4 a@x"
// remain. A changed event in a second import becomes entry 4 too, but gets no line, as a@x stays
// with 2. An event whose UID is not kept still uses up a number, which is why c@x stands at 3.
const UidBookCase kUidBooks[] = {
    {"EachNewAppointmentKeepsItsUid", {UidEvent("a@x", "A") + UidEvent("b@x", "B")}, "2 a@x\n3 b@x\n"},
    {"TheLastOfEqualUidsWins",
     {UidEvent("a@x", "A") + UidEvent("b@x", "B") + UidEvent("a@x", "A2")},
     "3 b@x\n4 a@x\n"},
    {"OfThreeEqualUidsTheLastWins",
     {UidEvent("a@x", "A") + UidEvent("b@x", "B") + UidEvent("a@x", "A2") + UidEvent("a@x", "A3")},
     "3 b@x\n5 a@x\n"},
    {"AChangedEventComesInAnewAndTheUidStaysWithTheOldOne",
     {UidEvent("a@x", "A") + UidEvent("b@x", "B"), UidEvent("a@x", "Neu")},
     "2 a@x\n3 b@x\n"},
    {"ASecondImportAddsToTheBook", {UidEvent("a@x", "A"), UidEvent("b@x", "B")}, "2 a@x\n3 b@x\n"},
    {"AnEventBroughtAgainUnchangedAddsNothing", {UidEvent("a@x", "A"), UidEvent("a@x", "A")}, "2 a@x\n"},
    {"AUidWithAControlCharacterIsNotKept", {UidEvent("a\tb@x", "Tab") + UidEvent("c@x", "C")}, "3 c@x\n"},
};

class ImportUidBook : public CliTest, public ::testing::WithParamInterface<UidBookCase> {};

TEST_P(ImportUidBook, HoldsTheUidsOfTheAppointmentsThatCameWithThem)
{
    SetClockForTest(At(2001, 3, 1));
    Store({TRec(1, "01.01.2001").Text("Alt")});
    for (const std::string& events : GetParam().calendars) {
        const TCliResult r =
            Run({"--import", "-"}, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + events + "END:VCALENDAR\r\n");
        ASSERT_EQ(r.iStatus, 0) << r.sErr;
    }
    // First line the identity, 32 characters and a line end, then one line for each UID. The
    // number of the newline's position is thus the length of the identity.
    const std::string book = ReadFileBytes(file + ".uid");
    const std::size_t firstLine = book.find('\n');
    ASSERT_NE(firstLine, std::string::npos);
    EXPECT_EQ(firstLine, 32u) << "the identity";
    EXPECT_EQ(book.substr(firstLine + 1), GetParam().sLines);
}

INSTANTIATE_TEST_SUITE_P(Books, ImportUidBook, ::testing::ValuesIn(kUidBooks),
                         [](const auto& info) { return std::string(info.param.name); });

struct UidFault {
    const char* name;
    // Sets a process-wide hook, so the test has to reset the hooks after the import. A plain
    // function pointer is enough because the rows capture nothing.
    void (*plant)(const std::string& uid);
};

// Picks the UID file out of the names the hooks see, so that replacing any other file goes on as
// usual.
bool IsUidFile(const char* path) { return std::string_view(path).ends_with(".uid"); }

class ImportUidFailing : public ImportUidTest, public ::testing::WithParamInterface<UidFault> {};

// The records are written before the UIDs are put in place, so a failure at that point has to take
// the records back as well.
TEST_P(ImportUidFailing, FailsTheImportAndAddsNothing)
{
    GetParam().plant(uid);
    const TCliResult r = Run({"--import", "-"}, kCalendar);
    // Comes right after the import, since the checks below import again and would otherwise run
    // into the planted fault.
    ResetReplaceIo();
    EXPECT_EQ(r.iStatus, 1);
    // Names the UID file, not the data file, so the user learns which of the two could not be
    // written.
    EXPECT_EQ(r.sErr, "Kann nicht nach " + uid + " schreiben.\n");
    EXPECT_EQ(r.sOut, "Termine übernommen: 0, bereits vorhanden: 0, übersprungen: 0.\n");
    // Has to be checked before the next line, which imports successfully and changes both files.
    ExpectAsBefore();
    ExpectImportedOnceFromNowOn();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ImportUidFailing,
    ::testing::Values(UidFault{"RenameRefused",
                               [](const std::string&) {
                                   // Stands in for the rename and keeps its contract: -1 with
                                   // errno set on failure. Both names are relative to the same
                                   // directory descriptor.
                                   ReplaceIo().rename = [](int dirFd, const char* from, const char* to) {
                                       if (IsUidFile(to)) {
                                           errno = EROFS;
                                           return -1;
                                       }
                                       return ::renameat(dirFd, from, dirFd, to);
                                   };
                               }},
                      UidFault{"SyncFails",
                               [](const std::string&) {
                                   // A sync gets a descriptor and no name, so the name is looked
                                   // up through /proc/self/fd. The suffix is searched for anywhere
                                   // in the path, so that a name that goes on after .uid counts as
                                   // well.
                                   ReplaceIo().fsync = [](int fd) {
                                       char path[64], target[4096] = {};
                                       std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
                                       // readlink writes no terminating NUL. The buffer is zeroed
                                       // and one byte is held back, so target can be read as a
                                       // string.
                                       if (readlink(path, target, sizeof target - 1) > 0 &&
                                           std::string_view(target).find(".uid") != std::string_view::npos) {
                                           errno = EIO;
                                           return -1;
                                       }
                                       return ::fsync(fd);
                                   };
                               }}),
    [](const auto& info) { return std::string(info.param.name); });

// A crash in the step, before or just after the UIDs are in place: the next
// opening undoes both, and the events come in once.
struct UidCut {
    const char* name;
    // If set, the new UID file has already taken the old one's place when the process ends; if
    // not, the old one is still there. Both have to lead back to the same state.
    bool bRenamed;
};

class ImportUidCut : public ImportUidTest, public ::testing::WithParamInterface<UidCut> {
protected:
    // Runs the import in a child process that dies where the row says.
    void CutTheImport()
    {
        // A child is needed because the process really has to end in the middle of the import. It
        // leaves through _exit, so no destructor of the fixture runs in it and the parent keeps
        // its folder.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const bool bRenamed = GetParam().bRenamed;
            // Ends the child with 0 at the rename of the UID file. Status 1 below means that the
            // import ran through without ever getting there, and the parent reports that as a test
            // that cut nothing.
            ReplaceIo().rename = [bRenamed](int dirFd, const char* from, const char* to) {
                if (IsUidFile(to)) {
                    if (bRenamed)
                        ::renameat(dirFd, from, dirFd, to);
                    ::_exit(0);
                }
                return ::renameat(dirFd, from, dirFd, to);
            };
            Run({"--import", "-"}, kCalendar);
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the import was not cut";
        // The old record and the three new ones: the crash came after the records were written, so
        // there is something for the next opening to undo.
        ASSERT_EQ(ReadRecords(file).size(), 4u) << "the records were in";
        ASSERT_TRUE(std::filesystem::exists(JournalPath(file)));
    }
};

TEST_P(ImportUidCut, IsUndoneByTheNextOpeningWithItsRecords)
{
    // An ASSERT in a helper leaves the helper alone. This wrapper ends the test as well, so it
    // does not go on with an import that was not cut.
    ASSERT_NO_FATAL_FAILURE(CutTheImport());
    // The reading options see the file as it was, and leave it so.
    EXPECT_EQ(Run({"--all"}).sOut, "01.01.01 Alt\n");
    const std::string sExport = Run({"--export", "-"}).sOut;
    EXPECT_THAT(sExport, HasSubstr("SUMMARY:Alt\r\n"));
    EXPECT_THAT(sExport, ::testing::Not(HasSubstr("SUMMARY:A\r\n")));
    // The reading options showed the old state without repairing the file; the journal is still
    // there for an opening that writes.
    ASSERT_TRUE(std::filesystem::exists(JournalPath(file)));
    {
        // Opening the file is what undoes the cut import. The object lives in a block of its own,
        // so the file is closed again before its bytes are compared.
        TPersTerm mend(file);
    }
    ExpectAsBefore();
}

TEST_P(ImportUidCut, IsFollowedByAnImportThatTakesEveryEventOnce)
{
    ASSERT_NO_FATAL_FAILURE(CutTheImport());
    // No repair in between: the import opens the file itself and has to undo the earlier attempt
    // before it looks for known events.
    ExpectImportedOnceFromNowOn();
}

INSTANTIATE_TEST_SUITE_P(Cuts, ImportUidCut,
                         ::testing::Values(UidCut{"BeforeTheUidsAreInPlace", false},
                                           UidCut{"JustAfterTheUidsAreInPlace", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// An import of more events than are written in one go, failing on the way
// after some records went into the file: the file and its book are exactly as
// before, and the next import takes every event once.
class ImportOnTheWay : public CliTest {
protected:
    // Enough events that the records go to the file in several writes, so a fault can strike
    // between them.
    static constexpr int kEvents = 700;
    void SetUp() override
    {
        Store({TRec(1, "01.01.2001").Text("Alt"), TRec(2, "02.02.2001").AsDeleted()});
        // A UID file made by hand, with a 32-character identity and a line for entry 1, so that
        // the undo also has to bring back a line that was there before.
        WriteFile(uid, std::string(32, 'a') + "\n1 alt@x\n");
        before = ReadFileBytes(file);
        uidBefore = ReadFileBytes(uid);
        calendar = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
        // UIDs long enough that their lines in the book run over more than one block
        for (int i = 0; i < kEvents; ++i)
            calendar +=
                UidEvent("e" + std::to_string(i) + "@" + std::string(120, 'x'), "E" + std::to_string(i));
        // Each UID is over 120 characters, so 700 of them come to more than 84,000 bytes.
        calendar += "END:VCALENDAR\r\n";
    }
    void ExpectAsBeforeAndImportedOnceFromNowOn()
    {
        EXPECT_EQ(ReadFileBytes(file), before);
        EXPECT_EQ(ReadFileBytes(uid), uidBefore);
        EXPECT_FALSE(std::filesystem::exists(JournalPath(file)));
        const std::string sAll =
            "Termine übernommen: " + std::to_string(kEvents) + ", bereits vorhanden: 0, übersprungen: 0.\n";
        EXPECT_EQ(Run({"--import", "-"}, calendar).sOut, sAll);
        EXPECT_EQ(Run({"--import", "-"}, calendar).sOut,
                  "Termine übernommen: 0, bereits vorhanden: " + std::to_string(kEvents) +
                      ", übersprungen: 0.\n");
        // Two records were there, one of them deleted. The first event fills that slot and the
        // other 699 go behind, which makes 701.
        EXPECT_EQ(ReadRecords(file).size(), static_cast<std::size_t>(kEvents + 1));
    }
    static void WriteFile(const std::string& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string uid = file + ".uid";
    std::string before, uidBefore, calendar;
};

// Gives the first `readable` bytes of a text, then fails as a disk or a pipe does (none
// when that is the whole text).
class FailingText : public std::streambuf {
public:
    // Fails when the readable part is shorter than the text; with all of it readable the end is an
    // ordinary one.
    FailingText(const std::string& text, std::size_t readable)
        : text_(text.substr(0, readable)), bFails_(readable < text.size())
    {
        // The readable part is the whole get area, so underflow is not called before it is used
        // up. The pointers lead into text_, which therefore must not change afterwards.
        setg(text_.data(), text_.data(), text_.data() + text_.size());
    }

protected:
    // An input stream catches this exception and sets its badbit, which is how a reader tells a
    // failed read from the end of the text, where only eof comes.
    int_type underflow() override
    {
        if (bFails_)
            throw std::ios_base::failure("Lesefehler");
        return traits_type::eof();
    }

private:
    std::string text_;
    bool bFails_;
};

struct OnTheWayFault {
    const char* name;
    // Called just before the import, so the fault exists only for as long as the returned object
    // does.
    FileFault (*make)();
    double dReadable;  // the part of the calendar that can be read
    const char* sErr;  // "" the data file's write message
};

// Its condition is met by no write. The rows use it when the failure comes from elsewhere, from
// the sync or from the calendar itself.
FileFault NoFault()
{
    return FileFault::Writes(EIO, [](off_t, off_t) { return false; });
}

class ImportFailingOnTheWay : public ImportOnTheWay, public ::testing::WithParamInterface<OnTheWayFault> {};

TEST_P(ImportFailingOnTheWay, LeavesTheFileAndItsBookAsBefore)
{
    const OnTheWayFault& row = GetParam();
    // With 0.9 the text breaks off after nine tenths, long after the first records have been
    // handed on, so the undo has work to do.
    FailingText text(calendar,
                     static_cast<std::size_t>(row.dReadable * static_cast<double>(calendar.size())));
    std::istream in(&text);
    std::ostringstream out, err;
    int rc = 0;
    {
        const FileFault fault = row.make();
        // Calls the import directly, because Run takes its input as a string and could not pass on
        // a stream that fails half way.
        rc = ImportCalendar(file, in, "die Quelle", out, err);
    }
    EXPECT_EQ(rc, 1);
    // An empty sErr in the row stands for the usual write message, which contains the path and so
    // cannot be a constant in the table.
    EXPECT_EQ(err.str(), *row.sErr ? std::string(row.sErr) : "Kann nicht nach " + file + " schreiben.\n");
    ExpectAsBeforeAndImportedOnceFromNowOn();
}

INSTANTIATE_TEST_SUITE_P(Faults, ImportFailingOnTheWay,
                         ::testing::Values(
                             // the free slot and the first records behind the last are written by then
                             OnTheWayFault{"AWriteBehindTheLast",
                                           [] { return FileFault::Writes(ENOSPC, FileFault::AtRecord(600)); },
                                           1.0, ""},
                             // the undo's own sync goes through, so that the journal goes at once
                             OnTheWayFault{"TheSyncAtTheEnd",
                                           [] {
                                               FileFault f = NoFault();
                                               // The counter is shared through a pointer, so it
                                               // goes on counting even if the hook is copied. The
                                               // first sync, the import's own, fails with EIO; the
                                               // second belongs to the undo and reaches the disk.
                                               FileIo().fdatasync = [syncs =
                                                                         std::make_shared<int>(0)](int fd) {
                                                   if (++*syncs == 1) {
                                                       errno = EIO;
                                                       return -1;
                                                   }
                                                   return ::fdatasync(fd);
                                               };
                                               return f;
                                           },
                                           1.0, ""},
                             OnTheWayFault{"TheCalendarHalfWay", NoFault, 0.9,
                                           "Die Datei die Quelle kann nicht gelesen werden.\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A crash after some records went in: the journal stays, the reading options
// see the file as it was, and the next opening puts it and its book back.
struct OnTheWayCut {
    const char* name;
    int nthWrite;       // the record file's write at which the process ends
    std::size_t bytes;  // what of that write reaches the file
};

class ImportCutOnTheWay : public ImportOnTheWay, public ::testing::WithParamInterface<OnTheWayCut> {};

TEST_P(ImportCutOnTheWay, IsUndoneByTheNextOpening)
{
    const OnTheWayCut cut = GetParam();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Ends the child at the given write with status 0, after letting through the given number
        // of bytes. If the import gets past that point the child ends with 1, and the parent's
        // check fails.
        EndProcessAtWrite(cut.nthWrite, cut.bytes);
        Run({"--import", "-"}, calendar);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the import was not cut";
    // Makes sure that the cut came late enough: had the file not changed yet, the undo would have
    // been tested on nothing.
    ASSERT_NE(ReadFileBytes(file), before) << "records were in";
    ASSERT_TRUE(std::filesystem::exists(JournalPath(file)));
    EXPECT_EQ(Run({"--all"}).sOut, "01.01.01 Alt\n");
    {
        TPersTerm mend(file);
    }
    ExpectAsBeforeAndImportedOnceFromNowOn();
}

// Both rows end at the third write. With 0 bytes the file holds just what the earlier writes
// brought; with 1000 bytes it ends within a record, as 8 records of 120 bytes are 960 and 40 bytes
// of the next one follow.
INSTANTIATE_TEST_SUITE_P(Cuts, ImportCutOnTheWay,
                         ::testing::Values(OnTheWayCut{"AfterTheFirstRecordsBehindTheLast", 3, 0},
                                           OnTheWayCut{"InTheMiddleOfARecord", 3, 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

// A record that cannot be read in the middle of the file: the listings do
// not pass for the whole one, and the import, whose entry numbers and
// free slots come from a pass over the file, takes nothing.
TEST_F(CliTest, AReadErrorInTheMiddleOfTheFileIsToldAndEndsWith1)
{
    // Two thousand records, so that the faulty one lies well behind the beginning and a listing
    // has good records to read before it gets there.
    std::vector<TTermin> records;
    for (std::int32_t i = 1; i <= 2000; ++i)
        records.push_back(TRec(i, "01.02.2001"));
    Store(records);
    const std::string before = ReadFileBytes(file);
    const std::string calendar =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
        "BEGIN:VEVENT\r\nUID:a@x\r\nDTSTART;VALUE=DATE:20010401\r\nSUMMARY:A\r\nEND:VEVENT\r\n"
        "END:VCALENDAR\r\n";
    // The calendar is passed to each option, but only the import reads it.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--due"}, {"--all"}, {"--import", "-"}}) {
        SCOPED_TRACE(args[0]);
        TCliResult r;
        {
            // Limited to this block, because the comparison of the file's bytes below has to read
            // it without the fault.
            const FileFault fault = FileFault::Reads(EIO, FileFault::AtRecord(1500));
            r = Run(args, calendar);
        }
        EXPECT_EQ(r.iStatus, 1);
        EXPECT_EQ(r.sErr, "Die Datei " + file + " kann nicht gelesen werden.\n");
        EXPECT_EQ(ReadFileBytes(file), before);
    }
}

// A data file whose folder takes no new file: its identity cannot be saved.
// The export sends its events out with the UIDs of the file's place and says
// so; the sync, whose folder keeps every UID it is given, stops before it
// writes anything. Root writes into every folder, so each runs as another
// user in a child process.
TEST_F(CliTest, AnIdentityThatCannotBeSavedIsTold)
{
    const std::filesystem::path folder = dir / "nur-lesen";
    std::filesystem::create_directory(folder);
    const std::string path = (folder / "ZELMORA.DAT").string();
    WriteDataFile(path, {TRec(1, "01.01.2001")});
    const std::string calendars = dir.File("kalender");
    ASSERT_EQ(mkdir(calendars.c_str(), 0777), 0);
    // mkdir takes the umask off its mode, so the rights are set once more in full. The other user
    // must be able to write here; otherwise an empty folder at the end would prove nothing.
    ASSERT_EQ(chmod(calendars.c_str(), 0777), 0);
    // Lets the other user pass through the temporary folder without listing it, as both the data
    // file and the calendar folder lie below it.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0711), 0);
    // No new file can be made in this folder, while the data file in it stays writable through the
    // next line. Thus the identity is the one thing that cannot be saved.
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    // Returns the exit status on the first line, then standard error, then standard output, as the
    // child sends them through the pipe.
    const auto runAsAnother = [](const std::vector<std::string>& args) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            // Root changes to an unprivileged user id. Any other user keeps its own, since the
            // missing write permission already binds it. The exit statuses 3 and 4 tell a failed
            // change from a report that was not sent whole.
            if (geteuid() == 0 && setuid(65534) != 0)
                _exit(3);
            const TCliResult r = RunOption(args);
            const std::string report = std::to_string(r.iStatus) + "\n" + r.sErr + r.sOut;
            const bool bSent =
                write(fds[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
            _exit(bSent ? 0 : 4);
        }
        // The parent has to close its copy of the writing end, or the reading loop would never see
        // the end of the report.
        close(fds[1]);
        std::string report;
        char buf[4096];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
            report.append(buf, static_cast<std::size_t>(n));
        close(fds[0]);
        int status = 0;
        // Waits only after reading to the end, so a child with more to say than the pipe holds is
        // not left blocked.
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not report";
        return report;
    };
    const std::string cannot = "Kann nicht nach " + path + ".uid schreiben.";
    const std::string exported = runAsAnother({"--export", "-", "--file", path});
    const std::vector<std::string> lines = Lines(exported);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "0");
    EXPECT_EQ(lines[1], cannot + " Die UIDs folgen dem Ort der Datei.");
    // Sixteen hex digits here: the UID comes from the file's place, as the message says, because
    // there is no saved identity to build it from.
    EXPECT_THAT(exported, ::testing::ContainsRegex("UID:zelmora-[0-9a-f]{16}-1\r"));

    EXPECT_EQ(runAsAnother({"--sync", calendars, "--file", path}), "1\n" + cannot + "\n");
    EXPECT_TRUE(std::filesystem::is_empty(calendars)) << "the sync wrote into its folder";
    // Gives the folder its write permission back, so that it can be cleared away after the test.
    chmod(folder.c_str(), 0755);
    EXPECT_FALSE(std::filesystem::exists(path + ".uid"));
}

// A file whose last record was cut short (two whole records and 57 bytes):
// an import that would append over those bytes is refused with the reason;
// one that fits into a free slot goes in, and the bytes stay.
TEST_F(CliTest, AnImportKeepsTheCutBytesBehindTheLastRecord)
{
    const std::string tail(57, 'x');
    const std::string calendar =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
        "BEGIN:VEVENT\r\nUID:a@x\r\nDTSTART;VALUE=DATE:20010401\r\nSUMMARY:A\r\nEND:VEVENT\r\n"
        "END:VCALENDAR\r\n";
    WriteDataFile(file, {TRec(1, "01.01.2001"), TRec(2, "02.02.2001")}, tail);
    // Two records of 120 bytes and the 57 bytes of the cut one.
    ASSERT_EQ(ReadFileBytes(file).size(), 297u);
    const std::string before = ReadFileBytes(file);
    TCliResult r = Run({"--import", "-"}, calendar);
    EXPECT_EQ(r.iStatus, 1);
    EXPECT_EQ(r.sErr, "Die Datei " + file +
                          " endet mit einem angefangenen Eintrag (57 Bytes), den die neuen Termine "
                          "überschreiben würden; nichts übernommen.\n");
    EXPECT_EQ(ReadFileBytes(file), before);

    // The same file with its second record free, so the event needs no room behind the last
    // record.
    WriteDataFile(file, {TRec(1, "01.01.2001"), TRec(2, "02.02.2001").AsDeleted()}, tail);
    r = Run({"--import", "-"}, calendar);
    EXPECT_EQ(r.iStatus, 0) << r.sErr;
    const std::string after = ReadFileBytes(file);
    ASSERT_EQ(after.size(), 297u);
    // The tail begins at 240, right behind the two whole records, and is what it was, while the
    // slot before it has new contents.
    EXPECT_EQ(after.substr(240), tail);
    EXPECT_EQ(RecordAt(after, 1).Text(), "A");
}

TEST_F(CliTest, ImportOfAMissingOrBrokenCalendarWritesNothing)
{
    TCliResult r = Run({"--import", dir.File("fehlt.ics")});
    EXPECT_EQ(r.iStatus, 1);
    EXPECT_EQ(r.sErr, "Die Datei " + dir.File("fehlt.ics") + " kann nicht gelesen werden.\n");
    // Plain text without any calendar is an error and not an empty import; a calendar without
    // events would be accepted.
    r = Run({"--import", "-"}, "Das ist kein Kalender.\n");
    EXPECT_EQ(r.iStatus, 1);
    EXPECT_EQ(r.sErr, "In der Standardeingabe steht kein iCalendar-Kalender.\n");
    struct stat st {};
    // The data file did not exist before, and neither failure may leave an empty one behind.
    EXPECT_NE(stat(file.c_str(), &st), 0);
}

TEST_F(CliTest, ReadingOptionsLeaveTheFileAsItWas)
{
    SetClockForTest(At(2001, 3, 10));
    // The weekly one moves on and becomes due in memory.
    Store({TRec(1, "01.01.2001").Regular(1).Interval(0).Weekday(0).Meld(2).State(1).Key("2001.03.05")});
    // The clock stands at 10.03. and the record at 05.03. Its next Monday is 12.03., and with a
    // Meldezeit of 2 the notice begins on this very day. A listing thus has a changed record in
    // memory, which must not find its way into the file.
    const std::string before = ReadFileBytes(file);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--due"}, {"--all"}, {"--upcoming", "30"}, {"--export", "-"}}) {
        EXPECT_EQ(Run(args).iStatus, 0);
        EXPECT_EQ(ReadFileBytes(file), before) << args[0];
    }
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    // The first of two lines; the second, the hint at --help, is the same for each wrong call and
    // stands in the test.
    std::string sFirstLine;
};

// Covers values missing, empty, unwanted or out of range, and options that need another one beside
// them. An empty value after "=" is treated like a missing one, so "--file=" does not pass for a
// file without a name.
const UsageCase kUsage[] = {
    {"Unknown", {"--faellig"}, "zelmora: unbekannte Option --faellig"},
    {"MissingValue", {"--upcoming"}, "zelmora: --upcoming braucht einen Wert"},
    {"EmptyDataFileName", {"--due", "--file", ""}, "zelmora: --file braucht einen Wert"},
    {"EmptyDataFileNameWithEquals", {"--all", "--file="}, "zelmora: --file braucht einen Wert"},
    {"EmptyExportTarget", {"--export="}, "zelmora: --export braucht einen Wert"},
    {"ValueForAFlag", {"--due=1"}, "zelmora: --due nimmt keinen Wert"},
    {"TwoActions",
     {"--due", "--all"},
     "zelmora: nur eine der Optionen --due, --all, --upcoming, --export, --import, --sync, --sync-conflict, "
     "--help, --version ist möglich"},
    {"OneFileOfAConflict", {"--sync-conflict", "a"}, "zelmora: --sync-conflict braucht zwei Dateien"},
    {"NoFileOfAConflict", {"--sync-conflict"}, "zelmora: --sync-conflict braucht zwei Dateien"},
    {"DataFileWithoutAnAction",
     {"--file", "X.DAT"},
     "zelmora: --file gilt nur mit einer Option wie --due oder --all; das Fenster zeigt ZELMORA.DAT im "
     "aktuellen Verzeichnis"},
    {"ForceDeleteAlone", {"--force-delete"}, "zelmora: --force-delete gilt nur mit --sync"},
    {"DaysNotANumber",
     {"--upcoming", "sieben"},
     "zelmora: --upcoming braucht eine Zahl von Tagen von 0 bis 36525"},
    {"DaysNegative", {"--upcoming=-1"}, "zelmora: --upcoming braucht eine Zahl von Tagen von 0 bis 36525"},
    {"NoNotifyWithAnAction",
     {"--no-notify", "--due"},
     "zelmora: --no-notify gilt nur für das Fenster, ohne weitere Option"},
    {"ForceDeleteWithoutSync",
     {"--import", "x.ics", "--force-delete"},
     "zelmora: --force-delete gilt nur mit --sync"},
    {"ValueForForceDelete",
     {"--sync", "k", "--force-delete=ja"},
     "zelmora: --force-delete nimmt keinen Wert"},
};

class UsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageTest, AWrongCallIsToldAndEndsWith2)
{
    // Goes without a data file of its own, since these calls have to end before any file is
    // opened.
    const TCliResult r = RunOption(GetParam().args);
    EXPECT_EQ(r.iStatus, 2);
    EXPECT_EQ(r.sOut, "");
    EXPECT_THAT(Lines(r.sErr), ElementsAre(GetParam().sFirstLine, "Hilfe: zelmora --help"));
}

INSTANTIATE_TEST_SUITE_P(Usage, UsageTest, ::testing::ValuesIn(kUsage),
                         [](const auto& info) { return std::string(info.param.name); });

// A sync that cannot use its folder or its data file says so, ends with 1
// and writes nothing: no data file, no state, no file in the folder.
TEST_F(CliTest, SyncWithAFolderOrDataFileItCannotUseWritesNothing)
{
    ASSERT_EQ(mkdir(dir.File("kalender").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.File("VERZEICHNIS").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(dir.File("FIFO").c_str(), 0644), 0);
    dir.Write("datei", "");
    // The first two rows have a folder that is missing or is no folder, the other two a data file
    // that is a directory or a FIFO. A good partner stands beside each bad one, so the message
    // shows which of the two was refused.
    struct {
        const char* sFolder;
        const char* sData;
        std::string sErr;
    } const kCases[] = {
        {"fehlt", "ZELMORA.DAT", "Der Kalenderordner " + dir.File("fehlt") + " kann nicht benutzt werden.\n"},
        {"datei", "ZELMORA.DAT", "Der Kalenderordner " + dir.File("datei") + " kann nicht benutzt werden.\n"},
        {"kalender", "VERZEICHNIS", "Kann nicht nach " + dir.File("VERZEICHNIS") + " schreiben.\n"},
        {"kalender", "FIFO", "Kann nicht nach " + dir.File("FIFO") + " schreiben.\n"},
    };
    for (const auto& c : kCases) {
        const TCliResult r = RunOption({"--sync", dir.File(c.sFolder), "--file", dir.File(c.sData)});
        EXPECT_EQ(r.iStatus, 1) << c.sFolder << " " << c.sData;
        EXPECT_EQ(r.sErr, c.sErr);
        EXPECT_EQ(r.sOut, "");
        EXPECT_FALSE(std::filesystem::exists(dir.File("ZELMORA.DAT")));
        // The sync keeps its state beside the data file, under that name with .sync added. A state
        // written by a failed run would mislead the next one.
        EXPECT_FALSE(std::filesystem::exists(dir.File(std::string(c.sData) + ".sync")));
        EXPECT_TRUE(std::filesystem::is_empty(dir.File("kalender")));
    }
}

// A phone's event that an appointment holds only in part is told once, when
// it is taken in, and an edit here changes in its file only what was edited:
// its text beyond Windows-1252, its time, zone, end and other alarm stay.
TEST_F(CliTest, SyncTellsWhatItHoldsInPartOnceAndWritesBackOnlyTheEdit)
{
    SetClockForTest(At(2027, 1, 28));
    ASSERT_EQ(mkdir(dir.File("kalender").c_str(), 0755), 0);
    // Chosen so that an appointment cannot hold all of it: letters outside Windows-1252, a time of
    // day, an end two days later, a place and a second alarm for sound.
    const std::string sEvent =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Telefon//DE\r\nBEGIN:VEVENT\r\nUID:p1\r\n"
        "DTSTAMP:20260101T000000Z\r\nDTSTART:20270201T090000Z\r\nDTEND:20270203T100000Z\r\n"
        "SUMMARY:Встреча\r\nLOCATION:Moskau\r\n"
        "BEGIN:VALARM\r\nACTION:AUDIO\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n"
        "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Встреча\r\nTRIGGER:-P3D\r\nEND:VALARM\r\n"
        "END:VEVENT\r\nEND:VCALENDAR\r\n";
    const std::string sFile = dir.File("kalender/p1.ics");
    dir.Write("kalender/p1.ics", sEvent);
    const std::vector<std::string> sync = {"--sync", dir.File("kalender")};
    const std::string sUnchanged = "Abgeglichen: 0 neu, 0 geändert, 0 gelöscht, 0 Konflikte.\n";

    TCliResult r = Run(sync);
    EXPECT_EQ(r.sOut, "Abgeglichen: 1 neu, 0 geändert, 0 gelöscht, 0 Konflikte.\n");
    // The summary has seven letters, none of them in Windows-1252, hence seven question marks. The
    // second message is about the end on 03.02.
    EXPECT_EQ(r.sErr, "Zeichen außerhalb von Windows-1252 durch \"?\" ersetzt: \"???????\"\n"
                      "Mehrtägig, nur der erste Tag übernommen: \"???????\"\n");
    r = Run(sync);
    EXPECT_EQ(r.sOut, sUnchanged);
    EXPECT_EQ(r.sErr, "");

    // What each edit does to the record, and the one replacement it may cause in the phone's file.
    struct {
        const char* what;
        void (*edit)(TTermin&);
        const char* sFrom;
        const char* sTo;
    } const kEdits[] = {
        {"Meldezeit", [](TTermin& t) { t.SetMeldezeit(5); }, "TRIGGER:-P3D", "TRIGGER:-P5D"},
        {"text", [](TTermin& t) { t.SetText("Treffen"); }, "Встреча", "Treffen"},
    };
    // Revised at the clock's moment.
    std::string sWant = sEvent;
    // The property with its value has 24 characters. The clock's 10:00 is 09:00 UTC in winter, and
    // as the clock stands still the stamp is the same for both edits.
    sWant.replace(sWant.find("DTSTAMP:20260101T000000Z"), 24, "DTSTAMP:20270128T090000Z");
    // The edits build on each other: sWant keeps the change of the first when the second comes, as
    // does the file.
    for (const auto& e : kEdits) {
        std::vector<TTermin> records = ReadRecords(file);
        ASSERT_EQ(records.size(), 1u);
        e.edit(records[0]);
        Store(records);
        r = Run(sync);
        EXPECT_EQ(r.sOut, "Abgeglichen: 0 neu, 1 geändert, 0 gelöscht, 0 Konflikte.\n") << e.what;
        EXPECT_EQ(r.sErr, "") << e.what;
        // Replaces each occurrence, since the text stands in the summary and in the alarm's
        // description. The lengths are in bytes, as the Cyrillic letters take two each. The loop
        // ends because no replacement contains what is searched for.
        for (std::size_t at; (at = sWant.find(e.sFrom)) != std::string::npos;)
            sWant.replace(at, std::strlen(e.sFrom), e.sTo);
        EXPECT_EQ(ReadFileBytes(sFile), sWant) << e.what;
        // A sync right after it must find nothing to do, or the program would take its own writing
        // for a change made on the phone.
        r = Run(sync);
        EXPECT_EQ(r.sOut, sUnchanged) << e.what;
        EXPECT_EQ(ReadFileBytes(sFile), sWant) << e.what;
    }
}

// An edit that cannot be written into the phone's event alone (another
// alarm would still give its day) writes the event whole; its previous
// version stays beside the data file, and a line says where.
TEST_F(CliTest, SyncThatWritesAnEventWholeKeepsItsPreviousVersion)
{
    SetClockForTest(At(2027, 1, 28));
    ASSERT_EQ(mkdir(dir.File("kalender").c_str(), 0755), 0);
    const std::string sEvent =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Telefon//DE\r\nBEGIN:VEVENT\r\nUID:p3\r\n"
        "DTSTAMP:20260101T000000Z\r\nDTSTART;VALUE=DATE:20270210\r\nSUMMARY:Zwei Erinnerungen\r\n"
        "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:a\r\nTRIGGER:-P3D\r\nEND:VALARM\r\n"
        "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:b\r\nTRIGGER:-P1D\r\nEND:VALARM\r\n"
        "END:VEVENT\r\nEND:VCALENDAR\r\n";
    dir.Write("kalender/p3.ics", sEvent);
    const std::vector<std::string> sync = {"--sync", dir.File("kalender")};
    ASSERT_EQ(Run(sync).iStatus, 0);
    std::vector<TTermin> records = ReadRecords(file);
    ASSERT_EQ(records.size(), 1u);
    // The appointment took its 3 days from the earlier alarm. If that one alone were moved to the
    // date, the other would become the earliest and give 1 instead of 0, so changing one line is
    // not enough here.
    records[0].SetMeldezeit(0);
    Store(records);

    TCliResult r = Run(sync);
    EXPECT_EQ(r.sOut, "Abgeglichen: 0 neu, 1 geändert, 0 gelöscht, 0 Konflikte.\n");
    // The name holds the clock's local date and time and the name of the event's file, so copies
    // made at different times do not overwrite each other.
    const std::string sCopy = dir.File("ZELMORA.DAT.Vorher-20270128-100000-p3.ics");
    EXPECT_EQ(r.sErr,
              "\"Zwei Erinnerungen\" (p3.ics) wurde ganz neu geschrieben; die vorige Fassung liegt in " +
                  sCopy + ".\n");
    // The copy is the phone's file byte for byte, with both alarms, so nothing the rewriting
    // dropped is lost.
    EXPECT_EQ(ReadFileBytes(sCopy), sEvent);
    EXPECT_THAT(dir.Read("kalender/p3.ics"), HasSubstr("TRIGGER:PT0S"));
    r = Run(sync);
    EXPECT_EQ(r.sOut, "Abgeglichen: 0 neu, 0 geändert, 0 gelöscht, 0 Konflikte.\n");
    EXPECT_EQ(r.sErr, "");
}

// vdirsyncer's conflict command: a version it cannot read, or two alike,
// leave everything as it was; two versions keep the second beside the data
// file, and the next sync tells it once more.
TEST_F(CliTest, SyncConflictKeepsTheServersVersionOrNothing)
{
    const std::string sOurs = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:a/1\r\nSUMMARY:Hier\r\nEND:VEVENT\r\n"
                              "END:VCALENDAR\r\n";
    // Its text of two lines is told in one.
    const std::string sTheirs = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:a/1\r\nSUMMARY:Dort\\nhin\r\n"
                                "END:VEVENT\r\nEND:VCALENDAR\r\n";
    // Counts the versions kept beside the data file; each name that begins this way adds one.
    const auto konflikte = [&] {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
            n += e.path().filename().string().starts_with("ZELMORA.DAT.Konflikt-");
        return n;
    };
    struct {
        const char* what;
        const char* sSecond;  // the second file's name; it holds sTheirs unless it is "ours"
        int iStatus;
        const char* sErr;
    } const kCases[] = {
        {"missing", "fehlt", 1, "Die Datei %s kann nicht gelesen werden.\n"},
        {"alike", "ours", 0, ""},
    };
    dir.Write("ours", sOurs);
    // Neither case may keep a copy: in the first there is no second version to read, in the second
    // there is no difference to keep.
    for (const auto& c : kCases) {
        const std::string sSecond = dir.File(c.sSecond);
        const TCliResult r = Run({"--sync-conflict", dir.File("ours"), sSecond});
        EXPECT_EQ(r.iStatus, c.iStatus) << c.what;
        char want[512];
        // The row's message is the format. In the row of two alike files it has no placeholder,
        // and the path is left unused.
        std::snprintf(want, sizeof want, c.sErr, sSecond.c_str());
        EXPECT_EQ(r.sErr, want) << c.what;
        EXPECT_EQ(konflikte(), 0) << c.what;
        EXPECT_EQ(dir.Read("ours"), sOurs) << c.what;
    }

    dir.Write("theirs", sTheirs);
    TCliResult r = Run({"--sync-conflict", dir.File("ours"), dir.File("theirs")});
    EXPECT_EQ(r.iStatus, 0);
    // The second file now holds this side's version as well. The two being equal is what tells the
    // caller that the conflict is settled.
    EXPECT_EQ(dir.Read("theirs"), sOurs);
    EXPECT_EQ(dir.Read("ours"), sOurs);
    // Exactly one, so the loop below runs its checks once; with none it would pass without
    // checking anything.
    ASSERT_EQ(konflikte(), 1);
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        if (e.path().filename().string().starts_with("ZELMORA.DAT.Konflikt-")) {
            // The UID a/1 contains a slash, which a file name cannot, so an underscore takes its
            // place.
            EXPECT_THAT(e.path().filename().string(), ::testing::EndsWith("-a_1.ics"));
            EXPECT_EQ(ReadFileBytes(e.path().string()), sTheirs);
            EXPECT_EQ(r.sErr,
                      "Konflikt: \"Dort hin\" wurde in Zelmora und auf dem Server geändert; die Fassung des "
                      "Servers liegt in " +
                          e.path().string() + ".\n");
        }
    ASSERT_EQ(mkdir(dir.File("kalender").c_str(), 0755), 0);
    const std::string sTold = r.sErr;
    // The conflict command may have been run where nobody read its message, so the next sync
    // repeats it word for word. The one after that is silent, which shows that the repetition is
    // remembered as done.
    r = Run({"--sync", dir.File("kalender")});
    EXPECT_EQ(r.sErr, sTold);
    r = Run({"--sync", dir.File("kalender")});
    EXPECT_EQ(r.sErr, "");
}

TEST(CliHelp, HelpNamesEveryOptionAndVersionIsTheAboutWindowsLine)
{
    const TCliResult help = RunOption({"--help"});
    EXPECT_EQ(help.iStatus, 0);
    // Looks for the options together with the names of their values, so a value renamed in the
    // help has to be renamed here too.
    for (const char* option :
         {"--due", "--all", "--upcoming TAGE", "--export DATEI", "--import DATEI", "--sync ORDNER",
          "--sync-conflict", "--force-delete", "--file PFAD", "--no-notify", "--help", "--version"})
        EXPECT_THAT(help.sOut, HasSubstr(option));
    EXPECT_EQ(RunOption({"--version"}).sOut, "Version: 2.03\n");
}

// Which command lines open the window, with which of its options, and which
// run without it.
struct WindowCase {
    const char* name;
    std::vector<std::string> args;
    // True if the command line is to be handled without a window. This includes options that are
    // unknown, so that they get a message instead of being ignored.
    bool bCli;
    bool bNotify;  // of the window, when bCli is false
};

// Giving --no-notify twice is the same as giving it once. Together with an action it no longer
// opens the window, and the call then ends as the wrong one in the usage table. In the rows that
// run without a window, the last value is not looked at.
const WindowCase kWindowCases[] = {
    {"None", {}, false, true},
    {"NoNotify", {"--no-notify"}, false, false},
    {"NoNotifyTwice", {"--no-notify", "--no-notify"}, false, false},
    {"Due", {"--due"}, true, true},
    {"NoNotifyAndDue", {"--no-notify", "--due"}, true, true},
    {"Unknown", {"--notify"}, true, true},
};

class WindowOptionsTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowOptionsTest, TheWindowOpensOnlyWithItsOwnOptions)
{
    // The program's name comes first, as in a real argv, so the options begin at index 1.
    std::vector<std::string> line{"zelmora"};
    line.insert(line.end(), GetParam().args.begin(), GetParam().args.end());
    // Holds pointers into the strings of line, so line has to be complete before the loop and must
    // not change while argv is in use.
    std::vector<char*> argv;
    for (std::string& s : line)
        argv.push_back(s.data());
    const int argc = int(argv.size());
    EXPECT_EQ(HasCliArguments(argc, argv.data()), GetParam().bCli);
    // The window's options are read only for a command line that opens it, the same condition
    // under which the program needs them.
    if (!GetParam().bCli) {
        EXPECT_EQ(WindowOptions(argc, argv.data()).bNotify, GetParam().bNotify);
    }
}

INSTANTIATE_TEST_SUITE_P(Window, WindowOptionsTest, ::testing::ValuesIn(kWindowCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
