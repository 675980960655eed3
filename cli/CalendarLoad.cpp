// The calendar options of the program file: each loads zelmora-calendar.so
// and runs its own function there. The program links this in place of the
// calendar code itself; a failure to load is one line on err and status 1.
#include "base/PrivateObject.h"
#include "cli/Calendar.h"
#include "cli/Cli.h"
#include "cli/ICalendar.h"
#include "cli/Sync.h"

#include <ostream>

namespace {

const TCalendarEntries* Entries(std::ostream& err)
{
    std::string sWhy;
    const auto entry =
        reinterpret_cast<TCalendarEntry>(LoadPrivateEntry(kCalendarObject, ZELMORA_CALENDAR_ENTRY, sWhy));
    const TCalendarEntries* entries = entry ? entry() : nullptr;
    if (entries && entries->iVersion != kCalendarEntriesVersion) {
        sWhy = std::string(kCalendarObject) + " gehört zu einer anderen Version des Programms";
        entries = nullptr;
    }
    if (!entries)
        err << "zelmora: Der Kalenderteil konnte nicht geladen werden: " << sWhy << "\n";
    return entries;
}

}  // namespace

int ExportCalendar(const std::string& sPath, std::ostream& out, std::ostream& err)
{
    const TCalendarEntries* const e = Entries(err);
    return e ? e->exportCalendar(sPath, out, err) : kExitFailure;
}

int ImportCalendar(const std::string& sPath, const std::string& sCalendar, const std::string& sSource,
                   std::ostream& out, std::ostream& err)
{
    const TCalendarEntries* const e = Entries(err);
    return e ? e->importCalendar(sPath, sCalendar, sSource, out, err) : kExitFailure;
}

int RunSync(const std::string& sDataFile, const std::string& sDir, std::ostream& out, std::ostream& err)
{
    const TCalendarEntries* const e = Entries(err);
    return e ? e->runSync(sDataFile, sDir, out, err) : kExitFailure;
}
