// Variable files: WRITEVARIABLES saves the values of named items as lines
// `name,value,(TYPE)` and READVARIABLES assigns every line's value to the
// item it names, in this or another application.
//
// Texts are written in double quotes with "\" doubled and line breaks
// escaped (CR LF as \n, a lone CR as \r, a lone LF as \l), so a value never
// breaks its line. The type part is recognised only at the end of a line and
// outside a quoted value; multi-select values are split only at commas
// outside quotes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/kb/store/error_record.h"

namespace kq {
struct tKqinstance;
}

namespace kq::proclang {
struct tProcContext;
}

namespace kq::commands {

// The longest line the reader takes; a longer one is an error of its line.
inline constexpr size_t kVariableLineMax = 256 * 1024;
// The largest file the reader takes, as the statements that read data files.
inline constexpr uint64_t kVariableFileMax = uint64_t{16} << 20;

// The type word of an item's flags ("LIST", "BOOLEAN", "NUMERIC", "DATE",
// "NUMERIC_ARRAY", "STRING_ARRAY"), else empty.
std::string VariableTypeName(uint32_t flags);
// The number of the flag bit a type word stands for (1 LIST ... 14
// STRING_ARRAY); 0 for an unknown word. Letters compare exactly.
uint16_t VariableTypeCode(std::string_view word);

std::string EscapeVariableText(std::string_view text);
// Undoes the escapes; any other backslash stays.
std::string UnescapeVariableText(std::string_view text);

// One line as the reader takes it apart (views into the line).
struct VariableLine {
  std::string_view name;
  std::string_view value;
  bool typed = false;  // a trailing "(" TYPE ")" was found
  std::string_view typeWord;
};
// False when no "," follows the name. The line has no trailing blanks.
bool SplitVariableLine(std::string_view line, VariableLine& parts);
// A multi-select value part split at commas outside quotes.
std::vector<std::string_view> SplitSelectedValues(std::string_view value);
// Trimmed; a value enclosed in the same quote loses it and keeps what the
// quotes hold as written.
std::string_view UnquoteVariableValue(std::string_view value);

// WRITEVARIABLES file sep item [, item]...
bool WriteVariablesCommand(tKqinstance& kq, const char* text, uint16_t length,
                           proclang::tProcContext& context, kb::tError& error);
// READVARIABLES file [, status item]
bool ReadVariablesCommand(tKqinstance& kq, const char* text, uint16_t length,
                          proclang::tProcContext& context, kb::tError& error);

}  // namespace kq::commands
