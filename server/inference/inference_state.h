// Inference's slice of the engine record, and the steps that run every engine
// module's init, reset and free routines in order.
#pragma once

#include <cstdint>
#include <string>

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
};

void InitInferenceState(tKqinstance& kq);
void ResetInferenceState(tKqinstance& kq);
void FreeInferenceState(tKqinstance& kq);

// Each calls the modules' routines in record order.
void InitEngineModules(tKqinstance& kq);
void ResetEngineModules(tKqinstance& kq);
void FreeEngineModules(tKqinstance& kq);

}  // namespace kq::inference
