// The constraint network over applications written by our writers: the walk's
// related and constrained lists (exact, in the order met), one-way objects,
// constraint procedures, the widening of constraintMode, the one-way setting
// at run time and again after a reset reloaded the object, a large generated
// network, and the walk against a literal implementation on random networks.
#include "server/inference/constraint_network.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "server/com/server_state.h"
#include "server/engine/instance.h"
#include "server/engine/lifecycle.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/case_table.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_write.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/network_writer.h"
#include "tests/support/object_writer.h"

namespace kq::inference {
namespace {

using kq::testing::LoadedApplication;

enum : int32_t {
  kSize = 11,
  kColour = 12,
  kWeight = 13,
  kExtras = 14,  // multi-select, oneWayConstraint set in the file
  kO1 = 21,      // tree tests Size, then Colour
  kO2 = 22,      // tree tests Colour, then Weight
  kO3 = 23,      // tree tests Extras
  kLoose = 31,   // numeric, linked with nothing
  kGear = 41,
  kBrake = 42,
  kRule = 43,     // constraint procedure on Gear and Brake
  kPriced = 51,   // value-level property Price, constraintMode 0
  kPriced2 = 52,  // value-level property Price, constraintMode 2
  kPriced3 = 53,  // value-level property Price, constraintMode 3
  kWhole = 54,    // constraintMode 0, tested as a whole
  kTester = 55,   // tree tests the three Prices and Whole
  kFrame = 61,
  kFork = 62,
  kCased = 63,  // case table on its own value, Frame and Fork
  kInst = 64,   // constrained by its instance properties
};

// The instance properties of Inst: constrained, not constrained, a text.
constexpr int32_t kGrade = 1;
constexpr int32_t kCode = 2;
constexpr int32_t kNote = 3;

const std::map<int32_t, std::string>& Names() {
  static const std::map<int32_t, std::string> names = {
      {kSize, "Size"},       {kColour, "Colour"},   {kWeight, "Weight"}, {kExtras, "Extras"},
      {kO1, "O1"},           {kO2, "O2"},           {kO3, "O3"},         {kLoose, "Loose"},
      {kGear, "Gear"},       {kBrake, "Brake"},     {kRule, "Rule"},     {kPriced, "Priced"},
      {kPriced2, "Priced2"}, {kPriced3, "Priced3"}, {kWhole, "Whole"},   {kTester, "Tester"},
      {kFrame, "Frame"},     {kFork, "Fork"},       {kCased, "Cased"},   {kInst, "Inst"}};
  return names;
}

std::vector<std::string> NamesOf(const kb::TItemIdList& list) {
  std::vector<std::string> out;
  for (const kb::TItemId& id : list) {
    auto it = Names().find(id.b);
    std::string name = it == Names().end() ? std::to_string(id.b) : it->second;
    out.push_back(id.c ? name + "." + std::to_string(id.c) : name);
  }
  return out;
}

// A list object with a value-level property Price (its id in `priceId`).
kb::TUSCObject PricedObject(const std::string& name, int32_t constraintMode, int32_t& priceId) {
  kb::TUSCObject obj = kq::testing::ListObject(name);
  priceId = kb::AddUSCValueProperty(obj, "Price", "", 0, 0, 0, 0, kb::kPropFloat, kb::FloatType(2),
                                    0, 0, false, 1)
                .id;
  kq::testing::SetObjectEnum(obj, kb::kPropConstraintMode, constraintMode);
  return obj;
}

kq::testing::ApplicationWriter NetworkApplication(bool o1OneWay, bool o2OneWay) {
  using kq::testing::AddObjectBlock;
  using kq::testing::ListObject;
  using kq::testing::TreeObject;
  kq::testing::ApplicationWriter app;
  AddObjectBlock(app, kSize, ListObject("Size"));
  AddObjectBlock(app, kColour, ListObject("Colour"));
  AddObjectBlock(app, kWeight, ListObject("Weight"));
  kb::TUSCObject extras = ListObject("Extras");
  kq::testing::SetObjectBool(extras, kb::kPropOneWayConstraint, true);
  AddObjectBlock(app, kExtras, extras, true);
  kb::TUSCObject o1 = TreeObject("O1", {{0, kSize, 0}, {0, kColour, 0}});
  kq::testing::SetObjectBool(o1, kb::kPropOneWayConstraint, o1OneWay);
  AddObjectBlock(app, kO1, o1);
  kb::TUSCObject o2 = TreeObject("O2", {{0, kColour, 0}, {0, kWeight, 0}});
  kq::testing::SetObjectBool(o2, kb::kPropOneWayConstraint, o2OneWay);
  AddObjectBlock(app, kO2, o2);
  AddObjectBlock(app, kO3, TreeObject("O3", {{0, kExtras, 0}}));
  AddObjectBlock(app, kLoose, kq::testing::NewObject("Loose", kb::kValueNumeric));
  AddObjectBlock(app, kGear, ListObject("Gear"));
  AddObjectBlock(app, kBrake, ListObject("Brake"));
  kq::testing::AddConstraintProcedure(app, kRule, "Rule", {kGear, kBrake});
  int32_t price1 = 0, price2 = 0, price3 = 0;
  AddObjectBlock(app, kPriced, PricedObject("Priced", 0, price1));
  AddObjectBlock(app, kPriced2, PricedObject("Priced2", 2, price2));
  AddObjectBlock(app, kPriced3, PricedObject("Priced3", 3, price3));
  kb::TUSCObject whole = ListObject("Whole");
  kq::testing::SetObjectEnum(whole, kb::kPropConstraintMode, 0);
  AddObjectBlock(app, kWhole, whole);
  AddObjectBlock(
      app, kTester,
      TreeObject(
          "Tester",
          {{0, kPriced, price1}, {0, kPriced2, price2}, {0, kPriced3, price3}, {0, kWhole, 0}}));

  AddObjectBlock(app, kFrame, ListObject("Frame"));
  AddObjectBlock(app, kFork, ListObject("Fork"));
  kb::TUSCObject cased = kq::testing::NewObject("Cased", kb::kValueList, true);
  kb::AddUSCValue(cased, "V1", 1);
  kb::AddUSCValue(cased, "V2", 2);
  kb::AddCaseColumn(cased, {0, kFrame, 0}, kb::kValueList, 0);
  kb::AddCaseColumn(cased, {0, kFork, 0}, kb::kValueList, 0);
  kq::testing::SetObjectBool(cased, kb::kPropHasCases, true);
  kq::testing::SetObjectEnum(cased, kb::kPropKnowledgeMode, 2);
  kq::testing::SetObjectEnum(cased, kb::kPropConstraintMode, 2);
  AddObjectBlock(app, kCased, cased);

  kb::TUSCObject inst = ListObject("Inst");
  kb::AddUSCValueProperty(inst, "Grade", "", kGrade, 0, 0, 0, kb::kPropInteger, {}, 0, 0, false, 1);
  kb::AddUSCValueProperty(inst, "Code", "", kCode, 0, 0, 0, kb::kPropInteger, {}, 0, 0, false, 0);
  kb::AddUSCValueProperty(inst, "Note", "", kNote, 0, 0, 0, kb::kPropString, kb::StringType(20), 0,
                          0, false, 1);
  inst.baseClass = {0, 70, 0};  // instance data need a class
  kq::testing::SetObjectEnum(inst, kb::kPropConstraintMode, 3);
  AddObjectBlock(app, kInst, inst);
  return app;
}

struct Walk {
  kb::TItemIdList related, constrained;
};

Walk WalkFrom(tKqinstance& kq, int32_t item) {
  Walk w;
  CollectConstraintRelated(kq, {0, item, 0}, w.related, w.constrained);
  return w;
}

kb::TUSCObject* ObjectData(tKqinstance& kq, int32_t id) {
  kb::TItemRef ref;
  if (!kb::FindItemById(kq, {0, id, 0}, ref)) return nullptr;
  return kb::GetObjectData(kq, ref);  // objects: the table's own copy
}

int32_t ConstraintModeOf(tKqinstance& kq, int32_t id) {
  kb::TUSCObject* obj = ObjectData(kq, id);
  if (!obj) return -1;
  return kb::GetUSCEnum(*obj, kb::ObjectBlock(*obj),
                        *kb::FindUSCProperty(*obj, kb::kPropConstraintMode));
}

bool OneWayPropertyOf(tKqinstance& kq, int32_t id) {
  kb::TUSCObject* obj = ObjectData(kq, id);
  return obj && kb::IsOneWayConstraint(*obj);
}

void SetOneWay(tKqinstance& kq, int32_t id, bool value) {
  kb::TItemRef ref;
  ASSERT_TRUE(kb::FindItemById(kq, {0, id, 0}, ref));
  kb::SetRefObjectProperty(kq, ref, kb::kPropOneWayConstraint);
  kb::SetBooleanValue(kq, ref, value, false);
}

// ---- the walk's edge cases -------------------------------------------------

struct WalkCase {
  const char* name;
  bool o1OneWay;
  bool o2OneWay;
  int32_t start;
  std::vector<std::string> related;
  std::vector<std::string> constrained;
};

TEST(ConstraintNetworkTest, WalkListsAreExact) {
  const std::vector<std::string> all = {"Size", "O1", "Colour", "O2", "Weight"};
  const WalkCase cases[] = {
      {"from a tested item, reaching objects as links", false, false, kSize, all, {"O1", "O2"}},
      {"one-way objects reached as links are passed", true, true, kSize, all, {"O1", "O2"}},
      {"from an object, the one-way neighbour stops the walk",
       false,
       true,
       kO1,
       {"O1", "Size", "Colour", "O2"},
       {"O1", "O2"}},
      {"from an object, no one-way",
       false,
       false,
       kO1,
       {"O1", "Size", "Colour", "O2", "Weight"},
       {"O1", "O2"}},
      {"a one-way start is expanded",
       true,
       false,
       kO1,
       {"O1", "Size", "Colour", "O2", "Weight"},
       {"O1", "O2"}},
      {"a one-way start and neighbour",
       true,
       true,
       kO1,
       {"O1", "Size", "Colour", "O2"},
       {"O1", "O2"}},
      {"from the far end through a one-way link",
       false,
       true,
       kWeight,
       {"Weight", "O2", "Colour", "O1", "Size"},
       {"O2", "O1"}},
      {"a procedure met only as a link is constrained, not related",
       false,
       false,
       kGear,
       {"Gear", "Brake"},
       {"Rule"}},
      {"a procedure walked from itself is related too",
       false,
       false,
       kRule,
       {"Rule", "Gear", "Brake"},
       {"Rule"}},
      {"an item without a node", false, false, kLoose, {"Loose"}, {}},
      {"an item the application does not have", false, false, 777, {"777"}, {}},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedApplication app(NetworkApplication(c.o1OneWay, c.o2OneWay));
    ASSERT_EQ(app.status(), 0);
    Walk w = WalkFrom(app.kq(), c.start);
    EXPECT_EQ(NamesOf(w.related), c.related);
    EXPECT_EQ(NamesOf(w.constrained), c.constrained);
  }
}

TEST(ConstraintNetworkTest, NodesCarryTheirKindAndLinks) {
  LoadedApplication app(NetworkApplication(false, true));
  ASSERT_EQ(app.status(), 0);
  tKqinstance& kq = app.kq();
  struct NodeCase {
    int32_t item;
    bool knowledge, procedure, oneWay;
    std::vector<std::string> links;
  };
  const NodeCase cases[] = {
      {kO1, true, false, false, {"Size", "Colour"}},
      {kO2, true, false, true, {"Colour", "Weight"}},
      {kColour, false, false, false, {"O2", "O1"}},  // O2 is linked first: the table runs Z to A
      {kRule, false, true, false, {"Gear", "Brake"}},
      {kExtras, false, false, false, {"O3"}},           // a multi-select object is only ever a link
      {kCased, true, false, false, {"Frame", "Fork"}},  // not its own value's column
      {kInst, true, false, false, {"Inst." + std::to_string(kGrade)}},
  };
  for (const NodeCase& c : cases) {
    SCOPED_TRACE(Names().at(c.item));
    const tConstraintNode* node = FindConstraintNode(kq, {0, c.item, 0}, false);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->knowledge, c.knowledge);
    EXPECT_EQ(node->procedure, c.procedure);
    EXPECT_EQ(node->oneWay, c.oneWay);
    EXPECT_EQ(NamesOf(node->links), c.links);
    EXPECT_EQ(GetConstraintLinks(kq, {0, c.item, 0}).size(), c.links.size());
  }
  EXPECT_EQ(FindConstraintNode(kq, {0, kLoose, 0}, false), nullptr);
  EXPECT_TRUE(GetConstraintLinks(kq, {0, kLoose, 0}).empty());
}

TEST(ConstraintNetworkTest, BuildWidensTheOwnersOfTestedProperties) {
  LoadedApplication app(NetworkApplication(false, false));
  ASSERT_EQ(app.status(), 0);
  const std::pair<int32_t, int32_t> cases[] = {
      {kPriced, 3},   // 0: instance properties
      {kPriced2, 1},  // 2 knowledge: knowledge and instance properties
      {kPriced3, 3},  // already instance properties
      {kWhole, 0},    // tested as a whole: left alone
  };
  for (const auto& [item, mode] : cases)
    EXPECT_EQ(ConstraintModeOf(app.kq(), item), mode) << Names().at(item);
}

// ---- one-way at run time and after a reset ----------------------------------

TEST(ConstraintNetworkTest, SettingOneWayChangesTheWalk) {
  LoadedApplication app(NetworkApplication(false, false));
  ASSERT_EQ(app.status(), 0);
  tKqinstance& kq = app.kq();
  const uint64_t before = ConstraintNetworkGeneration(kq);
  SetOneWay(kq, kO2, true);
  EXPECT_NE(ConstraintNetworkGeneration(kq), before);
  EXPECT_EQ(NamesOf(WalkFrom(kq, kO1).related),
            (std::vector<std::string>{"O1", "Size", "Colour", "O2"}));
  SetOneWay(kq, kO2, false);
  EXPECT_EQ(NamesOf(WalkFrom(kq, kO1).related),
            (std::vector<std::string>{"O1", "Size", "Colour", "O2", "Weight"}));
  // An object without a node: nothing to change, the network is the same.
  const uint64_t unchanged = ConstraintNetworkGeneration(kq);
  SetOneWay(kq, kLoose, true);
  EXPECT_EQ(ConstraintNetworkGeneration(kq), unchanged);
  EXPECT_EQ(FindConstraintNode(kq, {0, kLoose, 0}, false), nullptr);
}

TEST(ConstraintNetworkTest, ReloadedObjectsGetTheirSettingsBack) {
  LoadedApplication app(NetworkApplication(false, false));
  ASSERT_EQ(app.status(), 0);
  tKqinstance& kq = app.kq();
  SetOneWay(kq, kO2, true);  // marks O2 changed: a reset discards its data
  kb::TItemRef priced;
  ASSERT_TRUE(kb::FindItemById(kq, {0, kPriced, 0}, priced));
  kb::MarkItemChanged(kq, priced);
  kb::ResetAllItems(kq);
  ResetEngineModules(kq);

  // The network keeps the setting in force across the reset.
  EXPECT_TRUE(FindConstraintNode(kq, {0, kO2, 0}, false)->oneWay);
  struct ReloadCase {
    int32_t item;
    bool oneWay;
    int32_t mode;  // -1: as the file has it
  };
  const ReloadCase cases[] = {
      {kO2, true, 2},       // set at run time
      {kPriced, false, 3},  // widened at build
      {kExtras, true, -1},  // only a link: its own setting stays
      {kLoose, false, -1},  // not in the network
  };
  for (const ReloadCase& c : cases) {
    SCOPED_TRACE(Names().at(c.item));
    kb::TUSCObject* obj = ObjectData(kq, c.item);
    ASSERT_NE(obj, nullptr);
    if (c.mode >= 0) {  // as the file has them, whether or not a load hook ran already
      kq::testing::SetObjectBool(*obj, kb::kPropOneWayConstraint, false);
      kq::testing::SetObjectEnum(*obj, kb::kPropConstraintMode, c.item == kPriced ? 0 : 2);
    }
    ReapplyConstraintSettings(kq, {0, c.item, 0}, *obj);
    EXPECT_EQ(OneWayPropertyOf(kq, c.item), c.oneWay);
    if (c.mode >= 0) {
      EXPECT_EQ(ConstraintModeOf(kq, c.item), c.mode);
    }
  }
  EXPECT_EQ(NamesOf(WalkFrom(kq, kO1).related),
            (std::vector<std::string>{"O1", "Size", "Colour", "O2"}));
}

// ---- size and the literal walk ----------------------------------------------

// The walk as written: linear lookups, every node scanned for every link.
const tConstraintNode* LiteralFind(std::span<const tConstraintNode> nodes, const kb::TItemId& id) {
  for (const tConstraintNode& n : nodes)
    if (kb::SameItemId(n.item, id)) return &n;
  return nullptr;
}

void LiteralWalk(std::span<const tConstraintNode> nodes, const kb::TItemId& item, bool first,
                 kb::TItemIdList& related, kb::TItemIdList& constrained) {
  related.push_back(item);
  const tConstraintNode* node = LiteralFind(nodes, item);
  if (!node) return;
  if (node->knowledge || node->procedure) kb::AddItemId(constrained, item, true);
  if (node->oneWay && !first) return;
  for (const kb::TItemId& l : node->links) {
    const tConstraintNode* linked = LiteralFind(nodes, l);
    if (linked && linked->knowledge) kb::AddItemId(constrained, l, true);
    if (linked && linked->procedure)
      kb::AddItemId(constrained, l, true);
    else
      kb::AddItemId(related, l, true);
    for (const tConstraintNode& n : nodes)
      if (ItemIdListContains(l, n.links) && !ItemIdListContains(n.item, related))
        LiteralWalk(nodes, n.item, false, related, constrained);
  }
}

Walk LiteralWalkFrom(tKqinstance& kq, const kb::TItemId& item) {
  Walk w;
  LiteralWalk(ConstraintNodes(kq), item, true, w.related, w.constrained);
  return w;
}

void ExpectSameIds(const kb::TItemIdList& got, const kb::TItemIdList& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].a, want[i].a) << i;
    EXPECT_EQ(got[i].b, want[i].b) << i;
    EXPECT_EQ(got[i].c, want[i].c) << i;
  }
}

