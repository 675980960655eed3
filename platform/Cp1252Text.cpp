/*
 * Converts between Windows-1252 bytes and QString, with UTF-8 as the step between.
 */
#include "platform/Cp1252Text.h"

#include "base/Cp1252.h"

QString FromCp1252(std::string_view bytes) { return QString::fromStdString(Cp1252ToUtf8(bytes)); }

std::string ToCp1252(const QString& text) { return Utf8ToCp1252(text.toStdString()); }
