/*
 * Text helpers that take apart, check and build the strings a thin client exchanges with the
 * server. Two separate strands run here: splitting posted fields on separators with double-quote
 * rules, and deciding whether configuration data holds nothing but literal assignments, with
 * single-quote and bracket rules. The second strand runs from IsLiteralCudText, which cuts the
 * text into entries, down to small recognisers that each accept or refuse one whole piece. The
 * functions keep no state between calls; ThinClientLabels holds its own list of entries.
 */
#include "server/com/thin_client_texts.h"

#include <cstdio>

#include "platform/text_case.h"
#include "server/kb/items/text_scan.h"

namespace kq::com {
namespace {

bool IsNameChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  // The cast to unsigned matters: with a signed char, bytes from 128 up would be negative and fail
  // the first test. As written, they are accepted as name characters.
  return u >= ' ' && u != 127 && c != ',' && c != '.' && c != '[' && c != ']' && c != '"';
}

// A name part: at least one character, no blank at either end.
bool IsNamePart(std::string_view part) {
  if (part.empty() || part.front() == ' ' || part.back() == ' ') return false;
  for (char c : part)
    if (!IsNameChar(c)) return false;
  return true;
}

bool IsIndex(std::string_view index) {
  // Nine digits at most keep the index below 1,000,000,000, so it fits a signed 32-bit integer. An
  // empty index, as in "a[]", is refused.
  if (index.empty() || index.size() > 9) return false;
  for (char c : index)
    if (c < '0' || c > '9') return false;
  return true;
}

bool IsAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsIdentifierChar(char c) {
  return IsAsciiDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The position of the first `c` outside single quotes, parentheses and
// brackets, as the command language splits its arguments; npos when none.
size_t FindOutsideLiterals(std::string_view text, char c) {
  bool quoted = false;
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '\'') {
      // A doubled quote flips the state twice, so 'it''s, so' stays one literal and its comma is
      // not found.
      quoted = !quoted;
    } else if (quoted) {
      continue;
    } else if (ch == '(' || ch == '[') {
      // Both bracket kinds share one depth count. With c as a comma, "a=[1,2],b=3" gives 7, as the
      // comma at 4 lies at depth 1.
      ++depth;
    } else if ((ch == ')' || ch == ']') && depth > 0) {
      --depth;
    } else if (ch == c && depth == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

// name [ "[" index [ "," index ] "]" ] { "." name [ ... ] }
bool IsCudReference(std::string_view ref) {
  size_t i = 0;
  // Each pass reads one name with its optional indices, then needs the end or a ".". For
  // "a[1,2].b" the first pass stops at the dot and the second ends the text. A trailing dot fails,
  // because the next pass finds no name character.
  for (;;) {
    const size_t start = i;
    while (i < ref.size() && IsIdentifierChar(ref[i])) ++i;
    if (i == start) return false;
    if (i < ref.size() && ref[i] == '[') {
      const size_t close = ref.find(']', i);
      if (close == std::string_view::npos) return false;
      const std::string_view indices = ref.substr(i + 1, close - i - 1);
      // Without a comma, substr(0, npos) yields the whole text as the single index. A second comma
      // stays in the second part, where IsIndex refuses it.
      const size_t comma = indices.find(',');
      if (!IsIndex(indices.substr(0, comma))) return false;
      if (comma != std::string_view::npos && !IsIndex(indices.substr(comma + 1))) return false;
      i = close + 1;
    }
    if (i == ref.size()) return true;
    if (ref[i] != '.') return false;
    ++i;
  }
}

// 'text' with every quote inside doubled.
bool IsQuotedLiteral(std::string_view v) {
  if (v.size() < 2 || v.front() != '\'' || v.back() != '\'') return false;
  const std::string_view inside = v.substr(1, v.size() - 2);
  for (size_t i = 0; i < inside.size(); ++i) {
    if (inside[i] != '\'') continue;
    // A quote inside must be followed at once by its twin; the extra step then passes over the
    // pair, so three quotes in a row are refused.
    if (i + 1 == inside.size() || inside[i + 1] != '\'') return false;
    ++i;
  }
  return true;
}

// A decimal number with an optional sign, point and exponent, or "0x" and up
// to seven hexadecimal digits.
bool IsNumberLiteral(std::string_view v) {
  // Longer forms such as "0x12345678" fall through to the decimal reading, which stops at the "x"
  // and refuses them.
  if (v.size() > 2 && v.size() <= 9 && v.substr(0, 2) == "0x") {
    for (char c : v.substr(2))
      if (!IsAsciiDigit(c) && !((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return false;
    return true;
  }
  size_t i = 0;
  const auto skipDigits = [&] {
    const size_t start = i;
    while (i < v.size() && IsAsciiDigit(v[i])) ++i;
    return i - start;
  };
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) ++i;
  size_t digits = skipDigits();
  if (i < v.size() && v[i] == '.') {
    ++i;
    digits += skipDigits();
  }
  // Digits are counted on both sides of the point, so "5." and ".5" pass while "." and "-" do not.
  if (digits == 0) return false;
  if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
    ++i;
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) ++i;
    if (skipDigits() == 0) return false;
  }
  return i == v.size();
}

// Every comma-separated element of the text is a quoted text or a number.
bool AllElementsLiteral(std::string_view rest) {
  // An empty element is neither a quoted text nor a number, so "1,,2" and a trailing comma are
  // refused. Nested lists are refused as well.
  for (;;) {
    const size_t comma = FindOutsideLiterals(rest, ',');
    const std::string_view element = TrimSpaces(rest.substr(0, comma));
    if (!IsQuotedLiteral(element) && !IsNumberLiteral(element)) return false;
    if (comma == std::string_view::npos) return true;
    rest = rest.substr(comma + 1);
  }
}

bool IsListLiteral(std::string_view v) {
  if (v.size() < 2 || v.front() != '[' || v.back() != ']') return false;
  const std::string_view rest = TrimSpaces(v.substr(1, v.size() - 2));
  // An empty list "[]" is accepted here, whereas IsArrayLiteral refuses "()" because its one
  // element is empty.
  return rest.empty() || AllElementsLiteral(rest);
}

// A date as the configuration text writes it: yyyy/mm/dd.
bool IsDateLiteral(std::string_view v) {
  // The length test comes first so that the fixed positions read below exist.
  if (v.size() != 10 || v[4] != '/' || v[7] != '/') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!IsAsciiDigit(v[i])) return false;
  return true;
}

// A whole array as the configuration text writes it: "(" cells ")", each a
// quoted text or a number.
bool IsArrayLiteral(std::string_view v) {
  if (v.size() < 2 || v.front() != '(' || v.back() != ')') return false;
  return AllElementsLiteral(v.substr(1, v.size() - 2));
}

bool IsLiteralValue(std::string_view v) {
  const std::string upper = platform::UpperCase(v);
  return IsQuotedLiteral(v) || IsNumberLiteral(v) || IsListLiteral(v) || IsDateLiteral(v) ||
         IsArrayLiteral(v) || upper == "TRUE" || upper == "FALSE";
}

}  // namespace

size_t FindOutsideQuotes(char c, std::string_view text) {
  bool inside = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"' && (inside || i == 0)) {
      inside = !inside;
      continue;
    }
    // The result is i + 1 so that 0 stays free to mean "none". A quote further on in an unquoted
    // text is an ordinary character.
    if (!inside && text[i] == c) return i + 1;
  }
  return 0;
}

