/*
 * Runs stored procedures by their node and checks the result, the status and the trace. WithHalf
 * adds one kProcedureBasic procedure and two command procedures to the item table application, and
 * each test loads that application afresh. RunProcedureByNode returns the status, while the
 * procedure's value comes back through the result the context points to. The second test makes its
 * calls inside an engine pass, so that an error stop reaches the client and lands in the pass's
 * stops.
 */
#include "server/commands/procedure_calls.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "platform/clock.h"
#include "server/kb/items/item_table.h"
#include "server/kb/runtime/engine_thread.h"
#include "server/kb/runtime/trace_log.h"
#include "server/kb/store/procedure_record.h"
#include "server/proclang/argument_lists.h"
#include "server/proclang/proc_context.h"
#include "tests/support/block_writer.h"
#include "tests/support/fake_client.h"
#include "tests/support/item_table_fixture.h"

namespace kq::commands {
namespace {

using namespace kq::testing;

constexpr int32_t kHalf = 201;
constexpr int32_t kSeven = 202;   // a command procedure with a result
constexpr int32_t kBroken = 203;  // a command procedure that fails

ApplicationWriter WithHalf() {
  ApplicationWriter app = ItemTableApplication();
  kb::tCommands half;
  half.name = "Half";
  half.kind = kb::kProcedureBasic;
  half.source = "FUNCTION (X:N):N\r\nRETURN X / 2\r\n";
  app.AddBlock(kHalf, kb::kBlockProcedure, half.name, ProcedureBytes(half));
  AddCommandProcedure(app, kSeven, "Seven", "FUNCTION ():N\r\n@RETURN 7\r\n");
  AddCommandProcedure(app, kBroken, "Broken", "FUNCTION ():N\r\n@FOO 1\r\n@RETURN 1\r\n");
  return app;
}

TEST(ProcedureCallsTest, BothKindsRunAndAreTraced) {
  LoadedApplication app{WithHalf()};
  ASSERT_EQ(app.status(), 0);
  TempDir dir;
  kb::OpenTraceLog(dir.File("trace.log"));

  proclang::tArgumentList args;
  proclang::AddNumberArg(args, 7);
  proclang::tProcResult result;
  proclang::tProcContext context;
  proclang::InitProcContext(context, {}, proclang::kPlainCallEvent, nullptr);
  context.result = &result;
  // X is 7 here, so RETURN X / 2 gives 3.5; an integer division would show up as 3.
  EXPECT_EQ(RunProcedureByNode(app.kq(), {0, kHalf, 0}, &args, context), 0);
  ASSERT_TRUE(result.hasValue);
  EXPECT_EQ(result.number, 3.5);

  // A command procedure runs through the command runner.
  EXPECT_EQ(RunProcedureByNode(app.kq(), {0, kFxProcedure, 0}, nullptr, context), 0);
  EXPECT_EQ(RunProcedureByNode(app.kq(), {0, kFxCar, 0}, nullptr, context), kNoProcedure);
  kb::CloseTraceLog();

  std::ifstream f(dir.File("trace.log"));
  std::stringstream text;
  text << f.rdbuf();
  const std::string log = text.str();
  EXPECT_NE(log.find(".Half\tProcedure\tEntered"), std::string::npos) << log;
  EXPECT_NE(log.find(".Half\tProcedure\tLeft"), std::string::npos) << log;
  EXPECT_NE(log.find(".Recalculate\tProcedure\tLeft"), std::string::npos) << log;
}

// A command procedure runs through the command runner under its own name,
// and the runner's status comes back to the caller.
TEST(ProcedureCallsTest, CommandProceduresRunThroughTheRunnerByName) {
  LoadedApplication app{WithHalf()};
  ASSERT_EQ(app.status(), 0);
  std::vector<int16_t> statuses;
  std::vector<double> results;
  const PassOutcome pass = RunOnEngine(app.kq(), [&](kq::tKqinstance& k) {
    for (int32_t id : {kSeven, kBroken}) {
      // A fresh result for each run: Broken fails at @FOO before its @RETURN 1, so hasValue stays
      // false and -1 is recorded, not a 7 left over from Seven.
      proclang::tProcResult result;
      proclang::tProcContext context;
      proclang::InitProcContext(context, {}, proclang::kPlainCallEvent, nullptr);
      context.result = &result;
      statuses.push_back(RunProcedureByNode(k, {0, id, 0}, nullptr, context));
      results.push_back(result.hasValue ? result.number : -1);
    }
  });
  // The pass itself ends as usual; Broken's failure shows in its status 11 and in the one error
  // stop.
  EXPECT_EQ(pass.end, "END,1");
  kb::StopEngineThread(app.kq());
  EXPECT_EQ(statuses, (std::vector<int16_t>{0, 11}));  // the error stop ended the run
  EXPECT_EQ(results, (std::vector<double>{7, -1}));
  ASSERT_EQ(pass.stops.size(), 1u);
  // A reverse search from position 0 can match only at the start, so this is a prefix test that
  // leaves the rest of the text open.
  EXPECT_EQ(pass.stops[0].rfind("ERROR,Command error in procedure : Broken\r\n", 0), 0u)
      << pass.stops[0];
}

}  // namespace
}  // namespace kq::commands
