#pragma once
// Whole numbers as the user types them into a field.

#include <cstdint>
#include <optional>
#include <string_view>

// Leading blanks, an optional sign, then decimal digits (with bHex also "$"
// and hexadecimal digits). nullopt for anything else: an empty text, a
// trailing blank, a letter. Overlong numbers saturate at 10^12, so that they
// still fail every range check.
std::optional<long long> ReadTypedNumber(std::string_view text, bool bHex);

// The Meldezeit field as a 16-bit number (hexadecimal allowed): what does not
// read as one, or lies outside -32768..32767, counts as 0; nothing is ever
// reported.
std::int16_t ReadMeldezeit(std::string_view text);
