// The server object's run hand-off and procedure calls, on the typed class:
// an application written by our writer, run stop by stop.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>

#include "server/com/app_loader.h"
#include "server/com/saved_configuration.h"
#include "server/com/server_object.h"
#include "server/com/server_state.h"
#include "server/com/state_log.h"
#include "server/com/xserver.h"
#include "server/dialogs/control_kinds.h"
#include "server/dialogs/cud_list.h"
#include "server/dialogs/dialog_props.h"
#include "server/dialogs/testing.h"
#include "server/engine/instance.h"
#include "server/inference/inference_state.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/runtime/callback_stack.h"
#include "server/kb/runtime/thread_handoff.h"
#include "server/kb/store/array_record.h"
#include "server/kb/store/report_block.h"
#include "server/kb/values/item_values_read.h"
#include "tests/com/dispatch_client.h"
#include "tests/com/run_app.h"
#include "tests/support/dialog_writer.h"
#include "tests/support/fake_automation.h"
#include "tests/support/temp_dir.h"

namespace kq::com {
namespace {

using namespace kq::testing;

class XServerRunTest : public ::testing::Test {
 protected:
  void TearDown() override {
    server_.UnloadApplication();
    UnloadApplicationCore(kq());
  }
  tKqinstance& kq() { return server_.engine(); }
  void Load(const ApplicationWriter& app, int32_t clientVersion = 10) {
    ASSERT_EQ(LoadApplicationFile(kq(), dir_.Write("run.kqa", app.Build().Build())), kLoadOk);
    Server(kq()).clientVersion = clientVersion;
    dialogs::testing::ResetDialogSequence();
  }
  std::string Run(const std::string& reply) {
    std::string out = "untouched";
    EXPECT_EQ(server_.Run(reply, out), 0) << out;
    return out;
  }
  bool SizeKnown() {
    kb::TItemRef ref;
    return kb::FindItemByName(kq(), nullptr, "Size", ref) && kb::IsItemKnown(kq(), ref);
  }
  // Size's value, or -1 while it is unknown.
  double SizeValue() {
    kb::TItemRef ref;
    double value = -1;
    if (!SizeKnown() || !kb::FindItemByName(kq(), nullptr, "Size", ref) ||
        !kb::GetNumericValue(kq(), ref, value))
      return -1;
    return value;
  }

  TempDir dir_;
  XServer server_;
};

TEST_F(XServerRunTest, RunBeforeALoadIsAnError) {
  std::string out = "old";
  EXPECT_EQ(server_.Run("", out), -1);
  EXPECT_EQ(out, "ERROR,Application not loaded");
  EXPECT_FALSE(kq().thread.engineCreated);
}

TEST_F(XServerRunTest, WalkingSkeletonDialogThenEndThenAFreshRun) {
  Load(RunApplicationWriter("@ASSIGN Size = 7\r\n@DO D1\r\n"));
  EXPECT_EQ(Run(""), "DIALOG,1,D1,,NORMAL,");
  EXPECT_EQ(Run("ACTION=OK"), "END,1");
  // A normal end keeps the exposed items' values for the next load.
  const dialogs::TCudList& cud = dialogs::ServerCudList(kq());
  ASSERT_EQ(cud.count(), 1);
  EXPECT_EQ(cud.entries[0].name, "Size");
  EXPECT_EQ(Run(""), "DIALOG,2,D1,,NORMAL,");
  EXPECT_EQ(Run("ACTION=OK"), "END,1");
}

TEST_F(XServerRunTest, EndFormsFollowTheClientVersion) {
  struct Case {
    int32_t version;
    std::string reply;
    std::string end;
  } cases[] = {
      {10, "ACTION=OK", "END,1"},
      {4, "ACTION=OK", "END,1"},
      {3, "ACTION=OK", "END"},
      {0, "ACTION=OK", "END"},
      {10, "ACTION=EXIT", "END,0,ACTION=EXIT"},
      {3, "ACTION=EXIT", "END"},
  };
  Load(RunApplicationWriter("@DO D1\r\n"));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + " " + c.reply);
    Server(kq()).clientVersion = c.version;
    EXPECT_TRUE(Run("").starts_with("DIALOG,")) << "each run starts again";
    EXPECT_EQ(Run(c.reply), c.end);
    EXPECT_FALSE(kq().thread.passActive);
  }
}

TEST_F(XServerRunTest, CudPrefixCountsOnlyAtTheStartOfARun) {
  Load(RunApplicationWriter("@DO D1\r\n"));
  EXPECT_EQ(Run("cUd:Size=4"), "DIALOG,1,D1,,NORMAL,");
  EXPECT_TRUE(Server(kq()).cudInRun);
  EXPECT_EQ(Server(kq()).cudText, "Size=4");
  EXPECT_EQ(SizeValue(), 4);
  Run("CUD:Size=9");  // in the middle of a run: only a reply
  EXPECT_EQ(Server(kq()).cudText, "Size=4");
  EXPECT_EQ(SizeValue(), 4);
  EXPECT_TRUE(Run("").starts_with("DIALOG,"));
  EXPECT_FALSE(Server(kq()).cudInRun);  // a run without configuration data
}

