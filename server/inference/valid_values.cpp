#include "server/inference/valid_values.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/clock.h"
#include "server/inference/constraint_network.h"
#include "server/inference/runtime_values.h"
#include "server/inference/testing.h"
#include "server/inference/upcalls.h"
#include "server/inference/valid_values_cache.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_types.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/runtime/trace_log.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"

namespace kq::inference {

namespace {

// A set of item keys for the few hundred items of one computation: open
// addressing in one block, where a node-based set allocates per key.
class KeySet {
 public:
  // True when the key was not in the set yet.
  bool insert(uint64_t key) {
    if ((count_ + 1) * 2 > keys_.size()) Grow();
    size_t i = Slot(key);
    for (; used_[i]; i = (i + 1) & (keys_.size() - 1))
      if (keys_[i] == key) return false;
    used_[i] = 1;
    keys_[i] = key;
    ++count_;
    return true;
  }
  bool contains(uint64_t key) const {
    if (keys_.empty()) return false;
    for (size_t i = Slot(key); used_[i]; i = (i + 1) & (keys_.size() - 1))
      if (keys_[i] == key) return true;
    return false;
  }
  void clear() {
    std::fill(used_.begin(), used_.end(), uint8_t{0});
    count_ = 0;
  }

 private:
  size_t Slot(uint64_t key) const { return (key * 0x9E3779B97F4A7C15ull) >> shift_; }
  void Grow() {
    std::vector<uint64_t> keys = std::move(keys_);
    std::vector<uint8_t> used = std::move(used_);
    const size_t size = std::max<size_t>(64, keys.size() * 2);
    keys_.assign(size, 0);
    used_.assign(size, 0);
    shift_ = 64 - static_cast<int>(std::countr_zero(size));
    count_ = 0;
    for (size_t i = 0; i < keys.size(); ++i)
      if (used[i]) insert(keys[i]);
  }

