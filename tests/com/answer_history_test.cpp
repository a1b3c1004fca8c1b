// A consultation's answer history as a host sees it through the server
// object: the answers BACK returns to and the configuration string belong to
// the current pass, a cleared answer is an answer, answers given to items no
// control shows survive BACK, the dialog's exit procedure runs again in the
// replay, and the hierarchy log is the walk of the current pass.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "server/com/server_state.h"
#include "server/com/xserver.h"
#include "server/dialogs/control_kinds.h"
#include "server/dialogs/dialog_props.h"
#include "server/dialogs/testing.h"
#include "server/engine/instance.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/store/hierarchy_def.h"
#include "tests/support/block_writer.h"
#include "tests/support/dialog_writer.h"
#include "tests/support/history_apps.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"
#include "tests/support/temp_dir.h"

namespace kq::com {
namespace {

using namespace kq::testing;

enum : int32_t {
  kIncome = 21,  // list Low (31), High (32)
  kQty = 22,     // numeric, 2 decimals
  kDelivery = 23,
  kColour = 24,   // list Rot (41), Grün (42), Blau (43)
  kOptions = 25,  // multiple choice A (51), B (52)
  kGrid = 26,     // 2 x 2 numbers
  kUpd = 27,      // numeric, stamped by D1's exit procedure
  kKit = 28,      // the hierarchy's nodes: Kit > Tent, Stove, Lamp
  kTent,
  kStove,
  kLamp,
  kPacking = 35,
  kStamp = 40,  // D1's exit procedure: Upd = 100
  kD1 = 60,
  kD2,
  kD3,
};

kb::TItemId Id(int32_t b) {
  return {0, b, 0};
}

struct ShopOptions {
  // D1 shows Income, Qty and Delivery; without them only a text.
  bool d1Controls = true;
  bool stampOnExit = false;
  bool walkPacking = false;  // the agenda walks Packing between D1 and D2
};

std::string ShopApplication(const ShopOptions& o) {
  ApplicationWriter app;
  app.header().mainAgendaText = o.walkPacking ? "@DO D1\r\n@DO Packing\r\n@DO D2\r\n@DO D3\r\n"
                                              : "@DO D1\r\n@DO D2\r\n@DO D3\r\n";
  app.header().mainAgendaKind = kb::kProcedureCommands;
  AddListObject(app, kIncome, "Income", {{"Low", 31}, {"High", 32}});
  AddNumberObject(app, kQty, "Qty", 2);
  AddDateObject(app, kDelivery, "Delivery");
  AddListObject(app, kColour, "Colour", {{"Rot", 41}, {kGruen, 42}, {"Blau", 43}});
  AddListObject(app, kOptions, "Options", {{"A", 51}, {"B", 52}}, true);
  AddArrayBlock(app, kGrid, "Grid", 2, 2, 3, 1);
  AddNumberObject(app, kUpd, "Upd", 0);
  AddCommandProcedure(app, kStamp, "StampUpd", "@ASSIGN Upd = 100\r\n");
  AddSelectedNode(app, kKit, "Kit", {Id(kTent), Id(kStove), Id(kLamp)});
  AddSelectedNode(app, kTent, "Tent");
  AddSelectedNode(app, kStove, "Stove");
  AddSelectedNode(app, kLamp, "Lamp");
  kb::THierarchyDefinition packing;
  packing.name = "Packing";
  packing.root = Id(kKit);
  app.AddBlock(kPacking, kb::kBlockHierarchy, packing.name, HierarchyBytes(packing));

  const int32_t onExit = o.stampOnExit ? kStamp : 0;
  if (o.d1Controls)
    AddDialogBlock(app, kD1,
                   TextAndOkDialog("D1", "Bestellung",
                                   {ListOf(kIncome), NumberOf(kQty), DateOf(kDelivery)}, onExit));
  else
    AddDialogBlock(app, kD1, TextAndOkDialog("D1", "Bestellung", {}, onExit));
  AddDialogBlock(app, kD2, TextAndOkDialog("D2", "Bestellung", {ListOf(kColour)}));
  AddDialogBlock(app, kD3, TextAndOkDialog("D3", "Bestellung", {}));
  return app.Build().Build();
}

class AnswerHistoryTest : public ::testing::Test {
 protected:
  void TearDown() override { server_.UnloadApplication(); }
  tKqinstance& kq() { return server_.engine(); }

