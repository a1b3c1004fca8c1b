/*
 * Carries out the commands that reach past plain variables: base-class events, the error handler,
 * chaining, report texts, dates, modes, valid values and the selection status. Each handler gets
 * raw argument text, splits it where it has several parts, then evaluates or resolves the parts
 * against the calling context. Handlers that store results resolve every target variable before
 * the first write, so a bad argument leaves no half-written set. False means the command failed,
 * as a rule with the error record filled in. Where a fallback exists, the first attempt writes to
 * a scratch error so that its failure leaves no trace.
 */
#include "server/commands/application_commands.h"

#include <cmath>
#include <string>
#include <vector>

#include "platform/calendar.h"
#include "platform/paths.h"
#include "platform/text_case.h"
#include "server/commands/backend_state.h"
#include "server/commands/handler_arguments.h"
#include "server/commands/procedure_calls.h"
#include "server/commands/upcalls.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/items/item_table.h"
#include "server/kb/items/module_index.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/model/usc_events.h"
#include "server/kb/model/usc_types.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/runtime/odbc_binding.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/store/messages.h"
#include "server/kb/store/report_block.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/arguments.h"
#include "server/proclang/embedded_text.h"
#include "server/proclang/error_handler.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/expression_common.h"
#include "server/proclang/expression_evaluators.h"
#include "server/proclang/language_state.h"
#include "server/proclang/name_resolution.h"
#include "server/proclang/proc_context.h"
#include "server/proclang/upcalls.h"

