// The working state of one valid-value computation: the cache of the current
// group's attributes and values, their validity marks and the attribute sets
// of the tree walk. Shared by the passes (valid_values.cpp), the tree walk,
// the case inferences and the procedure constraints; nothing of it outlives a
// call.
//
// A value has one mark per viewpoint (cache position). The marks of a value
// are kept as three bit rows over the viewpoints — decided (state 0 or 1),
// invalid (state 1) and touched — so that every mark rule is a few word
// operations for all viewpoints at once. Two laziness rules keep the work per
// tree near the size of the tree rather than the size of the group:
// - touched flags belong to one evaluation; an entry whose stamp is older
//   than the running evaluation has none, and they are cleared when it is
//   next used;
// - the only rule a tree walk applies to an attribute it never tests is
//   "valid" over the viewpoints its leaves leave open, and for such an
//   attribute its whole effect is "undetermined becomes valid" at the union of
//   those viewpoints: it is kept per entry and folded into the values when the
//   entry is next used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/kb/items/item_id.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/model/case_table.h"

namespace kq {
struct tKqinstance;
}

namespace kq::kb {
struct TUSCObject;
struct TTreeNode;
struct tCommands;
}  // namespace kq::kb

namespace kq::inference::vv {

using Word = uint64_t;

struct CachedValue {
  uint32_t position = 0;  // 1-based among the attribute's values
  int32_t valueId = 0;
  std::string name;  // read when asked for (Context::ReadAllNames)
  double number = 0;
  bool claimed = false;
  bool current = false;
  bool selected = false;
  bool onPath = false;
  bool nameCurrent = false;  // the attribute is known and this is its selected name
};

struct CachedAttribute {
  uint32_t position = 0;  // 1-based; 0 without object data
  kb::TItemId item;
  kb::TItemRef ref;
  std::string name;
  bool constrains = false;
  uint32_t typeFlags = 0;
  bool known = false;
  std::string selectedName;
  double number = 0;
  bool setCompare = false;
  bool onPath = false;
  bool pathNoted = false;  // listed for StartEvaluation to clear
  // Procedure constraints.
  uint32_t possibleCount = 0;
  uint32_t candidate = 0;
  bool wasKnown = false;
  bool fixed = false;
  // Values: [firstValue, firstValue + valueCount) of the context's values.
  uint32_t firstValue = 0;
  uint32_t valueCount = 0;
  bool named = false;  // its values' names are read
  // What a decision node reads of the tested item, taken once at the cache
  // build: item values do not change while a group is computed (procedure
  // runs restore them).
  bool selectedOk = false;  // GetSelectedValue succeeded
  int32_t selectedId = 0;
  bool selectionOk = false;  // GetSelectedValues succeeded
  std::vector<int32_t> selection;
  bool numberOk = false;  // GetNumericValue succeeded
  double liveNumber = 0;
  // Laziness (see the file comment).
  uint32_t stamp = 0;
  bool pending = false;
  bool pendingFull = false;  // every viewpoint is pending: more adds nothing
  // Value index by value id for small ids (-1: none), ids [0, byIdCount) at
  // byIdAt in the context's table; none (0) when ids are large, and
  // FindValue scans.
  uint32_t byIdAt = 0;
  uint32_t byIdCount = 0;
};

// The multi-selection matching state of the tree walk; it lives for a whole
// computation.
struct MultiSelectState {
  bool multiSelectMode = false;
  kb::TItemId multiSelectItem;
  bool setMatch = false;
  bool noFailedSetMatch = true;
  bool supersetSeen = false;
  uint32_t supersetCount = 0;
  int32_t firstSelectedBranch = -1;  // 0-based; -1 none
};

bool SameMultiSelectState(const MultiSelectState& a, const MultiSelectState& b);

// What the passes need of an item of the evaluation list, read once per
// group.
struct EvaluationItem {
  bool found = false;
  kb::TItemRef ref;
  uint32_t typeFlags = 0;
  uint8_t sources = 0;
  bool testedKnown = false;
  std::vector<uint32_t> tested;  // entries the item's tree tests, first met first
};

// A list item's value as procedure constraints put it back: known or not,
// the whole selection, the prompt-for flag.
struct SavedSelection {
  bool known = false;
  std::vector<int32_t> selection;
  bool promptFor = false;
};

// A case table compiled for the group on its first evaluation: the columns'
// cache entries, and each row's outcomes and cells as value indexes (-1: a
// value id without a cached value), read from the object when the row is
// first reached, as the rows were read before (a skipped row's cells never).
struct CompiledCaseTable {
  struct Row {
    bool outcomesRead = false;
    bool cellsRead = false;
    uint32_t outcomeBegin = 0, outcomeEnd = 0;  // list outcomes, in pool
    int32_t flagId = 0;                         // boolean outcome: 1 or 2; 0 null
    uint32_t cellBegin = 0;                     // first of its cells, one per column
  };
  struct Cell {
    uint32_t begin = 0, end = 0;  // entries, in pool
    int8_t current = -1;          // a plain number column: its value's current flag
  };
  bool prepared = false;
  bool usable = false;  // has an item column and a property column
  int32_t outcomeColumn = 0;
  int32_t self = -1;                    // the cache entry of the table's attribute
  std::vector<int32_t> columnAttr;      // per column: cache entry, -1 none
  std::vector<uint8_t> propertyColumn;  // per column
  std::vector<size_t> bitStart;         // per column: first value row in the bits
  size_t bitValues = 0;
  std::vector<Row> rows;
  std::vector<Cell> cells;
  std::vector<int32_t> pool;
  // Whether an outcome is invalid in the runtime value of the table's
  // object, by cached value (then ids 1 and 2 of a boolean); -1 not asked.
  // Kept while no procedure constraint has run.
  std::vector<int8_t> outcomeInvalid;
  uint64_t outcomeInvalidAt = 0;
};

class Context {
 public:
  explicit Context(tKqinstance& kq) : kq(kq) {}

