#include "server/commands/cud_statements.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/text_case.h"
#include "platform/text_encoding.h"
#include "platform/whole_files.h"
#include "server/commands/handler_arguments.h"
#include "server/commands/ole_objects.h"
#include "server/commands/upcalls.h"
#include "server/commands/value_statements.h"
#include "server/kb/items/item_table.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/store/messages.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/arguments.h"
#include "server/proclang/error_numbers.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/expression_common.h"
#include "server/proclang/proc_context.h"

namespace kq::commands {

namespace {

// A statement's text never exceeds what a 16-bit view holds.
constexpr size_t kCudStatementMax = 65535;
// The most a data file read by these statements may hold, as the list
// reader's own bound.
constexpr size_t kDataFileMax = size_t{16} << 20;
constexpr size_t kWordMax = 255;

bool Syntax(kb::tError& error, ArgView place = {}) {
  return proclang::FailWith(error, place.text, place.length, proclang::kMsgSyntax,
                            proclang::kErrSyntax);
}

// `why` is the system's reason, when there is one ("no space left on device").
bool CannotOpen(kb::tError& error, ArgView place, const std::string& fileName,
                const std::string& why = {}) {
  std::string message = kb::FormatMessage(kMsgCannotOpenFile, fileName);
  if (!why.empty()) message += " (" + why + ")";
  proclang::SetError(error, place.text, place.length, std::move(message), kErrCannotOpenFile);
  return false;
}

// A message of its own that names no place in the text: the error keeps the
// one the runner set (the whole command), as the file statements' errors do.
bool InvalidCud(kb::tError& error, std::string message) {
  proclang::SetError(error, nullptr, 0, std::move(message), kErrInvalidCud);
  return false;
}

// The next argument up to "," outside quotes and brackets, or the rest.
ArgView TakeArgumentOrRest(ArgView& rest) {
  ArgView argument;
  if (proclang::NextArgument(rest.text, rest.length, ",", argument.text, argument.length))
    return argument;
  argument = rest;
  rest.text += rest.length;
  rest.length = 0;
  return argument;
}

ArgView LeadingTrimmed(ArgView view) {
  proclang::TrimLeadingBlanks(view.text, view.length);
  return view;
}

// Blanks as the command language counts them (a line's end among them).
std::string Trim(std::string_view s) {
  return std::string(kb::TrimBlanks(s));
}

// A keyword argument: cut to 255, blanks removed, upper-cased.
std::string Word(ArgView view) {
  return platform::UpperCase(Trim(view.str().substr(0, kWordMax)));
}

// "XML" or "TXT"; false for any other word.
bool FormatWord(const std::string& word, bool& xml) {
  if (word != "XML" && word != "TXT") return false;
  xml = word == "XML";
  return true;
}

// A written text stops at its first NUL, as a text variable holds it.
void StoreText(tKqinstance& kq, const kb::TItemRef& ref, const std::string& text) {
  kb::SetValueFromText(kq, ref, std::string_view(text.c_str()), true);
}

bool ResolveTextVariable(tKqinstance& kq, ArgView name, proclang::tProcContext& context,
                         kb::TItemRef& ref, kb::tError& error) {
  return ResolveTyped(kq, name, context, kb::kTypeTextKind, kMsgNotStringVariable,
                      kErrNotStringVariable, ref, error);
}

// Creates or replaces the file with the text as one line; a failure leaves
// the old file whole and says why.
bool WriteCudFile(const std::string& fileName, const std::string& text, std::string& why) {
  std::string path;
  if (!platform::ApplicationFilePath(fileName, path)) return false;
  return platform::WriteWholeFile(path, std::string(text.c_str()) + "\r\n", &why);
}

bool ReadFileText(const std::string& fileName, std::string& bytes, std::string& why) {
  std::string path;
  return platform::ApplicationFilePath(fileName, path) &&
         platform::ReadWholeFile(path, bytes, kDataFileMax, &why);
}

// The file's lines (CR LF, LF or CR ended), without their ends.
std::vector<std::string_view> Lines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = bytes.size();
    lines.push_back(bytes.substr(start, end - start));
    if (end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size() &&
        bytes[end + 1] == '\n')
      ++end;
    start = end + 1;
  }
  return lines;
}

