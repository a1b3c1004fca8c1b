/*
 * Translates between source words and the numbers the parser switches on. A keyword's number is
 * its place in the table counted from 1, so the table order and the kKw constants have to agree,
 * and FindKeyword and KeywordText undo each other. Operators have their own numbering, in which
 * symbols come first and the words are tested after them.
 */
#include "server/proclang/basic_keywords.h"

#include <array>

#include "platform/text_case.h"

namespace kq::proclang {
namespace {

// Read-only and shared by every server object of the process.
constexpr std::array<std::string_view, kKeywordCount> kBasicKeywords = {
    "DIM",   "IF",         "ELSEIF",     "ELSE",         "ENDIF",  "FOR",     "NEXT",
    "LEN",   "DATE",       "NOW",        "LEFT",         "MID",    "RIGHT",   "MSGBOX",
    "LTRIM", "RTRIM",      "TRIM",       "THEN",         "TIME",   "RETURN",  "ABS",
    "INT",   "SGN",        "FIX",        "INSTR",        "UCASE",  "WEEKDAY", "TIME$",
    "DATE$", "DATESERIAL", "TIMESERIAL", "DIMENSIONALL", "FORMAT", "FORMAT$", "DAY",
    "MONTH", "YEAR",       "HOUR",       "MINUTE",       "SECOND", "HEX",     "LCASE",
    "SQR",   "RND",        "RANDOMIZE",  "CHR",          "ASC",    "FUNCTION"};

}  // namespace

int32_t FindKeyword(std::string_view word) {
  // 12 is the length of DIMENSIONALL, the longest entry; a longer keyword would need a higher
  // limit to be found.
  if (word.empty() || word.size() > 12) return -1;
  for (size_t i = 0; i < kBasicKeywords.size(); ++i) {
    if (platform::EqualsNoCase(word, kBasicKeywords[i])) return static_cast<int32_t>(i + 1);
  }
  return -1;
}

std::string_view KeywordText(int32_t n) {
  if (n < 1 || n > kKeywordCount) return {};
  return kBasicKeywords[n - 1];
}

int32_t OperatorCode(std::string_view t) {
  // The order must follow the codes kOpMultiply to kOpNotEqual, since the index plus one is
  // returned. Whole texts are compared, so < cannot hide <=.
  static constexpr std::array<std::string_view, 11> kSymbols = {"*", "+", "-",  "/",  "=", "^",
                                                                "<", ">", "<=", ">=", "<>"};
  for (size_t i = 0; i < kSymbols.size(); ++i) {
    if (t == kSymbols[i]) return static_cast<int32_t>(i + 1);
  }
  if (platform::EqualsNoCase(t, "AND")) return kOpAnd;
  if (platform::EqualsNoCase(t, "OR")) return kOpOr;
  if (platform::EqualsNoCase(t, "NOT")) return kOpNot;
  if (t == "(") return kOpOpen;
  if (t == ")") return kOpClose;
  if (t == "&") return kOpAmpersand;
  if (t == ",") return kOpComma;
  if (platform::EqualsNoCase(t, "TO")) return kOpTo;
  if (platform::EqualsNoCase(t, "STEP")) return kOpStep;
  return -1;
}

}  // namespace kq::proclang
