// The calendar options of the program file, which holds no calendar code:
// it runs every call that NeedsCalendar names in zelmora-calendar.so, so
// these only close the references of Cli.cpp and are never reached.
#include "cli/Cli.h"
#include "cli/ICalendar.h"
#include "cli/Sync.h"

#include <ostream>

namespace {

int NotHere(std::ostream& err)
{
    err << "zelmora: die Kalenderoptionen laufen im Kalenderteil\n";
    return kExitFailure;
}

}  // namespace

int ExportCalendar(const std::string&, std::ostream&, std::ostream& err) { return NotHere(err); }

int ImportCalendar(const std::string&, std::istream&, const std::string&, std::ostream&, std::ostream& err)
{
    return NotHere(err);
}

int RunSync(const std::string&, const std::string&, std::ostream&, std::ostream& err, const TSyncOptions&)
{
    return NotHere(err);
}

int ResolveConflict(const std::string&, const std::string&, const std::string&, std::ostream& err)
{
    return NotHere(err);
}
