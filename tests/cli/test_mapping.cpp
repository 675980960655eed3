// The iCalendar mapping as other calendars read it: every kind of
// appointment exported, expanded by a second, independent reader (Python's
// icalendar with dateutil's rules) and compared with the dates that
// --upcoming shows; and read back by the import field for field.
#include "base/Cp1252.h"
#include "base/DataFileLock.h"
#include "base/Values.h"
#include "cli/Mapping.h"
#include "rules/Clock.h"
#include "rules/Faellig.h"
#include "support/CliRun.h"
#include "support/DataFile.h"
#include "support/Record.h"
#include "support/TempDir.h"

#include <libical/ical.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>

using namespace std::chrono;

namespace {

// Thursday, 28.01.2027, 10 Uhr: the monthly ones on the 29th to 31st are
// about to run into March.
const TLocalTime kNow = local_days{year{2027} / January / day{28}} + hours{10};

// An appointment as the edit window saves it now; done: marked done in the
// list afterwards (its notice has begun), before its date.
TTermin Saved(std::int32_t no, const std::string& text, const std::string& entered, std::int16_t meld,
              std::uint8_t regular = kOneOff, std::uint16_t interval = kIntervalYearly,
              std::uint16_t weekday = 0, bool bDoneEarly = false)
{
    // The record starts with the fields the edit window would fill in. The due state follows
    // separately, since it depends on the entered date, the Meldezeit and the clock.
    TTermin t = TRec(no, entered).Text(text).Regular(regular).Interval(interval).Weekday(weekday).Meld(meld);
    // Sets the due state a new entry gets, and UpdateFaellig then brings it up to the current day.
    // Neither call is given a time, so Saved belongs inside a test whose fixture has already set
    // the clock to kNow.
    t.SetDueState(InitialFaelligStatus(regular != kOneOff, entered, meld, false));
    UpdateFaellig(t);
    // The mark is set only after the notice has begun. For entry 11, weekly on Wednesday with a
    // Meldezeit of 6, the next date is 03.02.2027 and its notice begins on 28.01.2027, the very
    // day of kNow. A Meldezeit of 5 would fail the check below.
    if (bDoneEarly) {
        // EXPECT and not ASSERT, because a fatal assertion needs a function returning void and
        // this one returns the record.
        EXPECT_TRUE(IsFaellig(t)) << text << " is to be due before it is marked done";
        t.SetDone(1);
        // The due state was worked out before the mark was set, so it is worked out again. The
        // record then holds a state that agrees with its mark, as the import test compares both
        // fields.
        UpdateFaellig(t);
    }
    return t;
}

// One record for each case the rules tell apart, numbered 1 to 18 in order. The count is written
// out in the UID test and in the import summaries (18 known, or 17 known and 1 taken), so a new
// kind means changing those numbers too. The texts differ from each other because the date
// comparison tells the appointments apart by text alone.
std::vector<TTermin> EveryKind()
{
    // The last number of a weekly entry is its weekday, counted from Monday as 0: 01.02.2027 is a
    // Monday and has 0, 28.01.2027 a Thursday and has 3. Entry 3 is entered on Saturday 30.01.2027
    // but has weekday 1, so its first date is Tuesday 02.02.2027. That is the line the two-year
    // test looks for.
    return {
        Saved(1, "Einmalig", "14.02.2027", 3),
        Saved(2, "Meldung danach", "05.02.2027", -2),
        Saved(3, "Wöchentlich, eingegeben an einem Samstag", "30.01.2027", 2, kRegular, kIntervalWeekly, 1),
        Saved(4, "Wöchentlich am eigenen Tag", "01.02.2027", 0, kRegular, kIntervalWeekly, 0),
        Saved(5, "Monatlich am 31.", "31.01.2027", 3, kRegular, kIntervalMonthly),
        Saved(6, "Monatlich am 30.", "30.01.2020", 1, kRegular, kIntervalMonthly),
        Saved(7, "Monatlich am 29.", "29.01.2027", 0, kRegular, kIntervalMonthly),
        Saved(8, "Monatlich am 15.", "15.06.1999", 5, kRegular, kIntervalMonthly),
        Saved(9, "Am 29. Februar", "29.02.1980", 2, kRegular, kIntervalYearly),
        Saved(10, "Jährlich", "04.07.1990", 7, kRegular, kIntervalYearly),
        Saved(11, "Wöchentlich, vorab erledigt", "06.01.2027", 6, kRegular, kIntervalWeekly, 2, true),
        Saved(12, "Monatlich am 31., vorab erledigt", "31.12.2026", 5, kRegular, kIntervalMonthly, 0, true),
        Saved(13, "Jährlich, vorab erledigt", "02.02.1970", 10, kRegular, kIntervalYearly, 0, true),
        // Entered ahead: the rules go by weekday, day and month only.
        Saved(14, "Wöchentlich, heute eingegeben", "28.01.2027", 1, kRegular, kIntervalWeekly, 3),
        Saved(15, "Monatlich am 31., für März eingegeben", "31.03.2027", 2, kRegular, kIntervalMonthly),
        Saved(16, "Monatlich am 15., für Juni eingegeben", "15.06.2027", 2, kRegular, kIntervalMonthly),
        Saved(17, "Am 29. Februar, für 2028 eingegeben", "29.02.2028", 2, kRegular, kIntervalYearly),
        Saved(18, "Jährlich, für nächstes Jahr eingegeben", "20.03.2028", 4, kRegular, kIntervalYearly),
    };
}

// Common ground of the tests below: the clock stands at kNow while a test runs, and each test has
// a folder of its own. The dates and done marks in the expected values hold for that moment only.
class MappingTest : public ::testing::Test {
protected:
    // Has to come before any call of Saved or EveryKind, whose due states depend on the day. The
    // Python reader has the same day written into its script, so the two are changed together.
    void SetUp() override { SetClockForTest(kNow); }
    // Takes the fixed time away again, so that a later test in the same process does not run in
    // January 2027 by accident.
    void TearDown() override { SetClockForTest(std::nullopt); }

