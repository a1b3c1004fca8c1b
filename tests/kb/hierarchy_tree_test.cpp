/*
 * Checks the tree of hierarchy nodes and the item references that stand for a node. Apart from the
 * serial test, each test loads its own application and works on the root that Root finds there. A
 * node is identified by its serial, while its instance number says which instance of its item it
 * uses. Expanding a node creates its children, inserting and deleting change the list of siblings,
 * and a reference made from a node carries both numbers to later calls. The last test sets the
 * current instances for a node's children and puts the old ones back.
 */
#include "server/kb/items/hierarchy_tree.h"

#include <gtest/gtest.h>

#include "server/kb/items/item_table.h"
#include "tests/support/item_table_fixture.h"

namespace kq::kb {
namespace {

using namespace kq::testing;

// The pointer leads into the loaded application, so the tests see through it what later calls
// change in the tree.
THierarchyNode* Root(tKqinstance& kq) {
  return GetHierarchyById(kq, {0, kFxHierarchy, 0});
}

// A failure is recorded without stopping the test, because the fatal ASSERT macros cannot be used
// in a function that returns a value.
TItemRef NodeRef(tKqinstance& kq, const THierarchyNode& node) {
  TItemRef ref;
  EXPECT_TRUE(MakeHierarchyNodeRef(kq, {0, kFxHierarchy, 0}, node, ref));
  return ref;
}

// Other tests in the same process may already have drawn serials, so b is compared with a and not
// with a fixed number.
TEST(HierarchyTreeTest, SerialsAreProcessWideAndIncreasing) {
  THierarchyNode a, b;
  InitHierarchyNode(a);
  InitHierarchyNode(b);
  EXPECT_EQ(b.serial, a.serial + 1);
  EXPECT_EQ(LastHierarchySerial(), b.serial);
  EXPECT_EQ(a.instance, 1);
  EXPECT_FALSE(a.expanded);
  EXPECT_TRUE(IsEmptyItemId(a.item));
}

TEST(HierarchyTreeTest, ExpandOnceFindAndParent) {
  LoadedApplication app;
  tKqinstance& kq = app.kq();
  THierarchyNode* root = Root(kq);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->item.b, kFxCar);
  ExpandHierarchyNode(kq, *root);
  // The second call has to do nothing: expanding again would add another three children or replace
  // the nodes under new serials.
  ExpandHierarchyNode(kq, *root);
  ASSERT_EQ(root->children.size(), 3u);
  EXPECT_EQ(root->children[0].item.b, kFxSize);
  EXPECT_EQ(root->children[1].item.b, kFxWheel);
  EXPECT_EQ(root->children[2].item.b, kFxWheel);
  // Each child has a fresh instance of its item (Size was used once already).
  EXPECT_EQ(root->children[1].instance, 1);
  EXPECT_EQ(root->children[2].instance, 2);
  EXPECT_EQ(root->children[2].serial, root->children[1].serial + 1);

  // Starts at 9 so that the 0 written for the root, which has no parent, can be seen. For other
  // nodes the index counts from 1: children[1] gives 2.
  int32_t index = 9;
  EXPECT_EQ(FindHierarchyParent(kq, root, root->serial, index), nullptr);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(FindHierarchyParent(kq, root, root->children[1].serial, index), root);
  EXPECT_EQ(index, 2);
  // One level deeper, to show that both searches descend and that the parent found is the direct
  // one, not the root.
  ExpandHierarchyNode(kq, root->children[2]);
  const int32_t grandchild = root->children[2].children.at(0).serial;
  EXPECT_EQ(FindHierarchyNode(kq, root, grandchild), &root->children[2].children[0]);
  EXPECT_EQ(FindHierarchyParent(kq, root, grandchild, index), &root->children[2]);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(FindHierarchyNode(kq, root, -5), nullptr);
  EXPECT_EQ(FindHierarchyNode(kq, nullptr, root->serial), nullptr);

