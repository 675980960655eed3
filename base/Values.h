#pragma once
// The named values of the record and of the programs, each defined once.

#include <cstdint>

// Regular flag of a record.
enum : std::uint8_t { kOneOff = 0, kRegular = 1 };

// Interval of a regular record.
enum : std::uint16_t { kIntervalWeekly = 0, kIntervalMonthly = 1, kIntervalYearly = 2 };

// Due state of a record: closed, pending (waiting for its notice period), due.
enum : std::uint16_t { kDueClosed = 0, kDuePending = 1, kDueDue = 2 };

// The list the main window shows and hands to the edit window.
enum : int { kListDue = 0, kListAll = 1 };

// Messages between windows, sent synchronously.
inline constexpr unsigned WM_USER = 1024;
// To the help window: fill it with the topic in wParam.
inline constexpr unsigned WM_HELP_TOPIC = WM_USER;
// To the main window: refill the list after a save or delete.
inline constexpr unsigned WM_TERMLIST_REFRESH = WM_USER + 1;

// Help topics, the wParam of WM_HELP_TOPIC (any value but kHelpMain is the
// edit window's topic).
enum : unsigned { kHelpMain = 0, kHelpEdit = 1 };

// The version line of the About window and of "zelmora --version".
inline constexpr const char* kVersionText = "Version: 2.03";

// The data file, always in the current directory.
inline constexpr const char* kDataFileName = "ZELMORA.DAT";

// The installation medium: the installer and, beside it, the files it
// copies (in copy order), by which a medium is told from any folder that
// happens to hold a program named "install".
inline constexpr const char* kInstallerProgram = "install";
inline constexpr const char* kMediumReadMe = "LIESMICH.TXT";
inline constexpr const char* kMediumDataFile = "ZELMORA.DA~";
inline constexpr const char* kMediumReminder = "ZELMORA.EX~";

// WIN.INI: the list of programs started at login.
inline constexpr const char* kIniFileName = "WIN.INI";
inline constexpr const char* kIniSectionWindows = "windows";
inline constexpr const char* kIniKeyRun = "run";
inline constexpr const char* kIniRunDefault = "ERROR";  // what ReadString gives for a missing key
// The calendar folder the reminder keeps in step with its data file; empty or missing: none.
inline constexpr const char* kIniSectionZelmora = "Zelmora";
inline constexpr const char* kIniKeyCalendarFolder = "Kalenderordner";
