/*
 * Brings an attribute to a value, either by running its knowledge or by asking through dialogs,
 * and then runs the events, procedures, reports and follow-on tasks tied to the result.
 * EvaluateItem chooses the way: InferAttributeValue runs pattern, tree or case knowledge and
 * follows tied tasks in a loop, CaptureAttribute asks. The item's prompt-for flag tells whether a
 * value is still wanted and is read again after steps that may have supplied one. A status of 0
 * lets the work go on. A depth limit and the stack of attributes being inferred, kept in the
 * inference state, bound the recursion.
 */
#include "server/inference/goal_evaluation.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "server/dialogs/upcalls.h"
#include "server/inference/back_stack.h"
#include "server/inference/breakpoints.h"
#include "server/inference/inference_requests.h"
#include "server/inference/inference_state.h"
#include "server/inference/runtime_errors.h"
#include "server/inference/upcalls.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_events.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/runtime/thread_handoff.h"
#include "server/kb/runtime/trace_log.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/proc_context.h"
#include "server/proclang/upcalls.h"

namespace kq::inference {

namespace {

constexpr int32_t kPropTiedFwdTask = -101;
constexpr int32_t kPropTiedReport = -201;
// These three are looked up among the value-level properties and read from the record of one
// value; the two above belong to the object as a whole.
constexpr int32_t kValuePropTiedProc = -5;
constexpr int32_t kValuePropTiedReport = -6;
constexpr int32_t kValuePropTiedTask = -7;
constexpr uint8_t kEventOnCapture = 0;
constexpr uint8_t kEventOnLeave = 1;
// Limits for the text of an event error: the object name with its dot is cut to 41 characters,
// then the whole with the event name to 81.
constexpr size_t kEventObjectTextMax = 41;
constexpr size_t kEventTextMax = 81;

void Trace(tKqinstance& kq, std::string_view item, std::string_view phase) {
  if (!kb::TraceOn()) return;
  kb::WriteTraceLine(platform::TickCount(), kb::AppFile(kq).appFileName, item, "Attribute", phase);
}

// A missing property, or one of another type, gives a default identity, which callers test with
// IsEmptyItemId.
kb::TItemId TiedItemOf(kb::TUSCObject& obj, int32_t propertyId) {
  kb::TUSCProperty* p = kb::FindUSCProperty(obj, propertyId);
  if (!p || p->propType != kb::kPropTiedItem) return {};
  return kb::GetUSCTiedItem(kb::ObjectBlock(obj), *p);
}

kb::TItemId ValueTiedItemOf(kb::TUSCObject& obj, int32_t propertyId, int32_t index) {
  // Value indexes run from 1 to valueCount. Callers use 0 for "no value", which ends here as well.
  if (index < 1 || index > obj.valueCount) return {};
  kb::TUSCProperty* p = kb::FindUSCValueProperty(obj, propertyId);
  if (!p || p->propType != kb::kPropTiedItem) return {};
  return kb::GetUSCTiedItem(kb::GetUSCValueRecord(obj, index), *p);
}

std::string ItemName(tKqinstance& kq, const kb::TItemId& id) {
  std::string name;
  kb::GetItemNameById(kq, id, name);
  return name;
}

// Runs event `number` of the object when it has one; 0 when it has none.
int16_t RunObjectEvent(tKqinstance& kq, kb::TUSCObject& obj, const kb::TItemId& id, uint8_t number,
                       bool* replayFlag, kb::TEventEntry** ran = nullptr) {
  if (!kb::HasEvents(obj)) return 0;
  kb::TEventEntry* event = kb::FindUSCEvent(obj, number);
  if (!event) return 0;
  // Handed out before the code runs, so that the caller can name the event when running it fails.
  if (ran) *ran = event;
  proclang::tProcContext context;
  proclang::InitProcContext(context, id, event->eventNumber, replayFlag);
  return commands::RunEventCode(kq, id, *event, nullptr, context);
}

// The attributes whose knowledge runs now, innermost last: an attribute met
// again below itself is asked for instead of inferred, so knowledge that
// tests itself through other attributes ends.
class InferringScope {
 public:
  InferringScope(tKqinstance& kq, const kb::TItemRef& ref)
      : stack_(Inference(kq).inferring), key_(Key(ref)) {
    stack_.push_back(key_);
  }
  // Scopes are local objects and so end in reverse order, which makes the last entry the one to
  // remove, on an early return or an exception too.
  ~InferringScope() { stack_.pop_back(); }
  InferringScope(const InferringScope&) = delete;
  InferringScope& operator=(const InferringScope&) = delete;

