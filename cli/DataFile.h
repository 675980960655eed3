#pragma once
// What the options find at the data file's path, before the store opens it.

#include "store/Problems.h"

#include <iosfwd>
#include <string>
#include <vector>

enum class TFileState { Missing, Readable, Unreadable };

// Missing when nothing is there; Unreadable when something is there that is
// no regular file, holds more records than the store opens, or cannot be
// opened for reading.
TFileState ProbeDataFile(const std::string& sPath);

// "Die Datei <path> kann nicht gelesen werden."
std::string CannotReadMessage(const std::string& sPath);
// "Kann nicht nach <path> schreiben."
std::string CannotWriteMessage(const std::string& sPath);

// Writes the store's problems with the data file sPath to err, one line each
// (the same line once): a read or write of the file as the two messages
// above, anything else as the store's text. False when there was none.
bool TellProblems(const std::vector<TProblem>& problems, const std::string& sPath, std::ostream& err);