  tKqinstance& kq;
  MultiSelectState multi;
  std::unordered_map<uint64_t, EvaluationItem> evaluationItems;  // by ItemIdKey
  std::unordered_map<uint64_t, CompiledCaseTable> caseTables;    // by ItemIdKey of the owner
  // Scratch of the case inferences, kept for the group so that an
  // evaluation allocates nothing.
  std::vector<Word> caseBits, caseWords;
  kb::TCaseValueCell caseCell;
  // Procedure constraints evaluated so far, and whether the group's
  // evaluation list holds one.
  uint64_t procedureRuns = 0;
  bool groupProcedures = false;
  // The list items' values as procedure constraints found them, valid while
  // the inference state's valueChanges equals savedAt.
  std::vector<SavedSelection> saved;
  bool savedTaken = false;
  uint64_t savedAt = 0;
  // What preparing procedure constraints found, valid as the above.
  std::vector<uint32_t> preparedCurrent;  // values it makes current
  bool preparedTaken = false;
  uint64_t preparedAt = 0;

  // ---- the cache of one group ----
  void BuildCache(const kb::TItemIdList& group);
  void FreeCache();
  size_t N() const { return attributes_.size(); }
  size_t W() const { return words_; }
  std::vector<CachedAttribute>& attributes() { return attributes_; }
  std::vector<CachedValue>& values() { return values_; }
  CachedValue& value(const CachedAttribute& a, uint32_t j) { return values_[a.firstValue + j]; }
  // Index into attributes() of the item's entry; -1 when not cached.
  int32_t Find(const kb::TItemId& item) const;
  // Indexes of the entries whose item has the object number b (the object
  // and its value-level properties), ascending; empty when none.
  const std::vector<uint32_t>& EntriesOfObject(int32_t b) const;
  // Index into values() of the first value of the entry with that id; -1.
  int32_t FindValue(const CachedAttribute& a, int32_t valueId) const;
  int32_t FindValueByNumber(const CachedAttribute& a, double number) const;
  // Reads every value's name: the cache reads only those of known objects.
  void ReadAllNames();

