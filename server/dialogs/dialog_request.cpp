/*
 * Sends a dialog to the client and keeps exchanging stops with it until an action closes the
 * dialog. SendDialogStop builds the base text of the stop; a DialogRequest then finds the dialog
 * in Open, runs its updates and enter procedures, and loops in Serve, where each reply is carried
 * out and answered by the base plus a suffix. Procedures run on the way may open further dialogs,
 * so RequestScope counts the depth and restores the waiting flag. Close clears prompt flags and,
 * after an OK outside any waiting dialog, pushes what a replay needs.
 */
#include "server/dialogs/dialog_request.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <optional>
#include <string>

#include "server/dialogs/control_kinds.h"
#include "server/dialogs/description_names.h"
#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_preparation.h"
#include "server/dialogs/dialog_props.h"
#include "server/dialogs/dialog_state.h"
#include "server/dialogs/stops.h"
#include "server/dialogs/testing.h"
#include "server/dialogs/upcalls.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/usc_events.h"
#include "server/kb/store/array_record.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/arguments.h"
#include "server/proclang/proc_context.h"
#include "server/proclang/proc_result.h"
#include "server/proclang/upcalls.h"

namespace kq::dialogs {
namespace {

// Shared by every server object of the process; the first stop carries 1.
std::atomic<uint32_t> g_dialogSequence{0};

constexpr uint8_t kUpdateEvent = 2;  // OnUpdate
// Event numbers the client sends with a control event. Another number is still answered, and an
// array's first event runs for it too.
constexpr int32_t kEventRefresh = 3;
constexpr int32_t kEventMakeValid = 4;

// Halves to even; a number beyond 32 bits keeps the limit it passed.
int32_t RoundHalfEven(double x) {
  int32_t n = 0;
  if (kb::NearestInt32(x, n)) return n;
  return x < 0 ? INT32_MIN : INT32_MAX;
}

// Runs a procedure as the dialog's client asks it: a plain call for nothing
// (SELF empty), optionally with a result record.
int16_t RunProcedure(tKqinstance& kq, const kb::TItemId& id, proclang::tProcResult* result) {
  proclang::tProcContext context;
  proclang::InitProcContext(context, kb::TItemId{});
  context.result = result;
  return commands::RunProcedureByNode(kq, id, nullptr, context);
}

// Runs an event with a result; the number it returned, if any, in `value`.
bool RunEventWithResult(tKqinstance& kq, const kb::TItemId& id, kb::TEventEntry& event,
                        double& value) {
  proclang::tProcResult result;
  proclang::tProcContext context;
  proclang::InitProcContext(context, id);
  context.result = &result;
  if (commands::RunEventCode(kq, id, event, nullptr, context) != 0) return false;
  if (result.hasValue && result.type == proclang::kResultNumber) value = result.number;
  return true;
}

bool ItemIsTiedItem(const kb::TItemIdList& tied, const kb::TItemId& id) {
  // Only b is compared. A b of 0 matches nothing, so an empty id never counts as tied.
  return id.b != 0 &&
         std::any_of(tied.begin(), tied.end(), [&](const kb::TItemId& t) { return t.b == id.b; });
}

// The request's state, put back however the request ends.
class RequestScope {
 public:
  // outer_ is read before Serve sets the flag, so it tells whether an enclosing dialog request was
  // already waiting.
  explicit RequestScope(tKqinstance& kq) : kq_(kq), outer_(Dialogs(kq).dialogWaiting) {
    ++Dialogs(kq).dialogDepth;
  }
  ~RequestScope() {
    Dialogs(kq_).dialogWaiting = outer_;
    --Dialogs(kq_).dialogDepth;
  }
  RequestScope(const RequestScope&) = delete;
  RequestScope& operator=(const RequestScope&) = delete;
  bool outer() const { return outer_; }

 private:
  tKqinstance& kq_;
  bool outer_;
};

// One open dialog: Open must return true before Serve is called. def_ can still be null then, and
// the stops are exchanged without the dialog's own procedures.
class DialogRequest {
 public:
  DialogRequest(tKqinstance& kq, const kb::TItemId& dialog) : kq_(kq), dialog_(dialog) {}

  // Steps 3 to 8: false when the dialog item does not exist.
  bool Open() {
    kb::TItemRef ref;
    if (!kb::FindItemById(kq_, dialog_, ref)) return false;
    const uint32_t flags = kb::GetItemTypeFlags(kq_, ref);
    if (flags & kb::kTypeDialog) {
      def_ = kb::GetDialogById(kq_, dialog_);
      loaded_ = def_ != nullptr;
    } else if (flags & kb::kTypeObject) {
      // For an object the definition is built here and owned by the request; loaded_ stays false,
      // so REFRESH is not sent for it.
      owned_ = std::make_unique<TDialogDef>();
      if (PrepareDialogState(kq_, dialog_, *owned_)) def_ = owned_.get();
    }
    if (def_) Prepare();
    return true;
  }