namespace kq::commands {

namespace {

// Status from RunEventCode that InheritedCommand turns into kErrAlreadyReported with an empty
// text; other nonzero statuses become a silent failure.
constexpr int16_t kEndedByReport = 11;

// A failure the runner reports with an empty message.
bool FailSilently(kb::tError& error) {
  // The error record is still written, with no text, no position and number 0, so nothing left
  // over from an earlier error can show through.
  proclang::SetError(error, nullptr, 0, std::string(), 0);
  return false;
}

}  // namespace

// Looks up the base class of context.classId and runs that class's code for the same event number
// in a copied context. Having nothing to inherit counts as success: no object data, no base class,
// or no such event in the base. A base that is named but cannot be found or loaded is a silent
// failure.
bool InheritedCommand(tKqinstance& kq, const char*, uint16_t, proclang::tProcContext& context,
                      kb::tError& error) {
  kb::TItemRef ref;
  // The order matters: ref is filled by FindItemById, so its type flags can be read only after the
  // lookup has succeeded. Having one of the three type flags is enough.
  if (kb::IsEmptyItemId(context.classId) || !kb::FindItemById(kq, context.classId, ref) ||
      !(kb::GetItemTypeFlags(kq, ref) &
        (kb::kTypeObject | kb::kTypeNumericKind | kb::kTypeTextKind)))
    return proclang::FailWith(error, nullptr, 0, kMsgNotAllowedHere, kErrNotAllowedHere);

  kb::TItemId base;
  {
    // The inner block ends the hold on the object's data as soon as the base id is copied out; the
    // lookups and the event code below need only the id.
    kb::ScopedObjectData obj(kq, ref);
    if (!obj) return true;  // a plain attribute: nothing to inherit
    base = obj.get()->baseClass;
  }
  if (kb::IsEmptyItemId(base)) return true;
  // An object named as its own base would run the same event again, and an INHERITED in that event
  // would repeat without end.
  if (kb::SameItemId(base, context.classId)) return FailSilently(error);
  kb::TItemRef baseRef;
  if (!kb::FindItemById(kq, base, baseRef)) return FailSilently(error);
  kb::ScopedObjectData baseObj(kq, baseRef);
  if (!baseObj) return FailSilently(error);
  // The entry is found in the data that baseObj holds, so baseObj has to stay in scope until
  // RunEventCode has returned.
  kb::TEventEntry* event = kb::FindUSCEvent(*baseObj.get(), context.eventNumber);
  if (!event) return true;

  // The event runs in a copy so that the caller's context keeps its own classId. With classId set
  // to the base, an INHERITED inside the base's event climbs one level further: for A based on B
  // based on C, the call from A runs B's event, and a call in there runs C's.
  proclang::tProcContext inherited;
  proclang::CopyProcContext(inherited, context);
  inherited.classId = base;
  const int16_t status = RunEventCode(kq, base, *event, nullptr, inherited);
  if (status == 0) return true;
  if (status == kEndedByReport) {
    proclang::SetError(error, nullptr, 0, std::string(), kErrAlreadyReported);
    return false;
  }
  return FailSilently(error);
}

bool SetErrorHandlerCommand(tKqinstance& kq, const char* text, uint16_t length,
                            proclang::tProcContext& context, kb::tError& error) {
  // Moves text and length themselves past the blanks, so the lookup and the reported error
  // position both use the trimmed name.
  proclang::TrimBlanks(text, length);
  kb::TItemRef ref;
  uint32_t flags = 0;
  if (!proclang::ResolveVariable(kq, text, length, context, ref, flags, error)) return false;
  if (!(flags & kb::kTypeProcedure))
    return proclang::FailWith(error, text, length, proclang::kMsgInvalidType,
                              proclang::kErrInvalidType);
  kb::TItemId id;
  kb::GetRefItemId(kq, ref, id);
  // Set only after the name has resolved to a procedure; a failed command therefore leaves the
  // previous handler in force. The id is stored rather than the reference, which is local to this
  // call.
  proclang::Language(kq).errorHandlerId = id;
  return true;
}

namespace {

using proclang::FailWith;
using proclang::tProcContext;

// Limits a module name taken literally, counting a leading "!". The expression after the "!" is
// thus at most 255 characters and fits the 16-bit length it is passed with. Names that come out of
// an evaluation are not cut to this limit.
constexpr size_t kChainNameMax = 256;
constexpr size_t kChainItemMax = 255;
constexpr size_t kVersionMax = 255;
constexpr size_t kValueNameMax = 40;
// OLE dates of the years 100 to 9999: the day numbers that name a date.
constexpr double kFirstDay = -657434;
// The last whole day accepted. Times on that day are valid too, so the range check compares with
// kLastDay + 1: 2958465.75 passes and 2958466 does not.
constexpr double kLastDay = 2958465;
constexpr int64_t kUnixEpochDay = 25569;  // 1 January 1970 as a day number

bool Syntax(kb::tError& error) {
  return FailWith(error, nullptr, 0, proclang::kMsgSyntax, proclang::kErrSyntax);
}

// Trims first, so that the reported position covers the argument itself and not the blanks around
// it.
bool InvalidType(kb::tError& error, ArgView where) {
  where = TrimmedView(where);
  return FailWith(error, where.text, where.length, proclang::kMsgInvalidType,
                  proclang::kErrInvalidType);
}

bool ResolveText(tKqinstance& kq, ArgView name, tProcContext& context, kb::TItemRef& ref,
                 kb::tError& error) {
  return ResolveTyped(kq, name, context, kb::kTypeTextKind, kMsgNotStringVariable,
                      kErrNotStringVariable, ref, error);
}

bool ResolveNumber(tKqinstance& kq, ArgView name, tProcContext& context, kb::TItemRef& ref,
                   kb::tError& error) {
  return ResolveTyped(kq, name, context, kb::kTypeNumericKind, kMsgNotNumericType,
                      kErrNotNumericType, ref, error);
}

// A drive letter and a colon, or "\\server\share".
bool HasDrive(std::string_view name) {
  // Two characters are enough and no slash is needed: "c:" and "c:pump" both count as having a
  // drive, "1:pump" does not. The size test has to come first, because the name may be empty.
  const bool letter = name.size() >= 2 && name[1] == ':' &&
                      ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
  // Only the two leading backslashes are checked; whether a server and a share follow is not.
  return letter || name.starts_with("\\\\");
}

// Puts the application folder back on every way out of CHAIN.
class FolderRestorer {
 public:
  // Saves the folder at construction, so the object must be created before mapPath is changed. It
  // keeps a reference to the instance and must not outlive it.
  explicit FolderRestorer(tKqinstance& kq) : kq_(kq), saved_(kb::AppFile(kq).mapPath) {}
  ~FolderRestorer() { kb::AppFile(kq_).mapPath = saved_; }
  FolderRestorer(const FolderRestorer&) = delete;
  FolderRestorer& operator=(const FolderRestorer&) = delete;