    // Runs one option against the data file at path. The arguments are taken by value because the
    // file option is added at their end.
    TCliResult Run(std::vector<std::string> args, const std::string& path)
    {
        args.insert(args.end(), {"--file", path});
        return RunOption(args);
    }
    // Declared before the two paths, as members are initialised in the order of their declaration
    // and both paths are made from dir.
    TempDir dir;
    // Only a path: the file does not exist until a test writes it or an import creates it. Several
    // tests import into it without writing it first.
    std::string file = dir.File("ZELMORA.DAT");
    std::string ics = dir.File("termine.ics");
};

// Every occurrence of every event from today for iDays days as
// "dd.mm.yyyy  text", sorted, leaving out those whose alarm went off by the
// moment the alarm was acknowledged.
std::vector<std::string> ReadDatesWithPython(const std::string& path, int iDays)
{
    // Each event becomes a set of dates: its rule or its single start, plus RDATE, minus EXDATE.
    // The window includes today and leaves out the end, so 730 days reach up to 26.01.2029. A date
    // is dropped when its alarm time is not after the acknowledgement: 03.02.2027 with a trigger
    // of six days gives 28.01.2027 00:00, which an acknowledgement at 10:00 that day covers. The
    // acknowledgement comes in UTC and is turned into local time without a zone, as the other
    // values have none.
    const std::string script = R"(import sys, datetime, icalendar
from dateutil.rrule import rruleset, rrulestr
cal = icalendar.Calendar.from_ical(open(sys.argv[1], 'rb').read())
today = datetime.datetime(2027, 1, 28)
end = today + datetime.timedelta(days=int(sys.argv[2]))
def values(ev, name):
    v = ev.get(name)
    for prop in (v if isinstance(v, list) else [] if v is None else [v]):
        for d in prop.dts:
            yield datetime.datetime.combine(d.dt, datetime.time())
rows = []
for ev in cal.walk('VEVENT'):
    start = datetime.datetime.combine(ev.decoded('DTSTART'), datetime.time())
    dates = rruleset()
    if 'RRULE' in ev:
        rule = rrulestr(ev['RRULE'].to_ical().decode(), dtstart=start)
        # Strict readers drop an event whose start is no date of its rule.
        if rule[0] != start:
            print('start off its rule: ' + str(ev['SUMMARY']))
        dates.rrule(rule)
    else:
        dates.rdate(start)
    for d in values(ev, 'RDATE'):
        dates.rdate(d)
    for d in values(ev, 'EXDATE'):
        dates.exdate(d)
    alarm = ev.walk('VALARM')[0]
    trigger = alarm.decoded('TRIGGER')
    ack = None
    if 'ACKNOWLEDGED' in alarm:
        ack = icalendar.vDatetime.from_ical(alarm['ACKNOWLEDGED'].to_ical().decode())
        ack = ack.astimezone().replace(tzinfo=None)
    for d in dates.between(today, end, inc=True):
        if d < end and not (ack and d + trigger <= ack):
            rows.append((d, str(ev['SUMMARY'])))
for d, text in sorted(rows):
    print(d.strftime('%d.%m.%Y') + '  ' + text)
)";
    // The script is written beside the calendar in the test's own folder and goes away with it.
    const std::string scriptPath = path + ".py";
    std::FILE* f = std::fopen(scriptPath.c_str(), "w");
    std::fputs(script.c_str(), f);
    std::fclose(f);
    std::string out;
    // Error output is joined to the normal output, so a missing Python module or a traceback turns
    // up as lines no appointment has. The comparison then fails and shows the reason.
    if (std::FILE* p = popen(
            ("/usr/bin/python3 " + scriptPath + " " + path + " " + std::to_string(iDays) + " 2>&1").c_str(),
            "r")) {
        // A line longer than the buffer arrives in several pieces. They are joined in out before
        // the text is split into lines, so the length of a line does not matter.
        char buf[512];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    return Lines(out);
}

// The --upcoming lines without their notice, sorted as the reader sorts them.
std::vector<std::string> DatesOf(const std::string& sUpcoming)
{
    // Pairs of a sortable key and the full line. The date is printed with the day first, which
    // would sort by day of month, so the key puts the year first.
    std::vector<std::pair<std::string, std::string>> rows;
    for (const std::string& line : Lines(sUpcoming)) {
        const std::string date = line.substr(0, 10);
        // Takes yyyy, mm and dd from their fixed places in dd.mm.yyyy: 03.03.2027 becomes
        // 20270303. The text follows in the key, so that two appointments on one day are ordered
        // by text, as the tuples of the Python reader are.
        const std::string key = date.substr(6, 4) + date.substr(3, 2) + date.substr(0, 2);
        // The search for the notice runs from the end, so an appointment whose own text contains
        // the same words is cut at the notice and not within its text. The minus 10 allows for the
        // date that is already left out.
        rows.emplace_back(key + line.substr(10, line.rfind("  (Meldung ab") - 10), line);
    }
    // Bytes of UTF-8 compare in the same order as the characters they stand for, so umlauts fall
    // in the same place here as in Python's sort of strings.
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> out;
    for (const auto& [key, line] : rows)
        out.push_back(line.substr(0, line.rfind("  (Meldung ab")));
    return out;
}

TEST_F(MappingTest, AnotherReaderShowsTheDatesOfUpcomingForTwoYears)
{
    WriteDataFile(file, EveryKind());
    // Both listings start from the same file at the same fixed time: the export is read by Python,
    // the upcoming dates come from the program's own rules.
    ASSERT_EQ(Run({"--export", ics}, file).iStatus, 0);
    // The number of days has to be the same as the one given to ReadDatesWithPython further down,
    // or one side has dates at the end that the other lacks.
    const TCliResult upcoming = Run({"--upcoming", "730"}, file);
    ASSERT_EQ(upcoming.iStatus, 0) << upcoming.sErr;
    // A few dates are checked by name before the comparison, so that two sides that both lack a
    // kind do not pass as equal. The 31st in February 2027 is three days beyond the month's 28,
    // hence 03.03.2027; the 30th gives 02.03. and the 29th 01.03.
    const std::vector<std::string> expected = DatesOf(upcoming.sOut);
    // Every kind is there, month ends with their dates in March.
    for (const char* line :
         {"03.03.2027  Monatlich am 31.", "02.03.2027  Monatlich am 30.", "01.03.2027  Monatlich am 29.",
          "28.02.2027  Am 29. Februar", "29.02.2028  Am 29. Februar",
          "02.02.2027  Wöchentlich, eingegeben an einem Samstag"})
        EXPECT_THAT(expected, ::testing::Contains(line));
    // Told as the dates one side has and the other lacks.
    const std::vector<std::string> read = ReadDatesWithPython(ics, 730);
    std::vector<std::string> onlyUpcoming, onlyRead;
    std::set_difference(expected.begin(), expected.end(), read.begin(), read.end(),
                        std::back_inserter(onlyUpcoming));
    std::set_difference(read.begin(), read.end(), expected.begin(), expected.end(),
                        std::back_inserter(onlyRead));
    EXPECT_THAT(onlyUpcoming, ::testing::IsEmpty());
    EXPECT_THAT(onlyRead, ::testing::IsEmpty());
    EXPECT_EQ(read.size(), expected.size());
}

TEST_F(MappingTest, ExportThenImportGivesEveryFieldBack)
{
    const std::vector<TTermin> before = EveryKind();
    WriteDataFile(file, before);
    ASSERT_EQ(Run({"--export", ics}, file).iStatus, 0);

    // A file that does not exist yet, so each record found in it afterwards comes from the
    // calendar.
    const std::string other = dir.File("LEER.DAT");
    TCliResult r = Run({"--import", ics}, other);
    EXPECT_EQ(r.iStatus, 0) << r.sErr;
    // Nothing may be told here, although a foreign monthly event on the 31st and a yearly one on a
    // leap day do get a message. The program's own export has to come back without loss.
    EXPECT_EQ(r.sErr, "");
    const std::vector<TTermin> after = ReadRecords(other);
    // Fatal, because the loop below uses the index of before for after as well.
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
        EXPECT_EQ(after[i].Done(), before[i].Done());
        EXPECT_EQ(after[i].DueState(), before[i].DueState());
    }
    // Read again into the file it came from, nothing is new.
    r = Run({"--import", ics}, file);
    // All 18 appointments are recognised by what the export says of them, so the import adds no
    // second copy.
    EXPECT_EQ(r.sOut, "Termine übernommen: 0, bereits vorhanden: 18, übersprungen: 0.\n");
}

