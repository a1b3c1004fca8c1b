#include "server/inference/inference_requests.h"

#include "platform/clock.h"
#include "server/dialogs/upcalls.h"
#include "server/inference/back_stack.h"
#include "server/inference/breakpoints.h"
#include "server/inference/testing.h"
#include "server/inference/tree_preparation.h"
#include "server/inference/upcalls.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/items/item_table.h"
#include "server/kb/runtime/trace_log.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/values/item_values_read.h"

namespace kq::inference {

namespace {

kb::TestSeam<testing::TreePruneObserver>& PruneObserver() {
  static kb::TestSeam<testing::TreePruneObserver> seam;
  return seam;
}

}  // namespace

// During a BACK replay the request is answered from the back stack while
// recorded answers last; then the replay has caught up and the client is
// asked again. Each later request of the pass shows a step that BACK went
// back over with the answers it was given then.
bool AnsweredByReplay(tKqinstance& kq, bool* replayFlag) {
  if (!replayFlag) return false;
  if (!*replayFlag) {
    ApplyPendingBackStackStep(kq);
    return false;
  }
  if (ReplayBackStack(kq)) return true;
  *replayFlag = false;
  return false;
}

int16_t AskByDialog(tKqinstance& kq, const kb::TItemId& dialog, const kb::TItemId& single,
                    bool* replayFlag, const kb::TItemId& asked) {
  if (AnsweredByReplay(kq, replayFlag)) return 0;
  ScopedStepReference step(kq, StepReference::kObject, dialog);
  NotifyBreakpoint(kq, {}, dialog);
  NotifyAskedItemBreakpoint(kq, dialog);
  return static_cast<int16_t>(dialogs::SendDialogStop(kq, dialog, asked, single));
}

int16_t RunReport(tKqinstance& kq, const kb::TItemId& report, bool* replayFlag) {
  std::string name;
  kb::GetItemNameById(kq, report, name);
  const std::string& file = kb::AppFile(kq).appFileName;
  kb::WriteTraceLine(platform::TickCount(), file, name, "Report", "Entered");
  if (AnsweredByReplay(kq, replayFlag)) return 0;
  int16_t status = 0;
  {
    ScopedStepReference step(kq, StepReference::kObject, report);
    NotifyBreakpoint(kq, {}, report);
    status = static_cast<int16_t>(dialogs::SendReportStop(kq, report));
  }
  kb::WriteTraceLine(platform::TickCount(), file, name, "Report", "Left");
  return status;
}

void PruneDecisionTree(tKqinstance& kq, kb::TUSCObject& obj) {
  if (const testing::TreePruneObserver observer = PruneObserver().Get()) observer(kq, obj);
  // A tree that would grow beyond the budget stays as it was; the log says so.
  PrepareDecisionTreeLogged(kq, obj);
}

namespace testing {

ScopedTreePruneObserver::ScopedTreePruneObserver(TreePruneObserver observer)
    : scope_(PruneObserver(), std::move(observer)) {}

}  // namespace testing

}  // namespace kq::inference
