// Inference's slice of the engine record.
#pragma once

#include <cstdint>
#include <forward_list>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/dialogs/upcalls.h"
#include "server/inference/back_stack.h"
#include "server/inference/constraint_network.h"
#include "server/inference/hierarchy_log.h"
#include "server/inference/how_records.h"
#include "server/kb/items/item_id.h"

namespace kq {
struct tKqinstance;
}

namespace kq::inference {

// An item the step debugger stops at.
struct tBreakpointNode {
  std::string name;  // at most 40 characters, as the client gave it
  kb::TItemId id;
};

struct InferenceState {
  // Both set from LoadApplication's argument; the client's answers to the
  // single-step stop keep or end single-step mode.
  bool debugging = false;
  bool singleStep = false;
  std::forward_list<tBreakpointNode> breakpoints;  // the newest first
  // What the engine pursues, evaluates and is about to run: shown with each
  // single-step stop, empty when no such step is under way.
  kb::TItemId stepTask;
  kb::TItemId stepAttribute;
  kb::TItemId stepObject;
  kb::TItemIdList displayedItems;  // items placed on dialogs
  ConstraintNetwork constraintNetwork;
  tBackStack backStack;
  std::vector<tHowRecord> howRecords;  // at most kHowRecordMax
  bool howRecordsFull = false;         // the guard was reached and logged
  std::string changeJournal;           // lines ended by CR; empty while the switch is off
  // Counts the changes of item values, prompt-for flags and instances that
  // the journal hooks hear, switch on or off: a caller that sees it unchanged
  // knows no value changed meanwhile.
  uint64_t valueChanges = 0;
  // Nodes visited by hierarchy traversals: the walk of the current pass. No
  // init, reset or free of the modules empties it; the run driver, a load and
  // ResetApplication do (hierarchy_log.h).
  tHierarchyLog hierarchyLog;
  // Attributes (table position, instance) whose knowledge runs now, innermost
  // last: goal-driven evaluation asks for one met again below itself.
  std::vector<std::pair<int32_t, int32_t>> inferring;
  // Lookups of goal-driven evaluation, kept per object record and per tree
  // root by address; every answer is checked against the object or tree
  // before it is used, so a stale entry costs a rebuild, never a wrong answer.
  // Emptied when an application is loaded and unloaded: its records live at
  // new addresses each time, and an object kept for many consultations would
  // otherwise hold an entry for every record it ever loaded.
  std::unordered_map<const void*, std::unordered_map<int32_t, int32_t>> valuePositions;
  std::unordered_map<const void*, std::unordered_map<int32_t, std::vector<uint32_t>>> labelPaths;
};

// The record's inference slice; defined beside the record.
InferenceState& Inference(tKqinstance& kq);
const InferenceState& Inference(const tKqinstance& kq);

// Lifecycle rows of the slice (the breakpoints' row is in breakpoints.h). The
// displayed items are emptied at init; reset and free release the list.
// AddDisplayedItem is declared in server/dialogs/upcalls.h.
void InitDisplayedItems(tKqinstance& kq);
void FreeDisplayedItems(tKqinstance& kq);
// The lookups of goal-driven evaluation emptied, at load and at unload; a
// reset keeps them, since the records stay where they are.
void ClearEvaluationLookups(tKqinstance& kq);

}  // namespace kq::inference
