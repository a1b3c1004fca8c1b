/*
 * Works out which values of constraint-linked items are ruled out, by evaluating the constraints
 * of a group again and again until the marks settle. A run builds a goal list, clears the old
 * invalid marks, then takes one group at a time: cache its items and values, run passes, report
 * the marks, write them back. Every cached value carries one mark per cached item, its viewpoint,
 * so that an item's own choice need not rule out its alternatives. The tree, case-table, property
 * and procedure evaluators read and change these same marks, so what one finds narrows what the
 * next accepts.
 */
#include "tests/support/valid_values_reference.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "server/dialogs/dialog_def.h"
#include "server/inference/constraint_network.h"
#include "server/inference/runtime_values.h"
#include "server/inference/upcalls.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/case_table.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/tree_match.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/store/procedure_record.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/basic_compile.h"
#include "server/proclang/basic_types.h"
#include "server/proclang/basic_variables.h"
#include "server/proclang/proc_context.h"
#include "server/proclang/proc_result.h"

namespace kq::testing {

// Moves one mark between its states: 1 is invalid, 0 is valid, and 2 gives way to whichever
// verdict comes first. The touched flag tells a verdict reached while evaluating the current item
// from one carried over, because ClearEvaluationFlags drops touched but keeps state. Combinations
// that a rule does not name leave the mark as it is.
void ApplyMarkRule(MarkRule rule, ReferenceMark& m) {
  switch (rule) {
    // Support lifts an invalid mark only if that mark was set or confirmed during this evaluation.
    // An untouched 1 comes from an earlier item or pass and stays, which keeps one constraint from
    // undoing what another has excluded.
    case MarkRule::kValid:
      if (m.state == 2 || (m.state == 1 && m.touched)) {
        m.state = 0;
        m.touched = 1;
      } else if (m.state == 0) {
        m.touched = 1;
      }
      return;
    // Loses against support already found in this evaluation, since a touched 0 stays 0. Together
    // with kValid this lets one supporting leaf suffice in either order: starting from an
    // untouched 0, closed then open goes 0, 1, 0, while open then closed stays at 0.
    case MarkRule::kInvalidOutcome:
      if (m.state == 2 || (m.state == 0 && !m.touched)) {
        m.state = 1;
        m.touched = 1;
      } else if (m.state == 1 && !m.touched) {
        // Confirming a carried-over 1 makes it touched, so a later kValid in the same evaluation
        // can lift it. kInvalidPath leaves out this step.
        m.touched = 1;
      }
      return;
    // Differs from kInvalidOutcome in one case: an untouched 1 stays untouched, so a failing path
    // does not open a carried-over exclusion to later support.
    case MarkRule::kInvalidPath:
      if (m.state == 2 || (m.state == 0 && !m.touched)) {
        m.state = 1;
        m.touched = 1;
      }
      return;
    // Used in multi-select mode. Unlike kValid it does not lift a 1, touched or not, so support
    // from one selected branch cannot cancel the failure of another.
    case MarkRule::kValidStrict:
      if (m.state == 2) {
        m.state = 0;
        m.touched = 1;
      } else if (m.state == 0) {
        m.touched = 1;
      }
      return;
    // The counterpart of kValidStrict: it takes back support given earlier in this evaluation
    // (touched 0 becomes 1). An untouched 0 stays, as no leaf of this evaluation has spoken for it
    // yet.
    case MarkRule::kInvalidStrict:
      if (m.state == 2 || (m.state == 0 && m.touched)) {
        m.state = 1;
        m.touched = 1;
      }
      return;
  }
}

namespace {

// Id of a property read from the object's own data block. When it is true and the item has no
// value, BuildCache sets constrains to 0.
constexpr int32_t kAllowBlank = -206;
// An outcome id that stands for no cached value. Leaf marking skips it, and a leaf that holds it
// counts as failing unless X's known selection decides instead.
constexpr int32_t kReservedOutcome = 0x7FFFFFFD;
// Compared with the listed numbers in place of a property's own number when it has none, so that
// none of them becomes current unless it equals this very number.
constexpr double kMissingNumber = 1.7E308;

// One value of a cached attribute. position is 1-based and equals its index in Attr::values plus
// one, while valueId stays 0 for numbers.
struct Value {
  uint32_t position = 0;
  int32_t valueId = 0;
  std::string name;
  double number = 0;
  // One mark per cached item: marks[k - 1] is the verdict at viewpoint k. BuildCache sizes it to
  // n_, and the loops over 1..n_ index it without a bounds check.
  std::vector<ReferenceMark> marks;
  // claimed has two uses: in a tree it means that a branch of the current node has named the
  // value, in a procedure evaluation that some run supported it. onPath is set only while the
  // subtree below a branch that stands for this value is being walked.
  uint8_t claimed = 0, current = 0, selected = 0, onPath = 0;
};

// One item of the group with its values. position is the index in cache_ plus one, and 0 marks an
// entry without object data, which lookups pass over.
struct Attr {
  uint32_t position = 0;
  kb::TItemId item;
  std::string name;
  // When 0, invalid marks on this item's values neither cut support nor block rows, and its own
  // case evaluation writes no marks from missing support.
  uint8_t constrains = 0;
  std::vector<Value> values;
  // The counter used by the procedure enumeration: candidate runs from 1 to possibleCount and
  // picks the nth value that still has support.
  uint32_t possibleCount = 0, candidate = 0;
  // fixed is recomputed for each tested value: an item that was known keeps its current value
  // during the enumeration unless it is the item under test.
  uint8_t wasKnown = 0, fixed = 0, onPath = 0;
  uint32_t attributeCount = 0;
  kb::TItemRef ref;
  uint32_t typeFlags = 0;
  uint8_t known = 0;
  std::string selectedName;
  double number = 0;
  // Set to 1 while the node's selection is compared as a whole set. EvaluateDecision then lets the
  // set result override the match of a single value.
  uint8_t setCompare = 0;
};

using Set = std::vector<uint8_t>;

// The state that the tree walk carries from node to node.
struct MultiSelectState {
  bool multiSelectMode = false;
  kb::TItemId multiSelectItem;
  // Result of the latest set comparison. It is recomputed for branches that compare sets and keeps
  // its value in between.
  bool setMatch = false;
  bool noFailedSetMatch = true;
  bool supersetSeen = false;
  uint32_t supersetCount = 0;
  int firstSelectedBranch = -1;
};

// The invalid marks of one runtime value, kept to undo the reset.
struct SavedInvalids {
  kb::TItemId item;
  std::vector<int32_t> invalid;
  uint8_t trueInvalid = 0, falseInvalid = 0, numberInvalid = 0;
};

bool Contains(const kb::TItemIdList& list, const kb::TItemId& id) {
  return std::any_of(list.begin(), list.end(),
                     [&](const kb::TItemId& x) { return kb::SameItemId(x, id); });
}

class Computation {
 public:
  explicit Computation(tKqinstance& kq) : kq_(kq) {}
  std::vector<inference::testing::GroupMarks> Run(const kb::TItemId& item,
                                                  const dialogs::TDialogDef* dialog,
                                                  const kb::TItemIdList* items);

 private:
  // ---- the computation ----
  void BuildGoalList(const kb::TItemId& item, const dialogs::TDialogDef* dialog,
                     const kb::TItemIdList* items, kb::TItemIdList& goals, bool& stop);
  void DropPureConstraintItems(kb::TItemIdList& group);
  void BuildCache(const kb::TItemIdList& group);
  void RunPasses(const kb::TItemIdList& evaluation, inference::testing::GroupMarks& out);
  void WriteBack();
  void EvaluateAttributeValidValues(const kb::TItemId& item);
  void ClearEvaluationFlags();

  // ---- cache ----
  Attr* FindCachedAttribute(const kb::TItemId& item);
  Value* FindCachedValue(const kb::TItemId& item, int32_t valueId);
  static Value* FindAttributeValue(Attr& entry, int32_t valueId);
  Value* FindCachedValueByNumber(const kb::TItemId& item, double number);
  Set TakeAttributeSet();
  void ReturnAttributeSet(Set s);
  Set NewFilledAttributeSet(uint8_t fill);
  Set CopyAttributeSet(const Set& source);

  // ---- decision trees ----
  void EvaluateTreeValidValues(const kb::TTreeNode& node, const Set& set);
  void EvaluateLeaf(const kb::TTreeNode& node, const Set& set);
  void EvaluateDecision(const kb::TTreeNode& node, const Set& set);
  void WalkUncached(const kb::TTreeNode& node, const Set& set);
  bool LeafSupportsViewpoint(const kb::TTreeNode& leaf, size_t k);
  bool CollectValueSupport(const Attr& entry, const Value& value, Set* set, bool effective);
  bool IsSameAttributeFamily(size_t k, size_t p);
  void MarkBranchPath(Attr& tested, const kb::TTreeBranch& b, bool on);
  std::vector<Value*> BranchValues(Attr& tested, const kb::TTreeBranch& b, bool collecting);

  // ---- case tables ----
  void EvaluateCaseValidValues(kb::TUSCObject& obj, const kb::TItemId& x);
  void EvaluatePropertyCaseValidValues(kb::TUSCObject& obj, const kb::TItemId& x);
  void BlockInvalidViewpoints(Set& rowSet, bool& blocked, const Value* value, const Attr& entry);
  void CutColumn(Set& rowSet, bool& blocked, const Attr& e, const std::vector<Value*>& entries,
                 bool knownTest);

  // ---- procedures ----
  void EvaluateProcedureConstraint(const kb::TItemId& x, kb::tCommands& p);
  bool ProcedureTestsAttribute(size_t position, const kb::TItemIdList& list);
  uint32_t CountPossibleValues(const kb::TItemId& item);
  int NthPossibleValue(size_t position, uint32_t n);
  void PrepareProcedureConstraint();
  void AssignCombination(kb::tCommands& p);
  bool RunConstraintProcedure(const kb::TItemId& x, kb::tCommands& p);
  bool NextCombination(size_t i);