// The UIDs of an export, in order.
std::vector<std::string> UidsOf(const std::string& ics)
{
    // Reads the UID lines only where they stand on one line. A UID long enough to be folded would
    // lose its continuation, as that line does not begin with UID.
    std::vector<std::string> out;
    for (const std::string& line : Lines(ics))
        if (line.rfind("UID:", 0) == 0)
            out.push_back(line.substr(4, line.size() - 5));  // without the CR
    return out;
}

// ---- the export as a stream ----

TEST_F(MappingTest, TheRefilledEventGivesTheTextOfANewOne)
{
    // Each kind after the other, so that what one adds must be gone for the next.
    TEventText events;
    // One TEventText serves all kinds in turn, while EventOf makes a new component for each. A
    // rule, an extra date or an acknowledgement left from the kind before would show up as a
    // difference from the new one.
    for (const TTermin& t : EveryKind()) {
        SCOPED_TRACE(Cp1252ToUtf8(t.Text()));
        icalcomponent* ev = EventOf(t, "uid-" + std::to_string(t.EntryNo()), kNow);
        // The variant with _r hands over memory that the caller frees. The plain one would return
        // a buffer that libical manages itself.
        char* expected = icalcomponent_as_ical_string_r(ev);
        std::string text;
        // Append adds to the string it is given, hence a new text in each pass: otherwise the
        // events of the earlier kinds would stand in front.
        events.Append(t, "uid-" + std::to_string(t.EntryNo()), kNow, text);
        EXPECT_EQ(text, expected);
        std::free(expected);
        icalcomponent_free(ev);
    }
}

TEST_F(MappingTest, ALargeExportKeepsTheOrderOfEntry)
{
    // Blocks of events are made side by side: more than a few of them.
    std::vector<TTermin> records;
    // Counts down, so that the order in the file is the reverse of the entry numbers. An export
    // that merely followed the file would begin with 5000 and fail.
    for (std::int32_t no = 5000; no >= 1; --no)
        records.push_back(Saved(no, "Termin " + std::to_string(no), "14.02.2027", 3));
    WriteDataFile(file, records);
    const TCliResult r = Run({"--export", "-"}, file);
    ASSERT_EQ(r.iStatus, 0);
    const std::vector<std::string> uids = UidsOf(r.sOut);
    // Fatal, since the loop below reads the UIDs by index and a lost block would otherwise show
    // only as a shift.
    ASSERT_EQ(uids.size(), records.size());
    // A UID ends with a hyphen and the entry number. The hyphen belongs to the comparison: without
    // it, the number 1 would also match an appointment numbered 11 or 4991.
    for (std::size_t i = 0; i < uids.size(); ++i)
        ASSERT_TRUE(uids[i].ends_with("-" + std::to_string(i + 1))) << uids[i];
    // The calendar is closed after its last event, with nothing of a later block behind it.
    EXPECT_TRUE(r.sOut.ends_with("END:VEVENT\r\nEND:VCALENDAR\r\n"));
}

TEST_F(MappingTest, AFailedExportLeavesTheEarlierOneAsItWas)
{
    dir.Write("termine.ics", "die frühere Ausgabe");
    // The data file cannot be read: a directory.
    const std::string sDir = dir.File("DATEN");
    // Writing a file inside it is what makes DATEN a directory. Opening the data file then meets
    // something that cannot be read as one.
    dir.Write("DATEN/.keep", "");
    TCliResult r = Run({"--export", ics}, sDir);
    EXPECT_EQ(r.iStatus, 1);
    // The old text is still whole, so the target is not emptied before the data file has been
    // read.
    EXPECT_EQ(dir.Read("termine.ics"), "die frühere Ausgabe");
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("")), {}), 2);

    // Here the target's folder is missing. The message names the output path, although the data
    // file does not exist in this test either.
    r = Run({"--export", dir.File("fehlt/termine.ics")}, file);
    EXPECT_EQ(r.iStatus, 1);
    EXPECT_EQ(r.sErr, "Kann nicht nach " + dir.File("fehlt/termine.ics") + " schreiben.\n");
}

// ---- identities ----

TEST_F(MappingTest, UidsStayWithTheAppointmentsOfAFileAndDifferBetweenFiles)
{
    WriteDataFile(file, EveryKind());
    const TCliResult first = Run({"--export", "-"}, file);
    ASSERT_EQ(first.iStatus, 0);
    const std::vector<std::string> uids = UidsOf(first.sOut);
    // One UID for each of the 18 kinds. The comparisons below would say little if the list were
    // empty.
    ASSERT_EQ(uids.size(), 18u);

    // Edited, and moved with what lies beside it to another folder.
    std::vector<TTermin> records = ReadRecords(file);
    // Changes the text but not the entry number. The UIDs must stay the same in spite of it, and
    // the last import of this test counts exactly this record as changed.
    records[0].SetText("Einmalig, geändert");
    WriteDataFile(file, records);
    const std::string moved = dir.File("anderswo/ZELMORA.DAT");
    dir.Write("anderswo/.keep", "");
    ASSERT_EQ(std::rename(file.c_str(), moved.c_str()), 0);
    // The UIDs of a data file depend on the file with the ending .uid beside it. It moves along,
    // so the export from the new folder gives the same UIDs under another path.
    ASSERT_EQ(std::rename((file + ".uid").c_str(), (moved + ".uid").c_str()), 0);
    EXPECT_EQ(UidsOf(Run({"--export", "-"}, moved).sOut), uids);

    // The same appointments in a file of their own.
    const std::string other = dir.File("ANDERE.DAT");
    // The same entry numbers and texts, but a file without that companion. Its UIDs must differ
    // one by one, or a calendar holding both exports would take two appointments for one.
    WriteDataFile(other, EveryKind());
    const std::vector<std::string> otherUids = UidsOf(Run({"--export", "-"}, other).sOut);
    ASSERT_EQ(otherUids.size(), uids.size());
    for (std::size_t i = 0; i < uids.size(); ++i)
        EXPECT_NE(otherUids[i], uids[i]);

    // The first export, read into the moved file, is known there.
    dir.Write("termine.ics", first.sOut);
    // The export was made before the edit. Seventeen events agree with their records, while the
    // first has a known UID but still the text without "geändert", so it is taken as a change: 1
    // and 17 make 18.
    EXPECT_EQ(Run({"--import", ics}, moved).sOut,
              "Termine übernommen: 1, bereits vorhanden: 17, übersprungen: 0.\n");
}

