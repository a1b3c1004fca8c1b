// The dialog request as the client sees it: the "DIALOG," stop, the requests
// served while the dialog is open with the suffixes of their re-sends, and
// what a confirmation does (the exit procedure, answers recorded for BACK).
#include "server/dialogs/dialog_request.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "server/com/app_loader.h"
#include "server/com/run_driver.h"
#include "server/com/server_state.h"
#include "server/commands/command_runner.h"
#include "server/commands/upcalls.h"
#include "server/dialogs/control_kinds.h"
#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_info.h"
#include "server/dialogs/dialog_props.h"
#include "server/dialogs/dialog_state.h"
#include "server/dialogs/stops.h"
#include "server/dialogs/testing.h"
#include "server/engine/instance.h"
#include "server/inference/back_stack.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_events.h"
#include "server/kb/model/usc_object.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/runtime/engine_thread.h"
#include "server/kb/store/procedure_record.h"
#include "server/kb/values/item_values_read.h"
#include "server/proclang/proc_context.h"
#include "tests/support/block_writer.h"
#include "tests/support/example_app.h"
#include "tests/support/fake_client.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"

namespace kq::dialogs {
namespace {

using namespace kq::testing;

enum : int32_t {
  kRecalc = 200,    // macro: nothing
  kRetitle = 201,   // macro: changes a property of a control of the dialog
  kEnter = 202,     // OnEnter: Size = 10
  kLeave = 203,     // OnExit: Size = 99
  kCanExit = 204,   // OnCanExit: returns 1
  kExitZero = 205,  // the dialog exit procedure: returns 0
  kExitOne = 206,   // returns 1
  kAgain = 207,     // macro: asks the dialog again (nested)
  kStray = 208,     // a procedure the dialog does not offer
  kGauge = 210,     // object with an OnUpdate event returning 5
  kPage = 211,      // the first page's OnEnter: Size = 7
};

constexpr kb::TItemId kOrder{0, kFxDialog, 0};
constexpr kb::TItemId kSize{0, kFxSize, 0};
constexpr kb::TItemId kNone{};

// Order: a list tied to Car, the macro buttons, a tab control whose first
// page is entered, the dialog's own events.
TDialogDef RequestDialog() {
  TDialogDef def;
  InitDialogDefinition(def);
  def.name = "Order";
  std::vector<TDialogControl>& top = *GetControlListProp(def.props, kKeyControls);
  auto add = [&](uint8_t kind, const char* name) -> TDialogPropList& {
    const int32_t id = CreateControl(def.props, def.props, top, kind, 0, 0, 0, 0, 0);
    TDialogControl& c = *FindControlRecord(top, id);
    c.name = name;
    return c.props;
  };
  SetTiedItemProp(add(kControlKindList, "Cars"), kKeyTiedItem, {0, kFxCar, 0});
  for (auto [id, name] : {std::pair{kRecalc, "Recalc"}, {kRetitle, "Retitle"}, {kAgain, "Again"}}) {
    TDialogPropList& b = add(kControlKindButton, name);
    SetChoiceIndex(b, kKeyButtonType, kButtonMacro);
    SetTiedItemProp(b, kKeyMacro, {0, id, 0});
  }
  SetTiedItemProp(add(kControlKindList, "Gauges"), kKeyTiedItem, {0, kGauge, 0});
  const int32_t tabs = AddControl(&def.props, top, 0, "Tabs", kControlKindTab);
  TDialogControl& tab = *FindControlRecord(top, tabs);
  const std::string captions[] = {"One", "Two"};
  InitTabControlProps(tab.props, captions);
  SetTiedItemProp((*TabPagesOf(tab))[0].props, kKeyPageOnEnter, {0, kPage, 0});
  SetTiedItemProp(def.props, kKeyOnEnter, {0, kEnter, 0});
  SetTiedItemProp(def.props, kKeyOnExit, {0, kLeave, 0});
  return def;
}

ApplicationWriter RequestApplication(bool canExit) {
  TDialogDef def = RequestDialog();
  if (canExit) SetTiedItemProp(def.props, kKeyOnCanExit, {0, kCanExit, 0});
  ApplicationWriter app = ItemTableApplication(def);
  AddCommandProcedure(app, kRecalc, "Recalc", "@REM nothing to do\r\n");
  AddCommandProcedure(app, kRetitle, "Retitle", "@ASSIGN Order.Recalc.Caption = 'Again'\r\n");
  AddCommandProcedure(app, kEnter, "Enter", "@ASSIGN Size = 10\r\n");
  AddCommandProcedure(app, kLeave, "Leave", "@ASSIGN Size = 99\r\n");
  AddCommandProcedure(app, kCanExit, "CanExit", "FUNCTION ():N\r\n@RETURN 1\r\n");
  AddCommandProcedure(app, kExitZero, "ExitZero", "FUNCTION ():N\r\n@RETURN 0\r\n");
  AddCommandProcedure(app, kExitOne, "ExitOne", "FUNCTION ():N\r\n@RETURN 1\r\n");
  AddCommandProcedure(app, kAgain, "Again", "@DO Order\r\n");
  AddCommandProcedure(app, kStray, "Stray", "@ASSIGN Size = 1\r\n");
  AddCommandProcedure(app, kPage, "PageOne", "@ASSIGN Size = 7\r\n");
  kb::TUSCObject gauge = NewObject("Gauge", kb::kValueList);
  kb::AddUSCValue(gauge, "Low", 1);
  SetObjectBool(gauge, kb::kPropHasEvents, true);
  kb::AddUSCEvent(gauge, "OnUpdate", kb::kEventOnUpdate, "");
  kb::SetUSCEventCode(gauge, kb::kEventOnUpdate, "FUNCTION ():N\r\n@RETURN 5\r\n");
  app.AddBlock(kGauge, kb::kBlockObject, gauge.name, ObjectRecordBytes(gauge),
               ObjectSubKind(kb::kValueList));
  return app;
}

class DialogRequestTest : public ::testing::Test {
 protected:
  DialogRequestTest() : app_(RequestApplication(true)) {}
  void SetUp() override {
    ASSERT_EQ(app_.status(), com::kLoadOk);
    testing::ResetDialogSequence();
    // The description was fetched: nothing has changed since.
    kb::GetDialogById(kq(), kOrder)->changed = false;
  }
  void TearDown() override { kb::StopEngineThread(kq()); }
  tKqinstance& kq() { return app_.kq(); }

