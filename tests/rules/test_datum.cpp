// Date layouts, their conversions, the date entry check and the key filter.
#include "rules/Datum.h"
#include "support/RulesFixture.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using namespace std::chrono;

// Arguments run day, month, year. Nothing checks them: a day past the month's end runs on, so
// Date(31, 4, 1997) is 1 May 1997.
local_days Date(int d, unsigned m, int y)
{
    return local_days{year{y} / month{m} / day{static_cast<unsigned>(d)}};
}

// Works for any case struct with a name member. GoogleTest builds the test names from it, so names
// must be unique within a suite.
template <class T> std::string CaseName(const ::testing::TestParamInfo<T>& info) { return info.param.name; }

// One day written three ways, each used as input and as expected result. Both texts must therefore
// be padded: "8.4.1996" would read but not come back.
struct ConvertCase {
    const char* name;
    std::string enteredDate;
    std::string dateKey;
    local_days date;
};

// GoogleTest finds this through the argument's namespace; without it a failure prints raw bytes.
void PrintTo(const ConvertCase& c, std::ostream* os) { *os << c.name; }

class ConversionTest : public ::testing::TestWithParam<ConvertCase> {};

// Every way between the two layouts and the date agrees.
TEST_P(ConversionTest, AllLayoutsAgree)
{
    const ConvertCase& c = GetParam();
    EXPECT_EQ(EnteredDateToDateKey(c.enteredDate), c.dateKey);
    EXPECT_EQ(DateKeyToEnteredDate(c.dateKey), c.enteredDate);
    EXPECT_EQ(DateKeyToDate(c.dateKey), c.date);
    EXPECT_EQ(EnteredDateToDate(c.enteredDate), c.date);
    // Going back to text has to restore the padding: year 500 becomes "0500".
    EXPECT_EQ(DateToDateKey(c.date), c.dateKey);
    EXPECT_EQ(DateToEnteredDate(c.date), c.enteredDate);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ConversionTest,
    ::testing::Values(ConvertCase{"Plain", "08.04.1996", "1996.04.08", Date(8, 4, 1996)},
                      ConvertCase{"LeapDay", "29.02.1996", "1996.02.29", Date(29, 2, 1996)},
                      ConvertCase{"CenturyLeapDay", "29.02.2000", "2000.02.29", Date(29, 2, 2000)},
                      ConvertCase{"LastDayOfYear", "31.12.1999", "1999.12.31", Date(31, 12, 1999)},
                      ConvertCase{"FirstYear", "01.01.0001", "0001.01.01", Date(1, 1, 1)},
                      ConvertCase{"YearBelowThousandHasLeadingZeros", "01.01.0500", "0500.01.01",
                                  Date(1, 1, 500)},
                      ConvertCase{"LastYear", "31.12.9999", "9999.12.31", Date(31, 12, 9999)}),
    CaseName<ConvertCase>);

// The last second of the day tells cutting from rounding, which would give "1996.04.09".
TEST(Conversion, DateKeyOfADateTimeDropsTheTime)
{
    EXPECT_EQ(DateToDateKey(At(8, 4, 1996, 23, 59, 59)), "1996.04.08");
}

// Reading an entered date needs no leading zeros. The date key is stricter: "1996.4.8" is among
// the refused texts below.
TEST(Conversion, EnteredDateReadsShortParts) { EXPECT_EQ(EnteredDateToDate("8.4.1996"), Date(8, 4, 1996)); }

// A blank may stand for a leading zero of the year, but one after the year is refused, see
// EnteredTrailingBlank.
TEST(Conversion, BlankPaddedYearOfOlderFilesReads)
{
    EXPECT_EQ(EnteredDateToDate("01.01. 500"), Date(1, 1, 500));
    EXPECT_EQ(DateKeyToDate(" 500.01.01"), Date(1, 1, 500));
}

// Rearranging checks nothing and does not throw; a missing part simply becomes empty. "08.04" has
// a day and a month but no year, which gives "" + ".04" + ".08". Whether the result is a date must
// be asked separately.
TEST(Conversion, RearrangingAShortTextLeavesOutWhatIsMissing)
{
    EXPECT_EQ(EnteredDateToDateKey(""), "..");
    EXPECT_EQ(EnteredDateToDateKey("08.04"), ".04.08");
    EXPECT_EQ(DateKeyToEnteredDate("1996"), "..1996");
}

