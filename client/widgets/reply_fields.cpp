/*
 * Reads integers, strings and colours off the front of separator-delimited text. The parsing works
 * on string views; the overloads that consume a std::string wrap it through ReadFront. Integer
 * fields are tried as a plain digit run first, then as a truth word, then in the standard integer
 * syntax, which throws ConversionError on anything else. Most string fields share one
 * position-based reader, and a colour is three or four integer fields in a row. Calls must follow
 * the order of the fields, since each starts where the last one stopped.
 */
#include "client/widgets/reply_fields.h"

#include <cctype>
#include <limits>
#include <string>
#include <string_view>

#include "client/widgets/system_colours.h"

namespace bremox::widgets {
namespace {

// The text before the separator at sep (all of it when there is none); the
// separator goes with it.
std::string_view TakeField(std::string_view& text, size_t sep) {
  std::string_view value;
  if (sep == std::string_view::npos) {
    value = text;
    text = {};
  } else {
    value = text.substr(0, sep);
    text.remove_prefix(sep + 1);
  }
  return value;
}

// A '+', '$' or 'x' ends the run, so "+5" and "$FF" miss the quick path of ReadReplyInt and reach
// the standard syntax at its end.
bool IsIntRunChar(char c) {
  return (c >= '0' && c <= '9') || c == '-';
}

// Only a-z change, whatever the locale; bytes above 0x7F stay as they are.
std::string UpperAscii(std::string_view v) {
  std::string s(v);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string_view TrimBlanks(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

// 1 for the word YES, 0 for NO (any case, blanks around ignored), -1 else.
int TruthWord(std::string_view s) {
  std::string w = UpperAscii(TrimBlanks(s));
  if (w == "YES") return 1;
  if (w == "NO") return 0;
  return -1;
}

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

int32_t ParseStandardIntView(std::string_view text);

// A field that is no number, as the reader takes it: the word YES or NO
// itself (any case, blanks around), else by where YES and NO stand in it
// (exact case): `last` is the last field of the text, read from its start;
// otherwise the field before a comma, read from its end. Anything else is
// read as an integer in the standard syntax.
int32_t FieldValue(std::string_view s, bool last) {
  int t = TruthWord(s);
  if (t >= 0) return t;
  if (last) {
    if (s.rfind("YES", 0) == 0) return 1;
    if (s.find("YES") != std::string_view::npos || s.find("NO") != std::string_view::npos) return 0;
  } else {
    if (EndsWith(s, "YES")) return 1;
    if (EndsWith(s, "NO")) return 0;
  }
  return ParseStandardIntView(s);
}

// The run of step 3 holds only digits and "-": an optional sign and digits.
int32_t ParseRun(std::string_view run) {
  size_t i = 0;
  bool negative = false;
  if (i < run.size() && run[i] == '-') {
    negative = true;
    ++i;
  }
  // An empty run or a lone "-" holds no digits and throws, which is how ReadReplyInt refuses an
  // empty text.
  if (i >= run.size()) throw ConversionError(std::string(run));
  int64_t v = 0;
  for (; i < run.size(); ++i) {
    // A "-" is a run character anywhere, so "1-2" gets this far and is refused here.
    if (run[i] < '0' || run[i] > '9') throw ConversionError(std::string(run));
    v = v * 10 + (run[i] - '0');
    // The limit is one above the largest int32 because the sign is applied later: -2147483648 must
    // pass as 2147483648. Checking after each digit also keeps v from overflowing on a long run.
    if (v > int64_t{std::numeric_limits<int32_t>::max()} + 1)
      throw ConversionError(std::string(run));
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min())
    throw ConversionError(std::string(run));
  return static_cast<int32_t>(v);
}

// Blanks are skipped in front only; one behind the digits throws. The sign comes before the base
// prefix, as in "-$10", which is -16.
int32_t ParseStandardIntView(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= text.size()) throw ConversionError(std::string(text));
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && std::isxdigit(c))
      digit = std::toupper(c) - 'A' + 10;
    else
      throw ConversionError(std::string(text));
    v = v * base + static_cast<uint64_t>(digit);
    // Checked at each digit, so v is at most 32 bits wide before the next multiplication and
    // cannot wrap in 64.
    if (v > 0xFFFFFFFFull) throw ConversionError(std::string(text));
  }
  if (base == 10) {
    int64_t s = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    if (s > std::numeric_limits<int32_t>::max() || s < std::numeric_limits<int32_t>::min())
      throw ConversionError(std::string(text));
    return static_cast<int32_t>(s);
  }
  // Hexadecimal spans all 32 bits, as "$FFFFFFFF" is -1.
  uint32_t u = static_cast<uint32_t>(v);
  // Unsigned negation wraps by definition: "-$1" becomes 0xFFFFFFFF, returned as -1.
  if (negative) u = 0u - u;
  return static_cast<int32_t>(u);
}

}  // namespace