 private:
  tKqinstance& kq_;
  std::string saved_;
};

}  // namespace

// ---- CHAIN --------------------------------------------------------------------

bool ChainCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                  kb::tError& error) {
  // Works in three steps: find the module name, look up its file with the application folder
  // switched if the name has a drive, then pass the file and the remaining arguments to
  // ChainToApplication. The folder is changed for the length of this call only.
  ArgView rest{text, length}, moduleText;
  // False means that no separator was found. The whole text is then the module name, and withItems
  // keeps the loop below from reading that same text again as an item.
  const bool withItems = TakeNextArgument(rest, moduleText, false);
  if (!withItems) moduleText = rest;
  std::string name;
  kb::tError scratch;
  if (!EvaluateText(kq, moduleText, context, name, scratch)) {
    // Not an expression: the literal name, or after "!" the expression that
    // gives it.
    const ArgView literal = TrimmedView(moduleText);
    name = std::string(literal.str().substr(0, kChainNameMax));
    if (name.starts_with('!')) {
      // A copy is needed because name is also the output of the evaluation. This second attempt
      // reports into the real error: after "!" there is no further fallback.
      const std::string expression = name.substr(1);
      if (!proclang::EvaluateStringExpression(kq, expression.data(),
                                              static_cast<uint16_t>(expression.size()), context,
                                              name, 65530, error))
        return false;
    }
  }
  name = std::string(kb::TrimBlanks(name));

  // Must stand before the assignment to mapPath below. Its destructor runs on each later return,
  // whether the module is missing, chaining fails or chaining succeeds.
  const FolderRestorer restorer(kq);
  const bool drive = HasDrive(name);
  if (drive) {
    // The folder stays engine text with its drive mapped, since the module
    // index and the file are named from it; with a drive-root folder that
    // engine text cannot hold, the path layer maps the drive later instead.
    const std::string folder = platform::ExtractFilePath(name);
    if (!platform::FromNativePath(platform::ToNativePath(folder), kb::AppFile(kq).mapPath))
      kb::AppFile(kq).mapPath = folder;
    // The folder part now lives in mapPath, so the index is asked for the bare module name. For
    // "c:\apps\pump" that is "pump".
    name = platform::ExtractFileName(name);
  }
  std::string file;
  if (!kb::FindModuleFileByName(kq, name, file)) {
    const std::string message = kb::FormatMessage(kMsgChainNotExported, name);
    // A procedure set with SETERRORHANDLER takes the message in place of the stop dialog, so the
    // user is not shown the same failure by both.
    if (proclang::HasErrorHandler(kq))
      proclang::CallErrorHandler(kq, name, message, std::string());
    else
      dialogs::SendErrorStop(kq, message);
    return false;  // reported here; the runner reports the failed command as well
  }
  std::vector<std::string> items;
  while (withItems && rest.length > 0) {
    ArgView item;
    const bool more = TakeNextArgument(rest, item, false);
    // The last item has no separator after it, so it is whatever is left. For "pump, a, b" the
    // first pass takes "a" with more true, and the second takes "b" from rest and ends the loop.
    // Items are passed on as literal text, trimmed and cut to 255 characters, and are not
    // evaluated here.
    if (!more) item = rest;
    const ArgView trimmed = TrimmedView(item);
    items.emplace_back(trimmed.str().substr(0, kChainItemMax));
    if (!more) break;
  }
  // Read mapPath before the restorer puts the old folder back. Without a drive the file name goes
  // on just as the index gave it.
  if (drive) file = platform::JoinPath(kb::AppFile(kq).mapPath, file);
  // Zero is success here, unlike the bool results elsewhere in these handlers.
  if (com::ChainToApplication(kq, file, items) == 0) return true;
  proclang::SetError(error, nullptr, 0, kb::FormatMessage(kMsgChaining, file), kErrChaining);
  return false;
}

// ---- Reports and procedures ---------------------------------------------------

