// The keyword and operator tables of the Basic-like language.
#pragma once

#include <cstdint>
#include <string_view>

namespace kq::proclang {

// Keyword numbers (the value of a keyword token).
enum : int32_t {
  kKwDim = 1,
  kKwIf = 2,
  kKwElseIf = 3,
  kKwElse = 4,
  kKwEndIf = 5,
  kKwFor = 6,
  kKwNext = 7,
  kKwReturn = 20,
  kKwThen = 18,
  kKwMsgBox = 14,
  kKwDimensionAll = 32,
  kKwFunction = 48,
  kKeywordCount = 48,
};

// Operator codes.
enum : int32_t {
  kOpMultiply = 1,
  kOpPlus = 2,
  kOpMinus = 3,
  kOpDivide = 4,
  kOpEqual = 5,
  kOpCaret = 6,
  kOpLess = 7,
  kOpGreater = 8,
  kOpLessEqual = 9,
  kOpGreaterEqual = 10,
  kOpNotEqual = 11,
  kOpAnd = 12,
  kOpOr = 13,
  kOpNot = 14,
  kOpOpen = 15,
  kOpClose = 16,
  kOpAmpersand = 17,
  kOpComma = 18,
  kOpTo = 19,
  kOpStep = 20,
};

// The keyword's number (1..48), or -1; letter case is ignored.
int32_t FindKeyword(std::string_view word);
// The text of keyword n; empty outside 1..48.
std::string_view KeywordText(int32_t n);
// Symbols match exactly, the words without regard to case; -1 for anything else.
int32_t OperatorCode(std::string_view text);

}  // namespace kq::proclang
