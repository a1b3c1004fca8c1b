#include "server/commands/hierarchy_statements.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/paths.h"
#include "platform/text_case.h"
#include "platform/text_encoding.h"
#include "platform/whole_files.h"
#include "server/commands/handler_arguments.h"
#include "server/commands/upcalls.h"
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

constexpr size_t kWordMax = 255;
constexpr size_t kHierarchyNameMax = 40;
// Larger exchange files are refused unread.
constexpr size_t kFileMaxBytes = size_t{16} << 20;

ArgView TakeArgumentOrRest(ArgView& rest) {
  ArgView argument;
  if (proclang::NextArgument(rest.text, rest.length, ",", argument.text, argument.length))
    return argument;
  argument = rest;
  rest.text += rest.length;
  rest.length = 0;
  return argument;
}

// A keyword argument: its first 255 characters, trimmed and upper-cased.
std::string Word(ArgView view) {
  return platform::UpperCase(kb::TrimBlanks(view.str().substr(0, kWordMax)));
}

// An error of the file as a whole: it names no place of its own, so the
// error keeps the one the runner set (the whole command), as the other file
// statements' errors do.
// `why` is the system's reason, when there is one.
bool FileError(kb::tError& error, int message, int32_t number, const std::string& fileName,
               const std::string& why = {}) {
  std::string text = kb::FormatMessage(message, fileName);
  if (!why.empty())
    text += (text.find(fileName) == std::string::npos ? " : " + fileName : "") + " (" + why + ")";
  proclang::SetError(error, nullptr, 0, std::move(text), number);
  return false;
}

// Creates or replaces the file with the text and CR LF; a failure leaves the
// old file whole. `why` says what failed ("no space left on device").
bool WriteExchangeFile(const std::string& fileName, const std::string& text, std::string& why) {
  std::string path;
  if (!platform::ApplicationFilePath(fileName, path)) return false;
  return platform::WriteWholeFile(path, text + "\r\n", &why);
}

// The file's bytes; false when it cannot be read or is larger than the
// readers take.
bool ReadExchangeFile(const std::string& fileName, std::string& bytes, std::string& why) {
  bytes.clear();
  std::string path;
  if (!platform::ApplicationFilePath(fileName, path)) return false;
  return platform::ReadWholeFile(path, bytes, kFileMaxBytes, &why);
}

// The third argument: a hierarchy item stands for its own name, any other
// item for the text of the whole argument as an expression.
bool HierarchyName(tKqinstance& kq, ArgView argument, proclang::tProcContext& context,
                   std::string& name, kb::tError& error) {
  const ArgView trimmed = TrimmedView(argument);
  kb::TItemRef ref;
  uint32_t flags = 0;
  if (!proclang::ResolveVariable(kq, trimmed.text, trimmed.length, context, ref, flags, error))
    return false;
  if (flags & kb::kTypeHierarchy) {
    kb::GetItemName(kq, ref, name);
  } else {
    kb::tError evaluation;
    if (!EvaluateText(kq, argument, context, name, evaluation))
      return proclang::FailWith(error, trimmed.text, trimmed.length, proclang::kMsgInvalidType,
                                proclang::kErrInvalidType);
  }
  name = name.substr(0, kHierarchyNameMax);
  return true;
}

}  // namespace