bool GetReportTextCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                          kb::tError& error) {
  // The first argument is cut off and the rest, without further splitting, is the target variable.
  // Both are resolved before the definition block is fetched.
  ArgView rest{text, length}, reportName;
  if (!TakeNextArgument(rest, reportName)) return Syntax(error);
  kb::TItemRef report, target;
  if (!ResolveTyped(kq, reportName, context, kb::kTypeReport, proclang::kMsgInvalidType,
                    proclang::kErrInvalidType, report, error))
    return false;
  if (!ResolveText(kq, rest, context, target, error)) return false;
  kb::TItemId id;
  kb::GetRefItemId(kq, report, id);
  const kb::TReportBlock* block = kb::GetDefinitionBlockById(kq, id);
  if (!block) {
    const ArgView where = TrimmedView(reportName);
    return FailWith(error, where.text, where.length, kMsgUnknownObject, kErrUnknownObject);
  }
  // Expansion works from its own copy of the text, so it does not depend on the block pointer
  // staying valid while the embedded parts are evaluated.
  const std::string source = block->reportText;
  kb::SetValueFromText(kq, target, proclang::ExpandReportText(kq, source), true);
  return true;
}

bool SetDlgExitProcCommand(tKqinstance& kq, const char* text, uint16_t length,
                           tProcContext& context, kb::tError& error) {
  const ArgView name = TrimmedView({text, length});
  // An empty argument is a valid call that clears the exit procedure; it must be handled before
  // the lookup, which needs a name.
  if (name.length == 0) {
    dialogs::SetDialogExitProc(kq, "");
    return true;
  }
  if (name.length > kb::kItemNameMax)
    return FailWith(error, name.text, name.length, kMsgUnknownObject, kErrUnknownObject);
  kb::TItemRef ref;
  if (!ResolveTyped(kq, name, context, kb::kTypeProcedure, proclang::kMsgInvalidType,
                    proclang::kErrInvalidType, ref, error))
    return false;
  std::string itemName;
  // Stores the name as the item itself carries it, not as it was typed in the command.
  kb::GetItemName(kq, ref, itemName);
  dialogs::SetDialogExitProc(kq, itemName);
  return true;
}

// ---- Dates and modes ----------------------------------------------------------

bool DecodeDateCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                       kb::tError& error) {
  // Three separators are required; the year variable is what remains after the third. Values are
  // written only after the date has evaluated, all three targets have resolved and the range check
  // has passed. If one variable is given twice, the later write wins, in the order day, month,
  // year.
  ArgView rest{text, length}, dateText, dayName, monthName;
  if (!TakeNextArgument(rest, dateText) || !TakeNextArgument(rest, dayName) ||
      !TakeNextArgument(rest, monthName))
    return Syntax(error);
  double date = 0;
  if (!EvaluateNumber(kq, dateText, context, date, error)) return false;
  kb::TItemRef day, month, year;
  if (!ResolveNumber(kq, dayName, context, day, error) ||
      !ResolveNumber(kq, monthName, context, month, error) ||
      !ResolveNumber(kq, rest, context, year, error))
    return false;
  // Only a day number that names a date is split; NaN and the infinities
  // never reach the integer conversion.
  if (!std::isfinite(date) || date < kFirstDay || date >= kLastDay + 1) {
    const ArgView where = TrimmedView(dateText);
    return FailWith(error, where.text, where.length, proclang::kMsgOutOfRange,
                    proclang::kErrOutOfRange);
  }
  int64_t y = 0;
  unsigned m = 0, d = 0;
  // The fraction is the time of day and is dropped toward zero, since in an OLE date the whole
  // part alone names the day, even when it is negative. For 45292.75 the day number is 45292; less
  // 25569 that gives 19723 days after 1 January 1970, which is 1 January 2024.
  platform::CivilFromDays(static_cast<int64_t>(std::trunc(date)) - kUnixEpochDay, y, m, d);
  kb::SetNumericValue(kq, day, true, false, d);
  kb::SetNumericValue(kq, month, true, false, m);
  kb::SetNumericValue(kq, year, true, false, static_cast<double>(y));
  return true;
}

bool OdbcConnectModeCommand(tKqinstance& kq, const char* text, uint16_t length,
                            tProcContext& context, kb::tError& error) {
  double mode = 0;
  if (!EvaluateNumber(kq, {text, length}, context, mode, error)) return false;
  // Zero turns prompting off, and any other number, negative or fractional, selects completion
  // when required. The setting belongs to the instance's database state and so outlasts this
  // command.
  kb::Database(kq).odbcCompletion = mode == 0 ? kb::kOdbcNoPrompt : kb::kOdbcCompleteRequired;
  return true;
}