TEST(ConstraintNetworkTest, WalkEqualsTheLiteralWalkOnRandomNetworks) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); };
    std::unique_ptr<tKqinstance> kq = com::ConstructEngineRecord(nullptr);
    InitConstraintNetwork(*kq);
    const int items = 5 + pick(40);
    const int links = pick(items * 3);
    // A carries a module and is never compared: links name items with varying A.
    auto randomItem = [&] { return kb::TItemId{pick(3), 1 + pick(items), pick(4) == 0 ? 7 : 0}; };
    for (int i = 0; i < links; ++i) LinkConstraintItems(*kq, randomItem(), randomItem());
    for (int i = 0; i < items; ++i) {
      tConstraintNode* node = FindConstraintNode(*kq, randomItem(), pick(4) == 0);
      if (!node) continue;
      node->knowledge = pick(3) == 0;
      node->procedure = !node->knowledge && pick(5) == 0;
      SetConstraintOneWay(*kq, node->item, pick(4) == 0);
    }
    for (int start = 0; start < 8; ++start) {
      const kb::TItemId item = randomItem();
      Walk got;
      CollectConstraintRelated(*kq, item, got.related, got.constrained);
      Walk want = LiteralWalkFrom(*kq, item);
      ExpectSameIds(got.related, want.related);
      ExpectSameIds(got.constrained, want.constrained);
    }
    FreeConstraintNetwork(*kq);
    EXPECT_TRUE(ConstraintNodes(*kq).empty());
  }
}

