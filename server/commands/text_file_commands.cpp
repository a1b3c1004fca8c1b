#include "server/commands/text_file_commands.h"

#include <cmath>
#include <string>
#include <string_view>

#include "platform/paths.h"
#include "server/commands/handler_arguments.h"
#include "server/commands/text_files.h"
#include "server/commands/value_commands.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/store/messages.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/arguments.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/expression_common.h"

namespace kq::commands {

using proclang::FailWith;
using proclang::tProcContext;

namespace {

constexpr size_t kFieldValueMax = 40;  // a field for a number, date or value name
constexpr double kReadLnFieldMax = 999;

bool Syntax(kb::tError& error) {
  return FailWith(error, nullptr, 0, proclang::kMsgSyntax, proclang::kErrSyntax);
}
bool Fail(kb::tError& error, int message, int32_t number) {
  return FailWith(error, nullptr, 0, message, number);
}
bool CannotOpen(kb::tError& error, std::string_view name) {
  proclang::SetError(error, nullptr, 0, kb::FormatMessage(kMsgCannotOpenFile, name),
                     kErrCannotOpenFile);
  return false;
}

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= 32;
}
std::string_view TrimField(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}
bool IsQuote(char c) {
  return c == '\'' || c == '"';
}
std::string_view Unquote(std::string_view s) {
  if (s.size() >= 2 && IsQuote(s.front()) && s.back() == s.front())
    return s.substr(1, s.size() - 2);
  return s;
}

// Cuts the next field off the record: up to a "," or TAB outside quotes.
// False when there was none, the field then being the whole rest.
bool NextField(std::string_view& rest, std::string_view& field) {
  char quote = 0;
  for (size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (IsQuote(c)) {
      quote = c;
    } else if (c == ',' || c == '\t') {
      field = rest.substr(0, i);
      rest.remove_prefix(i + 1);
      return true;
    }
  }
  field = rest;
  rest = {};
  return false;
}

// The file a number argument names, checked for a direction; false after the
// error.
bool FileForIO(tKqinstance& kq, ArgView numberArg, tProcContext& context, uint16_t direction,
               TextFile*& file, uint16_t& code, kb::tError& error) {
  double value = 0;
  if (!EvaluateNumber(kq, numberArg, context, value, error)) return false;
  uint16_t number = 0;
  code = TextFileNumber(value, number) ? CheckTextFile(kq, number, direction, file)
                                       : uint16_t{kTextFileUnknown};
  switch (code) {
    case kTextFileUnknown:
      return Fail(error, kMsgBadFileNumber, kErrBadFileNumber);
    case kTextFileWrongMode:
      return Fail(error, kMsgWrongFileMode, kErrWrongFileMode);
    case kTextFileIoError:
      return Fail(error, kMsgReadingFile, kErrReadingFile);
    default:
      return true;
  }
}

bool InputData(kb::tError& error, ArgView name) {
  return FailWith(error, name.text, name.length, kMsgInputFileData, kErrInputFileData);
}

// Stores one field by the name's type flags.
bool StoreField(tKqinstance& kq, ArgView name, const kb::TItemRef& ref, uint32_t flags,
                std::string_view field, kb::tError& error) {
  if (!(flags & (kb::kTypeNumericKind | kb::kTypeObject))) {
    if (flags & kb::kTypeTextKind) kb::SetValueFromText(kq, ref, Unquote(TrimField(field)), true);
    return true;
  }
  const std::string_view value = Unquote(TrimField(field.substr(0, kFieldValueMax)));
  if (flags & kb::kTypeObjectWithValues) {
    // An unknown value name is bad input data, not a fault of the run.
    bool notFound = false;
    kb::SetUSCValue(kq, ref, value, 0, true, &notFound);
    return notFound ? InputData(error, name) : true;
  }
  double number = 0;
  if (flags & kb::kTypeDate) {
    if (!kb::ParseShortDate(value, number)) return InputData(error, name);
  } else if (flags & kb::kTypeNumericKind) {
    if (ConvertDecimal(value, number) != 0) return InputData(error, name);
  } else {
    return true;
  }
  kb::SetNumericValue(kq, ref, true, false, number);
  return true;
}

// Whether the record's field `n` matches the key; false with 272 when the
// record has fewer fields.
bool MatchesKey(std::string_view record, uint16_t n, double number, const std::string* text,
                bool& matches, kb::tError& error) {
  std::string_view field;
  for (uint16_t i = 1;; ++i) {
    const bool more = NextField(record, field);
    if (i == n) break;
    if (!more) return Fail(error, kMsgInvalidFieldNumber, kErrInvalidFieldNumber);
  }
  field = TrimField(field);
  if (text) {
    matches = Unquote(field) == *text;
    return true;
  }
  double value = 0;
  matches = field.size() <= kFieldValueMax && ConvertDecimal(field, value) == 0 && value == number;
  return true;
}

}  // namespace