TEST_F(XServerRunTest, BackRerunsTheAgendaReplayingTheAnswersBeforeTheDroppedOne) {
  Load(RunApplicationWriter("@DO D1\r\n@DO D2\r\n@DO D3\r\n"));
  EXPECT_EQ(Run(""), "DIALOG,1,D1,,NORMAL,");
  EXPECT_EQ(Run("ACTION=OK"), "DIALOG,2,D2,,NORMAL,");
  EXPECT_EQ(Run("ACTION=OK"), "DIALOG,3,D3,,NORMAL,");
  // D1's answer is replayed; D2's confirmation is taken back and D2 asked
  // again.
  EXPECT_EQ(Run("ACTION=BACK"), "DIALOG,4,D2,,NORMAL,");
  EXPECT_EQ(Run("ACTION=OK"), "DIALOG,5,D3,,NORMAL,");
  EXPECT_EQ(Run("ACTION=OK"), "END,1");
}

// The Trip dialog asks one item of every kind of answer, each list with value
// ids that are not the values' positions; Confirm follows it.
enum : int32_t {
  kTripIncome = 201,
  kTripJobTitle,
  kTripEquipment,
  kTripNights,
  kTripStartDate,
  kTripGrid,
  kTripNotes,
  kTripDialog = 210,
  kTripConfirm,
};

ApplicationWriter TripApplication() {
  ApplicationWriter app;
  app.header().mainAgendaText = "@DO Trip\r\n@DO Confirm\r\n";
  app.header().mainAgendaKind = kb::kProcedureCommands;
  const auto list = [&app](int32_t id, const char* name, bool multi,
                           std::initializer_list<std::pair<const char*, int32_t>> values) {
    kb::TUSCObject obj = NewObject(name, kb::kValueList);
    for (const auto& [value, valueId] : values) kb::AddUSCValue(obj, value, valueId);
    app.AddBlock(id, kb::kBlockObject, name, ObjectRecordBytes(obj),
                 ObjectSubKind(kb::kValueList, multi));
  };
  list(kTripIncome, "Income", false, {{"Low", 21}, {"High", 22}});
  list(kTripJobTitle, "JobTitle", false, {{"Nurse", 9}, {"Clerk", 4}, {"Pilot", 17}});
  list(kTripEquipment, "Equipment", true, {{"Tent", 31}, {"Stove", 33}, {"Mat", 35}});
  app.AddBlock(kTripNights, kb::kBlockObject, "Nights",
               ObjectRecordBytes(NewObject("Nights", kb::kValueNumeric)),
               ObjectSubKind(kb::kValueNumeric));
  app.AddBlock(kTripStartDate, kb::kBlockObject, "StartDate",
               ObjectRecordBytes(NewObject("StartDate", kb::kValueDate)),
               ObjectSubKind(kb::kValueDate));
  for (const auto& [id, name, numeric] :
       {std::tuple{kTripGrid, "Grid", true}, std::tuple{kTripNotes, "Notes", false}}) {
    kb::TArrayRecord array;
    kb::InitArrayRecord(array);
    array.name = name;
    array.rows = 2;
    array.columns = 2;
    array.decimals = 1;
    array.textLength = 10;
    app.AddBlock(id, kb::kBlockArray, name, ArrayBytes(array), numeric ? 3 : 2);
  }

  dialogs::TDialogDef trip;
  dialogs::InitDialogDefinition(trip);
  trip.name = "Trip";
  std::vector<dialogs::TDialogControl>& controls =
      *dialogs::GetControlListProp(trip.props, dialogs::kKeyControls);
  const auto tie = [&](uint8_t kind, uint8_t key, int32_t item) {
    dialogs::CreateControl(trip.props, trip.props, controls, kind, 0, 8, 8, 100, 24);
    dialogs::SetTiedItemProp(controls.back().props, key, {0, item, 0});
  };
  for (int32_t item : {kTripIncome, kTripJobTitle, kTripEquipment})
    tie(dialogs::kControlKindList, dialogs::kKeyTiedItem, item);
  tie(dialogs::kControlKindNumeric, dialogs::kKeyNumericTiedItem, kTripNights);
  tie(dialogs::kControlKindDate, dialogs::kKeyDateTiedItem, kTripStartDate);
  for (int32_t item : {kTripGrid, kTripNotes})
    tie(dialogs::kControlKindArray, dialogs::kKeyArrayTiedItem, item);
  app.AddBlock(kTripDialog, kb::kBlockDialog, "Trip", DialogBlockBytes(trip));
  dialogs::TDialogDef confirm = OrderDialog();
  confirm.name = "Confirm";
  app.AddBlock(kTripConfirm, kb::kBlockDialog, "Confirm", DialogBlockBytes(confirm));
  return app;
}