TEST_F(MappingTest, AnEventIsKnownAgainByTheUidItCameWith)
{
    // The alarm lies 120 days before the start, more than a Meldezeit can hold. The stored
    // appointment therefore differs from its event, and only the UID can tell that they belong
    // together.
    const std::string cal =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n"
        "BEGIN:VEVENT\r\nUID:vom-telefon-1\r\nDTSTAMP:20270101T000000Z\r\n"
        "DTSTART;VALUE=DATE:20270601\r\nSUMMARY:Weit voraus\r\n"
        "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:x\r\nTRIGGER:-P120D\r\nEND:VALARM\r\n"
        "END:VEVENT\r\nEND:VCALENDAR\r\n";
    // A hyphen as the file name reads the calendar from the input, which is the second argument of
    // RunOption.
    TCliResult r = RunOption({"--import", "-", "--file", file}, cal);
    EXPECT_EQ(r.sOut, "Termine übernommen: 1, bereits vorhanden: 0, übersprungen: 0.\n");
    // Its Meldezeit was cut to 99 days: the same event is still the same appointment.
    r = RunOption({"--import", "-", "--file", file}, cal);
    EXPECT_EQ(r.sOut, "Termine übernommen: 0, bereits vorhanden: 1, übersprungen: 0.\n");
    EXPECT_EQ(r.sErr, "");
    // The appointment is exported with the UID of the telephone and not one made from this file,
    // so the calendar it came from will know it too.
    EXPECT_EQ(UidsOf(Run({"--export", "-"}, file).sOut), std::vector<std::string>{"vom-telefon-1"});
}

// The calendar of another file changed its done mark since the last import:
// the import takes it as a change and gives the appointment with the new
// mark, in both directions.
TEST_F(MappingTest, AReImportWhoseDoneMarkChangedGivesTheNewMark)
{
    // Each direction has a target folder of its own, so that the second round does not find the
    // appointment of the first.
    for (const bool bDoneFirst : {false, true}) {
        SCOPED_TRACE(bDoneFirst ? "done, then not" : "not done, then done");
        TempDir other;
        const std::string into = other.File("ZELMORA.DAT");
        const auto exportAndImport = [&](bool bDone) {
            // The source is written anew at the same path with the same entry number, so its event
            // keeps its UID and differs in the done mark alone. The mark can be set because the
            // notice for 31.01.2027 with three days begins on 28.01.2027, today.
            WriteDataFile(
                file, {Saved(1, "Monatlich am 31.", "31.01.2027", 3, kRegular, kIntervalMonthly, 0, bDone)});
            const std::string cal = Run({"--export", "-"}, file).sOut;
            return RunOption({"--import", "-", "--file", into}, cal);
        };
        TCliResult r = exportAndImport(bDoneFirst);
        ASSERT_EQ(r.sOut, "Termine übernommen: 1, bereits vorhanden: 0, übersprungen: 0.\n") << r.sErr;
        ASSERT_EQ(ReadRecords(into).back().Done() != 0, bDoneFirst);
        // The same calendar once more, unchanged. That it counts as known shows that the next step
        // is taken for its mark and not for being read again.
        r = exportAndImport(bDoneFirst);
        EXPECT_EQ(r.sOut, "Termine übernommen: 0, bereits vorhanden: 1, übersprungen: 0.\n") << r.sErr;
        r = exportAndImport(!bDoneFirst);
        EXPECT_EQ(r.sOut, "Termine übernommen: 1, bereits vorhanden: 0, übersprungen: 0.\n") << r.sErr;
        // Looks at the last record of the file, where the appointment taken by the latest import
        // is found.
        EXPECT_EQ(ReadRecords(into).back().Done() != 0, !bDoneFirst);
    }
}

TEST_F(MappingTest, AnExportOfAnEarlierVersionIsKnownAgain)
{
    WriteDataFile(file, {Saved(1, "Einmalig", "14.02.2027", 3)});
    // Earlier versions named the file by its resolved path.
    std::string sOld = RunOption({"--export", "-", "--file", file}).sOut;
    // Fails with an exception when the export has no event, instead of replacing an empty UID
    // below.
    const std::string sNew = UidsOf(sOld).at(0);
    // The older form is built from the tag of the resolved path and the entry number 1. It
    // replaces the UID in the exported text, so apart from it the event is what today's export
    // writes.
    const std::string sLegacy = DataFileTag(ResolvedPath(file)) + "-1";
    sOld.replace(sOld.find(sNew), sNew.size(), sLegacy);
    const TCliResult r = RunOption({"--import", "-", "--file", file}, sOld);
    EXPECT_EQ(r.sOut, "Termine übernommen: 0, bereits vorhanden: 1, übersprungen: 0.\n");
}

// ---- events of other calendars ----

const std::string kEighty(80, 'a');

// A component of a calendar and what the import makes of it. With sText null the event is skipped
// and the fields after it are not looked at. Interval and weekday are compared only for regular
// appointments. The interval is 0 for weekly, 1 for monthly and 2 for yearly; the weekday counts
// from Monday as 0.
struct ForeignCase {
    const char* name;
    std::string sComponent;  // one component of a calendar
    // The whole error output, compared exactly, so an empty string demands that the event is taken
    // without a word.
    std::string sErr;        // what the import tells
    const char* sText;       // the appointment made of it (UTF-8), none when skipped
    const char* sEntered;
    std::uint8_t iRegular;
    std::uint16_t iInterval;
    std::uint16_t iWeekday;
};

// Puts the lines that every component needs around body, whose own lines must each end with CR and
// LF. All share the UID x, which is no conflict because each case runs on a data file of its own.
std::string Event(const std::string& body, const char* kind = "VEVENT")
{
    return std::string("BEGIN:") + kind + "\r\nUID:x\r\nDTSTAMP:20270101T000000Z\r\n" + body + "END:" + kind +
           "\r\n";
}

