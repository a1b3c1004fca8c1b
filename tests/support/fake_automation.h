// Automation objects for tests: a small dispatch object with a property, a
// method and a failing method, which records where and how often it is freed.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch.h"

namespace kq::testing {

struct FreeRecord {
  std::atomic<int> frees{0};
  std::mutex mutex;
  std::thread::id thread;  // the thread of the last free
};

class FakeAutomationObject : public platform::DispatchObject {
 public:
  explicit FakeAutomationObject(std::shared_ptr<FreeRecord> record = nullptr);
  ~FakeAutomationObject() override;

  const platform::Variant& value() const { return value_; }

 private:
  std::shared_ptr<FreeRecord> record_;
  platform::Variant value_;
};

// A client callback object (DoProcedure3, CallProcedure2): records every
// RunCallBack(kind, text) call in order.
struct CallbackCall {
  int32_t kind = 0;
  std::string text;
  bool operator==(const CallbackCall&) const = default;
};

class FakeCallbackObject : public platform::DispatchObject {
 public:
  FakeCallbackObject();
  std::vector<CallbackCall> calls() const;

 private:
  mutable std::mutex mutex_;
  std::vector<CallbackCall> calls_;
};

}  // namespace kq::testing
