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

// Fake automation classes created by ProgID through the class registry, as
// procedures create them. Every object they create records its calls and,
// when it is freed, the thread that freed it.
inline constexpr char kFakeProgId[] = "KqFake.Application";
inline constexpr char kFakeClassId[] = "{3C1B7A52-94E1-4C0F-8E6B-2B5D90A7F311}";

struct FakeWorld {
  std::mutex mutex;
  std::vector<std::string> calls;  // "Member(types:values)" per call
  std::vector<std::thread::id> freeThreads;
  int created = 0;
  int quits = 0;
};

// The world of the classes registered by the scope below; emptied by it.
FakeWorld& Fakes();
std::vector<std::string> FakeCalls();
// True when every object freed so far was freed on `thread`.
bool AllFreedOn(std::thread::id thread);
int FakeFrees();
int FakeLive();

// An application object: Name (get and put), Add(a, b), Quit, Reset,
// Fail (raises), Upper(text by reference), Twice(number by reference),
// Cells[row, column] (an indexed property, get and put), Workbooks (a
// collection), Echo(arguments...) (their types and values as text).
// A collection: Name, Count, Item[i, ...] (an indexed property giving a
// collection again, named by its index values, nested at will).
// Registered in process for the life of the scope.
class ScopedFakeAutomationClasses {
 public:
  ScopedFakeAutomationClasses();
  ~ScopedFakeAutomationClasses();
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
