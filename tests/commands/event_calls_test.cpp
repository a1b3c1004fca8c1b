// Event code and procedure calls as the step debugger and the checking report
// see them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/com/checking_report.h"
#include "server/commands/procedure_calls.h"
#include "server/engine/instance.h"
#include "server/inference/breakpoints.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/usc_events.h"
#include "server/kb/runtime/engine_thread.h"
#include "server/kb/runtime/thread_handoff.h"
#include "server/proclang/proc_context.h"
#include "tests/support/block_writer.h"
#include "tests/support/fake_client.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"

namespace kq::commands {
namespace {

using namespace kq::testing;

constexpr int32_t kLong = 220;  // an object with a 40-character name
constexpr int32_t kStep = 221;  // a procedure to step into

ApplicationWriter EventApplication() {
  ApplicationWriter app = ItemTableApplication();
  kb::TUSCObject obj = NewObject(std::string(40, 'O'), kb::kValueList);
  app.AddBlock(kLong, kb::kBlockObject, obj.name, ObjectRecordBytes(obj),
               ObjectSubKind(kb::kValueList));
  AddCommandProcedure(app, kStep, "Stepped", "@REM one line");
  return app;
}

class EventCallsTest : public ::testing::Test {
 protected:
  EventCallsTest() : app_(EventApplication()) {}
  void SetUp() override { ASSERT_EQ(app_.status(), 0); }
  void TearDown() override { kb::StopEngineThread(kq()); }
  kq::tKqinstance& kq() { return app_.kq(); }

  std::vector<std::string> OnEngine(const std::function<void(kq::tKqinstance&)>& body) {
    PassOutcome pass = RunOnEngine(kq(), body);
    EXPECT_EQ(pass.end, "END,1");
    return pass.stops;
  }

  // Stored event names are at most 40 characters; an event made in memory
  // may have a longer one.
  int16_t RunLongEvent(kq::tKqinstance& k) {
    kb::TEventEntry event;
    event.name = std::string(50, 'E');
    event.eventNumber = kb::kEventOnCapture;
    event.code = "@FOO";
    proclang::tProcContext context;
    proclang::InitProcContext(context, {0, kLong, 0}, kb::kEventOnCapture);
    context.classId = {0, kLong, 0};
    return RunEventCode(k, {0, kLong, 0}, event, nullptr, context);
  }

  LoadedApplication app_;
};

TEST_F(EventCallsTest, EventCodeRunsUnderTheObjectAndEventNameCutTo81) {
  int16_t status = -1;
  auto stops = OnEngine([&](kq::tKqinstance& k) { status = RunLongEvent(k); });
  EXPECT_EQ(status, 11);
  const std::string name = std::string(40, 'O') + "." + std::string(40, 'E');
  ASSERT_EQ(stops.size(), 1u);
  // Error reports carry at most 40 characters of the name.
  EXPECT_EQ(stops[0], "ERROR,Command error in procedure : " + name.substr(0, 40) +
                          "\r\nError : Unknown command\r\n@FOO");

  // The checking report lists the event and its failing line under the
  // whole name.
  com::SetCheckingReportActive(kq(), true);
  OnEngine([&](kq::tKqinstance& k) { status = RunLongEvent(k); });
  com::SetCheckingReportActive(kq(), false);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(com::CheckingCallLines(kq()),
            (std::vector<std::string>{"0:" + std::to_string(kLong) + ":" + std::string(50, 'E')}));
  EXPECT_EQ(com::CheckingReportLines(kq()),
            (std::vector<std::string>{name + " : Unknown command Line : @FOO"}));
}

TEST_F(EventCallsTest, ACalledProcedureIsTheStepObjectWhileItRuns) {
  kq().inference.debugging = true;
  kq().inference.singleStep = true;
  int16_t status = -1;
  auto stops = OnEngine([&](kq::tKqinstance& k) {
    proclang::tProcContext context;
    proclang::InitProcContext(context, {});
    status = RunProcedureByNode(k, {0, kStep, 0}, nullptr, context);
  });
  EXPECT_EQ(status, 0);
  // The call stops once, with the procedure as the step object; the client's
  // OK ends single-step mode, so its command runs without a stop.
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0], "SINGLESTEP,,,Stepped,");
  EXPECT_TRUE(kb::IsEmptyItemId(kq().inference.stepObject));
}

// Single-step mode switched on while a loop runs (the client answers STEP at
// a breakpoint inside it) stops the loop's very next command; RUN lets the
// rest go without stops until the breakpoint again.
TEST_F(EventCallsTest, SingleStepSwitchedOnInALoopStopsItsNextCommand) {
  kq().inference.debugging = true;
  inference::AddBreakpointItem(kq(), "Stepped");
  const std::string text =
      "@DIM i:N\r\n@WHILE i < 2\r\n@ASSIGN i = i + 1\r\n@DO Stepped\r\n@WEND\r\n";
  PassOutcome pass = RunOnEngine(
      kq(),
      [&](kq::tKqinstance& k) {
        proclang::tProcContext context;
        proclang::InitProcContext(context, {});
        EXPECT_EQ(RunCommandProcedure(k, context, "Loop", text.c_str(), nullptr, false), 0);
      },
      {"ACTION=STEP", "ACTION=STEP", "ACTION=STEP", "ACTION=RUN"});
  EXPECT_EQ(pass.end, "END,1");
  EXPECT_EQ(pass.stops, (std::vector<std::string>{
                            "SINGLESTEP,,,Stepped,",
                            "SINGLESTEP,,,Stepped,\"@REM one line\"",
                            "SINGLESTEP,,,,\"@WEND\r\n\"",
                            "SINGLESTEP,,,,\"@WHILE i < 2\r\n\"",
                            "SINGLESTEP,,,Stepped,",
                        }));
  EXPECT_FALSE(kq().inference.singleStep);
}

}  // namespace
}  // namespace kq::commands
