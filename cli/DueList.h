#pragma once
// The due appointments of a data file as the terminal listing prints them:
// the lines the main window shows after its start, in its order, without
// the window's lists; and so all appointments, as its list of all shows them. The file is only read.

#include "rules/Clock.h"

#include <cstdint>
#include <exception>
#include <iosfwd>

// The whole records of the data file open for reading as fd are evaluated
// as a build at `now` evaluates them; the due ones write their lines to out
// ("dd.mm.yy text", UTF-8, each with its line feed) in the order of their
// date keys as they came, equal keys in file order. A large file is read and
// evaluated by up to `threads` threads side by side. As in a build, a read
// error (false) ends the pass, and a record whose evaluation throws ends it
// with err holding what it threw: the records behind give no line.
[[nodiscard]] bool WriteDueLines(int fd, TLocalTime now, unsigned threads, std::ostream& out,
                                 std::exception_ptr& err);

// The same pass for the list of all appointments: every active record, in
// the order of the all list's month-and-day keys as they came, equal keys in
// file order. A record whose evaluation throws ends it before any line is
// written; a read error ends it as above.
[[nodiscard]] bool WriteAllLines(int fd, TLocalTime now, unsigned threads, std::ostream& out,
                                 std::exception_ptr& err);