std::string NextQuotedField(std::string& text, char separator) {
  const size_t at = FindOutsideQuotes(separator, text);
  std::string field;
  if (at == 0) {
    field = std::string(kb::TrimBlanks(text));
    text.clear();
  } else {
    // The position is 1-based: for "ab;cd" and ";" it is 3, so the field is the first 2 characters
    // and erasing 3 takes the separator too. The field is copied before the erase, which would
    // invalidate the view.
    field = std::string(kb::TrimBlanks(std::string_view(text).substr(0, at - 1)));
    text.erase(0, at);
  }
  return field;
}

std::string UnquoteField(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::string(text);
  std::string out;
  std::string_view inner = text.substr(1, text.size() - 2);
  for (size_t i = 0; i < inner.size(); ++i) {
    out += inner[i];
    // Skips the second quote of a pair, so "a""b" becomes a"b; a lone inner quote is kept.
    if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') ++i;
  }
  return out;
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '"':
        out += "&quot;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        if (static_cast<unsigned char>(c) < 32) {
          char code[8];
          // Characters below 32 give six characters and the terminator, which fits the buffer: a
          // tab becomes "&#009;".
          std::snprintf(code, sizeof code, "&#%03d;", static_cast<int>(c));
          out += code;
        } else {
          out += c;
        }
    }
  }
  return out;
}

