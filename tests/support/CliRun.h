#pragma once
// Runs zelmora's options in the test's own process, as the program does
// before it builds a window, and keeps what they print.

#include "cli/Cli.h"

#include <sstream>
#include <string>
#include <vector>

struct TCliResult {
    int iStatus;
    std::string sOut;
    std::string sErr;
};

inline TCliResult RunOption(const std::vector<std::string>& args, const std::string& sIn = {})
{
    std::istringstream in(sIn);
    std::ostringstream out, err;
    const int rc = RunCli(args, in, out, err);
    return {rc, out.str(), err.str()};
}

// The lines of a text, each without its line feed.
inline std::vector<std::string> Lines(const std::string& s)
{
    std::vector<std::string> lines;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}