bool ReadTextFileRecord(tKqinstance& kq, const char* names, uint16_t length, tProcContext& context,
                        kb::tError& error, TextFile& file, uint16_t matchField, double matchNumber,
                        const std::string* matchText) {
  std::string record;
  for (;;) {
    bool atEnd = true;
    if (!file.AtEnd(atEnd)) return Fail(error, kMsgReadingFile, kErrReadingFile);
    if (atEnd) return true;
    if (!file.ReadRecord(record)) return Fail(error, kMsgReadingFile, kErrReadingFile);
    if (matchField == 0) break;
    bool matches = false;
    if (!MatchesKey(record, matchField, matchNumber, matchText, matches, error)) return false;
    if (matches) break;
  }

  ArgView list{names, length};
  proclang::TrimTrailingBlanks(list.text, list.length);
  std::string_view rest = record;
  while (list.length > 0) {
    ArgView name;
    std::string_view field;
    if (proclang::NextArgument(list.text, list.length, ",", name.text, name.length)) {
      NextField(rest, field);
    } else {
      name = list;  // the last name takes the rest of the record
      list.length = 0;
      field = rest;
      rest = {};
    }
    name = TrimmedView(name);
    if (name.length == 0) continue;
    kb::TItemRef ref;
    uint32_t flags = 0;
    if (!proclang::ResolveVariable(kq, name.text, name.length, context, ref, flags, error))
      return false;
    if (!StoreField(kq, name, ref, flags, field, error)) return false;
  }
  return true;
}

bool FopenCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                  kb::tError& error) {
  ArgView rest{text, length}, nameArg, modeArg;
  if (!TakeNextArgument(rest, nameArg, false) || !TakeNextArgument(rest, modeArg, false))
    return Syntax(error);
  std::string name;
  double mode = 0;
  if (!EvaluateText(kq, nameArg, context, name, error) ||
      !EvaluateNumber(kq, modeArg, context, mode, error))
    return false;
  kb::TItemRef item;
  if (!ResolveTyped(kq, rest, context, kb::kTypeNumericKind, kMsgNotNumericType, kErrNotNumericType,
                    item, error))
    return false;
  const double whole = std::isfinite(mode) ? std::trunc(mode) : 0;
  const uint16_t openMode = whole >= 1 && whole <= 3 ? static_cast<uint16_t>(whole) : 0;
  uint16_t number = 0;
  switch (OpenTextFile(kq, name, openMode, number)) {
    case kTextFileDone:
      kb::SetNumericValue(kq, item, true, false, number);
      return true;
    case kTextFileWrongMode:
      return Syntax(error);
    default:
      return CannotOpen(error, name);
  }
}

bool FcloseCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                   kb::tError& error) {
  double value = 0;
  if (!EvaluateNumber(kq, {text, length}, context, value, error)) return false;
  uint16_t number = 0;
  const uint16_t code =
      TextFileNumber(value, number) ? CloseTextFile(kq, number) : uint16_t{kTextFileUnknown};
  if (code == kTextFileUnknown) return Fail(error, kMsgBadFileNumber, kErrBadFileNumber);
  // A close that could not write the rest of the data is a write error.
  if (code == kTextFileIoError) return Fail(error, kMsgFileWrite, kErrFileWrite);
  return true;
}