// BACK shows the step backed into with every answer it was given, however
// often it goes back and whatever the ids of the values; confirming the step
// shown again records the same answers as the first time.
TEST_F(XServerRunTest, BackKeepsEveryAnswerOfEveryKindHoweverOftenItGoesBack) {
  Load(TripApplication());
  const std::vector<std::pair<std::string, std::string>> answers = {
      {"Income", "High"},
      {"JobTitle", "Clerk"},
      {"Equipment", "[\"Tent\",\"Mat\"]"},
      {"Nights", "3"},
      {"StartDate", "2024-05-17"},
      {"Grid", "1.5,2,-3,4"},
      {"Notes", "\"a\",\"b,c\",\"\",\"d\""},
  };
  const auto values = [&] {
    std::map<std::string, std::string> held;
    for (const auto& [item, given] : answers) EXPECT_EQ(server_.GetValue(item, held[item]), 0);
    return held;
  };
  const auto cud = [&] {
    std::string text;
    EXPECT_EQ(server_.GetCUDstring(text, false), 0);
    return text;
  };
  EXPECT_EQ(Run(""), "DIALOG,1,Trip,,NORMAL,");
  for (const auto& [item, given] : answers) EXPECT_EQ(server_.SetValue(item, given), 0) << item;
  const std::map<std::string, std::string> given = values();
  EXPECT_EQ(given.at("Income"), "\"High\"");
  EXPECT_EQ(given.at("JobTitle"), "\"Clerk\"");
  EXPECT_EQ(given.at("Equipment"), "\"Tent\",\"Mat\"");
  EXPECT_EQ(given.at("StartDate"), "\"2024-05-17\"");
  EXPECT_EQ(given.at("Grid"), "\"1.5\",\"2.0\",\"-3.0\",\"4.0\"");
  EXPECT_EQ(Run("ACTION=OK"), "DIALOG,2,Confirm,,NORMAL,");
  const std::string confirmed = cud();
  EXPECT_EQ(confirmed,
            "Income=\"High\":JobTitle=\"Clerk\":Equipment=\"Tent\",\"Mat\":Nights=3:"
            "StartDate=45429:Grid[1,1]=1.5:Grid[1,2]=2.0:Grid[2,1]=-3.0:Grid[2,2]=4.0:"
            "Notes[1,1]=\"a\":Notes[1,2]=\"b,c\":Notes[2,1]=\"\":Notes[2,2]=\"d\":OK");
  for (uint32_t back = 1; back <= 3; ++back) {
    SCOPED_TRACE(back);
    EXPECT_EQ(Run("ACTION=BACK"), "DIALOG," + std::to_string(2 * back + 1) + ",Trip,,NORMAL,");
    EXPECT_EQ(values(), given);
    EXPECT_EQ(Run("ACTION=OK"), "DIALOG," + std::to_string(2 * back + 2) + ",Confirm,,NORMAL,");
    EXPECT_EQ(values(), given);
    EXPECT_EQ(cud(), confirmed);
  }
  EXPECT_EQ(Run("ACTION=OK"), "END,1");
}