ConversionError::ConversionError(const std::string& text)
    : std::runtime_error("'" + text + "' is not a valid integer value") {}

int32_t ParseStandardInt(const std::string& text) {
  return ParseStandardIntView(text);
}

int32_t ReadReplyIntToColon(std::string_view& text) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    // An exhausted text gives -1 here, where ReadReplyInt throws.
    if (text.empty()) return -1;
    int32_t v = ParseStandardIntView(text);
    text = {};
    return v;
  }
  // The colon that ends the first "YES:" or "NO:" ends a truth word: YES
  // only when the text begins with it.
  int32_t v;
  const int t = TruthWord(text.substr(0, colon));
  const size_t yes = text.find("YES:"), no = text.find("NO:");
  if (t >= 0)
    v = t;
  else if (yes != std::string_view::npos && yes + 3 == colon)
    v = yes == 0 ? 1 : 0;
  else if (no != std::string_view::npos && no + 2 == colon)
    v = 0;
  else
    v = ParseStandardIntView(text.substr(0, colon));
  // Reached only when the field could be read; after a ConversionError the text still begins with
  // the bad field.
  text.remove_prefix(colon + 1);
  return v;
}

int32_t ReadReplyIntToColon(std::string& text) {
  // The lambda passes a string_view, which selects the view overload, so this does not call
  // itself. The other string wrappers work the same way.
  return ReadFront(text, [](std::string_view& rest) { return ReadReplyIntToColon(rest); });
}

int32_t ReadReplyInt(std::string_view& text) {
  // One leading comma is dropped, so an empty field between numbers is passed over: "1,,3" reads
  // as 1, then 3. Two leading commas leave an empty run, which throws.
  if (!text.empty() && text[0] == ',') text.remove_prefix(1);
  size_t p = 0;
  while (p < text.size() && text[p] == ' ') ++p;
  size_t runStart = p;
  while (p < text.size() && IsIntRunChar(text[p])) ++p;
  std::string_view run = text.substr(runStart, p - runStart);
  size_t q = p;
  while (q < text.size() && text[q] == ' ') ++q;
  // Quick path: the run and its blanks reach up to a separator or the end. " -12 :7" gives -12 and
  // leaves "7". ParseRun comes before the removal, so a bad number is not consumed.
  if (q == text.size() || text[q] == ',' || text[q] == ':') {
    int32_t v = ParseRun(run);
    text.remove_prefix(q == text.size() ? q : q + 1);
    return v;
  }
  // A word field: YES or NO ended by a separator.
  size_t end = text.find_first_of(",:", runStart);
  if (end != std::string_view::npos) {
    std::string word = UpperAscii(text.substr(runStart, end - runStart));
    if (word == "YES" || word == "NO") {
      text.remove_prefix(end + 1);
      return word == "YES" ? 1 : 0;
    }
  }
  // Whichever separator comes first ends the field. "$FF,3" has only a comma, so "$FF" reads as
  // 255 and "3" is left; a colon in front of the comma hands the field to ReadReplyIntToColon.
  size_t comma = text.find(',');
  size_t colonPos = text.find(':');
  if (comma == std::string_view::npos) {
    if (colonPos != std::string_view::npos) return ReadReplyIntToColon(text);
    int32_t v = FieldValue(text, true);
    text = {};
    return v;
  }
  if (colonPos != std::string_view::npos && colonPos < comma) return ReadReplyIntToColon(text);
  int32_t v = FieldValue(text.substr(0, comma), false);
  text.remove_prefix(comma + 1);
  return v;
}