TEST(ConstraintNetworkTest, LargeGeneratedNetworks) {
  struct SizeCase {
    int32_t trees;
    bool hub;
    bool literal;  // small enough for the literal walk
  };
  const SizeCase cases[] = {{40, true, true}, {40, false, true}, {1000, true, false}};
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.trees) + (c.hub ? " with hub" : " chain"));
    LoadedApplication app(kq::testing::ChainNetworkApplication(c.trees, c.hub));
    ASSERT_EQ(app.status(), 0);
    tKqinstance& kq = app.kq();
    const size_t nodes = 2 * c.trees + 1 + (c.hub ? 1 : 0);
    ASSERT_EQ(ConstraintNodes(kq).size(), nodes);
    for (const kb::TItemId start :
         {kb::TItemId{0, 1, 0}, kb::TItemId{0, c.trees + 1, 0},
          kb::TItemId{0, kq::testing::kNetworkTreeBase + c.trees / 2, 0}}) {
      Walk w;
      CollectConstraintRelated(kq, start, w.related, w.constrained);
      EXPECT_EQ(w.related.size(), nodes);  // everything, each once
      std::set<int32_t> seen;
      for (const kb::TItemId& id : w.related) EXPECT_TRUE(seen.insert(id.b).second) << id.b;
      EXPECT_EQ(w.constrained.size(), static_cast<size_t>(c.trees));
      if (c.literal) {
        Walk want = LiteralWalkFrom(kq, start);
        ExpectSameIds(w.related, want.related);
        ExpectSameIds(w.constrained, want.constrained);
      }
    }
  }
}