  tKqinstance& kq_;
  MultiSelectState ms_;
  // The evaluators hold plain Attr and Value pointers into this vector, so it must not grow,
  // shrink or be reordered between BuildCache and the clear at the end of the group.
  std::vector<Attr> cache_;
  size_t n_ = 0;
  // Recycled viewpoint sets. Their length depends on n_, so Run empties the pool whenever it moves
  // to another group.
  std::vector<Set> pool_;
  kb::TItemId x_;  // the attribute being evaluated
};

// ---- ComputeValidValues ------------------------------------------------------

void Computation::BuildGoalList(const kb::TItemId& item, const dialogs::TDialogDef* dialog,
                                const kb::TItemIdList* items, kb::TItemIdList& goals, bool& stop) {
  // The first source given wins: an explicit item list, then a dialog, then the single item. stop
  // is set only when the single item cannot give goals: not found, a dialog without a definition,
  // or neither a dialog nor an object. An empty list is no stop, it just leaves Run without work.
  stop = false;
  if (items) {
    goals = *items;  // duplicates kept
    return;
  }
  if (dialog) {
    dialogs::CollectDialogTiedItems(*dialog, goals);
    return;
  }
  kb::TItemRef ref;
  if (!kb::FindItemById(kq_, item, ref)) {
    stop = true;
    return;
  }
  const uint32_t flags = kb::GetItemTypeFlags(kq_, ref);
  if (flags & kb::kTypeDialog) {
    const dialogs::TDialogDef* def = kb::GetDialogById(kq_, item);
    if (!def) {
      stop = true;
      return;
    }
    dialogs::CollectDialogTiedItems(*def, goals);
  } else if (flags & kb::kTypeObject) {
    goals.push_back(item);
  } else {
    stop = true;
  }
}

// Returns one GroupMarks per evaluated group, in the order in which the goals reach them. The
// marks are copied out before WriteBack and still hold every viewpoint, whereas the runtime values
// receive only each item's own.
std::vector<inference::testing::GroupMarks> Computation::Run(const kb::TItemId& item,
                                                             const dialogs::TDialogDef* dialog,
                                                             const kb::TItemIdList* items) {
  std::vector<inference::testing::GroupMarks> out;
  // The multi-select state is set back here and nowhere else, so it carries over between nodes,
  // items, passes and groups of one run.
  ms_ = MultiSelectState{};
  kb::TItemIdList goals;
  bool stop = false;
  BuildGoalList(item, dialog, items, goals, stop);
  if (stop) return out;

  // Collects the goals and all items related to them through constraints, each one once. The whole
  // set is reset before the first group, since invalid marks left from an earlier result would
  // otherwise count as findings of this one.
  kb::TItemIdList reset;
  for (const kb::TItemId& g : goals) {
    if (!Contains(reset, g)) reset.push_back(g);
    if (!inference::GetConstraintLinks(kq_, g).empty()) {
      kb::TItemIdList related, constrained;
      inference::CollectConstraintRelated(kq_, g, related, constrained);
      for (const kb::TItemId& r : related)
        if (!Contains(reset, r)) reset.push_back(r);
    }
  }
  std::vector<SavedInvalids> saved;
  // The marks must be saved before ResetRuntimeValueById wipes them. Items without constraint
  // links are neither saved nor reset, and an item without a runtime value is reset but has
  // nothing to put back.
  for (const kb::TItemId& r : reset) {
    if (inference::GetConstraintLinks(kq_, r).empty()) continue;
    kb::TItemRef ref;
    if (kb::FindItemById(kq_, r, ref)) {
      kb::ScopedObjectData obj(kq_, ref);
      if (kb::tRuntimeValue* rv = obj ? kb::GetRuntimeValue(kq_, ref) : nullptr)
        saved.push_back({r, rv->invalid, rv->trueInvalid, rv->falseInvalid, rv->numberInvalid});
    }
    inference::ResetRuntimeValueById(kq_, r);
  }

  try {
    while (!goals.empty()) {
      // A copy, not a reference: the goal list is changed further down while g is still needed.
      const kb::TItemId g = goals.front();
      kb::TItemIdList evaluation, group;
      if (!inference::GetConstraintLinks(kq_, g).empty()) {
        kb::TItemIdList related, constrained;
        inference::CollectConstraintRelated(kq_, g, related, constrained);
        for (const kb::TItemId& c : constrained)
          if (!Contains(evaluation, c)) evaluation.push_back(c);
        for (const kb::TItemId& r : related)
          if (!Contains(group, r)) group.push_back(r);
      }
      // A goal that no constraint applies to forms no group, so only this goal leaves the list and
      // nothing is reported for it.
      if (evaluation.empty()) {
        inference::RemoveFromItemIdList(goals, g);
        continue;
      }
      // All goals inside the group are settled by this one evaluation. The loop moves on only
      // because g itself is among its related items and so leaves the list here; a group without g
      // would come up again and again.
      for (const kb::TItemId& r : group) {
        if (goals.empty()) break;
        if (Contains(goals, r)) inference::RemoveFromItemIdList(goals, r);
      }
      // Must come before BuildCache: a dropped item gets no cache entry and no viewpoint. It stays
      // in the evaluation list, so its constraint is still evaluated.
      DropPureConstraintItems(group);
      BuildCache(group);
      inference::testing::GroupMarks marks;
      // Sets left from the last group have the length of that group, and TakeAttributeSet hands
      // them out without checking it.
      pool_.clear();
      RunPasses(evaluation, marks);
      pool_.clear();
      for (const Attr& a : cache_) {
        inference::testing::GroupMarks::Entry e;
        e.item = a.item;
        for (const Value& v : a.values) {
          inference::testing::GroupMarks::Value mv;
          mv.valueId = v.valueId;
          mv.number = v.number;
          // All viewpoints are reported, in cache order, also for entries without object data,
          // which simply have no values.
          for (const ReferenceMark& m : v.marks) mv.states.push_back(m.state);
          e.values.push_back(std::move(mv));
        }
        marks.entries.push_back(std::move(e));
      }
      WriteBack();
      out.push_back(std::move(marks));
      cache_.clear();
      n_ = 0;
    }
  } catch (...) {
    // The marks cleared above were the only record of the last result.
    for (const SavedInvalids& s : saved) {
      kb::TItemRef ref;
      if (!kb::FindItemById(kq_, s.item, ref)) continue;
      kb::ScopedObjectData obj(kq_, ref);
      if (kb::tRuntimeValue* rv = obj ? kb::GetRuntimeValue(kq_, ref) : nullptr) {
        rv->invalid = s.invalid;
        rv->trueInvalid = s.trueInvalid;
        rv->falseInvalid = s.falseInvalid;
        rv->numberInvalid = s.numberInvalid;
      }
    }
    cache_.clear();
    throw;
  }
  return out;
}

// Removes two-valued items that only state a condition: exactly one of the two values is flagged
// as an invalid outcome. With flags (false, true) the count is 1 and the item goes; with (true,
// true) or (false, false) it stays. The other items keep their order, which later fixes their
// positions.
void Computation::DropPureConstraintItems(kb::TItemIdList& group) {
  kb::TItemIdList kept;
  for (const kb::TItemId& id : group) {
    kb::TItemRef ref;
    bool drop = false;
    if (kb::FindItemById(kq_, id, ref) && (kb::GetItemTypeFlags(kq_, ref) & 0x80)) {
      kb::ScopedObjectData obj(kq_, ref);
      if (obj && obj->valueCount == 2) {
        int invalidCount = 0;
        if (kb::TUSCProperty* p = kb::FindUSCValueProperty(*obj.get(), kb::kPropInvalidOutcome))
          for (int32_t n = 1; n <= 2; ++n)
            if (kb::GetUSCBool(kb::GetUSCValueRecord(*obj.get(), n), *p)) ++invalidCount;
        if (invalidCount == 1) {
          drop = true;
          // A boolean item is kept after all when its definition can decide its value: the tree
          // root is itself a leaf with outcomes, or the case table has at least one row.
          if (obj->valueKind == kb::kValueBoolean) {
            // Decided by the root's kind: a leaf with an outcome, or rows.
            const bool treeLeaf = kb::HasTree(*obj.get()) && obj->tree.outcomeKind == 1 &&
                                  !obj->tree.outcomes.empty();
            const bool rows = kb::HasCases(*obj.get()) && obj->rowCount >= 1;
            if (treeLeaf || rows) drop = false;
          }
        }
      }
    }
    if (!drop) kept.push_back(id);
  }
  group = std::move(kept);
}

// Builds the cache for one group. Position i + 1 belongs to group[i], even when an earlier item
// has no data, so positions, set indices and mark indices agree throughout.
void Computation::BuildCache(const kb::TItemIdList& group) {
  n_ = group.size();
  cache_.assign(n_, Attr{});
  for (size_t i = 0; i < n_; ++i) {
    Attr& a = cache_[i];
    // An entry without object data keeps only its item, for the report.
    a.item = group[i];
    kb::TItemRef ref;
    if (!kb::FindItemById(kq_, group[i], ref)) continue;
    const uint32_t flags = kb::GetItemTypeFlags(kq_, ref);
    kb::ScopedObjectData obj(kq_, ref);
    if (!obj) continue;
    a.constrains = 1;
    // Only an item without a value can stop constraining. Once it is known, its marks count
    // whatever the property says.
    if (!kb::IsItemKnown(kq_, ref))
      if (kb::TUSCProperty* p = kb::FindUSCProperty(*obj.get(), kAllowBlank))
        if (kb::GetUSCBool(kb::ObjectBlock(*obj.get()), *p)) a.constrains = 0;
    a.position = static_cast<uint32_t>(i + 1);
    a.item = group[i];
    a.attributeCount = static_cast<uint32_t>(n_);
    a.ref = ref;
    a.typeFlags = flags;
    a.name = obj->name;
    if (flags & 0x80) {
      for (int32_t j = 1; j <= obj->valueCount; ++j) {
        Value v;
        v.position = static_cast<uint32_t>(j);
        v.valueId = kb::GetUSCValueId(*obj.get(), j);
        v.name = kb::GetUSCValueName(*obj.get(), j);
        a.values.push_back(std::move(v));
      }
      a.known = kb::IsItemKnown(kq_, ref) ? 1 : 0;
      if (a.known) {
        std::string name;
        int32_t id = 0;
        if (kb::GetSelectedValue(kq_, ref, name, id)) {
          // A selection stored by name alone has id 0. It is stored again with the id of the value
          // of that name, because the evaluators compare ids.
          if (id == 0)
            for (const Value& v : a.values)
              if (v.name == name) kb::SetUSCValue(kq_, ref, v.name, v.valueId, false, nullptr);
          a.selectedName = name;
        }
        // Read separately from the single selection above, since several values can be selected at
        // once. The flags serve the evaluation of property records.
        kb::TValueList list;
        if (kb::GetSelectedValues(kq_, ref, list) && list.count() > 0)
          for (const kb::TValueListEntry& e : list.entries)
            if (Value* v = FindAttributeValue(a, e.id)) v->selected = 1;
      }
    } else if (flags & 0x40) {
      // The values of a property item are the numbers its base item holds for that property, so
      // they are gathered from the base item and not from this one. If that fails, the entry keeps
      // no values and stays unknown.
      kb::TItemId baseId;
      kb::GetRefBaseItemId(kq_, ref, baseId);
      kb::TItemRef ownerRef;
      kb::TNumberList numbers;
      bool built = false;
      if (kb::FindItemById(kq_, baseId, ownerRef)) {
        kb::ScopedObjectData owner(kq_, ownerRef);
        if (owner)
          built = kb::CollectPropertyNumbers(*owner.get(), kb::GetRefPropertyId(kq_, ref), numbers);
      }
      if (built) {
        double own = 0;
        if (kb::GetNumericValue(kq_, ref, own)) {
          a.known = 1;
        } else {
          own = kMissingNumber;
        }
        for (size_t j = 0; j < numbers.numbers.size(); ++j) {
          Value v;
          v.position = static_cast<uint32_t>(j + 1);
          v.number = numbers.numbers[j];
          // Exact comparison. For example, numbers 10 and 20 with an own value of 20 make the
          // second value current; without an own value both are compared with kMissingNumber and
          // neither is.
          v.current = v.number == own ? 1 : 0;
          a.values.push_back(std::move(v));
        }
      }
    } else {
      // Any other item gets a single value that stands for its number, known or not. Its valueId
      // stays 0, and 0 is the id that the number branches of a tree look up.
      Value v;
      v.position = 1;
      v.name = "*";
      double number = 0;
      a.known = kb::GetNumericValue(kq_, ref, number) ? 1 : 0;
      v.number = number;
      a.number = a.known ? number : 0;
      a.values.push_back(std::move(v));
    }
    // Comes last, when the value list is complete, so that no value is left without its n_ marks.
    for (Value& v : a.values) v.marks.assign(n_, ReferenceMark{});
  }
}

// Repeats the pass over all constraints until no mark changes. Marks can swing both ways, so a
// plain loop might not end; the history of earlier states and the pass cap both bound it.
void Computation::RunPasses(const kb::TItemIdList& evaluation,
                            inference::testing::GroupMarks& out) {
  // Flattens the states in the order attribute, value, viewpoint. The correction after the last
  // pass walks the cache in the same order with a running index, so both loops must change
  // together.
  auto states = [this] {
    std::vector<uint8_t> s;
    for (const Attr& a : cache_)
      for (const Value& v : a.values)
        for (const ReferenceMark& m : v.marks) s.push_back(m.state);
    return s;
  };
  auto pass = [&] {
    for (Attr& a : cache_)
      for (Value& v : a.values)
        for (ReferenceMark& m : v.marks) m.previous = m.state;
    for (const kb::TItemId& item : evaluation) EvaluateAttributeValidValues(item);
    ++out.passes;
  };
  std::vector<std::vector<uint8_t>> history;
  while (true) {
    pass();
    // With a single constraint the first pass is final: its marks stand as they are and passes is
    // 1.
    if (evaluation.size() == 1) return;
    bool changed = false;
    for (const Attr& a : cache_)
      for (const Value& v : a.values)
        for (const ReferenceMark& m : v.marks) changed = changed || m.state != m.previous;
    if (!changed) return;
    std::vector<uint8_t> now = states();
    // Suppose pass 1 ends in state A, pass 2 in B and pass 3 in A again, below the cap. A is found
    // in the history, so a fourth pass runs. If it gives B, a mark that is 1 in B but was 0 in A
    // is set back to 0, and passes is 4.
    const bool repeated = std::find(history.begin(), history.end(), now) != history.end();
    if (out.passes >= referencePassCap || repeated) {
      // Oscillating marks: one more pass decides, and only what both of the
      // last two passes found invalid stays invalid.
      pass();
      out.capped = true;
      size_t idx = 0;
      for (Attr& a : cache_)
        for (Value& v : a.values)
          for (ReferenceMark& m : v.marks) {
            const uint8_t before = now[idx++];
            if (m.state == 1 && before != 1) m.state = 0;
          }
      return;
    }
    history.push_back(std::move(now));
  }
}

// Transfers only the diagonal: the value of item i at viewpoint i, hence marks[i]. Verdicts at
// other viewpoints serve the evaluation and the report. Entries without data, one-way constraints
// and items without a runtime value are skipped.
void Computation::WriteBack() {
  for (size_t i = 0; i < cache_.size(); ++i) {
    Attr& a = cache_[i];
    if (a.position == 0) continue;
    kb::ScopedObjectData obj(kq_, a.ref);
    if (!obj) continue;
    if (kb::IsOneWayConstraint(*obj.get())) continue;
    kb::tRuntimeValue* rv = kb::GetRuntimeValue(kq_, a.ref);
    if (!rv) continue;
    for (const Value& v : a.values) {
      if (v.marks[i].state != 1) continue;
      // The order of these tests matters, as the first flag that fits decides how the mark is
      // stored: by value id, by 1-based position, or as a flag on the number.
      if (a.typeFlags & 0x4) {
        inference::RuntimeValue_AddLogicalInvalid(kq_, a.item, v.valueId, false);
      } else if (a.typeFlags & 0x2) {
        inference::RuntimeValue_AddLogicalInvalid(kq_, a.item, static_cast<int32_t>(v.position),
                                                  true);
      } else if (a.typeFlags & 0x40) {
        // A property item can hold only one number here, so an excluded number matters only if it
        // is the known one, within 0.0001. The other listed numbers that are excluded leave no
        // trace in the runtime value.
        if (rv->known && std::fabs(rv->number - v.number) <= 0.0001) rv->numberInvalid = 1;
      } else {
        rv->numberInvalid = 1;
      }
    }
  }
}

// Runs before each constraint. State survives on purpose: it is how one constraint's exclusions
// reach the next one and the next pass, while touched and onPath belong to a single evaluation.
void Computation::ClearEvaluationFlags() {
  for (Attr& a : cache_) {
    a.onPath = 0;
    for (Value& v : a.values) {
      v.onPath = 0;
      for (ReferenceMark& m : v.marks) m.touched = 0;
    }
  }
}

// Evaluates one constraint from each source it has. The flags are cleared once, not between
// sources, and the case evaluators read the states that the tree walk has just left, so the order
// tree, cases, property records affects the result.
void Computation::EvaluateAttributeValidValues(const kb::TItemId& item) {
  ClearEvaluationFlags();
  kb::TItemRef ref;
  if (!kb::FindItemById(kq_, item, ref)) return;
  const uint32_t flags = kb::GetItemTypeFlags(kq_, ref);
  x_ = item;
  if (flags & kb::kTypeObject) {
    kb::ScopedObjectData obj(kq_, ref);
    if (!obj) return;
    const uint8_t sources = kb::GetUSCConstraintSources(*obj.get());
    if (sources & kb::kConstraintTree) {
      // At the root every viewpoint is open; each decision further down can only close some.
      Set set = NewFilledAttributeSet(1);
      EvaluateTreeValidValues(obj->tree, set);
      ReturnAttributeSet(std::move(set));
    }
    if (sources & kb::kConstraintCases) EvaluateCaseValidValues(*obj.get(), item);
    if (sources & kb::kConstraintInstanceProps) EvaluatePropertyCaseValidValues(*obj.get(), item);
  } else if (flags & kb::kTypeProcedure) {
    if (kb::tCommands* p = kb::GetProcedureById(kq_, item)) EvaluateProcedureConstraint(item, *p);
  }
}

// ---- cache lookups and the set pool --------------------------------------------

Attr* Computation::FindCachedAttribute(const kb::TItemId& item) {
  // Entries with position 0 are passed over, so a non-null result has object data behind it and a
  // position that can serve as an index.
  for (Attr& a : cache_)
    if (kb::SameItemId(a.item, item) && a.position != 0) return &a;
  return nullptr;
}

Value* Computation::FindAttributeValue(Attr& entry, int32_t valueId) {
  for (Value& v : entry.values)
    if (v.valueId == valueId) return &v;
  return nullptr;
}

// Goes on to the next entry of the same item if the value is not in the first one. Returns null
// for an unknown item or id, which callers must expect.
Value* Computation::FindCachedValue(const kb::TItemId& item, int32_t valueId) {
  for (Attr& a : cache_)
    if (kb::SameItemId(a.item, item))
      if (Value* v = FindAttributeValue(a, valueId)) return v;
  return nullptr;
}

// Compares numbers exactly, so it finds only numbers that were taken over unchanged from the same
// data.
Value* Computation::FindCachedValueByNumber(const kb::TItemId& item, double number) {
  for (Attr& a : cache_)
    if (kb::SameItemId(a.item, item))
      for (Value& v : a.values)
        if (v.number == number) return &v;
  return nullptr;
}

// A recycled set still holds its old bytes. Call it through NewFilledAttributeSet or
// CopyAttributeSet, which overwrite them.
Set Computation::TakeAttributeSet() {
  if (!pool_.empty()) {
    Set s = std::move(pool_.back());
    pool_.pop_back();
    return s;
  }
  return Set(n_ + 1, 0);
}

void Computation::ReturnAttributeSet(Set s) {
  // Keeps at most 100 sets; further ones are simply freed. Nothing depends on a set being
  // returned, so an early exit costs only an allocation.
  if (pool_.size() < 100) pool_.push_back(std::move(s));
}

// Sets are indexed by cache position: byte 0 is unused.
Set Computation::NewFilledAttributeSet(uint8_t fill) {
  Set s = TakeAttributeSet();
  std::fill(s.begin(), s.end(), fill);
  return s;
}

Set Computation::CopyAttributeSet(const Set& source) {
  Set s = TakeAttributeSet();
  s = source;
  return s;
}

// ---- decision trees ------------------------------------------------------------

void Computation::EvaluateTreeValidValues(const kb::TTreeNode& node, const Set& set) {
  switch (node.outcomeKind) {
    case 1:
      return EvaluateLeaf(node, set);
    case 2:
    case 3:
      if (node.branches.size() == 1) EvaluateTreeValidValues(*node.branches[0].child, set);
      return;
    case 0:
      if (!node.branches.empty()) EvaluateDecision(node, set);
      return;
    default:
      return;
  }
}

// A leaf supports viewpoint k while at least one of its outcomes is not invalid there. An outcome
// without a cached value does not count, so a leaf with only such outcomes supports nothing. If X
// itself has no cache entry, no leaf is held against it.
bool Computation::LeafSupportsViewpoint(const kb::TTreeNode& leaf, size_t k) {
  Attr* a = FindCachedAttribute(x_);
  if (!a) return true;
  for (const kb::TOutcome& o : leaf.outcomes) {
    if (o.valueId == kReservedOutcome) continue;
    if (Value* e = FindCachedValue(x_, o.valueId))
      if (e->marks[k - 1].state != 1) return true;
  }
  return false;
}

// Adds to set each viewpoint at which the value still counts, and returns whether there was one.
// It only ever sets bytes, so calls for several values give their union. For a constraining item
// with an untouched 1 at viewpoint 1 and a 0 at viewpoint 2, only set[2] is opened; with effective
// both are, as the branch in force counts despite old marks.
bool Computation::CollectValueSupport(const Attr& entry, const Value& value, Set* set,
                                      bool effective) {
  bool any = false;
  for (size_t k = 1; k <= value.marks.size(); ++k) {
    const ReferenceMark& m = value.marks[k - 1];
    if (m.state == 1 && !m.touched && entry.constrains && !effective) continue;
    // CountPossibleValues and NthPossibleValue pass no set and want just the yes or no.
    if (set) (*set)[k] = 1;
    any = true;
  }
  return any;
}

// True if both positions lead to the same base item, so an object and the value properties that
// hang on it count as one. Both positions are 1-based; p == 0 is refused because it would index
// before the cache.
bool Computation::IsSameAttributeFamily(size_t k, size_t p) {
  if (p == 0) return false;
  if (k == p) return true;
  auto family = [this](Attr& a) {
    kb::TItemId id;
    if (!kb::IsItemRefSet(a.ref)) return a.item;
    if (a.typeFlags & kb::kTypeValueProperty)
      kb::GetRefBaseItemId(kq_, a.ref, id);
    else
      kb::GetRefItemId(kq_, a.ref, id);
    return id;
  };
  return kb::SameItemId(family(cache_[k - 1]), family(cache_[p - 1]));
}

// The values of the tested attribute that a value-list branch stands for; with
// the comparison "<>" those its list does not name.
std::vector<Value*> Computation::BranchValues(Attr& t, const kb::TTreeBranch& b, bool) {
  std::vector<Value*> out;
  if (b.compareKind == kb::kCompareNotEqual) {
    for (Value& v : t.values)
      if (kb::ValueListTakes(b, v.valueId)) out.push_back(&v);
    return out;
  }
  for (int32_t id : b.conditionValues) {
    // Id 0 in a list means all values that no earlier branch of this node has claimed. With values
    // 1, 2, 3 and branches {1} and {0}, the second one yields 2 and 3. The result thus depends on
    // MarkBranchPath having run for the branches before.
    if (id != 0) {
      if (Value* v = FindAttributeValue(t, id)) out.push_back(v);
    } else {
      for (Value& v : t.values)
        if (!v.claimed) out.push_back(&v);
    }
  }
  return out;
}

// Called with on before and off after the walk below a branch, so that leaves can tell which
// values led to them. claimed is set in both calls and not taken back here, since it must last for
// the remaining branches of the node.
void Computation::MarkBranchPath(Attr& t, const kb::TTreeBranch& b, bool on) {
  const uint8_t flag = on ? 1 : 0;
  switch (b.conditionKind) {
    case 3:
      if (b.compareKind == kb::kCompareNotEqual) {
        for (Value* v : BranchValues(t, b, false)) {
          v->onPath = flag;
          v->claimed = 1;
        }
        return;
      }
      for (int32_t id : b.conditionValues) {
        if (id != 0) {
          if (Value* v = FindAttributeValue(t, id)) {
            v->onPath = flag;
            v->claimed = 1;
          }
        } else {
          // The rest entry flags the values without claiming them; otherwise the off call would
          // not find them and their path flag would stay on.
          for (Value& v : t.values)
            if (!v.claimed) v.onPath = flag;
        }
      }
      return;
    case 4:
      if (Value* v = FindAttributeValue(t, 0)) v->onPath = flag;
      return;
    case 5: {
      // A comparison between two items puts both on the path, so a failing leaf counts against the
      // compared item as well.
      if (Value* v = FindAttributeValue(t, 0)) v->onPath = flag;
      if (Attr* t2 = FindCachedAttribute(b.conditionItem))
        if (Value* v = FindAttributeValue(*t2, 0)) v->onPath = flag;
      return;
    }
    case 6:
      for (size_t i = 0; i < kb::BranchNumberCount(b); ++i)
        if (Value* v = FindCachedValueByNumber(t.item, kb::BranchNumberAt(b, i))) v->onPath = flag;
      return;
    default:
      return;
  }
}

// Turns one leaf into marks. First the leaf's outcomes are marked on X, then the other items
// according to whether the leaf holds. The order matters, because LeafSupportsViewpoint reads the
// outcome marks just written.
void Computation::EvaluateLeaf(const kb::TTreeNode& node, const Set& set) {
  Attr* a = FindCachedAttribute(x_);
  bool ok = std::none_of(node.outcomes.begin(), node.outcomes.end(),
                         [](const kb::TOutcome& o) { return o.valueId == kReservedOutcome; });
  bool selectedKnown = false;
  if (a && (a->typeFlags & kb::kTypeList) && !(a->typeFlags & kb::kTypeMultiSelect)) {
    std::string name;
    int32_t s = 0;
    if (kb::GetSelectedValue(kq_, a->ref, name, s)) {
      // Sound form: the leaf holds when X's value is among its outcomes.
      ok = std::any_of(node.outcomes.begin(), node.outcomes.end(),
                       [s](const kb::TOutcome& o) { return o.valueId == s; });
      selectedKnown = true;
    }
  }
  bool allOpen = true;
  for (size_t k = 1; k <= n_; ++k) allOpen = allOpen && set[k] != 0;
  // An outcome becomes valid at the open viewpoints and invalid at the closed ones. The rules let
  // any leaf that reaches it openly win, so an outcome ends as invalid only where no leaf of this
  // evaluation supports it.
  for (const kb::TOutcome& o : node.outcomes) {
    if (o.valueId == kReservedOutcome) continue;
    Value* e = FindCachedValue(x_, o.valueId);
    if (!e) continue;
    for (size_t k = 1; k <= n_; ++k)
      ApplyMarkRule(allOpen || set[k] ? MarkRule::kValid : MarkRule::kInvalidOutcome,
                    e->marks[k - 1]);
  }
  for (Attr& i : cache_) {
    // With several values selected in one item, several branches apply at once. The other items
    // must then satisfy all of them, so the strict rules are used; the multi-select item itself
    // keeps the ordinary ones.
    const bool strict = ms_.multiSelectMode && !kb::SameItemId(i.item, ms_.multiSelectItem);
    // This item was not asked on the way here and is not X: if the leaf holds, it holds for any of
    // its values, so all of them gain support. A failing leaf says nothing about it.
    if (!i.onPath && !kb::SameItemId(i.item, x_)) {
      if (!ok) continue;
      for (size_t k = 1; k <= n_; ++k) {
        if (!set[k] || !LeafSupportsViewpoint(node, k)) continue;
        for (Value& v : i.values) ApplyMarkRule(MarkRule::kValid, v.marks[k - 1]);
      }
    } else {
      for (Value& v : i.values) {
        if (!v.onPath) continue;
        for (size_t k = 1; k <= n_; ++k) {
          if (!set[k]) continue;
          if (ok && LeafSupportsViewpoint(node, k)) {
            ApplyMarkRule(strict ? MarkRule::kValidStrict : MarkRule::kValid, v.marks[k - 1]);
          } else if (!(selectedKnown && a && k == a->position)) {
            // When X has a known selection, a failing leaf writes nothing at X's own viewpoint:
            // the failure may be due to that selection, and X's choice should not exclude values
            // from its own side.
            ApplyMarkRule(strict ? MarkRule::kInvalidStrict : MarkRule::kInvalidPath,
                          v.marks[k - 1]);
          }
        }
      }
    }
  }
}

// A node on an item without a cache entry follows the branches its value
// allows (all of them when it has none) and marks nothing.
void Computation::WalkUncached(const kb::TTreeNode& node, const Set& set) {
  kb::TBranchOperand tested;
  std::vector<int32_t> ids;
  std::string name;
  kb::TItemRef ref;
  if (kb::FindItemById(kq_, node.nodeItem, ref)) {
    const uint32_t flags = kb::GetItemTypeFlags(kq_, ref);
    tested.numeric = (flags & kb::kTypeNumericObject) != 0;
    if (tested.numeric) {
      tested.known = kb::GetNumericValue(kq_, ref, tested.number);
    } else {
      kb::TValueList list;
      if (kb::GetSelectedValues(kq_, ref, list))
        for (const kb::TValueListEntry& e : list.entries) ids.push_back(e.id);
      int32_t id = 0;
      kb::GetSelectedValue(kq_, ref, name, id);
      tested.known = !ids.empty();
      tested.ids = ids;
      tested.name = name;
    }
  }
  for (const kb::TTreeBranch& b : node.branches) {
    bool follow = true;
    if (tested.known) {
      kb::TBranchOperand compared;
      std::vector<int32_t> cids;
      std::string cname;
      const kb::TBranchOperand* cp = nullptr;
      kb::TItemRef cref;
      if (b.conditionKind == 5 && kb::FindItemById(kq_, b.conditionItem, cref)) {
        const uint32_t cflags = kb::GetItemTypeFlags(kq_, cref);
        compared.numeric = (cflags & kb::kTypeNumericObject) != 0;
        if (compared.numeric) {
          // The compared item can lack a value; that is passed on as known = false and left to
          // MatchTreeBranch.
          compared.known = kb::GetNumericValue(kq_, cref, compared.number);
        } else {
          int32_t id = 0;
          compared.known = kb::GetSelectedValue(kq_, cref, cname, id);
          if (id) cids.push_back(id);
          compared.ids = cids;
          compared.name = cname;
        }
        cp = &compared;
      }
      // Anything but a definite no is followed, so an undecidable comparison keeps its branch.
      follow = kb::MatchTreeBranch(b, tested, cp) != kb::TBranchMatch::kNo;
    }
    if (follow) EvaluateTreeValidValues(*b.child, set);
  }
}

// Walks each branch of a node with the viewpoints narrowed to those at which the branch's values
// still count. An unknown item follows all branches. For a known one a number branch that fails is
// skipped, while a value-list branch that fails is still walked from the item's own viewpoints,
// which is how its alternative values get judged.
void Computation::EvaluateDecision(const kb::TTreeNode& node, const Set& set) {
  Attr* t = FindCachedAttribute(node.nodeItem);
  if (!t) return WalkUncached(node, set);
  const bool numeric = (t->typeFlags & 0x100) != 0;
  const bool multi = (t->typeFlags & kb::kTypeMultiSelect) != 0;
  std::vector<int32_t> l;  // the selected ids
  Attr* t2 = nullptr;
  bool known = false;
  int32_t s = 0;
  double num = 0;
  // The comparison of the first branch is taken as that of the whole node when the set tests are
  // prepared.
  const uint8_t op1 = node.branches[0].compareKind;
  auto allIn = [](const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
    return std::all_of(a.begin(), a.end(),
                       [&](int32_t x) { return std::find(b.begin(), b.end(), x) != b.end(); });
  };
  auto someIn = [](const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
    return std::any_of(a.begin(), a.end(),
                       [&](int32_t x) { return std::find(b.begin(), b.end(), x) != b.end(); });
  };
  if (!numeric) {
    std::string name;
    known = kb::GetSelectedValue(kq_, t->ref, name, s);
    if (!known) s = 0;
    if (multi) {
      kb::TValueList list;
      known = kb::GetSelectedValues(kq_, t->ref, list);
      for (const kb::TValueListEntry& e : list.entries) l.push_back(e.id);
      if (l.empty()) known = false;
      // More than one selected id makes this the item that multi-select mode exempts from the
      // strict rules.
      if (l.size() > 1) ms_.multiSelectItem = t->item;
      if (known) ms_.multiSelectMode = l.size() > 1;
      if (!l.empty()) {
        // Finds the branch that lists the first selected id. There is no early exit, so the last
        // such branch wins, and -1 stays if none lists it.
        ms_.firstSelectedBranch = -1;
        for (size_t bi = 0; bi < node.branches.size(); ++bi) {
          const kb::TTreeBranch& b = node.branches[bi];
          if (b.conditionKind != 3 && b.conditionKind != 1) continue;
          for (int32_t id : b.conditionValues)
            if (id != 0 && id == l[0]) ms_.firstSelectedBranch = static_cast<int>(bi);
        }
      }
      const kb::TTreeBranch* fsb =
          ms_.firstSelectedBranch >= 0 &&
                  static_cast<size_t>(ms_.firstSelectedBranch) < node.branches.size()
              ? &node.branches[ms_.firstSelectedBranch]
              : nullptr;
      // Compares the whole selection with the branch list. For selection {1, 2} and list {1, 2,
      // 3}: 4 (same size and all contained) fails, 7 (selection within list) holds, 8 (list within
      // selection) fails, 9 (any in common) holds.
      if ((fsb && fsb->conditionValues.size() > 1) || op1 == 7 || op1 == 8) {
        if (!l.empty()) {
          t->setCompare = 0;
          ms_.multiSelectItem = t->item;
          const std::vector<int32_t> bset = fsb ? fsb->conditionValues : std::vector<int32_t>{};
          switch (op1) {
            case 4:
              ms_.multiSelectMode = false;
              t->setCompare = 1;
              ms_.setMatch = l.size() == bset.size() && allIn(l, bset);
              break;
            case 7:
              ms_.setMatch = allIn(l, bset);
              ms_.multiSelectMode = false;
              t->setCompare = 1;
              break;
            case 8:
              t->setCompare = 1;
              ms_.multiSelectMode = false;
              ms_.setMatch = allIn(bset, l);
              break;
            case 9:
              t->setCompare = 1;
              ms_.multiSelectMode = false;
              ms_.setMatch = someIn(l, bset);
              break;
            default:
              break;
          }
        }
      } else if (known) {
        t->setCompare = 0;
      }
    }
  } else {
    known = kb::GetNumericValue(kq_, t->ref, num);
  }
  double cmp = 0;
  // The node takes the compared item from its first branch, reads its number once and uses it for
  // all branches. If the tested item is not numeric, the node is left without any marks; if the
  // other number is missing, the node is treated as unknown and every branch is walked.
  if (node.branches[0].conditionKind == 5) {
    if (!numeric) return;
    t2 = FindCachedAttribute(node.branches[0].conditionItem);
    kb::TItemRef cref;
    bool has = kb::FindItemById(kq_, node.branches[0].conditionItem, cref) &&
               kb::GetNumericValue(kq_, cref, cmp);
    if (!has) known = false;
  }
  bool found = false;
  // Must happen before the branch loop: the rest entries of this node depend on claims made by its
  // own branches.
  for (Value& v : t->values) v.claimed = 0;
  for (size_t bi = 0; bi < node.branches.size(); ++bi) {
    const kb::TTreeBranch& b = node.branches[bi];
    const bool last = bi + 1 == node.branches.size();
    bool skip = false;
    bool match = false;
    if (!known) {
      match = true;
    } else {
      switch (b.conditionKind) {
        case 3: {
          // A single selected id decides alone when there is one; the list of selected ids is used
          // only when s is 0.
          auto isSelected = [&](const Value& v) {
            return s != 0 ? v.valueId == s : std::find(l.begin(), l.end(), v.valueId) != l.end();
          };
          if (b.compareKind == kb::kCompareNotEqual) {
            for (Value* v : BranchValues(*t, b, false))
              if (isSelected(*v)) match = true;
            if (match) found = true;
          } else {
            for (int32_t id : b.conditionValues) {
              bool hit = false;
              if (id != 0) {
                Value* v = FindAttributeValue(*t, id);
                hit = v && isSelected(*v);
              } else {
                // A rest entry matches only if no branch up to here has matched, which is why
                // found lives outside the loop.
                hit = !found;
              }
              if (hit) {
                match = true;
                found = true;
                break;
              }
            }
          }
          const uint8_t op = b.compareKind;
          const std::vector<int32_t>& bset = b.conditionValues;
          // Recomputes the set result for this very branch, replacing the one prepared for the
          // node. With comparison 4 this happens only when both the list and the selection have
          // more than one id.
          if (op == 8 || op == 7 || op == 9 ||
              (op == 4 && multi && bset.size() > 1 && l.size() > 1)) {
            switch (op) {
              case 4:
                t->setCompare = 1;
                ms_.setMatch = l.size() == bset.size() && allIn(l, bset);
                break;
              case 8:
                t->setCompare = 1;
                ms_.multiSelectMode = false;
                ms_.setMatch = allIn(bset, l);
                if (ms_.setMatch) ++ms_.supersetCount;
                break;
              case 7:
                ms_.setMatch = allIn(l, bset);
                ms_.multiSelectMode = false;
                t->setCompare = 1;
                break;
              case 9:
                t->setCompare = 1;
                ms_.multiSelectMode = false;
                ms_.setMatch = someIn(l, bset);
                break;
            }
          }
          break;
        }
        case 6:
          for (size_t i = 0; i < kb::BranchNumberCount(b); ++i)
            if (kb::BranchNumberAt(b, i) == num) match = true;
          break;
        case 4:
          match = kb::CompareTreeNumbers(num, b.compareKind, b.low);
          // Only number comparisons are skipped on failure. List branches are walked even when
          // they do not match, so their values get claimed for the rest entries that follow.
          skip = !match;
          break;
        case 5:
          match = kb::CompareTreeNumbers(num, b.compareKind, cmp);
          skip = !match;
          break;
        default:
          // Otherwise-branches hold whatever the tested value.
          match = b.conditionKind < 3;
          break;
      }
    }
    if (b.compareKind == 7) ms_.multiSelectMode = false;
    Set sset = NewFilledAttributeSet(0);
    // Stays false for an unknown item although match is true: nothing is in force yet, so old
    // invalid marks keep counting.
    bool effective = known && match;
    if (known && t->setCompare == 1) {
      // The last branch acts as the fallback: if an earlier set comparison failed and this branch
      // has not matched, it is taken as the one in force.
      if (!effective && !ms_.noFailedSetMatch && last) {
        effective = true;
        match = true;
      }
      // One selected value in the list is not enough for a set comparison. If the set test failed,
      // the match is withdrawn and the failure noted for the last branch.
      if (effective && !last &&
          (b.compareKind == 4 || b.compareKind == 7 || b.compareKind == 8 || b.compareKind == 9) &&
          !ms_.setMatch) {
        effective = false;
        match = false;
        ms_.noFailedSetMatch = false;
      }
    }
    // After a branch whose set test held, a further matching branch, such as an otherwise-branch,
    // is dropped while the count is still 1. Once two set tests have held, both branches apply
    // together and multi-select mode is switched on for their leaves.
    if (multi && op1 == 8) {
      if (effective && ms_.supersetSeen) {
        if (ms_.supersetCount == 1) {
          effective = false;
          match = false;
          ms_.multiSelectMode = false;
        }
      } else if (effective && ms_.setMatch && !ms_.supersetSeen) {
        ms_.supersetSeen = true;
      }
      if (ms_.supersetCount > 1) ms_.multiSelectMode = true;
    }
    switch (b.conditionKind) {
      case 3:
        for (Value* v : BranchValues(*t, b, true)) CollectValueSupport(*t, *v, &sset, effective);
        break;
      case 6:
        for (size_t i = 0; i < kb::BranchNumberCount(b); ++i)
          if (Value* v = FindCachedValueByNumber(t->item, kb::BranchNumberAt(b, i)))
            CollectValueSupport(*t, *v, &sset, effective);
        break;
      case 1:
        // Such a branch opens viewpoints only as the branch in force of a set comparison. In other
        // cases sset stays all zero and its subtree is walked closed.
        if (t->setCompare == 1 && effective)
          for (int32_t id : b.conditionValues)
            if (Value* v = FindCachedValue(t->item, id))
              CollectValueSupport(*t, *v, &sset, effective);
        break;
      default:
        if (Value* v = FindCachedValue(t->item, 0)) CollectValueSupport(*t, *v, &sset, effective);
        break;
    }
    Set c = CopyAttributeSet(set);
    // Take three unrelated items with all viewpoints open, the tested one at position 2 and known,
    // and sset open at 1 and 2. A matching branch leaves 1 and 2 open; one that does not match
    // leaves only 2, so other values of the item are tried from its own side alone.
    for (size_t k = 1; k <= n_; ++k)
      c[k] =
          (c[k] && sset[k] && (!known || match || IsSameAttributeFamily(k, t->position))) ? 1 : 0;
    ReturnAttributeSet(std::move(sset));
    if (!skip) {
      // The path flags hold just for the recursion and are taken back right after it, so the next
      // branch starts with none of them.
      MarkBranchPath(*t, b, true);
      t->onPath = 1;
      if (t2) t2->onPath = 1;
      EvaluateTreeValidValues(*b.child, c);
      t->onPath = 0;
      if (t2) t2->onPath = 0;
      MarkBranchPath(*t, b, false);
    }
    ReturnAttributeSet(std::move(c));
  }
}

// ---- case tables ---------------------------------------------------------------

void Computation::BlockInvalidViewpoints(Set& rowSet, bool& blocked, const Value* value,
                                         const Attr& entry) {
  if (!value) return;
  for (size_t k = 1; k <= value->marks.size(); ++k)
    if (value->marks[k - 1].state == 1 && entry.constrains) {
      rowSet[k] = 0;
      blocked = true;
    }
}

// One column of a case: its cell is a disjunction, so a viewpoint is cut only
// when every entry cuts it, and the row is blocked only when every entry is.
void Computation::CutColumn(Set& rowSet, bool& blocked, const Attr& e,
                            const std::vector<Value*>& entries, bool knownTest) {
  if (entries.empty()) {
    blocked = true;  // nothing can hold: the row is blocked
    return;
  }
  bool columnBlocked = true;
  std::vector<uint8_t> cutAll(n_ + 1, 1);
  for (const Value* v : entries) {
    // A null entry is a cell value that the cache does not hold. Nothing speaks against it, so it
    // keeps the whole column open.
    if (!v) {
      columnBlocked = false;
      std::fill(cutAll.begin(), cutAll.end(), 0);
      continue;
    }
    bool entryBlocked = false;
    const bool notCurrent = knownTest && e.known && !v->current;
    if (notCurrent) entryBlocked = true;
    for (size_t k = 1; k <= n_; ++k) {
      const bool invalid = v->marks[k - 1].state == 1 && e.constrains;
      if (invalid) entryBlocked = true;
      // A value other than the current one is still allowed at its own item's viewpoint. With two
      // items, the column's item at position 1 known and the cell naming only another value,
      // viewpoint 2 is cut, 1 stays open and the row is blocked. If the cell also names the
      // current value, nothing is cut.
      const bool cuts = (notCurrent && k != e.position) || invalid;
      if (!cuts) cutAll[k] = 0;
    }
    if (!entryBlocked) columnBlocked = false;
  }
  for (size_t k = 1; k <= n_; ++k)
    if (cutAll[k]) rowSet[k] = 0;
  if (columnBlocked) blocked = true;
}

// Each row of the table is a possible combination. Values collect support from rows that are still
// possible, and whatever no row supports at a viewpoint is marked there at the end. The marks are
// not written until all rows are read, so every row is judged by the same ones.
void Computation::EvaluateCaseValidValues(kb::TUSCObject& obj, const kb::TItemId& x) {
  const int32_t columns = static_cast<int32_t>(obj.columns.size());
  int32_t outcomeColumn = 0;
  bool anyItemColumn = false;
  for (int32_t c = 1; c <= columns; ++c) {
    if (kb::IsPropertyColumn(obj.columns[c - 1])) {
      if (!outcomeColumn) outcomeColumn = c;
    } else {
      anyItemColumn = true;
    }
  }
  // Needs a condition and an outcome: at least one item column and one property column, the first
  // of which gives the outcome.
  if (!anyItemColumn || !outcomeColumn) return;
  for (const kb::TCaseColumn& col : obj.columns) {
    if (kb::IsPropertyColumn(col)) continue;
    Attr* e = FindCachedAttribute(col.item);
    if (!e || !(e->typeFlags & 0x80)) continue;
    // Sets the current flags afresh, as they are shared with the other evaluators. Number columns
    // set theirs row by row instead.
    for (Value& v : e->values) v.current = e->known && v.name == e->selectedName ? 1 : 0;
  }
  Attr* a = FindCachedAttribute(x);
  if (!a) return;
  // bits[c][j][k]: no supporting case yet for value j of column c at viewpoint k.
  std::vector<Attr*> colAttr(columns, nullptr);
  std::vector<std::vector<std::vector<uint8_t>>> bits(columns);
  for (int32_t c = 1; c <= columns; ++c) {
    const kb::TCaseColumn& col = obj.columns[c - 1];
    colAttr[c - 1] = kb::IsPropertyColumn(col) ? a : FindCachedAttribute(col.item);
    if (colAttr[c - 1])
      bits[c - 1].assign(colAttr[c - 1]->values.size(), std::vector<uint8_t>(n_ + 1, 1));
  }
  auto clearBit = [&](int32_t c, uint32_t j, size_t k) {
    if (j >= 1 && j <= bits[c - 1].size()) bits[c - 1][j - 1][k] = 0;
  };
  for (int32_t r = 1; r <= obj.rowCount; ++r) {
    std::vector<Value*> outcomes;
    bool skipRow = false;
    if (obj.valueKind == kb::kValueList) {
      kb::TCaseValueCell cell;
      kb::ReadCaseCellValues(obj, outcomeColumn, r, cell);
      if (!cell.isNull)
        for (int32_t id : cell.ids)
          if (Value* v = FindCachedValue(x, id)) outcomes.push_back(v);
      // Sound form: a cell of several outcomes says "one of these"; the row
      // is skipped only when every one of them is invalid.
      skipRow =
          !outcomes.empty() && std::all_of(outcomes.begin(), outcomes.end(), [&](const Value* v) {
            return inference::IsValueInvalid(obj, &obj.runtime, v->valueId);
          });
    } else if (obj.valueKind == kb::kValueBoolean) {
      kb::TCaseFlagCell cell;
      kb::ReadCaseCellFlag(obj, outcomeColumn, r, cell);
      if (!cell.isNull) {
        // Booleans are numbered 1 for true and 2 for false, the same order in which the condition
        // columns use values[0] and values[1].
        const int32_t id = cell.value ? 1 : 2;
        if (Value* v = FindCachedValue(x, id)) outcomes.push_back(v);
        if (inference::IsValueInvalid(obj, &obj.runtime, id)) skipRow = true;
      }
    }
    if (skipRow) continue;
    std::vector<std::vector<Value*>> entries(columns);
    for (int32_t c = 1; c <= columns; ++c) {
      const kb::TCaseColumn& col = obj.columns[c - 1];
      if (kb::IsPropertyColumn(col)) continue;
      Attr* e = colAttr[c - 1];
      if (!e) continue;
      std::vector<Value*>& list = entries[c - 1];
      auto all = [&] {
        for (Value& v : e->values) list.push_back(&v);
      };
      if (e->typeFlags & kb::kTypeList) {
        kb::TCaseValueCell cell;
        kb::ReadCaseCellValues(obj, c, r, cell);
        // An empty cell is no condition, so every value of the item fits the row.
        if (cell.isNull)
          all();
        else
          for (int32_t id : cell.ids) list.push_back(FindAttributeValue(*e, id));
      } else if (e->typeFlags & kb::kTypeBoolean) {
        kb::TCaseFlagCell cell;
        kb::ReadCaseCellFlag(obj, c, r, cell);
        if (cell.isNull)
          all();
        else if (e->values.size() >= (cell.value ? 1u : 2u))
          list.push_back(&e->values[cell.value ? 0 : 1]);
        else
          list.push_back(nullptr);
      } else if (e->typeFlags & 0x100) {
        kb::TCaseNumberCell cell;
        kb::ReadCaseCellNumber(obj, c, r, cell);
        if (cell.isNull) {
          all();
          // A null cell matches any number.
          if (!(e->typeFlags & 0x40) && !e->values.empty()) e->values[0].current = e->known;
        } else if (e->typeFlags & 0x40) {
          list.push_back(FindCachedValueByNumber(e->item, cell.first));
        } else if (!e->values.empty()) {
          // The single number value is judged against this row's cell. The flag is overwritten for
          // each row and must be set before CutColumn reads it.
          e->values[0].current = e->known && kb::MatchNumericCell(cell, e->number);
          list.push_back(&e->values[0]);
        }
      }
    }
    Set rowSet(n_ + 1, 0xFF);
    bool blocked = false;
    // X already has a value that this row does not give. The row then only helps from X's own
    // viewpoint: with X at position 3 of 3, viewpoints 1 and 2 are closed and 3 stays open.
    if (obj.runtime.known && std::none_of(outcomes.begin(), outcomes.end(), [&](const Value* v) {
          return static_cast<int32_t>(v->position) == obj.runtime.selectedValue;
        })) {
      for (size_t k = 1; k <= n_; ++k)
        if (k != a->position) rowSet[k] = 0;
      blocked = true;
    }
    // Sound form: the outcome cell is a disjunction as well: the case closes
    // at a viewpoint only where every outcome is invalid, and is blocked only
    // when every outcome is.
    if (!outcomes.empty() && a->constrains) {
      bool every = true;
      for (const Value* v : outcomes)
        every = every && std::any_of(v->marks.begin(), v->marks.end(),
                                     [](const ReferenceMark& m) { return m.state == 1; });
      for (size_t k = 1; k <= n_; ++k)
        if (std::all_of(outcomes.begin(), outcomes.end(),
                        [k](const Value* v) { return v->marks[k - 1].state == 1; }))
          rowSet[k] = 0;
      if (every) blocked = true;
    }
    for (int32_t c = 1; c <= columns; ++c) {
      if (kb::IsPropertyColumn(obj.columns[c - 1])) continue;
      Attr* e = colAttr[c - 1];
      if (!e) {
        blocked = true;
        continue;
      }
      CutColumn(rowSet, blocked, *e, entries[c - 1], true);
    }
    // blocked and rowSet are read together: an unblocked row supports its values at every
    // viewpoint, a blocked one only where rowSet is still open.
    for (int32_t c = 1; c <= columns; ++c) {
      Attr* e = colAttr[c - 1];
      if (!e) continue;
      if (kb::IsPropertyColumn(obj.columns[c - 1])) {
        for (const Value* v : outcomes)
          for (size_t k = 1; k <= n_; ++k)
            if (!blocked || rowSet[k]) clearBit(c, v->position, k);
        continue;
      }
      for (const Value* v : entries[c - 1]) {
        for (size_t k = 1; k <= n_; ++k) {
          if (blocked && !rowSet[k]) continue;
          if (v) {
            // An entry unknown to the cache cannot be credited to one value, so in an unblocked
            // row all values of the list item gain support.
            clearBit(c, v->position, k);
          } else if (!blocked && (e->typeFlags & kb::kTypeList)) {
            for (const Value& w : e->values) clearBit(c, w.position, k);
          }
        }
      }
    }
  }
  if (!a->constrains) return;
  for (int32_t c = 1; c <= columns; ++c) {
    Attr* e = colAttr[c - 1];
    if (!e) continue;
    // A bit that is still set means no row supported this value at this viewpoint. attributeCount
    // equals n_, the length of the marks.
    for (size_t j = 1; j <= e->values.size(); ++j)
      for (size_t k = 1; k <= e->attributeCount; ++k)
        if (bits[c - 1][j - 1][k]) e->values[j - 1].marks[k - 1].state = 1;
  }
}

// Treats each value of X as a row: its record gives the outcome and the values of X's instance
// properties. Say X is at position 1 and a number property at 2 is known as 20, while records 1
// and 2 hold 10 and 20. Record 1 is blocked and closed at 1, so X's first value becomes invalid
// there, yet number 10 stays supported at 2. Record 2 supports both.
void Computation::EvaluatePropertyCaseValidValues(kb::TUSCObject& obj, const kb::TItemId& x) {
  if (obj.valueKind != kb::kValueList && obj.valueKind != kb::kValueBoolean) return;
  std::vector<kb::TUSCProperty*> props;
  // The pointers in props go into obj.valueProps, and attrs, bits and entries use the same index,
  // so none of them may be filtered separately.
  for (kb::TUSCProperty& p : obj.valueProps)
    if (kb::IsInstanceProperty(obj, p) && p.instanceFlag) props.push_back(&p);
  if (props.empty()) return;
  std::vector<Attr*> attrs;
  for (kb::TUSCProperty* p : props) {
    Attr* e = FindCachedAttribute({0, x.b, p->id});
    attrs.push_back(e);
    if (e && (e->typeFlags & 0x80) && !e->values.empty())
      for (Value& v : e->values) v.current = e->known && v.selected ? 1 : 0;
  }
  std::vector<std::vector<std::vector<uint8_t>>> bits(props.size());
  for (size_t c = 0; c < props.size(); ++c)
    if (attrs[c]) bits[c].assign(attrs[c]->values.size(), std::vector<uint8_t>(n_ + 1, 1));
  Attr* a = FindCachedAttribute(x);
  if (!a) return;
  auto clearBit = [&](size_t c, uint32_t j, size_t k) {
    if (j >= 1 && j <= bits[c].size()) bits[c][j - 1][k] = 0;
  };
  if (kb::FindUSCValueProperty(obj, kb::kPropValueId)) {
    for (int32_t n = 1; n <= obj.valueCount; ++n) {
      // A value of X that is not cached has no marks to change, and its record gives no support
      // either.
      Value* outcome = FindCachedValue(x, kb::GetUSCValueId(obj, n));
      if (!outcome) continue;
      kb::TValueBlock block = kb::GetUSCValueRecord(obj, n);
      std::vector<std::vector<Value*>> entries(props.size());
      for (size_t c = 0; c < props.size(); ++c) {
        Attr* e = attrs[c];
        if (!e) continue;
        const kb::TUSCProperty& p = *props[c];
        std::vector<Value*>& list = entries[c];
        switch (p.propType) {
          case kb::kPropInteger:
          case kb::kPropFloat:
          case kb::kPropDate: {
            const double number = p.propType == kb::kPropInteger ? kb::GetUSCInt(block, p)
                                  : p.propType == kb::kPropFloat ? kb::GetUSCFloat(block, p)
                                                                 : kb::GetUSCDate(block, p);
            if (e->typeFlags & 0x40) {
              Value* found = nullptr;
              for (Value& v : e->values)
                if (v.number == number) {
                  found = &v;
                  break;
                }
              list.push_back(found);
            } else if (!e->values.empty()) {
              e->values[0].current = e->known && e->number == number;
              list.push_back(&e->values[0]);
            }
            break;
          }
          case kb::kPropBoolean: {
            const bool flag = kb::GetUSCBool(block, p);
            const size_t idx = flag ? 0 : 1;
            list.push_back(idx < e->values.size() ? &e->values[idx] : nullptr);
            break;
          }
          case kb::kPropEnum:
            if (auto sel = kb::GetUSCEnumSelection(obj, block, p))
              for (int32_t id : sel->ids) list.push_back(FindAttributeValue(*e, id));
            break;
          default:
            break;
        }
      }
      Set rowSet(n_ + 1, 0xFF);
      bool blocked = false;
      if (obj.runtime.known &&
          static_cast<int32_t>(outcome->position) != obj.runtime.selectedValue) {
        for (size_t k = 1; k <= n_; ++k)
          if (k != a->position) rowSet[k] = 0;
        blocked = true;
      }
      BlockInvalidViewpoints(rowSet, blocked, outcome, *a);
      // The properties' current values are tested only while X has no value; once it has one, the
      // comparison with X's selection above takes their place.
      for (size_t c = 0; c < props.size(); ++c)
        if (attrs[c]) CutColumn(rowSet, blocked, *attrs[c], entries[c], !obj.runtime.known);
      // Here the outcome's marks are written straight away. Each record has its own outcome, so
      // this does not affect how later records are judged.
      if (blocked)
        for (size_t k = 1; k <= n_; ++k)
          if (!rowSet[k]) outcome->marks[k - 1].state = 1;
      for (size_t c = 0; c < props.size(); ++c) {
        Attr* e = attrs[c];
        if (!e) continue;
        for (const Value* v : entries[c])
          for (size_t k = 1; k <= n_; ++k) {
            if (blocked && !rowSet[k]) continue;
            if (v) {
              clearBit(c, v->position, k);
            } else if (!blocked && (e->typeFlags & kb::kTypeList)) {
              for (const Value& w : e->values) clearBit(c, w.position, k);
            }
          }
      }
    }
  }
  if (!a->constrains) return;
  for (size_t c = 0; c < props.size(); ++c) {
    Attr* e = attrs[c];
    if (!e) continue;
    for (size_t j = 1; j <= e->values.size(); ++j)
      for (size_t k = 1; k <= e->attributeCount; ++k)
        if (bits[c][j - 1][k]) e->values[j - 1].marks[k - 1].state = 1;
  }
}

// ---- procedure constraints -----------------------------------------------------

bool Computation::ProcedureTestsAttribute(size_t position, const kb::TItemIdList& list) {
  Attr& a = cache_[position - 1];
  if (a.position == 0 || (a.typeFlags & kb::kTypeValueProperty)) return false;
  if (inference::ItemIdListContains(a.item, list)) return true;
  if (!(a.typeFlags & kb::kTypeObject)) return false;
  kb::ScopedObjectData obj(kq_, a.ref);
  if (!obj) return false;
  for (const kb::TUSCProperty& p : obj->valueProps)
    if (inference::ItemIdListContains({0, a.item.b, p.id}, list)) return true;
  return false;
}

// A value counts if it has support from at least one viewpoint. possibleCount is stored for the
// enumeration and left at 0 when nothing counts.
uint32_t Computation::CountPossibleValues(const kb::TItemId& item) {
  Attr* a = FindCachedAttribute(item);
  if (!a) return 0;
  uint32_t count = 0;
  for (const Value& v : a->values)
    if (CollectValueSupport(*a, v, nullptr, false)) ++count;
  if (count > 0) a->possibleCount = count;
  return count;
}

// Uses the same filter as CountPossibleValues, so n from 1 to possibleCount finds a value. With
// values A, B, C and B invalid everywhere, the count is 2 and n = 2 gives position 3. This holds
// because marks do not change during the enumeration.
int Computation::NthPossibleValue(size_t position, uint32_t n) {
  Attr& a = cache_[position - 1];
  uint32_t seen = 0;
  for (const Value& v : a.values)
    if (CollectValueSupport(a, v, nullptr, false) && ++seen == n)
      return static_cast<int>(v.position);
  return -1;
}

// Notes which items are known and which value is current before the enumeration overwrites
// selections. Later on, known items are held at the value flagged here.
void Computation::PrepareProcedureConstraint() {
  for (Attr& a : cache_) {
    if (a.position == 0) continue;
    if (a.typeFlags & 0x80) {
      if (kb::IsItemKnown(kq_, a.ref)) {
        std::string name;
        int32_t id = 0;
        if (kb::GetSelectedValue(kq_, a.ref, name, id))
          for (Value& v : a.values)
            if (v.valueId == id || v.name == name) v.current = 1;
        a.wasKnown = 1;
      } else {
        a.wasKnown = 0;
      }
    } else if ((a.typeFlags & 0x40) && (a.typeFlags & 0x100)) {
      double number = 0;
      if (kb::IsItemKnown(kq_, a.ref)) {
        if (kb::GetNumericValue(kq_, a.ref, number))
          for (Value& v : a.values)
            if (v.number == number) v.current = 1;
        a.wasKnown = 1;
      } else {
        a.wasKnown = 0;
      }
    } else if (a.typeFlags & 0x100) {
      a.wasKnown = kb::IsItemKnown(kq_, a.ref) ? 1 : 0;
      if (!a.values.empty()) a.values[0].current = 1;
    }
    for (Value& v : a.values) v.claimed = 0;
    a.candidate = 1;
  }
}

// Puts the current combination in place for one run. Known items give their current value, the
// others their candidate; an item without a choice is left as it is.
void Computation::AssignCombination(kb::tCommands& p) {
  for (Attr& a : cache_) {
    if (a.position == 0 || (a.typeFlags & kb::kTypeValueProperty)) continue;
    const Value* chosen = nullptr;
    if (!a.fixed) {
      const int r = NthPossibleValue(a.position, a.candidate);
      if (r > 0) chosen = &a.values[r - 1];
    } else {
      for (const Value& v : a.values)
        if (v.current) {
          chosen = &v;
          break;
        }
    }
    if (!chosen) continue;
    // Without a tokenisation the list values are selected in the items themselves, which is why
    // the caller saves and restores them. With one, the values are loaded into the procedure's
    // variables.
    if (!p.tokenisation) {
      if (a.typeFlags & 0x80)
        kb::SetUSCValue(kq_, a.ref, chosen->name, chosen->valueId, false, nullptr);
      continue;
    }
    proclang::BasicValue value;
    if (a.typeFlags & 0x80)
      value = proclang::BasicValue::Text(chosen->name);
    else if (a.typeFlags & 0x100)
      value = proclang::BasicValue::Number(chosen->number);
    if (!value.IsEmpty()) proclang::LoadValuePropertyVariables(kq_, *p.tokenisation, a.item, value);
  }
}

bool Computation::RunConstraintProcedure(const kb::TItemId& x, kb::tCommands& p) {
  proclang::tProcResult result;
  proclang::tProcContext context;
  proclang::InitProcContext(context, kb::TItemId{}, 3);
  context.result = &result;
  commands::InvokeProcedure(kq_, x, p, true, nullptr, context);
  // The combination is refused only by an explicit result of 0. A procedure that sets no result
  // accepts it.
  return !result.hasValue || result.number != 0;
}

// Counts up like an odometer with the last position fastest, leaving out the item under test and
// fixed ones. With counts 2 and 3 free it goes (1,1), (1,2), (1,3), (2,1) and so on through 6
// combinations, then returns false with all candidates back at 1.
bool Computation::NextCombination(size_t i) {
  for (size_t pos = n_; pos >= 1; --pos) {
    Attr& a = cache_[pos - 1];
    if (pos == i || a.fixed) continue;
    if (a.candidate < a.possibleCount) {
      ++a.candidate;
      return true;
    }
    a.candidate = 1;
  }
  return false;
}

struct SavedSelection {
  kb::TItemRef ref;
  bool known = false;
  bool promptFor = false;
  std::vector<int32_t> ids;
};

// Tries the procedure on combinations of values. A value of a tested item is supported as soon as
// one run accepts it together with some choice for the others; values without support become
// invalid at every viewpoint. If nothing is left to try or compilation fails, no mark is changed.
void Computation::EvaluateProcedureConstraint(const kb::TItemId& x, kb::tCommands& p) {
  for (Attr& a : cache_) {
    a.possibleCount = 0;
    a.candidate = 1;
  }
  std::vector<uint8_t> tests(n_ + 1, 0);
  uint32_t total = 0;
  for (size_t i = 1; i <= n_; ++i) {
    tests[i] = ProcedureTestsAttribute(i, p.constraintItems) ? 1 : 0;
    if (tests[i]) total += CountPossibleValues(cache_[i - 1].item);
  }
  if (total == 0) return;
  PrepareProcedureConstraint();
  if (p.kind == kb::kProcedureBasic && !(p.tokenisation && p.tokenisation->compiled))
    if (!proclang::CompileProcedureRecord(kq_, p)) return;
  if (p.tokenisation && p.tokenisation->compiled) {
    // The compiled form is bound to this instance and its variables are refreshed once, before the
    // first combination is loaded.
    p.tokenisation->owner = &kq_;
    proclang::RefreshBoundVariables(*p.tokenisation, kb::TItemId{});
  }
  // The enumeration selects values in the items: keep each list item's
  // selection, known state and prompt-for flag exactly, to put them back.
  std::vector<SavedSelection> saved;
  for (const Attr& a : cache_) {
    if (a.position == 0 || !(a.typeFlags & 0x80)) continue;
    SavedSelection s;
    s.ref = a.ref;
    s.known = kb::IsItemKnown(kq_, a.ref);
    s.promptFor = kb::GetPromptForFlag(kq_, a.ref);
    kb::TValueList list;
    if (kb::GetSelectedValues(kq_, a.ref, list))
      for (const kb::TValueListEntry& e : list.entries) s.ids.push_back(e.id);
    saved.push_back(std::move(s));
  }
  // Counts the runs of all items and values together, so one budget bounds the whole evaluation of
  // this procedure.
  size_t runs = 0;
  for (size_t i = 1; i <= n_; ++i) {
    Attr& ai = cache_[i - 1];
    if (!tests[i] || ai.possibleCount == 0) continue;
    for (uint32_t v = 1; v <= ai.possibleCount; ++v) {
      for (Attr& a : cache_) {
        a.candidate = 1;
        // The item under test is left free even when known, so that its other values are tried
        // while the rest stay at their known values.
        a.fixed = a.wasKnown && a.position != i ? 1 : 0;
      }
      ai.candidate = v;
      bool supported = false;
      while (true) {
        const int r = NthPossibleValue(i, v);
        // Tested again for each further value: after the budget is used up, the remaining values
        // are claimed one by one without a run.
        if (runs >= kReferenceProcedureRunBudget) {
          // Undecided for want of runs: counts as supported.
          if (r > 0) ai.values[r - 1].claimed = 1;
          break;
        }
        AssignCombination(p);
        ++runs;
        if (RunConstraintProcedure(x, p) && r != -1) {
          ai.values[r - 1].claimed = 1;
          supported = true;
        }
        // One accepted combination settles the value; otherwise the search goes on until the
        // combinations run out.
        if (supported || !NextCombination(i)) break;
      }
    }
  }
  for (const SavedSelection& s : saved) {
    // Clearing comes first so that an item without an earlier value ends up without one, and a
    // known item does not keep the last value tried beside its old ones.
    kb::ClearItemValue(kq_, s.ref);
    if (s.known && !s.ids.empty()) {
      kb::TValueList list;
      list.mode = kb::kValueListIds;
      for (int32_t id : s.ids) kb::AddToValueList(list, id, "", 0);
      kb::AssignUSCValues(kq_, s.ref, list, false);
    }
    kb::SetPromptForFlag(kq_, s.ref, s.promptFor);
  }
  // Values that had no support before the enumeration were not tried and so are not claimed; they
  // become invalid at all viewpoints too. Items the procedure does not test keep their marks.
  for (size_t i = 1; i <= n_; ++i) {
    if (!tests[i]) continue;
    for (Value& v : cache_[i - 1].values)
      if (!v.claimed)
        for (ReferenceMark& m : v.marks) m.state = 1;
  }
}

}  // namespace

// Creates a fresh Computation per call, so no cache or multi-select state passes between calls.
// The invalid marks written to the runtime values of kq remain as a side effect.
std::vector<inference::testing::GroupMarks> ReferenceComputeValidValues(
    tKqinstance& kq, const kb::TItemId& item, const dialogs::TDialogDef* dialog,
    const kb::TItemIdList* items) {
  Computation c(kq);
  return c.Run(item, dialog, items);
}

}  // namespace kq::testing
