#include "server/kb/items/text_scan.h"

#include <charconv>
#include <limits>

#include "platform/text_case.h"

namespace kq::kb {

namespace {

// A set of 8-bit characters.
class CharSet {
 public:
  void Add(unsigned char c) { bits_[c >> 6] |= uint64_t{1} << (c & 63); }
  bool Has(unsigned char c) const { return (bits_[c >> 6] >> (c & 63)) & 1; }

 private:
  uint64_t bits_[4] = {};
};

// Parentheses, square brackets and single quotes as the scans count them: a
// closing character is taken before the character is matched, an opening
// one after, so a delimiter that opens or closes a level matches outside it.
struct Nesting {
  int parens = 0;
  int brackets = 0;
  bool inQuote = false;
  bool closedHere = false;

  bool Outside() const { return parens == 0 && brackets == 0 && !inQuote; }
  void Close(char c) {
    closedHere = false;
    if (c == ')' && parens > 0 && !inQuote && brackets == 0) {
      --parens;
    } else if (c == ']' && brackets > 0 && !inQuote && parens == 0) {
      --brackets;
    } else if (c == '\'' && inQuote && parens == 0 && brackets == 0) {
      inQuote = false;
      closedHere = true;
    }
  }
  void Open(char c) {
    if (c == '(' && brackets == 0 && !inQuote) {
      ++parens;
    } else if (c == '[' && parens == 0 && !inQuote) {
      ++brackets;
    } else if (c == '\'' && !inQuote && !closedHere && parens == 0 && brackets == 0) {
      inQuote = true;
    }
  }
};

// The common scan (equal delimiters, nesting on, no word boundary): the same
// rules as the general loop below, but characters that can neither match nor
// change the nesting are passed over at once. Procedure texts are rescanned
// for every command and every operator, so this loop dominates their cost.
const char* ScanEqual(const char* text, std::string_view delimiters, int limit) {
  CharSet isDelimiter, special;
  for (char d : delimiters) {
    isDelimiter.Add(static_cast<unsigned char>(d));
    special.Add(static_cast<unsigned char>(d));
  }
  for (unsigned char c : {'(', ')', '[', ']', '\'', '\0'}) special.Add(c);
  Nesting nesting;
  long position = 1;
  for (const char* p = text;; ++p, ++position) {
    if (limit != -1 && position > limit) return nullptr;
    const unsigned char c = static_cast<unsigned char>(*p);
    if (!special.Has(c)) continue;
    nesting.Close(*p);
    if (isDelimiter.Has(c) && nesting.Outside()) return p;
    if (c == '\0') return p;
    nesting.Open(*p);
  }
}

}  // namespace

const char* ScanToDelimiter(const char* text, int flags, std::string_view delimiters, int limit) {
  if (!text) return nullptr;
  if (flags == kScanMatchEqual) return ScanEqual(text, delimiters, limit);
  const bool noNesting = (flags & kScanSkipByAtCount) != 0;
  Nesting nesting;
  bool boundary = true;
  int skip = 0;
  if (noNesting) {
    for (const char* p = text; *p && *p != '\r' && *p != '\n'; ++p)
      if (*p == '@') ++skip;
  }
  long position = 1;
  for (const char* p = text;; ++p, ++position) {
    if (limit != -1 && position > limit) return nullptr;
    const char c = *p;
    if (!noNesting) nesting.Close(c);
    for (char d : delimiters) {
      bool match = ((flags & kScanMatchEqual) && c == d) || ((flags & kScanMatchDiffer) && c != d);
      if (match && nesting.Outside() && boundary) {
        if (skip == 0) return p;
        --skip;
      }
    }
    if (c == '\0') return p;
    if (!noNesting) nesting.Open(c);
    if (flags & kScanWordBoundary) boundary = c == '\n' || c == '\r' || c == ' ' || c == ')';
  }
}

const char* BoolToText(bool b) {
  return b ? "TRUE" : "FALSE";
}

bool IsValidName(std::string_view s) {
  s = TrimBlanks(s);
  if (s.empty() || (s.front() >= '0' && s.front() <= '9')) return false;
  for (char ch : s) {
    char u = platform::UpperChar(ch);
    bool ok = (u >= 'A' && u <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
    if (!ok) return false;
  }
  return true;
}

std::string EncodeXmlEntities(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // One pass gives the same result as the sequential replacements with "&" first.
  for (char c : s) {
    switch (static_cast<unsigned char>(c)) {
      case '&':
        out += "&amp;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '%':
        out += "&#37;";
        break;
      case 176:
        out += "&#176;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool TryParseInt32(std::string_view text, int32_t& value) {
  // Leading blanks are accepted as the run time's conversion does; anything
  // after the digits (a trailing blank included) is not.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  text.remove_prefix(i);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return false;
  }
  if (text.empty()) return false;
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || ptr != text.data() + text.size()) return false;
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    return false;
  value = static_cast<int32_t>(v);
  return true;
}

}  // namespace kq::kb
