// Dialogs and reports that inference and DO put up: answered from the back
// stack during a BACK replay, otherwise announced to the step debugger and
// sent to the client, with the report traced.
#include "server/inference/inference_requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/whole_files.h"
#include "server/com/app_loader.h"
#include "server/commands/upcalls.h"
#include "server/engine/instance.h"
#include "server/inference/back_stack.h"
#include "server/inference/breakpoints.h"
#include "server/kb/items/item_table.h"
#include "server/kb/runtime/engine_thread.h"
#include "server/kb/runtime/trace_log.h"
#include "server/kb/values/item_values_read.h"
#include "tests/support/fake_client.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/temp_dir.h"

namespace kq::inference {
namespace {

using namespace kq::testing;

constexpr kb::TItemId kCar{0, kFxCar, 0};
constexpr kb::TItemId kSize{0, kFxSize, 0};
constexpr kb::TItemId kOrder{0, kFxDialog, 0};
constexpr kb::TItemId kSummary{0, kFxReport, 0};
constexpr kb::TItemId kNone{};

class InferenceRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(app_.status(), com::kLoadOk); }
  void TearDown() override { kb::StopEngineThread(kq()); }
  tKqinstance& kq() { return app_.kq(); }

  // Runs the request on the engine thread; the client answers `replies`.
  PassOutcome Run(const std::function<int16_t(tKqinstance&)>& request, int16_t& status,
                  std::vector<std::string> replies = {}) {
    return RunOnEngine(
        kq(), [&](tKqinstance& k) { status = request(k); }, std::move(replies));
  }

  std::string CarValue() {
    kb::TItemRef ref;
    kb::FindItemById(kq(), kCar, ref);
    std::string name;
    int32_t id = 0;
    kb::GetSelectedValue(kq(), ref, name, id);
    return name;
  }

  LoadedApplication app_;
};

TEST_F(InferenceRequestsTest, ReplayAnswersUntilTheRecordedAnswersRunOut) {
  PushBackStackValue(kq(), kCar, "Saloon", 1);
  PushBackStackOK(kq());
  RewindBackStack(kq());
  bool replaying = true;
  int16_t status = -1;

  // A recorded confirmation answers the dialog: nothing is sent.
  PassOutcome pass =
      Run([&](tKqinstance& k) { return AskByDialog(k, kOrder, kNone, &replaying, kSize); }, status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(pass.stops.empty());
  EXPECT_TRUE(replaying);
  EXPECT_EQ(CarValue(), "Saloon");

  // Nothing recorded is left: the replay has caught up and the client is asked.
  pass = Run([&](tKqinstance& k) { return AskByDialog(k, kOrder, kNone, &replaying, kSize); },
             status, {"ACTION=BACK"});
  EXPECT_EQ(status, 5);
  EXPECT_FALSE(replaying);
  EXPECT_EQ(pass.stops, (std::vector<std::string>{"DIALOG,Order,Size,NORMAL,"}));
}

TEST_F(InferenceRequestsTest, WithoutAReplayFlagTheBackStackIsNotConsulted) {
  PushBackStackOK(kq());
  RewindBackStack(kq());
  bool notReplaying = false;
  int16_t status = -1;
  for (bool* flag : {static_cast<bool*>(nullptr), &notReplaying}) {
    PassOutcome pass =
        Run([&](tKqinstance& k) { return AskByDialog(k, kOrder, kSize, flag, kNone); }, status,
            {"ACTION=EXIT"});
    EXPECT_EQ(status, 11);
    EXPECT_EQ(pass.stops, (std::vector<std::string>{"DIALOG,Order,,SINGLE,Size"}));
  }
  EXPECT_EQ(*BackStackOf(kq()).cursor, 0u);  // the recorded answer is still ahead
}

TEST_F(InferenceRequestsTest, TheDebuggerSeesTheDialogAsTheStepObject) {
  kq().inference.debugging = true;
  AddBreakpointItem(kq(), "Order");
  SetStepObject(kq(), kCar);  // what the debugger showed before the dialog
  int16_t status = -1;
  PassOutcome pass =
      Run([&](tKqinstance& k) { return AskByDialog(k, kOrder, kNone, nullptr, kSize); }, status);
  EXPECT_EQ(pass.stops,
            (std::vector<std::string>{"SINGLESTEP,,,Order,", "DIALOG,Order,Size,NORMAL,"}));
  EXPECT_EQ(kq().inference.stepObject.b, kFxCar);
}

TEST_F(InferenceRequestsTest, ReportsAreTracedUnlessAnsweredByTheReplay) {
  TempDir dir;
  const std::string trace = dir.File("trace.txt");
  kb::OpenTraceLog(trace);
  int16_t status = -1;
  PassOutcome shown =
      Run([&](tKqinstance& k) { return RunReport(k, kSummary, nullptr); }, status, {"ACTION=OK"});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(shown.stops, (std::vector<std::string>{"REPORT,Summary"}));

  RewindBackStack(kq());  // the OK the report recorded is ahead
  bool replaying = true;
  PassOutcome replayed =
      Run([&](tKqinstance& k) { return RunReport(k, kSummary, &replaying); }, status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(replayed.stops.empty());
  kb::CloseTraceLog();

  std::string text;
  ASSERT_TRUE(platform::ReadWholeFile(trace, text));
  std::vector<std::string> phases;
  for (size_t at = 0; (at = text.find("\tReport\t", at)) != std::string::npos; ++at)
    phases.push_back(text.substr(at + 8, text.find('\r', at) - at - 8));
  EXPECT_EQ(phases, (std::vector<std::string>{"Entered", "Left", "Entered"}));
}

}  // namespace
}  // namespace kq::inference
