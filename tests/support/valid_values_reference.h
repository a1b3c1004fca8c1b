// A literal, slow valid-value computation: the goal list, the reset, the
// groups, a per-group cache of byte marks, linear lookups, the passes, the
// decision-tree walk, both case-table inferences and the procedure
// constraints, each step as the engine's description writes it, with the sound
// forms the engine builds too (bounded passes, uncached tested items, decided
// pure-constraint objects, disjunctive cells, comparison-5 value lists, exact
// restore and a run budget for procedures). Tests compare the engine's fast
// computation with it mark for mark.
#pragma once

#include <cstdint>
#include <vector>

#include "server/engine/instance.h"
#include "server/inference/testing.h"
#include "server/kb/items/item_id.h"

namespace kq::dialogs {
struct TDialogDef;
}

namespace kq::testing {

// Recomputes the invalid marks exactly as ComputeValidValues does and writes
// them back into the runtime values; returns the marks of every group written
// back, in order (the same records the engine's group-marks observer hears).
std::vector<inference::testing::GroupMarks> ReferenceComputeValidValues(
    tKqinstance& kq, const kb::TItemId& item, const dialogs::TDialogDef* dialog,
    const kb::TItemIdList* items);

// A validity mark: state (0 valid, 1 invalid, 2 undetermined), the state at
// the start of the pass and whether the running evaluation changed it.
struct ReferenceMark {
  uint8_t state = 2;
  uint8_t previous = 0;
  uint8_t touched = 0;
};

enum class MarkRule : uint8_t {
  kValid,
  kInvalidOutcome,
  kInvalidPath,
  kValidStrict,
  kInvalidStrict
};

// The five rules by which the tree walk changes one mark.
void ApplyMarkRule(MarkRule rule, ReferenceMark& mark);

// Passes after which a group that has not settled gets its deciding pass;
// tests lower it (as the engine's ScopedPassCap does) to reach that pass.
inline size_t referencePassCap = 64;
// Procedure runs per evaluation of one constraint procedure.
inline constexpr size_t kReferenceProcedureRunBudget = 10000;

}  // namespace kq::testing
