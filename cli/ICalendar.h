#pragma once
// The appointments of a data file as iCalendar (RFC 5545) and back, written
// and read with libical.
//
// One VEVENT per active appointment, as cli/Mapping.h maps it, with the UID
// that cli/Identity.h gives it.

#include <cstdint>
#include <iosfwd>
#include <string>

// Writes the calendar of the data file sPath to out; the file is not changed.
// Returns the exit status; problems go to err.
int ExportCalendar(const std::string& sPath, std::ostream& out, std::ostream& err);

// Adds the events of the calendar text read from in (named sSource in the
// messages) to the data file sPath as new appointments, with the edit
// window's save rules, all or none. The text is read one event at a time
// (cli/CalendarReader.h); only the records to add are held. Every event it
// cannot express is told on err; the closing summary goes to out. Returns the
// exit status.
int ImportCalendar(const std::string& sPath, std::istream& in, const std::string& sSource, std::ostream& out,
                   std::ostream& err);

// The UID of the appointment with this entry number in the data file sPath
// (the file's identity is made on first need).
std::string AppointmentUid(const std::string& sPath, std::int32_t lEntryNo);
