// Whole numbers as typed into a field: the Meldezeit and the parts of a date.
#include "rules/Number.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A typed text and the number it must give. value is an int, wider than the 16 bits read, so a
// wrapped result can't match by chance.
struct MeldezeitCase {
    const char* name;
    std::string text;
    int value;
};

class MeldezeitText : public ::testing::TestWithParam<MeldezeitCase> {};

TEST_P(MeldezeitText, ReadsAsA16BitNumberOrZero)
{
    // Unreadable or out-of-range text gives 0 without an error, so the caller can't tell it from a
    // typed 0.
    EXPECT_EQ(ReadMeldezeit(GetParam().text), GetParam().value);
}

// Blanks may lead but not follow, and "$" starts a hexadecimal number. 32768 gives 0; it is
// neither clamped to 32767 nor wrapped to -32768.
INSTANTIATE_TEST_SUITE_P(
    Number, MeldezeitText,
    ::testing::Values(MeldezeitCase{"Empty", "", 0}, MeldezeitCase{"DigitThenBlank", "3 ", 0},
                      MeldezeitCase{"BlankThenDigit", " 3", 3}, MeldezeitCase{"Negative", "-5", -5},
                      MeldezeitCase{"Hex", "$A", 10}, MeldezeitCase{"LowerCaseHex", "$f", 15},
                      MeldezeitCase{"PlusSign", "+7", 7}, MeldezeitCase{"TwoDigits", "99", 99},
                      MeldezeitCase{"DollarAlone", "$", 0}, MeldezeitCase{"SignAlone", "-", 0},
                      MeldezeitCase{"HexDigitWithoutDollar", "A", 0}, MeldezeitCase{"BlanksOnly", "  ", 0},
                      MeldezeitCase{"LowestOf16Bits", "-32768", -32768},
                      MeldezeitCase{"HighestOf16Bits", "$7FFF", 32767},
                      MeldezeitCase{"Beyond16Bits", "32768", 0},
                      MeldezeitCase{"FarBeyond16Bits", "99999999999999999999", 0},
                      MeldezeitCase{"NonAsciiDigit", "\xd9\xa3", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Number, DecimalOnlyWithoutHex)
{
    // Unlike ReadMeldezeit, this returns nullopt for a text that is no number, keeping it apart
    // from zero.
    EXPECT_EQ(ReadTypedNumber("$A", false), std::nullopt);
    EXPECT_EQ(ReadTypedNumber(" -12", false), -12);
    // Saturating keeps a huge number huge, so a range check afterwards still refuses it.
    EXPECT_EQ(ReadTypedNumber("99999999999999999999", false), 1'000'000'000'000LL);  // saturates
}

}  // namespace
