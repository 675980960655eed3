#include "base/Cp1252.h"

#include <cstdint>

namespace {

// Code points of the bytes 0x80..0x9F; the undefined ones stand for themselves.
constexpr char32_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

void PutUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {  // the table holds nothing beyond the basic plane
        // The euro sign, 0x20AC, leaves as E2 82 AC: the top 4 bits are 2, the middle 6 are 2, the
        // low 6 are 0x2C.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

char ToByte(char32_t c)
{
    // 0x80..0x9F must go through the table: U+0085, for one, is not in it and gives "?", while
    // U+0081 is found and gives 0x81.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (unsigned i = 0; i < 32; ++i)
        if (kHigh[i] == c)
            return static_cast<char>(0x80 + i);
    return '?';
}

// Decodes one UTF-8 character at text[i], advancing i; false for a malformed
// sequence (i then moves by one byte).
bool NextChar(std::string_view text, std::size_t& i, char32_t& c)
{
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t len;
    char32_t min;
    if (b0 < 0x80) {
        c = b0;
        ++i;
        return true;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, min = 0x80, c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, min = 0x800, c = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, min = 0x10000, c = b0 & 0x07;
    } else {
        ++i;
        return false;
    }
    // Checked before the loop, which would otherwise read past the end of a text cut inside a
    // character.
    if (text.size() - i < len) {
        ++i;
        return false;
    }
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return false;
        }
        c = (c << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values above 0x10FFFF are refused. E0 80 80 decodes to 0,
    // below min 0x800; as only one byte is skipped, it ends as three question marks.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return false;
    }
    i += len;
    return true;
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    AppendCp1252AsUtf8(out, bytes);
    return out;
}

void AppendCp1252AsUtf8(std::string& out, std::string_view bytes)
{
    // Runs of ASCII, most of every text, go over as they are.
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t end = i;
        while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) < 0x80)
            ++end;
        out.append(bytes.data() + i, end - i);
        if (end == bytes.size())
            break;
        const auto b = static_cast<unsigned char>(bytes[end]);
        PutUtf8(out, b < 0xA0 ? kHigh[b - 0x80] : char32_t{b});
        i = end + 1;
    }
}

void AppendCp1252AsPrintableUtf8(std::string& out, std::string_view bytes)
{
    const std::size_t from = out.size();
    AppendCp1252AsUtf8(out, bytes);
    // A control byte stands for itself in UTF-8 and is never part of a longer sequence.
    for (std::size_t i = from; i < out.size(); ++i)
        if (const auto b = static_cast<unsigned char>(out[i]); b < 0x20 || b == 0x7F)
            out[i] = ' ';
}

std::string Utf8ToCp1252(std::string_view text)
{
    std::string out;
    // Enough for the whole result, since each step consumes at least one byte and adds exactly
    // one.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c;
        out += NextChar(text, i, c) ? ToByte(c) : '?';
    }
    return out;
}
