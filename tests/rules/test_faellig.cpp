// Due state and next occurrence of a record at fixed clocks.
#include "rules/Datum.h"
#include "rules/Faellig.h"
#include "support/RulesFixture.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// The weekday field counts from Monday as 0 to Sunday as 6. The C encoding of std::chrono::weekday
// starts with Sunday as 0, so the two must not be mixed.
constexpr std::uint16_t kMontag = 0, kDienstag = 1, kSonntag = 6;

// Clock and record go in; key, state and done are what must be left behind. The rows use state 0
// for closed, 1 for pending and 2 for due, and expect others, such as 3, to stay untouched.
struct UpdateCase {
    const char* name;
    TLocalTime now;
    TRec rec;
    std::string key;  // date key after UpdateFaellig
    std::uint16_t state;
    std::uint8_t done;
};

void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }

// FixedClock is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second ::testing::Test base.
class UpdateFaelligTest : public FixedClock, public ::testing::WithParamInterface<UpdateCase> {};

// Runs the same start record through UpdateFaellig and through UpdateFaelligIsDue and demands
// equal records. The untouched copy in before serves as the start of the second run and as the
// yardstick for the fields that must not move.
TEST_P(UpdateFaelligTest, MovesDateKeyDueStateAndDoneFlag)
{
    const UpdateCase& c = GetParam();
    // Has to come before the update, which compares the record with the clock.
    Now(c.now);
    TTermin t = c.rec.Make();
    const TTermin before = t;
    // A monthly day 31 runs past a short month: from 31 January 1997 the next one is 31 February,
    // which is 3 March. A yearly 29 February falls back to the 28th instead. A pending record
    // becomes due once midnight of its day less Meldezeit days is reached: 8 April with 3 days is
    // due from 5 April, 00:00.
    UpdateFaellig(t);
    EXPECT_EQ(t.DateKey(), c.key);
    EXPECT_EQ(t.DueState(), c.state);
    EXPECT_EQ(t.Done(), c.done);
    EXPECT_EQ(IsFaellig(t), c.state == 2 && c.done == 0);
    TTermin both = before;
    // The return value has to match what IsFaellig says about the updated record, so a caller can
    // replace the two calls by this one.
    EXPECT_EQ(UpdateFaelligIsDue(both), c.state == 2 && c.done == 0) << "both in one, as a build does";
    EXPECT_EQ(both, t);
    // Nothing else in the record moves.
    TTermin rest = t;
    // With the three fields that may move put back, a difference that is left must come from a
    // field the update had no business with.
    rest.SetDateKey(before.DateKey());
    rest.SetDueState(before.DueState());
    rest.SetDone(before.Done());
    EXPECT_EQ(rest, before);
}

// Serves the UpdateCase suites only; the other suites here pass a lambda because their parameter
// types differ.
std::string CaseName(const ::testing::TestParamInfo<UpdateCase>& info) { return info.param.name; }

