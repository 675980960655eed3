// The record's byte layout against a hand-made 120-byte fixture.
#include "base/Termin.h"

#include <gtest/gtest.h>

namespace {

// A record as another program would have written it: every field set, the
// two 16-bit fields at odd offsets, junk behind the texts' length bytes.
TTerminBytes Fixture()
{
    TTerminBytes b{};
    const auto put = [&](std::size_t off, std::initializer_list<int> bytes) {
        for (int v : bytes)
            b[off++] = static_cast<std::uint8_t>(v);
    };
    put(0, {0x12, 0x34, 0x56, 0x78});                                  // entry number 0x78563412
    put(4, {10, '1', '9', '9', '6', '.', '0', '4', '.', '0', '8'});    // date key
    put(15, {0xAA, 0xBB});                                             // reserved
    put(17, {5, 'K', 0xE4, 's', 'e', '!', 'x', 'y'});                  // "Käse!" + junk
    put(98, {1});                                                      // regular
    put(99, {0x02, 0x01});                                             // interval 0x0102
    put(101, {10, '0', '8', '.', '0', '4', '.', '1', '9', '9', '6'});  // entered date
    put(112, {0x06, 0x00});                                            // weekday 6
    put(114, {0xFB, 0xFF});                                            // Meldezeit -5
    put(116, {1});                                                     // done
    put(117, {0x02, 0x80});                                            // due state 0x8002
    put(119, {1});                                                     // deleted
    return b;
}

TEST(TTerminLayout, DecodesEveryFieldOfTheFixture)
{
    const TTermin t{Fixture()};
    EXPECT_EQ(t.EntryNo(), 0x78563412);
    EXPECT_EQ(t.DateKey(), "1996.04.08");
    EXPECT_EQ(t.Text(), "K\xE4se!");
    EXPECT_EQ(t.Regular(), 1);
    EXPECT_EQ(t.Interval(), 0x0102);
    EXPECT_EQ(t.EnteredDate(), "08.04.1996");
    EXPECT_EQ(t.Weekday(), 6);
    EXPECT_EQ(t.Meldezeit(), -5);
    EXPECT_EQ(t.Done(), 1);
    EXPECT_EQ(t.DueState(), 0x8002);
    EXPECT_EQ(t.Deleted(), 1);
}

TEST(TTerminLayout, EncodesTheSameBytesExceptJunkBehindTexts)
{
    TTermin t;
    t.SetEntryNo(0x78563412);
    t.SetDateKey("1996.04.08");
    t.SetText("K\xE4se!");
    t.SetRegular(1);
    t.SetInterval(0x0102);
    t.SetEnteredDate("08.04.1996");
    t.SetWeekday(6);
    t.SetMeldezeit(-5);
    t.SetDone(1);
    t.SetDueState(0x8002);
    t.SetDeleted(1);

    TTerminBytes expected = Fixture();
    expected[15] = expected[16] = 0;  // reserved is written as 0
    expected[23] = expected[24] = 0;  // bytes behind the text are cleared
    EXPECT_EQ(t.Bytes(), expected);
}

TEST(TTerminLayout, NewRecordIsZeroFilled) { EXPECT_EQ(TTermin{}.Bytes(), TTerminBytes{}); }

TEST(TTerminLayout, LongTextsAreCutToTheirCapacity)
{
    TTermin t;
    t.SetText(std::string(100, 'a'));
    t.SetDateKey("2001.01.01xyz");
    EXPECT_EQ(t.Text(), std::string(80, 'a'));
    EXPECT_EQ(t.DateKey(), "2001.01.01");
    EXPECT_EQ(t.Bytes()[17], 80);
    EXPECT_EQ(t.Bytes()[98], 0) << "the text must not run into the regular flag";
}

TEST(TTerminLayout, LengthByteAboveCapacityReadsAsCapacity)
{
    TTerminBytes b = Fixture();
    b[4] = 200;   // date key
    b[17] = 255;  // text
    b[101] = 11;  // entered date
    const TTermin t{b};
    EXPECT_EQ(t.DateKey().size(), 10u);
    EXPECT_EQ(t.Text().size(), 80u);
    EXPECT_EQ(t.EnteredDate(), "08.04.1996");
}

TEST(TTerminLayout, SignedFieldsRoundTripAtTheirLimits)
{
    TTermin t;
    for (std::int32_t v : {INT32_MIN, -1, 0, 1, INT32_MAX}) {
        t.SetEntryNo(v);
        EXPECT_EQ(t.EntryNo(), v);
    }
    for (std::int16_t v :
         {std::int16_t{INT16_MIN}, std::int16_t{-1}, std::int16_t{99}, std::int16_t{INT16_MAX}}) {
        t.SetMeldezeit(v);
        EXPECT_EQ(t.Meldezeit(), v);
    }
}

}  // namespace
