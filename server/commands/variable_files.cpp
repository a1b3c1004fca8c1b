/*
 * Saves the values of items to a text file, one line per item, and loads such a file back into the
 * running procedure's items. A line is the item's name, a comma, its value and, unless the item
 * takes several values at once, a type word in brackets. The writer gathers the lines in memory
 * and then replaces the file; the reader takes one line at a time, splits it, resolves the name
 * and stores the value by the item's own type flags. Escaping and quoting come in pairs, so a
 * change to one side needs the same change to the other. An optional status item decides whether a
 * bad line ends the reading command with an error or is only noted there.
 */
#include "server/commands/variable_files.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <exception>

#include "platform/paths.h"
#include "platform/whole_files.h"
#include "server/commands/handler_arguments.h"
#include "server/commands/text_file_commands.h"
#include "server/commands/text_files.h"
#include "server/commands/value_commands.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/value_list.h"
#include "server/kb/store/messages.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/arguments.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/expression_common.h"

namespace kq::commands {

using proclang::FailWith;
using proclang::tProcContext;

namespace {

constexpr size_t kTypedLineMax = 100;  // value and type part of a typed item
constexpr size_t kValueNameMax = 100;  // one quoted value of a multi-selection
constexpr size_t kTypedValueMax = 42;  // longer values of typed items stop the reading
// Used where no item-specific number of decimals is asked for: 1.5 is written as 1.50000000.
constexpr int kWideDecimals = 8;

// The code is a bit position, not a flag: the reader tests 1u << code against the item's flags, so
// NUMERIC with code 3 tests the flag 8. No word may have code 0, which stands for an unknown word.
struct TypeWord {
  const char* word;
  uint16_t code;
};
constexpr TypeWord kTypeWords[] = {
    {"LIST", 1}, {"BOOLEAN", 2},        {"NUMERIC", 3},
    {"DATE", 4}, {"NUMERIC_ARRAY", 13}, {"STRING_ARRAY", 14},
};

// The cast matters where char is signed: without it bytes above 127 would be negative and be
// trimmed as blanks.
bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= 32;
}
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}
bool IsQuote(char c) {
  return c == '"' || c == '\'';
}
bool IsTypeWordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// std::to_chars writes a point whatever the locale, so files read back the same everywhere. The
// largest double has 309 digits before the point, which leaves room in the buffer for the sign,
// the point and the usual decimals; if the buffer is still too small the result is empty.
std::string Fixed(double value, int decimals) {
  char buffer[400];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return std::string();
  return std::string(buffer, end);
}

// Quotes inside the text are left as they are. UnquoteVariableValue takes off just the outer pair,
// so a single text holding quotes comes back whole.
std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.append(1, '"').append(text).append(1, '"');
  return quoted;
}

}  // namespace

// The first flag that matches wins, so the order counts when an item carries several. An item with
// none of these flags gets an empty word, which is written as "()" and which the reader accepts
// without a type check.
std::string VariableTypeName(uint32_t flags) {
  if (flags & kb::kTypeList) return "LIST";
  if (flags & kb::kTypeBoolean) return "BOOLEAN";
  if (flags & kb::kTypeNumeric) return "NUMERIC";
  if (flags & kb::kTypeDate) return "DATE";
  if (flags & kb::kTypeNumericArray) return "NUMERIC_ARRAY";
  if (flags & kb::kTypeTextArray) return "STRING_ARRAY";
  return std::string();
}

// The comparison is exact, upper case included; "numeric" gives 0 like any unknown word.
uint16_t VariableTypeCode(std::string_view word) {
  for (const TypeWord& t : kTypeWords)
    if (word == t.word) return t.code;
  return 0;
}

// Keeps a text on one line of the file: CR LF becomes \n, a lone CR \r, a lone LF \l, and a
// backslash is doubled so that it can't be taken for the start of one of these. The pair has to be
// tested before the lone CR, or it would come back as two separate codes.
std::string EscapeVariableText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += "\\n";
      // The LF belongs to the pair just written; without the step it would be written again as \l.
      ++i;
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\l";
    } else {
      out += c;
    }
  }
  return out;
}

std::string UnescapeVariableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A backslash at the very end has nothing to combine with and is kept.
    if (c != '\\' || i + 1 == text.size()) {
      out += c;
      continue;
    }
    switch (text[i + 1]) {
      case 'n':
        out += "\r\n";
        break;
      case 'r':
        out += '\r';
        break;
      case 'l':
        out += '\n';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        out += c;  // any other backslash stays
        // Continues the loop, not the switch, and so passes over the extra step below: the
        // character after the backslash is then read in its own right. The text \x thus stays \x.
        continue;
    }
    ++i;
  }
  return out;
}

