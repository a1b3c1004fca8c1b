#include "server/commands/procedure_calls.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "server/kb/items/item_table.h"
#include "server/kb/runtime/trace_log.h"
#include "server/kb/store/procedure_record.h"
#include "server/proclang/local_variables.h"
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

TEST(ProcedureCallsTest, BasicProceduresRunWithoutAnInstalledRunner) {
  SetProcedureInvoker(nullptr);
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

  // A command procedure needs the command runner, which is not installed.
  EXPECT_EQ(RunProcedureByNode(app.kq(), {0, kFxProcedure, 0}, nullptr, context), kProcedureNotRun);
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

}  // namespace
}  // namespace kq::commands
