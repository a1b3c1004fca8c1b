// The run-time tree of a hierarchy item: one node per object instance. The
// root stands for the hierarchy's root object; expanding a node makes one
// child per child item of its object, each with a fresh instance of its item.
// Serial numbers come from one process-wide counter so that a reference can
// name an object as reached through a particular node.
#pragma once

#include <cstdint>
#include <vector>

#include "server/kb/items/item_id.h"
#include "server/kb/items/item_ref.h"

namespace kq {
struct tKqinstance;
}

namespace kq::kb {

struct THierarchyNode {
  int32_t serial = 0;
  bool expanded = false;
  TItemId item;
  int32_t instance = 1;
  std::vector<THierarchyNode> children;
};

// Saved current instances of items, restored after a hierarchy evaluation.
struct TContextEntry {
  TItemId id;
  int32_t instance = 0;
};
using TContextList = std::vector<TContextEntry>;

// Next serial, not expanded, empty item, instance 1, no children.
void InitHierarchyNode(THierarchyNode& node);
// The node with that serial at or below `root` (pre-order); nullptr when none.
THierarchyNode* FindHierarchyNode(tKqinstance& kq, THierarchyNode* root, int32_t serial);
// The parent of the node with that serial and the node's 1-based position
// among its siblings; nullptr and 0 for the root itself or an absent node.
THierarchyNode* FindHierarchyParent(tKqinstance& kq, THierarchyNode* root, int32_t serial,
                                    int32_t& index);
// A new node right after the referenced one, for the same item with a new
// instance. False when the reference carries no node, the hierarchy or the
// node is missing, or the node is the root.
bool InsertHierarchySibling(tKqinstance& kq, const TItemRef& ref);
// Removes the referenced node and its sub-tree; false in the same cases.
bool DeleteHierarchyNode(tKqinstance& kq, const TItemRef& ref);
// Creates the children once; nothing when the node's object cannot be found.
void ExpandHierarchyNode(tKqinstance& kq, THierarchyNode& node);
// Drops the children and resets the node (the serial stays).
void ClearHierarchyNode(THierarchyNode& node);

void InitContextList(TContextList& list);
void SaveItemContext(tKqinstance& kq, TContextList& list, const TItemId& id);
// Makes the instances of the children of the node with that serial the
// current ones of their items, saving each item's instance first; recurses
// into children whose object asks for it ("setChildContexts").
void SetChildContexts(tKqinstance& kq, const TItemId& hierarchyId, THierarchyNode* root,
                      TContextList& list, int32_t serial);
void RestoreItemContexts(tKqinstance& kq, TContextList& list);
// The object's "setChildContexts" property (false without one).
bool SetsChildContexts(tKqinstance& kq, const TItemRef& ref);

// The process-wide serial counter's last value (the first node gets 1).
int32_t LastHierarchySerial();

}  // namespace kq::kb