  // ---- marks ----
  // Starts an evaluation: no touched flags, no path flags.
  void StartEvaluation();
  // Brings an entry up to date before its marks are read or changed.
  void Use(CachedAttribute& a);
  void UseAll();
  // Folds every entry's deferred "valid" (touched flags left as they are).
  void FoldAll();
  // Folds the entry's deferred "valid" into its marks.
  void FoldPending(CachedAttribute& a);
  Word* decided(uint32_t v) { return &decided_[size_t{v} * words_]; }
  Word* invalid(uint32_t v) { return &invalid_[size_t{v} * words_]; }
  Word* touched(uint32_t v) { return &touched_[size_t{v} * words_]; }
  // The state of mark k (0-based viewpoint) of value v, up to date.
  uint8_t State(uint32_t v, size_t k);
  // The five mark rules over the viewpoints of `mask`.
  void RuleValid(uint32_t v, const Word* mask);
  void RuleInvalidOutcome(uint32_t v, const Word* mask);
  void RuleInvalidPath(uint32_t v, const Word* mask);
  void RuleValidStrict(uint32_t v, const Word* mask);
  void RuleInvalidStrict(uint32_t v, const Word* mask);
  // State 1 at the viewpoints of `mask`, touched left alone.
  void SetInvalid(uint32_t v, const Word* mask);
  // "Valid" at the viewpoints of `mask` for every value of an entry the
  // running tree walk never tests.
  void DeferValid(CachedAttribute& a, const Word* mask);
  // Bits beyond N are never set in a mask; this is the last word's mask.
  Word LastWordMask() const { return lastMask_; }
  // The decided and invalid rows of the entries' values, with the deferred
  // "valid" of each folded in first (which changes no state it stands for).
  void CopyRows(const std::vector<uint32_t>& entries, std::vector<Word>& rows);
  bool RowsEqual(const std::vector<uint32_t>& entries, const std::vector<Word>& rows);
  // Copy of all states (decided and invalid rows), up to date.
  void SnapshotStates(std::vector<Word>& decided, std::vector<Word>& invalid);
  void RestoreStates(const std::vector<Word>& decided, const std::vector<Word>& invalid);
  // After a pass: whether any state differs from `decided` and `invalid`
  // (the states before it); when one does, they take the states now and
  // `hash` gets a hash of them.
  bool Settle(std::vector<Word>& decided, std::vector<Word>& invalid, uint64_t& hash);
  const std::vector<Word>& decidedRows() const { return decided_; }
  const std::vector<Word>& invalidRows() const { return invalid_; }

  // ---- attribute sets ----
  std::vector<Word> TakeSet();  // N bits, contents undefined
  void ReturnSet(std::vector<Word>&& set);
  void FillSet(std::vector<Word>& set, bool on) const;

  // The viewpoints of the entry's own item: the entry itself and the
  // entries of the same object (an object and its value-level properties).
  const Word* Family(uint32_t index);

  // Entries whose path flags a walk set in the running evaluation.
  void NotePathEntry(uint32_t index);

 private:
  void ReadNames(CachedAttribute& a, kb::TUSCObject& obj);

