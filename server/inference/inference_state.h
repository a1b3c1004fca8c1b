// Inference's slice of the engine record.
#pragma once

#include <cstdint>
#include <string>

#include "server/inference/hierarchy_log.h"
#include "server/kb/items/item_id.h"

namespace kq {
struct tKqinstance;
}

namespace kq::inference {

struct InferenceState {
  bool singleStep[2] = {false, false};  // both set from LoadApplication's argument
  kb::TItemId stepTask;
  kb::TItemId stepAttribute;
  kb::TItemId stepObject;
  kb::TItemIdList displayedItems;  // items placed on dialogs
  std::string changeJournal;       // lines ended by CR; empty while the switch is off
  // Nodes visited by hierarchy traversals. Kept for the record's life: no
  // init, reset or free empties it.
  tHierarchyLog hierarchyLog;
};

// The record's inference slice; defined beside the record.
InferenceState& Inference(tKqinstance& kq);
const InferenceState& Inference(const tKqinstance& kq);

// Lifecycle rows of the slice. The step references are cleared at init and
// free; a reset keeps them.
void ClearStepReferences(tKqinstance& kq);
// The displayed items are emptied at init; reset and free release the list.
void InitDisplayedItems(tKqinstance& kq);
void FreeDisplayedItems(tKqinstance& kq);

}  // namespace kq::inference
