/*
 * Builds and walks an undirected graph of items that constrain one another, kept in the inference
 * state of the instance. Building makes two passes over the item table: the first widens
 * constraint modes, the second makes nodes and links from trees, case columns, instance properties
 * and procedure items. It adds to what is there, so the reset has to come before it. Nodes are
 * addressed by their position in one growing array, with hash indexes from item and edge keys.
 * Walks use a flattened index of the links, rebuilt when the structure counter has moved, while
 * the generation counter tells callers that derived results are stale.
 */
#include "server/inference/constraint_network.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "server/inference/inference_state.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/case_table.h"
#include "server/kb/model/decision_tree.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_types.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/store/procedure_record.h"
#include "server/kb/values/item_operations.h"

namespace kq::inference {
namespace {

constexpr uint32_t kNoNode = std::numeric_limits<uint32_t>::max();

ConstraintNetwork& Net(tKqinstance& kq) {
  return Inference(kq).constraintNetwork;
}

// The direction is part of the key: (1, 2) gives 0x100000002 and (2, 1) gives 0x200000001, so the
// two halves of a link are two separate entries in edges.
uint64_t EdgeKey(uint32_t from, uint32_t to) {
  return (uint64_t{from} << 32) | to;
}

uint32_t NodeOf(const ConstraintNetwork& net, const kb::TItemId& item) {
  auto it = net.nodeByItem.find(kb::ItemIdKey(item));
  return it == net.nodeByItem.end() ? kNoNode : it->second;
}

// Appending may move the node array, so a reference or pointer into nodes must not be held across
// this call; a position may. A new node moves the structure counter too, because the walk's index
// needs slots for it even before it has links.
uint32_t MakeNode(ConstraintNetwork& net, const kb::TItemId& item) {
  uint32_t n = NodeOf(net, item);
  if (n != kNoNode) return n;
  n = static_cast<uint32_t>(net.nodes.size());
  tConstraintNode& node = net.nodes.emplace_back();
  kb::CopyItemId(node.item, item);
  net.nodeByItem.emplace(kb::ItemIdKey(item), n);
  ++net.structure;
  ++net.generation;
  return n;
}

// A multi-select list gets no widening or links from its own knowledge, but it still becomes a
// node when another item tests it.
bool IsSingleSelectList(uint32_t flags) {
  return (flags & kb::kTypeObjectWithValues) && !(flags & kb::kTypeMultiSelect);
}

bool IsConstraintProcedure(uint32_t flags) {
  return (flags & kb::kTypeProcedure) && (flags & kb::kTypeProcedureFlag);
}

// constraintMode: 1 knowledge and instance properties, 2 knowledge, 3
// instance properties, 0 not set. An object whose value-level properties
// constrain others is constrained by them too.
void WidenConstraintMode(kb::TUSCObject& obj) {
  if (kb::GetUSCConstraintSources(obj) & kb::kConstraintInstanceProps) return;
  kb::TUSCProperty* p = kb::FindUSCProperty(obj, kb::kPropConstraintMode);
  if (!p || p->propType != kb::kPropEnum) return;
  const int32_t mode = kb::GetUSCEnum(obj, kb::ObjectBlock(obj), *p);
  // The new mode adds instance properties to what was set: 0 becomes 3 and 2 becomes 1. Modes 1
  // and 3 match neither branch, so widening the same object twice changes nothing more.
  if (mode == 0)
    kb::SetUSCEnum(obj, kb::ObjectBlock(obj), *p, 3);
  else if (mode == 2)
    kb::SetUSCEnum(obj, kb::ObjectBlock(obj), *p, 1);
}

// Widens the object that owns a value-level property; whole items are left
// alone.
void AddInstanceConstraint(tKqinstance& kq, const kb::TItemId& item) {
  if (item.c == 0) return;
  // The owner has the same A and B as its property and C 0: {0, 12, 5} leads to {0, 12, 0}.
  const kb::TItemId owner{item.a, item.b, 0};
  kb::TItemRef ref;
  if (!kb::FindItemById(kq, owner, ref)) return;
  kb::ScopedObjectData obj(kq, ref);
  if (!obj) return;
  WidenConstraintMode(*obj.get());
  // Recorded even when the mode needed no change. ReapplyConstraintSettings repeats the widening
  // by B alone, which does no harm to an object that is already wide.
  Net(kq).widenedObjects.insert(item.b);
}

// Widens the owners of the properties this item tests, not the item itself. That is why the pass
// over all items has to end before linking starts: an object linked early could still be widened
// by an item that comes later.
void WidenTestedItems(tKqinstance& kq, const kb::TItemRef& ref, uint32_t flags) {
  if (IsSingleSelectList(flags)) {
    kb::ScopedObjectData obj(kq, ref);
    if (!obj) return;
    const uint8_t sources = kb::GetUSCConstraintSources(*obj.get());
    if (sources & kb::kConstraintTree) {
      std::vector<kb::TItemId> tested;
      kb::CollectTreeItems(obj->tree, tested);
      for (const kb::TItemId& t : tested) AddInstanceConstraint(kq, t);
    }
    if (sources & kb::kConstraintCases)
      for (size_t c = 0; c < obj->columns.size(); ++c)
        if (!kb::IsPropertyColumn(obj->columns[c])) {
          const kb::TItemId column = obj->columns[c].item;
          AddInstanceConstraint(kq, column);
        }
  } else if (IsConstraintProcedure(flags)) {
    kb::TItemId id;
    kb::GetRefItemId(kq, ref, id);
    kb::tCommands* record = kb::GetProcedureById(kq, id);
    if (!record) return;
    // A copy, because AddInstanceConstraint opens and changes object data while the record is only
    // borrowed through a pointer.
    const kb::TItemIdList items = record->constraintItems;
    for (const kb::TItemId& t : items) AddInstanceConstraint(kq, t);
  }
}

// Gives an item with knowledge of its own a node and links it with what it tests. The item gets
// its node even when nothing ends up linked to it.
void LinkTestedItems(tKqinstance& kq, const kb::TItemRef& ref, uint32_t flags) {
  ConstraintNetwork& net = Net(kq);
  kb::TItemId id;
  kb::GetRefItemId(kq, ref, id);
  if (IsSingleSelectList(flags)) {
    kb::ScopedObjectData obj(kq, ref);
    if (!obj) return;
    // Positions, not pointers: linking makes nodes and moves the array.
    const uint32_t n = MakeNode(net, id);
    // The node may already exist as a bare link made by an item handled earlier in the pass; its
    // flags are filled in here, where its own object is read.
    net.nodes[n].oneWay = kb::IsOneWayConstraint(*obj.get());
    net.nodes[n].oneWayFromObject = true;
    const uint8_t sources = kb::GetUSCConstraintSources(*obj.get());
    if (sources & kb::kConstraintTree) {
      net.nodes[n].knowledge = true;
      std::vector<kb::TItemId> tested;
      kb::CollectTreeItems(obj->tree, tested);
      for (const kb::TItemId& t : tested) LinkConstraintItems(kq, id, t);
    }
    if (sources & kb::kConstraintCases) {
      net.nodes[n].knowledge = true;
      for (const kb::TCaseColumn& column : obj->columns)
        if (!kb::IsPropertyColumn(column)) LinkConstraintItems(kq, id, column.item);
    }
    // Here knowledge is set only once a flagged instance property is found, whereas a tree or case
    // source sets it even if it yields no items.
    if (sources & kb::kConstraintInstanceProps)
      for (const kb::TUSCProperty& p : obj->valueProps)
        if (kb::IsInstanceProperty(*obj.get(), p) && p.instanceFlag) {
          net.nodes[n].knowledge = true;
          // The identity is made with A 0. Nodes are found by B and C, so the same property tested
          // elsewhere under another A meets this node.
          LinkConstraintItems(kq, id, kb::TItemId{0, id.b, p.id});
        }
  } else if (IsConstraintProcedure(flags)) {
    kb::tCommands* record = kb::GetProcedureById(kq, id);
    if (!record) return;
    const uint32_t n = MakeNode(net, id);
    net.nodes[n].procedure = true;
    // Linking touches the network and opens no object data, so the record's list is read in place
    // here.
    for (const kb::TItemId& t : record->constraintItems) LinkConstraintItems(kq, id, t);
  }
}

// The walk's view of the links: positions instead of identities, and each
// node's links once more in array order (the order in which the walk visits
// the nodes that hold a link).
void IndexForWalk(ConstraintNetwork& net) {
  // One-way flags do not move the structure counter. The walk reads them from the nodes
  // themselves, so a changed flag takes effect without a rebuild.
  if (net.indexedStructure == net.structure) return;
  const size_t count = net.nodes.size();
  // One slot more than there are nodes, so that the last node has an end as well. Link counts of
  // 2, 0 and 1 give 0, 2, 2, 3, and node 1 has the empty range [2, 2).
  net.linkStart.assign(count + 1, 0);
  net.linkNodes.clear();
  for (size_t i = 0; i < count; ++i) {
    net.linkStart[i] = static_cast<uint32_t>(net.linkNodes.size());
    for (const kb::TItemId& link : net.nodes[i].links) net.linkNodes.push_back(NodeOf(net, link));
  }
  net.linkStart[count] = static_cast<uint32_t>(net.linkNodes.size());
  net.arrayNodes = net.linkNodes;
  for (size_t i = 0; i < count; ++i)
    std::sort(net.arrayNodes.begin() + net.linkStart[i],
              net.arrayNodes.begin() + net.linkStart[i + 1]);
  net.relatedStamp.assign(count, 0);
  net.constrainedStamp.assign(count, 0);
  net.cursorStamp.assign(count, 0);
  net.cursor.assign(count, 0);
  // Restarts together with the stamps: the first walk is number 1, so a zeroed stamp matches no
  // walk.
  net.walk = 0;
  net.indexedStructure = net.structure;
}

}  // namespace

void InitConstraintNetwork(tKqinstance& kq) {
  ConstraintNetwork& net = Net(kq);
  const uint64_t generation = net.generation;
  const uint64_t structure = net.structure;
  // Drops nodes, links, index and widened objects at once. indexedStructure falls back to 0 while
  // structure stays above it, so the next walk that needs the index rebuilds it.
  net = ConstraintNetwork{};
  // Never repeat a number that a caller may still hold from before.
  net.generation = generation + 1;
  net.structure = structure + 1;
}

void BuildConstraintNetwork(tKqinstance& kq) {
  // Positions are scanned from the last to the first, and that sets the order of the nodes and so
  // the order in which a walk visits the holders of a link.
  const int32_t count = kb::GetItemCount(kq);
  // Widening first, so that the links see every constraintMode as widened.
  for (int pass = 1; pass <= 2; ++pass)
    for (int32_t position = count; position >= 1; --position) {
      // An item whose data cannot be read is left out; loading goes on.
      try {
        kb::TItemRef ref;
        if (!kb::MakeItemRef(kq, position, ref)) continue;
        const uint32_t flags = kb::GetItemTypeFlags(kq, ref);
        if (pass == 1)
          WidenTestedItems(kq, ref, flags);
        else
          LinkTestedItems(kq, ref, flags);
      } catch (const std::exception&) {
      }
    }
}

// Freeing is a reset: the old contents go, while the counters move on so that results held by
// callers are seen as stale.
void FreeConstraintNetwork(tKqinstance& kq) {
  InitConstraintNetwork(kq);
}

tConstraintNode* FindConstraintNode(tKqinstance& kq, const kb::TItemId& item, bool create) {
  ConstraintNetwork& net = Net(kq);
  const uint32_t n = create ? MakeNode(net, item) : NodeOf(net, item);
  return n == kNoNode ? nullptr : &net.nodes[n];
}

void LinkConstraintItems(tKqinstance& kq, const kb::TItemId& a, const kb::TItemId& b) {
  ConstraintNetwork& net = Net(kq);
  // Both positions are fetched before a node is touched, since making the second node may move the
  // first.
  const uint32_t na = MakeNode(net, a);
  const uint32_t nb = MakeNode(net, b);
  bool changed = false;
  if (net.edges.insert(EdgeKey(na, nb)).second) {
    net.nodes[na].links.push_back(b);
    changed = true;
  }
  // For an item linked with itself both keys are equal, so this insert fails and the item stands
  // once in its own links.
  if (net.edges.insert(EdgeKey(nb, na)).second) {
    net.nodes[nb].links.push_back(a);
    changed = true;
  }
  if (changed) {
    ++net.structure;
    ++net.generation;
  }
}

void SetConstraintOneWay(tKqinstance& kq, const kb::TItemId& object, bool oneWay) {
  ConstraintNetwork& net = Net(kq);
  const uint32_t n = NodeOf(net, object);
  if (n == kNoNode) return;
  tConstraintNode& node = net.nodes[n];
  // Setting the value already in force leaves the generation alone, so what callers derived stays
  // usable. oneWayFromObject is raised either way, and from then on ReapplyConstraintSettings
  // writes the flag into reloaded data.
  if (node.oneWay != oneWay) ++net.generation;
  node.oneWay = oneWay;
  node.oneWayFromObject = true;
}

std::span<const kb::TItemId> GetConstraintLinks(tKqinstance& kq, const kb::TItemId& item) {
  ConstraintNetwork& net = Net(kq);
  const uint32_t n = NodeOf(net, item);
  if (n == kNoNode) return {};
  // A view of the node's own list, which must not be kept across further linking or a reset.
  return net.nodes[n].links;
}

std::span<const tConstraintNode> ConstraintNodes(const tKqinstance& kq) {
  return Inference(kq).constraintNetwork.nodes;
}

uint64_t ConstraintNetworkGeneration(const tKqinstance& kq) {
  return Inference(kq).constraintNetwork.generation;
}

// The walk visits, for each link L of a walked item, every node holding L in
// its links, in array order, and walks those not yet related. Links are
// symmetric, so those nodes are L's own links in array order. A node that
// entered related stays there for the rest of the walk, so each L keeps a
// cursor below which all its links are related: every node is walked once and
// every link list is scanned once in all. An explicit stack keeps deep
// networks off the machine stack.
void CollectConstraintRelated(tKqinstance& kq, const kb::TItemId& item, kb::TItemIdList& related,
                              kb::TItemIdList& constrained) {
  ClearItemIdList(related);
  ClearItemIdList(constrained);
  ConstraintNetwork& net = Net(kq);
  const uint32_t start = NodeOf(net, item);
  if (start == kNoNode) {
    related.push_back(item);
    return;
  }
  IndexForWalk(net);
  if (++net.walk == 0) {  // the stamps wrapped: start them afresh
    std::fill(net.relatedStamp.begin(), net.relatedStamp.end(), 0);
    std::fill(net.constrainedStamp.begin(), net.constrainedStamp.end(), 0);
    std::fill(net.cursorStamp.begin(), net.cursorStamp.end(), 0);
    net.walk = 1;
  }
  const uint32_t w = net.walk;
  auto isRelated = [&](uint32_t n) { return net.relatedStamp[n] == w; };
  auto addConstrained = [&](uint32_t n, const kb::TItemId& id) {
    if (net.constrainedStamp[n] == w) return;
    net.constrainedStamp[n] = w;
    constrained.push_back(id);
  };
  // Resets a cursor on its first use in this walk, which saves clearing the whole array
  // beforehand.
  auto cursorOf = [&](uint32_t n) -> uint32_t& {
    if (net.cursorStamp[n] != w) {
      net.cursorStamp[n] = w;
      net.cursor[n] = net.linkStart[n];
    }
    return net.cursor[n];
  };
  // Steps 1 and 2 of walking a node: whether its links are followed.
  auto enter = [&](uint32_t n, const kb::TItemId& id, bool first) {
    related.push_back(id);
    net.relatedStamp[n] = w;
    const tConstraintNode& node = net.nodes[n];
    if (node.knowledge || node.procedure) addConstrained(n, id);
    // A one-way node other than the start is listed, but gets no frame, so its own links are not
    // scanned.
    return !node.oneWay || first;
  };

  // A frame alternates between two states. With holders false it takes up the link at `link`; with
  // holders true it visits the nodes that hold that link, and resumes there after each node pushed
  // above it is finished.
  struct Frame {
    uint32_t node;
    uint32_t link;  // into linkNodes
    uint32_t next;  // into arrayNodes, while the link's holders are visited
    bool holders;
  };
  std::vector<Frame> stack;
  if (enter(start, item, true)) stack.push_back({start, net.linkStart[start], 0, false});
  while (!stack.empty()) {
    Frame& f = stack.back();
    const uint32_t linkEnd = net.linkStart[f.node + 1];
    if (!f.holders) {
      if (f.link == linkEnd) {
        stack.pop_back();
        continue;
      }
      const uint32_t l = net.linkNodes[f.link];
      // linkNodes and the node's links run in parallel: with linkStart 5, entry 7 belongs to
      // links[2].
      const kb::TItemId& id = net.nodes[f.node].links[f.link - net.linkStart[f.node]];
      if (l == kNoNode) {  // cannot happen: linking makes both nodes
        ++f.link;
        continue;
      }
      const tConstraintNode& linked = net.nodes[l];
      if (linked.knowledge) addConstrained(l, id);
      // A procedure met as a link is not stamped as related, so it can still be entered in full if
      // it turns up later as a holder of another link.
      if (linked.procedure) {
        addConstrained(l, id);
      } else if (!isRelated(l)) {
        net.relatedStamp[l] = w;
        related.push_back(id);
      }
      f.holders = true;
      f.next = net.linkStart[l];
      continue;
    }
    const uint32_t l = net.linkNodes[f.link];
    uint32_t& cursor = cursorOf(l);
    // Nodes walked in between may have moved the shared cursor beyond f.next. For a range [4, 7)
    // with entry 4 related, pos stops at 5, the cursor becomes 5 and next 6; if a deeper frame
    // then moves the cursor to 7, this link is finished at once.
    uint32_t pos = std::max(f.next, cursor);
    const uint32_t end = net.linkStart[l + 1];
    while (pos < end && isRelated(net.arrayNodes[pos])) ++pos;
    cursor = pos;
    if (pos == end) {
      f.holders = false;
      ++f.link;
      continue;
    }
    f.next = pos + 1;
    const uint32_t n = net.arrayNodes[pos];
    // f may move when the stack grows.
    if (enter(n, net.nodes[n].item, false)) stack.push_back({n, net.linkStart[n], 0, false});
  }
}

void ReapplyConstraintSettings(tKqinstance& kq, const kb::TItemId& object, kb::TUSCObject& obj) {
  if (object.c != 0) return;
  ConstraintNetwork& net = Net(kq);
  if (net.widenedObjects.count(object.b)) WidenConstraintMode(obj);
  const uint32_t n = NodeOf(net, object);
  // A node made only as a link never took over the object's setting, and writing its default false
  // would overwrite the object's own value.
  if (n == kNoNode || !net.nodes[n].oneWayFromObject) return;
  kb::TUSCProperty* p = kb::FindUSCProperty(obj, kb::kPropOneWayConstraint);
  if (p && p->propType == kb::kPropBoolean)
    kb::SetUSCBool(kb::ObjectBlock(obj), *p, net.nodes[n].oneWay);
}

void ClearItemIdList(kb::TItemIdList& list) {
  list.clear();
}

void AddToItemIdList(kb::TItemIdList& list, const kb::TItemId& item, bool unique) {
  kb::AddItemId(list, item, unique);
}

void RemoveFromItemIdList(kb::TItemIdList& list, const kb::TItemId& item) {
  kb::RemoveItemId(list, item);
}

void ReleaseItemIdList(kb::TItemIdList& list) {
  kb::FreeItemIdList(list);
}

bool ItemIdListContains(const kb::TItemId& item, std::span<const kb::TItemId> list) {
  return std::any_of(list.begin(), list.end(),
                     [&](const kb::TItemId& e) { return kb::SameItemId(e, item); });
}

}  // namespace kq::inference
