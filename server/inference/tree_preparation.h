// Decision-tree preparation: rewrites an object's tree once its data are
// loaded so that every test can be followed value by value (invalid outcomes
// marked, list-to-list and property comparisons expanded into value and
// number tests, otherwise-branches of list tests turned into the values no
// other branch takes). Tree inference, valid values, propagation and
// make-valid then read the rewritten conditions through the one branch match
// of server/kb/model/tree_match.h.
//
// Where the rewrite keeps answers that the plain rewrite would change:
// - a "<>" value-list branch takes the values not in its list, so the values
//   an otherwise-branch receives are those no branch before it takes in that
//   reading: the walk answers as before. The branch is marked, so that
//   preparing again keeps it as the otherwise-branch. A node without one
//   gets a branch with an empty outcome for the values no list names, as
//   written: a value that only a "<>" list names matches no branch, and the
//   walk reports the tree incomplete for it;
// - only values that no value-list branch before it takes go to an
//   otherwise-branch (the first one, which is the one a walk reaches), so an
//   otherwise-branch ahead of value lists keeps what it took;
// - an exchanged property comparison keeps a true operator (mirrored, not
//   negated) in case its numbers cannot be collected;
// - a list-to-list comparison by an operator other than = and <>, and one
//   without two continuations, is left as it is (it never holds);
// - number partitions use the walk's comparison: an operator outside 0-5
//   holds for no number;
// - a property comparison expanded per number is marked, so that preparing
//   again rebuilds it from the current numbers instead of reading it as a
//   number partition.
// Copies of continuations can grow a tree exponentially with nested
// comparisons: beyond kMaxPreparedTreeNodes the tree is left unprepared and
// the preparation fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/commands/upcalls.h"
#include "server/kb/model/usc_types.h"
#include "server/kb/upcalls.h"

namespace kq {
struct tKqinstance;
}

namespace kq::inference {

inline constexpr size_t kMaxPreparedTreeNodes = 100000;

// Marks a node whose property comparison was expanded per number (nodeWord1);
// nodeWord2 then holds how many branches the expansion made.
inline constexpr int32_t kExpandedComparisonMark = 0x50525031;
// Marks a list test whose otherwise-branch became a value list (nodeWord1);
// nodeWord2 then holds that branch's 0-based position.
inline constexpr int32_t kClaimedOtherwiseMark = 0x50525032;

// The same test with its operands exchanged: < and > swap, >= and <= swap;
// with alsoEquality = and <> swap too.
uint8_t MirrorOperator(uint8_t op, bool alsoEquality);
// The complementary test: < and >= swap, <= and > swap; with alsoEquality
// = and <> swap too.
uint8_t NegateOperator(uint8_t op, bool alsoEquality);
// Upper case, with "YES", "1", "TRUE" as "TRUE" and "NO", "0", "FALSE" as
// "FALSE".
std::string NormaliseBooleanText(std::string_view text);

// Prepares the object's tree in place. False when it would grow beyond the
// node budget: the tree is then left as it was and `reason` says why.
bool PrepareDecisionTree(tKqinstance& kq, kb::TUSCObject& obj, std::string& reason);

// PrepareDecisionTree, with a failure written to the error log.
bool PrepareDecisionTreeLogged(tKqinstance& kq, kb::TUSCObject& obj);

// ObjectDataLoaded (the hook after object data are read) is declared with
// kb's calls upward (server/kb/upcalls.h); PruneDecisionTree (the DO
// statement's preparation after a database read) with the command library's.

}  // namespace kq::inference