// False only when no name can be split off. A line whose end doesn't look like a type part still
// succeeds, untyped, with everything after the name's comma as its value.
bool SplitVariableLine(std::string_view line, VariableLine& parts) {
  parts = VariableLine();
  const char* rest = line.data();
  uint32_t restLength = static_cast<uint32_t>(line.size());
  const char* name = nullptr;
  uint32_t nameLength = 0;
  if (line.size() > UINT32_MAX ||
      !proclang::NextArgument32(rest, restLength, ",", name, nameLength))
    return false;
  parts.name = Trim({name, nameLength});
  std::string_view value(rest, restLength);
  parts.value = value;

  // The type part: "(" WORD ")" ending the line, after a "," or alone, and
  // not inside a quoted value.
  if (value.empty() || value.back() != ')') return true;
  // Searching from the end finds the type part even when the value has brackets too. For
  // 5,(NUMERIC) the bracket is at 2, the word is the 7 characters from 3, and the value before the
  // comma is 5.
  const size_t open = value.rfind('(');
  if (open == std::string_view::npos) return true;
  const std::string_view word = value.substr(open + 1, value.size() - open - 2);
  for (char c : word)
    if (!IsTypeWordChar(c)) return true;
  std::string_view before;
  if (open > 0) {
    if (value[open - 1] != ',') return true;
    before = value.substr(0, open - 1);
  }
  const std::string_view trimmed = Trim(before);
  // A value that opens a quote and doesn't close it before the comma means that the bracket is
  // still inside the quoted text, so the line is left untyped.
  if (!trimmed.empty() && IsQuote(trimmed.front()) &&
      (trimmed.size() < 2 || trimmed.back() != trimmed.front()))
    return true;
  parts.value = before;
  parts.typed = true;
  parts.typeWord = word;
  return true;
}

// Commas inside quotes don't split: "a,b","c" gives two pieces, each still with its quotes. The
// result has at least one piece, an empty one for empty input, and a quote left open runs to the
// end. The pieces are views into the argument, which must outlive them.
std::vector<std::string_view> SplitSelectedValues(std::string_view value) {
  std::vector<std::string_view> values;
  char quote = 0;
  size_t start = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (IsQuote(c)) {
      quote = c;
    } else if (c == ',') {
      values.push_back(value.substr(start, i - start));
      start = i + 1;
    }
  }
  values.push_back(value.substr(start));
  return values;
}