  struct Outcome {
    uint16_t action = 0xFFFF;
    std::vector<std::string> stops;
  };
  Outcome Ask(std::vector<std::string> replies, const kb::TItemId& asked = kSize,
              const kb::TItemId& single = kNone) {
    Outcome out;
    PassOutcome pass = RunOnEngine(
        kq(), [&](tKqinstance& k) { out.action = SendDialogStop(k, kOrder, asked, single); },
        std::move(replies));
    EXPECT_EQ(pass.end, "END,1");
    out.stops = std::move(pass.stops);
    return out;
  }
  double Size() {
    kb::TItemRef ref;
    kb::FindItemById(kq(), kSize, ref);
    double v = -1;
    kb::GetNumericValue(kq(), ref, v);
    return v;
  }
  size_t OkMarkers() {
    size_t n = 0;
    for (const inference::tBackStackEntry& e : inference::BackStackOf(kq()).entries)
      n += e.kind == inference::kBackOK;
    return n;
  }

  LoadedApplication app_;
};

TEST_F(DialogRequestTest, TheStopByClientVersion) {
  const std::string base = "DIALOG,Order,Size,NORMAL,";
  Outcome o = Ask({"ACTION=OK"});
  EXPECT_EQ(o.stops, (std::vector<std::string>{base}));
  EXPECT_EQ(o.action, kActionOk);

  // From version 1 the stops are numbered across requests.
  com::Server(kq()).clientVersion = 7;
  EXPECT_EQ(Ask({"ACTION=EXIT"}).stops, (std::vector<std::string>{"DIALOG,2,Order,Size,NORMAL,"}));
  EXPECT_EQ(Ask({"ACTION=EXIT"}, kNone, kSize).stops,
            (std::vector<std::string>{"DIALOG,3,Order,,SINGLE,Size"}));

  // A dialog item that does not exist: EXIT, nothing sent.
  Outcome missing;
  RunOnEngine(kq(), [&](tKqinstance& k) {
    missing.action = SendDialogStop(k, {0, 999, 0}, kSize, kNone);
  });
  EXPECT_EQ(missing.action, kActionExit);
}

TEST_F(DialogRequestTest, RequestsWhileTheDialogIsOpen) {
  const std::string base = "DIALOG,Order,Size,NORMAL,";
  struct Case {
    const char* what;
    std::function<void(tKqinstance&)> setup;
    std::vector<std::string> replies;
    std::vector<std::string> resent;  // suffixes of the stops after the first
    uint16_t action;
  };
  const Case cases[] = {
      {"macro", nullptr, {"ACTION=MACRO,Recalc", "ACTION=OK"}, {",1"}, kActionOk},
      {"macro changing the dialog",
       nullptr,
       {"ACTION=MACRO,Retitle", "ACTION=EXIT"},
       {",1,REFRESH"},
       kActionExit},
      {"macro with OK", nullptr, {"ACTION=MACRO,Recalc,OK"}, {}, kActionOk},
      {"macro the dialog does not offer", nullptr, {"ACTION=MACRO,Stray"}, {}, kActionExit},
      {"macro naming nothing", nullptr, {"ACTION=MACRO,Nothing"}, {}, kActionExit},
      {"exit procedure missing", nullptr, {"ACTION=EXITPROC", "ACTION=OK"}, {",2"}, kActionOk},
      {"exit procedure returning 0",
       [](tKqinstance& k) { Dialogs(k).dialogExitProc = "ExitZero"; },
       {"ACTION=EXITPROC", "ACTION=OK"},
       {",0"},
       kActionOk},
      {"exit procedure returning 1",
       [](tKqinstance& k) { Dialogs(k).dialogExitProc = "ExitOne"; },
       {"ACTION=EXITPROC", "ACTION=BACK"},
       {",1"},
       kActionBack},
      {"can exit", nullptr, {"ACTION=CANEXITPROC", "ACTION=OK"}, {",1"}, kActionOk},
      {"update event", nullptr, {"ACTION=DLGEVENT,Gauge,3", "ACTION=OK"}, {",5"}, kActionOk},
      {"make valid", nullptr, {"ACTION=DLGEVENT,Gauge,4", "ACTION=OK"}, {",0"}, kActionOk},
      {"event of nothing", nullptr, {"ACTION=DLGEVENT,Nothing,3", "ACTION=OK"}, {",0"}, kActionOk},
      {"validate sends the same text",
       nullptr,
       {"ACTION=MACRO,Recalc", "ACTION=VALIDATE", "ACTION=7"},
       {",1", ",1"},
       7},
      {"16-bit action", nullptr, {"ACTION=267"}, {}, 267},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Dialogs(kq()).dialogExitProc.clear();
    kb::GetDialogById(kq(), kOrder)->changed = false;
    if (c.setup) c.setup(kq());
    Outcome o = Ask(c.replies);
    std::vector<std::string> want{base};
    for (const std::string& s : c.resent) want.push_back(base + s);
    EXPECT_EQ(o.stops, want);
    EXPECT_EQ(o.action, c.action);
  }
}

TEST_F(DialogRequestTest, OpeningRunsTheEventsAndConfirmingRecordsTheAnswers) {
  Outcome o = Ask({"ACTION=EXIT"});
  // OnEnter, then the shown page's OnEnter; no OnExit without a confirmation.
  EXPECT_EQ(Size(), 7);
  EXPECT_EQ(OkMarkers(), 0u);
  EXPECT_FALSE(Dialogs(kq()).dialogWaiting);

  Ask({"ACTION=MACRO,Recalc", "ACTION=OK"});
  EXPECT_EQ(Size(), 99);  // OnExit
  EXPECT_EQ(OkMarkers(), 1u);
  EXPECT_FALSE(inference::IsBackStackEmpty(kq()));
}

TEST_F(DialogRequestTest, ANestedConfirmationRecordsNothing) {
  // The macro asks the dialog again; the inner one is confirmed first.
  Outcome o = Ask({"ACTION=MACRO,Again", "ACTION=OK", "ACTION=OK"});
  const std::string base = "DIALOG,Order,Size,NORMAL,";
  EXPECT_EQ(o.stops, (std::vector<std::string>{base, "DIALOG,Order,,NORMAL,", base + ",1"}));
  EXPECT_EQ(o.action, kActionOk);
  EXPECT_EQ(OkMarkers(), 1u);
  EXPECT_FALSE(Dialogs(kq()).dialogWaiting);
  EXPECT_EQ(Dialogs(kq()).dialogDepth, 0);
}

TEST_F(DialogRequestTest, AMacroThatReopensItsDialogForeverEnds) {
  Outcome o = Ask(std::vector<std::string>(400, "ACTION=MACRO,Again"));
  EXPECT_EQ(o.action, kActionExit);
  EXPECT_LT(o.stops.size(), 200u);
  bool reported = false;
  for (const std::string& s : o.stops) reported = reported || s.rfind("Error,", 0) == 0;
  EXPECT_TRUE(reported);
  EXPECT_FALSE(Dialogs(kq()).dialogWaiting);
  EXPECT_EQ(Dialogs(kq()).dialogDepth, 0);
}

TEST(DialogRequestCanExitTest, WithoutACanExitProcedure) {
  LoadedApplication app(RequestApplication(false));
  ASSERT_EQ(app.status(), com::kLoadOk);
  uint16_t action = 0;
  PassOutcome pass = RunOnEngine(
      app.kq(), [&](tKqinstance& k) { action = SendDialogStop(k, kOrder, kSize, kNone); },
      {"ACTION=CANEXITPROC", "ACTION=EXIT"});
  EXPECT_EQ(pass.stops,
            (std::vector<std::string>{"DIALOG,Order,Size,NORMAL,", "DIALOG,Order,Size,NORMAL,,2"}));
  EXPECT_EQ(action, kActionExit);
  kb::StopEngineThread(app.kq());
}

}  // namespace
}  // namespace kq::dialogs

