// FORMAT and FORMAT$ of the Basic-like language.
#include <cmath>
#include <cstdio>

#include "platform/locale_settings.h"
#include "platform/text_case.h"
#include "server/proclang/basic_evaluator.h"

namespace kq::proclang {
namespace {

// Splits at ';' outside quotes.
std::vector<std::string> Sections(const std::string& f) {
  // Starts with one empty section, so even an empty format yields an element and the caller can
  // take sections[0] without a check.
  std::vector<std::string> out(1);
  char quote = 0;
  for (char c : f) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      out.emplace_back();
      continue;
    }
    // Quote marks stay in the section because FormatSection needs them to tell literal text from
    // placeholders. The format 0;"a;b" splits into 0 and "a;b".
    out.back() += c;
  }
  return out;
}

bool IsPatternChar(char c) {
  return c == '0' || c == '#' || c == '.' || c == ',';
}

// Literal text with its quotes removed.
std::string Literal(std::string_view s) {
  std::string out;
  char quote = 0;
  for (char c : s) {
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        out += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else {
      out += c;
    }
  }
  return out;
}

// Puts a separator wherever the number of digits still to come is a multiple of three. For 1234567
// that holds at i = 1 and i = 4, which gives 1,234,567; the test i > 0 keeps 123456 from starting
// with a separator.
std::string Group(const std::string& digits, char separator) {
  std::string out;
  int n = static_cast<int>(digits.size());
  for (int i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += separator;
    out += digits[i];
  }
  return out;
}

// One section applied to a non-negative value.
std::string FormatSection(double value, const std::string& section,
                          const platform::LocaleSettings& locale) {
  // The number pattern runs from the first to the last placeholder; what
  // stands around it is literal text.
  size_t first = std::string::npos, last = 0;
  char quote = 0;
  for (size_t i = 0; i < section.size(); ++i) {
    char c = section[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      continue;
    }
    // An E counts as an exponent only when a sign follows it, so the E in a suffix such as " EUR"
    // stays literal text.
    bool exponent = (c == 'E' || c == 'e') && i + 1 < section.size() &&
                    (section[i + 1] == '+' || section[i + 1] == '-');
    if (IsPatternChar(c) || exponent) {
      if (first == std::string::npos) first = i;
      last = exponent ? i + 1 : i;
      if (exponent) ++i;
    }
  }
  // Without a placeholder the value is not shown at all and the section is plain text, which is
  // how a zero section can print a word.
  if (first == std::string::npos) return Literal(section);
  std::string prefix = Literal(std::string_view(section).substr(0, first));
  std::string suffix = Literal(std::string_view(section).substr(last + 1));
  std::string_view pattern = std::string_view(section).substr(first, last - first + 1);

  // For #,##0.00 the scan finds one integer zero, two fraction zeros and grouping. The zeros are
  // the least digits shown; fraction hashes only raise the precision.
  int intZeros = 0, fracZeros = 0, fracHashes = 0, expDigits = 0;
  bool point = false, grouping = false, exponent = false, expPlus = false;
  bool seenZero = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (exponent) {
      if (c == '0' || c == '#') ++expDigits;
      continue;
    }
    if ((c == 'E' || c == 'e') && i + 1 < pattern.size() &&
        (pattern[i + 1] == '+' || pattern[i + 1] == '-')) {
      exponent = true;
      expPlus = pattern[i + 1] == '+';
      ++i;
    } else if (c == '.') {
      point = true;
    } else if (c == ',') {
      if (!point) grouping = true;
    } else if (c == '0') {
      if (point)
        ++fracZeros;
      else {
        seenZero = true;
        ++intZeros;
      }
    } else if (c == '#') {
      if (point) {
        ++fracHashes;
      } else if (seenZero) {
        // A hash after the first integer zero counts as a zero, so 0# shows 5 as 05, while a hash
        // before it asks for nothing.
        ++intZeros;
      }
    }
  }
  int decimals = point ? fracZeros + fracHashes : 0;
  std::string number;
  if (exponent) {
    char buf[64];
    kq::platform::SnprintfC(buf, sizeof buf, "%.*e", decimals, value);
    std::string s = buf;
    size_t e = s.find('e');
    std::string mantissa = s.substr(0, e);
    // The exponent is rebuilt from its number, because its padding comes from the pattern. With
    // 0.00E+00 the value 12345 prints as 1.23e+04, exp is 4, it is padded to 04 and the result is
    // 1.23E+04. With E- a positive exponent gets no sign.
    int exp = std::stoi(s.substr(e + 1));
    std::string expText = std::to_string(std::abs(exp));
    while (static_cast<int>(expText.size()) < expDigits) expText = "0" + expText;
    if (size_t dot = mantissa.find('.'); dot != std::string::npos)
      mantissa[dot] = locale.decimalSeparator;
    number = mantissa + "E" + (exp < 0 ? "-" : expPlus ? "+" : "") + expText;
  } else {
    char buf[400];
    kq::platform::SnprintfC(buf, sizeof buf, "%.*f", decimals, value);
    std::string s = buf;
    size_t dot = s.find('.');
    std::string intPart = s.substr(0, dot);
    std::string frac = dot == std::string::npos ? "" : s.substr(dot + 1);
    // The value was rounded to all fraction places, so zeros that only a hash asked for are
    // removed again. With 0.0## the value 2.5 goes from 2.500 to 2.5.
    while (static_cast<int>(frac.size()) > fracZeros && !frac.empty() && frac.back() == '0') {
      frac.pop_back();
    }
    // A lone zero is dropped and comes back only through the padding: 0.5 gives .50 with #.00 but
    // 0.50 with 0.00. Grouping has to follow the padding, so that 5 with 0,000 becomes 0005 and
    // then 0,005.
    if (intPart == "0") intPart.clear();
    while (static_cast<int>(intPart.size()) < intZeros) intPart = "0" + intPart;
    if (grouping) intPart = Group(intPart, locale.thousandSeparator);
    number = intPart;
    if (!frac.empty()) number += locale.decimalSeparator + frac;
  }
  return prefix + number + suffix;
}

}  // namespace