int32_t ReadReplyInt(std::string& text) {
  return ReadFront(text, [](std::string_view& rest) { return ReadReplyInt(rest); });
}

// Works on its own copy and returns the first field only: "7,8" gives 7.
int32_t ReplyIntOf(std::string text) {
  return ReadReplyInt(text);
}

std::string ReadReplyQuoted(std::string_view& text) {
  std::string value;
  // Starts behind the opening quote without checking for it; the caller has seen to that.
  size_t i = 1;
  bool closed = false;
  while (i < text.size()) {
    if (text[i] == '"') {
      if (i + 1 < text.size() && text[i + 1] == '"') {
        value += '"';
        i += 2;
        continue;
      }
      closed = true;
      break;
    }
    value += text[i++];
  }
  // Without a closing quote the whole rest is the value and nothing is left to read.
  if (!closed) {
    text = {};
    return value;
  }
  // i stands on the closing quote. One separator goes with it; any other character there stays and
  // begins the next field.
  text.remove_prefix(i + 1);
  if (!text.empty() && (text[0] == ',' || text[0] == ':')) text.remove_prefix(1);
  return value;
}

std::string ReadReplyQuoted(std::string& text) {
  return ReadFront(text, [](std::string_view& rest) { return ReadReplyQuoted(rest); });
}

namespace {

// Written over `value`, whose room a caller reading many fields keeps.
void ReadStringAt(std::string_view text, size_t& pos, std::string& value) {
  // Cleared before anything is read, so an exhausted text yields an empty value rather than the
  // previous field's. `value` must not own the characters that `text` views.
  value.clear();
  // A position past the end is pulled back to it, so pos never leaves here beyond text.size();
  // ReadReplyString relies on that for its remove_prefix.
  if (pos >= text.size()) {
    pos = text.size();
    return;
  }
  if (text[pos] == '"') {
    // The runs between quotes are taken whole.
    for (size_t i = pos + 1;;) {
      const size_t quote = text.find('"', i);
      if (quote == std::string_view::npos) {
        value.append(text.substr(i));
        pos = text.size();  // never closed: the rest is the value
        return;
      }
      value.append(text.substr(i, quote - i));
      // A doubled quote adds one quote and the scan goes on behind the pair: "a""b" in quotes is
      // collected as a, then ", then b.
      if (quote + 1 < text.size() && text[quote + 1] == '"') {
        value += '"';
        i = quote + 2;
        continue;
      }
      pos = quote + 1;
      if (pos < text.size() && (text[pos] == ',' || text[pos] == ':')) ++pos;
      return;
    }
  }
  // The field ends at the first separator; looking no further keeps a long
  // reply read in time linear in its length.
  const size_t sep = text.find_first_of(",:", pos);
  value.assign(
      text.substr(pos, sep == std::string_view::npos ? std::string_view::npos : sep - pos));
  pos = sep == std::string_view::npos ? text.size() : sep + 1;
}

std::string ReadStringAt(std::string_view text, size_t& pos) {
  std::string value;
  ReadStringAt(text, pos, value);
  return value;
}

}  // namespace

std::string ReadReplyStringAt(const std::string& text, size_t& pos) {
  return ReadStringAt(text, pos);
}

void ReadReplyStringAt(const std::string& text, size_t& pos, std::string& value) {
  ReadStringAt(text, pos, value);
}

std::string ReadReplyString(std::string_view& text) {
  size_t pos = 0;
  std::string value = ReadStringAt(text, pos);
  text.remove_prefix(pos);
  return value;
}

std::string ReadReplyString(std::string& text) {
  return ReadFront(text, [](std::string_view& rest) { return ReadReplyString(rest); });
}

// A colon does not end a bare field here: "a:b,c" gives "a:b" and leaves "c". A quoted field still
// takes a colon that follows its closing quote.
std::string ReadReplyStringToComma(std::string_view& text) {
  if (text.empty()) return {};
  if (text[0] == '"') return ReadReplyQuoted(text);
  return std::string(TakeField(text, text.find(',')));
}

