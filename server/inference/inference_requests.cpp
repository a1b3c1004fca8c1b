#include "server/inference/inference_requests.h"

#include "server/inference/testing.h"
#include "server/inference/upcalls.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/items/item_table.h"
#include "server/kb/values/item_values_read.h"

namespace kq::inference {

namespace {

constexpr int16_t kFailed = 1;

kb::TestSeam<testing::AttributeInference>& FakeInference() {
  static kb::TestSeam<testing::AttributeInference> seam;
  return seam;
}

kb::TestSeam<testing::TreePruneObserver>& PruneObserver() {
  static kb::TestSeam<testing::TreePruneObserver> seam;
  return seam;
}

}  // namespace

int16_t InferAttribute(tKqinstance& kq, const kb::TItemId& id, bool askFirst, bool topLevel,
                       bool* replayFlag) {
  if (const testing::AttributeInference fake = FakeInference().Get())
    return fake(kq, id, askFirst, topLevel, replayFlag);
  kb::TItemRef ref;
  if (!kb::FindItemById(kq, id, ref)) return kFailed;
  if (kb::IsItemKnown(kq, ref) && !kb::GetPromptForFlag(kq, ref)) return 0;
  return kFailed;
}

int16_t AskByDialog(tKqinstance& kq, const kb::TItemId& dialog, const kb::TItemId& asked,
                    bool* /*replayFlag*/) {
  return dialogs::SendDialogStop(kq, dialog, asked);
}

int16_t RunReport(tKqinstance& kq, const kb::TItemId& report, bool* /*replayFlag*/) {
  return dialogs::SendReportStop(kq, report);
}

int16_t RunHierarchy(tKqinstance& /*kq*/, const kb::TItemId& /*hierarchy*/, bool* /*replayFlag*/) {
  return kFailed;
}

void PruneDecisionTree(tKqinstance& kq, kb::TUSCObject& obj) {
  // Trees are used as they were loaded until decision-tree preparation exists.
  if (const testing::TreePruneObserver observer = PruneObserver().Get()) observer(kq, obj);
}

namespace testing {

ScopedAttributeInference::ScopedAttributeInference(AttributeInference inference)
    : scope_(FakeInference(), std::move(inference)) {}

ScopedTreePruneObserver::ScopedTreePruneObserver(TreePruneObserver observer)
    : scope_(PruneObserver(), std::move(observer)) {}

}  // namespace testing

}  // namespace kq::inference