// The worked examples: pending records with Meldezeit 0 show the plain next
// occurrence; 09.04.1997 is a Wednesday.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, UpdateFaelligTest,
    ::testing::Values(
        UpdateCase{"WeeklyTuesdaySeenOnWednesday", At(9, 4, 1997, 12), Weekly(kDienstag), "1997.04.15", 1, 0},
        UpdateCase{"WeeklyTuesdaySeenOnMonday", At(14, 4, 1997, 12), Weekly(kDienstag), "1997.04.15", 1, 0},
        UpdateCase{"WeeklyTuesdayOnItsOwnDayIsAWeekAhead", At(15, 4, 1997, 0), Weekly(kDienstag),
                   "1997.04.22", 1, 0},
        UpdateCase{"WeeklySundaySeenOnSaturday", At(12, 4, 1997, 12), Weekly(kSonntag), "1997.04.13", 1, 0},
        UpdateCase{"MonthlyDay15AfterThe15th", At(20, 1, 1997, 12), Monthly("15.03.1990"), "1997.02.15", 1,
                   0},
        UpdateCase{"MonthlyDay31In30DayMonthRunsOn", At(10, 4, 1997, 12), Monthly("31.12.1990"), "1997.05.01",
                   1, 0},
        UpdateCase{"MonthlyDay31OnThe31stOfJanuary", At(31, 1, 1997, 12), Monthly("31.12.1990"), "1997.03.03",
                   1, 0},
        UpdateCase{"MonthlyDay31OnThe31stOfJanuaryLeapYear", At(31, 1, 1996, 12), Monthly("31.12.1990"),
                   "1996.03.02", 1, 0},
        UpdateCase{"MonthlyDay30InFebruary", At(15, 2, 1996, 12), Monthly("30.01.1990"), "1996.03.01", 1, 0},
        UpdateCase{"YearlyBeforeItsDay", At(10, 12, 1997, 12), Yearly("24.12.1980"), "1997.12.24", 1, 0},
        UpdateCase{"YearlyOnItsDayIsNextYear", At(24, 12, 1997, 0, 0, 1), Yearly("24.12.1980"), "1998.12.24",
                   1, 0},
        UpdateCase{"YearlyAtMidnightOfItsDayIsStillThisYearAndDue", At(24, 12, 1997, 0), Yearly("24.12.1980"),
                   "1997.12.24", 2, 0},
        UpdateCase{"OneOffPendingBeforeNotice", At(4, 4, 1996, 23, 59, 59), OneOff("08.04.1996", 3),
                   "1996.04.08", 1, 0},
        UpdateCase{"OneOffDueAtMidnightOfNoticeDay", At(5, 4, 1996, 0), OneOff("08.04.1996", 3), "1996.04.08",
                   2, 0},
        UpdateCase{"OneOffStaysDueAfterItsDay", At(9, 4, 1996, 12), With(OneOff("08.04.1996", 3), "", 2),
                   "1996.04.08", 2, 0}),
    CaseName);

// One row per transition, top to bottom in one call.
INSTANTIATE_TEST_SUITE_P(
    Transitions, UpdateFaelligTest,
    ::testing::Values(UpdateCase{"DueAndDoneBeforeItsDayCloses", At(14, 4, 1997, 12),
                                 With(Weekly(kDienstag, 2), "1997.04.15", 2, 1), "1997.04.15", 0, 1},
                      UpdateCase{"DueAndDoneAfterItsDayMovesOn", At(15, 4, 1997, 12),
                                 With(Weekly(kDienstag, 2), "1997.04.15", 2, 1), "1997.04.22", 1, 1},
                      UpdateCase{"ClosedRegularMovesOnOnceItsDayBegins", At(15, 4, 1997, 0, 0, 1),
                                 With(Weekly(kDienstag, 2), "1997.04.15", 0, 1), "1997.04.22", 1, 1},
                      UpdateCase{"ClosedRegularAtMidnightOfItsDayStaysClosed", At(15, 4, 1997, 0),
                                 With(Weekly(kDienstag, 2), "1997.04.15", 0, 1), "1997.04.15", 0, 1},
                      UpdateCase{"ClosedOneOffStaysClosedForGood", At(1, 1, 2000, 12),
                                 With(OneOff("08.04.1996", 3), "", 0, 1), "1996.04.08", 0, 1},
                      UpdateCase{"PendingBecomesDueAndDoneIsCleared", At(17, 4, 1997, 0),
                                 With(OneOff("20.04.1997", 3), "", 1, 1), "1997.04.20", 2, 0},
                      UpdateCase{"PendingStaysPendingWithRecomputedKey", At(9, 4, 1997, 12),
                                 With(Weekly(kDienstag, 2), "1997.04.08", 1), "1997.04.15", 1, 0},
                      UpdateCase{"DueNotDoneStaysDue", At(9, 4, 1997, 12),
                                 With(Weekly(kDienstag, 2), "1997.04.08", 2), "1997.04.08", 2, 0},
                      UpdateCase{"StateThreeIsLeftAlone", At(9, 4, 1997, 12),
                                 With(Weekly(kDienstag, 2), "1997.04.08", 3, 1), "1997.04.08", 3, 1},
                      UpdateCase{"StateFFFFIsLeftAlone", At(9, 4, 1997, 12),
                                 With(OneOff("09.04.1997"), "", 0xFFFF), "1997.04.09", 0xFFFF, 0}),
    CaseName);