bool RunModeCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                    kb::tError& error) {
  kb::TItemRef ref;
  if (!ResolveNumber(kq, {text, length}, context, ref, error)) return false;
  const uint8_t kind = com::LoadedClientKind(kq);
  // Kinds 0 to 3 are stored as they are and anything above becomes -1, so a procedure sees just
  // those five values.
  kb::SetNumericValue(kq, ref, true, false, kind <= 3 ? kind : -1);
  return true;
}

// ---- Valid and invalid values -------------------------------------------------

bool GetValidValsCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                         kb::tError& error) {
  // Lists the values of an object that the runtime state does not mark invalid, writes their names
  // to a text array and their number to the count variable. The object, the array and the count
  // are resolved first.
  ArgView rest{text, length}, objectName, arrayName;
  if (!TakeNextArgument(rest, objectName) || !TakeNextArgument(rest, arrayName))
    return Syntax(error);
  kb::TItemRef object, cell, count;
  if (!ResolveTyped(kq, objectName, context, kb::kTypeObjectWithValues, kMsgNotKnowledgeObject,
                    kErrNotKnowledgeObject, object, error))
    return false;
  if (!ResolveTyped(kq, arrayName, context, kb::kTypeTextArray, proclang::kMsgInvalidType,
                    proclang::kErrInvalidType, cell, error))
    return false;
  {
    const ArgView countName = TrimmedView(rest);
    uint32_t flags = 0;
    // The lookup's own error is dropped, so an unknown name and a variable of the wrong type are
    // reported alike, as an invalid type.
    kb::tError scratch;
    if (!proclang::ResolveVariable(kq, countName.text, countName.length, context, count, flags,
                                   scratch) ||
        !(flags & kb::kTypeNumericKind))
      return InvalidType(error, countName);
  }
  std::vector<std::string> valid;
  {
    kb::ScopedObjectData obj(kq, object);
    if (!obj) return FailWith(error, nullptr, 0, kMsgLoadingObject, kErrLoadingObject);
    const kb::tRuntimeValue* runtime = kb::GetRuntimeValue(kq, object);
    // Both the array and the count variable keep their old contents in this case, so a procedure
    // cannot take an unchanged count for a fresh result.
    if (!runtime) return true;  // nothing known about validity: nothing stored
    // Value positions count from 1, while the validity test goes by value id, so each position is
    // translated first. Names longer than 40 characters are cut.
    for (int32_t n = 1; n <= obj->valueCount; ++n) {
      const int32_t id = kb::GetUSCValueId(*obj.get(), n);
      if (!inference::IsValueInvalid(*obj.get(), runtime, id))
        valid.push_back(kb::GetUSCValueName(*obj.get(), n).substr(0, kValueNameMax));
    }
  }
  // Only the cells the array has are written; the count tells them all.
  for (size_t n = 0; n < valid.size(); ++n) {
    // Turns the zero-based list index into an array index that starts at 1. The range is tested
    // for each cell before writing: with 5 valid values and an array of 3, cells 1 to 3 are filled
    // and the count is still 5. Cells beyond the last valid value are not cleared.
    kb::SetRefArrayCell(cell, static_cast<int32_t>(n + 1), 1);
    if (kb::IsArrayRefInRange(kq, cell)) kb::SetValueFromText(kq, cell, valid[n], true);
  }
  kb::SetNumericValue(kq, count, true, false, static_cast<double>(valid.size()));
  return true;
}

bool ConstrainCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                      kb::tError& error) {
  const ArgView name = TrimmedView({text, length});
  kb::TItemRef ref;
  uint32_t flags = 0;
  // Any item that resolves is accepted; the type flags are fetched because the call returns them
  // but are not tested.
  if (!proclang::ResolveVariable(kq, name.text, name.length, context, ref, flags, error))
    return false;
  kb::TItemId id;
  kb::GetRefItemId(kq, ref, id);
  inference::ConstrainItem(kq, id);
  return true;
}

bool DocbrCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                  kb::tError& error) {
  kb::TItemRef ref;
  // An object is required here, and a name of another type is refused before any inference work
  // starts.
  if (!ResolveTyped(kq, {text, length}, context, kb::kTypeObject, kMsgCannotRunObject,
                    kErrCannotRunObject, ref, error))
    return false;
  kb::TItemId id;
  kb::GetRefItemId(kq, ref, id);
  inference::ComputeInvalidValues(kq, id);
  return true;
}

