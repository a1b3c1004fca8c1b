#include "server/inference/valid_values.h"

#include "server/inference/testing.h"

namespace kq::inference {

namespace {

kb::TestSeam<testing::ValidValuesObserver>& Observer() {
  static kb::TestSeam<testing::ValidValuesObserver> seam;
  return seam;
}

}  // namespace

void ComputeValidValues(tKqinstance& kq, const kb::TItemId& item, const dialogs::TDialogDef* dialog,
                        const kb::TItemIdList* items) {
  // No value is marked invalid until the valid-value computation over
  // decision trees, case tables and constraint procedures is built; callers
  // read the marks, which stay as they are.
  if (const testing::ValidValuesObserver observer = Observer().Get())
    observer(kq, item, dialog, items);
}

namespace testing {

ScopedValidValuesObserver::ScopedValidValuesObserver(ValidValuesObserver observer)
    : scope_(Observer(), std::move(observer)) {}

}  // namespace testing

}  // namespace kq::inference
