#pragma once
// Windows-1252, the code page of every text in the data file, to and from
// UTF-8, the text of the windows. The windows convert at their edge; keys and
// lengths in the store are counted in Windows-1252 bytes.
//
// The bytes 0x80..0x9F carry the code page's own characters (0x80 is the euro
// sign), not Latin-1's control codes; the five bytes the code page leaves
// undefined (0x81 0x8D 0x8F 0x90 0x9D) map to the code points of the same
// value and back, so any byte string survives the round trip.

#include <string>
#include <string_view>

// Every byte gives one character.
std::string Cp1252ToUtf8(std::string_view bytes);
// The same, appended to out.
void AppendCp1252AsUtf8(std::string& out, std::string_view bytes);
// The same, with every control character (below 0x20, and 0x7F) as a blank:
// for a terminal, which would act on an escape sequence in a file's text.
void AppendCp1252AsPrintableUtf8(std::string& out, std::string_view bytes);

// Every character the code page lacks, and every byte of malformed UTF-8,
// gives "?".
std::string Utf8ToCp1252(std::string_view text);
