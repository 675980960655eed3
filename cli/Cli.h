#pragma once
// zelmora's options beyond the windows: the terminal listings, the preview of
// the coming dates and the iCalendar export and import. Nothing here needs a
// display or Qt; the program runs these before it builds any window.

#include <iosfwd>
#include <string>
#include <vector>

// Exit statuses of the options.
enum : int {
    kExitOk = 0,       // done (an import also when it skipped events)
    kExitFailure = 1,  // a file could not be read or written, or the import was refused
    kExitUsage = 2,    // an unknown option or a missing or bad value
};

// The options of the window, which the program opens with them.
struct TWindowOptions {
    bool bNotify = true;  // --no-notify: the window only, no desktop notification of what fell due
};

// True when the command line holds any argument other than the window's
// options: the program then runs RunCli instead of opening its window.
bool HasCliArguments(int argc, char** argv);

// True when args (without the program's name) are a well-formed call of
// --export, --import or --sync: the options that need the calendar code.
bool NeedsCalendar(const std::vector<std::string>& args);

// The window's options of a command line for which HasCliArguments is false.
TWindowOptions WindowOptions(int argc, char** argv);

// Runs the options in args (without the program's name) and returns the exit
// status. in is read for "--import -", out gets the listings and "--export -";
// when out cannot take all of it, err gets kCannotWriteOutput and the status is
// kExitFailure, whatever the option ended with.
extern const char* const kCannotWriteOutput;
int RunCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);
