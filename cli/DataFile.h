#pragma once
// What the options find at the data file's path, before the store opens it.

#include "store/Problems.h"

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TDataFileLock;
class TDateiIdxTermine;

enum class TFileState { Missing, Readable, Unreadable };

// Missing when nothing is there; Unreadable when something is there that is
// no regular file, holds more records than the store opens, or cannot be
// opened for reading.
TFileState ProbeDataFile(const std::string& sPath);

// A calendar to import: as ProbeDataFile, but of any size, since the import
// reads it as a stream.
TFileState ProbeCalendarFile(const std::string& sPath);

// Closes a file descriptor (none: -1) at the end of a scope.
struct TFdClose {
    int fd = -1;
    TFdClose() = default;
    explicit TFdClose(int iFd) : fd(iFd) {}
    TFdClose(const TFdClose&) = delete;
    TFdClose& operator=(const TFdClose&) = delete;
    ~TFdClose();
};

// Opens the data file sPath for reading its records straight from it, for a
// listing or an export: fd.fd stays -1 for a missing file (no appointments).
// What is there and cannot be read is told on err and its exit status returned.
// A file whose last import was cut short reads as it was before it, as the
// store's opening undoes it (the file itself is not changed).
std::optional<int> OpenToRead(const std::string& sPath, TFdClose& fd, std::ostream& err);

// Locks the data file sPath (held in lock) and opens its store to write.
// Null unless both succeed: bInUse when another process holds the lock,
// which the caller tells as it knows; a file that cannot be locked or
// opened is told on err.
std::unique_ptr<TDateiIdxTermine> LockAndOpen(const std::string& sPath, TDataFileLock& lock, bool& bInUse,
                                              std::ostream& err);

// "Die Datei <path> kann nicht gelesen werden."
std::string CannotReadMessage(const std::string& sPath);
// "Kann nicht nach <path> schreiben."
std::string CannotWriteMessage(const std::string& sPath);

// Writes the store's problems with the data file sPath to err, one line each
// (the same line once): a read or write of the file as the two messages
// above, anything else as the store's text. False when there was none.
bool TellProblems(const std::vector<TProblem>& problems, const std::string& sPath, std::ostream& err);