bool HierarchyToText(tKqinstance& kq, const char* text, uint16_t length,
                     proclang::tProcContext& context, bool toFile, kb::tError& error,
                     bool extended) {
  ArgView rest{text, length};
  const ArgView target = TakeArgumentOrRest(rest);
  kb::TItemRef ref;
  std::string fileName;
  if (toFile) {
    if (!EvaluateText(kq, target, context, fileName, error)) return false;
  } else if (!ResolveTyped(kq, target, context, kb::kTypeTextKind, kMsgNotStringVariable,
                           kErrNotStringVariable, ref, error)) {
    return false;
  }
  bool xml = true;
  std::string hierarchy;
  if (TrimmedView(rest).length) {
    const ArgView format = TakeArgumentOrRest(rest);
    const std::string word = Word(format);
    if (word != "XML" && word != "TXT") {
      const ArgView place = TrimmedView(format);
      return proclang::FailWith(error, place.text, place.length, proclang::kMsgSyntax,
                                proclang::kErrSyntax);
    }
    xml = word == "XML";
    if (TrimmedView(rest).length && !HierarchyName(kq, rest, context, hierarchy, error))
      return false;
  }
  const std::string written = inference::HierarchyLogText(kq, xml, extended, hierarchy);
  if (!toFile) {
    // A text variable holds the text up to its first NUL.
    kb::SetValueFromText(kq, ref, std::string_view(written.c_str()), true);
    return true;
  }
  // The declaration names no encoding, which means UTF-8.
  std::string why;
  if (WriteExchangeFile(fileName, xml ? platform::Cp1252ToUtf8(written) : written, why))
    return true;
  // A file that could be created but not filled (a full disk) is a write error.
  const int failure = errno;
  if (!why.empty() &&
      (failure == ENOSPC || failure == EFBIG || failure == EDQUOT || failure == EIO))
    return FileError(error, kMsgFileWrite, kErrFileWrite, fileName, why);
  return FileError(error, kMsgCannotOpenFile, kErrCannotOpenFile, fileName, why);
}

bool HierarchyFromText(tKqinstance& kq, const char* text, uint16_t length,
                       proclang::tProcContext& context, bool fromFile, kb::tError& error,
                       bool extended) {
  ArgView rest{text, length};
  const ArgView source = TakeArgumentOrRest(rest);
  std::string sourceText;
  if (!EvaluateText(kq, source, context, sourceText, error)) return false;
  const std::string word = Word(TakeArgumentOrRest(rest));
  const bool xml = word == "XML";
  if (!xml && !(word == "TXT" && extended)) return false;
  if (!fromFile) return inference::ReadHierarchyLogText(kq, sourceText, xml, false, extended);
  std::string bytes;
  std::string why;
  if (!ReadExchangeFile(sourceText, bytes, why)) {
    // The line form's reading empties the log before it loads the file.
    if (!xml) inference::FreeHierarchyLogEntries(kq);
    return false;
  }
  return inference::ReadHierarchyLogText(kq, bytes, xml, true, extended);
}

bool HierarchyToStr(tKqinstance& kq, const char* text, uint16_t length,
                    proclang::tProcContext& context, kb::tError& error) {
  return HierarchyToText(kq, text, length, context, false, error, false);
}

bool HierarchyToFile(tKqinstance& kq, const char* text, uint16_t length,
                     proclang::tProcContext& context, kb::tError& error) {
  return HierarchyToText(kq, text, length, context, true, error, false);
}

bool HierarchyToStrExt(tKqinstance& kq, const char* text, uint16_t length,
                       proclang::tProcContext& context, kb::tError& error) {
  return HierarchyToText(kq, text, length, context, false, error, true);
}

bool HierarchyToFileExt(tKqinstance& kq, const char* text, uint16_t length,
                        proclang::tProcContext& context, kb::tError& error) {
  return HierarchyToText(kq, text, length, context, true, error, true);
}

bool HierarchyFromStr(tKqinstance& kq, const char* text, uint16_t length,
                      proclang::tProcContext& context, kb::tError& error) {
  return HierarchyFromText(kq, text, length, context, false, error, false);
}

bool HierarchyFromFile(tKqinstance& kq, const char* text, uint16_t length,
                       proclang::tProcContext& context, kb::tError& error) {
  return HierarchyFromText(kq, text, length, context, true, error, false);
}

bool HierarchyFromStrExt(tKqinstance& kq, const char* text, uint16_t length,
                         proclang::tProcContext& context, kb::tError& error) {
  return HierarchyFromText(kq, text, length, context, false, error, true);
}

bool HierarchyFromFileExt(tKqinstance& kq, const char* text, uint16_t length,
                          proclang::tProcContext& context, kb::tError& error) {
  return HierarchyFromText(kq, text, length, context, true, error, true);
}

}  // namespace kq::commands