// Messages quote a rule as libical writes it, so BYMONTHDAY can stand before BYMONTH though the
// input has them the other way round. Names are cut to 80 characters: "Zwei Zeilen " has 12, which
// leaves 68 letters before the ellipsis. "Łódź" keeps its ó, which Windows-1252 has, and loses the
// other two. The table stores a pointer into kEighty, so that string has to be defined before it
// and live as long.
const ForeignCase kForeign[] = {
    {"ACancelledEventIsSkipped",
     Event("DTSTART;VALUE=DATE:20270301\r\nSUMMARY:Abgesagt\r\nSTATUS:CANCELLED\r\n"),
     "Übersprungen: \"Abgesagt\": abgesagt (STATUS:CANCELLED).\n", nullptr, "", 0, 0, 0},
    {"ATodoIsSkipped", Event("DUE;VALUE=DATE:20270301\r\nSUMMARY:Aufgabe\r\n", "VTODO"),
     "Übersprungen: \"Aufgabe\": eine Aufgabe (VTODO) ist kein Termin.\n", nullptr, "", 0, 0, 0},
    {"AJournalEntryIsSkipped", Event("DTSTART;VALUE=DATE:20270301\r\nSUMMARY:Notiz\r\n", "VJOURNAL"),
     "Übersprungen: \"Notiz\": ein Journaleintrag (VJOURNAL) ist kein Termin.\n", nullptr, "", 0, 0, 0},
    {"AMultiDayEventKeepsItsFirstDay",
     Event("DTSTART;VALUE=DATE:20270301\r\nDTEND;VALUE=DATE:20270304\r\nSUMMARY:Urlaub\r\n"),
     "Mehrtägig, nur der erste Tag übernommen: \"Urlaub\"\n", "Urlaub", "01.03.2027", 0, 2, 0},
    {"ATimedEventUpToMidnightIsOneDay",
     Event("DTSTART:20270301T200000\r\nDTEND:20270302T000000\r\nSUMMARY:Abend\r\n"), "", "Abend",
     "01.03.2027", 0, 2, 0},
    {"ANewlineInTheTextBecomesABlank", Event("DTSTART;VALUE=DATE:20270301\r\nSUMMARY:Zwei\\nZeilen\r\n"), "",
     "Zwei Zeilen", "01.03.2027", 0, 2, 0},
    {"ACharacterBeyondTheCodePageIsTold", Event("DTSTART;VALUE=DATE:20270301\r\nSUMMARY:Łódź\r\n"),
     "Zeichen außerhalb von Windows-1252 durch \"?\" ersetzt: \"?ód?\"\n", "?ód?", "01.03.2027", 0, 2, 0},
    {"AMonthDayOffTheStartIsSkipped",
     Event("DTSTART;VALUE=DATE:20270310\r\nSUMMARY:Am 15.\r\nRRULE:FREQ=MONTHLY;BYMONTHDAY=15\r\n"),
     "Übersprungen: \"Am 15.\": Wiederholung FREQ=MONTHLY;BYMONTHDAY=15 wiederholt sich anders als am Tag "
     "des Beginns.\n",
     nullptr, "", 0, 0, 0},
    {"AMonthOffTheStartIsSkipped",
     Event("DTSTART;VALUE=DATE:20270210\r\nSUMMARY:Im März\r\nRRULE:FREQ=YEARLY;BYMONTH=3\r\n"),
     "Übersprungen: \"Im März\": Wiederholung FREQ=YEARLY;BYMONTH=3 wiederholt sich anders als am Tag des "
     "Beginns.\n",
     nullptr, "", 0, 0, 0},
    {"AWeeklyOneLimitedToSomeMonthsIsSkipped",
     Event("DTSTART;VALUE=DATE:20270301\r\nSUMMARY:Freibad\r\nRRULE:FREQ=WEEKLY;BYDAY=MO;BYMONTH=6,7,8\r\n"),
     "Übersprungen: \"Freibad\": Wiederholung FREQ=WEEKLY;BYDAY=MO;BYMONTH=6,7,8 wiederholt sich anders als "
     "am Tag des Beginns.\n",
     nullptr, "", 0, 0, 0},
    {"AnExcludedDateOfAMonthlyOneIsSkipped",
     Event("DTSTART;VALUE=DATE:20270115\r\nSUMMARY:Abschlag\r\nRRULE:FREQ=MONTHLY\r\n"
           "EXDATE;VALUE=DATE:20270215\r\n"),
     "Übersprungen: \"Abschlag\": ausgenommene Termine (EXDATE).\n", nullptr, "", 0, 0, 0},
    {"AnExcludedDateOfAYearlyOneIsSkipped",
     Event("DTSTART;VALUE=DATE:20270115\r\nSUMMARY:Jahrestag\r\nRRULE:FREQ=YEARLY\r\n"
           "EXDATE;VALUE=DATE:20270115\r\n"),
     "Übersprungen: \"Jahrestag\": ausgenommene Termine (EXDATE).\n", nullptr, "", 0, 0, 0},
    {"AnAddedDateThatTheRulesDoNotGiveIsSkipped",
     Event("DTSTART;VALUE=DATE:20270131\r\nSUMMARY:Miete\r\nRRULE:FREQ=MONTHLY\r\n"
           "RDATE;VALUE=DATE:20270415\r\n"),
     "Übersprungen: \"Miete\": zusätzliche Termine (RDATE).\n", nullptr, "", 0, 0, 0},
    {"AMonthlyOneOnThe31stIsToldOfItsDaysInShorterMonths",
     Event("DTSTART;VALUE=DATE:20270131\r\nSUMMARY:Miete\r\nRRULE:FREQ=MONTHLY\r\n"),
     "In kürzeren Monaten am Anfang des nächsten Monats gemeldet: \"Miete\"\n", "Miete", "31.01.2027", 1, 1,
     0},
    {"AYearlyOneOnALeapDayIsToldOfItsDayInCommonYears",
     Event("DTSTART;VALUE=DATE:20240229\r\nSUMMARY:Schalttag\r\nRRULE:FREQ=YEARLY\r\n"),
     "In Gemeinjahren am 28. Februar gemeldet: \"Schalttag\"\n", "Schalttag", "29.02.2024", 1, 2, 0},
    {"TheLastDayOfFebruaryFromALeapDayIsYearly",
     Event(
         "DTSTART;VALUE=DATE:20240229\r\nSUMMARY:Schalttag\r\nRRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=-1\r\n"),
     "", "Schalttag", "29.02.2024", 1, 2, 0},
    {"TheLastDayOfFebruaryFromAnotherDayIsSkipped",
     Event("DTSTART;VALUE=DATE:20270228\r\nSUMMARY:Ende "
           "Februar\r\nRRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=-1\r\n"),
     "Übersprungen: \"Ende Februar\": Wiederholung FREQ=YEARLY;BYMONTHDAY=-1;BYMONTH=2 wiederholt sich "
     "anders als am Tag des Beginns.\n",
     nullptr, "", 0, 0, 0},
    // Tuesday 23:00 UTC is Wednesday here.
    {"AWeeklyEventFromAnotherZoneTakesTheLocalWeekday",
     Event("DTSTART:20270302T230000Z\r\nSUMMARY:Telefonat\r\nRRULE:FREQ=WEEKLY;BYDAY=TU\r\n"), "",
     "Telefonat", "03.03.2027", 1, 0, 2},
    {"AZoneThatDoesNotExistIsTakenAsLocalTime",
     Event("DTSTART;TZID=Mars/Olympus:20270302T233000\r\nSUMMARY:Funkspruch\r\n"),
     "Zeitzone Mars/Olympus unbekannt, die Uhrzeit als Ortszeit genommen: \"Funkspruch\"\n", "Funkspruch",
     "02.03.2027", 0, 2, 0},
    // libical would expand its changes from 1970 on, for hours.
    {"AZoneThatChangesEverySecondIsLeftOut",
     "BEGIN:VTIMEZONE\r\nTZID:Irr\r\nBEGIN:STANDARD\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
     "DTSTART:19700101T000000\r\nRRULE:FREQ=SECONDLY\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n" +
         Event("DTSTART;TZID=Irr:20270301T100000\r\nSUMMARY:Irrlicht\r\n"),
     "Zeitzone Irr unbekannt, die Uhrzeit als Ortszeit genommen: \"Irrlicht\"\n", "Irrlicht", "01.03.2027", 0,
     2, 0},
    {"ATextOfAMegabyteIsCut",
     Event("DTSTART;VALUE=DATE:20270301\r\nSUMMARY:" + std::string(1 << 20, 'a') + "\r\n"),
     "Text auf 80 Zeichen gekürzt: \"" + std::string(80, 'a') + "\"\n", kEighty.c_str(), "01.03.2027", 0, 2,
     0},
    // Written back by another calendar with a value type.
    {"AnEnteredDateTypedAsADateIsKept",
     Event("DTSTART;VALUE=DATE:20270201\r\nSUMMARY:Eingetragen\r\nRRULE:FREQ=WEEKLY;BYDAY=MO\r\n"
           "X-ZELMORA-ENTERED;VALUE=DATE:20270130\r\n"),
     "", "Eingetragen", "30.01.2027", 1, 0, 0},
    {"AnEnteredDateTypedAsADateTimeIsKept",
     Event("DTSTART;VALUE=DATE:20270201\r\nSUMMARY:Eingetragen\r\nRRULE:FREQ=WEEKLY;BYDAY=MO\r\n"
           "X-ZELMORA-ENTERED;VALUE=DATE-TIME:20270130T000000\r\n"),
     "", "Eingetragen", "30.01.2027", 1, 0, 0},
    {"AnEnteredDateThatIsNoDateIsLeftOut",
     Event("DTSTART;VALUE=DATE:20270201\r\nSUMMARY:Eingetragen\r\nRRULE:FREQ=WEEKLY;BYDAY=MO\r\n"
           "X-ZELMORA-ENTERED:2027\r\n"),
     "", "Eingetragen", "01.02.2027", 1, 0, 0},
    {"AnEnteredDateWithAThreeDigitYearIsLeftOut",
     Event("DTSTART;VALUE=DATE:20270201\r\nSUMMARY:Eingetragen\r\nRRULE:FREQ=WEEKLY;BYDAY=MO\r\n"
           "X-ZELMORA-ENTERED:02270130\r\n"),
     "", "Eingetragen", "01.02.2027", 1, 0, 0},
    // A value that libical cannot read is dropped by it: what is left would be another appointment.
    {"AStartOfFourDigitsIsSkipped", Event("DTSTART;VALUE=DATE:2027\r\nSUMMARY:Vier\r\n"),
     "Übersprungen: \"Vier\": DTSTART nicht lesbar.\n", nullptr, "", 0, 0, 0},
    {"AStartThatIsNoDateIsSkipped", Event("DTSTART:morgen\r\nSUMMARY:Morgen\r\n"),
     "Übersprungen: \"Morgen\": DTSTART nicht lesbar.\n", nullptr, "", 0, 0, 0},
    {"AStartOutsideTheCalendarIsSkipped", Event("DTSTART;VALUE=DATE:20271340\r\nSUMMARY:Nie\r\n"),
     "Übersprungen: \"Nie\": kein Datum (DTSTART).\n", nullptr, "", 0, 0, 0},
    {"ARuleWithAnUnknownWeekdayIsSkipped",
     Event("DTSTART;VALUE=DATE:20270301\r\nSUMMARY:Sport\r\nRRULE:FREQ=WEEKLY;BYDAY=XY\r\n"),
     "Übersprungen: \"Sport\": RRULE nicht lesbar.\n", nullptr, "", 0, 0, 0},
    {"AnAlarmTriggerThatIsNoDurationIsSkipped",
     Event("DTSTART;VALUE=DATE:20270301\r\nSUMMARY:Wecker\r\n"
           "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:x\r\nTRIGGER:bald\r\nEND:VALARM\r\n"),
     "Übersprungen: \"Wecker\": TRIGGER nicht lesbar.\n", nullptr, "", 0, 0, 0},
    {"AnAlarmTriggerThatIsNoTimeIsSkipped",
     Event(
         "DTSTART;VALUE=DATE:20270301\r\nSUMMARY:Wecker\r\n"
         "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:x\r\nTRIGGER;VALUE=DATE-TIME:bald\r\nEND:VALARM\r\n"),
     "Übersprungen: \"Wecker\": TRIGGER nicht lesbar.\n", nullptr, "", 0, 0, 0},
    {"AnAcknowledgementThatIsNoTimeIsSkipped",
     Event("DTSTART;VALUE=DATE:20270301\r\nSUMMARY:Gesehen\r\n"
           "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:x\r\nTRIGGER:-P1D\r\nACKNOWLEDGED:gestern\r\n"
           "END:VALARM\r\n"),
     "Übersprungen: \"Gesehen\": ACKNOWLEDGED nicht lesbar.\n", nullptr, "", 0, 0, 0},
    {"AnAddedDateThatIsNoDateIsSkipped",
     Event("DTSTART;VALUE=DATE:20270131\r\nSUMMARY:Miete\r\nRRULE:FREQ=MONTHLY\r\nRDATE;VALUE=DATE:kein\r\n"),
     "Übersprungen: \"Miete\": RDATE nicht lesbar.\n", nullptr, "", 0, 0, 0},
    {"AValueTheMappingDoesNotReadMattersNot",
     Event("DTSTART;VALUE=DATE:20270301\r\nSUMMARY:Angelegt\r\nCREATED:gestern\r\nGEO:a;b\r\n"), "",
     "Angelegt", "01.03.2027", 0, 2, 0},
    {"AnEndThatIsNoDateIsSkipped", Event("DTSTART;VALUE=DATE:20270131\r\nSUMMARY:Ende\r\nDTEND:kein\r\n"),
     "Übersprungen: \"Ende\": DTEND nicht lesbar.\n", nullptr, "", 0, 0, 0},
    {"ALongNameIsToldOnOneShortLine",
     Event("DTSTART:morgen\r\nSUMMARY:Zwei\\nZeilen " + std::string(1 << 20, 'a') + "\r\n"),
     "Übersprungen: \"Zwei Zeilen " + std::string(68, 'a') + "…\": DTSTART nicht lesbar.\n", nullptr, "", 0,
     0, 0},
};

