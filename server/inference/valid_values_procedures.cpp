// Procedures as constraints: for each tested attribute and each of its
// possible values, combinations of the other tested attributes' possible
// values are tried until one makes the procedure succeed; a value that no
// combination supports becomes invalid at every viewpoint.
//
// The items keep their values: every list item of the group is put back
// exactly as it was (the whole selection, known or not, prompt-for flag),
// whatever the procedure or the assignment of candidates did to it.
#include <algorithm>
#include <atomic>
#include <unordered_set>
#include <vector>

#include "server/inference/constraint_network.h"
#include "server/inference/inference_state.h"
#include "server/inference/testing.h"
#include "server/inference/upcalls.h"
#include "server/inference/valid_values_cache.h"
#include "server/kb/model/value_list.h"
#include "server/kb/runtime/trace_log.h"
#include "server/kb/store/procedure_record.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/basic_compile.h"
#include "server/proclang/basic_purity.h"
#include "server/proclang/basic_types.h"
#include "server/proclang/basic_variables.h"
#include "server/proclang/call_depth.h"
#include "server/proclang/proc_context.h"
#include "server/proclang/proc_result.h"
#include "server/proclang/upcalls.h"

namespace kq::inference::vv {
namespace {

constexpr uint8_t kConstraintRunMode = 3;
// Outcomes kept per compiled form; beyond this many the memo starts afresh.
constexpr size_t kMaxMemoOutcomes = 1 << 16;

std::atomic<bool> memoEnabled{true};

kb::TestSeam<testing::ConstraintRunObserver>& RunObserver() {
  static kb::TestSeam<testing::ConstraintRunObserver> seam;
  return seam;
}

using ItemState = SavedSelection;

ItemState ReadState(tKqinstance& kq, const kb::TItemRef& ref) {
  ItemState s;
  s.known = kb::IsItemKnown(kq, ref);
  kb::TValueList list;
  if (s.known && kb::GetSelectedValues(kq, ref, list))
    for (const kb::TValueListEntry& e : list.entries) s.selection.push_back(e.id);
  s.promptFor = kb::GetPromptForFlag(kq, ref);
  return s;
}

class ProcedureConstraint {
 public:
  ProcedureConstraint(Context& cx, const kb::TItemId& item, kb::tCommands& p)
      : cx_(cx), attrs_(cx.attributes()), item_(item), p_(p) {}
  void Run();

 private:
  bool Possible(const CachedAttribute& a, uint32_t j);
  int32_t NthPossible(const CachedAttribute& a, uint32_t n);
  void Prepare();
  void StartEnumeration(size_t varied);
  void AssignCombination();
  bool RunProcedure();
  bool InvokeAndJudge(int16_t& status);
  bool MemoApplies();
  bool NextCombination(size_t varied);
  void Snapshot();
  void Restore();

