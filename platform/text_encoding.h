// Conversion between engine text (8-bit Windows-1252) and the UTF-16 strings
// that cross the dispatch interface.
#pragma once

#include <string>
#include <string_view>

#include "platform/utf8.h"

namespace kq::platform {

// UTF-16 -> Windows-1252. Characters with no Windows-1252 form become '?'.
// The result is cut at the first NUL, as COM strings with embedded NULs are
// read by the engine only up to it.
std::string WideToString(std::u16string_view wide);

// WideToString for a text that must not change on the way, such as a file
// name: false when a character has no Windows-1252 form or the text holds a
// NUL, since either would make it name another file.
bool WideToStringExact(std::u16string_view wide, std::string& text);

// Windows-1252 -> UTF-16 (the whole text, embedded NULs included).
std::u16string StringToWide(std::string_view text);
// The same written over `out`, in the room it has.
void StringToWide(std::string_view text, std::u16string& out);
// The same written to `out`, which has room for text.size() characters: one
// character a byte.
void StringToWide(std::string_view text, char16_t* out);

// Windows-1252 <-> UTF-8, for text shown on a Linux terminal or read from one.
std::string Cp1252ToUtf8(std::string_view text);
std::string Utf8ToCp1252(std::string_view text);
// Utf8ToCp1252 without loss: false when the text is not well-formed UTF-8 or
// holds a character with no Windows-1252 form (or a NUL).
bool Utf8ToCp1252Exact(std::string_view text, std::string& out);

// Text read from a file: its bytes are UTF-8 when they are well-formed UTF-8
// (pure ASCII included), else Windows-1252 as they are. kUnmappable leaves
// `out` empty and names in `refused` the first character that has no
// Windows-1252 form, which is refused rather than turned into '?'.
enum class ReadText { kWindows1252, kUtf8, kUnmappable };
ReadText ReadTextToEngine(std::string_view bytes, std::string& out, char32_t& refused);
// How a character is named in a message: "U+0416".
std::string CharacterName(char32_t c);

// UTF-16 from outside, such as a database's text, -> Windows-1252, whole:
// false when a character has no Windows-1252 form, with `out` empty and
// `refused` naming the first such character (a surrogate pair as the one
// character it makes, a lone surrogate as itself). Unlike WideToString,
// nothing is turned into '?' and a NUL is kept.
bool WideToEngineText(std::u16string_view wide, std::string& out, char32_t& refused);

// A message from outside that engine text shows, such as a database
// driver's diagnostic: well-formed UTF-8 is converted, a character with no
// Windows-1252 form written as its name ("U+65E5"), so that the message
// stays whole and says what it held; other bytes are taken as Windows-1252.
std::string MessageTextToEngine(std::string_view bytes);

// UTF-16 <-> UTF-8 (Utf16ToUtf8, Utf8ToUtf16) are in platform/utf8.h, which
// hosts have among the installed headers.

// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace kq::platform