// Boundaries of the notice period and of the move to the next occurrence.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, UpdateFaelligTest,
    ::testing::Values(
        UpdateCase{"SkippedOccurrenceOnItsDayIsAlreadyTheNextOne", At(15, 4, 1997, 8),
                   With(Weekly(kDienstag, 2), "1997.04.15", 1), "1997.04.22", 1, 0},
        UpdateCase{"WeeklyMeldezeit6MovesOnAndWaitsTheRestOfTheDay", At(15, 4, 1997, 23, 59, 59),
                   With(Weekly(kDienstag, 6), "1997.04.15", 2, 1), "1997.04.22", 1, 1},
        UpdateCase{"WeeklyMeldezeit6DueFromTheNextDay", At(16, 4, 1997, 0),
                   With(Weekly(kDienstag, 6), "1997.04.22", 1, 1), "1997.04.22", 2, 0},
        UpdateCase{"WeeklyMeldezeit7DueInTheCallThatMovesOn", At(15, 4, 1997, 0, 0, 1),
                   With(Weekly(kDienstag, 7), "1997.04.15", 2, 1), "1997.04.22", 2, 0},
        UpdateCase{"MonthlyMeldezeitBelowMonthLengthWaits", At(15, 1, 1997, 10),
                   With(Monthly("15.01.1997", 30), "1997.01.15", 0, 1), "1997.02.15", 1, 1},
        UpdateCase{"MonthlyMeldezeitOfMonthLengthDueAtOnce", At(15, 1, 1997, 10),
                   With(Monthly("15.01.1997", 31), "1997.01.15", 0, 1), "1997.02.15", 2, 0},
        UpdateCase{"NegativeMeldezeitNotYetDueOnTheDayAfter", At(9, 4, 1996, 23), OneOff("08.04.1996", -2),
                   "1996.04.08", 1, 0},
        UpdateCase{"NegativeMeldezeitDueTwoDaysAfter", At(10, 4, 1996, 0), OneOff("08.04.1996", -2),
                   "1996.04.08", 2, 0},
        UpdateCase{"OneOffPendingKeyIsTheEnteredDateEvenIfStale", At(9, 4, 1997, 12),
                   With(OneOff("20.04.1997", 3), "1990.01.01", 1), "1997.04.20", 1, 0},
        UpdateCase{"YearlyOn29FebruaryInCommonYear", At(10, 2, 1997, 12), Yearly("29.02.1996"), "1997.02.28",
                   1, 0},
        UpdateCase{"YearlyOn29FebruaryAfterStandInDay", At(28, 2, 1997, 12),
                   Yearly("29.02.1996"), "1998.02.28", 1, 0},
        UpdateCase{"YearlyOn29FebruaryInLeapYear", At(10, 2, 2000, 12), Yearly("29.02.1996"), "2000.02.29", 1,
                   0},
        UpdateCase{"YearlyOn29FebruaryAfterLeapDay", At(29, 2, 2000, 12), Yearly("29.02.1996"), "2001.02.28",
                   1, 0},
        UpdateCase{"YearlyOn29FebruaryIntoLeapYear", At(1, 3, 1999, 12), Yearly("29.02.1996"), "2000.02.29",
                   1, 0},
        UpdateCase{"YearlyAcrossNewYear", At(31, 12, 1997, 12), Yearly("01.01.1980"), "1998.01.01", 1, 0}),
    CaseName);

// Records of a damaged or foreign file: nothing changes and nothing is due.
INSTANTIATE_TEST_SUITE_P(
    DamagedRecords, UpdateFaelligTest,
    ::testing::Values(
        UpdateCase{"DateKeyNoCalendarDate", At(1, 5, 1997, 12), With(Weekly(kDienstag), "1997.02.30", 0, 1),
                   "1997.02.30", 0, 1},
        UpdateCase{"DateKeyEmpty", At(1, 5, 1997, 12), With(Weekly(kDienstag), "x", 1), "x", 1, 0},
        UpdateCase{"EnteredDate29FebruaryOfCommonYear", At(1, 1, 1997, 12), OneOff("29.02.1997", 3),
                   "1997.02.29", 1, 0},
        UpdateCase{"EnteredDateGarbageOfMonthly", At(1, 1, 1997, 12),
                   With(Monthly("ab.cd.efgh"), "1997.01.15", 1), "1997.01.15", 1, 0},
        // dates that read as a day, but whose rearrangement is no date key
        UpdateCase{"OneOffEnteredDateWithShortParts", At(1, 1, 1997, 12),
                   With(OneOff("8.4.1997"), "1997.04.08", 1), "1997.04.08", 1, 0},
        UpdateCase{"OneOffEnteredDateWithTwoDigitYear", At(1, 1, 1997, 12),
                   With(OneOff("08.04.97", 3), "1997.04.08", 1), "1997.04.08", 1, 0},
        UpdateCase{"UnknownIntervalEnteredDateWithShortParts", At(1, 5, 1997, 12),
                   With(Monthly("8.4.1997"), "1997.04.08", 0, 1).Interval(3), "1997.04.08", 0, 1}),
    CaseName);