// The first line of a CUD text file. The writer puts a text value's line
// breaks into the file as they are, inside its apostrophes: a line break
// there belongs to the value, not to the end of the line.
std::string_view FirstCudLine(std::string_view bytes) {
  bool quoted = false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\'') quoted = !quoted;
    if (!quoted && (bytes[i] == '\r' || bytes[i] == '\n')) return bytes.substr(0, i);
  }
  return bytes;
}

// The bytes of a CUD XML file: the UTF-8 form of `xml` (engine text) under a
// declaration of that encoding, which the engine's reader and other XML
// readers both follow.
std::string CudXmlFileBytes(std::string_view xml) {
  constexpr std::string_view kPlain = "<?xml version=\"1.0\"?>";
  if (xml.starts_with(kPlain)) xml.remove_prefix(kPlain.size());
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + platform::Cp1252ToUtf8(xml);
}

bool ExposedToText(tKqinstance& kq, const char* text, uint16_t length,
                   proclang::tProcContext& context, kb::tError& error, bool toFile) {
  ArgView rest{text, length};
  ArgView target;
  if (!proclang::NextArgument(rest.text, rest.length, ",", target.text, target.length))
    return Syntax(error);
  kb::TItemRef ref;
  std::string fileName;
  if (!toFile) {
    if (!ResolveTextVariable(kq, target, context, ref, error)) return false;
  } else if (!EvaluateText(kq, target, context, fileName, error)) {
    return false;
  }
  const ArgView format = TrimmedView(rest);
  bool xml = false;
  if (format.length && !FormatWord(platform::UpperCase(Trim(format.str().substr(0, 3))), xml))
    return Syntax(error, format);
  const std::string written = dialogs::WriteExposedCud(kq, xml);
  if (!toFile) {
    StoreText(kq, ref, written);
    return true;
  }
  // The XML file is written in UTF-8 and says so: bytes in Windows-1252 under
  // a declaration naming no encoding are invalid to any XML reader. The text
  // form is engine text as it stands, as it is read back.
  const std::string bytes = xml ? CudXmlFileBytes(written) : written;
  if (std::string why; !WriteCudFile(fileName, bytes, why))
    return CannotOpen(error, format, fileName, why);
  return true;
}

bool ExposedFromText(tKqinstance& kq, const char* text, uint16_t length,
                     proclang::tProcContext& context, kb::tError& error, bool fromFile) {
  ArgView rest{text, length};
  const ArgView source = TakeArgumentOrRest(rest);
  bool xml = false;
  rest = TrimmedView(rest);
  if (rest.length) {
    ArgView after = rest;
    const ArgView first = TakeArgumentOrRest(after);
    if (FormatWord(Word(first), xml)) rest = after;
  }
  std::string sourceText;
  if (!EvaluateText(kq, source, context, sourceText, error)) return false;
  std::string unknownNames;
  if (xml) {
    dialogs::ReadExposedCud(kq, true, sourceText, fromFile, unknownNames);
  } else if (fromFile) {
    std::string bytes;
    if (std::string why; !ReadFileText(sourceText, bytes, why))
      return CannotOpen(error, TrimmedView(source), sourceText, why);
    dialogs::ReadExposedCud(kq, false, FirstCudLine(bytes), false, unknownNames);
  } else {
    dialogs::ReadExposedCud(kq, false, sourceText, false, unknownNames);
  }
  rest = LeadingTrimmed(rest);
  if (!rest.length) return true;
  ArgView after = rest;
  ArgView variable;
  if (proclang::NextArgument(after.text, after.length, ",", variable.text, variable.length)) {
    const ArgView flag = LeadingTrimmed(variable);
    if (flag.length && (flag.text[0] == '0' || flag.text[0] == '1'))
      variable = TakeArgumentOrRest(after);
  } else {
    variable = rest;
  }
  kb::TItemRef ref;
  if (!ResolveTextVariable(kq, variable, context, ref, error)) return false;
  StoreText(kq, ref, unknownNames);
  return true;
}

