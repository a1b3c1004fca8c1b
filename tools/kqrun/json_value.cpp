/*
 * Converts between the JSON text of one call argument and the automation Variant that carries it.
 * Going in, the first character after any blanks picks the string, number or word parser; these
 * share one position, which each moves past what it consumed, so that the caller can check that
 * nothing but blanks follows. Going out, the variant's type picks the form, and any type without a
 * form of its own is first changed to text. Parse failures come back as false with a message. No
 * state is kept between calls.
 */
#include "tools/kqrun/json_value.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <system_error>

#include "platform/text_encoding.h"

namespace kq::kqrun {
namespace {

using platform::Variant;

// JSON allows just these four; isspace would also take vertical tab and form feed.
bool IsJsonSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Returns -1 for anything else, which no digit can yield, so callers test for a negative result.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the string that starts at text[pos] (the opening quote) and leaves
// pos after its closing quote. Raw bytes between escapes are UTF-8; a \u
// escape is one UTF-16 code unit, so a pair of them makes a surrogate pair.
bool ParseString(std::string_view text, size_t& pos, std::u16string& out, std::string& error) {
  ++pos;
  std::string raw;  // UTF-8 bytes not yet converted
  // Converts the pending bytes in one go, since a multi-byte character arrives here one byte at a
  // time and cannot be converted in pieces. A false result has already set the error.
  auto flush = [&]() {
    bool valid = true;
    out += platform::Utf8ToUtf16(raw, &valid);
    raw.clear();
    if (!valid) error = "the string is not valid UTF-8";
    return valid;
  };
  while (pos < text.size()) {
    char c = text[pos++];
    if (c == '"') return flush();
    // Where char is signed, bytes of 0x80 and above are negative; without the cast every non-ASCII
    // character would count as a control character.
    if (static_cast<unsigned char>(c) < 0x20) {
      error = "a control character in a string must be escaped";
      return false;
    }
    if (c != '\\') {
      raw += c;
      continue;
    }
    // A backslash as the last character leaves the loop and is reported as a missing closing
    // quote.
    if (pos >= text.size()) break;
    char e = text[pos++];
    switch (e) {
      case '"':
      case '\\':
      case '/':
        raw += e;
        break;
      case 'b':
        raw += '\b';
        break;
      case 'f':
        raw += '\f';
        break;
      case 'n':
        raw += '\n';
        break;
      case 'r':
        raw += '\r';
        break;
      case 't':
        raw += '\t';
        break;
      case 'u': {
        unsigned unit = 0;
        for (int k = 0; k < 4; ++k) {
          int d = pos < text.size() ? HexDigit(text[pos]) : -1;
          if (d < 0) {
            error = "\\u needs four hexadecimal digits";
            return false;
          }
          unit = unit * 16 + static_cast<unsigned>(d);
          ++pos;
        }
        // Text before the escape must go out first, or the unit would land ahead of it. A
        // character whose UTF-8 bytes are split by an escape fails here.
        if (!flush()) return false;
        // Surrogates are not checked for a partner; a lone one passes through, and JsonString
        // writes it back as an escape.
        out += static_cast<char16_t>(unit);
        break;
      }
      default:
        error = std::string("unknown escape \\") + e;
        return false;
    }
  }
  error = "the string has no closing quote";
  return false;
}

// JSON's number grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool ParseNumber(std::string_view text, size_t& pos, Variant& value, std::string& error) {
  const size_t start = pos;
  // Stays true only without a fraction or exponent: 5 becomes a 32-bit integer, while 5.0 and 5e0
  // become doubles.
  bool integer = true;
  if (pos < text.size() && text[pos] == '-') ++pos;
  // A leading zero stands alone: for 012 the parser stops after the 0, and ParseJsonArgument
  // rejects the remaining 12.
  if (pos < text.size() && text[pos] == '0') {
    ++pos;
  } else if (pos < text.size() && IsDigit(text[pos])) {
    while (pos < text.size() && IsDigit(text[pos])) ++pos;
  } else {
    error = "a number needs a digit";
    return false;
  }
  if (pos < text.size() && text[pos] == '.') {
    integer = false;
    ++pos;
    if (pos >= text.size() || !IsDigit(text[pos])) {
      error = "a digit must follow the decimal point";
      return false;
    }
    while (pos < text.size() && IsDigit(text[pos])) ++pos;
  }
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    integer = false;
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    if (pos >= text.size() || !IsDigit(text[pos])) {
      error = "a digit must follow the exponent";
      return false;
    }
    while (pos < text.size() && IsDigit(text[pos])) ++pos;
  }
  const char* first = text.data() + start;
  const char* last = text.data() + pos;
  if (integer) {
    int32_t i = 0;
    // 2147483647 fits and stays an integer; 2147483648 gives a range error here and is read again
    // below as a double.
    auto [end, ec] = std::from_chars(first, last, i);
    if (ec == std::errc() && end == last) {
      value = Variant::FromInt32(i);
      return true;
    }
    // Wider than 32 bits: the nearest double, as an automation client passes it.
  }
  double d = 0;
  auto [end, ec] = std::from_chars(first, last, d);
  // A number too large for a double, such as 1e400, is refused rather than passed as infinity.
  if (ec != std::errc() || end != last || !std::isfinite(d)) {
    error = "the number is out of range";
    return false;
  }
  value = Variant::FromDouble(d);
  return true;
}