bool FresetCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                   kb::tError& error) {
  double value = 0;
  if (!EvaluateNumber(kq, {text, length}, context, value, error)) return false;
  uint16_t number = 0;
  if (!TextFileNumber(value, number) || !FindTextFile(kq, number))
    return Fail(error, kMsgBadFileNumber, kErrBadFileNumber);
  const bool reading = FindTextFile(kq, number)->mode() == kTextFileRead;
  switch (ResetTextFile(kq, number)) {
    case kTextFileDone:
      return true;
    case kTextFileWrongMode:
      return Fail(error, kMsgWrongFileMode, kErrWrongFileMode);
    default:
      return reading ? Fail(error, kMsgReadingFile, kErrReadingFile)
                     : Fail(error, kMsgFileWrite, kErrFileWrite);
  }
}

bool FreadCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                  kb::tError& error) {
  ArgView rest{text, length}, numberArg, endArg;
  if (!TakeNextArgument(rest, numberArg, false)) return Syntax(error);
  TextFile* file = nullptr;
  uint16_t code = 0;
  if (!FileForIO(kq, numberArg, context, kTextFileRead, file, code, error)) return false;
  if (!TakeNextArgument(rest, endArg, false)) return Syntax(error);
  kb::TItemRef endItem;
  if (!ResolveTyped(kq, endArg, context, kb::kTypeNumericKind, kMsgNotNumericType,
                    kErrNotNumericType, endItem, error))
    return false;
  const bool atEnd = code == kTextFileAtEnd;
  kb::SetNumericValue(kq, endItem, true, false, atEnd ? 1 : 0);
  if (atEnd) return true;
  return ReadTextFileRecord(kq, rest.text, rest.length, context, error, *file, 0, 0, nullptr);
}

bool FwriteCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                   kb::tError& error) {
  ArgView rest{text, length}, numberArg;
  proclang::TrimTrailingBlanks(rest.text, rest.length);
  if (!TakeNextArgument(rest, numberArg, false)) {
    numberArg = rest;
    rest.length = 0;
  }
  TextFile* file = nullptr;
  uint16_t code = 0;
  if (!FileForIO(kq, numberArg, context, kTextFileWrite, file, code, error)) return false;
  while (rest.length > 0) {
    ArgView argument;
    if (!TakeNextArgument(rest, argument, false)) {
      argument = rest;
      rest.length = 0;
    }
    proclang::TrimLeadingBlanks(argument.text, argument.length);
    std::string value;
    if (!EvaluateText(kq, argument, context, value, error)) return false;
    if (!file->Write(value)) return Fail(error, kMsgFileWrite, kErrFileWrite);
  }
  if (!file->Write("\r\n")) return Fail(error, kMsgFileWrite, kErrFileWrite);
  return true;
}

bool ReadLnCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                   kb::tError& error) {
  ArgView rest{text, length}, fileArg, fieldArg, keyArg;
  if (!TakeRequiredArgument(rest, fileArg, error) || !TakeRequiredArgument(rest, fieldArg, error))
    return false;
  std::string name;
  double field = 0;
  if (!EvaluateText(kq, fileArg, context, name, error) ||
      !EvaluateNumber(kq, fieldArg, context, field, error))
    return false;
  if (!(field >= 1 && field < kReadLnFieldMax + 1))
    return Fail(error, kMsgInvalidFieldNumber, kErrInvalidFieldNumber);
  if (!TakeRequiredArgument(rest, keyArg, error)) return false;

  std::string path;
  TextFile file;
  if (TrimField(name).empty() || !platform::ApplicationFilePath(name, path) ||
      !file.Open(path, kTextFileRead))
    return CannotOpen(error, name);

  // The key is a number when it evaluates as one, else a text.
  double number = 0;
  std::string key;
  kb::tError numberError;
  const bool numeric = EvaluateNumber(kq, keyArg, context, number, numberError);
  if (!numeric && !EvaluateText(kq, keyArg, context, key, error)) return false;
  const bool ok = ReadTextFileRecord(kq, rest.text, rest.length, context, error, file,
                                     static_cast<uint16_t>(std::trunc(field)), number,
                                     numeric ? nullptr : &key);
  file.Close();
  return ok;
}

}  // namespace kq::commands
