// The server object's run hand-off and procedure calls, on the typed class:
// an application written by our writer, run stop by stop.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "server/com/app_loader.h"
#include "server/com/server_state.h"
#include "server/com/xserver.h"
#include "server/dialogs/cud_list.h"
#include "server/dialogs/testing.h"
#include "server/engine/instance.h"
#include "server/kb/items/item_table.h"
#include "server/kb/runtime/callback_stack.h"
#include "server/kb/runtime/thread_handoff.h"
#include "server/kb/values/item_values_read.h"
#include "tests/com/run_app.h"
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
  Run("CUD:other");  // in the middle of a run: only a reply
  EXPECT_EQ(Server(kq()).cudText, "Size=4");
  EXPECT_TRUE(Run("").starts_with("DIALOG,"));
  EXPECT_FALSE(Server(kq()).cudInRun);  // a run without configuration data
}

TEST_F(XServerRunTest, BackRerunsTheAgendaReplayingTheAnswersBeforeTheDroppedOne) {
  Load(RunApplicationWriter("@DO D1\r\n@DO D2\r\n@DO D3\r\n"));
  EXPECT_EQ(Run(""), "DIALOG,1,D1,,NORMAL,");
  EXPECT_EQ(Run("ACTION=OK"), "DIALOG,2,D2,,NORMAL,");
  EXPECT_EQ(Run("ACTION=OK"), "DIALOG,3,D3,,NORMAL,");
  // D1's answer is replayed; D2's answer is dropped and D2 asked again.
  EXPECT_EQ(Run("ACTION=BACK"), "DIALOG,4,D2,,NORMAL,");
  EXPECT_EQ(Run("ACTION=OK"), "DIALOG,5,D3,,NORMAL,");
  EXPECT_EQ(Run("ACTION=OK"), "END,1");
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
  EXPECT_EQ(server_.DoProcedure2("NoSuchItem"), -1);
  EXPECT_FALSE(SizeKnown());
  EXPECT_EQ(server_.DoProcedure2("SetSize" + std::string(1020, ' ')), -1);  // over 1,024
  EXPECT_FALSE(SizeKnown());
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

}  // namespace
}  // namespace kq::com
