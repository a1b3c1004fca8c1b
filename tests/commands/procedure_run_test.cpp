// A consultation's procedures run end to end on the engine thread, with a
// client that answers every stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "server/com/app_loader.h"
#include "server/com/xserver.h"
#include "server/commands/procedure_calls.h"
#include "server/engine/instance.h"
#include "server/inference/runtime_values.h"
#include "server/kb/items/item_table.h"
#include "server/kb/runtime/engine_thread.h"
#include "server/kb/runtime/thread_handoff.h"
#include "server/kb/store/procedure_record.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"
#include "server/proclang/proc_context.h"
#include "tests/support/block_writer.h"
#include "tests/support/fake_client.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"
#include "tests/support/temp_dir.h"

namespace kq::commands {
namespace {

using namespace kq::testing;

// Each id is both the block's id in the application and the middle member of the node passed to
// RunProcedureByNode, so the two uses must agree.
constexpr int32_t kMain = 201;
constexpr int32_t kSum = 202;
constexpr int32_t kHandler = 203;
constexpr int32_t kFaulty = 204;
constexpr int32_t kHandled = 205;
constexpr int32_t kEndless = 206;

// Size goes 0, 1, 3, 6, 10 over the four calls of Sum. With 10 the IF is false and the ELSEIF
// true, so kind becomes 'ten' and SELECTCASE sends the one message that shows both values. The
// dialog comes next to last, so that a test can tell whether the procedure went on after it.
const char kMainText[] =
    "@REM Adds 1 to 4 into Size through a by-reference parameter\r\n"
    "@DIM i:N, kind:S\r\n"
    "@ASSIGN Size = 0\r\n"
    "@FOR i = 1 TO 4\r\n"
    "@DO Sum(i, Size)\r\n"
    "@NEXT\r\n"
    "@IF Size > 100\r\n"
    "@ASSIGN kind = 'big'\r\n"
    "@ELSEIF Size = 10\r\n"
    "@ASSIGN kind = 'ten'\r\n"
    "@ELSE\r\n"
    "@ASSIGN kind = 'other'\r\n"
    "@ENDIF\r\n"
    "@SELECTCASE kind\r\n"
    "@CASE 'big', 'other'\r\n"
    "@MESSAGE 'unexpected'\r\n"
    "@CASE 'ten'\r\n"
    "@MESSAGE 'Size is ' + Size + ' (' + kind + ')'\r\n"
    "@ENDSELECT\r\n"
    "@EXCLUDE Wheel, 'Alloy'\r\n"
    "@DO Order\r\n"
    "@MESSAGE 'after the dialog'\r\n";

ApplicationWriter ConsultationApplication() {
  ApplicationWriter app = ItemTableApplication();
  AddCommandProcedure(app, kMain, "Main", kMainText);
  // Main's DO makes no use of the returned b; the sum reaches Size only because b is declared by
  // reference.
  AddCommandProcedure(app, kSum, "Sum",
                      "FUNCTION Sum (a:N, b:*N):N\r\n@ASSIGN b = b + a\r\n@RETURN b");
  AddCommandProcedure(
      app, kHandler, "Handler",
      "FUNCTION (p:S, m:S, t:S):N\r\n@MESSAGE 'Handled ' + m + ' in ' + p + ': ' + t\r\n"
      "@RETURN 0");
  // Faulty and Handled share the bad command and the message after it, so the error handler alone
  // accounts for their different outcomes.
  AddCommandProcedure(app, kFaulty, "Faulty", "@FOO 1\r\n@MESSAGE 'still here'");
  AddCommandProcedure(app, kHandled, "Handled",
                      "@SETERRORHANDLER Handler\r\n@FOO 1\r\n@MESSAGE 'still here'");
  AddCommandProcedure(app, kEndless, "Endless", "@WHILE 1=1\r\n@WEND");
  return app;
}

class ProcedureRunTest : public ::testing::Test {
 protected:
  ProcedureRunTest() : app_(ConsultationApplication()) {}
  // A fatal assertion needs a function returning void, which a constructor is not; failing here
  // also keeps the test body from running on an application that did not load.
  void SetUp() override { ASSERT_EQ(app_.status(), 0); }
  // Runs before app_ is destroyed, so the engine thread is stopped while its instance still
  // exists.
  void TearDown() override { kb::StopEngineThread(kq()); }
  kq::tKqinstance& kq() { return app_.kq(); }