  TClientAction Serve(const std::string& base, bool outer) {
    std::string current = base;
    TClientAction action = kActionExit;
    do {
      // Set on each turn, because a procedure run since the last stop may have cleared it, as
      // ResetDialogStops does.
      Dialogs(kq_).dialogWaiting = true;
      kb::TItemId item;
      std::string text;
      int32_t number = 0;
      action = ParseClientAction(kq_, HandStop(kq_, current), &item, &text, &number);
      switch (action) {
        case kActionMacro:
          action = Macro(item, text);
          // With base "DIALOG,7,Main,Age,NORMAL," the answer is "DIALOG,7,Main,Age,NORMAL,,1",
          // plus ",REFRESH" when the loaded dialog changed. When Macro returned OK or EXIT the
          // loop ends and this text is not sent.
          current = base + ",1" + RefreshSuffix();
          break;
        case kActionExitProc:
          action = ExitProcedure(base, current);
          break;
        case kActionCanExitProc: {
          int32_t answer = 2;
          current = def_ && RunCanExitProcedure(kq_, *def_, kKeyOnCanExit, answer)
                        ? base + "," + std::to_string(answer)
                        : base + ",2";
          break;
        }
        case kActionDlgEvent: {
          const std::optional<TClientAction> next = ControlEvent(text, number, base, current);
          if (!next) return kActionExit;  // ends at once, without closing
          action = *next;
          break;
        }
        // kActionValidate leaves current as it is, so the same stop is sent again; an action not
        // in the loop condition ends the loop.
        default:
          break;
      }
    } while (action == kActionValidate || action == kActionMacro || action == kActionDlgEvent ||
             action == kActionExitProc || action == kActionCanExitProc);
    Close(action, outer);
    return action;
  }

 private:
  void Prepare() {
    // Order matters: the defaults are set and the update events run before the valid values are
    // computed, and the enter procedure comes after both.
    if (std::vector<TDialogControl>* controls = GetControlListProp(def_->props, kKeyControls)) {
      DefaultUncheckedBooleans(kq_, *controls);
      DefaultEmptyMultiSelections(kq_, *controls);
    }
    CollectDialogTiedItems(*def_, tied_);
    RegisterDisplayedItems(kq_, *def_);
    if (GetBooleanProp(def_->props, kKeyInitialUpdates, true)) RunInitialUpdates(kq_, tied_);
    ComputeItemValidValues(kq_, dialog_, def_);
    RunDialogProcedure(kq_, *def_, kKeyOnEnter);
    std::vector<TDialogControl>* controls = GetControlListProp(def_->props, kKeyControls);
    if (!controls) return;
    // The page each tab control shows first is entered. Indexes, not
    // references: a procedure may change the dialog.
    for (size_t i = 0; i < controls->size(); ++i) {
      if ((*controls)[i].kind != kControlKindTab) continue;
      const int32_t active = GetIntegerProp((*controls)[i].props, kKeyActiveSheet);
      std::vector<TDialogTabPage>* pages = TabPagesOf((*controls)[i]);
      // The active sheet is 1-based: 2 of 3 pages enters index 1, while 0, also the value of an
      // absent property, enters none.
      if (!pages || active < 1 || static_cast<size_t>(active) > pages->size()) continue;
      kb::TItemId onEnter;
      GetTiedItemProp((*pages)[static_cast<size_t>(active - 1)].props, kKeyPageOnEnter, onEnter);
      if (IsTiedItem(onEnter)) RunProcedure(kq_, onEnter, nullptr);
      // The list is looked up again after the procedure and the loop tests its present size, so a
      // shortened list ends the loop early.
      controls = GetControlListProp(def_->props, kKeyControls);
      if (!controls) return;
    }
  }

  std::string RefreshSuffix() const { return loaded_ && def_->changed ? ",REFRESH" : ""; }

  // Only what the dialog offers may run: the procedures tied to it (button
  // macros, page and dialog events). Anything else fails like an unknown item.
  TClientAction Macro(const kb::TItemId& item, const std::string& text) {
    // tied_ is filled only when there is a definition, so without one each macro ends the dialog
    // with EXIT.
    if (!ItemIsTiedItem(tied_, item) || RunProcedure(kq_, item, nullptr) != 0) return kActionExit;
    if (text == "OK") return kActionOk;
    ComputeItemValidValues(kq_, dialog_, def_);
    return kActionMacro;
  }

