// Test seams of inference: only tests and the files that hold the seams
// (change_journal.cpp, inference_requests.cpp, back_stack.cpp,
// valid_values.cpp) include this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "server/kb/items/item_id.h"
#include "server/kb/runtime/test_seam.h"

namespace kq {
struct tKqinstance;
}

namespace kq::kb {
struct TUSCObject;
}  // namespace kq::kb

namespace kq::dialogs {
struct TDialogDef;
}

namespace kq::inference::testing {

using JournalObserver = std::function<void(tKqinstance& kq, std::string_view line)>;

// Hears each journal line as it is appended, before the change it records,
// for the life of the object; then the observer that was there before
// listens again (none outside tests).
class ScopedJournalObserver {
 public:
  explicit ScopedJournalObserver(JournalObserver observer);
  ~ScopedJournalObserver();
  ScopedJournalObserver(const ScopedJournalObserver&) = delete;
  ScopedJournalObserver& operator=(const ScopedJournalObserver&) = delete;

 private:
  JournalObserver previous_;
};

// Stands in for InferAttribute, which is not built yet.
using AttributeInference = std::function<int16_t(tKqinstance& kq, const kb::TItemId& id,
                                                 bool askFirst, bool topLevel, bool* replayFlag)>;

class ScopedAttributeInference {
 public:
  explicit ScopedAttributeInference(AttributeInference inference);

 private:
  kb::ScopedTestSeam<AttributeInference> scope_;
};

// Hears every PruneDecisionTree call.
using TreePruneObserver = std::function<void(tKqinstance& kq, kb::TUSCObject& obj)>;

class ScopedTreePruneObserver {
 public:
  explicit ScopedTreePruneObserver(TreePruneObserver observer);

 private:
  kb::ScopedTestSeam<TreePruneObserver> scope_;
};

// Hears every ComputeValidValues call with its arguments.
using ValidValuesObserver =
    std::function<void(tKqinstance& kq, const kb::TItemId& item, const dialogs::TDialogDef* dialog,
                       const kb::TItemIdList* items)>;

class ScopedValidValuesObserver {
 public:
  explicit ScopedValidValuesObserver(ValidValuesObserver observer);

 private:
  kb::ScopedTestSeam<ValidValuesObserver> scope_;
};

// Lowers the back stack's bound on entries for the life of the object.
class ScopedBackStackLimit {
 public:
  explicit ScopedBackStackLimit(size_t limit);
  ~ScopedBackStackLimit();
  ScopedBackStackLimit(const ScopedBackStackLimit&) = delete;
  ScopedBackStackLimit& operator=(const ScopedBackStackLimit&) = delete;

 private:
  size_t previous_;
};

}  // namespace kq::inference::testing