// Matches a prefix only: nullx is taken as null, and the leftover x is for the caller to reject.
// Case matters, so True is no value.
bool ParseWord(std::string_view text, size_t& pos, std::string& error, Variant& value) {
  static const struct {
    std::string_view word;
    int kind;  // 0 null, 1 true, 2 false
  } kWords[] = {{"null", 0}, {"true", 1}, {"false", 2}};
  for (const auto& w : kWords) {
    if (text.substr(pos, w.word.size()) != w.word) continue;
    pos += w.word.size();
    value = w.kind == 0 ? Variant() : Variant::FromBool(w.kind == 1);
    return true;
  }
  error = "not a JSON value";
  return false;
}

std::string DoubleToJson(double d) {
  if (!std::isfinite(d)) return "null";  // JSON has no infinities
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that read back as the same double,
  // whatever the locale.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  std::string out(buf, ec == std::errc() ? end : buf);
  // A whole double keeps a fraction so that it reads back as a double.
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

// For example, -12500 has magnitude 12500: whole part 1, fraction 2500, written as -1.25. Negating
// in unsigned arithmetic keeps the lowest int64 value from overflowing.
std::string CurrencyToJson(int64_t scaled) {
  // Exact decimal: currency is a count of ten-thousandths.
  uint64_t magnitude = scaled < 0 ? 0 - static_cast<uint64_t>(scaled) : scaled;
  std::string out = scaled < 0 ? "-" : "";
  out += std::to_string(magnitude / 10000);
  uint64_t fraction = magnitude % 10000;
  if (fraction != 0) {
    char buf[8];
    // Padding to four digits keeps the place value: a fraction of 5 is .0005. It is not zero here,
    // so stripping trailing zeros stops at a digit before reaching the point.
    std::snprintf(buf, sizeof buf, ".%04u", static_cast<unsigned>(fraction));
    std::string digits = buf;
    while (digits.back() == '0') digits.pop_back();
    out += digits;
  }
  return out;
}

}  // namespace

bool ParseJsonArgument(std::string_view text, Variant& value, std::string& error) {
  size_t pos = 0;
  while (pos < text.size() && IsJsonSpace(text[pos])) ++pos;
  if (pos >= text.size()) {
    error = "a value is missing";
    return false;
  }
  // Parsed into a local, so the caller's value is untouched unless the whole text is accepted.
  Variant parsed;
  bool ok = false;
  char c = text[pos];
  if (c == '"') {
    std::u16string s;
    ok = ParseString(text, pos, s, error);
    if (ok) parsed = Variant::FromText(std::move(s));
  } else if (c == '-' || IsDigit(c)) {
    ok = ParseNumber(text, pos, parsed, error);
  } else if (c == '[' || c == '{') {
    error = "arrays and objects cannot be arguments";
  } else {
    ok = ParseWord(text, pos, error, parsed);
  }
  if (!ok) return false;
  while (pos < text.size() && IsJsonSpace(text[pos])) ++pos;
  if (pos < text.size()) {
    error = "unexpected text after the value";
    return false;
  }
  value = std::move(parsed);
  return true;
}

std::string JsonString(std::u16string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t u = text[i];
    switch (u) {
      case u'"':
        out += "\\\"";
        continue;
      case u'\\':
        out += "\\\\";
        continue;
      case u'\n':
        out += "\\n";
        continue;
      case u'\r':
        out += "\\r";
        continue;
      case u'\t':
        out += "\\t";
        continue;
      case u'\b':
        out += "\\b";
        continue;
      case u'\f':
        out += "\\f";
        continue;
      default:
        break;
    }
    const bool high = u >= 0xD800 && u <= 0xDBFF;
    const bool low = u >= 0xDC00 && u <= 0xDFFF;
    // A full pair becomes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600. The second unit is skipped because it is already used.
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      platform::AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (u < 0x20 || high || low) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(u));
      out += buf;
    } else {
      platform::AppendUtf8(out, u);
    }
  }
  out += '"';
  return out;
}

std::string VariantToJson(const Variant& value) {
  using namespace platform;
  Variant v;
  // Follows a by-reference variant to the value it points at, so the cases below need no
  // by-reference types.
  if (Failed(VariantCopyInd(v, value))) return "null";
  switch (v.vt()) {
    case VT_EMPTY:
    case VT_NULL:
      return "null";
    case VT_I2:
      return std::to_string(v.int16());
    case VT_I4:
      return std::to_string(v.int32());
    case VT_R8:
      return DoubleToJson(v.dbl());
    case VT_CY:
      return CurrencyToJson(v.currency());
    case VT_BOOL:
      return v.boolean() ? "true" : "false";
    case VT_BSTR:
      return JsonString(v.text());
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return v.unknown() ? "\"<object>\"" : "null";  // Nothing is no object
    default: {
      // Types without a case, such as dates, come out as a JSON string of their text, or as null
      // when they have no text form.
      Variant text;
      if (Failed(VariantChangeType(text, v, VARIANT_ALPHABOOL, VT_BSTR))) return "null";
      return JsonString(text.text());
    }
  }
}

}  // namespace kq::kqrun