// Appends an entry (cut to 255) to a list variable's text after ",".
void AppendEntry(tKqinstance& kq, const kb::TItemRef& ref, std::string& list,
                 std::string_view entry) {
  if (!list.empty()) list += ',';
  list += entry.substr(0, kWordMax);
  StoreText(kq, ref, list);
}

// One entry of DECODECUD's configuration text, trimmed, and where its "="
// is (-1: none, which the entry's turn refuses).
struct CudEntry {
  std::string text;
  int32_t equals;
};

// The configuration text's entries: split at "," outside quotes and
// brackets, empty ones passed over. A text too long is refused whole.
bool SplitCud(std::string_view evaluated, std::vector<CudEntry>& entries, kb::tError& error) {
  const std::string cud = Trim(evaluated);
  // Longer texts are refused whole rather than cut somewhere unknown.
  if (cud.size() > kCudStatementMax)
    return InvalidCud(error, std::string(kb::Message(kMsgInvalidCud)));
  size_t position = 0;
  while (position < cud.size()) {
    const char* start = cud.data() + position;
    const uint16_t remaining = static_cast<uint16_t>(cud.size() - position);
    const int32_t comma = proclang::FindOutside(start, remaining, ",");
    const uint16_t taken = comma < 0 ? remaining : static_cast<uint16_t>(comma);
    position += taken + 1;
    std::string entry = Trim(std::string_view(start, taken));
    if (entry.empty()) continue;
    const int32_t equals =
        proclang::FindOutside(entry.data(), static_cast<uint16_t>(entry.size()), "=");
    entries.push_back({std::move(entry), equals});
  }
  return true;
}

// DECODECUD's error for an entry that was not assigned, when no variable
// collects such entries.
bool NotAssigned(kb::tError& error, const std::string& entry, const kb::tError& assignError) {
  const std::string shown = entry.substr(0, kWordMax);
  if (assignError.errorNumber == proclang::kErrUnknownVariable)
    return InvalidCud(error, assignError.message + " : " + shown);
  return InvalidCud(
      error, std::string(kb::Message(kMsgInvalidCud)) + ":" + shown + ":" + assignError.message);
}

// An entry in the form EXPOSEDTOSTR writes it (a date "2024/03/15", an array
// "(1,3,2,4)", "''" for no value) is read as that form, not as an
// expression; false when it is such an entry and was refused, the reason in
// `assignError` as an assignment's own error.
bool WrittenCudEntry(tKqinstance& kq, const std::string& entry, bool apply, bool& taken,
                     kb::tError& assignError) {
  std::string why;
  const int32_t written = dialogs::AssignWrittenCudEntry(kq, entry, apply, why);
  taken = written != 0;
  if (written >= 0) return true;
  assignError.errorNumber = kErrInvalidCud;
  assignError.message = why;
  return false;
}

}  // namespace

bool CheckDecodeCud(tKqinstance& kq, std::string_view configuration,
                    proclang::tProcContext& context, kb::tError& error) {
  std::vector<CudEntry> entries;
  if (!SplitCud(configuration, entries, error)) return false;
  for (const CudEntry& e : entries) {
    if (e.equals < 0) return InvalidCud(error, std::string(kb::Message(kMsgInvalidCud)));
    kb::tError assignError;
    bool taken = false;
    if (!WrittenCudEntry(kq, e.text, false, taken, assignError))
      return NotAssigned(error, e.text, assignError);
    if (taken) continue;
    if (!CheckAssignValue(kq, e.text.data(), static_cast<uint16_t>(e.text.size()), context,
                          assignError))
      return NotAssigned(error, e.text, assignError);
  }
  return true;
}

bool ExposedToStr(tKqinstance& kq, const char* text, uint16_t length,
                  proclang::tProcContext& context, kb::tError& error) {
  return ExposedToText(kq, text, length, context, error, false);
}

