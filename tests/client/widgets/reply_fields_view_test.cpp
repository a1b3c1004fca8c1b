// The readers that move a view on, against the readers as they were when
// each one removed its field from the front of a string: over a table of
// descriptions, well formed and damaged, every sequence of reads gives the
// same values, leaves the same rest and fails with the same message.
#include <gtest/gtest.h>

#include <QApplication>
#include <cctype>
#include <limits>
#include <string>
#include <string_view>

#include "client/widgets/fonts.h"
#include "client/widgets/reply_fields.h"
#include "client/widgets/system_colours.h"

namespace bremox::widgets {
namespace {
namespace reference {

int32_t RefParseStandardInt(const std::string& text);

// The text before the separator at sep (all of it when there is none); the
// separator goes with it.
std::string TakeField(std::string& text, size_t sep) {
  std::string value;
  if (sep == std::string::npos) {
    value.swap(text);
  } else {
    value = text.substr(0, sep);
    text.erase(0, sep + 1);
  }
  return value;
}

bool IsIntRunChar(char c) {
  return (c >= '0' && c <= '9') || c == '-';
}

std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string TrimBlanks(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

// 1 for the word YES, 0 for NO (any case, blanks around ignored), -1 else.
int TruthWord(const std::string& s) {
  std::string w = UpperAscii(TrimBlanks(s));
  if (w == "YES") return 1;
  if (w == "NO") return 0;
  return -1;
}

bool EndsWith(const std::string& s, const char* tail) {
  const size_t n = std::char_traits<char>::length(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// A field that is no number, as the reader takes it: the word YES or NO
// itself (any case, blanks around), else by where YES and NO stand in it
// (exact case): `last` is the last field of the text, read from its start;
// otherwise the field before a comma, read from its end. Anything else is
// read as an integer in the standard syntax.
int32_t FieldValue(const std::string& s, bool last) {
  int t = TruthWord(s);
  if (t >= 0) return t;
  if (last) {
    if (s.rfind("YES", 0) == 0) return 1;
    if (s.find("YES") != std::string::npos || s.find("NO") != std::string::npos) return 0;
  } else {
    if (EndsWith(s, "YES")) return 1;
    if (EndsWith(s, "NO")) return 0;
  }
  return RefParseStandardInt(s);
}

// The run of step 3 holds only digits and "-": an optional sign and digits.
int32_t ParseRun(const std::string& run) {
  size_t i = 0;
  bool negative = false;
  if (i < run.size() && run[i] == '-') {
    negative = true;
    ++i;
  }
  if (i >= run.size()) throw ConversionError(run);
  int64_t v = 0;
  for (; i < run.size(); ++i) {
    if (run[i] < '0' || run[i] > '9') throw ConversionError(run);
    v = v * 10 + (run[i] - '0');
    if (v > int64_t{std::numeric_limits<int32_t>::max()} + 1) throw ConversionError(run);
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min())
    throw ConversionError(run);
  return static_cast<int32_t>(v);
}

int32_t RefParseStandardInt(const std::string& text) {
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
  if (i >= text.size()) throw ConversionError(text);
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && std::isxdigit(c))
      digit = std::toupper(c) - 'A' + 10;
    else
      throw ConversionError(text);
    v = v * base + static_cast<uint64_t>(digit);
    if (v > 0xFFFFFFFFull) throw ConversionError(text);
  }
  if (base == 10) {
    int64_t s = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    if (s > std::numeric_limits<int32_t>::max() || s < std::numeric_limits<int32_t>::min())
      throw ConversionError(text);
    return static_cast<int32_t>(s);
  }
  // Hexadecimal spans all 32 bits, as "$FFFFFFFF" is -1.
  uint32_t u = static_cast<uint32_t>(v);
  if (negative) u = 0u - u;
  return static_cast<int32_t>(u);
}

int32_t ReadReplyIntToColon(std::string& text) {
  size_t colon = text.find(':');
  if (colon == std::string::npos) {
    if (text.empty()) return -1;
    int32_t v = RefParseStandardInt(text);
    text.clear();
    return v;
  }
  // The colon that ends the first "YES:" or "NO:" ends a truth word: YES
  // only when the text begins with it.
  int32_t v;
  const int t = TruthWord(text.substr(0, colon));
  const size_t yes = text.find("YES:"), no = text.find("NO:");
  if (t >= 0)
    v = t;
  else if (yes != std::string::npos && yes + 3 == colon)
    v = yes == 0 ? 1 : 0;
  else if (no != std::string::npos && no + 2 == colon)
    v = 0;
  else
    v = RefParseStandardInt(text.substr(0, colon));
  text.erase(0, colon + 1);
  return v;
}

int32_t ReadReplyInt(std::string& text) {
  if (!text.empty() && text[0] == ',') text.erase(0, 1);
  size_t p = 0;
  while (p < text.size() && text[p] == ' ') ++p;
  size_t runStart = p;
  while (p < text.size() && IsIntRunChar(text[p])) ++p;
  std::string run = text.substr(runStart, p - runStart);
  size_t q = p;
  while (q < text.size() && text[q] == ' ') ++q;
  if (q == text.size() || text[q] == ',' || text[q] == ':') {
    int32_t v = ParseRun(run);
    text.erase(0, q == text.size() ? q : q + 1);
    return v;
  }
  // A word field: YES or NO ended by a separator.
  size_t end = text.find_first_of(",:", runStart);
  if (end != std::string::npos) {
    std::string word = UpperAscii(text.substr(runStart, end - runStart));
    if (word == "YES" || word == "NO") {
      text.erase(0, end + 1);
      return word == "YES" ? 1 : 0;
    }
  }
  size_t comma = text.find(',');
  size_t colonPos = text.find(':');
  if (comma == std::string::npos) {
    if (colonPos != std::string::npos) return ReadReplyIntToColon(text);
    int32_t v = FieldValue(text, true);
    text.clear();
    return v;
  }
  if (colonPos != std::string::npos && colonPos < comma) return ReadReplyIntToColon(text);
  int32_t v = FieldValue(text.substr(0, comma), false);
  text.erase(0, comma + 1);
  return v;
}

std::string ReadReplyQuoted(std::string& text) {
  std::string value;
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
  if (!closed) {
    text.clear();
    return value;
  }
  text.erase(0, i + 1);
  if (!text.empty() && (text[0] == ',' || text[0] == ':')) text.erase(0, 1);
  return value;
}

std::string ReadReplyStringAt(const std::string& text, size_t& pos) {
  if (pos >= text.size()) {
    pos = text.size();
    return {};
  }
  if (text[pos] == '"') {
    std::string value;
    size_t i = pos + 1;
    while (i < text.size()) {
      if (text[i] == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          value += '"';
          i += 2;
          continue;
        }
        pos = i + 1;
        if (pos < text.size() && (text[pos] == ',' || text[pos] == ':')) ++pos;
        return value;
      }
      value += text[i++];
    }
    pos = text.size();  // never closed: the rest is the value
    return value;
  }
  // The field ends at the first separator; looking no further keeps a long
  // reply read in time linear in its length.
  const size_t sep = text.find_first_of(",:", pos);
  std::string value = text.substr(pos, sep == std::string::npos ? std::string::npos : sep - pos);
  pos = sep == std::string::npos ? text.size() : sep + 1;
  return value;
}

std::string ReadReplyString(std::string& text) {
  size_t pos = 0;
  std::string value = ReadReplyStringAt(text, pos);
  text.erase(0, pos);
  return value;
}

std::string ReadReplyStringToComma(std::string& text) {
  if (text.empty()) return {};
  if (text[0] == '"') return ReadReplyQuoted(text);
  return TakeField(text, text.find(','));
}

uint32_t ReadReplyColour(std::string& text) {
  bool four = !text.empty() && text[0] == '$';
  if (four) text.erase(0, 1);
  // 32-bit arithmetic without masking the fields, as the format defines it.
  uint32_t r = static_cast<uint32_t>(ReadReplyInt(text));
  uint32_t g = static_cast<uint32_t>(ReadReplyInt(text));
  uint32_t b = static_cast<uint32_t>(ReadReplyInt(text));
  uint32_t colour = r + (g << 8) + (b << 16);
  if (!four) return colour;
  uint32_t h = static_cast<uint32_t>(ReadReplyInt(text));
  colour += h << 24;
  if (static_cast<int32_t>(colour) < 0) return SystemColour(static_cast<int>(colour & 0xFFFFFF));
  return colour;
}

}  // namespace reference

namespace reference {

QFont ReadFontRecord(std::string& text) {
  int32_t height = ReadReplyInt(text);
  bool bold = ReadReplyInt(text) == 1;
  bool italic = ReadReplyInt(text) == 1;
  bool underline = ReadReplyInt(text) == 1;
  bool strike = ReadReplyInt(text) == 1;
  std::string face = ReadReplyString(text);
  if (face.empty()) face = "System";
  return FontOf(height, bold, italic, underline, strike, face);
}

}  // namespace reference

// What one read gave: its value as text, or the message it failed with.
template <class Call>
std::string Outcome(Call&& call) {
  try {
    return "=" + call();
  } catch (const std::exception& e) {
    return std::string("!") + e.what();
  }
}

std::string FontText(const QFont& f) {
  return f.toString().toStdString();
}

// One read by the reader `op` names, from the front of `text`.
template <class Text>
std::string ReadOne(char op, Text& text) {
  return Outcome([&]() -> std::string {
    switch (op) {
      case 'I':
        return std::to_string(ReadReplyInt(text));
      case 'C':
        return std::to_string(ReadReplyIntToColon(text));
      case 'S':
        return ReadReplyString(text);
      case 'Q':
        return ReadReplyQuoted(text);
      case 'T':
        return ReadReplyStringToComma(text);
      case 'K':
        return std::to_string(ReadReplyColour(text));
      default:
        return FontText(ReadFontRecord(text));
    }
  });
}

std::string ReadOneReference(char op, std::string& text) {
  return Outcome([&]() -> std::string {
    switch (op) {
      case 'I':
        return std::to_string(reference::ReadReplyInt(text));
      case 'C':
        return std::to_string(reference::ReadReplyIntToColon(text));
      case 'S':
        return reference::ReadReplyString(text);
      case 'Q':
        return reference::ReadReplyQuoted(text);
      case 'T':
        return reference::ReadReplyStringToComma(text);
      case 'K':
        return std::to_string(reference::ReadReplyColour(text));
      default:
        return FontText(reference::ReadFontRecord(text));
    }
  });
}

// Reads `input` with the readers of `program`, over and over, until it is
// used up or a read fails; every step must agree with the reference.
void Compare(const std::string& input, const std::string& program) {
  std::string ref = input, str = input;
  std::string_view view(input);
  for (size_t step = 0; step < 64 && !ref.empty(); ++step) {
    const char op = program[step % program.size()];
    const std::string want = ReadOneReference(op, ref);
    SCOPED_TRACE("input '" + input + "' program " + program + " step " + std::to_string(step));
    EXPECT_EQ(ReadOne(op, str), want);
    EXPECT_EQ(ReadOne(op, view), want);
    EXPECT_EQ(str, ref);
    EXPECT_EQ(std::string(view), ref);
    if (want[0] == '!') break;
  }
}

const char* const kPrograms[] = {"I", "C",     "S",     "Q",    "T",    "K",
                                 "F", "SIIIS", "ICSTK", "FKIS", "CQTI", "SSIIKF"};

TEST(ReplyFieldsViewTest, ReadersAgreeWithTheReferenceOverATable) {
  const std::string inputs[] = {
      "",
      ",",
      ":",
      ",,",
      "V,2,10,5,0,10,1,20,2,110,3,40,18,Item",
      "V,2,10,5,0,10,1,20,2,110,3,40,18,\"Ite,m\":",
      "H,0,0,3,4,YES,5,\"Caption \"\"q\"\"\",6,255,0,0",
      " 12 , -3 ,+4,$FF,0x1A,$FFFFFFFF,2147483647,-2147483648,2147483648",
      "YES,NO,yes,no, YES ,NO:,YES:,xYES,NOx,YESTERDAY,NONE",
      "NOYES:1,YESNO,abcYES,abcNO,YES:NO:",
      "1:2:3,4:5",
      "-,--,1-2,- 5,5 -,12a,a12,$,0x,$G",
      "\"unclosed",
      "\"a\"\"b\",\"\",\"x\":y,\"\"\"\"",
      "$255,0,0,128,$1,2,3,255,10,20,30",
      "$0,0,0,$80,1,2,3",
      "-11,1,0,YES,NO,Arial,-13,0,1,0,0,,8,1,1,1,1,\"Face, with comma\"",
      "99999999999,1",
      "   ,  ,: ,",
      "\"q\"x,\"r\":,\"s\",",
      std::string("A\0B,1", 5),
      "\x80\xff,\xe9t\xe9,3",
  };
  for (const std::string& input : inputs) {
    for (const char* program : kPrograms) Compare(input, program);
    // A field read into a buffer that held the last one gives what the
    // reading into a new text gives.
    std::string field = "left over from before";
    for (size_t pos = 0, kept = 0; pos < input.size();) {
      const std::string want = widgets::ReadReplyStringAt(input, pos);
      widgets::ReadReplyStringAt(input, kept, field);
      ASSERT_EQ(field, want) << "input '" << input << "'";
      ASSERT_EQ(kept, pos);
    }
  }
}

// Descriptions made of random fields, well formed or not.
TEST(ReplyFieldsViewTest, ReadersAgreeWithTheReferenceOverMadeUpTexts) {
  const char* const pieces[] = {"1",   "-7",  "YES", "no",    "\"q\"",      "\"a,b\"", "\"", "$FF",
                                "0x1", "abc", " ",   "YESNO", "2147483648", "-",       "$",  ""};
  const char* const separators[] = {",", ":", ",", "", ",,"};
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int n = 0; n < 400; ++n) {
    std::string input;
    const uint32_t fields = 1 + next(12);
    for (uint32_t f = 0; f < fields; ++f) {
      input += pieces[next(std::size(pieces))];
      input += separators[next(std::size(separators))];
    }
    Compare(input, kPrograms[next(std::size(kPrograms))]);
  }
}

}  // namespace
}  // namespace bremox::widgets
