/*
 * Sorts one request line into raise, other or malformed, and hands out a token only once
 * UsableToken has accepted it.
 */
#include "platform/InstanceRequest.h"

bool UsableToken(std::string_view token)
{
    if (token.empty() || token.size() > kInstanceMaxToken)
        return false;
    for (const char c : token)
        if (c <= ' ' || c > '~')
            return false;
    return true;
}

TInstanceRequest ReadInstanceRequest(std::string_view line, std::string& token)
{
    token.clear();
    if (!line.starts_with(kInstanceRaise))
        return TInstanceRequest::kOther;
    // The longest raise is 5 + 1 + 512 + 1 = 519 bytes: word, blank, token, line feed.
    if (!line.ends_with('\n') || line.size() > kInstanceRaise.size() + kInstanceMaxToken + 2)
        return TInstanceRequest::kBad;
    line.remove_suffix(1);
    if (line == kInstanceRaise)
        return TInstanceRequest::kRaise;
    // The line is longer than the word here, so the index is in range; "raise " leaves an empty
    // token and is bad.
    if (line[kInstanceRaise.size()] != ' ' || !UsableToken(line.substr(kInstanceRaise.size() + 1)))
        return TInstanceRequest::kBad;
    token = line.substr(kInstanceRaise.size() + 1);
    return TInstanceRequest::kRaise;
}