// The fixture already derives from the test class of GoogleTest, so the parameter comes in through
// the separate interface and not through TestWithParam, which would bring that base in twice.
class ForeignTest : public MappingTest, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignTest, WhatCannotBeKeptIsTold)
{
    const ForeignCase& c = GetParam();
    const TCliResult r =
        RunOption({"--import", "-", "--file", file},
                  "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n" + c.sComponent + "END:VCALENDAR\r\n");
    // An event that cannot be taken is told but is no failure of the import: the status is 0 for
    // the skipped ones too.
    EXPECT_EQ(r.iStatus, 0);
    EXPECT_EQ(r.sErr, c.sErr);
    const std::vector<TTermin> records = ReadRecords(file);
    // A skipped event must leave no record behind, not even an empty one. What follows needs a
    // record and is left out.
    if (!c.sText) {
        EXPECT_THAT(r.sOut, ::testing::HasSubstr("übersprungen: 1."));
        EXPECT_THAT(records, ::testing::IsEmpty());
        return;
    }
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Cp1252ToUtf8(records[0].Text()), c.sText);
    EXPECT_EQ(records[0].EnteredDate(), c.sEntered);
    EXPECT_EQ(records[0].Regular(), c.iRegular);
    // A one-off appointment has no use for interval and weekday, so they are compared only where
    // they decide the dates.
    if (c.iRegular) {
        EXPECT_EQ(records[0].Interval(), c.iInterval);
        EXPECT_EQ(records[0].Weekday(), c.iWeekday);
    }
}

