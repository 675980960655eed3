#pragma once
// The names of the installation medium's files.

// The installation medium: the installer and, beside it, the files it
// copies (in copy order), by which a medium is told from any folder that
// happens to hold a program named "install".
inline constexpr const char* kInstallerProgram = "install";
inline constexpr const char* kMediumReadMe = "LIESMICH.TXT";
inline constexpr const char* kMediumDataFile = "ZELMORA.DA~";
inline constexpr const char* kMediumReminder = "ZELMORA.EX~";