std::string ReadReplyStringToComma(std::string& text) {
  return ReadFront(text, [](std::string_view& rest) { return ReadReplyStringToComma(rest); });
}

std::string ReplyStringOf(std::string text) {
  return ReadReplyString(text);
}

// The value a"b becomes "a""b", which ReadReplyQuoted turns back into a"b.
std::string QuoteForServer(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

uint32_t ReadReplyColour(std::string_view& text) {
  bool four = !text.empty() && text[0] == '$';
  // Order matters: each read consumes its field, so the reads are separate statements, not
  // operands of one expression, whose evaluation order would be open.
  if (four) text.remove_prefix(1);
  // 32-bit arithmetic without masking the fields, as the format defines it.
  uint32_t r = static_cast<uint32_t>(ReadReplyInt(text));
  uint32_t g = static_cast<uint32_t>(ReadReplyInt(text));
  uint32_t b = static_cast<uint32_t>(ReadReplyInt(text));
  // "255,128,0" gives 255 + 32768 = 0x80FF. A field above 255 carries into the next channel: a red
  // of 256 counts as a green of 1.
  uint32_t colour = r + (g << 8) + (b << 16);
  if (!four) return colour;
  uint32_t h = static_cast<uint32_t>(ReadReplyInt(text));
  colour += h << 24;
  // "$5,0,0,255" adds up to 0xFF000005, negative as a signed value, so system colour 5 is looked
  // up.
  if (static_cast<int32_t>(colour) < 0) return SystemColour(static_cast<int>(colour & 0xFFFFFF));
  return colour;
}

uint32_t ReadReplyColour(std::string& text) {
  return ReadFront(text, [](std::string_view& rest) { return ReadReplyColour(rest); });
}

std::string ReadPCharField(const char*& cursor) {
  const char* start = cursor;
  const char* p = cursor;
  bool quoted = false;
  while (*p && (quoted || *p != ',')) {
    // A doubled quote flips the state twice and so leaves it unchanged, and a comma after it is
    // judged as before.
    if (*p == '"') quoted = !quoted;
    ++p;
  }
  std::string field(start, static_cast<size_t>(p - start));
  // At the terminator the cursor stays put, so further calls return empty fields instead of
  // running past the buffer.
  cursor = *p == ',' ? p + 1 : p;
  // The cursor has already moved past the full field, so what is cut off is lost and does not turn
  // up as the next field.
  if (field.size() > 1024) field.resize(1024);
  size_t b = 0;
  while (b < field.size() && static_cast<unsigned char>(field[b]) <= 32) ++b;
  size_t e = field.size();
  while (e > b && static_cast<unsigned char>(field[e - 1]) <= 32) --e;
  field = field.substr(b, e - b);
  // Only a matching outer pair is removed, and only after trimming, since blanks around it would
  // hide it.
  if (field.size() >= 2 && field.front() == '"' && field.back() == '"')
    field = field.substr(1, field.size() - 2);
  std::string out;
  // A run of quotes of any length shrinks to one: both a""b and a"""b become a"b.
  for (char c : field)
    if (!(c == '"' && !out.empty() && out.back() == '"')) out += c;
  return out;
}

// The two results are independent: "[7]" returns false with index 7. Brackets around something
// that is no integer, "[]" included, throw ConversionError and leave `index` as it was.
bool ParseSelectedNode(const std::string& text, int32_t& index) {
  bool selected = UpperAscii(text).find("SELECTEDNODE") != std::string::npos;
  size_t open = text.find('[');
  size_t close = text.find(']');
  if (open == std::string::npos || close == std::string::npos || close < open)
    index = -999;
  else
    index = ParseStandardInt(text.substr(open + 1, close - open - 1));
  return selected;
}

bool IsNotNegativeZero(const std::string& text) {
  size_t at = text.find("-0");
  if (at == std::string::npos) return true;
  // A nonzero digit behind the first "-0" makes the number a real one: "-0.50" is true, "-0.00"
  // false.
  return text.find_first_of("123456789", at + 2) != std::string::npos;
}

bool IdleStep() {
  return true;
}

}  // namespace bremox::widgets