namespace kq::dialogs {
namespace {

// The example configurator run as its host runs it: the agenda asks the
// Frame dialog twice; BACK from the second asks the first again.
class ExampleDialogsTest : public ::testing::Test {
 protected:
  ExampleDialogsTest() : app_(kq::testing::ExampleApplication()) {}
  void TearDown() override { kb::StopEngineThread(app_.kq()); }

  // One pass of the run driver over the agenda; `ended` tells whether it
  // ended normally.
  kq::testing::PassOutcome Run(const std::string& agenda, std::vector<std::string> replies,
                               bool& ended) {
    return kq::testing::RunOnEngine(
        app_.kq(),
        [&](tKqinstance& k) { ended = com::MainAgendaLoop(k, agenda, kb::kProcedureCommands); },
        std::move(replies));
  }

  kq::testing::LoadedApplication app_;
};

// The answers of a pass that ended are no part of the next: its BACK returns
// to its own first dialog, with nothing freed in between.
TEST_F(ExampleDialogsTest, ConfirmingEndsThePassAndBackAsksTheFirstDialogAgain) {
  ASSERT_EQ(app_.status(), com::kLoadOk);
  const std::string frame = "DIALOG,Frame,,NORMAL,";
  bool ended = false;
  kq::testing::PassOutcome once = Run("@DO Frame\r\n", {"ACTION=OK"}, ended);
  EXPECT_TRUE(ended);
  EXPECT_EQ(once.end, "END,1");
  EXPECT_EQ(once.stops, (std::vector<std::string>{frame}));

  // OK, BACK from the second Frame, OK at the first again, EXIT at the second.
  kq::testing::PassOutcome twice =
      Run("@DO Frame\r\n@DO Frame\r\n", {"ACTION=OK", "ACTION=BACK", "ACTION=OK", "ACTION=EXIT"},
          ended);
  EXPECT_EQ(twice.stops, (std::vector<std::string>(4, frame)));
  EXPECT_FALSE(ended);
}

}  // namespace
}  // namespace kq::dialogs

namespace kq::dialogs {
namespace {

TEST_F(DialogRequestTest, StoppingTheEngineMidDialogPutsTheRequestStateBack) {
  kq().thread.enginePass = [](tKqinstance& k) {
    SendDialogStop(k, kOrder, kSize, kNone);
    return true;
  };
  ASSERT_EQ(kb::RunEngineStep(kq(), ""), "DIALOG,Order,Size,NORMAL,");
  EXPECT_TRUE(Dialogs(kq()).dialogWaiting);
  EXPECT_EQ(Dialogs(kq()).dialogDepth, 1);
  kb::StopEngineThread(kq());  // the engine thread unwinds from the hand-off
  EXPECT_FALSE(Dialogs(kq()).dialogWaiting);
  EXPECT_EQ(Dialogs(kq()).dialogDepth, 0);
}

}  // namespace
}  // namespace kq::dialogs
