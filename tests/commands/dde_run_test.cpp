// DDE conversations end to end: written procedures run on the engine thread.
// Without a DDE service DDEINITIATE reaches the application's error handler;
// with the scripted server a procedure initiates, requests into an item,
// pokes, executes and terminates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/commands/procedure_calls.h"
#include "server/kb/items/item_table.h"
#include "server/kb/runtime/engine_thread.h"
#include "server/kb/values/item_values_read.h"
#include "server/proclang/proc_context.h"
#include "tests/support/block_writer.h"
#include "tests/support/fake_client.h"
#include "tests/support/fake_dde.h"
#include "tests/support/item_table_fixture.h"

namespace kq::commands {
namespace {

using namespace kq::testing;
using Stops = std::vector<std::string>;

// The numbers under which the procedures are added to the application; RunProcedure starts a
// procedure by the same number.
constexpr int32_t kHandler = 301;
constexpr int32_t kInitiate = 302;
constexpr int32_t kTalk = 303;

ApplicationWriter Application() {
  ApplicationWriter app = ItemTableApplication();
  // The handler shows the error text from m and the procedure name from p, so a test can see which
  // error arrived and from where. After its return of 0 the failed procedure goes on with its next
  // line.
  AddCommandProcedure(app, kHandler, "Handler",
                      "FUNCTION (p:S, m:S, t:S):N\r\n"
                      "@MESSAGE 'Handled ' + m + ' in ' + p\r\n"
                      "@RETURN 0");
  AddCommandProcedure(app, kInitiate, "Initiate",
                      "@SETERRORHANDLER Handler\r\n"
                      "@DIM c:N\r\n"
                      "@DDEINITIATE 'Excel', 'Sheet1', c\r\n"
                      "@MESSAGE 'after'\r\n");
  // Pokes a text built from the requested number and reads it back into v, so one message proves
  // both directions. No error handler is set, and the last line uses c after DDETERMINATE, so the
  // procedure ends in an error.
  AddCommandProcedure(app, kTalk, "Talk",
                      "@DIM c:N, v:S\r\n"
                      "@DDETIMEOUT 2500\r\n"
                      "@DDEINITIATE 'Excel', 'Sheet1', c\r\n"
                      "@DDEREQUEST c, 'R1C1', Size\r\n"
                      "@DDEPOKE c, 'R2C1', 'Size was ' + Size\r\n"
                      "@DDEEXEC c, '[Calc]'\r\n"
                      "@DDEREQUEST c, 'R2C1', v\r\n"
                      "@DDETERMINATE c\r\n"
                      "@MESSAGE v + '|' + Size\r\n"
                      "@DDEEXEC c, '[Calc]'\r\n");
  return app;
}

// Holds no fake server, so a test gets the default client unless it creates a FakeDde itself.
class DdeRunTest : public ::testing::Test {
 protected:
  DdeRunTest() : app_(Application()) {}
  void SetUp() override { ASSERT_EQ(app_.status(), 0); }
  // The engine thread works on the application's instance, so it is stopped before app_ is
  // destroyed.
  void TearDown() override { kb::StopEngineThread(app_.kq()); }

  int16_t RunProcedure(int32_t id, Stops& stops) {
    // Stays -1 if the procedure is never run, which no test expects. The lambda writes it on the
    // engine thread through a reference, so RunOnEngine has to finish the pass before this
    // function goes on.
    int16_t status = -1;
    PassOutcome pass = RunOnEngine(app_.kq(), [&](kq::tKqinstance& k) {
      proclang::tProcContext context;
      proclang::InitProcContext(context, {}, proclang::kPlainCallEvent);
      status = RunProcedureByNode(k, {0, id, 0}, nullptr, context);
    });
    EXPECT_EQ(pass.end, "END,1");
    stops = std::move(pass.stops);
    return status;
  }

  LoadedApplication app_;
};

TEST_F(DdeRunTest, WithoutADdeServiceInitiateReachesTheErrorHandler) {
  Stops stops;
  EXPECT_EQ(RunProcedure(kInitiate, stops), 0);
  // The second message shows that DDEINITIATE was abandoned but the procedure was not, which is
  // also why the status is 0.
  EXPECT_EQ(stops, (Stops{"MESSAGE,Handled Cannot initiate DDE conversation in Initiate",
                          "MESSAGE,after"}));
}

TEST_F(DdeRunTest, AConversationWithTheScriptedServer) {
  // Creating the fake installs it as the DDE client, so it must exist before the run starts and
  // live until it ends.
  FakeDde dde;
  dde.AddTopic("Excel", "Sheet1");
  dde.items["R1C1"] = "42\r\n";
  Stops stops;
  // The status is 11 and not 0 because the final DDEEXEC fails with no handler to take the error.
  EXPECT_EQ(RunProcedure(kTalk, stops), 11);
  ASSERT_EQ(stops.size(), 2u) << ::testing::PrintToString(stops);
  EXPECT_EQ(stops[0], "MESSAGE,Size was 42|42");
  // The conversation is gone: the last line fails.
  EXPECT_TRUE(stops[1].starts_with("ERROR,Command error in procedure : Talk\r\n")) << stops[1];
  EXPECT_NE(stops[1].find("Error during DDEexec"), std::string::npos) << stops[1];

  // The 2500 set before connecting applies to every transaction. Nothing follows the disconnect:
  // the last DDEEXEC is refused before it reaches the server.
  EXPECT_EQ(dde.calls, (Stops{"Initialize", "Connect Excel|Sheet1", "Request 7 R1C1 2500",
                              "Poke 7 R2C1 2500 Size was 42", "Execute 7 2500 [Calc]",
                              "Request 7 R2C1 2500", "Disconnect 7"}));
  kb::TItemRef size;
  // Size belongs to the application and not to the procedure, so the requested 42 is still there
  // once the run has ended.
  ASSERT_TRUE(kb::FindItemByName(app_.kq(), nullptr, "Size", size));
  double number = 0;
  ASSERT_TRUE(kb::GetNumericValue(app_.kq(), size, number));
  EXPECT_EQ(number, 42);
}

}  // namespace
}  // namespace kq::commands
