#pragma once
// The request lines of the single-copy socket, as the running copy reads
// them from a later start or a window-less command: "raise\n", or
// "raise TOKEN\n" with the later start's activation token; any line that does
// not begin with "raise" goes to the copy's other requests ("sync ..."). The
// bytes come from another process: nothing here trusts them. No Qt here.

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr std::string_view kInstanceRaise = "raise";
inline constexpr std::string_view kInstanceRaised = "raised\n";
// Tokens are short printable words; anything else is not passed on.
inline constexpr std::size_t kInstanceMaxToken = 512;

// An activation token fit to pass on: 1 to kInstanceMaxToken characters,
// each printable ASCII other than the blank.
bool UsableToken(std::string_view token);

enum class TInstanceRequest {
    kRaise,  // come to the front; the token (may be empty) is given
    kOther,  // not a raise: for the copy's other requests
    kBad,    // a raise that is not well formed: not answered
};

// What the line (its line feed included, as read) asks; token gets a raise's token.
TInstanceRequest ReadInstanceRequest(std::string_view line, std::string& token);
