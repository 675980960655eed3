#pragma once
// The named values of the record and of the data file, each defined once.
// The windows' messages, the medium's names and WIN.INI's names have
// headers of their own beside this one, so that what only one program uses
// rebuilds only that program.

#include <cstdint>

// Regular flag of a record.
enum : std::uint8_t { kOneOff = 0, kRegular = 1 };

// Interval of a regular record.
enum : std::uint16_t { kIntervalWeekly = 0, kIntervalMonthly = 1, kIntervalYearly = 2 };

// Due state of a record: closed, pending (waiting for its notice period), due.
enum : std::uint16_t { kDueClosed = 0, kDuePending = 1, kDueDue = 2 };

// The list the main window shows and hands to the edit window.
enum : int { kListDue = 0, kListAll = 1 };

// The version line of the About window and of "zelmora --version".
inline constexpr const char* kVersionText = "Version: 2.03";

// The data file, always in the current directory.
inline constexpr const char* kDataFileName = "ZELMORA.DAT";
