#include "platform/text_encoding.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace kq::platform {
namespace {

// Windows-1252 0x80..0x9F; 0 marks the five unassigned codes, which map to the
// C1 control of the same number as Windows itself does.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char16_t ToUnicode(unsigned char c) {
  if (c >= 0x80 && c <= 0x9F && kHigh[c - 0x80] != 0) return kHigh[c - 0x80];
  return c;
}

char FromUnicode(char32_t u) {
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<char>(u);
  for (int i = 0; i < 32; ++i) {
    if (kHigh[i] == 0 && u == char32_t(0x80 + i)) return static_cast<char>(0x80 + i);
    if (kHigh[i] != 0 && kHigh[i] == u) return static_cast<char>(0x80 + i);
  }
  return '?';
}

// The code point at `i` (a surrogate pair read whole), `i` moved past it.
char32_t NextCodePoint(std::u16string_view wide, size_t& i) {
  char32_t u = wide[i++];
  if (u >= 0xD800 && u <= 0xDBFF && i < wide.size() && wide[i] >= 0xDC00 && wide[i] <= 0xDFFF)
    u = 0x10000 + ((u - 0xD800) << 10) + (wide[i++] - 0xDC00);
  return u;
}

// The Windows-1252 character for `u`, or false where it has none (a lone
// surrogate has none either).
bool EngineCharOf(char32_t u, char& c) {
  c = u >= 0xD800 ? '?' : FromUnicode(u);
  return c != '?' || u == U'?';
}

}  // namespace

void AppendUtf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// Both directions size the result once and write each character in place:
// replies of tens of kilobytes cross the dispatch boundary through here, and
// an append per character costs a capacity check each.
std::string WideToString(std::u16string_view wide) {
  std::string out(wide.size(), '\0');
  char* o = out.data();
  for (size_t i = 0; i < wide.size(); ++i) {
    char32_t u = wide[i];
    if (u == 0) break;
    if (u < 0x80) {
      *o++ = static_cast<char>(u);
    } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
               wide[i + 1] <= 0xDFFF) {
      ++i;  // a surrogate pair is one character outside Windows-1252
      *o++ = '?';
    } else {
      *o++ = FromUnicode(u);
    }
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

bool WideToStringExact(std::u16string_view wide, std::string& text) {
  text.clear();
  std::string out;
  out.reserve(wide.size());
  for (char16_t u : wide) {
    // A surrogate is half of a character outside Windows-1252.
    if (u == 0 || (u >= 0xD800 && u <= 0xDFFF)) return false;
    const char c = FromUnicode(u);
    if (c == '?' && u != u'?') return false;
    out += c;
  }
  text = std::move(out);
  return true;
}

std::u16string StringToWide(std::string_view text) {
  std::u16string out;
  StringToWide(text, out);
  return out;
}

void StringToWide(std::string_view text, std::u16string& out) {
  out.resize(text.size());
  StringToWide(text, out.data());
}

void StringToWide(std::string_view text, char16_t* o) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  // Widened as Latin-1 in a plain pass the compiler runs many characters at
  // a time (a dialog's status text is kilobytes at every check): the codes
  // 0x80-0x9F, where the code page differs, are mended after when any came.
  // The mark is a byte, not a bool: GCC runs a loop that ORs bools one
  // character at a time.
  unsigned char c1 = 0;
  for (size_t i = 0; i < n; ++i) {
    o[i] = in[i];
    c1 |= static_cast<unsigned char>(in[i] - 0x80) < 0x20;
  }
  if (c1)
    for (size_t i = 0; i < n; ++i) o[i] = ToUnicode(in[i]);
}

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) AppendUtf8(out, ToUnicode(c));
  return out;
}

std::string Utf8ToCp1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t extra = c < 0x80           ? 0
                   : (c >> 5) == 0x6  ? 1
                   : (c >> 4) == 0xE  ? 2
                   : (c >> 3) == 0x1E ? 3
                                      : 9;
    char32_t u = extra == 0 ? c : (c & (0x3F >> extra));
    bool ok = extra <= 3 && i + extra < text.size();
    for (size_t k = 1; ok && k <= extra; ++k) {
      unsigned char d = static_cast<unsigned char>(text[i + k]);
      ok = (d & 0xC0) == 0x80;
      u = (u << 6) | (d & 0x3F);
    }
    if (!ok) {  // a malformed sequence is one unknown character
      out += '?';
      ++i;
      continue;
    }
    out += FromUnicode(u);
    i += extra + 1;
  }
  return out;
}

bool Utf8ToCp1252Exact(std::string_view text, std::string& out) {
  out.clear();
  bool valid = false;
  const std::u16string wide = Utf8ToUtf16(text, &valid);
  return valid && WideToStringExact(wide, out);
}

ReadText ReadTextToEngine(std::string_view bytes, std::string& out, char32_t& refused) {
  out.clear();
  refused = 0;
  bool valid = false;
  const std::u16string wide = Utf8ToUtf16(bytes, &valid);
  if (!valid) {
    out.assign(bytes);
    return ReadText::kWindows1252;
  }
  return WideToEngineText(wide, out, refused) ? ReadText::kUtf8 : ReadText::kUnmappable;
}

std::string CharacterName(char32_t c) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
  return name;
}

bool WideToEngineText(std::u16string_view wide, std::string& out, char32_t& refused) {
  out.clear();
  refused = 0;
  std::string text(wide.size(), '\0');
  char* o = text.data();
  for (size_t i = 0; i < wide.size();) {
    const char32_t u = NextCodePoint(wide, i);
    if (!EngineCharOf(u, *o)) {
      refused = u;
      return false;
    }
    ++o;
  }
  text.resize(static_cast<size_t>(o - text.data()));
  out = std::move(text);
  return true;
}

std::string MessageTextToEngine(std::string_view bytes) {
  bool valid = false;
  const std::u16string wide = Utf8ToUtf16(bytes, &valid);
  if (!valid) return std::string(bytes);
  std::string out;
  out.reserve(wide.size());
  for (size_t i = 0; i < wide.size();) {
    const char32_t u = NextCodePoint(wide, i);
    char c;
    if (EngineCharOf(u, c))
      out += c;
    else
      out += CharacterName(u);
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t u = NextCodePoint(text, i);
    if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;  // a lone surrogate
    AppendUtf8(out, u);
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text, bool* valid) {
  std::u16string out;
  out.reserve(text.size());
  bool allValid = true;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t extra = c < 0x80                   ? 0
                   : (c >= 0xC2 && c <= 0xDF) ? 1
                   : (c >> 4) == 0xE          ? 2
                   : (c >= 0xF0 && c <= 0xF4) ? 3
                                              : 9;
    char32_t u = extra == 0 ? c : (c & (0x3F >> extra));
    bool ok = extra <= 3 && extra < text.size() - i;
    for (size_t k = 1; ok && k <= extra; ++k) {
      unsigned char d = static_cast<unsigned char>(text[i + k]);
      ok = (d & 0xC0) == 0x80;
      u = (u << 6) | (d & 0x3F);
    }
    // Overlong forms, encoded surrogates and values past U+10FFFF are not UTF-8.
    if (ok && ((extra == 2 && (u < 0x800 || (u >= 0xD800 && u <= 0xDFFF))) ||
               (extra == 3 && (u < 0x10000 || u > 0x10FFFF))))
      ok = false;
    if (!ok) {
      allValid = false;
      out += char16_t(0xFFFD);
      ++i;
      continue;
    }
    if (u >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((u - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((u - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(u);
    }
    i += extra + 1;
  }
  if (valid) *valid = allValid;
  return out;
}

}  // namespace kq::platform