// The same event as the file of a calendar folder: the sync takes the same
// appointment or leaves the file out as the import does, tells that once,
// and leaves the file as it was.
TEST_P(ForeignTest, TheSyncReadsAFolderFileAsTheImportReadsIt)
{
    const ForeignCase& c = GetParam();
    const std::string sText =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n" + c.sComponent + "END:VCALENDAR\r\n";
    // The write creates the folder as well, and the sync is pointed at the folder and not at the
    // file.
    dir.Write("kalender/termin.ics", sText);
    const std::vector<std::string> sync = {"--sync", dir.File("kalender"), "--file", file};
    TCliResult r = RunOption(sync);
    EXPECT_EQ(r.iStatus, 0) << r.sErr;
    const std::vector<TTermin> records = ReadRecords(file);
    if (!c.sText) {
        // "Übersprungen: NAME: WHY." as "Nicht abgeglichen: NAME (FILE): WHY."
        std::string sLine = c.sErr.substr(std::string("Übersprungen: ").size());
        sLine.insert(sLine.find("\": ") + 1, " (termin.ics)");
        EXPECT_EQ(r.sErr, "Nicht abgeglichen: " + sLine);
        EXPECT_EQ(r.sOut, "Abgeglichen: 0 neu, 0 geändert, 0 gelöscht, 0 Konflikte.\n");
        EXPECT_THAT(records, ::testing::IsEmpty());
    } else {
        // For an event that is taken, only the count and the record are checked here. The messages
        // about lost details are compared in the import test.
        EXPECT_EQ(r.sOut, "Abgeglichen: 1 neu, 0 geändert, 0 gelöscht, 0 Konflikte.\n");
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(Cp1252ToUtf8(records[0].Text()), c.sText);
        EXPECT_EQ(records[0].EnteredDate(), c.sEntered);
        EXPECT_EQ(records[0].Regular(), c.iRegular);
    }
    // The second run finds the folder unchanged. An event that was left out has to be remembered,
    // or its message would come back at every sync.
    r = RunOption(sync);
    EXPECT_EQ(r.iStatus, 0);
    EXPECT_EQ(r.sErr, "") << "told again";
    EXPECT_EQ(r.sOut, "Abgeglichen: 0 neu, 0 geändert, 0 gelöscht, 0 Konflikte.\n");
    // Checked after both runs, byte for byte. Even where the appointment holds less than the
    // event, such as a text cut to 80 characters, the shorter form is not written back.
    EXPECT_EQ(dir.Read("kalender/termin.ics"), sText);
}

