#pragma once
// The windows' edge of the data file's texts: the records hold Windows-1252
// bytes, the widgets show QString.

#include <QString>

#include <string>
#include <string_view>

QString FromCp1252(std::string_view bytes);
// What Windows-1252 lacks, and malformed UTF-8, becomes "?".
std::string ToCp1252(const QString& text);
