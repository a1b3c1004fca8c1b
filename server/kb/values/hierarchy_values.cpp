// The family of hierarchies (kind 8): a hierarchy's value is its tree.
#include "server/kb/items/hierarchy_tree.h"
#include "server/kb/items/item_table.h"
#include "server/kb/values/value_families.h"

namespace kq::kb::detail {

void ClearHierarchyValue(tKqinstance& kq, const TItemRef& ref) {
  TItemEntry* e = GetItemEntry(kq, ref.item);
  if (!e || !e->data.hierarchyRoot) return;
  THierarchyNode& root = *e->data.hierarchyRoot;
  const TItemId kept = root.item;
  ClearHierarchyNode(root);
  root.item = kept;
  AssignHierarchyRootInstances(kq);
}

}  // namespace kq::kb::detail
