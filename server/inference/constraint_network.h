// The constraint network: undirected links between the items that constrain
// one another (an object and what its tree and case table test, an object and
// its constrained instance properties, a constraint procedure and its items).
// Built once when an application is loaded; at run time only the one-way flags
// change. Valid-value computation and the explanations ask it which items are
// related to one item and which of those are constrained, so that they are
// evaluated together.
//
// Also the small operations on lists of identities that those callers share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "server/commands/upcalls.h"
#include "server/kb/items/item_id.h"
#include "server/kb/upcalls.h"

namespace kq {
struct tKqinstance;
}

namespace kq::kb {
struct TUSCObject;
}

namespace kq::inference {

struct tConstraintNode {
  kb::TItemId item;
  bool knowledge = false;  // a list object constrained by its tree, cases or instance properties
  bool procedure = false;  // a constraint procedure
  bool oneWay = false;     // reached but not passed through
  // oneWay mirrors the object's oneWayConstraint property: taken from it at
  // build or set through it since. A node made only as a link does not.
  bool oneWayFromObject = false;
  kb::TItemIdList links;  // each item at most once, in the order linked
};

// Inference's network state. Nodes are kept in the order they were made (the
// engine's array order); positions are stable, addresses are not.
struct ConstraintNetwork {
  std::vector<tConstraintNode> nodes;
  // (B, C) of a node's item -> its position in nodes.
  std::unordered_map<uint64_t, uint32_t> nodeByItem;
  // (from, to) positions of every link, so that linking stays unique without
  // scanning a node's links.
  std::unordered_set<uint64_t> edges;
  // Objects (B) whose constraintMode the build widened, so that a reloaded
  // copy can be widened again.
  std::unordered_set<int32_t> widenedObjects;
  // Bumped by every change (nodes, links, one-way flags), so that callers may
  // keep what they derive from the network across calls.
  uint64_t generation = 1;

  // Derived for the walk and rebuilt when the links changed: per node, the
  // positions of its links in link order and in array order.
  uint64_t structure = 1;
  uint64_t indexedStructure = 0;
  std::vector<uint32_t> linkStart;   // node i: [linkStart[i], linkStart[i + 1])
  std::vector<uint32_t> linkNodes;   // positions of the links, in link order
  std::vector<uint32_t> arrayNodes;  // the same positions, ascending
  // Scratch of the walk, stamped with the walk's number instead of cleared.
  uint32_t walk = 0;
  std::vector<uint32_t> relatedStamp;
  std::vector<uint32_t> constrainedStamp;
  std::vector<uint32_t> cursorStamp;
  std::vector<uint32_t> cursor;
};

// Lifecycle rows: empty at load before the build; built from the loaded items
// at load, never at reset; freed at unload.
void InitConstraintNetwork(tKqinstance& kq);
void BuildConstraintNetwork(tKqinstance& kq);
void FreeConstraintNetwork(tKqinstance& kq);

// The node of an item (compared by B and C); with create, a missing one is
// appended with no links and all flags false. The pointer lasts until the
// next node is made. Flags written through it are the build's own business:
// they do not count as a change of the generation.
tConstraintNode* FindConstraintNode(tKqinstance& kq, const kb::TItemId& item, bool create);
// Links A with B both ways, each at most once, making missing nodes.
void LinkConstraintItems(tKqinstance& kq, const kb::TItemId& a, const kb::TItemId& b);
// SetConstraintOneWay is declared with kb's calls upward (server/kb/upcalls.h).
// GetConstraintLinks (the items linked with an item) is declared with the
// command library's calls (server/commands/upcalls.h).
// Every node in array order.
std::span<const tConstraintNode> ConstraintNodes(const tKqinstance& kq);
// Changes with every change of the network, one-way flags included.
uint64_t ConstraintNetworkGeneration(const tKqinstance& kq);

// Empties both lists, then walks the network from the item: `related` gets
// the item and the items reached from it, `constrained` those of them
// constrained by knowledge or that are constraint procedures (a procedure met
// only as a link is constrained but not related). A one-way object stops the
// walk where it is reached as a neighbour; the starting item is always
// expanded. An item without a node gives only itself as related.
void CollectConstraintRelated(tKqinstance& kq, const kb::TItemId& item, kb::TItemIdList& related,
                              kb::TItemIdList& constrained);

// A reloaded object's data (after a reset discarded a changed object) have
// lost the constraintMode the build widened and the one-way setting in force:
// applies both again to `obj`, the data of the object `object` (C 0). Nothing
// for an object the network does not know. For the post-load hook.
void ReapplyConstraintSettings(tKqinstance& kq, const kb::TItemId& object, kb::TUSCObject& obj);

// Lists of identities (insertion order kept; items compared by B and C).
void ClearItemIdList(kb::TItemIdList& list);  // empty, storage kept
void AddToItemIdList(kb::TItemIdList& list, const kb::TItemId& item, bool unique);
void RemoveFromItemIdList(kb::TItemIdList& list, const kb::TItemId& item);  // the first equal
void ReleaseItemIdList(kb::TItemIdList& list);                              // free and empty
bool ItemIdListContains(const kb::TItemId& item, std::span<const kb::TItemId> list);

}  // namespace kq::inference
