/*
 * Checks that the callback stack of an instance is last in, first out and owns what it holds, by
 * counting in a shared FreeRecord how often the pushed automation objects are freed.
 */
#include "server/kb/runtime/callback_stack.h"

#include <gtest/gtest.h>

#include "server/engine/instance.h"
#include "tests/support/fake_automation.h"

namespace kq::kb {
namespace {

using platform::Variant;

TEST(CallbackStackTest, PushPushPopLeavesTheFirstOnTop) {
  tKqinstance kq;
  PopCallbackVariant(kq);  // nothing on an empty stack
  EXPECT_EQ(CallbackCount(kq), 0);

  auto second = std::make_shared<testing::FreeRecord>();
  Variant first = Variant::FromString("first");
  {
    Variant object = Variant::FromDispatch(new testing::FakeAutomationObject(second));
    PushCallbackVariant(kq, first);
    PushCallbackVariant(kq, object);  // the stack holds its own copy
  }
  EXPECT_EQ(CallbackCount(kq), 2);
  // The local Variant has gone out of scope, so the stack's copy alone keeps the object alive.
  EXPECT_EQ(second->frees, 0);
  PopCallbackVariant(kq);
  EXPECT_EQ(second->frees, 1);  // popping released the object
  ASSERT_EQ(CallbackCount(kq), 1);
  EXPECT_EQ(TopCallback(kq).text(), u"first");
}

TEST(CallbackStackTest, EmptyingReleasesEveryObject) {
  tKqinstance kq;
  auto record = std::make_shared<testing::FreeRecord>();
  // Each temporary ends with its push, leaving the stack as sole owner; the three objects share
  // one record, hence three frees.
  for (int i = 0; i < 3; ++i)
    PushCallbackVariant(kq, Variant::FromDispatch(new testing::FakeAutomationObject(record)));
  EmptyCallbackStack(kq);
  EXPECT_EQ(CallbackCount(kq), 0);
  EXPECT_EQ(record->frees, 3);
}

}  // namespace
}  // namespace kq::kb