bool DocbrWhyCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                     kb::tError& error) {
  ArgView rest{text, length}, objectName;
  if (!TakeNextArgument(rest, objectName)) return Syntax(error);
  kb::TItemRef object, target;
  if (!ResolveTyped(kq, objectName, context, kb::kTypeObject, kMsgCannotRunObject,
                    kErrCannotRunObject, object, error))
    return false;
  if (!ResolveText(kq, rest, context, target, error)) return false;
  kb::SetValueFromText(kq, target, "", true);
  return true;
}

// ---- The server object --------------------------------------------------------

bool KqaVersionCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                       kb::tError& error) {
  kb::TItemRef ref;
  // The target is checked before the version is requested, so a wrong variable is reported even
  // when no version is available.
  if (!ResolveText(kq, {text, length}, context, ref, error)) return false;
  std::string version;
  if (!com::GetApplicationVersion(kq, version)) {
    proclang::SetError(error, nullptr, 0, "The application version is not available",
                       kErrUnknownObject);
    return false;
  }
  // Cuts the text to 255 characters; a shorter version is stored unchanged.
  if (version.size() > kVersionMax) version.resize(kVersionMax);
  kb::SetValueFromText(kq, ref, version, true);
  return true;
}

// Normalises the key, turning a control name into its id, then searches the reported lines for it.
// A line holds the key, a tab, the status and, after its last tab, a second number. The comparison
// ignores case, and the first matching line decides.
bool CheckSelectionStatusCommand(tKqinstance& kq, const char* text, uint16_t length,
                                 tProcContext& context, kb::tError& error) {
  ArgView rest{text, length}, keyText, statusName;
  if (!TakeNextArgument(rest, keyText) || !TakeNextArgument(rest, statusName)) return Syntax(error);
  const ArgView keyView = TrimmedView(keyText);
  std::string key(keyView.str());
  if (key.starts_with('!')) {
    // The "!" just found guarantees a length of at least 1, so the subtraction cannot wrap around.
    const ArgView variable{keyView.text + 1, static_cast<uint16_t>(keyView.length - 1)};
    if (!EvaluateText(kq, variable, context, key, error)) return false;
    if (key.empty()) {
      proclang::SetError(error, keyView.text, keyView.length,
                         "No Name in " + std::string(TrimmedView(variable).str()),
                         proclang::kErrSyntax);
      return false;
    }
  }
  // dialog.control[.rest]: the control goes by its id.
  const size_t dot = key.find('.');
  if (dot != std::string::npos) {
    const std::string dialogName = key.substr(0, dot);
    const size_t end = key.find('.', dot + 1);
    const std::string control =
        key.substr(dot + 1, end == std::string::npos ? std::string::npos : end - dot - 1);
    kb::TItemRef dialog;
    // The key is rewritten only when its first part names a dialog. Otherwise it is compared as
    // given, so keys that merely contain a dot still work. Once the dialog is known, an unknown
    // control is an error.
    if (!dialogName.empty() &&
        proclang::ResolveItemName(kq, dialogName.data(), static_cast<uint16_t>(dialogName.size()),
                                  context, dialog) &&
        (kb::GetItemTypeFlags(kq, dialog) & kb::kTypeDialog)) {
      const int32_t id = dialogs::FindDialogControlByName(kq, dialog, control);
      if (id < 0)
        return FailWith(error, keyView.text, keyView.length, kMsgUnknownObject, kErrUnknownObject);
      // Keeps whatever follows the control. If the control Size has id 12, "Main.Size.3" becomes
      // "Main.12.3" and "Main.Size" becomes "Main.12".
      key = dialogName + "." + std::to_string(id) +
            (end == std::string::npos ? std::string() : key.substr(end));
    }
  }
  kb::TItemRef status, second;
  if (!ResolveNumber(kq, statusName, context, status, error) ||
      !ResolveNumber(kq, rest, context, second, error))
    return false;

  std::vector<std::string> lines;
  // Having no status at all is not an error: both variables get -1 and the command succeeds. A key
  // that is absent from existing lines fails instead, at the end.
  if (!com::GetSelectionStatusLines(kq, lines)) {
    kb::SetNumericValue(kq, status, true, false, -1);
    kb::SetNumericValue(kq, second, true, false, -1);
    return true;
  }
  const std::string wanted = platform::UpperCase(key);
  for (const std::string& line : lines) {
    const size_t first = line.find('\t');
    if (first == std::string::npos || platform::UpperCase(line.substr(0, first)) != wanted)
      continue;
    const size_t last = line.rfind('\t');
    double statusValue = 0, secondValue = 0;
    // For "Main.12", tab, "2", tab, "7", the text between the two tabs gives 2 and the text after
    // the last gives 7. With a single tab first equals last, the unsigned length wraps to its
    // maximum, and substr takes the rest of the line as the status; the second number then stays
    // 0.
    proclang::ParseStandardNumber(kb::TrimBlanks(line.substr(first + 1, last - first - 1)),
                                  statusValue);
    if (last != first)
      proclang::ParseStandardNumber(kb::TrimBlanks(line.substr(last + 1)), secondValue);
    kb::SetNumericValue(kq, status, true, false, statusValue);
    kb::SetNumericValue(kq, second, true, false, secondValue);
    return true;
  }
  return FailWith(error, keyView.text, keyView.length, proclang::kMsgSyntax, proclang::kErrSyntax);
}

