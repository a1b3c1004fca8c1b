// Running a hierarchy: its run-time tree is walked depth first from a fresh
// root. Each node runs its object's hierarchy-enter event, is selected by the
// object's isSelected property (deriving the object's value where that says
// "Knowledge"), and when selected is logged, expanded and its children
// visited; then the hierarchy-exit event runs, and a node it deselects takes
// its log entries with it. Unselected children are pruned from the tree. A
// node that names another hierarchy is walked in place; one that names a
// knowledge module chains to it.
//
// A child list that contains its own object would make the walk endless: a
// node whose (item, instance) or nested hierarchy is already on the current
// path is not visited, and a walk deeper than kHierarchyDepthMax stops with
// runtime error 9 ("Invalid object") on the node's object.
#pragma once

#include <cstddef>
#include <string_view>

#include "server/commands/upcalls.h"
#include "server/kb/items/item_ref.h"

namespace kq::kb {
struct TUSCObject;
}

namespace kq::inference {

inline constexpr size_t kHierarchyDepthMax = 64;

// Status of a node without an item.
inline constexpr int16_t kNodeWithoutItem = 19;

// RunHierarchy is declared with the command library's calls
// (server/commands/upcalls.h).

// By isSelected: "Yes" is selected, "No" (or no such property) is not.
// "Knowledge" is selected without `checkValue`; with it the object's value
// decides: a boolean known and true, a multi-select list with a selected
// value, a single-select list with a value; numbers and dates always.
bool IsNodeSelected(tKqinstance& kq, kb::TUSCObject& obj, const kb::TItemRef& ref, bool checkValue);
// isSelected is "Knowledge".
bool IsSelectedByKnowledge(kb::TUSCObject& obj);
// The event code asks that the node's own value be derived without asking
// ("@DOSELF,1", blanks and letter case aside).
bool HasDoSelf(std::string_view code);

}  // namespace kq::inference