bool ExposedToFile(tKqinstance& kq, const char* text, uint16_t length,
                   proclang::tProcContext& context, kb::tError& error) {
  return ExposedToText(kq, text, length, context, error, true);
}

bool ExposedFromStr(tKqinstance& kq, const char* text, uint16_t length,
                    proclang::tProcContext& context, kb::tError& error) {
  return ExposedFromText(kq, text, length, context, error, false);
}

bool ExposedFromFile(tKqinstance& kq, const char* text, uint16_t length,
                     proclang::tProcContext& context, kb::tError& error) {
  return ExposedFromText(kq, text, length, context, error, true);
}

bool DecodeCudCommand(tKqinstance& kq, const char* text, uint16_t length,
                      proclang::tProcContext& context, kb::tError& error) {
  ArgView rest{text, length};
  ArgView configuration;
  if (!proclang::NextArgument(rest.text, rest.length, ",", configuration.text,
                              configuration.length))
    return Syntax(error);
  const ArgView prompt = TakeArgumentOrRest(rest);
  double promptNumber = 0;
  if (!EvaluateNumber(kq, prompt, context, promptNumber, error)) return false;
  kb::TItemRef unknownRef;
  kb::TItemRef rejectedRef;
  bool haveUnknown = false;
  bool haveRejected = false;
  rest = LeadingTrimmed(rest);
  if (rest.length) {
    if (!ResolveTextVariable(kq, TakeArgumentOrRest(rest), context, unknownRef, error))
      return false;
    haveUnknown = true;
    StoreText(kq, unknownRef, "");
    rest = LeadingTrimmed(rest);
    if (rest.length) {
      if (!ResolveTextVariable(kq, rest, context, rejectedRef, error)) return false;
      haveRejected = true;
      StoreText(kq, rejectedRef, "");
    }
  }
  std::string evaluated;
  if (!EvaluateText(kq, configuration, context, evaluated, error)) return false;
  std::vector<CudEntry> entries;
  if (!SplitCud(evaluated, entries, error)) return false;
  std::string unknownList;
  std::string rejectedList;
  for (const auto& [entry, equals] : entries) {
    if (equals < 0) return InvalidCud(error, std::string(kb::Message(kMsgInvalidCud)));
    kb::tError assignError;
    bool taken = false;
    const bool written = WrittenCudEntry(kq, entry, true, taken, assignError);
    if (!written || (!taken && !AssignValue(kq, entry.data(), static_cast<uint16_t>(entry.size()),
                                            context, assignError))) {
      if (assignError.errorNumber == proclang::kErrUnknownVariable) {
        if (!haveUnknown) return NotAssigned(error, entry, assignError);
        AppendEntry(kq, unknownRef, unknownList, entry);
      } else {
        if (!haveRejected) return NotAssigned(error, entry, assignError);
        AppendEntry(kq, rejectedRef, rejectedList, entry);
      }
      continue;
    }
    if (promptNumber == 1) {
      const std::string name = Trim(std::string_view(entry).substr(0, equals));
      kb::TItemRef ref;
      uint32_t flags = 0;
      kb::tError ignored;
      if (proclang::ResolveVariable(kq, name.data(), static_cast<uint16_t>(name.size()), context,
                                    ref, flags, ignored))
        kb::SetPromptForFlag(kq, ref, true);
    }
  }
  return true;
}

