// Make-valid: keeps the chosen value of one item (the target) and clears or
// changes other items, so that the decision trees linked with the target no
// longer reach an invalid outcome. `MakeItemsValid` (declared with the
// dialogs' calls, server/dialogs/upcalls.h) walks each linked object's tree
// with `MakeValidPass`; a branch that would need a changed item first asks,
// through `TryCandidateValue`, whether the trees linked with that item accept
// some value of it.
//
// Every branch is chosen as inference chooses it (server/kb/model/tree_match.h;
// a multi-select item through the condition test), so make-valid and
// inference never read one tree two ways. Where the walk is unbounded by
// nature (trials enter the trees of linked objects, which enter others), a
// visit budget stops it: the pass then reports the path bad and changes
// nothing more.
#pragma once

#include <cstddef>

#include "server/commands/upcalls.h"
#include "server/dialogs/upcalls.h"
#include "server/inference/upcalls.h"
#include "server/kb/items/item_id.h"

namespace kq {
struct tKqinstance;
}

namespace kq::commands {

// Tree passes one make-valid call may run, trials included.
inline constexpr size_t kMakeValidVisitBudget = 100000;
// Nesting of passes (tree depth and trials within trials), so that the walk
// never runs out of stack.
inline constexpr size_t kMakeValidDepthLimit = 2000;

struct MakeValidReport {
  size_t visits = 0;        // MakeValidPass calls
  size_t secondPasses = 0;  // linked trees walked a second time (bad after the first)
  bool exhausted = false;   // the budget or the depth limit stopped the walk
};

// MakeItemsValid with a visit budget of its own, reporting what it did.
MakeValidReport MakeItemsValidWithin(tKqinstance& kq, const kb::TItemId& item,
                                     const kb::TItemIdList& restriction, size_t visitBudget);

}  // namespace kq::commands
