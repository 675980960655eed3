// Windows-1252 <-> UTF-8: named cases, the whole code page against glibc's
// iconv, and the byte round trip.
#include "base/Cp1252.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <iconv.h>
#include <optional>

namespace {

// iconv of one whole string; nullopt when iconv refuses any part of it.
std::optional<std::string> Iconv(const char* to, const char* from, const std::string& in)
{
    iconv_t cd = iconv_open(to, from);
    // iconv_open reports failure as (iconv_t)-1, not as a null pointer.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string src = in;
    // Room for 64 bytes of output is plenty because the callers convert one character at a time; a
    // longer result would make iconv fail and so give nullopt.
    char out[64];
    char* inp = src.data();
    std::size_t inLeft = src.size();
    char* outp = out;
    std::size_t outLeft = sizeof out;
    // The result counts the characters converted irreversibly, so a value above 0 means that iconv
    // put in a lookalike. That must count as a refusal, since Utf8ToCp1252 answers such characters
    // with a question mark.
    const std::size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1) || r != 0 || inLeft != 0)
        return std::nullopt;  // refused, or converted only approximately
    return std::string(out, static_cast<std::size_t>(outp - out));
}

// The five bytes to which Windows-1252 assigns no character. The converters map them to the code
// points of the same number, so the comparisons with iconv leave them out or check them
// separately.
bool Undefined(unsigned b) { return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D; }

// Encodes by hand, so that the expected bytes do not come from the code under test. The euro sign
// U+20AC takes the third branch: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC. Surrogates
// are not rejected here; the caller leaves them out.
std::string Utf8Of(char32_t c)
{
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

struct TextCase {
    const char* name;
    std::string cp1252;
    std::string utf8;
};

class BothWays : public ::testing::TestWithParam<TextCase> {};

TEST_P(BothWays, ConvertsToAndFro)
{
    EXPECT_EQ(Cp1252ToUtf8(GetParam().cp1252), GetParam().utf8);
    EXPECT_EQ(Utf8ToCp1252(GetParam().utf8), GetParam().cp1252);
}

// The case with a zero byte gives its length explicitly, because a string built from the bare
// literal would end at the zero.
INSTANTIATE_TEST_SUITE_P(
    Cp1252, BothWays,
    ::testing::Values(TextCase{"Empty", "", ""}, TextCase{"Ascii", "Zahnarzt 10.00", "Zahnarzt 10.00"},
                      TextCase{"Umlauts", "K\xE4se \xF6l \xFC\xDF \xC4\xD6\xDC", "Käse öl üß ÄÖÜ"},
                      TextCase{"EuroIsNotAControlCode", "5 \x80", "5 €"},
                      TextCase{"QuotesAndDashes", "\x84Termin\x93 \x96 \x85", "„Termin“ – …"},
                      TextCase{"UndefinedBytesStandForThemselves", "\x81\x8D\x8F\x90\x9D",
                               "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
                      TextCase{"NoBreakSpaceAndYDiaeresis", "\xA0\xFF\x9F", "\xC2\xA0ÿŸ"},
                      TextCase{"ZeroByteIsKept", std::string("a\0b", 3), std::string("a\0b", 3)}),
    [](const auto& info) { return std::string(info.param.name); });

struct LackCase {
    const char* name;
    std::string utf8;
    std::string cp1252;
};

// A well-formed character without a Windows-1252 byte gives one question mark, however many bytes
// it has: the four bytes of the emoji become one. In a malformed sequence each byte counts by
// itself, so the truncated E2 82 becomes two. U+0080 is refused because byte 0x80 already stands
// for the euro sign.
class Lacking : public ::testing::TestWithParam<LackCase> {};

TEST_P(Lacking, BecomesQuestionMarks) { EXPECT_EQ(Utf8ToCp1252(GetParam().utf8), GetParam().cp1252); }

INSTANTIATE_TEST_SUITE_P(Cp1252, Lacking,
                         ::testing::Values(LackCase{"Greek", "Ωmega", "?mega"},
                                           LackCase{"OutsideTheBasicPlane", "a😀b", "a?b"},
                                           LackCase{"ControlCodeWhoseByteIsTaken", "\xC2\x80", "?"},
                                           LackCase{"LoneContinuationByte", "a\x80z", "a?z"},
                                           LackCase{"TruncatedSequenceAtTheEnd", "x\xE2\x82", "x??"},
                                           LackCase{"OverlongSlash", "\xC0\xAF", "??"},
                                           LackCase{"EncodedSurrogate", "\xED\xA0\x80", "???"},
                                           LackCase{"AboveTheLastCodePoint", "\xF4\x90\x80\x80", "????"},
                                           LackCase{"Latin1ByteAlone", "\xE4", "?"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Cp1252, EveryDefinedByteMatchesIconv)
{
    for (unsigned b = 0; b < 256; ++b) {
        if (Undefined(b))
            continue;
        const std::string byte(1, static_cast<char>(b));
        const auto expected = Iconv("UTF-8", "CP1252", byte);
        ASSERT_TRUE(expected) << "iconv refuses byte " << b;
        EXPECT_EQ(Cp1252ToUtf8(byte), *expected) << "byte " << b;
    }
}

TEST(Cp1252, EveryCodePointOfTheBasicPlaneMatchesIconv)
{
    for (char32_t c = 0; c < 0x10000; ++c) {
        // Surrogates are not characters and have no valid UTF-8 form; LackCase covers their
        // encoded bytes.
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const std::string utf8 = Utf8Of(c);
        const std::string ours = Utf8ToCp1252(utf8);
        // These must come back as the byte of the same number: U+0081 gives 0x81, not a question
        // mark.
        if (c < 0x100 && Undefined(c)) {
            EXPECT_EQ(ours, std::string(1, static_cast<char>(c)))
                << "code point " << static_cast<unsigned long>(c);
            continue;
        }
        const auto theirs = Iconv("CP1252", "UTF-8", utf8);
        EXPECT_EQ(ours, theirs ? *theirs : std::string("?"))
            << "code point " << static_cast<unsigned long>(c);
    }
}

// Includes the five undefined bytes, which survive only because both directions map them to the
// same code points.
TEST(Cp1252, EveryByteSurvivesTheRoundTrip)
{
    std::string all;
    for (unsigned b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
}

}  // namespace