bool EncodeData(tKqinstance& kq, const char* text, uint16_t length, proclang::tProcContext& context,
                kb::tError& error) {
  ArgView rest{text, length};
  ArgView target;
  ArgView place;
  if (!proclang::NextArgument(rest.text, rest.length, ",", target.text, target.length) ||
      !proclang::NextArgument(rest.text, rest.length, ",", place.text, place.length))
    return Syntax(error);
  const std::string placeWord = Word(place);
  if (placeWord != "STRING" && placeWord != "FILE") return Syntax(error, TrimmedView(place));
  const ArgView format = TakeArgumentOrRest(rest);
  bool xml = false;
  if (!FormatWord(Word(format), xml)) return Syntax(error, TrimmedView(format));
  const bool toFile = placeWord == "FILE";
  kb::TItemRef ref;
  std::string fileName;
  if (!toFile) {
    if (!ResolveTextVariable(kq, target, context, ref, error)) return false;
  } else if (!EvaluateText(kq, target, context, fileName, error)) {
    return false;
  }
  kb::TItemIdList items;
  std::vector<std::string> arrays;
  const auto addArray = [&arrays](std::string name) {
    for (const std::string& a : arrays)
      if (platform::UpperCase(a) == platform::UpperCase(name)) return;
    arrays.push_back(std::move(name));
  };
  const auto addDisplayed = [&](bool withArrays) {
    const kb::TItemIdList displayed = inference::DisplayedItems(kq);
    for (const kb::TItemId& id : displayed) {
      kb::TItemRef found;
      if (!kb::FindItemById(kq, id, found)) continue;
      kb::AddItemId(items, id, true);
      if (withArrays && (kb::GetItemTypeFlags(kq, found) & kb::kTypeArray)) {
        std::string name;
        kb::GetItemName(kq, found, name);
        addArray(Trim(name));
      }
    }
  };
  rest = TrimmedView(rest);
  if (!rest.length) addDisplayed(false);
  while (rest.length) {
    const ArgView argument = LeadingTrimmed(TakeArgumentOrRest(rest));
    if (argument.length == 4 && platform::UpperCase(argument.str()) == "AUTO") {
      addDisplayed(true);
      continue;
    }
    kb::TItemRef named;
    uint32_t flags = 0;
    const ArgView name = TrimmedView(argument);
    if (!proclang::ResolveVariable(kq, name.text, name.length, context, named, flags, error))
      return false;
    const kb::TItemEntry* entry = kb::GetItemEntry(kq, named.item);
    if (entry) kb::AddItemId(items, entry->id, true);
    if (named.kind == kb::kRefArrayCell) addArray(std::string(name.str().substr(0, kWordMax)));
  }
  const std::string written =
      dialogs::EncodeCud(kq, items, arrays.empty() ? nullptr : &arrays, xml);
  if (!toFile) {
    StoreText(kq, ref, written);
    return true;
  }
  // The XML file is written in UTF-8 and says so: bytes in Windows-1252 under
  // a declaration naming no encoding are invalid to any XML reader. The text
  // form is engine text as it stands, as it is read back.
  const std::string bytes = xml ? CudXmlFileBytes(written) : written;
  if (std::string why; !WriteCudFile(fileName, bytes, why))
    return CannotOpen(error, {}, fileName, why);
  return true;
}

bool DecodeData(tKqinstance& kq, const char* text, uint16_t length, proclang::tProcContext& context,
                kb::tError& error) {
  ArgView rest{text, length};
  ArgView source;
  if (!proclang::NextArgument(rest.text, rest.length, ",", source.text, source.length))
    return Syntax(error);
  std::string sourceText;
  if (!EvaluateText(kq, source, context, sourceText, error)) return false;
  ArgView place;
  if (!proclang::NextArgument(rest.text, rest.length, ",", place.text, place.length))
    return Syntax(error);
  const ArgView format = TakeArgumentOrRest(rest);
  const std::string placeWord = Word(place);
  if (placeWord != "STRING" && placeWord != "FILE") return Syntax(error, TrimmedView(place));
  bool xml = false;
  if (!FormatWord(Word(format), xml)) return Syntax(error, TrimmedView(format));
  const bool fromFile = placeWord == "FILE";
  std::string data = sourceText;
  if (fromFile) {
    const std::string fileName = Trim(sourceText);
    std::string bytes;
    if (xml) {
      std::string path;
      std::string why;
      if (!platform::ApplicationFilePath(fileName, path) ||
          !platform::ReadWholeFile(path, bytes, kDataFileMax, &why))
        return CannotOpen(error, TrimmedView(format), sourceText, why);
      data = fileName;  // the reader maps the name once more
    } else {
      if (std::string why; !ReadFileText(fileName, bytes, why))
        return CannotOpen(error, TrimmedView(format), fileName, why);
      data.clear();
      for (const std::string_view line : Lines(bytes)) {
        if (!data.empty()) data += "\r\n";
        data += line;
      }
    }
  } else if (xml) {
    data = Trim(sourceText);
  }
  const std::string unknownItem = Trim(TakeArgumentOrRest(rest).str().substr(0, kWordMax));
  const std::string targetItem = Trim(TakeArgumentOrRest(rest).str().substr(0, kWordMax));
  std::string unknownNames;
  const bool stored = dialogs::DecodeCud(
      kq, xml, data, fromFile && xml, unknownNames,
      [&](const std::string& unknown, std::string& targetName, kb::TItemRef& targetRef) {
        if (!unknownItem.empty() && !unknown.empty()) {
          kb::TItemRef ref;
          if (!kb::FindItemByName(kq, context.variables, unknownItem, ref)) return false;
          StoreText(kq, ref, unknown);
        }
        if (targetItem.empty()) return true;
        if (!kb::FindItemByName(kq, context.variables, targetItem, targetRef)) return false;
        targetName = targetItem;
        return true;
      });
  if (!stored) return false;
  rest = LeadingTrimmed(rest);
  if (!rest.length) return true;
  kb::TItemRef ref;
  if (!ResolveTextVariable(kq, rest, context, ref, error)) return false;
  StoreText(kq, ref, unknownNames);
  return true;
}