// State 2 with done 0 is not enough to be due: the dates must be real as well. The first record
// has a key with month 13, the second a good key but an entered date of 32 January. Both must stay
// as they are, so damaged data is not rewritten.
TEST_F(FixedClock, DamagedDueRecordIsNeverFaellig)
{
    Now(At(1, 1, 1997, 12));
    // Taken by value, since the elements of the list are const and the update needs a record it
    // may change.
    for (TTermin t : {With(OneOff("01.01.1997"), "1997.13.01", 2).Make(),
                      With(OneOff("32.01.1997"), "1997.01.01", 2).Make()}) {
        const TTermin before = t;
        UpdateFaellig(t);
        EXPECT_EQ(t, before);
        EXPECT_FALSE(IsFaellig(t));
        TTermin both = before;
        EXPECT_FALSE(UpdateFaelligIsDue(both));
        EXPECT_EQ(both, before);
    }
}

struct IsFaelligCase {
    const char* name;
    std::uint16_t state;
    // A flag held in a byte: a value other than 0 counts as done, as the row with 0x80 shows.
    std::uint8_t done;
    bool faellig;
};

void PrintTo(const IsFaelligCase& c, std::ostream* os) { *os << c.name; }

class IsFaelligTest : public ::testing::TestWithParam<IsFaelligCase> {};

// No time is set here, because the answer has to follow from the stored record and not from the
// clock. The entered date is a real one, so that only state and done decide.
TEST_P(IsFaelligTest, DueStateTwoAndNotDone)
{
    TTermin t = With(OneOff("08.04.1996"), "", GetParam().state, GetParam().done).Make();
    EXPECT_EQ(IsFaellig(t), GetParam().faellig);
}