// Far deeper than a recursive walk could go on the machine stack.
TEST(ConstraintNetworkTest, DeepChainIsWalkedWhole) {
  std::unique_ptr<tKqinstance> kq = com::ConstructEngineRecord(nullptr);
  InitConstraintNetwork(*kq);
  const int32_t trees = 50000;
  for (int32_t i = 1; i <= trees; ++i) {
    const kb::TItemId tree{0, 1000000 + i, 0};
    LinkConstraintItems(*kq, tree, {0, i, 0});
    LinkConstraintItems(*kq, tree, {0, i + 1, 0});
    FindConstraintNode(*kq, tree, false)->knowledge = true;
  }
  Walk w = WalkFrom(*kq, trees + 1);
  EXPECT_EQ(w.related.size(), static_cast<size_t>(2 * trees + 1));
  EXPECT_EQ(w.constrained.size(), static_cast<size_t>(trees));
  EXPECT_EQ(w.related.back().b, 1);  // the far end comes last
  FreeConstraintNetwork(*kq);
}

// ---- lists of identities -------------------------------------------------------

TEST(ConstraintNetworkTest, ItemIdListOperationsAndDisplayedItems) {
  kb::TItemIdList list;
  AddToItemIdList(list, {1, 5, 0}, true);
  AddToItemIdList(list, {2, 5, 0}, true);  // A is not compared
  AddToItemIdList(list, {0, 5, 3}, true);
  AddToItemIdList(list, {0, 5, 3}, false);
  EXPECT_EQ(list.size(), 3u);
  RemoveFromItemIdList(list, {0, 5, 3});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].c, 3);
  ClearItemIdList(list);
  EXPECT_TRUE(list.empty());
  // Counts beyond 16 bits.
  for (int32_t i = 1; i <= 70000; ++i) list.push_back({0, i, 0});
  EXPECT_TRUE(ItemIdListContains({0, 69999, 0}, list));
  EXPECT_FALSE(ItemIdListContains({0, 70001, 0}, list));
  ReleaseItemIdList(list);
  EXPECT_TRUE(list.empty());
  // The displayed-item list holds each item once.
  std::unique_ptr<tKqinstance> kq = com::ConstructEngineRecord(nullptr);
  AddDisplayedItem(*kq, {0, 5, 0});
  AddDisplayedItem(*kq, {3, 5, 0});
  EXPECT_EQ(Inference(*kq).displayedItems.size(), 1u);
  EXPECT_FALSE(ItemIdListContains({0, 1, 0}, list));
}

}  // namespace
}  // namespace kq::inference