std::string_view UnquoteVariableValue(std::string_view value) {
  value = Trim(value);
  // What the quotes hold is the value as written: blanks inside are the
  // value's own.
  if (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value;
}

// ---- WRITEVARIABLES ---------------------------------------------------------------

namespace {

// The line of one item; false after the error.
bool VariableFileLine(tKqinstance& kq, ArgView where, const kb::TItemRef& ref, uint32_t flags,
                      std::string& line, kb::tError& error) {
  std::string name;
  kb::GetItemName(kq, ref, name);
  if (flags & kb::kTypeArray) {
    int32_t row = 0, column = 0;
    kb::GetRefArrayCell(ref, row, column);
    name.append(1, '[').append(std::to_string(row)).append(1, ',');
    name.append(std::to_string(column)).append(1, ']');
  }
  line = name + ",";

  // Written without a type part, as the item's own flags tell the reader to split the list. This
  // comes before the other kinds because such an item has several values to write.
  if (flags & kb::kTypeMultiSelect) {
    kb::TValueList list;
    kb::GetSelectedValues(kq, ref, list);
    for (size_t i = 0; i < list.entries.size(); ++i) {
      if (i) line += ',';
      line += Quoted(std::string_view(list.entries[i].name).substr(0, kValueNameMax));
    }
    kb::FreeValueList(list);
    return true;
  }
  if (flags & kb::kTypeArray) {
    // The cell is checked before its value is read; a cell outside its array ends the command with
    // an error placed at the item.
    if (!kb::IsArrayRefInRange(kq, ref))
      return FailWith(error, where.text, where.length, proclang::kMsgOutOfRange,
                      proclang::kErrOutOfRange);
    if (flags & kb::kTypeTextArray) {
      std::string text;
      kb::GetValueText(kq, ref, text);
      line += Quoted(EscapeVariableText(text)) + ",(STRING_ARRAY)";
    } else {
      double number = 0;
      kb::GetNumericValue(kq, ref, number);
      line += Fixed(number, kb::GetDecimalPlaces(kq, ref)) + ",(" +
              ((flags & kb::kTypeNumericArray) ? "NUMERIC_ARRAY" : "") + ")";
    }
    return true;
  }
  if (flags & kb::kTypeTextScalar) {
    std::string text;
    kb::GetValueText(kq, ref, text);
    line += Quoted(EscapeVariableText(text)) + ",(" + VariableTypeName(flags) + ")";
    return true;
  }
  // An unknown value is written empty, which reads back as nothing stored.
  std::string value;
  double number = 0;
  // In this chain the value stays empty when the read fails, so only the type part follows the
  // comma. Objects with values are quoted, since their names may hold commas; numbers and dates
  // are not.
  if (flags & kb::kTypeObjectWithValues) {
    int32_t id = 0;
    if (kb::GetSelectedValue(kq, ref, value, id)) value = Quoted(value);
  } else if (flags & kb::kTypeNumeric) {
    if (kb::GetNumericValue(kq, ref, number)) value = Fixed(number, kb::GetDecimalPlaces(kq, ref));
  } else if (flags & kb::kTypeDate) {
    if (kb::GetNumericValue(kq, ref, number)) value = kb::FormatShortDate(number);
  } else if (flags & (kb::kTypeObjectMethod | kb::kTypeNumericScalar)) {
    // Number variables too, which the reader takes as numbers.
    if (kb::GetNumericValue(kq, ref, number)) value = Fixed(number, kWideDecimals);
  }
  // The limit covers value and type part together, not the item's name.
  line += (value + ",(" + VariableTypeName(flags) + ")").substr(0, kTypedLineMax);
  return true;
}

}  // namespace

// The first argument is a text expression for the file name, the others are the items. Without
// items an empty file is written.
bool WriteVariablesCommand(tKqinstance& kq, const char* text, uint16_t length,
                           tProcContext& context, kb::tError& error) {
  ArgView rest{text, length}, fileArg;
  if (!TakeRequiredArgument(rest, fileArg, error)) return false;
  std::string name;
  if (!EvaluateText(kq, fileArg, context, name, error)) return false;
  std::string path;
  if (!platform::ApplicationFilePath(name, path))
    return FailWith(error, nullptr, 0, kMsgCannotCreateFile, kErrCannotCreateFile);

  // The lines are gathered first and the file replaced whole, so that a full
  // disk leaves the old file as it was.
  std::string lines;
  bool resolved = true;
  while (rest.length > 0) {
    ArgView item;
    // No further comma: what is left is the last item, and setting the length to 0 ends the loop
    // after it.
    if (!TakeNextArgument(rest, item, false)) {
      item = rest;
      rest.length = 0;
    }
    item = TrimmedView(item);
    kb::TItemRef ref;
    uint32_t flags = 0;
    std::string line;
    if (!ResolveTyped(kq, item, context, kb::kTypeObject | kb::kTypeArray | kb::kTypeVariable,
                      kMsgNotKnowledgeObject, kErrNotKnowledgeObject, ref, error, &flags) ||
        !VariableFileLine(kq, item, ref, flags, line, error)) {
      resolved = false;  // the file is written with the lines before it
      break;
    }
    lines += line + "\r\n";
  }
  std::string why;
  if (!platform::WriteWholeFile(path, lines, &why)) {
    if (!resolved) return false;  // the item's error is the one to tell
    // Read straight after the failed write, before another call can change it. A full disk, an
    // exceeded quota or size limit and a device error are told as write errors, anything else as a
    // file that can't be created.
    const int failure = errno;
    if (failure != ENOSPC && failure != EFBIG && failure != EDQUOT && failure != EIO) {
      proclang::SetError(
          error, nullptr, 0,
          std::string(kb::Message(kMsgCannotCreateFile)) + " : " + name + " (" + why + ")",
          kErrCannotCreateFile);
      return false;
    }
    proclang::SetError(error, nullptr, 0,
                       std::string(kb::Message(kMsgFileWrite)) + " : " + name + " (" + why + ")",
                       kErrFileWrite);
    return false;
  }
  return resolved;
}

// ---- READVARIABLES ----------------------------------------------------------------

namespace {

// kNext goes on with the following line, kStop ends the reading at this one, and kFailed means
// that the error record is already filled. kFailed arises only without a status item.
enum class LineOutcome { kNext, kStop, kFailed };

// Stores the lines of one file, keeping references to the caller's context, error record and
// status item, which must outlive it. A null status means that the command was given none.
class VariableFileReader {
 public:
  VariableFileReader(tKqinstance& kq, tProcContext& context, kb::tError& error,
                     const kb::TItemRef* status)
      : kq_(kq), context_(context), error_(error), status_(status) {}

  // A line's error that reading goes on after: with a status item its number
  // is kept there, without one the command fails.
  bool Recoverable(int32_t line) {
    if (!status_) return FailWith(error_, nullptr, 0, kMsgInputFileData, kErrInputFileData);
    kb::SetNumericValue(kq_, *status_, true, false, line);
    return true;
  }

  LineOutcome ReadLine(std::string_view line, int32_t number) {
    line = TrimTrailing(line);
    if (line.empty()) return LineOutcome::kNext;
    VariableLine parts;
    if (!SplitVariableLine(line, parts)) return LineOutcome::kStop;
    kb::TItemRef ref;
    uint32_t flags = 0;
    // Takes the resolver's own error, so that error_ is untouched when reading goes on; without a
    // status item Recoverable fills it instead.
    kb::tError unknown;
    if (parts.name.empty() || parts.name.size() > UINT16_MAX ||
        !proclang::ResolveVariable(kq_, parts.name.data(), static_cast<uint16_t>(parts.name.size()),
                                   context_, ref, flags, unknown))
      return Recoverable(number) ? LineOutcome::kNext : LineOutcome::kFailed;
    // A wrong or unknown type word is noted like other bad lines, but with a status item the value
    // is still stored below, by the item's flags and not by the word.
    if (parts.typed && !parts.typeWord.empty()) {
      const uint16_t code = VariableTypeCode(parts.typeWord);
      if ((code == 0 || !(flags & (1u << code))) && !Recoverable(number))
        return LineOutcome::kFailed;
    }
    if ((flags & kb::kTypeArray) && !kb::IsArrayRefInRange(kq_, ref)) return LineOutcome::kStop;

    std::vector<std::string_view> values;
    if (flags & kb::kTypeMultiSelect)
      values = SplitSelectedValues(parts.value);
    else
      values.push_back(parts.value);
    // Shared by all values of the line, growing with each one stored. The loop leaves by break so
    // that the list is freed on a stop or failure too.
    kb::TValueList selection;
    selection.mode = kb::kValueListNames;
    LineOutcome outcome = LineOutcome::kNext;
    for (std::string_view raw : values) {
      outcome = StoreValue(ref, flags, UnquoteVariableValue(raw), number, selection);
      if (outcome != LineOutcome::kNext) break;
    }
    kb::FreeValueList(selection);
    return outcome;
  }

 private:
  static std::string_view TrimTrailing(std::string_view s) {
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
  }

  LineOutcome StoreValue(const kb::TItemRef& ref, uint32_t flags, std::string_view value,
                         int32_t number, kb::TValueList& selection) {
    const auto recoverable = [&] {
      return Recoverable(number) ? LineOutcome::kNext : LineOutcome::kFailed;
    };
    // Anything that is neither an object nor a number is taken as text: it has no length limit
    // here, and an empty value is stored as an empty text. For the other kinds an empty value
    // leaves the item unchanged.
    if (!(flags & (kb::kTypeObject | kb::kTypeNumericArray | kb::kTypeNumericScalar))) {
      kb::SetValueFromText(kq_, ref, UnescapeVariableText(value), true);
      return LineOutcome::kNext;
    }
    if (value.size() > kTypedValueMax) return LineOutcome::kStop;
    if (value.empty()) return LineOutcome::kNext;
    double n = 0;
    if (flags & kb::kTypeDate) {
      if (!kb::ParseShortDate(value, n)) return recoverable();
      kb::SetNumericValue(kq_, ref, true, false, n);
    } else if (flags & (kb::kTypeNumericArray | kb::kTypeNumericScalar | kb::kTypeNumeric)) {
      if (ConvertDecimal(value, n) != 0) return recoverable();
      kb::SetNumericValue(kq_, ref, true, false, n);
    } else if ((flags & kb::kTypeObjectWithValues) && (flags & kb::kTypeMultiSelect)) {
      // The whole list so far is assigned again for each value: red, then red and blue. A name
      // that is refused is taken out before the next assignment, or it would make every later one
      // fail as well.
      kb::AddToValueList(selection, 0, value, 0);
      try {
        kb::AssignUSCValues(kq_, ref, selection, true);
      } catch (const std::exception&) {
        // A name the object does not have: the others stay selected.
        kb::RemoveFromValueListByName(selection, value);
        kb::AssignUSCValues(kq_, ref, selection, true);
        return recoverable();
      }
    } else if (flags & kb::kTypeObjectWithValues) {
      bool notFound = false;
      kb::TrySetUSCValue(kq_, ref, value, 0, true, &notFound);
      if (notFound) return recoverable();
    }
    return LineOutcome::kNext;
  }

  tKqinstance& kq_;
  tProcContext& context_;
  kb::tError& error_;
  const kb::TItemRef* status_;
};

}  // namespace

// The status item, when given, ends as -1 if the file can't be opened, 0 if all lines were stored,
// or the number of the last bad line. Lines stored before a stop or an error keep their effect.
bool ReadVariablesCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                          kb::tError& error) {
  ArgView rest{text, length}, fileArg;
  // A comma after the file name means that a status item follows; otherwise the whole argument is
  // the file name.
  bool hasStatus = TakeNextArgument(rest, fileArg, false);
  if (!hasStatus) fileArg = rest;
  std::string name;
  if (!EvaluateText(kq, fileArg, context, name, error)) return false;
  kb::TItemRef status;
  // Resolved before the file is opened, so that a wrong status item fails the command with nothing
  // read.
  if (hasStatus && !ResolveTyped(kq, rest, context, kb::kTypeNumericKind, kMsgNotNumericType,
                                 kErrNotNumericType, status, error))
    return false;

  std::string path;
  TextFile file;
  bool opened = platform::ApplicationFilePath(name, path) && file.Open(path, kTextFileRead);
  // A file larger than any variable file is refused before it is read, as
  // the other statements' readers refuse theirs: a 2 GB sparse file would
  // otherwise be read to its end, one cut line after another.
  std::string why = file.openFailure();
  if (TextFileStamp stamp;
      opened && file.Stamp(stamp) && static_cast<uint64_t>(stamp.size) > kVariableFileMax) {
    file.Close();
    opened = false;
    why = "larger than " + std::to_string(kVariableFileMax) + " bytes";
  }
  if (!opened) {
    if (!hasStatus) {
      proclang::SetError(
          error, nullptr, 0,
          kb::FormatMessage(kMsgCannotOpenFile, name) + (why.empty() ? "" : " (" + why + ")"),
          kErrCannotOpenFile);
      return false;
    }
    kb::SetNumericValue(kq, status, true, false, -1);
    return true;
  }
  // Must come before the first line is read, or it would wipe out a line number noted there.
  if (hasStatus) kb::SetNumericValue(kq, status, true, false, 0);

  VariableFileReader reader(kq, context, error, hasStatus ? &status : nullptr);
  std::string line;
  for (int32_t number = 1;; ++number) {
    bool atEnd = true;
    bool cut = false;
    // A failing read is an error even with a status item, unlike a file that can't be opened.
    if (!file.AtEnd(atEnd) || (!atEnd && !file.ReadRecord(line, kVariableLineMax, &cut)))
      return FailWith(error, nullptr, 0, kMsgReadingFile, kErrReadingFile);
    if (atEnd) break;
    if (cut) {
      // Too long to be a line of ours: skip the rest of it.
      std::string tail;
      // Reading the tail within the same pass keeps the count right: an overlong line counts as
      // one, and the number noted is its own.
      while (cut)
        if (!file.ReadRecord(tail, kVariableLineMax, &cut))
          return FailWith(error, nullptr, 0, kMsgReadingFile, kErrReadingFile);
      if (!reader.Recoverable(number)) return false;
      continue;
    }
    switch (reader.ReadLine(line, number)) {
      case LineOutcome::kNext:
        break;
      case LineOutcome::kFailed:
        return false;
      case LineOutcome::kStop:
        // With a status item a stop counts as success for the command; the line number is the only
        // sign that the rest of the file was not read.
        if (hasStatus) {
          kb::SetNumericValue(kq, status, true, false, number);
          return true;
        }
        proclang::SetError(error, text, length,
                           kb::FormatMessage(kMsgInvalidEntryInFile, std::to_string(number)),
                           kErrInvalidEntryInFile);
        return false;
    }
  }
  return true;
}

}  // namespace kq::commands
