// The entry of zelmora-calendar.so: the options with the calendar code.
#include "cli/Calendar.h"
#include "cli/Cli.h"

extern "C" int ZelmoraCalendarMain(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                                   std::ostream& err)
{
    return RunCli(args, in, out, err);
}
