// A request line on the single-copy socket, as the running copy reads it
// from another process: the raise with its token and the sync hand-over.
// None may crash, and what each accepts must be what it says: a raise's
// token is fit to pass on and the line is exactly the raise, a sync's folder
// is an absolute path without control characters and the line is exactly
// the request.
#include "FuzzCheck.h"

#include "cli/Sync.h"
#include "platform/InstanceRequest.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A line as the socket hands it over: up to and with the first line feed.
    std::string line(reinterpret_cast<const char*>(data), size);
    if (const std::size_t eol = line.find('\n'); eol != std::string::npos)
        line.resize(eol + 1);

    std::string token;
    const TInstanceRequest request = ReadInstanceRequest(line, token);
    if (request == TInstanceRequest::kRaise) {
        Check(token.empty() || UsableToken(token), "a raise passes on only a usable token");
        Check(line == (token.empty() ? std::string("raise\n") : "raise " + token + "\n"),
              "a raise is the line as it was sent");
    } else {
        Check(token.empty(), "no token without a raise");
    }

    std::string sDir;
    TSyncOptions opt;
    if (IsSyncRequest(line, sDir, opt)) {
        Check(request == TInstanceRequest::kOther, "a sync request is no raise");
        Check(!sDir.empty() && sDir.front() == '/', "the folder is an absolute path");
        for (const char c : sDir)
            Check(static_cast<unsigned char>(c) >= 0x20, "the folder holds no control character");
        Check(line.ends_with(sDir + "\n"), "the folder is the rest of the line");
    }
    return 0;
}