namespace {

// An item found by name as written (variables of the call first); no error
// record is filled when there is none.
bool FindNamedItem(tKqinstance& kq, proclang::tProcContext& context, std::string_view name,
                   kb::TItemRef& ref) {
  return kb::FindItemByName(kq, context.variables, Trim(name.substr(0, kWordMax)), ref);
}

bool FileExists(const std::string& fileName) {
  std::string path;
  std::error_code ec;
  return platform::ApplicationFilePath(fileName, path) &&
         std::filesystem::is_regular_file(path, ec);
}

}  // namespace

bool ValidateConfiguration(tKqinstance& kq, const char* text, uint16_t length,
                           proclang::tProcContext& context, kb::tError& error) {
  ArgView rest{text, length};
  const std::string_view all = rest.str();
  const size_t firstComma = all.find(',');
  if (firstComma == std::string_view::npos) return Syntax(error);
  kb::TItemRef inputRef;
  if (!FindNamedItem(kq, context, all.substr(0, firstComma), inputRef)) return false;
  std::string input;
  kb::GetValueText(kq, inputRef, input);

  // The application runs to the next "," whatever quotes it holds.
  const size_t secondComma = all.find(',', firstComma + 1);
  if (secondComma == std::string_view::npos) return Syntax(error);
  const std::string_view applicationText = all.substr(firstComma + 1, secondComma - firstComma - 1);
  std::string application;
  kb::TItemRef applicationRef;
  if (kb::FindItemByName(kq, context.variables, applicationText, applicationRef)) {
    kb::GetValueText(kq, applicationRef, application);
  } else {
    const std::string literal = Trim(applicationText);
    application = literal.size() >= 2 ? literal.substr(1, literal.size() - 2) : std::string();
  }
  if (!FileExists(application)) return false;

  rest.text += secondComma + 1;
  rest.length = static_cast<uint16_t>(rest.length - secondComma - 1);
  ArgView format;
  if (!proclang::NextArgument(rest.text, rest.length, ",", format.text, format.length))
    return Syntax(error);
  bool xml = false;
  if (!FormatWord(Word(format), xml)) return Syntax(error, TrimmedView(format));
  kb::TItemRef resultRef;
  if (!FindNamedItem(kq, context, TakeArgumentOrRest(rest).str(), resultRef)) return false;

  std::string answer, failure;
  if (!com::ValidateConfigOnNewServer(input, application, xml ? "XML" : "TXT", answer, failure)) {
    proclang::SetError(error, nullptr, 0, failure, kErrOleFailed);
    return false;
  }
  StoreText(kq, resultRef, answer);
  return true;
}

}  // namespace kq::commands
