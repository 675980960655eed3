/*
 * Reads a typed whole number in one pass, sign, then base, then digits; the reader of the 16-bit
 * field builds on it and turns a refusal or an out-of-range value into 0.
 */
#include "rules/Number.h"

#include <algorithm>

namespace {

int DigitValue(char c, int iBase)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (iBase == 16 && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (iBase == 16 && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<long long> ReadTypedNumber(std::string_view s, bool bHex)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    bool bNegative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        bNegative = s.front() == '-';
        s.remove_prefix(1);
    }
    int iBase = 10;
    if (bHex && !s.empty() && s.front() == '$') {
        iBase = 16;
        s.remove_prefix(1);
    }
    // A lone sign or "$" ends here too, since no digit follows it.
    if (s.empty())
        return std::nullopt;
    constexpr long long kMax = 1'000'000'000'000LL;
    long long v = 0;
    for (char c : s) {
        const int d = DigitValue(c, iBase);
        if (d < 0)
            return std::nullopt;
        // Clamping after each digit keeps the product near 1.6 * 10^13 at most, so long long
        // cannot overflow.
        v = std::min(v * iBase + d, kMax);
    }
    return bNegative ? -v : v;
}

std::int16_t ReadMeldezeit(std::string_view text)
{
    const std::optional<long long> v = ReadTypedNumber(text, true);
    if (!v || *v < INT16_MIN || *v > INT16_MAX)
        return 0;
    return static_cast<std::int16_t>(*v);
}
