// The entry of zelmora-calendar.so: the calendar options of this object's
// own copy of the layers.
#include "cli/Calendar.h"
#include "cli/ICalendar.h"
#include "cli/Sync.h"

extern "C" const TCalendarEntries* ZelmoraCalendar()
{
    static const TCalendarEntries entries{kCalendarEntriesVersion, &ExportCalendar, &ImportCalendar,
                                          &RunSync};
    return &entries;
}