  // A node whose object is unknown stays unexpanded.
  THierarchyNode stray;
  InitHierarchyNode(stray);
  stray.item = {0, 4242, 0};
  ExpandHierarchyNode(kq, stray);
  EXPECT_FALSE(stray.expanded);
}

TEST(HierarchyTreeTest, InsertAndDeleteSiblings) {
  LoadedApplication app;
  tKqinstance& kq = app.kq();
  THierarchyNode* root = Root(kq);
  ExpandHierarchyNode(kq, *root);
  // Inserting may move the nodes inside the list. The serial is kept to show that the old last
  // child is still the same node afterwards.
  const int32_t lastSerial = root->children[2].serial;

  // After the last child: appended, same item, a new instance.
  EXPECT_TRUE(InsertHierarchySibling(kq, NodeRef(kq, root->children[2])));
  ASSERT_EQ(root->children.size(), 4u);
  EXPECT_EQ(root->children[3].item.b, kFxWheel);
  EXPECT_EQ(root->children[3].instance, 3);
  EXPECT_EQ(root->children[2].serial, lastSerial);

  // In the middle: right after the referenced node.
  EXPECT_TRUE(InsertHierarchySibling(kq, NodeRef(kq, root->children[0])));
  ASSERT_EQ(root->children.size(), 5u);
  EXPECT_EQ(root->children[1].item.b, kFxSize);

  // MakeHierarchyNodeRef accepts the root, so the refusal comes from the insert itself.
  EXPECT_FALSE(InsertHierarchySibling(kq, NodeRef(kq, *root)));  // the root has no siblings
  TItemRef plain;
  ASSERT_TRUE(FindItemById(kq, {0, kFxWheel, 0}, plain));
  EXPECT_FALSE(InsertHierarchySibling(kq, plain));  // no node

  // The list is now Size, Size, Wheel, Wheel, Wheel. Deleting index 1 removes the inserted Size,
  // so a Wheel moves up into that place.
  EXPECT_TRUE(DeleteHierarchyNode(kq, NodeRef(kq, root->children[1])));
  ASSERT_EQ(root->children.size(), 4u);
  EXPECT_EQ(root->children[1].item.b, kFxWheel);
  EXPECT_FALSE(DeleteHierarchyNode(kq, NodeRef(kq, *root)));

  ClearHierarchyNode(*root);
  EXPECT_TRUE(root->children.empty());
  EXPECT_TRUE(IsEmptyItemId(root->item));
}

// A reference made from a node carries the node's serial and instance; a plain reference takes
// over the instance once a node is set on it. children[2] is the second Wheel, hence instance 2.
TEST(HierarchyTreeTest, NodeReferencesCarryTheNodeAndItsInstance) {
  LoadedApplication app;
  tKqinstance& kq = app.kq();
  THierarchyNode* root = Root(kq);
  ExpandHierarchyNode(kq, *root);
  TItemRef ref = NodeRef(kq, root->children[2]);
  EXPECT_EQ(ref.node, root->children[2].serial);
  EXPECT_EQ(ref.instance, 2);
  EXPECT_NE(GetItemTypeFlags(kq, ref) & kTypeViaHierarchyNode, 0u);

  TItemRef other;
  ASSERT_TRUE(FindItemById(kq, {0, kFxWheel, 0}, other));
  EXPECT_TRUE(SetRefHierarchyNode(kq, other, {0, kFxHierarchy, 0}, root->children[2].serial));
  EXPECT_EQ(other.instance, 2);
  // An unknown serial still returns true, so the result does not tell whether the node was found.
  EXPECT_TRUE(SetRefHierarchyNode(kq, other, {0, kFxHierarchy, 0}, -77));  // not found: kept
  EXPECT_EQ(other.instance, 2);
  TItemRef proc;
  ASSERT_TRUE(FindItemById(kq, {0, kFxProcedure, 0}, proc));
  // The serial is a valid one here; the call refuses because a procedure is not an object.
  EXPECT_FALSE(SetRefHierarchyNode(kq, proc, {0, kFxHierarchy, 0}, root->serial));
}

TEST(HierarchyTreeTest, ChildContextsAreSetAndRestored) {
  LoadedApplication app;
  tKqinstance& kq = app.kq();
  THierarchyNode* root = Root(kq);
  // Gives Wheel a known current instance, so that the saved entry and the restored value can both
  // be checked against 1.
  SetCurrentInstance(kq, {0, kFxWheel, 0}, 1);
  TContextList list;
  InitContextList(list);
  SetChildContexts(kq, {0, kFxHierarchy, 0}, root, list, root->serial);
  // Two children stand for Wheel: one saved entry, the last child's instance current.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id.b, kFxSize);
  EXPECT_EQ(list[1].id.b, kFxWheel);
  EXPECT_EQ(list[1].instance, 1);
  EXPECT_EQ(GetCurrentInstance(kq, {0, kFxWheel, 0}), root->children[2].instance);
  // Restoring also empties the list, so a second restore with it would have nothing to put back.
  RestoreItemContexts(kq, list);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(GetCurrentInstance(kq, {0, kFxWheel, 0}), 1);
}

}  // namespace
}  // namespace kq::kb
