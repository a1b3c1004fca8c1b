#include "server/commands/procedure_calls.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "platform/clock.h"
#include "server/commands/testing.h"
#include "server/kb/items/item_table.h"
#include "server/kb/runtime/trace_log.h"
#include "server/kb/store/procedure_record.h"
#include "server/proclang/argument_lists.h"
#include "server/proclang/proc_context.h"
#include "tests/support/item_table_fixture.h"

namespace kq::commands {
namespace {

using namespace kq::testing;

constexpr int32_t kHalf = 201;

ApplicationWriter WithHalf() {
  ApplicationWriter app = ItemTableApplication();
  kb::tCommands half;
  half.name = "Half";
  half.kind = kb::kProcedureBasic;
  half.source = "FUNCTION (X:N):N\r\nRETURN X / 2\r\n";
  app.AddBlock(kHalf, kb::kBlockProcedure, half.name, ProcedureBytes(half));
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

// A scoped runner takes the command procedures for its lifetime, with the
// name and lenient flag of the call; an inner scope hides an outer one until it
// ends, and after the last no command procedure runs again.
TEST(ProcedureCallsTest, ScopedRunnersNestAndRestore) {
  LoadedApplication app{WithHalf()};
  ASSERT_EQ(app.status(), 0);
  proclang::tProcContext context;
  proclang::InitProcContext(context, {}, proclang::kPlainCallEvent, nullptr);
  std::vector<std::string> calls;
  auto runner = [&calls](int16_t status) {
    return [&calls, status](kq::tKqinstance&, proclang::tProcContext&, std::string_view name,
                            const char*, proclang::tArgumentList*, bool lenient) -> int16_t {
      calls.push_back(std::string(name) + "/" + std::to_string(lenient) + "/" +
                      std::to_string(status));
      return status;
    };
  };
  auto run = [&] { return RunProcedureByNode(app.kq(), {0, kFxProcedure, 0}, nullptr, context); };
  {
    testing::ScopedCommandRunner outer(runner(7));
    EXPECT_EQ(run(), 7);
    {
      testing::ScopedCommandRunner inner(runner(8));
      EXPECT_EQ(run(), 8);
    }
    EXPECT_EQ(run(), 7);
    // Basic-like procedures never reach the runner.
    EXPECT_EQ(RunProcedureByNode(app.kq(), {0, kHalf, 0}, nullptr, context), 0);
  }
  EXPECT_EQ(run(), 0);  // the real runner again
  EXPECT_EQ(calls,
            (std::vector<std::string>{"Recalculate/0/7", "Recalculate/0/8", "Recalculate/0/7"}));
}

}  // namespace
}  // namespace kq::commands
