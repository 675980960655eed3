// The entry of zelmora-calendar.so: the options with the calendar code.
#include "cli/Calendar.h"
#include "cli/Cli.h"

#include <iostream>
#include <string>
#include <vector>

extern "C" int ZelmoraCalendarMain(int argc, char** argv)
{
    const int rc = RunCli(std::vector<std::string>(argv + 1, argv + argc), std::cin, std::cout, std::cerr);
    std::cout.flush();
    std::cerr.flush();
    return rc;
}
