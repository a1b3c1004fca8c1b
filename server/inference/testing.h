// Test seams of inference: only tests and the files that hold the seams
// (change_journal.cpp, inference_requests.cpp, back_stack.cpp,
// valid_values.cpp, valid_values_procedures.cpp, how_records.cpp) include
// this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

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

// The marks of one group of the valid-value computation once its passes have
// ended, as they are written back: per cache entry (in cache order) its item
// and, per value (in value order), its value id, its number and the state of
// each of the group's N marks (0 valid, 1 invalid, 2 undetermined). An entry
// without object data has no values. `passes` counts the passes run;
// `capped` tells that they did not settle and one more pass decided.
struct GroupMarks {
  struct Value {
    int32_t valueId = 0;
    double number = 0;
    std::vector<uint8_t> states;
  };
  struct Entry {
    kb::TItemId item;
    std::vector<Value> values;
  };
  std::vector<Entry> entries;
  size_t passes = 0;
  bool capped = false;
};

using GroupMarksObserver = std::function<void(tKqinstance& kq, const GroupMarks& marks)>;

// Hears the marks of every group before they are written back.
class ScopedGroupMarksObserver {
 public:
  explicit ScopedGroupMarksObserver(GroupMarksObserver observer);

 private:
  kb::ScopedTestSeam<GroupMarksObserver> scope_;
};

// Lowers the number of passes after which a valid-value group that has not
// settled gets its deciding pass, for the life of the object.
class ScopedPassCap {
 public:
  explicit ScopedPassCap(size_t passes);
  ~ScopedPassCap();
  ScopedPassCap(const ScopedPassCap&) = delete;
  ScopedPassCap& operator=(const ScopedPassCap&) = delete;

 private:
  size_t previous_;
};

// Turns the memo of constraint-procedure outcomes off (or on) for the life
// of the object; the marks must come out the same either way.
class ScopedProcedureMemo {
 public:
  explicit ScopedProcedureMemo(bool enabled);
  ~ScopedProcedureMemo();
  ScopedProcedureMemo(const ScopedProcedureMemo&) = delete;
  ScopedProcedureMemo& operator=(const ScopedProcedureMemo&) = delete;

 private:
  bool previous_;
};

// Hears every run of a constraint procedure that really runs (not one
// answered from the memo), with the procedure item.
using ConstraintRunObserver = std::function<void(tKqinstance& kq, const kb::TItemId& procedure)>;

class ScopedConstraintRunObserver {
 public:
  explicit ScopedConstraintRunObserver(ConstraintRunObserver observer);

 private:
  kb::ScopedTestSeam<ConstraintRunObserver> scope_;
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

// Lowers the memory guard on HOW records for the life of the object.
class ScopedHowRecordLimit {
 public:
  explicit ScopedHowRecordLimit(size_t limit);
  ~ScopedHowRecordLimit();
  ScopedHowRecordLimit(const ScopedHowRecordLimit&) = delete;
  ScopedHowRecordLimit& operator=(const ScopedHowRecordLimit&) = delete;

 private:
  size_t previous_;
};

}  // namespace kq::inference::testing
