// The call context of one procedure run: what SELF names, where in a
// hierarchy the item stands, the run's variables, and where a called
// procedure leaves its result. Every command handler and evaluator receives
// the context of the procedure it works for.
#pragma once

#include <cstdint>

#include "server/kb/items/item_id.h"
#include "server/kb/values/local_variables.h"
#include "server/proclang/proc_result.h"

namespace kq::proclang {

// The event number of a plain call: no object event has it.
inline constexpr uint8_t kPlainCallEvent = 3;

struct tProcContext {
  kb::TItemId itemId;       // what SELF names; empty when the run is for nothing
  kb::TItemId classId;      // whose event procedure runs; INHERITED moves it to the parent
  kb::TItemId hierarchyId;  // empty outside a hierarchy
  uint32_t nodeSerial = 0;  // the item's node in that hierarchy; 0 outside one
  kb::tLocalVariable* variables = nullptr;  // the running command procedure's variables
  uint8_t eventNumber = kPlainCallEvent;
  bool* replayFlag = nullptr;     // the run's BACK-replay flag; nullptr when the caller has none
  bool topLevel = false;          // started by the main agenda loop or DoProcedure2
  tProcResult* result = nullptr;  // where a called procedure leaves its result
};

void InitProcContext(tProcContext& context, const kb::TItemId& itemId,
                     uint8_t eventNumber = kPlainCallEvent, bool* replayFlag = nullptr);
// Copies every field; the copy shares the variables, replay flag and result.
void CopyProcContext(tProcContext& destination, const tProcContext& source);

}  // namespace kq::proclang