void ReplaceAllText(std::string& text, std::string_view search, std::string_view replacement) {
  // An empty search text is found at every position, so the loop below would never end.
  if (search.empty()) return;
  size_t at = 0;
  while ((at = text.find(search, at)) != std::string::npos) {
    text.replace(at, search.size(), replacement);
    at += replacement.size();
  }
}

std::string LoadResultText(int16_t status) {
  switch (status) {
    case -1:
      return "General error";
    case -10:
      return "Invalid filename";
    case -11:
      return "File not found";
    case -12:
      return "Not an KQA file";
    case -13:
      return "Error in KQA file";
    default:
      return "Unknown error";
  }
}

bool IsItemReferenceText(std::string_view name) {
  std::string_view head = name;
  if (const size_t open = name.find('['); open != std::string_view::npos) {
    // This test also protects the length computed below: with a closing bracket after the opening
    // one, size - open - 2 cannot drop below zero.
    if (name.back() != ']') return false;
    head = name.substr(0, open);
    std::string_view indices = name.substr(open + 1, name.size() - open - 2);
    const size_t comma = indices.find(',');
    if (!IsIndex(indices.substr(0, comma))) return false;
    if (comma != std::string_view::npos && !IsIndex(indices.substr(comma + 1))) return false;
  }
  const size_t dot = head.find('.');
  if (dot == std::string_view::npos) return IsNamePart(head);
  // Splits at the first dot; a second one stays in the member part, where IsNamePart refuses it.
  return IsNamePart(head.substr(0, dot)) && IsNamePart(head.substr(dot + 1));
}

std::string_view WithoutIndices(std::string_view name) {
  return name.substr(0, name.find('['));
}

void ThinClientLabels::AddLabel(std::string_view name, std::string_view value) {
  // Names are upper-cased here and again on lookup, so matching ignores case. Adding a name twice
  // keeps both entries, and lookups return the first.
  std::string entry = platform::UpperCase(name);
  entry += '\t';
  entry += value;
  entries_.push_back(std::move(entry));
}

bool ThinClientLabels::HasLabel(std::string_view name) const {
  const std::string upper = platform::UpperCase(name);
  for (const std::string& e : entries_)
    if (std::string_view(e).substr(0, e.find('\t')) == upper) return true;
  return false;
}

std::string ThinClientLabels::GetLabelValue(std::string_view name) const {
  const std::string upper = platform::UpperCase(name);
  for (const std::string& e : entries_) {
    const size_t tab = e.find('\t');
    // The first tab ends the name, so a value may hold tabs itself. An empty result can mean an
    // empty value or no entry; HasLabel tells them apart.
    if (std::string_view(e).substr(0, tab) == upper)
      return tab == std::string::npos ? std::string() : e.substr(tab + 1);
  }
  return {};
}

bool IsLiteralCudText(std::string_view text, std::string& refused) {
  // Runs over the whole text before any splitting, so a control character is refused even inside a
  // quoted literal.
  for (char c : text) {
    if (static_cast<unsigned char>(c) < ' ') {
      refused = std::string(text);
      return false;
    }
  }
  std::string_view rest = TrimSpaces(text);
  // For "a=1, b[2]='x,y'" the first pass takes "a=1" and the second "b[2]='x,y'", whose inner
  // comma is quoted. An empty text passes, and `refused` is left untouched on success.
  while (!rest.empty()) {
    const size_t comma = FindOutsideLiterals(rest, ',');
    const std::string_view entry = TrimSpaces(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (entry.empty()) continue;  // DECODECUD passes over empty entries
    const size_t equals = FindOutsideLiterals(entry, '=');
    // The npos test must come first: npos + 1 wraps to 0, and the whole entry would then be taken
    // as the value.
    if (equals == std::string_view::npos || !IsCudReference(TrimSpaces(entry.substr(0, equals))) ||
        !IsLiteralValue(TrimSpaces(entry.substr(equals + 1)))) {
      refused = std::string(entry);
      return false;
    }
  }
  return true;
}

}  // namespace kq::com