  TClientAction ExitProcedure(const std::string& base, std::string& current) {
    kb::TItemRef ref;
    const std::string& name = Dialogs(kq_).dialogExitProc;
    // An unnamed or unknown exit procedure is answered with 2 and the dialog stays open; one that
    // fails ends it with EXIT.
    if (name.empty() || !kb::FindItemByName(kq_, nullptr, name, ref)) {
      current = base + ",2";
      return kActionExitProc;
    }
    kb::TItemId id;
    kb::GetRefItemId(kq_, ref, id);
    proclang::tProcResult result;
    if (RunProcedure(kq_, id, &result) != 0) return kActionExit;
    const bool numeric = result.hasValue && result.type == proclang::kResultNumber;
    // Compared exactly, without rounding: 0.5 or a text result gives 2.
    current = base + (numeric && result.number == 1   ? ",1"
                      : numeric && result.number == 0 ? ",0"
                                                      : ",2");
    return kActionExitProc;
  }

  // EXIT when the event failed; none when an array's record cannot be read,
  // which ends the request at once.
  std::optional<TClientAction> ControlEvent(const std::string& name, int32_t number,
                                            const std::string& base, std::string& current) {
    double value = 0;
    std::string suffix;
    bool failed = false;
    kb::TItemRef ref;
    kb::TItemId id;
    if (kb::FindItemByName(kq_, nullptr, name, ref)) {
      kb::GetRefItemId(kq_, ref, id);
      const uint32_t flags = kb::GetItemTypeFlags(kq_, ref);
      if (flags & kb::kTypeObject) {
        kb::ScopedObjectData obj(kq_, ref);
        // An object runs its update event only for number 3; obj must outlive the call below
        // because event points into its data.
        kb::TEventEntry* event = obj && kb::HasEvents(*obj.get()) && number == kEventRefresh
                                     ? kb::FindUSCEvent(*obj.get(), kUpdateEvent)
                                     : nullptr;
        if (event) {
          failed = !RunEventWithResult(kq_, id, *event, value);
          suffix = RefreshSuffix();
        }
      } else if (flags & kb::kTypeArray) {
        const kb::TItemEntry* entry = kb::GetItemEntry(kq_, ref.item);
        kb::TArrayRecord record;
        if (!entry || !kb::LoadArrayRecord(kq_, entry->id.b, record)) return std::nullopt;
        if (!record.events.empty()) {
          failed = !RunEventWithResult(kq_, id, record.events.front(), value);
          suffix = RefreshSuffix();
        }
        // Freed only after the event ran, since the event is passed by reference out of the
        // record.
        kb::FreeArrayRecord(record);
      }
    }
    current = base + "," + std::to_string(RoundHalfEven(value)) + suffix;
    if (failed) return kActionExit;
    if (number == kEventRefresh) {
      kb::TItemRef resolved;
      uint32_t typeFlags = 0;
      kb::tError error;
      proclang::tProcContext context;
      proclang::InitProcContext(context, kb::TItemId{});
      // Separate from the lookup by item name above, so a name that found no item can still
      // refresh if it resolves as a variable.
      if (proclang::ResolveVariable(kq_, name.data(), static_cast<uint16_t>(name.size()), context,
                                    resolved, typeFlags, error)) {
        kb::TItemId resolvedId;
        kb::GetRefItemId(kq_, resolved, resolvedId);
        const bool wholeDialog = def_ && GetBooleanProp(def_->props, kKeyOldConstraints, false);
        RefreshDialogValidValues(kq_, dialog_, def_, resolvedId, wholeDialog);
      }
    } else if (number == kEventMakeValid && !kb::IsEmptyItemId(id)) {
      commands::MakeItemsValid(kq_, id, tied_);
      if (def_) ComputeItemValidValues(kq_, dialog_, def_);
    }
    return kActionDlgEvent;
  }

  void Close(TClientAction action, bool outer) {
    // Taken before it runs: the procedure may change the dialog.
    kb::TItemId onExit;
    bool exitRan = false;
    // The exit procedure runs only on OK, before the prompt flags are cleared and before the
    // answers are recorded, so both steps see what it changed.
    if (action == kActionOk && def_) {
      GetTiedItemProp(def_->props, kKeyOnExit, onExit);
      exitRan = RunDialogProcedure(kq_, *def_, kKeyOnExit);
    }
    // Done for every closing action, EXIT included. Only known objects lose the flag; arrays and
    // items no longer found are skipped.
    for (const kb::TItemId& id : tied_) {
      kb::TItemRef ref;
      if (!kb::FindItemById(kq_, id, ref)) continue;
      if (!(kb::GetItemTypeFlags(kq_, ref) & kb::kTypeObject)) continue;
      if (kb::IsItemKnown(kq_, ref) && kb::GetPromptForFlag(kq_, ref))
        kb::SetPromptForFlag(kq_, ref, false);
    }
    if (action == kActionOk && !outer) {
      // A replay runs what the confirmation ran, before the answers it held.
      if (exitRan) inference::PushBackStackProcedure(kq_, onExit);
      if (def_) RecordDialogAnswers(kq_, *def_);
      inference::PushBackStackOK(kq_);
    }
  }

