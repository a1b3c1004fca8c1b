// Running a hierarchy over a small bicycle (Bike > Frame, Wheels, Lights):
// which nodes are selected, what the hierarchy log records, exit events that
// deselect, nested hierarchies, chaining, and child lists that contain their
// own object.
#include "server/inference/hierarchy_traversal.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "server/com/app_loader.h"
#include "server/commands/upcalls.h"
#include "server/dialogs/watchdog.h"
#include "server/engine/instance.h"
#include "server/inference/hierarchy_log.h"
#include "server/kb/items/hierarchy_tree.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_events.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/model/value_list.h"
#include "server/kb/runtime/engine_thread.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "tests/support/block_writer.h"
#include "tests/support/fake_client.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/loan_app.h"
#include "tests/support/object_writer.h"
#include "tests/support/temp_dir.h"

namespace kq::inference {
namespace {

using namespace kq::testing;

enum : int32_t {
  kBike = 100,    // list Road/Mountain, isSelected Yes, a logged Weight of 9.5
  kFrame = 101,   // boolean
  kWheels = 102,  // multi-select list Front/Rear
  kLights = 103,  // boolean, isSelected Yes
  kFork = 104,    // numeric child of Frame
  kRim = 105,     // list, root of WheelSet
  kSpoke = 106,   // numeric child of Rim
  kBikeParts = 110,
  kWheelSet = 111,
  kModule = 120,  // a knowledge module "Saddles"
};

constexpr int32_t kYes = 1, kNo = 2, kKnowledge = 3;
constexpr kb::TItemId kModuleId{0, kModule, 7};

kb::TItemId Id(int32_t b) {
  return {0, b, 0};
}

struct BikeOptions {
  int32_t frameSelected = kYes;
  int32_t wheelsSelected = kYes;
  std::string frameEnter;  // OnHierarchyEnter code of Frame
  std::string frameExit;   // OnHierarchyExit code of Frame
  bool frameHoldsFork = false;
  bool frameHoldsItself = false;
  bool wheelsHoldWheelSet = false;
  bool rimHoldsBikeParts = false;
  bool bikeHoldsModule = false;
  // Frame's decision tree tests Bike: Road makes it true, Mountain false.
  bool frameTreeOnBike = false;
  // Values given before the run ("+" joins several); empty leaves the item
  // unknown, so the walk asks for it.
  std::string bike = "Road";
  std::string wheels = "Front+Rear";
};

void AddObject(ApplicationWriter& app, int32_t id, const kb::TUSCObject& obj, bool multi = false) {
  app.AddBlock(id, kb::kBlockObject, obj.name, ObjectRecordBytes(obj),
               ObjectSubKind(obj.valueKind, multi));
}

void AddEvent(kb::TUSCObject& obj, uint8_t number, const std::string& name,
              const std::string& code) {
  if (code.empty()) return;
  SetObjectBool(obj, kb::kPropHasEvents, true);
  kb::AddUSCEvent(obj, name, number, "");
  kb::SetUSCEventCode(obj, number, code);
}

void AddHierarchy(ApplicationWriter& app, int32_t id, const std::string& name, int32_t root) {
  kb::THierarchyDefinition def;
  def.name = name;
  def.root = Id(root);
  app.AddBlock(id, kb::kBlockHierarchy, def.name, HierarchyBytes(def));
}

ApplicationWriter BikeApplication(const BikeOptions& o) {
  ApplicationWriter app;
  kb::TUSCObject bike = NewObject("Bike", kb::kValueList);
  kb::AddUSCValue(bike, "Road", 1);
  kb::AddUSCValue(bike, "Mountain", 2);
  SetObjectEnum(bike, kb::kPropIsSelected, kYes);
  kb::TUSCProperty& weight = kb::AddObjectProperty(bike, "Weight", "", 1, 0, 0, 0, kb::kPropFloat,
                                                   kb::FloatType(2), 0, 0, 1);
  kb::SetUSCFloat(kb::ObjectBlock(bike), weight, 9.5);
  bike.children = {Id(kFrame), Id(kWheels), Id(kLights)};
  if (o.bikeHoldsModule) bike.children.insert(bike.children.begin(), kModuleId);
  AddObject(app, kBike, bike);

  kb::TUSCObject frame = NewObject("Frame", kb::kValueBoolean);
  SetObjectEnum(frame, kb::kPropIsSelected, o.frameSelected);
  AddEvent(frame, kb::kEventOnHierarchyEnter, "OnHierarchyEnter", o.frameEnter);
  AddEvent(frame, kb::kEventOnHierarchyExit, "OnHierarchyExit", o.frameExit);
  if (o.frameHoldsFork) frame.children.push_back(Id(kFork));
  if (o.frameHoldsItself) frame.children.push_back(Id(kFrame));
  if (o.frameTreeOnBike) {
    TestNode(frame.tree, kBike);
    Outcome(ValueBranch(frame.tree, {1}), {1});
    Outcome(ValueBranch(frame.tree, {2}), {2});
    MakeTreeKnowledge(frame);
  }
  AddObject(app, kFrame, frame);

  kb::TUSCObject wheels = NewObject("Wheels", kb::kValueList);
  kb::AddUSCValue(wheels, "Front", 1);
  kb::AddUSCValue(wheels, "Rear", 2);
  SetObjectBool(wheels, kb::kPropMultiSelect, true);
  SetObjectEnum(wheels, kb::kPropIsSelected, o.wheelsSelected);
  if (o.wheelsHoldWheelSet) wheels.children.push_back(Id(kWheelSet));
  AddObject(app, kWheels, wheels, true);

  kb::TUSCObject lights = NewObject("Lights", kb::kValueBoolean);
  SetObjectEnum(lights, kb::kPropIsSelected, kYes);
  AddObject(app, kLights, lights);

  AddObject(app, kFork, NewObject("Fork", kb::kValueNumeric));

  kb::TUSCObject rim = NewObject("Rim", kb::kValueList);
  kb::AddUSCValue(rim, "Alu", 1);
  SetObjectEnum(rim, kb::kPropIsSelected, kYes);
  rim.children = {Id(kSpoke)};
  if (o.rimHoldsBikeParts) rim.children.push_back(Id(kBikeParts));
  AddObject(app, kRim, rim);
  AddObject(app, kSpoke, NewObject("Spoke", kb::kValueNumeric));

  AddHierarchy(app, kBikeParts, "BikeParts", kBike);
  AddHierarchy(app, kWheelSet, "WheelSet", kRim);
  app.store().SetModules({{"Saddles", kModuleId}});
  app.header().modules = {kModuleId};
  return app;
}

// The log, one line per entry: depth, hierarchy, node, then its records as
// name#valueNumber=text.
std::vector<std::string> LogLines(tKqinstance& kq) {
  std::vector<std::string> lines;
  for (const tHierarchyLogEntry& e : GetHierarchyLog(kq).entries) {
    std::string line = std::to_string(e.depth) + " " + e.hierarchyName + " " + e.nodeName;
    for (const tLoggedProperty& p : e.props) {
      std::string text;
      FormatLoggedValue(p, true, text);
      line += " " + p.name + "#" + std::to_string(p.valueNumber) + "=" + text;
    }
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> ChildNames(tKqinstance& kq, const kb::THierarchyNode& node) {
  std::vector<std::string> names;
  for (const kb::THierarchyNode& child : node.children) {
    std::string name;
    kb::GetItemNameById(kq, child.item, name);
    names.push_back(name);
  }
  return names;
}

// The stop the client sees when an attribute is asked through its own dialog.
std::string Asked(const std::string& name) {
  return "DIALOG," + name + "," + name + ",NORMAL,";
}

class HierarchyRun {
 public:
  explicit HierarchyRun(const BikeOptions& options) : app_(BikeApplication(options)) {
    EXPECT_EQ(app_.status(), com::kLoadOk);
    Give(kBike, options.bike);
    Give(kWheels, options.wheels);
  }
  ~HierarchyRun() { kb::StopEngineThread(kq()); }
  tKqinstance& kq() { return app_.kq(); }

  // Runs a hierarchy on the engine thread; the client answers the stops with
  // `replies`, then OK (which leaves an asked attribute without a value).
  int16_t Run(int32_t hierarchy = kBikeParts, std::vector<std::string> replies = {}) {
    int16_t status = -1;
    pass = RunOnEngine(
        kq(),
        [&](tKqinstance& k) {
          // As at the start of a run: the client has just answered.
          dialogs::ResetWatchdogTimer(k);
          status = RunHierarchy(k, Id(hierarchy), nullptr);
        },
        std::move(replies));
    return status;
  }

  kb::THierarchyNode& Root(int32_t hierarchy = kBikeParts) {
    return *kb::GetHierarchyById(kq(), Id(hierarchy));
  }

  kb::TItemRef Ref(int32_t id) {
    kb::TItemRef ref;
    EXPECT_TRUE(kb::FindItemById(kq(), Id(id), ref)) << id;
    return ref;
  }

  // Gives the item the values named ("+"-joined for several), as the client
  // would have before the run; a known value is not inferred again.
  void Give(int32_t id, const std::string& values) {
    if (values.empty()) return;
    kb::TValueList list;
    list.mode = kb::kValueListNames;
    size_t start = 0;
    for (size_t plus; (plus = values.find('+', start)) != std::string::npos; start = plus + 1)
      kb::AddToValueList(list, 0, values.substr(start, plus - start), 0);
    kb::AddToValueList(list, 0, values.substr(start), 0);
    kb::AssignUSCValues(kq(), Ref(id), list, true);
  }
  void GiveBoolean(int32_t id, bool value) { kb::SetBooleanValue(kq(), Ref(id), value, true); }

  std::string BooleanOf(int32_t id) {
    const kb::TItemRef ref = Ref(id);
    bool value = false;
    if (!kb::IsItemKnown(kq(), ref) || !kb::GetBooleanValue(kq(), ref, value)) return "unknown";
    return value ? "TRUE" : "FALSE";
  }
  bool Known(int32_t id) { return kb::IsItemKnown(kq(), Ref(id)); }

  PassOutcome pass;

 private:
  LoadedApplication app_;
};

const char* const kBikeLine = "0 BikeParts Bike Weight#0=9.50 #1=Road ItemName#1=Road";
const char* const kLightsLine = "1 BikeParts Lights #1=TRUE Value#1=Yes";

TEST(HierarchyTraversalTest, NodesAreSelectedByYesNoAndKnowledge) {
  struct Case {
    std::string label;
    int32_t frame, wheels;
    bool frameTree;
    std::string bike, wheelValues;
    std::vector<std::string> log;
    std::vector<std::string> stops;  // what the client was asked
    std::vector<std::string> children;
    std::string frameValue;
  };
  const std::vector<Case> cases = {
      // Yes on a boolean is not inferred (nor asked) and makes it true; No
      // prunes the node, and the siblings after it are still visited.
      {"yes-no",
       kYes,
       kNo,
       false,
       "Road",
       "Front+Rear",
       {kBikeLine, "1 BikeParts Frame #1=TRUE Value#1=Yes", kLightsLine},
       {},
       {"Frame", "Lights"},
       "TRUE"},
      // Yes on a list derives its value; several selected values are logged
      // one by one.
      {"no-yes",
       kNo,
       kYes,
       false,
       "Road",
       "Front+Rear",
       {kBikeLine, "1 BikeParts Wheels #1=Front ItemName#1=Front #2=Rear ItemName#2=Rear",
        kLightsLine},
       {},
       {"Wheels", "Lights"},
       "FALSE"},
      // Knowledge derives the boolean; true selects, false does not.
      {"knowledge-true",
       kKnowledge,
       kNo,
       true,
       "Road",
       "",
       {kBikeLine, "1 BikeParts Frame #1=TRUE Value#1=Yes", kLightsLine},
       {},
       {"Frame", "Lights"},
       "TRUE"},
      {"knowledge-false",
       kKnowledge,
       kNo,
       true,
       "Mountain",
       "",
       {"0 BikeParts Bike Weight#0=9.50 #1=Mountain ItemName#1=Mountain", kLightsLine},
       {},
       {"Lights"},
       "FALSE"},
      // Without knowledge the attribute is asked; still unknown after the
      // answer: not selected, and the boolean says so.
      {"knowledge-unknown",
       kKnowledge,
       kNo,
       false,
       "Road",
       "",
       {kBikeLine, kLightsLine},
       {Asked("Frame")},
       {"Lights"},
       "FALSE"},
      // A list selected by Yes without a value is asked for too, and stays
      // selected when the answer gives none.
      {"asked",
       kNo,
       kYes,
       false,
       "",
       "",
       {"0 BikeParts Bike Weight#0=9.50", "1 BikeParts Wheels", kLightsLine},
       {Asked("Bike"), Asked("Wheels")},
       {"Wheels", "Lights"},
       "FALSE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BikeOptions options;
    options.frameSelected = c.frame;
    options.wheelsSelected = c.wheels;
    options.frameTreeOnBike = c.frameTree;
    options.bike = c.bike;
    options.wheels = c.wheelValues;
    HierarchyRun run(options);
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.pass.end, "END,1");
    EXPECT_EQ(LogLines(run.kq()), c.log);
    EXPECT_EQ(run.pass.stops, c.stops);
    EXPECT_EQ(ChildNames(run.kq(), run.Root()), c.children);
    EXPECT_EQ(run.BooleanOf(kFrame), c.frameValue);
    EXPECT_EQ(GetHierarchyLog(run.kq()).depth, 0);
  }
}

TEST(HierarchyTraversalTest, AnExitEventThatDeselectsDropsTheNodeAndItsChildrenFromTheLog) {
  BikeOptions options;
  options.frameSelected = kKnowledge;
  options.frameTreeOnBike = true;
  options.wheelsSelected = kNo;
  options.frameHoldsFork = true;
  options.frameExit = "@ASSIGN SELF = 1 = 2\r\n";
  HierarchyRun run(options);
  // Fork is asked below Frame before the exit event runs.
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(run.pass.stops, (std::vector<std::string>{Asked("Fork")}));
  EXPECT_EQ(run.BooleanOf(kFrame), "FALSE");
  // Frame and its Fork were logged before the exit event ran.
  EXPECT_EQ(GetHierarchyLog(run.kq()).serialCounter, 4);
  EXPECT_EQ(LogLines(run.kq()), (std::vector<std::string>{kBikeLine, kLightsLine}));
  EXPECT_EQ(ChildNames(run.kq(), run.Root()), (std::vector<std::string>{"Lights"}));

  // A second run starts from a fresh tree and appends to the log.
  run.GiveBoolean(kFrame, true);
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(GetHierarchyLog(run.kq()).serialCounter, 8);
  EXPECT_EQ(LogLines(run.kq()).size(), 4u);
  EXPECT_EQ(run.BooleanOf(kFrame), "FALSE");
}

TEST(HierarchyTraversalTest, EnterEventsRunBeforeSelectionAndMayForbidAsking) {
  // The enter event runs first and may decide for itself; "@DOSELF, 1" in it
  // says the value is derived without asking, so an attribute still unknown
  // is left so and not selected.
  struct Case {
    std::string label;
    std::string enter;
    std::vector<std::string> stops;
    std::vector<std::string> log;
    std::string frameValue;
  };
  const std::vector<Case> cases = {
      {"decided by the event",
       "@REM @doself, 1\r\n@ASSIGN SELF = 1 = 1\r\n",
       {},
       {kBikeLine, "1 BikeParts Frame #1=TRUE Value#1=Yes", kLightsLine},
       "TRUE"},
      {"no asking", "@REM @doself, 1\r\n", {}, {kBikeLine, kLightsLine}, "FALSE"},
      {"asked", "@REM @doself, 0\r\n", {Asked("Frame")}, {kBikeLine, kLightsLine}, "FALSE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BikeOptions options;
    options.frameSelected = kKnowledge;
    options.wheelsSelected = kNo;
    options.frameEnter = c.enter;
    HierarchyRun run(options);
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.pass.stops, c.stops);
    EXPECT_EQ(LogLines(run.kq()), c.log);
    EXPECT_EQ(run.BooleanOf(kFrame), c.frameValue);
  }
}

TEST(HierarchyTraversalTest, ANestedHierarchyIsWalkedInPlaceUnderItsOwnName) {
  BikeOptions options;
  options.frameSelected = kNo;
  options.wheelsHoldWheelSet = true;
  options.bike = options.wheels = "";
  HierarchyRun run(options);
  // Every node without a value is asked in walk order; the answers give none.
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(run.pass.stops, (std::vector<std::string>{Asked("Bike"), Asked("Wheels"), Asked("Rim"),
                                                      Asked("Spoke")}));
  EXPECT_EQ(LogLines(run.kq()), (std::vector<std::string>{
                                    "0 BikeParts Bike Weight#0=9.50",
                                    "1 BikeParts Wheels",
                                    "2 WheelSet Rim",
                                    "3 WheelSet Spoke",
                                    "1 BikeParts Lights #1=TRUE Value#1=Yes",
                                }));
  // The node stands for WheelSet's root object now.
  const kb::THierarchyNode& wheels = run.Root().children.at(0);
  EXPECT_EQ(ChildNames(run.kq(), wheels), (std::vector<std::string>{"Rim"}));
  EXPECT_EQ(ChildNames(run.kq(), wheels.children.at(0)), (std::vector<std::string>{"Spoke"}));
  EXPECT_EQ(GetHierarchyLog(run.kq()).entries[2].nodeItem.b, kRim);
}

TEST(HierarchyTraversalTest, AnItemThatIsNoHierarchyFails) {
  BikeOptions options;
  options.bike = "";
  HierarchyRun run(options);
  EXPECT_EQ(run.Run(kBike), 1);
  EXPECT_TRUE(LogLines(run.kq()).empty());
  EXPECT_TRUE(run.pass.stops.empty());
  EXPECT_FALSE(run.Known(kBike));
}

TEST(HierarchyTraversalTest, AChildListThatHoldsItsOwnObjectEnds) {
  // Frame's children hold Frame. Every instance of Frame shares its value, so
  // once Frame is selected the walk would go on for ever: it stops at the
  // depth cap with a runtime error on the object, the log's level back where
  // it was. Unselected, Frame ends the walk below it at once.
  struct Case {
    int32_t selected;
    std::string bike;  // Frame's knowledge: Road true, Mountain false
    int16_t status;
    size_t logged;
  };
  const std::vector<Case> cases = {
      {kYes, "Road", 1, kHierarchyDepthMax},
      {kKnowledge, "Road", 1, kHierarchyDepthMax},
      {kKnowledge, "Mountain", 0, 2},  // Bike and Lights
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected);
    BikeOptions options;
    options.frameHoldsItself = true;
    options.frameSelected = c.selected;
    options.frameTreeOnBike = true;
    options.bike = c.bike;
    options.wheelsSelected = kNo;
    HierarchyRun run(options);
    EXPECT_EQ(run.Run(), c.status);
    EXPECT_EQ(LogLines(run.kq()).size(), c.logged);
    EXPECT_EQ(GetHierarchyLog(run.kq()).depth, 0);
    if (c.status == 0) {
      EXPECT_TRUE(run.pass.stops.empty());
      continue;
    }
    ASSERT_FALSE(run.pass.stops.empty());
    EXPECT_EQ(run.pass.stops.back(), "Error,Error: Invalid object\r\nObject: Frame");
  }
}

TEST(HierarchyTraversalTest, AHierarchyNestedInItselfIsNotEnteredAgain) {
  BikeOptions options;
  options.frameSelected = kNo;
  options.wheelsHoldWheelSet = true;
  options.rimHoldsBikeParts = true;
  HierarchyRun run(options);
  run.Give(kRim, "Alu");
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    GetHierarchyLog(run.kq()).entries.clear();
    EXPECT_EQ(run.Run(), 0);
    // Only Spoke has no value; BikeParts is not walked again below Rim.
    EXPECT_EQ(run.pass.stops, (std::vector<std::string>{Asked("Spoke")}));
    EXPECT_EQ(LogLines(run.kq()).size(), 5u);
    const kb::THierarchyNode& rim = run.Root().children.at(0).children.at(0);
    EXPECT_EQ(ChildNames(run.kq(), rim), (std::vector<std::string>{"Spoke"}));
  }
}

TEST(HierarchyTraversalTest, AModuleNodeChainsToTheModule) {
  BikeOptions options;
  options.bikeHoldsModule = true;
  options.frameSelected = kNo;
  options.wheelsSelected = kNo;
  HierarchyRun run(options);
  // Not in the map folder: not exported.
  EXPECT_EQ(run.Run(), 1);
  ASSERT_FALSE(run.pass.stops.empty());
  EXPECT_EQ(run.pass.stops.back(), "Error,Chain error : sub KQA not exported");

  TempDir maps;
  maps.Write("Saddles.KQA", "x");
  run.kq().app.mapPath = maps.path() + "/";
  // Not an application file: the chain fails.
  EXPECT_EQ(run.Run(), 1);
  EXPECT_EQ(run.pass.stops.back(), "Error,Error chaining to : Saddles.KQA");

  // A module application with nothing to ask runs and comes back.
  kq::testing::ApplicationWriter saddles;
  maps.Write("Saddles.KQA", saddles.Build().Build());
  EXPECT_EQ(run.Run(), 0);
  // The module node stays, without children, and is not logged.
  EXPECT_EQ(ChildNames(run.kq(), run.Root()).size(), 2u);
  EXPECT_TRUE(run.Root().children.at(0).children.empty());
}

TEST(HierarchyTraversalTest, DoSelfIsFoundWhateverTheBlanksAndCase) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"@DOSELF,1", true},  {"@ doself , 1\r\n", true}, {"x\t@DoSelf,\t1", true},
      {"@DOSELF,0", false}, {"@DOSELF 1", false},       {"", false},
      {"@DOSELF,12", true},  // the text is searched, not parsed
  };
  for (const auto& [code, expected] : cases) EXPECT_EQ(HasDoSelf(code), expected) << code;
}

}  // namespace
}  // namespace kq::inference
