#include "server/commands/text_file_commands.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "platform/text_encoding.h"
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
bool CannotOpen(kb::tError& error, std::string_view name, const std::string& why = {}) {
  proclang::SetError(
      error, nullptr, 0,
      kb::FormatMessage(kMsgCannotOpenFile, name) + (why.empty() ? "" : " (" + why + ")"),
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

// A failed ReadRecord: a character engine text cannot hold is bad input
// data, named so that the file can be mended; anything else a read error.
bool ReadFailed(kb::tError& error, const TextFile& file) {
  if (file.refused() == 0) return Fail(error, kMsgReadingFile, kErrReadingFile);
  proclang::SetError(error, nullptr, 0,
                     std::string(kb::Message(kMsgInputFileData)) + ": " +
                         platform::CharacterName(file.refused()) + " has no Windows-1252 form",
                     kErrInputFileData);
  return false;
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

// Field `n` of the record; false when the record has fewer fields.
bool FieldOf(std::string_view record, uint16_t n, std::string_view& field) {
  for (uint16_t i = 1;; ++i) {
    const bool more = NextField(record, field);
    if (i == n) return true;
    if (!more) return false;
  }
}

// Whether a field matches the key: with a text, the field without its blanks
// and enclosing quotes equals it; else the field converts to the number.
bool FieldMatches(std::string_view field, double number, const std::string* text) {
  field = TrimField(field);
  if (text) return Unquote(field) == *text;
  double value = 0;
  return field.size() <= kFieldValueMax && ConvertDecimal(field, value) == 0 && value == number;
}

// Whether the record's field `n` matches the key; false with 272 when the
// record has fewer fields.
bool MatchesKey(std::string_view record, uint16_t n, double number, const std::string* text,
                bool& matches, kb::tError& error) {
  std::string_view field;
  if (!FieldOf(record, n, field))
    return Fail(error, kMsgInvalidFieldNumber, kErrInvalidFieldNumber);
  matches = FieldMatches(field, number, text);
  return true;
}

// Gives the fields of a taken record to the names; the last name receives
// the rest of the record.
bool StoreRecord(tKqinstance& kq, const char* names, uint16_t length, tProcContext& context,
                 kb::tError& error, std::string_view record) {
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

// ---- READLN's key index ----------------------------------------------------------
//
// The answer through the index is the answer of the scan: the first record
// whose field matches, or 272 when a record with too few fields comes first,
// or nothing. So the index keeps, per key, the first record holding it, and
// ends at the first record with too few fields, as the scan would.

// The index key of a number; false for one that no field can equal.
bool NumberKey(double value, uint64_t& key) {
  if (std::isnan(value)) return false;
  if (value == 0) value = 0;  // -0 equals 0
  key = std::bit_cast<uint64_t>(value);
  return true;
}
uint64_t TextKey(std::string_view text) {
  return std::hash<std::string_view>{}(text);
}
// The key a field gives; false when it can match no key of its kind.
bool FieldKey(std::string_view field, bool numeric, uint64_t& key) {
  field = TrimField(field);
  if (!numeric) {
    key = TextKey(Unquote(field));
    return true;
  }
  double value = 0;
  if (field.size() > kFieldValueMax || ConvertDecimal(field, value) != 0) return false;
  return NumberKey(value, key);
}

// Sorts by key and keeps the first record of each.
void KeepFirstOfEachKey(std::vector<std::pair<uint64_t, uint64_t>>& keys) {
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end(),
                         [](const auto& a, const auto& b) { return a.first == b.first; }),
             keys.end());
}

// Reads the file from its start into `index`; false on a read error.
bool BuildKeyIndex(TextFile& file, TextKeyIndex& index) {
  if (!file.Seek(0)) return false;
  std::string record;
  for (;;) {
    bool atEnd = true;
    if (!file.AtEnd(atEnd)) return false;
    if (atEnd) break;
    uint64_t offset = 0;
    if (!file.RecordOffset(offset) || !file.ReadRecord(record)) return false;
    std::string_view field;
    if (!FieldOf(record, index.field, field)) {
      index.shortAt = offset;  // no look-up gets past it
      break;
    }
    uint64_t key = 0;
    if (!FieldKey(field, index.numeric, key)) continue;
    index.keys.emplace_back(key, offset);
    if (index.keys.size() == kTextKeyIndexMaxKeys) {
      // Many lines may share few keys: count the distinct ones.
      KeepFirstOfEachKey(index.keys);
      if (index.keys.size() > kTextKeyIndexMaxKeys / 4 * 3) {
        index.tooLarge = true;
        index.keys = {};
        return true;
      }
    }
  }
  KeepFirstOfEachKey(index.keys);
  index.keys.shrink_to_fit();
  return true;
}

enum class IndexAnswer {
  kRecord,       // `record` is the one to take
  kNoRecord,     // no record matches
  kShortRecord,  // a record with too few fields comes first: 272
  kReadError,    // 249
  kScan,         // the index cannot tell: scan from the start
};

IndexAnswer LookUpByIndex(tKqinstance& kq, TextFile& file, uint16_t n, double number,
                          const std::string* text, std::string& record) {
  // The clock before the stamp: a change after it gets a later stamp.
  const int64_t now = TextFileClockNs();
  TextFileStamp stamp;
  if (!file.Stamp(stamp)) return IndexAnswer::kScan;
  TextKeyIndex* index = FindTextKeyIndex(kq, stamp, n, text == nullptr);
  if (!index) {
    if (!TextFileSettled(kq, stamp, now)) return IndexAnswer::kScan;
    TextKeyIndex built;
    built.stamp = stamp;
    built.field = n;
    built.numeric = text == nullptr;
    // A read error is left for the scan to meet and report.
    if (!BuildKeyIndex(file, built)) return IndexAnswer::kScan;
    TextFileStamp after;
    if (!file.Stamp(after) || after != stamp) return IndexAnswer::kScan;  // changed meanwhile
    index = &KeepTextKeyIndex(kq, std::move(built));
  }
  if (index->tooLarge) return IndexAnswer::kScan;

  uint64_t key = 0;
  uint64_t at = kNoTextRecord;
  if (text ? (key = TextKey(*text), true) : NumberKey(number, key)) {
    const auto found =
        std::lower_bound(index->keys.begin(), index->keys.end(), std::pair{key, uint64_t{0}});
    if (found != index->keys.end() && found->first == key) at = found->second;
  }
  const bool unmatched = at == kNoTextRecord;
  if (unmatched) {
    if (index->shortAt == kNoTextRecord) return IndexAnswer::kNoRecord;
    at = index->shortAt;
  }
  // Read the record and check it before answering: a change that the stamp
  // did not show, or two keys with one hash, fall back to the scan.
  bool atEnd = true;
  if (!file.Seek(at) || !file.AtEnd(atEnd)) return IndexAnswer::kReadError;
  if (!atEnd) {
    if (!file.ReadRecord(record)) return IndexAnswer::kReadError;
    std::string_view field;
    const bool hasField = FieldOf(record, n, field);
    if (unmatched && !hasField) return IndexAnswer::kShortRecord;
    if (!unmatched && hasField && FieldMatches(field, number, text)) return IndexAnswer::kRecord;
  }
  ForgetTextKeyIndex(kq, *index);
  return IndexAnswer::kScan;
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
    if (!file.ReadRecord(record)) return ReadFailed(error, file);
    if (matchField == 0) break;
    bool matches = false;
    if (!MatchesKey(record, matchField, matchNumber, matchText, matches, error)) return false;
    if (matches) break;
  }

  return StoreRecord(kq, names, length, context, error, record);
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
  std::string why;
  switch (OpenTextFile(kq, name, openMode, number, &why)) {
    case kTextFileDone:
      kb::SetNumericValue(kq, item, true, false, number);
      return true;
    case kTextFileWrongMode:
      return Syntax(error);
    default:
      return CannotOpen(error, name, why);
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
  // READLN reads what reaches the file, and a write may reach it now.
  ForgetTextKeyIndexes(kq, *file);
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
    return CannotOpen(error, name, file.openFailure());

  // The key is a number when it evaluates as one, else a text.
  double number = 0;
  std::string key;
  kb::tError numberError;
  const bool numeric = EvaluateNumber(kq, keyArg, context, number, numberError);
  if (!numeric && !EvaluateText(kq, keyArg, context, key, error)) return false;
  const auto n = static_cast<uint16_t>(std::trunc(field));
  const std::string* textKey = numeric ? nullptr : &key;
  std::string record;
  bool ok = true;
  switch (LookUpByIndex(kq, file, n, number, textKey, record)) {
    case IndexAnswer::kRecord:
      ok = StoreRecord(kq, rest.text, rest.length, context, error, record);
      break;
    case IndexAnswer::kNoRecord:
      break;
    case IndexAnswer::kShortRecord:
      ok = Fail(error, kMsgInvalidFieldNumber, kErrInvalidFieldNumber);
      break;
    case IndexAnswer::kReadError:
      ok = ReadFailed(error, file);
      break;
    case IndexAnswer::kScan:
      ok = file.Seek(0) ? ReadTextFileRecord(kq, rest.text, rest.length, context, error, file, n,
                                             number, textKey)
                        : Fail(error, kMsgReadingFile, kErrReadingFile);
      break;
  }
  file.Close();
  return ok;
}

}  // namespace kq::commands