// A text that is no date of one layout: its check says no, and its
// converter throws with the run time's text.
struct BadCase {
    const char* name;
    std::string text;
    // Check and converter must belong to the same layout; Entered and Key pair them up.
    bool (*is)(std::string_view);
    std::chrono::local_days (*to)(std::string_view);
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

BadCase Entered(const char* name, std::string text) { return {name, text, IsEnteredDate, EnteredDateToDate}; }
BadCase Key(const char* name, std::string text) { return {name, text, IsDateKey, DateKeyToDate}; }

class BadDateTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadDateTest, ThrowsWithTheText)
{
    const BadCase& c = GetParam();
    EXPECT_FALSE(c.is(c.text));
    try {
        c.to(c.text);
        FAIL() << "no conversion error";
    } catch (const EConvertError& e) {
        // The text is quoted unchanged, so an empty one gives '' and a trailing blank stays
        // visible inside the quotes.
        EXPECT_EQ(std::string(e.what()), "'" + c.text + "' ist kein g\u00fcltiges Datum");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, BadDateTest,
    ::testing::Values(Entered("EnteredLeapDayOfCommonYear", "29.02.1997"),
                      Entered("EnteredLeapDayOfCenturyNotLeap", "29.02.1900"),
                      Entered("EnteredApril31", "31.04.1997"), Entered("EnteredDayZero", "00.04.1997"),
                      Entered("EnteredMonthThirteen", "01.13.1997"), Entered("EnteredYearZero", "01.01.0000"),
                      Entered("EnteredEmpty", ""), Entered("EnteredNoSeparators", "08041996"),
                      Entered("EnteredLetters", "ab.cd.efgh"), Entered("EnteredMissingYear", "08.04."),
                      Entered("EnteredThirdSeparator", "08.04.19.96"),
                      Entered("EnteredTrailingBlank", "08.04.1996 "),
                      Key("KeyLeapDayOfCommonYear", "1997.02.29"), Key("KeyMonthThirteen", "1997.13.01"),
                      Key("KeyInEnteredLayout", "08.04.1996"), Key("KeyEmpty", ""),
                      Key("KeyTooShort", "1996.4.8"), Key("KeyOtherSeparator", "1996-04-08"),
                      Key("KeyLetters", "abcd.ef.gh")),
    CaseName<BadCase>);

// One of datum and message is filled, the other empty. Build rows with Accepts or Refuses, since
// the expected Ok() is derived from message.
struct CheckCase {
    const char* name;
    std::string text;
    std::string datum;    // accepted text, or empty
    std::string message;  // message, or empty
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// kDatum is expected where pieces of the text are missing, as in "1997" or "12.5". The other three
// name the first part out of range, checked in the order month, day, year.
const std::string kDatum = "Bedienungsproblem: ung\u00fcltiges Datum";
const std::string kMonat = "Bedienungsproblem: ung\u00fcltiger Monat";
const std::string kTag = "Bedienungsproblem: ung\u00fcltiger Tag";
const std::string kJahr = "Bedienungsproblem: ung\u00fcltiges Jahr";

CheckCase Accepts(const char* name, std::string text, std::string datum) { return {name, text, datum, {}}; }
// The empty datum is compared too: a refusal must not hand back a half normalised text.
CheckCase Refuses(const char* name, std::string text, std::string message)
{
    return {name, text, {}, message};
}

class CheckDatumTest : public ::testing::TestWithParam<CheckCase> {};

// Today lies in 1997 throughout.
TEST_P(CheckDatumTest, NormalisesOrGivesOneMessage)
{
    const CheckCase& c = GetParam();
    const TDatumCheck r = CheckDatum(c.text, Date(9, 4, 1997));
    EXPECT_EQ(r.Ok(), c.message.empty());
    EXPECT_EQ(r.sDatum, c.datum);
    EXPECT_EQ(r.sMessage, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, CheckDatumTest,
    ::testing::Values(
        Accepts("TwoDigitYearInThisCentury", "1.2.97", "01.02.1997"),
        Accepts("ShortDayAndMonth", "8.4.1996", "08.04.1996"),
        Accepts("AlreadyNormal", "08.04.1996", "08.04.1996"),
        Accepts("LeapDayOfCommonYearPasses", "29.02.1997", "29.02.1997"),
        Accepts("YearPartNotANumberCountsAsZero", "1.2.3.1997", "01.02.1900"),
        Accepts("YearZero", "1.2.0", "01.02.1900"), Accepts("YearDoubleZero", "1.2.00", "01.02.1900"),
        Accepts("YearNinetyNine", "31.12.99", "31.12.1999"),
        Accepts("YearHundredIsTakenAsWritten", "1.1.100", "01.01.0100"),
        Accepts("YearBelowThousandGetsLeadingZeros", "1.1.500", "01.01.0500"),
        Accepts("YearLast", "31.12.9999", "31.12.9999"),
        Accepts("LeadingBlanksInEveryPart", " 1. 2. 1997", "01.02.1997"),
        Accepts("PlusSigns", "+1.+2.+1997", "01.02.1997"),
        Accepts("LongLeadingZeros", "0001.0002.00001997", "01.02.1997"),
        Accepts("April30", "30.4.1997", "30.04.1997"), Accepts("May31", "31.5.1997", "31.05.1997"),
        Refuses("April31", "31.4.1997", kTag), Refuses("EmptyMonthPart", "12.05", kMonat),
        Refuses("OneCharacterAfterPoint", "12.5", kDatum), Refuses("FinalPointWithoutYear", "12.05.", kDatum),
        Refuses("NoPoint", "1997", kDatum), Refuses("Empty", "", kDatum), Refuses("PointOnly", ".", kDatum),
        Refuses("MonthThirteen", "1.13.1997", kMonat), Refuses("MonthZero", "1.0.1997", kMonat),
        Refuses("EmptyDayPart", ".02.1997", kTag), Refuses("EmptyMonthBetweenPoints", "01..1997", kMonat),
        Refuses("DayZero", "0.1.1997", kTag), Refuses("NegativeDay", "-1.1.1997", kTag),
        Refuses("February30", "30.2.1996", kTag), Refuses("November31", "31.11.1997", kTag),
        Refuses("DayWithTrailingBlankCountsAsZero", "1 .2.1997", kTag),
        Refuses("SignWithoutDigitsCountsAsZero", "-.2.1997", kTag),
        Refuses("YearAboveRange", "1.2.10000", kJahr), Refuses("NegativeYear", "1.2.-5", kJahr),
        Refuses("HugeYearIsStillTooLarge", "1.2.99999999999999999999", kJahr),
        Refuses("HugeDayIsStillTooLarge", "99999999999999999999.2.1997", kTag),
        Refuses("MonthBeforeDay", "32.13.1997", kMonat), Refuses("DayBeforeYear", "32.12.10000", kTag),
        Refuses("OneUmlautAfterPointIsOneCharacter", "1.\u00e4", kDatum),
        Refuses("LettersCountAsZero", "a.b.c", kMonat)),
    CaseName<CheckCase>);

// The century is today's, not the nearest one: 97 seen in 2003 is 2097, and 3 seen on the last day
// of 2099 is 2003.
TEST(CheckDatum, TwoDigitYearFallsIntoTodaysCentury)
{
    EXPECT_EQ(CheckDatum("1.2.97", Date(1, 1, 2003)).sDatum, "01.02.2097");
    EXPECT_EQ(CheckDatum("1.2.3", Date(31, 12, 2099)).sDatum, "01.02.2003");
}

TEST_F(FixedClock, CheckDatumWithoutTodayReadsTheClock)
{
    Now(At(1, 1, 2003, 12));
    EXPECT_EQ(CheckDatum("1.2.97").sDatum, "01.02.2097");
}

// CheckDatum lets 29 February pass in any year while the converter asks the calendar, so a caller
// still has to expect EConvertError after Ok().
TEST(CheckDatum, AcceptedLeapDayOfCommonYearFailsToConvert)
{
    const TDatumCheck r = CheckDatum("29.2.1997", Date(9, 4, 1997));
    // Needed first: a refused text leaves sDatum empty, and converting an empty text throws too,
    // which would look like the expected failure.
    ASSERT_TRUE(r.Ok());
    EXPECT_THROW(EnteredDateToDate(r.sDatum), EConvertError);
}

struct CharCase {
    const char* name;
    // A whole code point, so that a value above 255 reaches the filter uncut.
    char32_t code;
    bool allowed;
};

void PrintTo(const CharCase& c, std::ostream* os) { *os << c.name; }

class DatumCharTest : public ::testing::TestWithParam<CharCase> {};

TEST_P(DatumCharTest, OnlyDigitsPointAndBackspacePass)
{
    EXPECT_EQ(DatumCharAllowed(GetParam().code), GetParam().allowed);
}

// Slash and colon are the ASCII neighbours of 0 and 9 and catch a range that is off by one. 46 +
// 256 would become a point if cut to eight bits. The fullwidth one is a digit in Unicode, yet
// refused here.
INSTANTIATE_TEST_SUITE_P(Codes, DatumCharTest,
                         ::testing::Values(CharCase{"Backspace", 8, true}, CharCase{"Point", '.', true},
                                           CharCase{"Zero", '0', true}, CharCase{"Nine", '9', true},
                                           CharCase{"Slash", '/', false}, CharCase{"Colon", ':', false},
                                           CharCase{"Comma", ',', false}, CharCase{"Minus", '-', false},
                                           CharCase{"Blank", ' ', false}, CharCase{"Letter", 'a', false},
                                           CharCase{"Nul", 0, false}, CharCase{"Tab", 9, false},
                                           CharCase{"Return", 13, false}, CharCase{"Escape", 27, false},
                                           CharCase{"Delete", 127, false},
                                           CharCase{"Umlaut", U'\u00e4', false},
                                           CharCase{"FullwidthDigit", U'\uff11', false},
                                           CharCase{"PointPlus256", 46 + 256, false}),
                         CaseName<CharCase>);

}  // namespace