  std::vector<CachedAttribute> attributes_;
  bool allNamed_ = false;
  std::vector<CachedValue> values_;
  std::unordered_map<uint64_t, uint32_t> byItem_;
  mutable std::unordered_map<int32_t, std::vector<uint32_t>> byObject_;
  mutable bool byObjectBuilt_ = false;
  size_t words_ = 0;
  Word lastMask_ = 0;
  std::vector<Word> decided_, invalid_, touched_;
  std::vector<Word> pending_;  // per entry: deferred "valid" viewpoints
  // Per entry: viewpoints at which every value's mark was decided when its
  // deferred "valid" was last folded in (marks never become undetermined
  // again, so this only lags behind).
  std::vector<Word> settled_;
  std::vector<int32_t> ids_;  // scratch of BuildCache
  std::vector<int32_t> byId_;  // the entries' value indexes by id
  uint32_t stamp_ = 1;
  std::vector<uint32_t> pathEntries_;
  std::vector<std::vector<Word>> pool_;
  std::vector<std::vector<Word>> family_;
};

// The marks' hot operations, inline: the tree walk and the case inferences
// call them per value and viewpoint word.

inline void Context::Use(CachedAttribute& a) {
  if (a.stamp == stamp_ && !a.pending) return;
  FoldPending(a);
  if (a.stamp != stamp_) {
    if (a.valueCount) std::fill_n(touched(a.firstValue), size_t{a.valueCount} * words_, Word{0});
    a.stamp = stamp_;
  }
}

inline int32_t Context::FindValue(const CachedAttribute& a, int32_t valueId) const {
  if (a.byIdCount)
    return valueId >= 0 && static_cast<uint32_t>(valueId) < a.byIdCount
               ? byId_[a.byIdAt + static_cast<uint32_t>(valueId)]
               : -1;
  for (uint32_t j = 0; j < a.valueCount; ++j)
    if (values_[a.firstValue + j].valueId == valueId) return static_cast<int32_t>(a.firstValue + j);
  return -1;
}

inline uint8_t Context::State(uint32_t v, size_t k) {
  const Word bit = Word{1} << (k % 64);
  if (!(decided(v)[k / 64] & bit)) return 2;
  return (invalid(v)[k / 64] & bit) ? 1 : 0;
}

// Each rule: `a` is the set of viewpoints whose mark it changes; a changed
// mark is decided and touched, and invalid or not as the rule says.
inline void Context::RuleValid(uint32_t v, const Word* m) {
  Word *d = decided(v), *i = invalid(v), *t = touched(v);
  for (size_t k = 0; k < words_; ++k) {
    const Word a = m[k] & ~(i[k] & ~t[k]);
    d[k] |= a;
    i[k] &= ~a;
    t[k] |= a;
  }
}

inline void Context::RuleInvalidOutcome(uint32_t v, const Word* m) {
  Word *d = decided(v), *i = invalid(v), *t = touched(v);
  for (size_t k = 0; k < words_; ++k) {
    const Word a = m[k] & ~(d[k] & ~i[k] & t[k]);
    d[k] |= a;
    i[k] |= a;
    t[k] |= a;
  }
}

inline void Context::RuleInvalidPath(uint32_t v, const Word* m) {
  Word *d = decided(v), *i = invalid(v), *t = touched(v);
  for (size_t k = 0; k < words_; ++k) {
    const Word a = m[k] & (~d[k] | (~i[k] & ~t[k]));
    d[k] |= a;
    i[k] |= a;
    t[k] |= a;
  }
}

inline void Context::RuleValidStrict(uint32_t v, const Word* m) {
  Word *d = decided(v), *i = invalid(v), *t = touched(v);
  for (size_t k = 0; k < words_; ++k) {
    const Word a = m[k] & ~i[k];
    d[k] |= a;
    t[k] |= a;
  }
}

inline void Context::RuleInvalidStrict(uint32_t v, const Word* m) {
  Word *d = decided(v), *i = invalid(v), *t = touched(v);
  for (size_t k = 0; k < words_; ++k) {
    const Word a = m[k] & (~d[k] | (~i[k] & t[k]));
    d[k] |= a;
    i[k] |= a;
    t[k] |= a;
  }
}

inline void Context::SetInvalid(uint32_t v, const Word* m) {
  Word *d = decided(v), *i = invalid(v);
  for (size_t k = 0; k < words_; ++k) {
    d[k] |= m[k];
    i[k] |= m[k];
  }
}

// The knowledge evaluations (one attribute or procedure of the evaluation
// list each).
void EvaluateTreeValidValues(Context& cx, const kb::TItemId& x, const kb::TTreeNode& root,
                             EvaluationItem& item);
void EvaluateCaseValidValues(Context& cx, kb::TUSCObject& obj, const kb::TItemId& x);
void EvaluatePropertyCaseValidValues(Context& cx, kb::TUSCObject& obj, const kb::TItemId& x);
void EvaluateProcedureConstraint(Context& cx, const kb::TItemId& procedureItem,
                                 kb::tCommands& procedure);

// The entries a procedure constraint tests, ascending: those of the group
// whose item the procedure names (an object stands for its properties).
void ProcedureTestedEntries(Context& cx, const kb::tCommands& procedure,
                            std::vector<uint32_t>& entries);

// The entries a case-table evaluation of X reads and writes, ascending: its
// columns' attributes and X; false before its first evaluation.
bool CaseTableEntries(Context& cx, const kb::TItemId& x, std::vector<uint32_t>& entries);

// Budget of procedure runs per procedure evaluation; a value whose search
// the budget cut counts as supported.
inline constexpr size_t kMaxConstraintRuns = 10000;

}  // namespace kq::inference::vv