  static bool Contains(tKqinstance& kq, const kb::TItemRef& ref) {
    const auto& stack = Inference(kq).inferring;
    return std::find(stack.begin(), stack.end(), Key(ref)) != stack.end();
  }

 private:
  // The instance is part of the key, so the same item in two instances counts as two attributes.
  static std::pair<int32_t, int32_t> Key(const kb::TItemRef& ref) {
    return {ref.item, ref.instance};
  }
  std::vector<std::pair<int32_t, int32_t>>& stack_;
  std::pair<int32_t, int32_t> key_;
};

}  // namespace

bool InferAttribute(tKqinstance& kq, const kb::TItemRef& ref, bool noAsk, bool* replayFlag,
                    int16_t& status) {
  // EvaluateItem may resolve its reference anew, so it works on a copy and the caller's stays as
  // it was.
  kb::TItemRef item = ref;
  return EvaluateItem(kq, item, nullptr, 0, replayFlag, true, noAsk, status);
}

// Returns true when the caller may go on: the value is no longer wanted, was obtained, or is left
// to be asked for later, which status then tells.
bool EvaluateItem(tKqinstance& kq, kb::TItemRef& ref, const kb::TTreeNode* node, uint16_t depth,
                  bool* replayFlag, bool inferenceAllowed, bool noAsk, int16_t& status) {
  status = 0;
  if (!kb::GetPromptForFlag(kq, ref)) return true;
  kb::ScopedObjectData data(kq, ref);
  // Read again once the data is open, so that a value which arrived during the opening ends the
  // call here.
  if (data && !kb::GetPromptForFlag(kq, ref)) return true;
  kb::TItemId id;
  kb::GetRefItemId(kq, ref, id);
  if (depth >= kMaxInferenceDepth) {
    ReportRuntimeError(kq, kRtCapturingObject, data ? data->name : ItemName(kq, id), {});
    status = kStatusFailed;
    return false;
  }
  // Without data there is no knowledge to run. The call goes on to CaptureAttribute, which returns
  // 2 if it cannot open the data either, and that is reported below.
  const int32_t kind = data ? kb::GetInferenceMethod(*data.get()) : kb::kInferNone;
  const bool knowledge =
      kind == kb::kInferPatternMatch || kind == kb::kInferTree || kind == kb::kInferCases;
  // An attribute whose inference is already running further up fails this test and is asked for
  // below, as is one for which the caller forbids inference.
  if (knowledge && inferenceAllowed && !InferringScope::Contains(kq, ref)) {
    kb::TItemRef goal = ref;  // a tied follow-on moves the goal's reference, not ours
    status = InferAttributeValue(kq, goal, true, noAsk, depth, replayFlag);
    // Stricter than the capture path: kStatusMustAsk coming out of the knowledge counts as not
    // done here.
    return status == 0;
  }
  {
    ScopedStepReference step(kq, StepReference::kAttribute, id);
    NotifyBreakpoint(kq, {}, id);
    status = CaptureAttribute(kq, ref, node, replayFlag, noAsk);
  }
  uint16_t error = 0;
  // Codes 2, 6, 8 and 9 are reported here and become kStatusFailed. Other codes go to the caller
  // unchanged and without a report from this function.
  switch (status) {
    case 2:
      error = kRtCapturingObject;
      break;
    case 6:
      error = kRtParseError;
      break;
    case 8:
      error = kRtFuzzyTiedNumeric;
      break;
    case 9:
      error = kRtFuzzyTiedPointNumeric;
      break;
    default:
      break;
  }
  if (error) {
    ReportRuntimeError(kq, error, ItemName(kq, id), {});
    status = kStatusFailed;
  }
  return status == 0 || status == kStatusMustAsk;
}

// Each turn of the loop infers one attribute and then moves ref to its tied task, so after a chain
// the caller's ref names the last attribute taken up. With followTied false the loop ends after
// one turn.
int16_t InferAttributeValue(tKqinstance& kq, kb::TItemRef& ref, bool followTied, bool noAsk,
                            uint16_t depth, bool* replayFlag) {
  // A tied chain that comes back to an attribute with no stop since it was
  // there would go round for ever: nobody was asked anything, and the
  // watchdog that would let the client end it may be off.
  std::vector<std::pair<std::pair<int32_t, int32_t>, uint64_t>> chain;
  for (;;) {
    kb::TItemId id;
    kb::GetRefItemId(kq, ref, id);
    ScopedStepReference task(kq, StepReference::kTask, id);
    NotifyBreakpoint(kq, {}, id);
    kb::ScopedObjectData data(kq, ref);
    if (!data) {
      ReportRuntimeError(kq, kRtLoadingKnowledgeObject, {}, {});
      return kStatusFailed;
    }
    kb::TUSCObject& obj = *data.get();
    // Asked once per turn; a false answer ends the inference as a user escape.
    if (!dialogs::SendWatchdog(kq)) {
      ReportRuntimeError(kq, kRtUserEscape, obj.name, {});
      return kStatusFailed;
    }
    // Lasts for one turn, so an attribute earlier in a tied chain no longer counts as running when
    // its follow-on is inferred. Loops of that kind are caught by `chain` instead.
    InferringScope inferring(kq, ref);
    // Raising the flag makes the capture event and the tied dialog below run for a dynamic item
    // even if it already has a value.
    if (kb::IsItemDynamic(kq, ref)) kb::SetPromptForFlag(kq, ref, true);

    if (kb::GetPromptForFlag(kq, ref)) {
      kb::TEventEntry* event = nullptr;
      const int16_t st = RunObjectEvent(kq, obj, id, kEventOnCapture, replayFlag, &event);
      // Status 2 is reported and the inference still goes on to the knowledge; other nonzero codes
      // return at once. event is set whenever st is not 0, since RunObjectEvent returns 0 when it
      // finds none.
      if (st == 2) {
        // An object name of 50 characters keeps its first 41 and loses the dot; the event name
        // follows directly.
        std::string text = (obj.name + ".").substr(0, kEventObjectTextMax) + event->name;
        text.resize(std::min(text.size(), kEventTextMax));
        ReportRuntimeError(kq, kRtLoadingProcedure, text, {});
      } else if (st != 0) {
        return st;
      }
    }

    kb::TItemId dialog;
    kb::GetUSCTiedDialog(obj, dialog);
    // The capture event may have supplied the value, in which case the dialog is not shown.
    if (!kb::IsEmptyItemId(dialog) && kb::GetPromptForFlag(kq, ref)) {
      const int16_t st = AskByDialog(kq, dialog, {}, replayFlag, id);
      if (st == 2 || st == 6) {
        ReportRuntimeError(kq, st == 2 ? kRtDialog : kRtParseError, ItemName(kq, dialog), {});
        return kStatusFailed;
      }
      if (st != 0) return st;
    }

    // Only the tree sets this. After cases or a pattern it stays 0, so a task tied to a single
    // value is followed from a tree result alone.
    int32_t selectedIndex = 0;
    int16_t result = kStatusFailed;
    // Stays true for an object without a knowledge method, which then goes straight on to its
    // value actions. result counts only when an inference sets this to false.
    bool finished = true;
    switch (kb::GetInferenceMethod(obj)) {
      case kb::kInferCases:
        finished = InferFromCaseTable(kq, ref, obj, replayFlag, depth, noAsk, followTied, result);
        break;
      case kb::kInferTree:
        finished = InferFromTree(kq, ref, obj, replayFlag, depth, noAsk, followTied, selectedIndex,
                                 result);
        break;
      case kb::kInferPatternMatch:
        finished = InferFromPattern(kq, ref, obj, result);
        break;
      default:
        break;
    }
    if (!finished) return result;

    const uint32_t flags = kb::GetItemTypeFlags(kq, ref);
    // A task tied to the object takes precedence over one tied to the selected value. It is read
    // before the value actions run.
    kb::TItemId next = TiedItemOf(obj, kPropTiedFwdTask);
    if (kb::IsEmptyItemId(next) && (flags & kb::kTypeObjectWithValues) && selectedIndex != 0)
      next = ValueTiedItemOf(obj, kValuePropTiedTask, selectedIndex);

    if (!(flags & kb::kTypeMultiSelect)) {
      const int16_t st = RunValueActions(kq, obj, ref, selectedIndex, replayFlag);
      if (st != 0) return st;
    } else {
      kb::TValueList selected;
      // The selected ids are gathered before the loop, so a procedure that changes the selection
      // does not change which values are visited. The visits follow the object's value order, not
      // the order of selection.
      std::unordered_set<int32_t> ids;
      if (kb::GetSelectedValues(kq, ref, selected))
        for (const kb::TValueListEntry& e : selected.entries) ids.insert(e.id);
      bool anyReport = false;
      for (int32_t i = 1; i <= obj.valueCount; ++i) {
        if (!ids.count(kb::GetUSCValueId(obj, i))) continue;
        const int16_t st = RunValueActions(kq, obj, ref, i, replayFlag);
        if (st != 0) return st;
        if (!kb::IsEmptyItemId(ValueTiedItemOf(obj, kValuePropTiedReport, i))) anyReport = true;
      }
      // With no report of its own on a selected value, or with nothing selected, one call with
      // index 0 gives the object's own report its turn.
      if (!anyReport) {
        const int16_t st = RunValueActions(kq, obj, ref, 0, replayFlag);
        if (st != 0) return st;
      }
    }
    if (kb::IsEmptyItemId(next) || !followTied) return 0;

    // The count stands for progress. If A is tied to B and B to A, and it stays at 5, the chain
    // holds A/5 and B/5 when A comes up again, and the loop ends. Had it risen to 6 at B, A/5
    // would not match and A would be inferred again.
    const uint64_t changes = kb::Thread(kq).handOffs;
    chain.push_back({{ref.item, ref.instance}, changes});
    kb::TItemRef nextRef;
    if (!kb::FindItemById(kq, next, nextRef)) {
      ReportRuntimeError(kq, kRtInvalidObject, obj.name, ItemName(kq, next));
      return kStatusFailed;
    }
    const std::pair<int32_t, int32_t> key{nextRef.item, nextRef.instance};
    const bool noProgress = std::any_of(chain.begin(), chain.end(), [&](const auto& visited) {
      return visited.first == key && visited.second == changes;
    });
    // Ending a circle is a normal finish, not an error.
    if (noProgress) return 0;
    ref = nextRef;
  }
}

int16_t CaptureAttribute(tKqinstance& kq, kb::TItemRef& ref, const kb::TTreeNode* /*node*/,
                         bool* replayFlag, bool noAsk) {
  // Identity and name are kept outside the data scope, because the object is closed after asking
  // and looked up again by id.
  kb::TItemId id;
  std::string name;
  int16_t status = 0;
  {
    kb::ScopedObjectData data(kq, ref);
    if (!data) return 2;
    kb::GetRefItemId(kq, ref, id);
    name = data->name;
    Trace(kq, name, "Entered");
    status = RunObjectEvent(kq, *data.get(), id, kEventOnCapture, replayFlag);
    if (status != 0) return status;
    if (kb::GetPromptForFlag(kq, ref)) {
      // The question is left to the caller: the nonzero status also keeps the leave event and the
      // value procedures below from running.
      if (noAsk) {
        status = kStatusMustAsk;
      } else {
        kb::TItemId dialog;
        kb::GetUSCTiedDialog(*data.get(), dialog);
        bool ask = true;
        if (!kb::IsEmptyItemId(dialog)) {
          status = AskByDialog(kq, dialog, {}, replayFlag, id);
          // The default dialog follows only when the tied one ended with 0 and the value is still
          // wanted.
          ask = status == 0 && kb::GetPromptForFlag(kq, ref);
        }
        // The attribute's own default dialog.
        if (ask) status = AskByDialog(kq, id, {}, replayFlag, id);
      }
    }
  }
  kb::FindItemById(kq, id, ref);
  if (status == 0) {
    kb::ScopedObjectData data(kq, ref);
    if (!data) return 2;
    status = RunObjectEvent(kq, *data.get(), id, kEventOnLeave, replayFlag);
    // After asking, the leave event comes before the value procedures; RunValueActions has them
    // the other way round.
    if (status == 0) status = RunValueProcedures(kq, ref, *data.get(), replayFlag);
  }
  Trace(kq, name, "Left");
  return status;
}

// Runs what hangs on a result: value procedures, the leave event, then the report. Index 0 means
// the object as a whole and leaves the value procedures out.
int16_t RunValueActions(tKqinstance& kq, kb::TUSCObject& obj, const kb::TItemRef& ref,
                        int32_t index, bool* replayFlag) {
  kb::TItemId id;
  kb::GetRefItemId(kq, ref, id);
  if (index != 0 && RunValueProcedures(kq, ref, obj, replayFlag) != 0) return 0;
  const int16_t status = RunObjectEvent(kq, obj, id, kEventOnLeave, replayFlag);
  if (status != 0) return status;
  const bool multi = kb::GetItemTypeFlags(kq, ref) & kb::kTypeMultiSelect;
  // Without this test the object's report would come up once for each selected value that has none
  // of its own. InferAttributeValue asks for it with a single call of index 0 instead.
  if (index != 0 && multi && kb::IsEmptyItemId(ValueTiedItemOf(obj, kValuePropTiedReport, index)))
    return 0;
  return ShowTiedReport(kq, obj, ref, replayFlag, index);
}

int16_t RunValueProcedures(tKqinstance& kq, const kb::TItemRef& ref, kb::TUSCObject& obj,
                           bool* replayFlag) {
  if (!(kb::GetItemTypeFlags(kq, ref) & kb::kTypeObjectWithValues)) return 0;
  kb::TUSCProperty* tiedProc = kb::FindUSCValueProperty(obj, kValuePropTiedProc);
  if (!tiedProc || tiedProc->propType != kb::kPropTiedItem) return 0;
  kb::TValueList selected;
  if (!kb::GetSelectedValues(kq, ref, selected) || !(selected.mode & kb::kValueListIds)) return 0;
  kb::TItemId id;
  kb::GetRefItemId(kq, ref, id);
  for (const kb::TValueListEntry& e : selected.entries) {
    // The number in the entry is a hint that must agree with the id. If an entry has id 7 and
    // number 3 but value 3 has id 9, the position is searched by id; 0 then means the value is not
    // found, and it is skipped.
    int32_t index = (selected.mode & kb::kValueListNumbers) ? e.number : 0;
    if (index < 1 || index > obj.valueCount || kb::GetUSCValueId(obj, index) != e.id)
      index = IndexedValuePosition(kq, obj, e.id);
    if (index == 0) continue;
    const kb::TItemId procedure = kb::GetUSCTiedItem(kb::GetUSCValueRecord(obj, index), *tiedProc);
    if (kb::IsEmptyItemId(procedure)) continue;
    proclang::tProcContext context;
    proclang::InitProcContext(context, id, proclang::kPlainCallEvent, replayFlag);
    const int16_t status = commands::RunProcedureByNode(kq, procedure, nullptr, context);
    // The first nonzero status ends the loop, and the procedures of the remaining values do not
    // run.
    if (status != 0) return status;
  }
  return 0;
}

int16_t ShowTiedReport(tKqinstance& kq, kb::TUSCObject& obj, const kb::TItemRef& /*ref*/,
                       bool* replayFlag, int32_t index) {
  kb::TItemId report = TiedItemOf(obj, kPropTiedReport);
  if (index != 0) {
    const kb::TItemId own = ValueTiedItemOf(obj, kValuePropTiedReport, index);
    // A report on the value replaces the object's; a value without one falls back to it.
    if (!kb::IsEmptyItemId(own)) report = own;
  }
  if (kb::IsEmptyItemId(report)) return 0;
  // When the replay answers this stop, the report is not sent and the call counts as done.
  if (AnsweredByReplay(kq, replayFlag)) return 0;
  int16_t status = 0;
  {
    ScopedStepReference step(kq, StepReference::kObject, report);
    NotifyBreakpoint(kq, {}, report);
    status = static_cast<int16_t>(dialogs::SendReportStop(kq, report));
  }
  // Codes 2 and 6 are reported here, with the value's name if there is an index; other codes go
  // back as they are.
  if (status == 2 || status == 6) {
    ReportRuntimeError(kq, status == 2 ? kRtDisplayingReport : kRtParseError, obj.name,
                       index != 0 ? kb::GetUSCValueName(obj, index) : std::string());
    return kStatusFailed;
  }
  return status;
}

bool IsValueSelected(tKqinstance& kq, const kb::TItemRef& ref, int32_t valueId) {
  kb::TValueList selected;
  // A selection that does not carry ids gives false, even if something is selected.
  return kb::GetSelectedValues(kq, ref, selected) && (selected.mode & kb::kValueListIds) &&
         kb::ValueListHasId(selected, valueId);
}

}  // namespace kq::inference
