/*
 * Runs one DO statement. DoItem makes a DoCall, whose Run takes off a leading number, separates
 * the name from its bracketed arguments, resolves the name and branches on the kind of item found:
 * an object's member, an event, a method, a procedure, a dialog, a report, a hierarchy or an
 * attribute. The branches share the name, arguments, reference and flags that Run has stored, so
 * they work only after it. A status of 0 means done and 1 failed, while statuses from code that
 * was run are passed through. DoEventReference can also be entered directly with a resolved event.
 */
#include "server/commands/do_call.h"

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/variant.h"
#include "server/commands/procedure_calls.h"
#include "server/commands/upcalls.h"
#include "server/kb/items/hierarchy_tree.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/usc_object.h"
#include "server/kb/model/usc_types.h"
#include "server/kb/runtime/database_lookup.h"
#include "server/kb/runtime/thread_handoff.h"
#include "server/kb/runtime/trace_log.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/store/array_record.h"
#include "server/kb/values/instance_values.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/argument_lists.h"
#include "server/proclang/arguments.h"
#include "server/proclang/error_numbers.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/expression_common.h"
#include "server/proclang/expression_evaluators.h"
#include "server/proclang/name_resolution.h"
#include "server/proclang/proc_context.h"

namespace kq::commands {

namespace {

using namespace kq::proclang;

constexpr int16_t kDone = 0;
constexpr int16_t kFailed = 1;
constexpr uint16_t kTextMax = 65530;

// Not a catalogue message: the text is fixed and the error number 0.
constexpr const char* kDatabaseReadError = "Error reading from database";

// Borrows a stretch of the statement's text. Trimming and splitting only move the pointer and the
// length, so the text must outlive the run, and an error place is a part of that same text.
struct tView {
  const char* text = nullptr;
  uint16_t length = 0;
};

void Trim(tView& view) {
  TrimBlanks(view.text, view.length);
}

// Returns kFailed so that a caller can report and leave in one statement.
int16_t Fail(kb::tError& error, const tView& place, int message, int32_t number) {
  FailWith(error, place.text, place.length, message, number);
  return kFailed;
}

// The comma-separated arguments, trimmed; none for a blank text.
std::vector<tView> SplitArguments(tView text) {
  std::vector<tView> parts;
  if (IsBlankText(text.text, text.length)) return parts;
  for (;;) {
    tView part;
    // Each round takes one argument off the front of `text`; when no comma is left, the remainder
    // is the last one. For "1, 2" the first round yields "1" and the second leaves " 2", which is
    // trimmed below.
    if (!NextArgument(text.text, text.length, ",", part.text, part.length)) {
      parts.push_back(text);
      break;
    }
    parts.push_back(part);
  }
  for (tView& part : parts) Trim(part);
  return parts;
}

// What a DO name can denote, in the order in which ClassOf tests for it.
enum class TDoClass {
  kOleMember,
  kObjectEvent,
  kArrayEvent,
  kObjectMethod,
  kProcedure,
  kDialog,
  kReport,
  kHierarchy,
  kAttribute,
  kNotRunnable,
};

// Several flags may be set at once and the first match wins, so the order matters: a reference
// flagged both as a method and as an object is run as the method.
TDoClass ClassOf(const kb::TItemRef& ref, uint32_t flags) {
  if (flags & kb::kTypeVariant) return TDoClass::kOleMember;
  if (flags & kb::kTypeObjectEvent) return TDoClass::kObjectEvent;
  if (flags & kb::kTypeArrayEvent) return TDoClass::kArrayEvent;
  if (flags & kb::kTypeObjectMethod) return TDoClass::kObjectMethod;
  if (flags & kb::kTypeProcedure) return TDoClass::kProcedure;
  // A dialog control or one of its properties is a value, not a dialog.
  if ((flags & kb::kTypeDialog) && !(flags & kb::kTypeControlSelected)) return TDoClass::kDialog;
  if (flags & kb::kTypeReport) return TDoClass::kReport;
  if (flags & kb::kTypeHierarchy) return TDoClass::kHierarchy;
  // The kind is tested as well, so a reference of another kind that carries the object flag is not
  // inferred as if it were the object.
  if (ref.kind == kb::kRefObject && (flags & kb::kTypeObject)) return TDoClass::kAttribute;
  return TDoClass::kNotRunnable;
}

// Runs the code of one event in a context of its own for the owning item;
// the caller keeps the replay flag the run leaves.
int16_t RunEvent(tKqinstance& kq, const kb::TItemId& ownerId, kb::TEventEntry& event,
                 tProcContext& context) {
  tProcContext fresh;
  InitProcContext(fresh, ownerId, event.eventNumber, context.replayFlag);
  // The event gets no argument list.
  const int16_t status = RunEventCode(kq, ownerId, event, nullptr, fresh);
  context.replayFlag = fresh.replayFlag;
  return status;
}

// One DO statement: the leading number, the name and its argument text, and
// what the name resolved to.
class DoCall {
 public:
  DoCall(tKqinstance& kq, tProcContext& context, kb::tError& error)
      : kq_(kq), context_(context), error_(error) {}

