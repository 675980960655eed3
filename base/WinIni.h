#pragma once
// The names of WIN.INI, its sections and keys, that the programs share.

// WIN.INI: the list of programs started at login.
inline constexpr const char* kIniFileName = "WIN.INI";
inline constexpr const char* kIniSectionWindows = "windows";
inline constexpr const char* kIniKeyRun = "run";
inline constexpr const char* kIniRunDefault = "ERROR";  // what ReadString gives for a missing key
// The calendar folder the reminder keeps in step with its data file; empty or missing: none.
inline constexpr const char* kIniSectionZelmora = "Zelmora";
inline constexpr const char* kIniKeyCalendarFolder = "Kalenderordner";