// 0x8002 would pass for 2 if the state were cut to its low byte, and 0x80 would pass for not done
// if only the lowest bit of the flag were tested.
INSTANTIATE_TEST_SUITE_P(States, IsFaelligTest,
                         ::testing::Values(IsFaelligCase{"DueNotDone", 2, 0, true},
                                           IsFaelligCase{"DueButDone", 2, 1, false},
                                           IsFaelligCase{"DueDoneFlagAnyNonZero", 2, 0x80, false},
                                           IsFaelligCase{"Pending", 1, 0, false},
                                           IsFaelligCase{"Closed", 0, 0, false},
                                           IsFaelligCase{"OutsideRange", 3, 0, false},
                                           IsFaelligCase{"HighBitOfTwo", 0x8002, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The weekly example with Meldezeit 2, saved on a Wednesday, evaluated as the
// key-list build would on each start of the program.
TEST_F(FixedClock, WeeklyTuesdayThroughTwoOccurrences)
{
    Now(At(9, 4, 1997, 9));
    TTermin t = Weekly(kDienstag, 2).Make();
    t.SetEnteredDate("09.04.1997");
    t.SetDateKey("1997.04.09");
    // The state is worked out from the same date, Meldezeit and done flag as the record holds. Not
    // done gives 1, pending, however near the date is.
    t.SetDueState(InitialFaelligStatus(true, "09.04.1997", 2, false));
    // Pending makes the key be computed anew: the Tuesday after Wednesday 9 April is the 15th. Its
    // notice starts two days earlier, on the 13th, so the record goes on waiting.
    UpdateFaellig(t);
    EXPECT_EQ(t.DateKey(), "1997.04.15");
    EXPECT_EQ(t.DueState(), 1);

    // The notice began at midnight of this day, 15 less 2, so nine o'clock lies within it.
    Now(At(13, 4, 1997, 9));
    UpdateFaellig(t);
    EXPECT_TRUE(IsFaellig(t));

    Now(At(14, 4, 1997, 9));  // marked done from the main list
    // Only the flag changes and the state is still 2. IsFaellig turns false at once, but closing
    // the record is left to the next update.
    t.SetDone(1);
    EXPECT_FALSE(IsFaellig(t));
    // Due and done, with 15 April not yet begun: the record closes and keeps its key. Moving on
    // now would lose the link to the occurrence that was marked.
    Now(At(14, 4, 1997, 18));
    UpdateFaellig(t);
    EXPECT_EQ(t.DueState(), 0);
    EXPECT_EQ(t.DateKey(), "1997.04.15");
    UpdateFaellig(t);
    EXPECT_EQ(t.DueState(), 0) << "stays closed before its day";

    // The 15th has begun, so the closed record moves on to the 22nd. Notice for that starts on the
    // 20th, hence pending; the done flag stays set until then.
    Now(At(15, 4, 1997, 9));
    UpdateFaellig(t);
    EXPECT_EQ(t.DateKey(), "1997.04.22");
    EXPECT_EQ(t.DueState(), 1);

    // One second before the notice of the 22nd starts, to pin the boundary to midnight of the
    // 20th.
    Now(At(19, 4, 1997, 23, 59, 59));
    UpdateFaellig(t);
    EXPECT_FALSE(IsFaellig(t));
    Now(At(20, 4, 1997, 0));
    UpdateFaellig(t);
    EXPECT_TRUE(IsFaellig(t));
    // Turning due clears the flag; otherwise the mark set for the 15th would silence the 22nd too.
    EXPECT_EQ(t.Done(), 0);
}

// Meldezeit 0: the next occurrence always lies ahead, so a regular record
// is never due, whatever the day it is looked at.
TEST_F(FixedClock, RegularWithMeldezeitZeroIsNeverDue)
{
    for (const TRec& rec : {Weekly(kMontag), Monthly("31.01.1996"), Yearly("29.02.1996")}) {
        // One record is carried through all the days, so each update starts from what the day
        // before left behind.
        TTermin t = rec.Make();
        for (int i = 0; i < 800; ++i) {
            // 800 days from 1 January 1996 reach into March 1998 and take in one leap day. The
            // hour moves on with the day: the yearly record's days are i = 59, 424 and 789, seen
            // at 11, 16 and 21 o'clock. That is past midnight, the one moment at which a yearly
            // record still counts for the current year and is due.
            Now(TLocalTime{std::chrono::floor<std::chrono::days>(At(1, 1, 1996)) + std::chrono::days{i}} +
                std::chrono::hours{i % 24});
            UpdateFaellig(t);
            // ASSERT ends the test at the first bad day instead of repeating the message for the
            // days after it.
            ASSERT_NE(t.DueState(), 2) << "interval " << rec.Make().Interval() << " day " << i;
        }
    }
}

TEST_F(FixedClock, SavedDoneRegularWithinNoticeIsDueAgainRightAway)
{
    Now(At(9, 4, 1997, 12));
    TTermin t = Weekly(kDienstag, 7).Make();
    t.SetEnteredDate("08.04.1997");
    t.SetDateKey("1997.04.08");
    t.SetDone(1);
    // The date is past and the record done, so it starts closed. The last argument has to agree
    // with SetDone above, as the function sees no record.
    t.SetDueState(InitialFaelligStatus(true, "08.04.1997", 7, true));
    EXPECT_EQ(t.DueState(), 0);
    // Two steps in one call: the 8th has begun, so the key moves to the 15th, and 15 less 7 is the
    // 8th, already reached on the 9th. The record is due and its done flag cleared.
    UpdateFaellig(t);
    EXPECT_EQ(t.DateKey(), "1997.04.15");
    EXPECT_TRUE(IsFaellig(t));
}

TEST_F(FixedClock, SavedDoneOneOffBeyondNoticeIsPendingThenDue)
{
    Now(At(9, 4, 1997, 12));
    TTermin t = OneOff("20.04.1997", 3).Make();
    t.SetDone(1);
    // Notice starts on 17 April, later than now, so the record is pending although it is done.
    t.SetDueState(InitialFaelligStatus(false, "20.04.1997", 3, true));
    UpdateFaellig(t);
    EXPECT_EQ(t.DueState(), 1);
    // Waiting does not touch the flag; it is cleared on the change to due, which IsFaellig
    // confirms below.
    EXPECT_EQ(t.Done(), 1);
    Now(At(17, 4, 1997, 0));
    UpdateFaellig(t);
    EXPECT_TRUE(IsFaellig(t));
}

struct FaellDatCase {
    const char* name;
    TLocalTime now;
    TRec rec;
    std::string key;
};

void PrintTo(const FaellDatCase& c, std::ostream* os) { *os << c.name; }

class GetFaellDatTest : public FixedClock, public ::testing::WithParamInterface<FaellDatCase> {};

// Asks for the next date only. The record is handed over as a non-const copy, so a change made on
// the way would show in the comparison.
TEST_P(GetFaellDatTest, GivesKeyAndChangesNothing)
{
    Now(GetParam().now);
    const TTermin t = GetParam().rec.Make();
    TTermin copy = t;
    EXPECT_EQ(GetFaellDat(copy), GetParam().key);
    EXPECT_EQ(copy, t);
}

// 9 April 1997 is a Wednesday. Weekday field 7 gives Monday the 14th, like 0, but 20 is not
// reduced to its remainder 6: the result is Sunday the 20th, not the 13th. One-off records and
// unknown intervals only have their text rearranged, so 29.02.1997 comes out unchecked. Monthly
// uses just the day of the entered date, and yearly its day and month, so a later year postpones
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Rules, GetFaellDatTest,
    ::testing::Values(
        FaellDatCase{"OneOffIsTheEnteredDateRearranged", At(1, 1, 2030), OneOff("08.04.1996"), "1996.04.08"},
        FaellDatCase{"OneOffDoesNotCheckTheDate", At(1, 1, 2030), OneOff("29.02.1997"), "1997.02.29"},
        FaellDatCase{"UnknownIntervalTakesTheEnteredDate", At(1, 1, 2030), Monthly("15.06.1996").Interval(3),
                     "1996.06.15"},
        FaellDatCase{"FutureEnteredDateDoesNotPostponeMonthly", At(9, 4, 1997), Monthly("20.12.2005"),
                     "1997.04.20"},
        FaellDatCase{"WeeklyMondayFieldZero", At(9, 4, 1997), Weekly(kMontag), "1997.04.14"},
        FaellDatCase{"WeeklySaturdayFieldFive", At(9, 4, 1997), Weekly(5), "1997.04.12"},
        FaellDatCase{"WeeklyWeekdayFieldSevenCountsAsMonday", At(9, 4, 1997), Weekly(7), "1997.04.14"},
        FaellDatCase{"WeeklyWeekdayFieldTwentyRunsOnBeyondTheWeek", At(9, 4, 1997), Weekly(20), "1997.04.20"},
        FaellDatCase{"MonthlyAcrossNewYear", At(20, 12, 1997), Monthly("05.01.1990"), "1998.01.05"},
        FaellDatCase{"YearlyEnteredYearPlaysNoPart", At(1, 6, 1997), Yearly("01.07.2010"), "1997.07.01"}),
    [](const auto& info) { return std::string(info.param.name); });

// A yearly record needs a real entered date to work from, unlike a one-off, whose text is merely
// rearranged. Direct callers have to be ready for the exception.
TEST_F(FixedClock, GetFaellDatOfYearlyWithBadEnteredDateThrows)
{
    Now(At(1, 1, 1997));
    const TTermin t = Yearly("31.02.1990").Make();
    EXPECT_THROW(GetFaellDat(t), EConvertError);
}

// Inputs of a record about to be saved and the state it starts with. The rows expect 0 or 1;
// turning due is left to UpdateFaellig.
struct InitialCase {
    const char* name;
    TLocalTime now;
    bool regular;
    const char* entered;
    // Days of notice before the date. A negative value puts the start after it: 08.04. with -3
    // starts on 11.04.
    std::int16_t meldezeit;
    bool done;
    std::uint16_t state;
};

void PrintTo(const InitialCase& c, std::ostream* os) { *os << c.name; }

class InitialFaelligStatusTest : public FixedClock, public ::testing::WithParamInterface<InitialCase> {};

TEST_P(InitialFaelligStatusTest, ClosedOrPending)
{
    const InitialCase& c = GetParam();
    Now(c.now);
    EXPECT_EQ(InitialFaelligStatus(c.regular, c.entered, c.meldezeit, c.done), c.state);
}

// A record that is not done starts pending. A done one closes if its notice has started: 10.04.
// less 3 is the 7th, reached on the 9th, while 20.04. less 3 is the 17th and still ahead. Exactly
// at the start counts as reached. The regular record of 08.04. with -3 stays pending although its
// date is past, because its notice starts on the 11th.
INSTANTIATE_TEST_SUITE_P(
    Steps, InitialFaelligStatusTest,
    ::testing::Values(
        InitialCase{"OneOffPastAndDoneIsClosed", At(9, 4, 1997, 12), false, "08.04.1997", 3, true, 0},
        InitialCase{"OneOffOnItsDayAfterMidnightAndDoneIsClosed", At(9, 4, 1997, 0, 0, 1), false,
                    "09.04.1997", 0, true, 0},
        InitialCase{"OneOffPastNotDoneIsPending", At(9, 4, 1997, 12), false, "08.04.1997", 3, false, 1},
        InitialCase{"OneOffBeyondNoticeAndDoneIsPending", At(9, 4, 1997, 12), false, "20.04.1997", 3, true,
                    1},
        InitialCase{"OneOffWithinNoticeAndDoneIsClosed", At(9, 4, 1997, 12), false, "10.04.1997", 3, true, 0},
        InitialCase{"RegularPastAndDoneIsClosed", At(9, 4, 1997, 12), true, "08.04.1997", 3, true, 0},
        InitialCase{"RegularPastWithNegativeMeldezeitAndDoneIsPending", At(9, 4, 1997, 12), true,
                    "08.04.1997", -3, true, 1},
        InitialCase{"RegularBeyondNoticeAndDoneIsPending", At(9, 4, 1997, 12), true, "20.04.1997", 3, true,
                    1},
        InitialCase{"RegularWithinNoticeNotDoneIsPending", At(9, 4, 1997, 12), true, "10.04.1997", 3, false,
                    1},
        InitialCase{"NoticeStartsExactlyNowIsNotLater", At(7, 4, 1997, 0), true, "10.04.1997", 3, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The date is converted even for a record that is not done. CheckDatum accepts this very text, so
// a successful entry check does not rule the exception out.
TEST_F(FixedClock, InitialFaelligStatusRefusesNoCalendarDate)
{
    Now(At(9, 4, 1997, 12));
    EXPECT_THROW(InitialFaelligStatus(false, "29.02.1997", 0, false), EConvertError);
}

struct MonthCase {
    const char* name;
    int d;
    unsigned m;
    int y;
    int days;
};

void PrintTo(const MonthCase& c, std::ostream* os) { *os << c.name; }

class DaysInMonthTest : public ::testing::TestWithParam<MonthCase> {};

TEST_P(DaysInMonthTest, LengthOfTheDatesMonth)
{
    const MonthCase& c = GetParam();
    using namespace std::chrono;
    // The parts must form a real date: 31 April would run on to 1 May and the length of May would
    // be compared.
    EXPECT_EQ(DaysInMonth(local_days{year{c.y} / month{c.m} / day{static_cast<unsigned>(c.d)}}), c.days);
}

// First, middle and last days are mixed because the day must not matter. 1900 and 2000 separate
// the century rule from the rule of 400.
INSTANTIATE_TEST_SUITE_P(Months, DaysInMonthTest,
                         ::testing::Values(MonthCase{"January", 15, 1, 1997, 31},
                                           MonthCase{"April", 30, 4, 1997, 30},
                                           MonthCase{"September", 1, 9, 1997, 30},
                                           MonthCase{"December", 31, 12, 1997, 31},
                                           MonthCase{"FebruaryCommonYear", 1, 2, 1997, 28},
                                           MonthCase{"FebruaryLeapYear", 29, 2, 1996, 29},
                                           MonthCase{"FebruaryCenturyNotLeap", 10, 2, 1900, 28},
                                           MonthCase{"FebruaryFourHundredLeap", 10, 2, 2000, 29}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