  // Runs the procedure as the main agenda would; the client answers with the
  // scripted replies, then OK.
  int16_t RunProcedure(int32_t id, std::vector<std::string> replies,
                       std::vector<std::string>& stops) {
    // Stays -1 if the pass never gets to call the procedure, which no test here expects as a
    // status.
    int16_t status = -1;
    PassOutcome pass = RunOnEngine(
        kq(),
        [&](kq::tKqinstance& k) {
          proclang::tProcContext context;
          proclang::InitProcContext(context, {});
          status = RunProcedureByNode(k, {0, id, 0}, nullptr, context);
        },
        std::move(replies));
    // Holds for failed procedures too: their status goes to the caller and does not change how the
    // pass ends.
    EXPECT_EQ(pass.end, "END,1");
    stops = std::move(pass.stops);
    return status;
  }

  double Number(const std::string& name) {
    kb::TItemRef ref;
    EXPECT_TRUE(kb::FindItemByName(kq(), nullptr, name, ref)) << name;
    double n = -1;
    EXPECT_TRUE(kb::GetNumericValue(kq(), ref, n)) << name;
    return n;
  }

  LoadedApplication app_;
};

TEST_F(ProcedureRunTest, MainRunsWithCallsBranchesMessagesExclusionsAndADialog) {
  std::vector<std::string> stops;
  EXPECT_EQ(RunProcedure(kMain, {}, stops), 0);
  EXPECT_EQ(stops, (std::vector<std::string>{"MESSAGE,Size is 10 (ten)", "DIALOG,Order,,NORMAL,",
                                             "MESSAGE,after the dialog"}));
  EXPECT_EQ(Number("Size"), 10);  // 1 + 2 + 3 + 4 copied back from Sum's b

  kb::TItemRef wheel;
  ASSERT_TRUE(kb::FindItemByName(kq(), nullptr, "Wheel", wheel));
  kb::ScopedObjectData obj(kq(), wheel);
  ASSERT_TRUE(obj);
  const kb::tRuntimeValue* runtime = kb::GetRuntimeValue(kq(), wheel);
  // Checking a value that was not named shows that EXCLUDE took out 'Alloy' alone and not the
  // whole list.
  EXPECT_FALSE(inference::IsIndexInvalid(*obj.get(), runtime, 1));  // Steel
  EXPECT_TRUE(inference::IsIndexInvalid(*obj.get(), runtime, 2));   // Alloy
}

TEST_F(ProcedureRunTest, ADialogLeftWithBackEndsTheProcedureAtOnce) {
  std::vector<std::string> stops;
  // The replies are used in order: OK answers the message and BACK the dialog. Status 5 comes back
  // and 'after the dialog' is never sent.
  EXPECT_EQ(RunProcedure(kMain, {"ACTION=OK", "ACTION=BACK"}, stops), 5);
  EXPECT_EQ(stops, (std::vector<std::string>{"MESSAGE,Size is 10 (ten)", "DIALOG,Order,,NORMAL,"}));
}

TEST_F(ProcedureRunTest, UnknownCommandsWithAndWithoutAnErrorHandler) {
  std::vector<std::string> stops;
  EXPECT_EQ(RunProcedure(kFaulty, {}, stops), 11);
  EXPECT_EQ(stops, (std::vector<std::string>{"ERROR,Command error in procedure : Faulty\r\n"
                                             "Error : Unknown command\r\n@FOO"}));

  // Handler returns 0 and the run goes on with the command after @FOO, so the status is 0. This
  // run uses the same instance that Faulty has just failed on.
  EXPECT_EQ(RunProcedure(kHandled, {}, stops), 0);
  EXPECT_EQ(stops, (std::vector<std::string>{"MESSAGE,Handled Unknown command in Handled: @FOO",
                                             "MESSAGE,still here"}));
}

// The server object's unload, from another thread than the one waiting in
// Run, ends a procedure that never hands over to the client.
TEST(ProcedureRunUnloadTest, UnloadEndsAProcedureStuckInALoop) {
  TempDir dir;
  com::XServer server;
  ASSERT_EQ(
      com::LoadApplicationFile(server.engine(),
                               dir.Write("endless.kqa", ConsultationApplication().Build().Build())),
      0);
  server.engine().server.clientVersion = 10;  // the long END forms
  std::atomic<bool> running{false};
  // Replaces the engine's pass, so that Run below executes Endless and nothing else.
  server.engine().thread.enginePass = [&](kq::tKqinstance& k) {
    proclang::tProcContext context;
    proclang::InitProcContext(context, {});
    // Set just before the procedure starts, so the main thread cannot unload before the pass is
    // under way.
    running = true;
    RunProcedureByNode(k, {0, kEndless, 0}, nullptr, context);
    return true;
  };
  std::string last;
  std::thread caller([&] { server.Run("ACTION=OK", last); });
  while (!running) std::this_thread::yield();
  // The flag goes up before the loop is entered; the short wait gives the procedure time to get
  // into it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(server.UnloadApplication(), 0);
  // The join comes before last is read, because Run writes it on the other thread.
  caller.join();
  EXPECT_TRUE(last.starts_with("END,0")) << last;
}

}  // namespace
}  // namespace kq::commands
