/*
 * Writes applications whose objects depend on one another through decision trees or constraint
 * procedures. Single objects are built whole and serialized by AddObjectBlock.
 * ChainNetworkApplication instead builds one list and one tree object and lets RecordTemplate
 * splice each further name and tree into their stored bytes. Both ways get their tree shape from
 * AddTestLevel.
 */
#include "tests/support/network_writer.h"

#include <stdexcept>

#include "server/kb/model/decision_tree.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/store/app_directory.h"
#include "server/kb/store/procedure_record.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"

namespace kq::testing {
namespace {

// Knowledge mode 1 is the decision tree, constraint mode 2 the knowledge only.
constexpr int32_t kKnowledgeTree = 1;
constexpr int32_t kConstraintKnowledge = 2;

// Recurses one level per tested item. With two items, value 1 on both ends in outcome 1, while
// value 2 on either ends at once in outcome 2. An empty list makes the node itself outcome 1.
void AddTestLevel(kb::TTreeNode& node, const std::vector<kb::TItemId>& tested, size_t level) {
  if (level == tested.size()) {
    node.outcomeKind = 1;
    node.outcomes.push_back({1, 0});
    return;
  }
  node.outcomeKind = 0;
  node.nodeItem = tested[level];
  kb::TTreeBranch& down = kb::AddTreeBranch(node, 3);
  kb::AddBranchValue(down, 1);
  AddTestLevel(*down.child, tested, level + 1);
  kb::TTreeBranch& end = kb::AddTreeBranch(node, 3);
  kb::AddBranchValue(end, 2);
  // The kind is not set here, so this relies on a new child starting out as a value outcome.
  end.child->outcomes.push_back({2, 0});
}

}  // namespace

kb::TUSCObject ListObject(const std::string& name, int32_t values) {
  kb::TUSCObject obj = NewObject(name, kb::kValueList);
  for (int32_t v = 1; v <= values; ++v) kb::AddUSCValue(obj, "V" + std::to_string(v), v);
  return obj;
}

kb::TUSCObject TreeObject(const std::string& name, const std::vector<kb::TItemId>& tested) {
  // The default of two values matters: the tree's outcomes are value ids 1 and 2.
  kb::TUSCObject obj = ListObject(name);
  AddTestLevel(obj.tree, tested, 0);
  SetObjectBool(obj, kb::kPropHasTree, true);
  SetObjectEnum(obj, kb::kPropKnowledgeMode, kKnowledgeTree);
  SetObjectEnum(obj, kb::kPropConstraintMode, kConstraintKnowledge);
  return obj;
}

// multiSelect goes into the directory sub-kind alone; the object record is the same either way.
void AddObjectBlock(ApplicationWriter& app, int32_t id, const kb::TUSCObject& obj,
                    bool multiSelect) {
  app.AddBlock(id, kb::kBlockObject, obj.name, ObjectRecordBytes(obj),
               ObjectSubKind(obj.valueKind, multiSelect));
}

void AddConstraintProcedure(ApplicationWriter& app, int32_t id, const std::string& name,
                            const std::vector<int32_t>& items) {
  kb::tCommands p;
  p.name = name;
  p.kind = kb::kProcedureBasic;
  p.constraintFlag = 1;
  for (int32_t item : items) p.constraintItems.push_back({0, item, 0});
  p.source = "Function " + name + "()\r\nEnd Function\r\n";
  // Directory sub-kind bit 4 flags a constraint procedure.
  app.AddBlock(id, kb::kBlockProcedure, p.name, ProcedureBytes(p), 4);
}

namespace {

// Making an object with its system properties is the slow part of writing
// thousands of them: write one record per shape and put each object's name
// and tree into a copy. The record starts with its version and the name, and
// ends with the tree, the extra number and the (empty) list of children.
class RecordTemplate {
 public:
  explicit RecordTemplate(const kb::TUSCObject& shape) {
    // The head is 4 bytes of version, 4 of text length and the name itself, so 9 bytes for "A".
    // The tail is the extra number and a child count of zero, 4 bytes each. What lies between the
    // name and the tree is kept as the middle.
    const std::string bytes = ObjectRecordBytes(shape);
    ByteWriter tree;
    WriteDecisionTree(tree, shape.tree);
    const size_t head = 8 + shape.name.size();
    tailSize_ = 8;
    middle_ = bytes.substr(head, bytes.size() - head - tree.size() - tailSize_);
    tail_ = bytes.substr(bytes.size() - tailSize_);
    // Putting the shape's own name and tree back must give the same record byte for byte;
    // otherwise the cuts are in the wrong places.
    if (Bytes(shape.name, shape.tree) != bytes)
      throw std::logic_error("object record layout changed: RecordTemplate needs updating");
  }
  std::string Bytes(const std::string& name, const kb::TTreeNode& tree) const {
    ByteWriter w;
    w.I32(kb::kObjectVersionCurrent).Text(name).Raw(middle_);
    WriteDecisionTree(w, tree);
    return w.Raw(tail_).bytes();
  }

 private:
  std::string middle_, tail_;
  size_t tailSize_ = 0;
};

}  // namespace

ApplicationWriter ChainNetworkApplication(int32_t trees, bool hub) {
  ApplicationWriter app;
  const kb::TUSCObject list = ListObject("A");
  const RecordTemplate listRecord(list);
  // This tree is replaced in each record; what carries over are the properties that TreeObject
  // sets.
  const kb::TUSCObject tree = TreeObject("T", {{0, 1, 0}});
  const RecordTemplate treeRecord(tree);
  const uint16_t subKind = ObjectSubKind(kb::kValueList);
  auto addList = [&](int32_t id, const std::string& name) {
    app.AddBlock(id, kb::kBlockObject, name, listRecord.Bytes(name, list.tree), subKind);
  };
  // One list more than trees, since tree i also tests list i + 1: with 3 trees, T3 tests A3 and
  // A4. With the hub, trees + 1 must stay below kNetworkHub to keep the ids distinct.
  for (int32_t i = 1; i <= trees + 1; ++i) addList(i, "A" + std::to_string(i));
  if (hub) addList(kNetworkHub, "Hub");
  for (int32_t i = 1; i <= trees; ++i) {
    std::vector<kb::TItemId> tested = {{0, i, 0}, {0, i + 1, 0}};
    if (hub) tested.push_back({0, kNetworkHub, 0});
    kb::TTreeNode root;
    AddTestLevel(root, tested, 0);
    const std::string name = "T" + std::to_string(i);
    app.AddBlock(kNetworkTreeBase + i, kb::kBlockObject, name, treeRecord.Bytes(name, root),
                 subKind);
  }
  return app;
}

}  // namespace kq::testing