namespace {

// An argument of WHYINVALID: "!" and an expression (a number when it is one,
// else a text), the value of a text item, or the literal text.
bool WhyInvalidArgument(tKqinstance& kq, ArgView view, tProcContext& context, bool objectArgument,
                        std::string& out, kb::tError& error) {
  view = TrimmedView(view);
  const std::string literal(view.str());
  kb::tError scratch;
  bool viaTextItem = false;
  if (literal.starts_with('!')) {
    const ArgView expression{view.text + 1, static_cast<uint16_t>(view.length - 1)};
    double number = 0;
    // The numeric attempt comes first and fails quietly into scratch, so a text expression can
    // follow. "!2+3" is evaluated to the number 5 and passed on as its text. Only a failure of the
    // text attempt is reported.
    if (EvaluateNumber(kq, expression, context, number, scratch))
      out = proclang::FormatGeneral(number);
    else if (!EvaluateText(kq, expression, context, out, error))
      return false;
  } else {
    kb::TItemRef ref;
    // The length test keeps an empty argument away from the name lookup; it then falls through as
    // an empty literal and is refused below.
    if (view.length > 0 && proclang::ResolveItemName(kq, view.text, view.length, context, ref) &&
        (kb::GetItemTypeFlags(kq, ref) & kb::kTypeTextKind)) {
      out.clear();
      kb::GetValueText(kq, ref, out);
      viaTextItem = true;
    } else {
      out = literal;
    }
  }
  // Whichever way the text was found, it must not be empty; the object and the value passed on are
  // therefore nonempty.
  if (!out.empty()) return true;
  proclang::SetError(error, view.text, view.length,
                     (objectArgument && viaTextItem ? "No Name in" : "No Name in ") + literal,
                     proclang::kErrSyntax);
  return false;
}

}  // namespace

bool WhyInvalidCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                       kb::tError& error) {
  ArgView rest{text, length}, objectText, valueText, modeText;
  if (!TakeNextArgument(rest, objectText) || !TakeNextArgument(rest, valueText) ||
      !TakeNextArgument(rest, modeText))
    return Syntax(error);
  std::string object, value, mode;
  if (!WhyInvalidArgument(kq, objectText, context, true, object, error) ||
      !WhyInvalidArgument(kq, valueText, context, false, value, error))
    return false;
  kb::tError scratch;
  // The mode is more lenient than the object and the value: text that does not evaluate is taken
  // literally, and an empty mode is passed on as it is.
  if (!EvaluateText(kq, modeText, context, mode, scratch))
    mode = std::string(TrimmedView(modeText).str());
  kb::TItemRef target;
  if (!ResolveTyped(kq, rest, context, kb::kTypeTextKind, proclang::kMsgSyntax,
                    proclang::kErrSyntax, target, error))
    return false;
  std::string answer;
  if (!com::WhyInvalidIntermediate(kq, object, value, mode, answer)) {
    proclang::SetError(error, nullptr, 0, "Why-invalid explanations are not available",
                       proclang::kErrSyntax);
    return false;
  }
  kb::SetValueFromText(kq, target, answer, true);
  return true;
}

}  // namespace kq::commands