  Context& cx_;
  std::vector<CachedAttribute>& attrs_;
  kb::TItemId item_;
  kb::tCommands& p_;
  std::vector<uint32_t> testedDown_;            // tested entries, last position first
  std::vector<uint32_t> assigned_;              // entries a run may be given a value
  std::vector<std::vector<int32_t>> possible_;  // per entry, once listed
  std::vector<uint8_t> listed_;
  std::vector<uint32_t> involved_;     // tested or assigned, once each
  std::unordered_set<int32_t> bound_;  // items bound to the compiled form's variables
  proclang::tTokenisation* compiled_ = nullptr;
  proclang::tRunMemo* memo_ = nullptr;  // set when runs may be answered from it
  std::string key_;
  testing::ConstraintRunObserver observer_;
};

// A value is possible unless its attribute constrains and every mark of it
// is invalid.
bool ProcedureConstraint::Possible(const CachedAttribute& a, uint32_t j) {
  if (!a.constrains) return true;
  const Word* inv = cx_.invalid(a.firstValue + j);
  const size_t w = cx_.W();
  for (size_t k = 0; k < w; ++k) {
    const Word open = ~inv[k] & (k + 1 == w ? cx_.LastWordMask() : ~Word{0});
    if (open) return true;
  }
  return false;
}

// No mark changes while the combinations are tried: each entry's possible
// values are listed once.
int32_t ProcedureConstraint::NthPossible(const CachedAttribute& a, uint32_t n) {
  const size_t index = static_cast<size_t>(&a - attrs_.data());
  if (!listed_[index]) {
    listed_[index] = 1;
    for (uint32_t j = 0; j < a.valueCount; ++j)
      if (Possible(a, j)) possible_[index].push_back(static_cast<int32_t>(a.firstValue + j));
  }
  const std::vector<int32_t>& list = possible_[index];
  return n >= 1 && n <= list.size() ? list[n - 1] : -1;
}

void ProcedureConstraint::Prepare() {
  tKqinstance& kq = cx_.kq;
  // While no value changed since the last preparation of this group, it
  // would read the same: only its flags are set again.
  if (cx_.preparedTaken && cx_.preparedAt == Inference(kq).valueChanges) {
    for (uint32_t v : cx_.preparedCurrent) cx_.values()[v].current = true;
    // Claimed flags are read here only for the tested entries (a tree walk
    // clears them before it reads them).
    for (uint32_t i : testedDown_) {
      CachedAttribute& a = attrs_[i];
      for (uint32_t j = 0; j < a.valueCount; ++j) cx_.value(a, j).claimed = false;
    }
    return;
  }
  cx_.preparedCurrent.clear();
  auto setCurrent = [&](uint32_t v) {
    cx_.values()[v].current = true;
    cx_.preparedCurrent.push_back(v);
  };
  for (CachedAttribute& a : attrs_) {
    if (a.position == 0) continue;
    if (a.typeFlags & kb::kTypeObjectWithValues) {
      a.wasKnown = false;
      if (kb::IsItemKnown(kq, a.ref)) {
        std::string name;
        int32_t id = 0;
        if (kb::GetSelectedValue(kq, a.ref, name, id))
          for (uint32_t j = 0; j < a.valueCount; ++j) {
            const CachedValue& v = cx_.value(a, j);
            if (v.valueId == id || v.name == name) setCurrent(a.firstValue + j);
          }
        a.wasKnown = true;
      }
    } else if ((a.typeFlags & kb::kTypeValueProperty) && (a.typeFlags & kb::kTypeNumericObject)) {
      a.wasKnown = false;
      if (kb::IsItemKnown(kq, a.ref)) {
        double number = 0;
        if (kb::GetNumericValue(kq, a.ref, number))
          for (uint32_t j = 0; j < a.valueCount; ++j)
            if (cx_.value(a, j).number == number) setCurrent(a.firstValue + j);
        a.wasKnown = true;
      }
    } else if (a.typeFlags & kb::kTypeNumericObject) {
      a.wasKnown = kb::IsItemKnown(kq, a.ref);
      if (a.valueCount) setCurrent(a.firstValue);
    }
    for (uint32_t j = 0; j < a.valueCount; ++j) cx_.value(a, j).claimed = false;
    a.candidate = 1;
  }
  cx_.preparedTaken = true;
  cx_.preparedAt = Inference(kq).valueChanges;
}

// Candidates and fixed flags are read only for the entries that turn or are
// given values.
void ProcedureConstraint::StartEnumeration(size_t varied) {
  for (uint32_t i : involved_) {
    attrs_[i].candidate = 1;
    attrs_[i].fixed = attrs_[i].wasKnown && i != varied;
  }
}

void ProcedureConstraint::AssignCombination() {
  tKqinstance& kq = cx_.kq;
  for (uint32_t index : assigned_) {
    CachedAttribute& a = attrs_[index];
    int32_t v = -1;
    if (!a.fixed) {
      v = NthPossible(a, a.candidate);
    } else {
      for (uint32_t j = 0; j < a.valueCount && v < 0; ++j)
        if (cx_.value(a, j).current) v = static_cast<int32_t>(a.firstValue + j);
    }
    if (v < 0) continue;
    const CachedValue& value = cx_.values()[static_cast<size_t>(v)];
    if (!compiled_) {
      if (a.typeFlags & kb::kTypeObjectWithValues)
        kb::SetUSCValue(kq, a.ref, value.name, value.valueId, false, nullptr);
      continue;
    }
    proclang::BasicValue offered;
    if (a.typeFlags & kb::kTypeObjectWithValues)
      offered = proclang::BasicValue::Text(value.name);
    else if (a.typeFlags & kb::kTypeNumericObject)
      offered = proclang::BasicValue::Number(value.number);
    else
      continue;
    proclang::LoadValuePropertyVariables(kq, *compiled_, a.item, offered);
  }
}

// A run of a form that runs on its variables alone is a function of the
// variables' values at its start: its outcome, and what it leaves in the
// unbound variables, are kept under those values. Runs that fail are never
// kept (their error is reported each time), nor are runs that would write
// trace or checking-report lines, or that would be refused for depth.
bool ProcedureConstraint::MemoApplies() {
  if (!memoEnabled || !compiled_ || !proclang::RunsOnVariablesAlone(*compiled_)) return false;
  return !kb::TraceOn() && !com::IsCheckingReportActive(cx_.kq) &&
         proclang::CallDepthAllowsOneMore();
}

bool ProcedureConstraint::RunProcedure() {
  if (!memo_ || !proclang::EncodeVariableValues(*compiled_, key_)) {
    int16_t status = 0;
    return InvokeAndJudge(status);
  }
  std::vector<proclang::tVariableStack>& variables = compiled_->variables;
  if (auto it = memo_->outcomes.find(key_); it != memo_->outcomes.end()) {
    size_t k = 0;
    for (proclang::tVariableStack& v : variables)
      if (!v.boundItem) v.value = it->second.unboundAfter[k++];
    return it->second.succeeded;
  }
  const size_t count = variables.size();
  int16_t status = 0;
  const bool succeeded = InvokeAndJudge(status);
  if (status != 0 || variables.size() != count) return succeeded;
  if (memo_->outcomes.size() >= kMaxMemoOutcomes) memo_->outcomes.clear();
  proclang::tRunOutcome& kept = memo_->outcomes[key_];
  kept.succeeded = succeeded;
  for (const proclang::tVariableStack& v : variables)
    if (!v.boundItem) kept.unboundAfter.push_back(v.value);
  return succeeded;
}

bool ProcedureConstraint::InvokeAndJudge(int16_t& status) {
  if (observer_) observer_(cx_.kq, item_);
  proclang::tProcContext context;
  proclang::InitProcContext(context, kb::TItemId{}, kConstraintRunMode);
  proclang::tProcResult result;
  context.result = &result;
  status = commands::InvokeProcedure(cx_.kq, item_, p_, true, nullptr, context);
  if (!result.hasValue) return true;
  switch (result.type) {
    case proclang::kResultBoolean:
      return result.boolean;
    case proclang::kResultNumber:
      return result.number != 0;
    default:
      return true;  // a text is no numeric 0
  }
}

// The odometer: the last entry turns fastest; the varied and fixed entries
// stay.
bool ProcedureConstraint::NextCombination(size_t varied) {
  // Entries the procedure does not test have no possible values counted and
  // stay at candidate 1: only tested ones turn.
  for (uint32_t i : testedDown_) {
    CachedAttribute& a = attrs_[i];
    if (i == varied || a.fixed) continue;
    if (a.candidate < a.possibleCount) {
      a.candidate += 1;
      return true;
    }
    a.candidate = 1;
  }
  return false;
}

// The group's list items as they are now; kept while no value changes.
void ProcedureConstraint::Snapshot() {
  const uint64_t now = Inference(cx_.kq).valueChanges;
  if (cx_.savedTaken && cx_.savedAt == now) return;
  cx_.saved.assign(attrs_.size(), ItemState{});
  for (size_t i = 0; i < attrs_.size(); ++i) {
    const CachedAttribute& a = attrs_[i];
    if (a.position == 0 || (a.typeFlags & kb::kTypeValueProperty) ||
        !(a.typeFlags & kb::kTypeObjectWithValues))
      continue;
    cx_.saved[i] = ReadState(cx_.kq, a.ref);
  }
  cx_.savedTaken = true;
  cx_.savedAt = Inference(cx_.kq).valueChanges;
}

void ProcedureConstraint::Restore() {
  tKqinstance& kq = cx_.kq;
  if (Inference(kq).valueChanges == cx_.savedAt) return;  // nothing changed
  const std::vector<ItemState>& saved_ = cx_.saved;
  for (size_t i = 0; i < attrs_.size(); ++i) {
    const CachedAttribute& a = attrs_[i];
    if (a.position == 0 || (a.typeFlags & kb::kTypeValueProperty) ||
        !(a.typeFlags & kb::kTypeObjectWithValues))
      continue;
    const ItemState& was = saved_[i];
    const ItemState now = ReadState(kq, a.ref);
    if (now.known != was.known || now.selection != was.selection) {
      if (!was.known || was.selection.empty()) {
        kb::ClearItemValue(kq, a.ref);
      } else if (was.selection.size() == 1) {
        kb::SetUSCValue(kq, a.ref, {}, was.selection.front(), false, nullptr);
      } else {
        kb::TValueList list;
        for (int32_t id : was.selection) kb::AddToValueList(list, id, {}, 0);
        kb::AssignUSCValues(kq, a.ref, list, false);
      }
    }
    if (kb::GetPromptForFlag(kq, a.ref) != was.promptFor)
      kb::SetPromptForFlag(kq, a.ref, was.promptFor);
  }
  cx_.savedAt = Inference(kq).valueChanges;
}

void ProcedureConstraint::Run() {
  // Only the entries of the objects the procedure names can be tested: they
  // are found by object number, so a constraint costs its own size, not the
  // group's.
  possible_.assign(attrs_.size(), {});
  listed_.assign(attrs_.size(), 0);
  ProcedureTestedEntries(cx_, p_, testedDown_);
  std::reverse(testedDown_.begin(), testedDown_.end());
  uint32_t total = 0;
  for (uint32_t i : testedDown_) {
    CachedAttribute& a = attrs_[i];
    a.candidate = 1;
    cx_.Use(a);
    uint32_t count = 0;
    for (uint32_t j = 0; j < a.valueCount; ++j)
      if (Possible(a, j)) ++count;
    a.possibleCount = count;
    total += count;
  }
  if (total == 0) return;
  Prepare();
  if (p_.kind == kb::kProcedureBasic) {
    if (!(p_.tokenisation && p_.tokenisation->compiled) &&
        !proclang::CompileProcedureRecord(cx_.kq, p_))
      return;
  }
  if (p_.tokenisation && p_.tokenisation->compiled) {
    compiled_ = p_.tokenisation.get();
    proclang::RefreshBoundVariables(*compiled_, kb::TItemId{});
    for (const proclang::tVariableStack& v : compiled_->variables) {
      if (!v.boundItem) continue;
      kb::TItemId id;
      kb::GetRefItemId(cx_.kq, *v.boundItem, id);
      bound_.insert(id.b);
    }
    if (MemoApplies()) memo_ = &proclang::RunMemoOf(*compiled_);
  }
  observer_ = RunObserver().Get();

  auto assignable = [&](uint32_t i) {
    const CachedAttribute& a = attrs_[i];
    return a.position != 0 && !(a.typeFlags & kb::kTypeValueProperty);
  };
  if (compiled_) {
    // Only entries a variable would take.
    for (int32_t b : bound_)
      for (uint32_t i : cx_.EntriesOfObject(b))
        if (assignable(i)) assigned_.push_back(i);
    std::sort(assigned_.begin(), assigned_.end());
  } else {
    for (uint32_t i = 0; i < attrs_.size(); ++i)
      if (assignable(i)) assigned_.push_back(i);
  }
  involved_ = assigned_;
  for (uint32_t i : testedDown_)
    if (std::find(assigned_.begin(), assigned_.end(), i) == assigned_.end()) involved_.push_back(i);

  Snapshot();
  size_t runs = 0;
  for (auto it = testedDown_.rbegin(); it != testedDown_.rend(); ++it) {
    const uint32_t i = *it;
    CachedAttribute& a = attrs_[i];
    if (a.possibleCount == 0) continue;
    for (uint32_t v = 1; v <= a.possibleCount; ++v) {
      StartEnumeration(i);
      a.candidate = v;
      const int32_t r = NthPossible(a, v);
      for (;;) {
        if (runs >= kMaxConstraintRuns) {
          // Undecided within the budget: counted as supported.
          if (r >= 0) cx_.values()[static_cast<size_t>(r)].claimed = true;
          break;
        }
        AssignCombination();
        ++runs;
        if (RunProcedure() && r >= 0) {
          cx_.values()[static_cast<size_t>(r)].claimed = true;
          break;
        }
        if (!NextCombination(i)) break;
      }
    }
  }
  Restore();

  std::vector<Word> all(cx_.W());
  cx_.FillSet(all, true);
  for (auto it = testedDown_.rbegin(); it != testedDown_.rend(); ++it) {
    CachedAttribute& a = attrs_[*it];
    for (uint32_t j = 0; j < a.valueCount; ++j)
      if (!cx_.value(a, j).claimed) cx_.SetInvalid(a.firstValue + j, all.data());
  }
}

}  // namespace

void ProcedureTestedEntries(Context& cx, const kb::tCommands& procedure,
                            std::vector<uint32_t>& entries) {
  entries.clear();
  const std::vector<CachedAttribute>& attrs = cx.attributes();
  auto tests = [&](const CachedAttribute& a) {
    if (a.position == 0 || (a.typeFlags & kb::kTypeValueProperty)) return false;
    for (const kb::TItemId& id : procedure.constraintItems)
      if (id.b == a.item.b && (id.c == a.item.c || a.item.c == 0)) return true;
    return false;
  };
  for (const kb::TItemId& id : procedure.constraintItems)
    for (uint32_t i : cx.EntriesOfObject(id.b))
      if (tests(attrs[i])) entries.push_back(i);
  std::sort(entries.begin(), entries.end());
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
}

void EvaluateProcedureConstraint(Context& cx, const kb::TItemId& procedureItem,
                                 kb::tCommands& procedure) {
  // The procedure's code may change what the other inferences read of
  // objects and runtime values.
  cx.procedureRuns += 1;
  cx.ReadAllNames();
  ProcedureConstraint constraint(cx, procedureItem, procedure);
  constraint.Run();
}

}  // namespace kq::inference::vv

namespace kq::inference::testing {

ScopedProcedureMemo::ScopedProcedureMemo(bool enabled) : previous_(vv::memoEnabled) {
  vv::memoEnabled = enabled;
}

ScopedProcedureMemo::~ScopedProcedureMemo() {
  vv::memoEnabled = previous_;
}

ScopedConstraintRunObserver::ScopedConstraintRunObserver(ConstraintRunObserver observer)
    : scope_(vv::RunObserver(), std::move(observer)) {}

}  // namespace kq::inference::testing