  void Load(const ShopOptions& o, const std::string& file = "shop.kqa") {
    ASSERT_EQ(server_.LoadApplication("BREMO", dir_.Write(file, ShopApplication(o)), false), 0);
    Server(kq()).clientVersion = 10;
  }
  // The dialog the stop shows ("D2"), or the stop itself when it is none.
  std::string Step(const std::string& reply) {
    std::string out;
    EXPECT_EQ(server_.Run(reply, out), 0) << out;
    if (!out.starts_with("DIALOG,")) return out;
    const size_t name = out.find(',', 7) + 1;  // after the sequence number
    return out.substr(name, out.find(',', name) - name);
  }
  void Set(const std::string& item, const std::string& value) {
    EXPECT_EQ(server_.SetValue(item, value), 0) << item << "=" << value;
  }
  // The value as GetValue gives it; "?" while it has none.
  std::string Value(const std::string& item) {
    std::string text;
    return server_.GetValue(item, text) == 0 ? text : "?";
  }
  std::string Cud(bool shortForm = false) {
    std::string text;
    EXPECT_EQ(server_.GetCUDstring(text, shortForm), 0);
    return text;
  }
  // Income and Qty at D1, Colour at D2: the pass waits at D3.
  void AnswerUpToD3() {
    ASSERT_EQ(Step(""), "D1");
    Set("Income", "High");
    Set("Qty", "7");
    ASSERT_EQ(Step("ACTION=OK"), "D2");
    Set("Colour", kGruen);
    ASSERT_EQ(Step("ACTION=OK"), "D3");
  }