// Scales the value by the marks at the end of the format, then picks a section by sign and formats
// the absolute value with it. The percent mark is taken off first, so a pair of separators may
// stand just before it.
std::string FormatNumberPattern(double value, std::string f) {
  platform::LocaleSettings locale = platform::CurrentLocale();
  if (size_t pct = f.find('%'); pct != std::string::npos) {
    // The first mark must be the last character, so a second one fails as well.
    if (pct != f.size() - 1) {
      throw eRuntimeError(
          "EXECUTION : Percentage ( % ) should appear only at the end in format string \"" + f +
          "\"");
    }
    value *= 100;
    f.pop_back();
  }
  // Two thousand separators at the end scale by a million: with a comma as separator, 12000000 and
  // 0,, give 12. Anything after the pair, even a third separator, is an error, and so is an E in
  // the format.
  std::string pair(2, locale.thousandSeparator);
  if (size_t at = f.find(pair); at != std::string::npos) {
    if (f.find_first_of("Ee") != std::string::npos || at + 2 != f.size()) {
      throw eRuntimeError(" EXECUTION : Syntax error in Format string ");
    }
    value /= 1000000;
    f.erase(at);
  }
  std::vector<std::string> sections = Sections(f);
  const std::string* section = &sections[0];
  bool minus = false;
  if (value < 0) {
    // A section for negative values has to show the sign itself: -5 with 0;(0) gives (5). If it is
    // absent or empty, the first section is used and a minus goes before the whole text, prefix
    // included.
    if (sections.size() > 1 && !sections[1].empty())
      section = &sections[1];
    else
      minus = true;
    value = -value;
  } else if (value == 0 && sections.size() > 2 && !sections[2].empty()) {
    section = &sections[2];
  }
  std::string text = FormatSection(value, *section, locale);
  return minus ? "-" + text : text;
}

// Fills the pattern from the right unless it contains an exclamation mark. For the text ab, @@@
// gives a leading space and !@@@ a trailing one, while &&& adds none. Text longer than the pattern
// loses its far end: abc with @@ gives bc, with !@@ it gives ab.
std::string FormatTextPattern(const std::string& input, const std::string& f) {
  std::string s = input;
  std::string_view section = f;
  size_t semi = f.find(';');
  // Only an empty text looks at the second section, and an empty second section falls back to the
  // first.
  if (s.empty() && semi != std::string::npos) {
    std::string_view second = std::string_view(f).substr(semi + 1);
    second = second.substr(0, second.find(';'));
    section = second.empty() ? std::string_view(f).substr(0, semi) : second;
  } else {
    section = section.substr(0, semi);
  }
  bool fromLeft = false;
  std::string pattern;
  for (char c : section) {
    if (c == '!')
      fromLeft = true;
    else if (c == '>')
      s = platform::UpperCase(s);
    else if (c == '<')
      s = platform::LowerCase(s);
    else
      pattern += c;
  }
  std::string out;
  if (fromLeft) {
    int64_t j = 0;
    for (char c : pattern) {
      bool inside = j < static_cast<int64_t>(s.size());
      if (c == '@')
        out += inside ? s[j] : ' ';
      else if (c == '&' && inside)
        out += s[j];
      ++j;
    }
    return out;
  }
  // The index is signed because it runs below zero once the text is used up. The output is
  // collected backwards and turned round at the return.
  int64_t j = static_cast<int64_t>(s.size()) - 1;
  for (auto it = pattern.rbegin(); it != pattern.rend(); ++it) {
    bool inside = j >= 0;
    if (*it == '@')
      out += inside ? s[j] : ' ';
    else if (*it == '&' && inside)
      out += s[j];
    --j;
  }
  return std::string(out.rbegin(), out.rend());
}

}  // namespace kq::proclang