  // Meant for one call per DoCall: the fields are not reset, so arguments of an earlier statement
  // would still be there.
  int16_t Run(tView text);

 private:
  int16_t RunOleMember();
  int16_t RunMethod();
  int16_t RunInstanceMethod(int32_t code, const kb::TItemRef& object);
  int16_t LoadFromDatabase(const kb::TItemRef& object);
  int16_t CallProcedure();
  int16_t AskDialog();
  int16_t InferObject();
  bool RequireNoArguments();

  bool BuildCallArguments(tArgumentList& list);
  void MarkArgumentError(uint16_t position);
  void CopyBackArguments(const tArgumentList& list);

  tKqinstance& kq_;
  tProcContext& context_;
  kb::tError& error_;
  // Stays 0 without a leading number; only InferObject uses it.
  double leadingNumber_ = 0;
  // The name without its brackets or, for an object variable, the whole member path with them.
  tView name_;
  // Empty both for a name without brackets and for "()", so the two are treated alike.
  tView arguments_;
  kb::TItemRef ref_;
  // Filled by ResolveVariable, so still 0 when Run goes to RunOleMember early.
  uint32_t flags_ = 0;
  // The texts in the order of the argument list, kept so that a mismatch position or a value to
  // copy back leads to the text it came from.
  std::vector<tView> argumentTexts_;
};

int16_t DoCall::Run(tView text) {
  // In "1, Colour" the comma is at 1: "1" is evaluated and " Colour", 9 - 1 - 1 = 7 characters,
  // remains as the name.
  const int32_t comma = FindOutside(text.text, text.length, ",");
  if (comma >= 0) {
    if (!EvaluateNumericExpression(kq_, text.text, static_cast<uint16_t>(comma), context_,
                                   leadingNumber_, false, error_))
      return kFailed;
    text.text += comma + 1;
    text.length = static_cast<uint16_t>(text.length - comma - 1);
  }
  Trim(text);

  // An object variable takes the whole text as its member path.
  if (ResolveItemName(kq_, text.text, text.length, context_, ref_) &&
      (kb::GetItemTypeFlags(kq_, ref_) & kb::kTypeVariant)) {
    // Decided before a bracket is looked for, because brackets may belong to a member in the path.
    // A name that does not resolve here is no error yet; ResolveVariable below reports it.
    name_ = text;
    return RunOleMember();
  }

  const int32_t open = FindOutside(text.text, text.length, "(");
  name_ = text;
  if (open >= 0) {
    name_.length = static_cast<uint16_t>(open);
    tView rest{text.text + open + 1, static_cast<uint16_t>(text.length - open - 1)};
    // Drops blanks and control characters after the closing bracket. It stops at one character, so
    // the last one can still be examined.
    while (rest.length > 1 && static_cast<unsigned char>(rest.text[rest.length - 1]) <= 32)
      --rest.length;
    // The text must end with the closing bracket: "P(a)" leaves "a)" here and then "a" as
    // arguments, while "P(a) b" is a syntax error.
    if (rest.length == 0 || rest.text[rest.length - 1] != ')') {
      // Nothing follows the bracket, so the bracket itself is marked instead of an empty place.
      if (rest.length == 0) rest = {text.text + open, 1};
      return Fail(error_, rest, kMsgSyntax, kErrSyntax);
    }
    arguments_ = {rest.text, static_cast<uint16_t>(rest.length - 1)};
    Trim(arguments_);
  }
  Trim(name_);

  // This resolution fills the error record itself, so nothing is added on failure.
  if (!ResolveVariable(kq_, name_.text, name_.length, context_, ref_, flags_, error_))
    return kFailed;
  switch (ClassOf(ref_, flags_)) {
    case TDoClass::kOleMember:
      return RunOleMember();
    case TDoClass::kObjectEvent:
    case TDoClass::kArrayEvent:
      return DoEventReference(kq_, ref_, name_.text, name_.length, context_, error_);
    case TDoClass::kObjectMethod:
      return RunMethod();
    case TDoClass::kProcedure:
      return CallProcedure();
    case TDoClass::kDialog:
      // RequireNoArguments has already filled the error record, so the status alone is enough.
      return RequireNoArguments() ? AskDialog() : kFailed;
    case TDoClass::kReport:
    case TDoClass::kHierarchy: {
      if (!RequireNoArguments()) return kFailed;
      kb::TItemId id;
      kb::GetRefItemId(kq_, ref_, id);
      return flags_ & kb::kTypeReport ? inference::RunReport(kq_, id, context_.replayFlag)
                                      : inference::RunHierarchy(kq_, id, context_.replayFlag);
    }
    case TDoClass::kAttribute:
      return RequireNoArguments() ? InferObject() : kFailed;
    case TDoClass::kNotRunnable:
      break;
  }
  return Fail(error_, name_, kMsgCannotRunObject, kErrCannotRunObject);
}

// On false the error record marks the argument text, and the caller must return kFailed without
// running the item.
bool DoCall::RequireNoArguments() {
  if (arguments_.length == 0) return true;
  FailWith(error_, arguments_.text, arguments_.length, kMsgInvalidParameter, kErrInvalidParameter);
  return false;
}

// The first dot parts the variable from the member path: "Doc.Pages.Add(2)" passes on
// "Pages.Add(2)". The variable itself is already in ref_.
int16_t DoCall::RunOleMember() {
  const std::string_view whole(name_.text, name_.length);
  const size_t dot = whole.find('.');
  if (dot == std::string_view::npos) return Fail(error_, name_, kMsgDotExpected, kErrDotExpected);
  tView path{name_.text + dot + 1, static_cast<uint16_t>(name_.length - dot - 1)};
  Trim(path);
  platform::Variant object;
  if (!kb::GetVariantValue(kq_, ref_, object))
    return Fail(error_, name_, kMsgInvalidType, kErrInvalidType);
  // The variable exists but holds no object. The part before the dot is marked, or the whole name
  // if that part is blank.
  if (object.IsEmpty()) {
    tView before{name_.text, static_cast<uint16_t>(dot)};
    TrimTrailingBlanks(before.text, before.length);
    return Fail(error_, before.length > 0 ? before : name_, kMsgNoInterface, kErrNoInterface);
  }
  platform::Variant result;
  if (!CallOleVariantMember(kq_, context_, object, std::string_view(path.text, path.length),
                            kOleModeCall, result, error_))
    return kFailed;
  // A DO statement has no place for the member's value, but the value may itself hold an object,
  // so it is handed over for release.
  kb::ReleaseOnCallersThread(kq_, result);
  return kDone;
}

// ref_ names the method together with its place, `object` the item it belongs to. Adding and
// deleting nodes need the place and use ref_; the other methods act on `object`.
int16_t DoCall::RunMethod() {
  const int32_t code = kb::GetRefMethodCode(ref_);
  const kb::TItemRef object = kb::MethodOwner(ref_);
  switch (code) {
    case kb::kMethodAdd:
    case kb::kMethodDelete: {
      // Only a node of a run-time hierarchy says where to add or what to remove.
      const bool done =
          ref_.node != 0 && (code == kb::kMethodAdd ? kb::InsertHierarchySibling(kq_, ref_)
                                                    : kb::DeleteHierarchyNode(kq_, ref_));
      // A reference without a node fails here too, with neither hierarchy function called.
      return done ? kDone : Fail(error_, name_, kMsgFullNode, kErrCannotRunObject);
    }
    case kb::kMethodClear:
      kb::ClearItemValue(kq_, object);
      return kDone;
    case kb::kMethodEvaluate:
      kb::SetPromptForFlag(kq_, object, true);
      return kDone;
    case kb::kMethodAddInstance:
    case kb::kMethodDelInstance:
    case kb::kMethodClearInstances:
      return RunInstanceMethod(code, object);
    case kb::kMethodLoad:
      return LoadFromDatabase(object);
    default:
      return Fail(error_, name_, kMsgUnsupported, kErrCannotRunObject);
  }
}

// RunMethod passes only three codes, so the last branch stands for clearing all instances.
int16_t DoCall::RunInstanceMethod(int32_t code, const kb::TItemRef& object) {
  kb::TInstanceEdit result = kb::TInstanceEdit::kDone;
  if (code == kb::kMethodAddInstance) {
    std::string name;
    // The argument is optional here: without one the empty name goes to AddInstanceValue, whose
    // result decides, and kEmptyName becomes an error below.
    if (arguments_.length > 0 && !EvaluateStringExpression(kq_, arguments_.text, arguments_.length,
                                                           context_, name, kTextMax, error_))
      return kFailed;
    result = kb::AddInstanceValue(kq_, object, name, true);
  } else if (code == kb::kMethodDelInstance) {
    double number = 0;
    // Unlike the name of a new instance, the number is required: an empty argument also goes to
    // the evaluator.
    if (!EvaluateNumericExpression(kq_, arguments_.text, arguments_.length, context_, number, false,
                                   error_))
      return kFailed;
    // The number is rounded, not cut, to get the instance's position.
    result = kb::DeleteInstanceValue(kq_, object, RoundToInt(number));
  } else {
    result = kb::DeleteAllInstanceValues(kq_, object);
    // The object and its value-level properties are unknown again.
    if (result == kb::TInstanceEdit::kDone) kb::ClearItemValue(kq_, object);
  }
  switch (result) {
    case kb::TInstanceEdit::kDone:
      return kDone;
    case kb::TInstanceEdit::kNotList:
      return Fail(error_, name_, kMsgNotListObject, kErrNotListObject);
    case kb::TInstanceEdit::kEmptyName:
      return Fail(error_, name_, kMsgInstanceName, kErrInvalidNumeric);
    case kb::TInstanceEdit::kDuplicateName:
      return Fail(error_, name_, kMsgDuplicateInstance, kErrDuplicateInstance);
    case kb::TInstanceEdit::kOutOfRange:
      break;
  }
  // Reached by kOutOfRange, which leaves the switch with break.
  return Fail(error_, name_, kMsgOutOfRange, kErrOutOfRange);
}

int16_t DoCall::LoadFromDatabase(const kb::TItemRef& object) {
  bool loaded = false;
  {
    // The inner block ends the hold on this object's data before the loop below opens the data of
    // the objects one by one, this one included. An object without data counts as not loaded.
    kb::ScopedObjectData data(kq_, object);
    if (kb::TUSCObject* obj = data.get())
      loaded =
          kb::LookupObjectsInDatabase(kq_, *obj, kb::GetInstanceDBMode(*obj) == kb::kDBModeLive,
                                      kb::GetCaseDBMode(*obj) == kb::kDBModeLive, false);
  }
  if (!loaded) {
    SetError(error_, name_.text, name_.length, kDatabaseReadError, 0);
    return kFailed;
  }
  // New values may change what every decision tree can reach.
  for (int32_t p = kb::GetItemCount(kq_); p >= 1; --p) {
    const kb::TItemEntry* entry = kb::GetItemEntry(kq_, p);
    kb::TItemRef ref;
    // Entries that are missing, are no objects or give no reference are passed over without
    // failing the load.
    if (!entry || !(entry->typeFlags & kb::kTypeObject) || !kb::MakeItemRef(kq_, p, ref)) continue;
    kb::ScopedObjectData data(kq_, ref);
    if (kb::TUSCObject* obj = data.get(); obj && kb::HasTree(*obj))
      inference::PruneDecisionTree(kq_, *obj);
  }
  return kDone;
}

// The type of an argument is found by trial: boolean, then number, then string. The order decides,
// so a text the boolean evaluator accepts never arrives as a number. Failures of the first two go
// to a scratch record, and only the string evaluator's error reaches the statement.
bool DoCall::BuildCallArguments(tArgumentList& list) {
  for (const tView& text : argumentTexts_) {
    kb::tError scratch;
    bool boolean = false;
    if (EvaluateBooleanExpression(kq_, text.text, text.length, context_, boolean, scratch)) {
      AddBooleanArg(list, boolean);
      continue;
    }
    double number = 0;
    // Clears what the boolean attempt left, so the numeric one starts with an empty record.
    scratch = kb::tError{};
    if (EvaluateNumericExpression(kq_, text.text, text.length, context_, number, false, scratch)) {
      AddNumberArg(list, number);
      continue;
    }
    std::string value;
    if (!EvaluateStringExpression(kq_, text.text, text.length, context_, value, kTextMax, error_)) {
      // Frees the arguments added so far; CallProcedure therefore returns at once on false without
      // freeing the list.
      FreeArgList(list);
      return false;
    }
    AddStringArg(list, &value);
  }
  return true;
}

// Positions count from 1: 2 marks argumentTexts_[1]. A position outside the list leaves the place
// empty, and the error is still reported.
void DoCall::MarkArgumentError(uint16_t position) {
  tView place;
  if (position >= 1 && position <= argumentTexts_.size()) place = argumentTexts_[position - 1];
  FailWith(error_, place.text, place.length, kMsgInvalidType, kErrInvalidType);
}

void DoCall::CopyBackArguments(const tArgumentList& list) {
  size_t k = 0;
  // The list and the texts are walked in step, since the k-th argument was built from the k-th
  // text. `k` also advances for arguments that are skipped.
  for (const tArgument* a = list.first; a && k < argumentTexts_.size(); a = a->next, ++k) {
    if (!a->byReference) continue;
    const tView& text = argumentTexts_[k];
    // Only a name can take a value back; an expression is left alone.
    kb::TItemRef target;
    // Resolved in the caller's context_, not in the copy the procedure ran with, so the name means
    // what it meant in the statement.
    if (!ResolveItemName(kq_, text.text, text.length, context_, target)) continue;
    const uint32_t flags = kb::GetItemTypeFlags(kq_, target);
    // An argument that carries no text is written back as an empty string.
    const std::string string = a->text.value_or(std::string());
    // The target's type, not the argument's, picks which of the argument's values is stored. The
    // first matching flag wins, and a target of none of these kinds stays unchanged.
    if (flags & kb::kTypeBoolean) {
      kb::SetBooleanValue(kq_, target, a->boolean, true);
    } else if (flags & kb::kTypeObjectWithValues) {
      kb::TrySetUSCValue(kq_, target, string, 0, true, nullptr);
    } else if (flags & kb::kTypeNumericKind) {
      kb::SetNumericValue(kq_, target, true, false, a->number);
    } else if (flags & kb::kTypeTextKind) {
      kb::SetValueFromText(kq_, target, string, true);
    }
  }
}

int16_t DoCall::CallProcedure() {
  argumentTexts_ = SplitArguments(arguments_);
  tArgumentList list;
  InitArgList(list);
  if (!BuildCallArguments(list)) return kFailed;
  tProcContext call;
  // The procedure runs on a copy, while context_ stays the caller's for resolving names in the
  // copy-back.
  CopyProcContext(call, context_);
  kb::TItemId id;
  kb::GetRefItemId(kq_, ref_, id);
  // The list goes in by address: the run reports a mismatch in it, and the values to copy back are
  // read from it afterwards.
  int16_t status = RunProcedureByNode(kq_, id, &list, call);
  // A mismatch overrides the returned status and nothing is copied back. Otherwise the copy-back
  // happens whatever the status is, so a procedure that ends with a failure still hands back its
  // values.
  if (list.mismatch) {
    MarkArgumentError(list.mismatchPosition);
    status = kFailed;
  } else {
    CopyBackArguments(list);
  }
  // Only now, because both branches above still read the list.
  FreeArgList(list);
  return status;
}

int16_t DoCall::AskDialog() {
  kb::TItemId id;
  kb::GetRefItemId(kq_, ref_, id);
  std::string name;
  kb::GetItemNameById(kq_, id, name);
  const std::string& file = kb::AppFile(kq_).appFileName;
  // The two trace lines enclose the wait for the answer; the second is written before the status
  // is examined, so it appears for a failed dialog too.
  kb::WriteTraceLine(platform::TickCount(), file, name, "Dialog", "Entered");
  const int16_t status = inference::AskByDialog(kq_, id, kb::TItemId{}, context_.replayFlag);
  kb::WriteTraceLine(platform::TickCount(), file, name, "Dialog", "Left");
  // A numeric reply gives any action code, and 1 is this statement's own
  // failure: said as the client's answer, which is what has to change.
  if (status == kFailed && error_.message.empty())
    error_.message = "The client answered the dialog " + name +
                     " with action 1 (a reply ACTION=1,...), which no dialog takes";
  return status;
}

// Only a leading number of exactly 1 sets the argument passed to InferAttribute: "1, Colour" gives
// true, "2, Colour" or plain "Colour" false. The outcome comes back through `status`.
int16_t DoCall::InferObject() {
  // Has to come before InferAttribute, so that the inference already finds the flag set.
  if (kb::IsItemDynamic(kq_, ref_)) kb::SetPromptForFlag(kq_, ref_, true);
  int16_t status = 0;
  inference::InferAttribute(kq_, ref_, leadingNumber_ == 1, context_.replayFlag, status);
  return status;
}

}  // namespace

// Expects a reference that is already resolved; the name serves only as the place of an error.
// Event positions count from 1 for objects and arrays alike.
int16_t DoEventReference(tKqinstance& kq, const kb::TItemRef& ref, const char* name,
                         uint16_t nameLength, proclang::tProcContext& context, kb::tError& error) {
  const tView place{name, nameLength};
  if (ref.kind == kb::kRefObjectEvent) {
    // A negative member is a member code, not a position in the event list.
    const int32_t n = kb::GetRefEventIndex(ref);
    // Turns the event's reference into one to the object itself, whose data holds the event list
    // and whose id the event runs under.
    kb::TItemRef owner = ref;
    owner.kind = kb::kRefObject;
    owner.member = 0;
    // Held until the event has run, because RunEvent gets a reference into this data's event list.
    kb::ScopedObjectData data(kq, owner);
    // Position 1 is events[0]; 0, negative values and positions past the end are refused before
    // the index is used.
    if (!data || n < 1 || static_cast<size_t>(n) > data->events.size())
      return Fail(error, place, kMsgCannotRunObject, kErrCannotRunObject);
    kb::TItemId id;
    kb::GetRefItemId(kq, owner, id);
    return RunEvent(kq, id, data->events[static_cast<size_t>(n - 1)], context);
  }
  if (ref.kind == kb::kRefArrayEvent) {
    const kb::TItemEntry* entry = kb::GetItemEntry(kq, ref.item);
    kb::TArrayRecord record;
    if (!entry || !kb::LoadArrayRecord(kq, entry->id.b, record))
      return Fail(error, place, kMsgCannotRunObject, kErrCannotRunObject);
    const int32_t n = ref.subMember;
    // Kept in a variable instead of returned at once, so that both the refusal and the run pass
    // FreeArrayRecord. The event belongs to `record`, which must therefore live until the run is
    // over.
    int16_t status = kFailed;
    if (n < 1 || static_cast<size_t>(n) > record.events.size())
      Fail(error, place, kMsgCannotRunObject, kErrCannotRunObject);
    else
      status = RunEvent(kq, entry->id, record.events[static_cast<size_t>(n - 1)], context);
    kb::FreeArrayRecord(record);
    return status;
  }
  // A reference of any other kind is no event.
  return Fail(error, place, kMsgCannotRunObject, kErrCannotRunObject);
}

// `text` begins with the leading number or the name, without the statement's own word, since Run
// evaluates and resolves from its first character.
int16_t DoItem(tKqinstance& kq, const char* text, uint16_t length, proclang::tProcContext& context,
               kb::tError& error) {
  DoCall call(kq, context, error);
  return call.Run(tView{text, length});
}

}  // namespace kq::commands
