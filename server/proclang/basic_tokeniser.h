// The tokeniser of the Basic-like language: source text into the token table
// and line list of a tTokenisation, declaring variables on its stack and
// binding names to knowledge items. Raises eTokenError at the first error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "server/proclang/basic_types.h"

namespace kq::proclang {

inline constexpr size_t kBasicNameMax = 40;

void TokeniseProcedure(tTokenisation& rec, std::string_view source);
void TokeniseLine(tTokenisation& rec, std::string_view line, int32_t lineNumber);

// Splits the next word off `text`; false when the text is empty.
bool NextWord(std::string_view text, std::string_view& word, std::string_view& rest);
// `text` starts after the opening delimiter; a doubled delimiter stands for one.
bool ReadQuotedText(char delimiter, std::string_view text, std::string& content,
                    std::string_view& rest);
// `text` starts after the "["; "]]" stands for one "]".
bool ReadBracketName(std::string_view text, std::string& name, std::string_view& rest);

// Equal tokens of kinds 2 to 9 are stored once; literals never are shared.
int32_t FindOrAddToken(tTokenisation& rec, const tToken& token);
// The first token of kind 4, 8 or 9 named so, ignoring ASCII letter case; 0 when none.
int32_t FindVariableToken(const tTokenisation& rec, std::string_view name);
// For a name such as Price[i]: the token of the variable or parameter that
// the index text names, 0 when the index is digits only or names none.
int32_t ElementIndexVariable(const tTokenisation& rec, std::string_view word);
void DeleteToken(tTokenisation& rec, int32_t number);
void ClearTokens(tTokenisation& rec);

void AppendLineEntry(tTokenisation& rec, int32_t value, int32_t line);
void InsertLineEntry(tTokenisation& rec, int32_t position, int32_t value, int32_t line);
int32_t LineEntryCount(const tTokenisation& rec);

}  // namespace kq::proclang