  std::vector<uint64_t> keys_;
  std::vector<uint8_t> used_;
  size_t count_ = 0;
  int shift_ = 64;
};

kb::TestSeam<testing::ValidValuesObserver>& Observer() {
  static kb::TestSeam<testing::ValidValuesObserver> seam;
  return seam;
}

kb::TestSeam<testing::GroupMarksObserver>& MarksObserver() {
  static kb::TestSeam<testing::GroupMarksObserver> seam;
  return seam;
}

using vv::Word;

// Passes of a group that have not settled after this many end with one more
// pass (see RunPasses); tests lower it.
size_t maxPasses = 64;

void Trace(tKqinstance& kq, const std::string& name, std::string_view kind,
           std::string_view phase) {
  if (!kb::TraceOn()) return;
  kb::WriteTraceLine(platform::TickCount(), kb::AppFile(kq).appFileName, name, "Attribute", phase,
                     kind);
}

// Evaluates the knowledge of one item of the evaluation list against the
// cache.
void EvaluateAttributeValidValues(vv::Context& cx, const kb::TItemId& item) {
  tKqinstance& kq = cx.kq;
  cx.StartEvaluation();
  auto [it, added] = cx.evaluationItems.try_emplace(kb::ItemIdKey(item));
  vv::EvaluationItem& e = it->second;
  if (added) {
    e.found = kb::FindItemById(kq, item, e.ref);
    if (e.found) e.typeFlags = kb::GetItemTypeFlags(kq, e.ref);
  }
  if (!e.found) return;
  const kb::TItemRef& ref = e.ref;
  const uint32_t flags = e.typeFlags;
  if (flags & kb::kTypeObject) {
    kb::ScopedObjectData obj(kq, ref);
    if (!obj) return;
    if (added) e.sources = kb::GetUSCConstraintSources(*obj.get());
    const uint8_t sources = e.sources;
    if (sources & kb::kConstraintTree) {
      Trace(kq, obj->name, "Tree", "Entered");
      vv::EvaluateTreeValidValues(cx, item, obj->tree, e);
      Trace(kq, obj->name, "Tree", "Left");
    }
    if (sources & kb::kConstraintCases) {
      Trace(kq, obj->name, "Cases", "Entered");
      vv::EvaluateCaseValidValues(cx, *obj.get(), item);
      Trace(kq, obj->name, "Cases", "Left");
    }
    if (sources & kb::kConstraintInstanceProps)
      vv::EvaluatePropertyCaseValidValues(cx, *obj.get(), item);
  } else if (flags & kb::kTypeProcedure) {
    if (kb::tCommands* procedure = kb::GetProcedureById(kq, item))
      vv::EvaluateProcedureConstraint(cx, item, *procedure);
  }
}

// What a pass needs to know to leave out an evaluation that would change
// nothing: the entries whose marks it reads and writes (a tree: the entries
// it tests and its own attribute; a case table: its columns' attributes and
// its own; a procedure: the entries it tests), their rows after its last
// run, whether that run changed none of them, and the multi-selection state
// it found and left. A tree's blanket "valid" of the other entries needs no
// record: it only decides undetermined marks, which stay decided, so giving
// it again changes nothing. A case table reads only the invalid marks of its
// entries (and flags fixed for the group), so with those as they were after
// a run that changed none of them, it would change none again. Trees that
// test their own attribute, objects with instance properties and objects
// with both a tree and a case table always run.
struct EvaluationRecord {
  bool known = false;     // the item has run once and the fields below are set
  bool eligible = false;  // it may be left out
  bool unchanged = false;
  std::vector<uint32_t> entries;
  std::vector<Word> rows;
  vv::MultiSelectState found, left;
};

// Fills the record's entries after the item's first evaluation; false when
// the item's evaluations always run.
bool PrepareRecord(vv::Context& cx, const kb::TItemId& item, EvaluationRecord& r) {
  auto it = cx.evaluationItems.find(kb::ItemIdKey(item));
  if (it == cx.evaluationItems.end() || !it->second.found) return false;
  const vv::EvaluationItem& e = it->second;
  // A procedure constraint reads current flags that case tables leave set,
  // so beside one every case table runs.
  if ((e.typeFlags & kb::kTypeObject) && e.sources == kb::kConstraintCases)
    return !cx.groupProcedures && vv::CaseTableEntries(cx, item, r.entries);
  if (e.typeFlags & kb::kTypeObject) {
    if (e.sources != kb::kConstraintTree || !e.testedKnown) return false;
    const int32_t x = cx.Find(item);
    r.entries = e.tested;
    if (x >= 0) {
      if (std::find(r.entries.begin(), r.entries.end(), static_cast<uint32_t>(x)) !=
          r.entries.end())
        return false;
      r.entries.push_back(static_cast<uint32_t>(x));
    }
    return true;
  }
  if (e.typeFlags & kb::kTypeProcedure) {
    const kb::tCommands* procedure = kb::GetProcedureById(cx.kq, item);
    if (!procedure) return false;
    vv::ProcedureTestedEntries(cx, *procedure, r.entries);
    return true;
  }
  return false;
}

// One pass: each evaluation runs unless its last run changed none of its
// marks and nothing has changed them, or the multi-selection state, since.
void RunPass(vv::Context& cx, const kb::TItemIdList& evaluation,
             std::vector<EvaluationRecord>& records) {
  std::vector<Word> before;
  for (size_t n = 0; n < evaluation.size(); ++n) {
    EvaluationRecord& r = records[n];
    if (!r.known) {
      // No record of a run before this one: it runs, and is recorded.
      EvaluateAttributeValidValues(cx, evaluation[n]);
      r.known = true;
      r.eligible = PrepareRecord(cx, evaluation[n], r);
      if (r.eligible) {
        cx.CopyRows(r.entries, r.rows);
        r.left = cx.multi;
      }
      continue;
    }
    if (!r.eligible) {
      EvaluateAttributeValidValues(cx, evaluation[n]);
      continue;
    }
    if (r.unchanged && vv::SameMultiSelectState(cx.multi, r.found) &&
        cx.RowsEqual(r.entries, r.rows)) {
      cx.multi = r.left;
      continue;
    }
    cx.CopyRows(r.entries, before);
    r.found = cx.multi;
    EvaluateAttributeValidValues(cx, evaluation[n]);
    // Mostly nothing changed: the rows before are then the rows after.
    r.unchanged = cx.RowsEqual(r.entries, before);
    if (r.unchanged)
      r.rows.swap(before);
    else
      cx.CopyRows(r.entries, r.rows);
    r.left = cx.multi;
  }
}

// The passes over the evaluation list, until no mark changes. Marks can swing
// back and forth (an outcome mark that one path makes invalid another makes
// valid again), so a group that repeats an earlier state, or has not settled
// after maxPasses, gets one more pass, and a mark is invalid only when it
// was invalid after both of the last two passes.
void RunPasses(vv::Context& cx, const kb::TItemIdList& evaluation, const std::string& groupName,
               testing::GroupMarks& report) {
  std::vector<Word> prevDecided, prevInvalid;
  cx.SnapshotStates(prevDecided, prevInvalid);
  std::unordered_set<uint64_t> seen;
  std::vector<EvaluationRecord> records(evaluation.size());
  cx.groupProcedures = false;
  for (const kb::TItemId& id : evaluation) {
    kb::TItemRef ref;
    if (kb::FindItemById(cx.kq, id, ref) && (kb::GetItemTypeFlags(cx.kq, ref) & kb::kTypeProcedure))
      cx.groupProcedures = true;
  }
  size_t passes = 0;
  for (;;) {
    RunPass(cx, evaluation, records);
    ++passes;
    if (evaluation.size() <= 1) break;
    uint64_t hash = 0;
    if (!cx.Settle(prevDecided, prevInvalid, hash)) break;
    const bool repeated = !seen.insert(hash).second;
    if (!repeated && passes < maxPasses) continue;

    // prevInvalid holds the states after the pass just run.
    RunPass(cx, evaluation, records);
    cx.UseAll();
    ++passes;
    std::vector<Word> decided = cx.decidedRows(), invalid = cx.invalidRows();
    for (size_t k = 0; k < invalid.size(); ++k) invalid[k] &= prevInvalid[k];
    cx.RestoreStates(decided, invalid);
    report.capped = true;
    if (kb::TraceOn())
      kb::WriteTraceLine(platform::TickCount(), kb::AppFile(cx.kq).appFileName, groupName,
                         "Valid values", "Capped", "passes " + std::to_string(passes));
    break;
  }
  cx.UseAll();
  report.passes = passes;
}

void ReportMarks(vv::Context& cx, testing::GroupMarks& report) {
  for (vv::CachedAttribute& a : cx.attributes()) {
    testing::GroupMarks::Entry entry;
    entry.item = a.item;
    for (uint32_t j = 0; j < a.valueCount; ++j) {
      testing::GroupMarks::Value value;
      value.valueId = cx.value(a, j).valueId;
      value.number = cx.value(a, j).number;
      for (size_t k = 0; k < cx.N(); ++k) value.states.push_back(cx.State(a.firstValue + j, k));
      entry.values.push_back(std::move(value));
    }
    report.entries.push_back(std::move(entry));
  }
}

void WriteBack(vv::Context& cx) {
  tKqinstance& kq = cx.kq;
  for (vv::CachedAttribute& a : cx.attributes()) {
    if (a.position == 0) continue;
    // Most entries have no value invalid from their own viewpoint: they are
    // passed over before their object is looked at.
    size_t invalidCount = 0;
    for (uint32_t j = 0; j < a.valueCount; ++j)
      if (cx.State(a.firstValue + j, a.position - 1) == 1) ++invalidCount;
    if (!invalidCount) continue;
    kb::ScopedObjectData obj(kq, a.ref);
    if (!obj || kb::IsOneWayConstraint(*obj.get())) continue;
    kb::tRuntimeValue* runtime = kb::GetRuntimeValue(kq, a.ref);
    if (!runtime) continue;
    if (a.typeFlags & kb::kTypeList) runtime->invalid.reserve(runtime->invalid.size() + invalidCount);
    for (uint32_t j = 0; j < a.valueCount; ++j) {
      const vv::CachedValue& v = cx.value(a, j);
      if (cx.State(a.firstValue + j, a.position - 1) != 1) continue;
      if (a.typeFlags & kb::kTypeBoolean) {
        RuntimeValue_AddLogicalInvalid(kq, a.item, v.valueId, false);
      } else if (a.typeFlags & kb::kTypeList) {
        AddInvalidIndex(kq, a.item, *obj.get(), *runtime, static_cast<int32_t>(v.position));
      } else if (a.typeFlags & kb::kTypeValueProperty) {
        if (runtime->known && std::fabs(runtime->number - v.number) <= 0.0001)
          runtime->numberInvalid = 1;
      } else {
        runtime->numberInvalid = 1;
      }
    }
  }
}

// An object of two values of which exactly one is an invalid outcome only
// states a constraint; it is left out of the group, unless a boolean one
// derives its value from a tree whose root is an outcome or from cases.
void DropPureConstraintItems(tKqinstance& kq, kb::TItemIdList& group) {
  kb::TItemIdList kept;
  for (const kb::TItemId& id : group) {
    kb::TItemRef ref;
    if (!kb::FindItemById(kq, id, ref)) {
      kept.push_back(id);
      continue;
    }
    const uint32_t flags = kb::GetItemTypeFlags(kq, ref);
    kb::ScopedObjectData obj(kq, ref);
    if (!obj || !(flags & kb::kTypeObjectWithValues) || obj->valueCount != 2) {
      kept.push_back(id);
      continue;
    }
    const kb::TUSCProperty* p = kb::FindUSCValueProperty(*obj.get(), kb::kPropInvalidOutcome);
    int invalidOutcomes = 0;
    for (int32_t n = 1; p && n <= 2; ++n)
      if (kb::GetUSCBool(kb::GetUSCValueRecord(*obj.get(), n), *p)) ++invalidOutcomes;
    bool pure = invalidOutcomes == 1;
    if (pure && obj->valueKind == kb::kValueBoolean) {
      const kb::TTreeNode& root = obj->tree;
      if ((kb::HasTree(*obj.get()) && root.outcomeKind == 1 && !root.outcomes.empty()) ||
          (kb::HasCases(*obj.get()) && obj->rowCount > 0))
        pure = false;
    }
    if (!pure) kept.push_back(id);
  }
  group = std::move(kept);
}

// The invalid marks of the items the reset clears, to put back when the
// computation fails half-way.
struct SavedMarks {
  kb::TItemId item;
  kb::tRuntimeValue runtime;
};

void RestoreMarks(tKqinstance& kq, const std::vector<SavedMarks>& saved) {
  for (const SavedMarks& s : saved) {
    kb::TItemRef ref;
    if (!kb::FindItemById(kq, s.item, ref)) continue;
    kb::tRuntimeValue* runtime = kb::GetRuntimeValue(kq, ref);
    if (!runtime) continue;
    runtime->trueInvalid = s.runtime.trueInvalid;
    runtime->falseInvalid = s.runtime.falseInvalid;
    runtime->invalid = s.runtime.invalid;
    runtime->numberInvalid = s.runtime.numberInvalid;
  }
}

void BuildGoalList(tKqinstance& kq, const kb::TItemId& item, const dialogs::TDialogDef* dialog,
                   const kb::TItemIdList* items, kb::TItemIdList& goals) {
  if (items) {
    goals = *items;
    return;
  }
  if (dialog) {
    dialogs::CollectDialogTiedItems(*dialog, goals);
    return;
  }
  kb::TItemRef ref;
  if (!kb::FindItemById(kq, item, ref)) return;
  const uint32_t flags = kb::GetItemTypeFlags(kq, ref);
  if (flags & kb::kTypeDialog) {
    if (const dialogs::TDialogDef* def = kb::GetDialogById(kq, item))
      dialogs::CollectDialogTiedItems(*def, goals);
  } else if (flags & kb::kTypeObject) {
    goals.push_back(item);
  }
}

void Compute(tKqinstance& kq, kb::TItemIdList& goals) {
  vv::Context cx(kq);

  // The lists keep their order; the sets only answer "already there?".
  kb::TItemIdList reset, related, constrained;
  KeySet inReset;
  auto addReset = [&](const kb::TItemId& id) {
    if (inReset.insert(kb::ItemIdKey(id))) reset.push_back(id);
  };
  // A goal that an earlier walk passed through (reached and not one-way)
  // relates nothing that walk did not: walking it again would make a list of
  // goals in one group cost the group's size per goal.
  KeySet passed;
  for (const kb::TItemId& g : goals) {
    addReset(g);
    if (passed.contains(kb::ItemIdKey(g)) || GetConstraintLinks(kq, g).empty()) continue;
    CollectConstraintRelated(kq, g, related, constrained);
    for (const kb::TItemId& r : related) {
      addReset(r);
      const tConstraintNode* node = FindConstraintNode(kq, r, false);
      if (node && !node->oneWay) passed.insert(kb::ItemIdKey(r));
    }
  }
  std::vector<SavedMarks> saved;
  for (const kb::TItemId& id : reset) {
    if (GetConstraintLinks(kq, id).empty()) continue;
    kb::TItemRef ref;
    if (kb::FindItemById(kq, id, ref))
      if (const kb::tRuntimeValue* runtime = kb::GetRuntimeValue(kq, ref))
        saved.push_back(SavedMarks{id, *runtime});
    ResetRuntimeValue(kq, id);
  }

  KeySet seen, inGroup, left;
  try {
    while (!goals.empty()) {
      const kb::TItemId g = goals.front();
      kb::TItemIdList evaluation, group;
      if (!GetConstraintLinks(kq, g).empty()) {
        CollectConstraintRelated(kq, g, related, constrained);
        seen.clear();
        for (const kb::TItemId& c : constrained)
          if (seen.insert(kb::ItemIdKey(c))) evaluation.push_back(c);
        seen.clear();
        for (const kb::TItemId& r : related)
          if (seen.insert(kb::ItemIdKey(r))) group.push_back(r);
      }
      if (evaluation.empty()) {
        goals.erase(goals.begin());
        continue;
      }
      // Each group item leaves the goal list once (its first occurrence).
      inGroup.clear();
      left.clear();
      for (const kb::TItemId& r : group) inGroup.insert(kb::ItemIdKey(r));
      kb::TItemIdList rest;
      for (const kb::TItemId& id : goals) {
        const uint64_t key = kb::ItemIdKey(id);
        if (inGroup.contains(key) && left.insert(key)) continue;
        rest.push_back(id);
      }
      goals = std::move(rest);
      DropPureConstraintItems(kq, group);
      cx.BuildCache(group);
      std::string name;
      kb::GetItemNameById(kq, g, name);
      testing::GroupMarks report;
      RunPasses(cx, evaluation, name, report);
      if (const testing::GroupMarksObserver observer = MarksObserver().Get()) {
        ReportMarks(cx, report);
        observer(kq, report);
      }
      WriteBack(cx);
      cx.FreeCache();
    }
  } catch (...) {
    RestoreMarks(kq, saved);
    throw;
  }
}

}  // namespace

void ConstrainItem(tKqinstance& kq, const kb::TItemId& item) {
  ComputeValidValues(kq, item, nullptr, nullptr);
}

void ComputeValidValues(tKqinstance& kq, const kb::TItemId& item, const dialogs::TDialogDef* dialog,
                        const kb::TItemIdList* items) {
  if (const testing::ValidValuesObserver observer = Observer().Get())
    observer(kq, item, dialog, items);
  kb::TItemIdList goals;
  BuildGoalList(kq, item, dialog, items, goals);
  if (!goals.empty()) Compute(kq, goals);
}

namespace testing {

ScopedValidValuesObserver::ScopedValidValuesObserver(ValidValuesObserver observer)
    : scope_(Observer(), std::move(observer)) {}

ScopedGroupMarksObserver::ScopedGroupMarksObserver(GroupMarksObserver observer)
    : scope_(MarksObserver(), std::move(observer)) {}

ScopedPassCap::ScopedPassCap(size_t passes) : previous_(maxPasses) {
  maxPasses = passes;
}

ScopedPassCap::~ScopedPassCap() {
  maxPasses = previous_;
}

}  // namespace testing

}  // namespace kq::inference
