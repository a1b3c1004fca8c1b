/*
 * Keeps a hierarchy's tree as nodes held by value in their parent's child vector, so erasing a
 * node destroys its sub-tree and adding one can move its siblings. Serials from one shared
 * counter, rather than pointers, therefore identify nodes between calls, and each lookup walks
 * down from the root. A node's children are first made when it is expanded, from the child items
 * of its object. For evaluation, setting child contexts expands nodes as it goes and records the
 * earlier current instances in a list, which the restoring call plays back and empties.
 */
#include "server/kb/items/hierarchy_tree.h"

#include <atomic>
#include <utility>

#include "server/kb/items/item_table.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_types.h"

namespace kq::kb {
namespace {

// Pre-incremented when drawn and atomic, so threads creating nodes at the same time get different
// serials.
std::atomic<int32_t> g_serial{0};

constexpr int32_t kPropSetChildContexts = -303;
// Object definitions can name each other as children in a cycle; the
// recursive context setting stops at this depth instead of growing forever.
constexpr int kMaxContextDepth = 64;

// Finds the node and its parent without recursion: trees grow at run time.
struct Found {
  THierarchyNode* node = nullptr;
  THierarchyNode* parent = nullptr;
  // 1-based position under the parent; 0 for the root and for a failed search.
  int32_t index = 0;
};

Found Find(THierarchyNode* root, int32_t serial) {
  if (!root) return {};
  if (root->serial == serial) return {root, nullptr, 0};
  struct Frame {
    THierarchyNode* node;
    size_t next;
  };
  std::vector<Frame> stack{{root, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next >= f.node->children.size()) {
      stack.pop_back();
      continue;
    }
    size_t i = f.next++;
    THierarchyNode& child = f.node->children[i];
    if (child.serial == serial) return {&child, f.node, static_cast<int32_t>(i + 1)};
    // This may reallocate the stack and leave `f` dangling, so nothing reads `f` after it.
    stack.push_back({&child, 0});
  }
  return {};
}

Found FindReferenced(tKqinstance& kq, const TItemRef& ref) {
  TItemId hierarchyId;
  int32_t serial = 0;
  if (!GetRefHierarchyNode(ref, hierarchyId, serial)) return {};
  return Find(GetHierarchyById(kq, hierarchyId), serial);
}

void SetChildContextsAt(tKqinstance& kq, const TItemId& hierarchyId, THierarchyNode* root,
                        TContextList& list, int32_t serial, int depth) {
  // The top call has depth 0, so depths 0 to 64 do their work and 65 returns.
  if (depth > kMaxContextDepth) return;
  THierarchyNode* node = FindHierarchyNode(kq, root, serial);
  if (!node) return;
  ExpandHierarchyNode(kq, *node);
  // Serials and items are copied first: expanding a grandchild below can
  // reallocate nothing above it, but copies keep the loop independent of that.
  std::vector<std::pair<int32_t, TItemId>> children;
  std::vector<int32_t> instances;
  for (const THierarchyNode& c : node->children) {
    children.emplace_back(c.serial, c.item);
    instances.push_back(c.instance);
  }
  for (size_t i = 0; i < children.size(); ++i) {
    const TItemId& item = children[i].second;
    bool saved = false;
    for (const TContextEntry& e : list)
      if (SameItemId(e.id, item)) saved = true;
    // Must precede the switch below, and only the first save of an item counts: if it stands at 1
    // and occurs here with instances 4 and 5, the list keeps 1 while 5 ends up current.
    if (!saved) SaveItemContext(kq, list, item);
    SetCurrentInstance(kq, item, instances[i]);
    TItemRef ref;
    if (!FindItemById(kq, item, ref)) continue;
    SetRefHierarchyNode(kq, ref, hierarchyId, children[i].first);
    if (SetsChildContexts(kq, ref))
      SetChildContextsAt(kq, hierarchyId, root, list, children[i].first, depth + 1);
  }
}

}  // namespace

int32_t LastHierarchySerial() {
  return g_serial.load();
}

void InitHierarchyNode(THierarchyNode& node) {
  node.serial = ++g_serial;
  node.expanded = false;
  ClearItemId(node.item);
  node.instance = 1;
  node.children.clear();
}

THierarchyNode* FindHierarchyNode(tKqinstance&, THierarchyNode* root, int32_t serial) {
  return Find(root, serial).node;
}

THierarchyNode* FindHierarchyParent(tKqinstance&, THierarchyNode* root, int32_t serial,
                                    int32_t& index) {
  Found f = Find(root, serial);
  index = f.parent ? f.index : 0;
  return f.parent;
}

bool InsertHierarchySibling(tKqinstance& kq, const TItemRef& ref) {
  Found f = FindReferenced(kq, ref);
  if (!f.node || !f.parent) return false;
  TItemId item = f.node->item;
  THierarchyNode sibling;
  InitHierarchyNode(sibling);
  sibling.item = item;
  sibling.instance = AddItemInstance(kq, item);
  // The 1-based index is the offset just past the node: for the second child it is 2, so the
  // sibling becomes third. The insert can invalidate `f.node`.
  f.parent->children.insert(f.parent->children.begin() + f.index, std::move(sibling));
  return true;
}

bool DeleteHierarchyNode(tKqinstance& kq, const TItemRef& ref) {
  Found f = FindReferenced(kq, ref);
  if (!f.node || !f.parent) return false;
  f.parent->children.erase(f.parent->children.begin() + (f.index - 1));
  return true;
}

void ExpandHierarchyNode(tKqinstance& kq, THierarchyNode& node) {
  if (node.expanded) return;
  TItemRef ref;
  if (!FindItemById(kq, node.item, ref)) return;
  std::vector<TItemId> childItems;
  {
    ScopedObjectData obj(kq, ref);
    if (!obj) return;
    childItems = obj->children;
  }
  for (const TItemId& item : childItems) {
    THierarchyNode child;
    InitHierarchyNode(child);
    child.item = item;
    child.instance = AddItemInstance(kq, item);
    node.children.push_back(std::move(child));
  }
  // Set only at the end, so a node whose object was not found is tried again next time, while an
  // object without children counts as expanded.
  node.expanded = true;
}

void ClearHierarchyNode(THierarchyNode& node) {
  node.children.clear();
  node.children.shrink_to_fit();
  ClearItemId(node.item);
  node.expanded = false;
  node.instance = 1;
}

void InitContextList(TContextList& list) {
  list.clear();
}

void SaveItemContext(tKqinstance& kq, TContextList& list, const TItemId& id) {
  list.push_back({id, GetCurrentInstance(kq, id)});
}

bool SetsChildContexts(tKqinstance& kq, const TItemRef& ref) {
  ScopedObjectData obj(kq, ref);
  if (!obj) return false;
  TUSCProperty* p = FindUSCProperty(*obj.get(), kPropSetChildContexts);
  return p && p->propType == kPropBoolean && GetUSCBool(ObjectBlock(*obj.get()), *p);
}

void SetChildContexts(tKqinstance& kq, const TItemId& hierarchyId, THierarchyNode* root,
                      TContextList& list, int32_t serial) {
  SetChildContextsAt(kq, hierarchyId, root, list, serial, 0);
}

void RestoreItemContexts(tKqinstance& kq, TContextList& list) {
  // Runs oldest first, so with two entries for one item the later would win; SetChildContexts
  // avoids adding such duplicates.
  for (const TContextEntry& e : list) SetCurrentInstance(kq, e.id, e.instance);
  list.clear();
}

}  // namespace kq::kb
