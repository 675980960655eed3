#pragma once
// The run time's pieces that the windows need besides Qt: the module file
// name and the German I/O error texts.
//
//   if (::mkdir(path.c_str(), 0777) != 0)
//       throw EInOutError(errno);      // the general error display shows its text
//
// No Qt here, so the installer's copy and directory routines can use it too.

#include <stdexcept>
#include <string>
#include <string_view>

// The running program's full path as the kernel reports it (/proc/self/exe);
// empty when the kernel does not tell.
std::string ExePath();
// The same with its ASCII letters in upper case, the form in which entries of
// the run list of WIN.INI are written (where it is found so: RunEntryOf).
std::string ExeName();

// The run time's text for an I/O error, from errno: "Dateizugriff verweigert"
// (EACCES, EPERM), "Datei nicht gefunden" (ENOENT), "Disk voll" (ENOSPC,
// EDQUOT), otherwise "I/O-Fehler <n>" with the error number.
std::string IoErrorText(int errnum);

// The run time's I/O error. Not caught by the windows: the handler's edge
// (Application.h) shows what() in an error box.
class EInOutError : public std::runtime_error {
public:
    explicit EInOutError(int errnum) : std::runtime_error(IoErrorText(errnum)), ErrorCode(errnum) {}
    int ErrorCode;
};

// Whether a directory exists at path (a trailing "/" does not count).
bool DirectoryExists(const std::string& path);
// Creates the directory at path with every missing parent, outermost first.
// Throws EInOutError with the file system's error when it refuses.
void ForceDirectories(const std::string& path);

// ASCII-only case helpers: only a-z and A-Z fold, so program and file names
// compare the same whatever the locale, and umlauts stay as they are.
std::string AsciiUpper(std::string s);
bool SameTextAscii(std::string_view a, std::string_view b);