// A reset ends the pass whatever stop it waits at; nothing of the old pass
// runs after it, and the next run starts afresh.
TEST_F(XServerRunTest, ResetEndsThePassWhateverStopItWaitsAt) {
  const struct Case {
    const char* what;
    const char* agenda;
    bool singleStep;
    const char* stop;  // how the pass's first stop begins
  } cases[] = {
      {"dialog", "@DO D1\r\n@ASSIGN Size = 9\r\n@DO D2\r\n", false, "DIALOG,"},
      {"message", "@MESSAGE 'Hello'\r\n@ASSIGN Size = 9\r\n@DO D2\r\n", false, "MESSAGE,Hello"},
      {"single step", "@ASSIGN Size = 9\r\n@DO D2\r\n", true, "SINGLESTEP,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(RunApplicationWriter(c.agenda));
    inference::Inference(kq()).debugging = c.singleStep;
    inference::Inference(kq()).singleStep = c.singleStep;
    EXPECT_TRUE(Run("").starts_with(c.stop));
    EXPECT_EQ(server_.ResetApplication(), 0);
    EXPECT_FALSE(kq().thread.passActive);
    EXPECT_FALSE(SizeKnown());
    std::string stop = Run("");
    EXPECT_TRUE(stop.starts_with(c.stop)) << stop;
    EXPECT_FALSE(SizeKnown());
    // Single steps off; the new pass goes on to its end.
    while (stop.starts_with("SINGLESTEP,") || stop.starts_with("MESSAGE,") ||
           stop.starts_with("DIALOG,"))
      stop = Run(stop.starts_with("SINGLESTEP,") ? "ACTION=RUN" : "ACTION=OK");
    EXPECT_EQ(stop, "END,1");
    EXPECT_EQ(SizeValue(), 9);
    server_.UnloadApplication();
    UnloadApplicationCore(kq());
  }
}

TEST_F(XServerRunTest, AgainRerunsWithOrWithoutTheValues) {
  struct Case {
    std::string reply;
    bool sizeKeptKnown;
  } cases[] = {{"ACTION=AGAIN_NODEFS", false}, {"ACTION=AGAIN_DEFS", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    Load(RunApplicationWriter("@DO D1\r\n@ASSIGN Size = 5\r\n@DO D2\r\n"));
    EXPECT_EQ(Run(""), "DIALOG,1,D1,,NORMAL,");
    EXPECT_EQ(Run("ACTION=OK"), "DIALOG,2,D2,,NORMAL,");
    EXPECT_TRUE(SizeKnown());
    EXPECT_EQ(Run(c.reply), "DIALOG,3,D1,,NORMAL,");
    EXPECT_EQ(SizeKnown(), c.sizeKeptKnown);
    server_.UnloadApplication();
    UnloadApplicationCore(kq());
  }
}

TEST_F(XServerRunTest, AnExceptionInAPassEndsTheEngineThreadAndTheNextRunStartsAFreshOne) {
  Load(RunApplicationWriter("@DO D1\r\n"));
  int passes = 0;
  kq().thread.enginePass = [&](tKqinstance& k) -> bool {
    ++passes;
    if (passes == 1) throw std::runtime_error("division by zero");
    if (passes == 2) throw std::runtime_error("ERROR,kept as it is");
    if (passes == 3) throw 42;
    std::string answer;
    kb::HandOffToPartnerThread(k, "PAUSE,x", answer);
    return true;
  };
  EXPECT_EQ(Run(""), "END,0,division by zero");
  EXPECT_FALSE(kq().thread.engineCreated);
  EXPECT_EQ(Run(""), "ERROR,kept as it is");
  EXPECT_FALSE(kq().thread.engineCreated);
  Server(kq()).clientVersion = 3;
  EXPECT_EQ(Run(""), "END");
  Server(kq()).clientVersion = 10;
  EXPECT_EQ(Run(""), "PAUSE,x");
  EXPECT_TRUE(kq().thread.engineCreated);
  EXPECT_EQ(Run("ACTION=OK"), "END,1");
  EXPECT_EQ(passes, 4);
}

TEST_F(XServerRunTest, OleReleaseRequestsAreServedOnTheCallersThreadWithoutAStop) {
  Load(RunApplicationWriter("@DO D1\r\n"));
  auto record = std::make_shared<FreeRecord>();
  kq().thread.enginePass = [&](tKqinstance& k) {
    platform::Variant held = platform::Variant::FromDispatch(
        platform::Ref<platform::IDispatch>(new FakeAutomationObject(record)).get());
    EXPECT_TRUE(kb::RequestOleRelease(k, held));
    std::string answer;
    kb::HandOffToPartnerThread(k, "DIALOG,after", answer);
    return true;
  };
  EXPECT_EQ(Run(""), "DIALOG,after");
  EXPECT_EQ(record->frees, 1);
  std::lock_guard lock(record->mutex);
  EXPECT_EQ(record->thread, std::this_thread::get_id());
}

// The main agenda drives an automation object through the server object's
// Run: the engine thread hands every creation, call and release to the
// caller's thread, and the client sees only the dialog.
TEST_F(XServerRunTest, AnAgendaDrivesAnAutomationObjectWithoutAStop) {
  ScopedFakeAutomationClasses classes;
  Load(
      RunApplicationWriter("@DIM k:N\r\n"
                           "@OLE2OPEN 'KqFake.Application', k\r\n"
                           "@OLE2CALL k, 'Add', 40, 2 : Size\r\n"
                           "@DO D1\r\n"
                           "@OLE2CLOSE k\r\n"));
  EXPECT_EQ(Run(""), "DIALOG,1,D1,,NORMAL,");
  kb::TItemRef ref;
  double size = 0;
  ASSERT_TRUE(kb::FindItemByName(kq(), nullptr, "Size", ref));
  ASSERT_TRUE(kb::GetNumericValue(kq(), ref, size));
  EXPECT_EQ(size, 42);
  EXPECT_EQ(FakeLive(), 1);
  EXPECT_EQ(Run("ACTION=OK"), "END,1");
  EXPECT_EQ(FakeLive(), 0);
  EXPECT_TRUE(AllFreedOn(std::this_thread::get_id()));
}

TEST_F(XServerRunTest, UnloadAndDestructionWhileTheEngineWaitsAtAStop) {
  Load(RunApplicationWriter("@DO D1\r\n"));
  EXPECT_EQ(Run(""), "DIALOG,1,D1,,NORMAL,");
  EXPECT_EQ(server_.UnloadApplication(), 0);
  EXPECT_FALSE(kq().thread.engineCreated);
  EXPECT_FALSE(kq().thread.passActive);
  std::string out;
  EXPECT_EQ(server_.Run("", out), -1);

  auto other = std::make_unique<XServer>();
  ASSERT_EQ(LoadApplicationFile(other->engine(), dir_.File("run.kqa")), kLoadOk);
  Server(other->engine()).clientVersion = 10;
  EXPECT_TRUE((other->Run("", out), out).starts_with("DIALOG,"));
  // A second thread destroys the object while its engine waits at the stop.
  std::thread([&] { other.reset(); }).join();
}

TEST_F(XServerRunTest, DoProcedureRunsProceduresAndKnowsNoOtherNames) {
  double value = 42;
  EXPECT_EQ(server_.DoProcedure("Five", 2, value), -2);
  Load(RunApplicationWriter("@DO D1\r\n",
                            {{"Five", "FUNCTION ():N\r\n@RETURN 5\r\n"}, {"Broken", "@FOO\r\n"}}));
  struct Case {
    std::string name;
    int32_t runMode;
    int16_t status;
    double value;
  } cases[] = {
      {"NoSuchItem", 2, -20, 0}, {"NoSuchItem", 999, -20, 1.0},
      {"Five", 2, 0, 5},         {"Five", 999, 0, 5},
      {"D1", 2, 0, 0},  // a dialog runs nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + std::to_string(c.runMode));
    value = 42;
    EXPECT_EQ(server_.DoProcedure(c.name, c.runMode, value), c.status);
    EXPECT_EQ(value, c.value);
  }
}

TEST_F(XServerRunTest, DoProcedure2RunsOneDoCommandAndRefusesWhatItCannotRun) {
  EXPECT_EQ(server_.DoProcedure2("SetSize"), -2);
  Load(RunApplicationWriter("@DO D1\r\n", {{"SetSize", "@ASSIGN Size = 3\r\n"}}));
  // A command that runs nothing fails: it is not reported as done.
  for (const std::string& command :
       {std::string(), std::string("nonsense"), std::string("NoSuchItem"),
        "SetSize" + std::string(1020, ' ') /* over 1,024 */}) {
    SCOPED_TRACE(command.substr(0, 20));
    EXPECT_EQ(server_.DoProcedure2(command), -1);
    EXPECT_FALSE(SizeKnown());
  }
  EXPECT_EQ(server_.DoProcedure2("SetSize"), 0);
  EXPECT_TRUE(SizeKnown());
}

TEST_F(XServerRunTest, CallbackMethodsDeliverDialogsToTheCallbackAndPopIt) {
  Load(RunApplicationWriter("@DO D1\r\n", {{"ShowD1", "@DO D1\r\n"}}));
  platform::Ref<FakeCallbackObject> callback(new FakeCallbackObject);
  const platform::Variant v = platform::Variant::FromDispatch(callback.get());
  double value = 0;
  EXPECT_EQ(server_.DoProcedure3("ShowD1", 2, value, v), 0);
  EXPECT_EQ(server_.CallProcedure2("ShowD1", v), 0);
  EXPECT_EQ(callback->calls(), (std::vector<CallbackCall>{{1, "D1"}, {1, "D1"}}));
  EXPECT_EQ(kb::CallbackCount(kq()), 0);
  EXPECT_EQ(server_.CallProcedure2("NoSuchItem", v), -20);
  EXPECT_EQ(kb::CallbackCount(kq()), 0);

  Server(kq()).stateLogOn = true;
  struct Case {
    std::function<void()> call;
    std::string message;
  } refused[] = {
      {[&] { server_.DoProcedure3("ShowD1", 2, value, v); },
       "Session logging not supported with DoProcedure3"},
      {[&] { server_.CallProcedure2("ShowD1", v); },
       "Session logging not supported with CallProcedure2"},
  };
  for (const Case& c : refused) {
    try {
      c.call();
      ADD_FAILURE() << "not refused";
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    EXPECT_EQ(kb::CallbackCount(kq()), 0);
  }
  Server(kq()).stateLogOn = false;
  EXPECT_EQ(callback->calls().size(), 2u);
}

TEST_F(XServerRunTest, CallProcedureAndExecute) {
  EXPECT_EQ(server_.CallProcedure("SetSize"), -2);
  EXPECT_EQ(server_.Execute("@ASSIGN Size = 1"), -2);
  Load(RunApplicationWriter("@DO D1\r\n", {{"SetSize", "@ASSIGN Size = 3\r\n"}}));
  EXPECT_EQ(server_.CallProcedure("NoSuchItem"), -20);
  EXPECT_EQ(server_.CallProcedure("D1"), -17);
  EXPECT_EQ(server_.CallProcedure("Size"), 0);  // an object without OnUpdate
  EXPECT_FALSE(SizeKnown());
  EXPECT_EQ(server_.CallProcedure("SetSize"), 0);
  EXPECT_TRUE(SizeKnown());
  EXPECT_EQ(server_.Execute("@FOO"), -1);
  EXPECT_EQ(server_.Execute("@ASSIGN Size = 9"), 0);
}

// --- A run started from a saved configuration ("CUD:" and a report's SAVE) ---

TEST(SavedAnswersTest, TheRecordedAnswersBecomeLiteralEntries) {
  struct Case {
    const char* answers;
    const char* cud;
  } cases[] = {
      {"", ""},
      {"Colour=\"Green\":OK:Size=4.50:OK", "Colour='Green',Size=4.50"},
      {"Extras=\"Red\",\"Blue\"", "Extras=['Red','Blue']"},
      {"Note=\"it's a \"\"b:c\"\"\"", "Note='it''s a \"b:c\"'"},
      {"Size=3:OK:Size=5", "Size=5"},                           // the last answer counts
      {"Size=3:Colour=\"Red\":size=5", "Colour='Red',size=5"},  // in its place
      {"Extras=\"Red\":Extras=", ""},                           // a list cleared again
      {"PROC=SetSize:Size=1", "Size=1"},
      {"Grid[1,2]=2.0:Grid[2,1]=\"x\"", "Grid[1,2]=2.0,Grid[2,1]='x'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    std::string cud = "stale";
    std::string refused;
    EXPECT_TRUE(SavedAnswersAsCud(c.answers, cud, refused));
    EXPECT_EQ(cud, c.cud);
  }
  // A multiple choice holding one value: a list all the same.
  const auto extras = [](std::string_view name) { return name == "Extras"; };
  std::string cud;
  std::string refused;
  EXPECT_TRUE(SavedAnswersAsCud("Extras=\"Red\":Colour=\"Red\"", cud, refused, extras));
  EXPECT_EQ(cud, "Extras=['Red'],Colour='Red'");
  for (const char* bad : {"Size", "Note=\"open", "Extras=\"Red\" \"Blue\""}) {
    SCOPED_TRACE(bad);
    std::string cud;
    std::string refused;
    EXPECT_FALSE(SavedAnswersAsCud(bad, cud, refused));
    EXPECT_EQ(refused, bad);
  }
}

enum : int32_t { kSavedColour = 40, kSavedExtras = 41, kSavedSummary = 42, kSavedGrid = 43 };

// Size, a single-choice Colour and a multiple-choice Extras, a 2 x 2 Grid of
// numbers, a report, and a procedure that must never run from configuration data; the
// main agenda `agenda`.
std::string SavedConfigurationApp(const std::string& agenda = "@DO D1\r\n") {
  ApplicationWriter app = RunApplicationWriter(agenda, {{"Evil", "@ASSIGN Size = 99\r\n"}});
  for (const auto& [id, name, multi] :
       {std::tuple{kSavedColour, "Colour", false}, std::tuple{kSavedExtras, "Extras", true}}) {
    kb::TUSCObject obj = NewObject(name, kb::kValueList);
    int32_t value = 0;
    for (const char* v : {"Red", "Green", "Blue"}) kb::AddUSCValue(obj, v, ++value);
    app.AddBlock(id, kb::kBlockObject, name, ObjectRecordBytes(obj),
                 ObjectSubKind(kb::kValueList, multi));
  }
  kb::TArrayRecord grid;
  kb::InitArrayRecord(grid);
  grid.name = "Grid";
  grid.rows = 2;
  grid.columns = 2;
  app.AddBlock(kSavedGrid, kb::kBlockArray, grid.name, ArrayBytes(grid), 1);  // numbers
  kb::TReportBlock summary;
  summary.name = "Summary";
  summary.reportText = "Colour {Colour}, size {Size}";
  app.AddBlock(kSavedSummary, kb::kBlockReport, summary.name, ReportBytes(summary));
  return app.Build().Build();
}

// Agendas that give their own values before the run first shows any, as an
// application's agenda often does (the example sets its bicycle type), and
// say something first: the saved answers must win all the same.
constexpr char kDefaultsThenDialog[] =
    "@ASSIGN Colour = 'Red'\r\n@ASSIGN Size = 1\r\n@MESSAGE 'Welcome'\r\n@DO D1\r\n";
constexpr char kDefaultsThenReport[] =
    "@ASSIGN Colour = 'Red'\r\n@ASSIGN Size = 1\r\n@MESSAGE 'Welcome'\r\n@DO Summary\r\n";
constexpr char kDefaultsThenExposed[] =
    "@ASSIGN Colour = 'Red'\r\n@ASSIGN Size = 1\r\n@MESSAGE 'Welcome'\r\n@EXPOSEDSHOW\r\n";

class SavedConfigurationRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_.Write("app.kqa", SavedConfigurationApp());
    dialogFirst_ = dir_.Write("dialog.kqa", SavedConfigurationApp(kDefaultsThenDialog));
    reportFirst_ = dir_.Write("report.kqa", SavedConfigurationApp(kDefaultsThenReport));
    exposedFirst_ = dir_.Write("exposed.kqa", SavedConfigurationApp(kDefaultsThenExposed));
  }
  void Load(XServer& server, const std::string& file = {}) {
    ASSERT_EQ(server.LoadApplication("BREMO", file.empty() ? file_ : file, false), 0);
    server.SetClientVersion(10);
  }
  static bool AsksD1(const std::string& stop) {
    return stop.starts_with("DIALOG,") && stop.ends_with(",D1,,NORMAL,");
  }
  static std::string Run(XServer& server, const std::string& reply) {
    std::string out;
    EXPECT_EQ(server.Run(reply, out), 0) << out;
    return out;
  }
  static std::string Value(XServer& server, const std::string& name) {
    std::string value = "stale";
    server.GetValue(name, value);
    return value;
  }
  static bool Known(XServer& server, const std::string& name) {
    kb::TItemRef ref;
    return kb::FindItemByName(server.engine(), nullptr, name, ref) &&
           kb::IsItemKnown(server.engine(), ref);
  }
  // A consultation answered and confirmed, and the line its SAVE writes;
  // `values` the answered items' values then.
  std::string SavedLine(std::map<std::string, std::string>* values = nullptr) {
    XServer first;
    Load(first);
    EXPECT_TRUE(Run(first, "").starts_with("DIALOG,"));
    EXPECT_EQ(first.SetValue("Colour", "\"Green\""), 0);
    EXPECT_EQ(first.SetValue("Extras", "\"Red\",\"Blue\""), 0);
    EXPECT_EQ(first.SetValue("Size", "4"), 0);
    EXPECT_EQ(Run(first, "ACTION=OK"), "END,1");
    std::string saved;
    EXPECT_EQ(first.GetCUDstring(saved, false), 0);
    if (values)
      for (const char* item : {"Colour", "Extras", "Size"}) (*values)[item] = Value(first, item);
    first.UnloadApplication();
    return saved;
  }

  TempDir dir_;
  std::string file_;          // asks D1 at once
  std::string dialogFirst_;   // kDefaultsThenDialog
  std::string reportFirst_;   // kDefaultsThenReport
  std::string exposedFirst_;  // kDefaultsThenExposed
};

TEST_F(SavedConfigurationRunTest, TheFirstDialogOfARunFromTheSavedLineShowsTheSavedAnswers) {
  std::map<std::string, std::string> values;
  const std::string saved = SavedLine(&values);
  ASSERT_EQ(values["Colour"], "\"Green\"");
  ASSERT_EQ(values["Extras"], "\"Red\",\"Blue\"");

  // Through the dispatch interface, as a client started from the saved file.
  testing::DispatchClient client;
  ASSERT_EQ(client.Load(file_), 0);
  platform::PutByName(client.server.get(), "ClientVersion", platform::Variant::FromInt32(10));
  std::u16string stop;
  ASSERT_EQ(
      client.Call("Run", {client.Text("CUD:" + saved), platform::Variant::RefText(&stop)}).int16(),
      0);
  // The dialog is still asked, and shows the saved values.
  EXPECT_TRUE(AsksD1(platform::WideToString(stop))) << platform::WideToString(stop);
  XServer& server = client.server->server();
  for (const auto& [item, value] : values) EXPECT_EQ(Value(server, item), value) << item;
  ASSERT_EQ(
      client.Call("Run", {client.Text("ACTION=OK"), platform::Variant::RefText(&stop)}).int16(), 0);
  EXPECT_EQ(platform::WideToString(stop), "END,1");
}

// A saved line that cannot be applied is told to the person before the first
// dialog (here the run's first stop); the run then goes on as it would
// without it, and nothing the line names is run.
TEST_F(SavedConfigurationRunTest, ASavedLineThatCannotBeAppliedIsReportedAndTheRunStartsClean) {
  struct Case {
    const char* saved;
    const char* named;  // what the message names
  } cases[] = {
      {"Size=4:OK:Nope=\"x\"", "Nope"},  // an item the application no longer has
      {"Size=Evil", "Size=Evil"},        // an expression, not a value
      {"Colour=\"Red\":Size=Evil()", "Evil()"},
      {"Size=4:Colour=\"x'),@DO Evil,('\"", "Colour"},  // not one of Colour's values
      {"Size=\"4", "Size=\"4"},                         // a damaged line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saved);
    XServer server;
    Load(server);
    const std::string stop = Run(server, std::string("CUD:") + c.saved);
    EXPECT_TRUE(stop.starts_with("MESSAGE,The saved configuration was not used: ")) << stop;
    EXPECT_NE(stop.find(c.named), std::string::npos) << stop;
    EXPECT_TRUE(stop.ends_with(". The consultation starts without it.")) << stop;
    for (const char* item : {"Size", "Colour", "Extras"}) EXPECT_FALSE(Known(server, item)) << item;
    EXPECT_TRUE(AsksD1(Run(server, "ACTION=OK")));
    EXPECT_FALSE(Known(server, "Size"));
    EXPECT_EQ(Run(server, "ACTION=OK"), "END,1");
    // The next run has no configuration data: nothing left to report.
    EXPECT_TRUE(AsksD1(Run(server, "")));
    server.UnloadApplication();
  }
}

// A saved file can be edited by anyone: whatever its line holds, sent as a
// client sends it, is refused with a message or applied as the answers it
// names, and never run. Evil (which sets Size to 99) must not run.
TEST_F(SavedConfigurationRunTest, AHostileSavedLineIsRefusedOrAppliedAsAnswersNeverRun) {
  const auto repeated = [](const std::string& part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
  };
  std::string manyItems;
  for (int i = 0; i < 10000; ++i) manyItems += "Nope" + std::to_string(i) + "=1:";
  struct Case {
    const char* what;
    std::string line;
    const char* named;                               // what the refusal names; none: applied
    std::map<std::string, std::string> values = {};  // what is applied
  };
  const Case cases[] = {
      {"one very long answer", "Colour=\"" + std::string(70000, 'x') + "\"", "too long"},
      {"many answers to many items", manyItems, "too long"},
      {"one answer given many times", repeated("Size=4:OK:", 20000), nullptr, {{"Size", "\"4\""}}},
      // A client's text ends at a NUL: what follows it never arrives.
      {"a NUL byte", std::string("Size=4\0:@DO Evil", 16), nullptr, {{"Size", "\"4\""}}},
      {"a line break", "Size=4\r\n@DO Evil", "Size=4"},
      {"an unclosed quote", "Colour=\"Green", "Colour=\"Green"},
      {"a long unclosed quote", "Colour=\"" + std::string(5000, 'y'), "Colour=\"yyy"},
      {"a stray quote", "Colour=\"Gr\"een\"", "Colour=\"Gr\"een\""},
      {"an unclosed apostrophe", "Colour='Green", "Colour='Green"},
      {"a quote closed into a command", "Colour=\"Red\"),@DO Evil,(\"", "@DO Evil"},
      {"an unknown item", "Size=4:Nope=1", "Nope"},
      {"an array cell outside", "Grid[3,1]=1", "Grid"},
      {"a sum", "Size=2+2", "2+2"},
      {"a procedure as a value", "Size=Evil", "Evil"},
      {"a procedure in brackets", "Size=(Evil)", "Evil"},
      {"a command as a value", "Size=@DO Evil", "@DO Evil"},
      {"a command as an answer", "Size=4:@DO Evil", "@DO Evil"},
      {"a command after a comma", "Size=4,@DO Evil", "@DO Evil"},
      {"a value for the procedure", "Evil=1", "Evil"},
      {"a procedure entry", "PROC=Evil", nullptr},  // left out, as in a SAVE
      {"nothing", "", nullptr},
      {"only markers", ":::OK:ok: :", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::DispatchClient client;
    ASSERT_EQ(client.Load(file_), 0);
    platform::PutByName(client.server.get(), "ClientVersion", platform::Variant::FromInt32(10));
    XServer& server = client.server->server();
    const auto run = [&](const std::string& reply) {
      std::u16string stop;
      EXPECT_EQ(client.Call("Run", {client.Text(reply), platform::Variant::RefText(&stop)}).int16(),
                0);
      return platform::WideToString(stop);
    };
    std::string stop = run("CUD:" + c.line);
    if (c.named) {
      EXPECT_TRUE(stop.starts_with("MESSAGE,The saved configuration was not used: ")) << stop;
      EXPECT_NE(stop.find(c.named), std::string::npos) << stop;
      EXPECT_TRUE(stop.ends_with(". The consultation starts without it.")) << stop;
      EXPECT_LT(stop.size(), 400u) << "a message a person can read";
      stop = run("ACTION=OK");
    }
    EXPECT_TRUE(AsksD1(stop)) << stop;
    for (const char* item : {"Size", "Colour", "Extras"}) {
      const auto applied = c.values.find(item);
      if (applied == c.values.end())
        EXPECT_FALSE(Known(server, item)) << item;
      else
        EXPECT_EQ(Value(server, item), applied->second) << item;
    }
    EXPECT_EQ(run("ACTION=OK"), "END,1");
    EXPECT_NE(Value(server, "Size"), "\"99\"");
    client.Call("UnloadApplication");
  }
}

// The saved answers are taken when the run first shows values (a dialog, a
// report, the exposed items), so what the agenda assigned itself before gives
// way to them; a message before that leaves them waiting.
TEST_F(SavedConfigurationRunTest, TheSavedAnswersWinOverWhatTheAgendaAssignedBeforeTheFirstDialog) {
  std::map<std::string, std::string> values;
  const std::string saved = SavedLine(&values);
  ASSERT_EQ(values["Colour"], "\"Green\"");
  ASSERT_EQ(values["Size"], "\"4\"");
  // And one written by hand, with one of the multiple choices.
  const std::string single = "Colour=\"Blue\":Extras=\"Green\":OK:Size=7";
  const std::map<std::string, std::string> singleValues = {
      {"Colour", "\"Blue\""}, {"Extras", "\"Green\""}, {"Size", "\"7\""}};
  enum First { kDialog, kReport, kExposed };
  for (const auto& [line, want, first] :
       {std::tuple{saved, values, kDialog}, std::tuple{saved, values, kReport},
        std::tuple{saved, values, kExposed}, std::tuple{single, singleValues, kDialog}}) {
    SCOPED_TRACE(line + ", first stop kind " + std::to_string(first));
    XServer server;
    Load(server, first == kDialog ? dialogFirst_ : first == kReport ? reportFirst_ : exposedFirst_);
    EXPECT_EQ(Run(server, "CUD:" + line), "MESSAGE,Welcome");
    EXPECT_EQ(Value(server, "Colour"), "\"Red\"");  // the agenda's, for now
    const std::string stop = Run(server, "ACTION=OK");
    if (first == kDialog) {
      EXPECT_TRUE(AsksD1(stop)) << stop;
    } else if (first == kReport) {
      EXPECT_EQ(stop, "REPORT,Summary");
      EXPECT_EQ(server.GetReport("Summary"), "Colour Green, size 4");
    } else {
      EXPECT_TRUE(stop.starts_with("DISPEXPOSED,")) << stop;
      EXPECT_NE(stop.find("\tSize=4\r\n"), std::string::npos) << stop;  // not the agenda's 1
    }
    for (const auto& [item, value] : want) EXPECT_EQ(Value(server, item), value) << item;
    EXPECT_EQ(Run(server, "ACTION=OK"), "END,1");
    for (const auto& [item, value] : want) EXPECT_EQ(Value(server, item), value) << item;
  }
}

// All or nothing: a line with one entry that cannot be applied changes none
// of the agenda's values; the person is told when the saved answers were due,
// and the run goes on with the agenda's values.
TEST_F(SavedConfigurationRunTest, ALineWithOneBadEntryLeavesTheAgendasValuesAndSaysWhy) {
  struct Case {
    const char* saved;
    const char* named;  // what the message names
  } cases[] = {
      {"Size=4:Extras=\"Blue\":Colour=\"Purple\"", "Purple"},  // not one of Colour's values
      {"Colour=\"Green\":Extras=\"Red\",\"Pink\":Size=4", "Pink"},
      {"Colour=\"Green\":OK:Size=4:Nope=\"x\"", "Nope"},  // an item it no longer has
      {"Colour=\"Green\":Grid[9,9]=2", "Grid"},           // a cell outside the array
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saved);
    XServer server;
    Load(server, dialogFirst_);
    EXPECT_EQ(Run(server, std::string("CUD:") + c.saved), "MESSAGE,Welcome");
    const std::string stop = Run(server, "ACTION=OK");
    EXPECT_TRUE(stop.starts_with("MESSAGE,The saved configuration was not used: ")) << stop;
    EXPECT_NE(stop.find(c.named), std::string::npos) << stop;
    EXPECT_TRUE(stop.ends_with(". The consultation starts without it.")) << stop;
    EXPECT_TRUE(AsksD1(Run(server, "ACTION=OK")));
    EXPECT_EQ(Value(server, "Colour"), "\"Red\"");
    EXPECT_EQ(Value(server, "Size"), "\"1\"");
    EXPECT_FALSE(Known(server, "Extras"));
    EXPECT_EQ(Run(server, "ACTION=OK"), "END,1");
    server.UnloadApplication();
  }
}

// Replaying the state log applies the line again at the same point of the
// run: after the agenda's own values, as the first run did.
TEST_F(SavedConfigurationRunTest, TheStateLogRecordsTheRunWithItsLineAndReplaysIt) {
  std::map<std::string, std::string> values;
  const std::string saved = SavedLine(&values);
  XServer first;
  first.SetStateLogging(true);
  Load(first, dialogFirst_);
  EXPECT_EQ(Run(first, "CUD:" + saved), "MESSAGE,Welcome");
  EXPECT_TRUE(AsksD1(Run(first, "ACTION=OK")));
  std::string text;
  ASSERT_EQ(first.GetStateLog(text), 0);
  StateLog log;
  DecodeStateLog(text, log);
  ASSERT_FALSE(log.calls.empty());
  ASSERT_GE(log.calls.size(), 2u);
  const TStateLogCall& started = log.calls[log.calls.size() - 2];
  EXPECT_EQ(started.kind, kLogRun);
  ASSERT_EQ(started.params.size(), 1u);
  EXPECT_EQ(started.params[0].text, "CUD:" + saved);

  XServer second;
  second.SetStateLogging(true);
  ASSERT_EQ(second.RestoreStateLog(text), 0);
  for (const auto& [item, value] : values) {
    SCOPED_TRACE(item);
    EXPECT_EQ(Value(first, item), value);
    EXPECT_EQ(Value(second, item), value);
    EXPECT_TRUE(Known(second, item));
  }
  std::string replayed;
  ASSERT_EQ(second.GetStateLog(replayed), 0);
  EXPECT_EQ(replayed, text);  // applied once: no record of its own
}

}  // namespace
}  // namespace kq::com