  TempDir dir_;
  XServer server_;
};

// BACK never reaches into a pass that has ended, however it ended; the
// finished pass's configuration stays readable until the next one starts, and
// answers a host gives in between are the next pass's.
TEST_F(AnswerHistoryTest, TheAnswersBackReturnsToAreThoseOfTheCurrentPass) {
  const struct Case {
    const char* what;
    std::function<void()> leave;  // from D3 to the new pass's D1
    std::string cudAtD1;          // the configuration string there
    std::string qtyAfterBack;     // Qty when BACK from D2 shows D1 again
  } cases[] = {
      {"reset",
       [this] {
         EXPECT_EQ(server_.ResetApplication(), 0);
         EXPECT_EQ(Step(""), "D1");
       },
       "", "?"},
      // The items keep their values for the new pass; D1's OK records Qty as
      // this pass's answer.
      {"a run after the end",
       [this] {
         EXPECT_EQ(Step("ACTION=OK"), "END,1");
         EXPECT_EQ(Cud(true), std::string("Income=\"High\":Qty=7.00:Colour=\"") + kGruen + "\"");
         EXPECT_EQ(Step(""), "D1");
       },
       "", "\"7.00\""},
      {"again without the values", [this] { EXPECT_EQ(Step("ACTION=AGAIN_NODEFS"), "D1"); }, "",
       "?"},
      {"again with the values",
       [this] {
         EXPECT_EQ(Step("ACTION=AGAIN_DEFS"), "D1");
         Set("Qty", "");  // the new pass's own answer
       },
       "Qty=", "?"},
      {"an answer between the end and the next run",
       [this] {
         EXPECT_EQ(Step("ACTION=OK"), "END,1");
         Set("Qty", "3");
         EXPECT_EQ(Step(""), "D1");
       },
       "Qty=3.00", "\"3.00\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load({});
    AnswerUpToD3();
    c.leave();
    EXPECT_EQ(Cud(true), c.cudAtD1);
    Set("Income", "Low");
    EXPECT_EQ(Step("ACTION=OK"), "D2");
    EXPECT_EQ(Step("ACTION=BACK"), "D1");
    EXPECT_EQ(Value("Income"), "\"Low\"");
    EXPECT_EQ(Value("Colour"), "?");
    EXPECT_EQ(Value("Qty"), c.qtyAfterBack);
    EXPECT_EQ(Step("ACTION=OK"), "D2");
    EXPECT_EQ(Step("ACTION=BACK"), "D1");
    server_.UnloadApplication();
  }
}

// A reset empties the history at once: nothing of the reset pass is listed.
TEST_F(AnswerHistoryTest, AResetLeavesNoConfigurationBehind) {
  Load({});
  AnswerUpToD3();
  EXPECT_NE(Cud(), "");
  EXPECT_EQ(server_.ResetApplication(), 0);
  EXPECT_EQ(Cud(), "");
}

// SetValue "" clears an answer; the clearing is recorded, replayed and
// written as "Name=", which a run from the saved line takes back as cleared.
TEST_F(AnswerHistoryTest, AClearedAnswerStaysClearedThroughBackAndTheSavedLine) {
  Load({});
  ASSERT_EQ(Step(""), "D1");
  Set("Income", "High");
  Set("Qty", "5");
  Set("Delivery", "2024-04-01");
  for (const char* item : {"Income", "Qty"}) Set(item, "");
  ASSERT_EQ(Step("ACTION=OK"), "D2");
  Set("Colour", kGruen);
  ASSERT_EQ(Step("ACTION=OK"), "D3");
  const std::string saved = Cud(true);
  EXPECT_EQ(saved, std::string("Income=\"High\":Qty=5.00:Delivery=45383:Income=:Qty=:Colour=\"") +
                       kGruen + "\"");
  EXPECT_EQ(Cud(),
            std::string("Income=\"High\":Qty=5.00:Delivery=45383:Income=:Qty=:OK:Colour=\"") +
                kGruen + "\":OK");
  // However often it goes back, the history stays as it was.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(Step("ACTION=BACK"), "D2");
    EXPECT_EQ(Value("Income"), "?");
    EXPECT_EQ(Value("Qty"), "?");
    EXPECT_EQ(Value("Delivery"), "\"2024-04-01\"");
    EXPECT_EQ(Step("ACTION=BACK"), "D1");
    EXPECT_EQ(Value("Income"), "?");
    EXPECT_EQ(Value("Qty"), "?");
    EXPECT_EQ(Value("Colour"), "?");  // D2's answer waits for D2
    EXPECT_EQ(Step("ACTION=OK"), "D2");
    EXPECT_EQ(Value("Colour"), std::string("\"") + kGruen + "\"");
    EXPECT_EQ(Step("ACTION=OK"), "D3");
    EXPECT_EQ(Cud(true), saved);
  }

  // The saved line read back: a cleared answer replaces the earlier one.
  EXPECT_EQ(server_.ResetApplication(), 0);
  EXPECT_EQ(Step("CUD:" + saved), "D1");
  EXPECT_EQ(Value("Income"), "?");
  EXPECT_EQ(Value("Qty"), "?");
  EXPECT_EQ(Value("Delivery"), "\"2024-04-01\"");
  EXPECT_EQ(Value("Colour"), std::string("\"") + kGruen + "\"");
}

// A tied item that lost its value by other means than the client's answer is
// recorded as cleared when its dialog is confirmed, since the pass recorded a
// value for it before.
TEST_F(AnswerHistoryTest, ATiedItemUnknownAtOkIsRecordedAsCleared) {
  Load({});
  ASSERT_EQ(Step(""), "D1");
  Set("Qty", "5");
  EXPECT_EQ(server_.Execute("@CLEAR Qty\r\n"), 0);
  ASSERT_EQ(Value("Qty"), "?");
  ASSERT_EQ(Step("ACTION=OK"), "D2");
  EXPECT_EQ(Cud(), "Qty=5.00:Qty=:OK");
  EXPECT_EQ(Step("ACTION=BACK"), "D1");
  EXPECT_EQ(Value("Qty"), "?");
  // Confirmed again without a value: the clearing is recorded already.
  EXPECT_EQ(Step("ACTION=OK"), "D2");
  EXPECT_EQ(Cud(), "Qty=5.00:Qty=:OK");
}

// Embedding hosts and thin clients answer items the shown dialog has no
// control for: every answer stays through any number of BACKs unless a later
// one replaced it.
TEST_F(AnswerHistoryTest, HostAnswersToItemsWithoutControlsSurviveBack) {
  ShopOptions o;
  o.d1Controls = false;
  Load(o);
  const std::vector<std::pair<std::string, std::string>> given = {
      {"Options", "[\"A\",\"B\"]"}, {"Delivery", "2024-04-01"}, {"Qty", "2.5"},
      {"Grid", "1.5,2,-3,4"},       {"Colour", kGruen},
  };
  const std::vector<std::pair<std::string, std::string>> held = {
      {"Options", "\"A\",\"B\""},
      {"Delivery", "\"2024-04-01\""},
      {"Qty", "\"2.50\""},
      {"Grid", "\"1.5\",\"2.0\",\"-3.0\",\"4.0\""},
      {"Colour", std::string("\"") + kGruen + "\""},
  };
  const auto expectHeld = [&] {
    for (const auto& [item, value] : held) EXPECT_EQ(Value(item), value) << item;
  };
  // The buttons a step offers: BACK only past a confirmed step, however many
  // answers the first step holds.
  const auto buttons = [&] {
    std::string text, title, params;
    EXPECT_EQ(server_.GetReportInfo("Qty", text, title, params), 0);
    return params;
  };
  ASSERT_EQ(Step(""), "D1");
  for (const auto& [item, value] : given) Set(item, value);
  expectHeld();
  EXPECT_EQ(buttons(), "OK,EXIT");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(Step("ACTION=OK"), "D2");
    expectHeld();
    EXPECT_EQ(buttons(), "OK,BACK,EXIT");
    ASSERT_EQ(Step("ACTION=BACK"), "D1");
    expectHeld();
    EXPECT_EQ(buttons(), "OK,EXIT");
  }
  // An answer given while D2 shows, then BACK past it: D1 shows what it was
  // given, and D2 shows its answer again when it comes.
  ASSERT_EQ(Step("ACTION=OK"), "D2");
  Set("Qty", "3");
  ASSERT_EQ(Step("ACTION=BACK"), "D1");
  EXPECT_EQ(Value("Qty"), "\"2.50\"");
  ASSERT_EQ(Step("ACTION=OK"), "D2");
  EXPECT_EQ(Value("Qty"), "\"3.00\"");
  ASSERT_EQ(Step("ACTION=OK"), "D3");
  EXPECT_EQ(Value("Qty"), "\"3.00\"");
  EXPECT_EQ(Value("Options"), "\"A\",\"B\"");
}

// A selection made through the object members (the object grid, a thin
// client's list field) is an answer like SetValue's: kept through BACK,
// cleared as given.
TEST_F(AnswerHistoryTest, SelectionsByRowAreAnswersBackKeeps) {
  Load({});
  ASSERT_EQ(Step(""), "D1");
  EXPECT_EQ(server_.SetUSCselection("Income", 1), 0);  // rows count from 0: High
  EXPECT_EQ(server_.SetUSCselections("Options", "2,1"), 0);
  ASSERT_EQ(Step("ACTION=OK"), "D2");
  EXPECT_EQ(server_.SetUSCselection("Colour", 1), 0);
  ASSERT_EQ(Step("ACTION=BACK"), "D1");
  EXPECT_EQ(Value("Income"), "\"High\"");
  EXPECT_EQ(Value("Options"), "\"B\",\"A\"");  // in the order chosen
  ASSERT_EQ(Step("ACTION=OK"), "D2");
  EXPECT_EQ(Value("Colour"), std::string("\"") + kGruen + "\"");
  EXPECT_EQ(server_.SetUSCselection("Colour", -1), 0);
  EXPECT_EQ(server_.SetUSCselections("Options", ""), 0);
  const std::string cleared = Value("Options");
  ASSERT_EQ(Step("ACTION=OK"), "D3");
  ASSERT_EQ(Step("ACTION=BACK"), "D2");
  EXPECT_EQ(Value("Colour"), "?");
  EXPECT_EQ(Value("Options"), cleared);
  EXPECT_EQ(Value("Income"), "\"High\"");
}

// The replay runs what the live pass ran: D1's exit procedure stamps Upd
// again, and only once D1 is confirmed again.
TEST_F(AnswerHistoryTest, TheExitProcedureRunsAgainInTheReplay) {
  ShopOptions o;
  o.stampOnExit = true;
  Load(o);
  ASSERT_EQ(Step(""), "D1");
  EXPECT_EQ(Value("Upd"), "?");
  Set("Qty", "4");
  ASSERT_EQ(Step("ACTION=OK"), "D2");
  EXPECT_EQ(Value("Upd"), "\"100\"");
  ASSERT_EQ(Step("ACTION=OK"), "D3");
  EXPECT_EQ(Cud(), "Qty=4.00:PROC=StampUpd:OK:OK");
  EXPECT_EQ(Step("ACTION=BACK"), "D2");
  EXPECT_EQ(Value("Upd"), "\"100\"");
  EXPECT_EQ(Step("ACTION=BACK"), "D1");  // D1 is not confirmed yet
  EXPECT_EQ(Value("Upd"), "?");
  EXPECT_EQ(Value("Qty"), "\"4.00\"");
  EXPECT_EQ(Step("ACTION=OK"), "D2");
  EXPECT_EQ(Value("Upd"), "\"100\"");
  EXPECT_EQ(Cud(), "Qty=4.00:PROC=StampUpd:OK");

  // The full form read back as a saved line: the procedure entry is passed
  // over, the answers taken.
  const std::string saved = Cud();
  EXPECT_EQ(server_.ResetApplication(), 0);
  EXPECT_EQ(Step("CUD:" + saved), "D1");
  EXPECT_EQ(Value("Qty"), "\"4.00\"");
  EXPECT_EQ(Value("Upd"), "?");
}

// The hierarchy log is the walk of the current pass: BACK's replay walks it
// again in place of the old walk, a new pass, a reset and a load start it
// empty, and after the end it stays readable until the next pass begins.
TEST_F(AnswerHistoryTest, TheHierarchyLogIsTheWalkOfTheCurrentPass) {
  ShopOptions o;
  o.walkPacking = true;
  Load(o);
  const auto count = [&] { return Value("HIERARCHY.COUNT"); };
  ASSERT_EQ(Step(""), "D1");
  EXPECT_EQ(count(), "\"0\"");
  ASSERT_EQ(Step("ACTION=OK"), "D2");
  EXPECT_EQ(count(), "\"4\"");
  ASSERT_EQ(Step("ACTION=OK"), "D3");
  EXPECT_EQ(Step("ACTION=BACK"), "D2");
  EXPECT_EQ(count(), "\"4\"");
  EXPECT_EQ(Step("ACTION=BACK"), "D1");
  EXPECT_EQ(count(), "\"0\"");
  ASSERT_EQ(Step("ACTION=OK"), "D2");
  ASSERT_EQ(Step("ACTION=OK"), "D3");
  EXPECT_EQ(count(), "\"4\"");
  EXPECT_EQ(Step("ACTION=OK"), "END,1");
  EXPECT_EQ(count(), "\"4\"");

  EXPECT_EQ(Step(""), "D1");  // a new pass
  EXPECT_EQ(count(), "\"0\"");
  ASSERT_EQ(Step("ACTION=OK"), "D2");
  EXPECT_EQ(count(), "\"4\"");
  EXPECT_EQ(Step("ACTION=AGAIN_NODEFS"), "D1");
  EXPECT_EQ(count(), "\"0\"");
  ASSERT_EQ(Step("ACTION=OK"), "D2");
  EXPECT_EQ(count(), "\"4\"");

  EXPECT_EQ(server_.ResetApplication(), 0);
  EXPECT_EQ(count(), "\"0\"");
  ASSERT_EQ(Step(""), "D1");
  ASSERT_EQ(Step("ACTION=OK"), "D2");
  EXPECT_EQ(count(), "\"4\"");

  // Another application loaded into the object, then this one again.
  ShopOptions plain;
  ASSERT_EQ(
      server_.LoadApplication("BREMO", dir_.Write("plain.kqa", ShopApplication(plain)), false), 0);
  EXPECT_EQ(count(), "\"0\"");
  Load(o);
  ASSERT_EQ(Step(""), "D1");
  ASSERT_EQ(Step("ACTION=OK"), "D2");
  ASSERT_EQ(Step("ACTION=OK"), "D3");
  EXPECT_EQ(Step("ACTION=OK"), "END,1");
  EXPECT_EQ(server_.UnloadApplication(), 0);
  Load(o);
  EXPECT_EQ(count(), "\"0\"");
}

}  // namespace
}  // namespace kq::com
