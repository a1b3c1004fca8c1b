/*
 * Keeps the step debugger's breakpoint list and its three step references in the engine's
 * InferenceState and decides when a run stops. Setters or a ScopedStepReference record the current
 * task, attribute and object; the notify calls match an item's id against the list and, on a hit,
 * send the references to the client. A step must therefore set its reference before it notifies,
 * because the stop reports whatever the references hold at that moment.
 */
#include "server/inference/breakpoints.h"

#include <algorithm>

#include "server/kb/items/dialog_definition_model.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/items/item_table.h"

namespace kq::inference {

namespace {

// kObject leaves the switch for the final return, so each path yields a reference that can be
// written through.
kb::TItemId& Reference(tKqinstance& kq, StepReference which) {
  InferenceState& inference = Inference(kq);
  switch (which) {
    case StepReference::kTask:
      return inference.stepTask;
    case StepReference::kAttribute:
      return inference.stepAttribute;
    case StepReference::kObject:
      break;
  }
  return inference.stepObject;
}

}  // namespace

void InitBreakpoints(tKqinstance& kq) {
  InferenceState& inference = Inference(kq);
  inference.breakpoints.clear();
  kb::ClearItemId(inference.stepTask);
  kb::ClearItemId(inference.stepAttribute);
  kb::ClearItemId(inference.stepObject);
}

void FreeBreakpoints(tKqinstance& kq) {
  InitBreakpoints(kq);
}

void AddBreakpointItem(tKqinstance& kq, std::string_view name) {
  // Cut first, so that the duplicate test, the lookup and the stored name agree: a name of 45
  // characters is handled throughout as its first 40.
  name = name.substr(0, kBreakpointNameMax);
  InferenceState& inference = Inference(kq);
  if (std::any_of(inference.breakpoints.begin(), inference.breakpoints.end(),
                  [name](const tBreakpointNode& node) { return node.name == name; }))
    return;
  kb::TItemRef ref;
  if (!kb::FindItemByName(kq, nullptr, name, ref)) return;
  tBreakpointNode node;
  node.name = name;
  // HasBreakpoint compares ids, not names, so the id is resolved here, once.
  kb::GetRefItemId(kq, ref, node.id);
  inference.breakpoints.push_front(std::move(node));
}

void SetStepTask(tKqinstance& kq, const kb::TItemId& id) {
  Inference(kq).stepTask = id;
}

void SetStepAttribute(tKqinstance& kq, const kb::TItemId& id) {
  Inference(kq).stepAttribute = id;
}

void SetStepObject(tKqinstance& kq, const kb::TItemId& id) {
  Inference(kq).stepObject = id;
}

// previous_ is copied before the body overwrites the reference. Scopes on the same reference must
// end in reverse order of creation, or an outer value is lost.
ScopedStepReference::ScopedStepReference(tKqinstance& kq, StepReference which,
                                         const kb::TItemId& id)
    : kq_(kq), which_(which), previous_(Reference(kq, which)) {
  Reference(kq_, which_) = id;
}

ScopedStepReference::~ScopedStepReference() {
  Reference(kq_, which_) = previous_;
}

namespace {

bool HasBreakpoint(const InferenceState& inference, const kb::TItemId& item) {
  return std::any_of(
      inference.breakpoints.begin(), inference.breakpoints.end(),
      [&item](const tBreakpointNode& node) { return kb::SameItemId(node.id, item); });
}

}  // namespace

void NotifyAskedItemBreakpoint(tKqinstance& kq, const kb::TItemId& dialog) {
  InferenceState& inference = Inference(kq);
  if (!inference.debugging || inference.singleStep || inference.breakpoints.empty() ||
      HasBreakpoint(inference, dialog))
    return;
  const dialogs::TDialogDef* def = kb::GetDialogById(kq, dialog);
  if (!def) return;
  kb::TItemIdList asked;
  dialogs::CollectDialogTiedItems(*def, asked);
  for (const kb::TItemId& item : asked) {
    if (!HasBreakpoint(inference, item)) continue;
    // The stop below reads stepAttribute while this scope holds the asked item there; the return
    // restores the earlier attribute. With two such items in one dialog, only the first collected
    // one stops the run.
    ScopedStepReference step(kq, StepReference::kAttribute, item);
    dialogs::SendSingleStepStop(kq, inference.stepTask, inference.stepAttribute,
                                inference.stepObject, {}, 0, inference.singleStep);
    return;
  }
}

const bool& DebuggingFlag(const tKqinstance& kq) {
  return Inference(kq).debugging;
}

void NotifyBreakpoint(tKqinstance& kq, std::string_view line, const kb::TItemId& item) {
  InferenceState& inference = Inference(kq);
  if (!inference.debugging) return;
  // In single-step mode the item does not matter: even an empty breakpoint list gives a stop.
  const bool hit = inference.singleStep || HasBreakpoint(inference, item);
  if (!hit) return;
  dialogs::SendSingleStepStop(kq, inference.stepTask, inference.stepAttribute, inference.stepObject,
                              line, line.size(), inference.singleStep);
}

}  // namespace kq::inference