  tKqinstance& kq_;
  kb::TItemId dialog_;
  // Points to the loaded dialog or to the one in owned_; null when the item is neither a dialog
  // nor an object, or its definition could not be had.
  TDialogDef* def_ = nullptr;
  bool loaded_ = false;
  std::unique_ptr<TDialogDef> owned_;  // a prepared dialog, freed with the request
  kb::TItemIdList tied_;
};

}  // namespace

bool RunDialogProcedure(tKqinstance& kq, TDialogDef& def, uint8_t key) {
  kb::TItemId id;
  GetTiedItemProp(def.props, key, id);
  return IsTiedItem(id) && RunProcedure(kq, id, nullptr) == 0;
}

bool RunCanExitProcedure(tKqinstance& kq, TDialogDef& def, uint8_t key, int32_t& number) {
  number = 2;
  kb::TItemId id;
  GetTiedItemProp(def.props, key, id);
  if (!IsTiedItem(id)) return false;
  proclang::tProcResult result;
  if (RunProcedure(kq, id, &result) != 0) return false;
  // Returning 0 without a number still gives true, with number left at 2; a result of 0.5 is
  // rounded to 0.
  if (result.hasValue && result.type == proclang::kResultNumber)
    number = RoundHalfEven(result.number);
  return true;
}

void RunInitialUpdates(tKqinstance& kq, const kb::TItemIdList& tied) {
  for (const kb::TItemId& id : tied) {
    kb::TItemRef ref;
    if (!kb::FindItemById(kq, id, ref)) continue;
    const uint32_t flags = kb::GetItemTypeFlags(kq, ref);
    double ignored = 0;
    if (flags & kb::kTypeObject) {
      kb::ScopedObjectData obj(kq, ref);
      if (!obj || !kb::HasEvents(*obj.get())) continue;
      // The event's failure is not looked at, so the items after it are still updated.
      if (kb::TEventEntry* event = kb::FindUSCEvent(*obj.get(), kUpdateEvent))
        RunEventWithResult(kq, id, *event, ignored);
    } else if (flags & kb::kTypeArray) {
      const kb::TItemEntry* entry = kb::GetItemEntry(kq, ref.item);
      kb::TArrayRecord record;
      // An array whose record cannot be loaded ends the whole run, and the tied items after it get
      // no update.
      if (!entry || !kb::LoadArrayRecord(kq, entry->id.b, record)) return;
      if (!record.events.empty()) RunEventWithResult(kq, id, record.events.front(), ignored);
      kb::FreeArrayRecord(record);
    }
  }
}

uint16_t SendDialogStop(tKqinstance& kq, const kb::TItemId& dialog, const kb::TItemId& asked,
                        const kb::TItemId& single) {
  // Before the dialog is prepared: its valid values follow the saved answers.
  com::ApplyPendingSavedAnswers(kq);
  const std::string name = ItemNameOf(kq, dialog);
  // When the callback takes the dialog, no sequence number is used and the answer is OK at once.
  if (DeliverToCallback(kq, kCallbackDialog, name, false)) return kActionOk;
  const uint32_t sequence = ++g_dialogSequence;
  std::string base = "DIALOG,";
  if (com::ClientVersion(kq) >= 1) base += std::to_string(sequence) + ",";
  base += name + "," + ItemNameOf(kq, asked) + ",";
  base += kb::IsEmptyItemId(single) ? std::string("NORMAL,") : "SINGLE," + ItemNameOf(kq, single);

  // Depth counts the requests already open: with 63 this one is still served, with 64 it is
  // refused. Checked before RequestScope raises the count.
  if (Dialogs(kq).dialogDepth >= kMaxDialogNesting) {
    SendErrorStop(kq, "Too many nested dialogs: " + name);
    return kActionExit;
  }
  // Made before Open, because the procedures Open runs may themselves open dialogs and must find
  // the depth raised.
  RequestScope scope(kq);
  DialogRequest request(kq, dialog);
  if (!request.Open()) return kActionExit;
  return request.Serve(base, scope.outer());
}

namespace testing {

// The next stop in the process carries 1 again.
void ResetDialogSequence() {
  g_dialogSequence = 0;
}

}  // namespace testing

}  // namespace kq::dialogs
