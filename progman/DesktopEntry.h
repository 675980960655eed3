#pragma once
// Writing values of freedesktop Desktop Entry files (.desktop, .directory).
//
//   out << "Name=" << DesktopEscape(title) << '\n'
//       << "Exec=" << DesktopEscape(DesktopExecLine({program, arg})) << '\n';
//
// Standard library only.

#include <string>
#include <string_view>
#include <vector>

// A string value as it goes after "Key=": backslash, line feed, tab and
// carriage return escaped (\\ \n \t \r), a leading blank as \s, so the value
// reads back exactly and stays on its line.
std::string DesktopEscape(std::string_view value);

// One word of an Exec command line: in double quotes, with " ` $ \ escaped
// by a backslash, whenever it holds a character the Exec rules reserve (or is
// empty); every % doubled, so no field code is expanded. The result still
// goes through DesktopEscape when written.
std::string DesktopExecArg(std::string_view arg);
// The words of argv, each through DesktopExecArg, one blank apart.
std::string DesktopExecLine(const std::vector<std::string>& argv);

// A name for a file or a category made of ASCII letters and digits only: each
// other byte of name becomes _ and its two hex digits. A result over 64
// characters is cut and ends in _ and a hash of the whole name, so that
// different names keep different results.
std::string DesktopFileName(std::string_view name);
