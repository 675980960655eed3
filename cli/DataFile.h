#pragma once
// What the options find at the data file's path, before the store opens it.

#include <string>

enum class TFileState { Missing, Readable, Unreadable };

// Missing when nothing is there; Unreadable when something is there that is
// no regular file, holds more records than the store opens, or cannot be
// opened for reading.
TFileState ProbeDataFile(const std::string& sPath);

// "Die Datei <path> kann nicht gelesen werden."
std::string CannotReadMessage(const std::string& sPath);
// "Kann nicht nach <path> schreiben."
std::string CannotWriteMessage(const std::string& sPath);
