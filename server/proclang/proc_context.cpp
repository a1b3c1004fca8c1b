/*
 * Fills a context for a new run or duplicates one for a nested call, whose caller then changes
 * single fields in the copy.
 */
#include "server/proclang/proc_context.h"

namespace kq::proclang {

void InitProcContext(tProcContext& context, const kb::TItemId& itemId, uint8_t eventNumber,
                     bool* replayFlag) {
  context.itemId = itemId;
  // Both start as the same item.
  context.classId = itemId;
  kb::ClearItemId(context.hierarchyId);
  context.nodeSerial = 0;
  context.variables = nullptr;
  context.eventNumber = eventNumber;
  context.replayFlag = replayFlag;
  context.topLevel = false;
  context.result = nullptr;
}

void CopyProcContext(tProcContext& destination, const tProcContext& source) {
  destination = source;
}

}  // namespace kq::proclang
