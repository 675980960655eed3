#pragma once
// TIniFile: the profile functions on WIN.INI.
//
//   TIniFile ini("WIN.INI");
//   std::string s = ini.ReadString("windows", "run", "ERROR");
//   ini.WriteString("windows", "run", s + " " + ExeName());   // may throw EIniFileException
//
// A bare file name lies in the Windows directory (WindowsDir()); a name with a
// "/" is used as it is. The file is a plain INI file: "[section]" lines and
// "key=value" lines. Section and key names compare without regard to ASCII
// case (blanks around them do not count); a value is everything after the
// first "=" up to the end of the line, kept byte for byte, leading and
// trailing blanks included, of any length. Every other line (comments, other
// sections, other keys) survives a write unchanged. No Qt here.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

// Raised when a write is refused; what() is "Kann nicht nach <file name> schreiben".
class EIniFileException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// $WINDIR when set, else $XDG_CONFIG_HOME/zelmora, else ~/.config/zelmora.
// The folder is created on the first write, not here.
std::filesystem::path WindowsDir();

class TIniFile {
public:
    explicit TIniFile(std::string fileName);

    // The value of key in section, or def when the file, the section or the
    // key is missing (or the file cannot be read).
    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;

    // Sets key in section to value: the key's line is rewritten in place, a
    // new key goes at the end of its section, a new section at the end of the
    // file. The file is replaced atomically (a temporary file in the same
    // folder, then rename), so a failed write leaves the old file whole; the
    // folder is created when missing. Throws EIniFileException when refused.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);

    // The name as given ("WIN.INI") and the file it stands for.
    std::filesystem::path Path() const;

private:
    std::string fileName_;
};