// The name of the case becomes part of the test's name, so it has to be unique in the table and
// consist of letters and digits.
INSTANTIATE_TEST_SUITE_P(Foreign, ForeignTest, ::testing::ValuesIn(kForeign),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- an edit written back into another calendar's event ----

// A phone's event that the appointment holds only in part: a text beyond
// Windows-1252, a time with a zone, an end two days on, a place, a long
// folded line, an alarm of its own before the one that gives the Meldezeit.
const char* const kPhoneEvent =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Telefon//DE\r\n"
    "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
    "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
    "BEGIN:VEVENT\r\nUID:p1\r\nDTSTAMP:20260101T000000Z\r\nLAST-MODIFIED:20260101T000000Z\r\n"
    "DTSTART;TZID=Europe/Berlin:20270201T100000\r\nDTEND;TZID=Europe/Berlin:20270203T110000\r\n"
    "SUMMARY:Встреча с Иваном 🎉\r\nLOCATION:Moskau\r\n"
    "COMMENT:Eine Zeile, die länger ist als fünfundsiebzig Zeichen und darum gefal\r\n tet wurde\r\n"
    "BEGIN:VALARM\r\nACTION:AUDIO\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n"
    "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Встреча с Иваном 🎉\r\nTRIGGER:-P3D\r\nEND:VALARM\r\n"
    "END:VEVENT\r\nEND:VCALENDAR\r\n";

// An event of several days without an alarm, yesterday.
const char* const kHoliday = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Telefon//DE\r\nBEGIN:VEVENT\r\n"
                             "UID:p2\r\nDTSTAMP:20260101T000000Z\r\nDTSTART;VALUE=DATE:20270127\r\n"
                             "DTEND;VALUE=DATE:20270130\r\nSUMMARY:Urlaub\r\nX-TELEFON-FARBE:blau\r\n"
                             "END:VEVENT\r\nEND:VCALENDAR\r\n";

// Two display alarms: the earlier gives the Meldezeit.
const char* const kTwoAlarms =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Telefon//DE\r\nBEGIN:VEVENT\r\nUID:p3\r\n"
    "DTSTAMP:20260101T000000Z\r\nDTSTART;VALUE=DATE:20270210\r\nSUMMARY:Zwei Erinnerungen\r\n"
    "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:a\r\nTRIGGER:-P3D\r\nEND:VALARM\r\n"
    "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:b\r\nTRIGGER:-P1D\r\nEND:VALARM\r\n"
    "END:VEVENT\r\nEND:VCALENDAR\r\n";

// An event, an edit of the appointment read from it, and the places in the event's text that may
// differ afterwards. An empty list of changes means that the text stays as it is; no list at all
// means that MergedEventText gives none.
struct MergeCase {
    const char* name;
    const char* sEvent;
    bool bLineFeeds;  // the file's lines end in LF alone
    // A plain function pointer, which the lambdas of the table convert to as long as they capture
    // nothing.
    void (*edit)(TMappedAppointment&);
    // What becomes of the event's text: each first place of a text replaced
    // once; none when it cannot be patched.
    std::optional<std::vector<std::pair<std::string, std::string>>> changes;
};

using Changes = std::vector<std::pair<std::string, std::string>>;

// Pairs are applied in order, each to the first place found in the text as changed so far. Moving
// the event by two days turns the start into 20270203T100000, on the day where the end was; the
// second pair still finds the end because its time, 110000, is part of the search.
const MergeCase kMerge[] = {
    {"NothingChangedKeepsTheFileAsItIs", kPhoneEvent, false, [](TMappedAppointment&) {}, Changes{}},
    {"AMeldezeitChangesOnlyTheTrigger", kPhoneEvent, false, [](TMappedAppointment& a) { a.iMeldezeit = 5; },
     Changes{{"TRIGGER:-P3D", "TRIGGER:-P5D"}}},
    {"ANewTextReplacesTheSummaryAndTheAlarmThatShowedIt", kPhoneEvent, false,
     [](TMappedAppointment& a) { a.sText = "Treffen mit Iwan"; },
     Changes{{"SUMMARY:Встреча с Иваном 🎉", "SUMMARY:Treffen mit Iwan"},
             {"DESCRIPTION:Встреча с Иваном 🎉", "DESCRIPTION:Treffen mit Iwan"}}},
    {"AnotherDateMovesStartAndEndWithTheirTimeAndZone", kPhoneEvent, false,
     [](TMappedAppointment& a) { a.date += days{2}; },
     Changes{{"20270201T100000", "20270203T100000"}, {"20270203T110000", "20270205T110000"}}},
    {"MadeWeeklyItTakesARuleAfterItsStart", kPhoneEvent, false,
     [](TMappedAppointment& a) {
         // Monday fits the start, as 01.02.2027 is one. The rule can therefore be added without
         // moving DTSTART, and the start remains a date of its own rule.
         a.iRegular = kRegular;
         a.iInterval = kIntervalWeekly;
         a.iWeekday = 0;
     },
     Changes{{"20270201T100000\r\n", "20270201T100000\r\nRRULE:FREQ=WEEKLY;BYDAY=MO\r\n"}}},
    {"TheFilesLineEndsAreKept", kPhoneEvent, true, [](TMappedAppointment& a) { a.iMeldezeit = 5; },
     Changes{{"TRIGGER:-P3D", "TRIGGER:-P5D"}}},
    {"DoneWithoutAnAlarmAddsOne", kHoliday, false, [](TMappedAppointment& a) { a.iDone = 1; },
     Changes{{"END:VEVENT", "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Urlaub\r\nTRIGGER:-P3D\r\n"
                            "ACKNOWLEDGED:20270128T090000Z\r\nEND:VALARM\r\nEND:VEVENT"}}},
    {"DoneAgainstATimedStartAcknowledgesTheAlarmThatGaveTheMeldezeit", kPhoneEvent, false,
     [](TMappedAppointment& a) {
         // Three days earlier the event starts on 29.01.2027 and its notice begins on 26.01.,
         // before kNow, so there is an alarm to acknowledge. With the old start the notice would
         // begin only on 29.01., tomorrow. The alarm of 15 minutes stays without the mark, because
         // the Meldezeit does not come from it.
         a.date -= days{3};
         a.iDone = 1;
     },
     Changes{{"20270201T100000", "20270129T100000"},
             {"20270203T110000", "20270131T110000"},
             {"TRIGGER:-P3D\r\n", "TRIGGER:-P3D\r\nACKNOWLEDGED:20270128T090000Z\r\n"}}},
    // The other alarm would still give its day: the whole event is written instead.
    {"AMeldezeitBelowAnotherAlarmsCannotBePatched", kTwoAlarms, false,
     [](TMappedAppointment& a) { a.iMeldezeit = 0; }, std::nullopt},
};

class MergeTest : public MappingTest, public ::testing::WithParamInterface<MergeCase> {};

// Gives both the event and the expected changes the same line ends, so the table is written with
// CR and LF throughout.
std::string WithLineFeeds(std::string s, bool bLineFeeds)
{
    // Each replacement makes the string one character shorter, so the loop comes to an end. It
    // starts from the front every time, which is of no weight for texts of this size.
    if (bLineFeeds)
        for (std::size_t i; (i = s.find("\r\n")) != std::string::npos;)
            s.replace(i, 2, "\n");
    return s;
}

TEST_P(MergeTest, AnEditChangesOnlyWhatItChanged)
{
    const MergeCase& c = GetParam();
    // The text as the file would hold it. It is parsed for the reading and also handed to the
    // merge unparsed, as folding, unknown properties and line ends can be kept only from the text
    // itself.
    const std::string sOld = WithLineFeeds(c.sEvent, c.bLineFeeds);
    icalcomponent* cal = icalparser_parse_string(sOld.c_str());
    ASSERT_NE(cal, nullptr);
    const TEventReading read = ReadEvent(icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT));
    // The component is released here, while the reading is used to the end of the test. It has to
    // hold its values itself and must not point into libical's memory.
    icalcomponent_free(cal);
    ASSERT_FALSE(read.sSkipped) << *read.sSkipped;
    TMappedAppointment a = read.appointment;
    // Works on a copy of what was read. Fields the edit does not touch keep the values of the
    // event, so the merge has no cause to change their lines.
    c.edit(a);
    const std::optional<std::string> merged = MergedEventText(sOld, RecordOf(a, 1), kNow);
    // Without a list the merge has to decline. With two alarms at three days and one day, a
    // Meldezeit of 0 set on one of them would still leave the notice of the other.
    if (!c.changes) {
        EXPECT_EQ(merged, std::nullopt);
        return;
    }
    // The expected text is the old one with the listed places replaced. Everything not named
    // there, such as the folded comment, the place and the zone, is thereby expected unchanged.
    std::string sWant = sOld;
    // Returns whether the searched text was there. The list of the case insists on it, while the
    // two stamps below do not, as only one of the events has a LAST-MODIFIED line.
    const auto change = [&](const std::string& from, const std::string& to) {
        const std::string sFrom = WithLineFeeds(from, c.bLineFeeds);
        const std::size_t at = sWant.find(sFrom);
        if (at != std::string::npos)
            sWant.replace(at, sFrom.size(), WithLineFeeds(to, c.bLineFeeds));
        return at != std::string::npos;
    };
    // A revised event says when it was revised.
    if (!c.changes->empty()) {
        change("DTSTAMP:20260101T000000Z", "DTSTAMP:20270128T090000Z");
        change("LAST-MODIFIED:20260101T000000Z", "LAST-MODIFIED:20270128T090000Z");
    }
    // A place that is not found is a mistake in the table, and the test stops there instead of
    // comparing with a text that lacks the change.
    for (const auto& [from, to] : *c.changes)
        ASSERT_TRUE(change(from, to)) << from;
    // Fatal, because the next line reads the value.
    ASSERT_TRUE(merged);
    EXPECT_EQ(*merged, sWant);
}

INSTANTIATE_TEST_SUITE_P(Merge, MergeTest, ::testing::ValuesIn(kMerge),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
