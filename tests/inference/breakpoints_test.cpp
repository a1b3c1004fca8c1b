// Breakpoints, step references and the single-step stop they send.
#include "server/inference/breakpoints.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/com/app_loader.h"
#include "server/dialogs/stops.h"
#include "server/engine/instance.h"
#include "server/kb/runtime/engine_thread.h"
#include "tests/support/fake_client.h"
#include "tests/support/item_table_fixture.h"

namespace kq::inference {
namespace {

using namespace kq::testing;

// In an item id the second integer names the item, and a third integer of 0 means the object
// itself rather than a value inside it. The tests therefore compare just `.b` where the item alone
// matters.
constexpr kb::TItemId kCar{0, kFxCar, 0};
constexpr kb::TItemId kSize{0, kFxSize, 0};
constexpr kb::TItemId kProcedure{0, kFxProcedure, 0};

// Each test loads the application afresh, so breakpoints, step references and the two mode flags
// never carry over from one test to the next.
class BreakpointsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(app_.status(), com::kLoadOk); }
  // Runs before app_ is destroyed, so an engine thread started for a pass is stopped while its
  // instance still exists.
  void TearDown() override { kb::StopEngineThread(kq()); }
  kq::tKqinstance& kq() { return app_.kq(); }

  // Keeps the order of the list, so a comparison checks the position of the nodes as well as which
  // ones are there.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const tBreakpointNode& node : kq().inference.breakpoints) names.push_back(node.name);
    return names;
  }

  // Runs `steps` in an engine pass; the client answers with `replies` and the
  // stops it saw are returned.
  std::vector<std::string> StopsOf(const std::function<void(kq::tKqinstance&)>& steps,
                                   std::vector<std::string> replies = {}) {
    // The steps run as one pass that has to end with "END,1"; a pass that ends in another way
    // fails the test even if its stops look right.
    PassOutcome pass = RunOnEngine(kq(), steps, std::move(replies));
    EXPECT_EQ(pass.end, "END,1");
    return pass.stops;
  }

  LoadedApplication app_;
};

// Adding Car and then Size puts Size in front. The second Car neither adds a node nor moves the
// old one forward, which the expected order Size, Car shows.
TEST_F(BreakpointsTest, AddingKeepsOneNodePerNameOfAKnownItem) {
  AddBreakpointItem(kq(), "Car");
  AddBreakpointItem(kq(), "Size");
  AddBreakpointItem(kq(), "Car");      // already there
  AddBreakpointItem(kq(), "Nothing");  // no such item
  AddBreakpointItem(kq(), "car");      // names compare exactly
  AddBreakpointItem(kq(), "");
  EXPECT_EQ(Names(), (std::vector<std::string>{"Size", "Car"}));  // the newest first
  EXPECT_TRUE(kb::SameItemId(kq().inference.breakpoints.front().id, kSize));

  // A longer name is cut to the 40 characters that name the item.
  AddBreakpointItem(kq(), std::string(40, 'L') + "tail");
  // The 44 characters added before were cut to 40 ahead of the search for duplicates, so this name
  // is already in the list and adds nothing.
  AddBreakpointItem(kq(), std::string(40, 'L'));
  EXPECT_EQ(Names(), (std::vector<std::string>{std::string(40, 'L'), "Size", "Car"}));
  EXPECT_EQ(kq().inference.breakpoints.front().id.b, kFxLongName);
}

// The three setters write separate fields, and an empty id clears one. ScopedStepReference puts a
// value in one of these fields and gives back the former value when its scope ends, so nested
// steps have to end in reverse order.
TEST_F(BreakpointsTest, AStepReferenceIsRestoredAfterItsStep) {
  SetStepTask(kq(), kCar);
  SetStepAttribute(kq(), kSize);
  SetStepObject(kq(), kProcedure);
  EXPECT_EQ(kq().inference.stepTask.b, kFxCar);
  EXPECT_EQ(kq().inference.stepAttribute.b, kFxSize);
  EXPECT_EQ(kq().inference.stepObject.b, kFxProcedure);
  SetStepAttribute(kq(), kb::TItemId{});
  EXPECT_TRUE(kb::IsEmptyItemId(kq().inference.stepAttribute));

  {
    ScopedStepReference outer(kq(), StepReference::kTask, kCar);
    {
      ScopedStepReference inner(kq(), StepReference::kTask, kSize);
      EXPECT_EQ(kq().inference.stepTask.b, kFxSize);
    }
    // The outer task is named again after the nested one.
    EXPECT_EQ(kq().inference.stepTask.b, kFxCar);
  }
  EXPECT_EQ(kq().inference.stepTask.b, kFxCar);  // what it was before

  // A step that ends by an exception ends too.
  SetStepObject(kq(), kb::TItemId{});
  // Unwinding runs the guard's destructor, so the object reference goes back to the empty id set
  // just before instead of staying at kProcedure.
  EXPECT_THROW(
      {
        ScopedStepReference step(kq(), StepReference::kObject, kProcedure);
        throw std::runtime_error("failed");
      },
      std::runtime_error);
  EXPECT_TRUE(kb::IsEmptyItemId(kq().inference.stepObject));
}

// A stop is sent as SINGLESTEP, then task, attribute and object by name, then the line. An empty
// reference leaves its field empty, and only a line that has text is put in quotes.
TEST_F(BreakpointsTest, ASteppingClientSeesTheReferencesAndTheQuotedLine) {
  kq().inference.debugging = true;
  kq().inference.singleStep = true;
  const std::string procedure = "@ASSIGN Note = \"a\"\r\n@REM next";
  const std::vector<std::string> stops = StopsOf(
      [&](kq::tKqinstance& k) {
        SetStepTask(k, kSize);
        SetStepAttribute(k, kCar);
        SetStepObject(k, kProcedure);
        // The first 18 characters are the first command without its line end. Its quotes are
        // doubled in the message, so "a" arrives as ""a"".
        NotifyBreakpoint(k, std::string_view(procedure).substr(0, 18), kb::TItemId{});
        ClearItemId(k.inference.stepAttribute);
        NotifyBreakpoint(k, {}, kSize);  // outside a procedure: no line
        // Empties the references but leaves the stepping mode alone: the next call still stops,
        // although kSize has no breakpoint.
        InitBreakpoints(k);
        NotifyBreakpoint(k, "", kSize);
      },
      {"ACTION=STEP", "ACTION=STEP", "ACTION=RUN"});
  EXPECT_EQ(stops, (std::vector<std::string>{
                       "SINGLESTEP,Size,Car,Recalculate,\"@ASSIGN Note = \"\"a\"\"\"",
                       "SINGLESTEP,Size,,Recalculate,",
                       "SINGLESTEP,,,,",
                   }));
  EXPECT_FALSE(kq().inference.singleStep);  // RUN ended single-step mode
  EXPECT_TRUE(kq().inference.debugging);
}

TEST_F(BreakpointsTest, TheAnswerDecidesWhetherSingleStepModeGoesOn) {
  // The word is compared without regard to case or surrounding blanks, and must match whole, so
  // STEPS fails. A number counts when it comes to 17 after rounding and reduction to 16 bits: 16.6
  // rounds to 17, 65553 - 65536 = 17 and -65519 + 65536 = 17. After a number a blank second field
  // is accepted, but the text x is not.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"ACTION=STEP", true},
      {"action=step", true},
      {"ACTION= Step ,x", true},
      {"ACTION=17", true},
      {"ACTION=16.6", true},
      {"ACTION=65553", true},
      {"ACTION=17,2,File", true},
      {"ACTION=17, ", true},
      {"ACTION=17,x", false},
      {"ACTION=RUN", false},
      {"ACTION=OK", false},
      {"ACTION=STEPS", false},
      {"STEP", false},
      {"ACTION=", false},
      {"ACTION=-65519", true},
      {"ACTION=1e1x", false},
  };
  kq().inference.debugging = true;
  std::vector<std::string> replies;
  for (const auto& c : cases) replies.push_back(c.first);
  std::vector<bool> after;
  const std::vector<std::string> stops = StopsOf(
      [&](kq::tKqinstance& k) {
        for (size_t i = 0; i < cases.size(); ++i) {
          // Switched on again for each case, because an earlier answer may have ended the mode,
          // and a call with an empty item id would then not stop and would leave its reply for the
          // next case.
          k.inference.singleStep = true;
          NotifyBreakpoint(k, "@REM", kb::TItemId{});
          after.push_back(k.inference.singleStep);
        }
      },
      replies);
  // One stop per case shows that each reply met its own case; otherwise the comparison below would
  // pair answers with the wrong rows.
  ASSERT_EQ(stops.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(after[i], cases[i].second) << cases[i].first;
}

TEST_F(BreakpointsTest, OnlyTheItemsWithABreakpointStopWhenNotStepping) {
  AddBreakpointItem(kq(), "Car");
  struct Case {
    const char* what;
    bool debugging, singleStep;
    kb::TItemId item;
    bool stops;
  };
  // With debugging off nothing stops. With it on, single-step mode stops at everything, while
  // otherwise the item's second and third integers must both match a breakpoint.
  const std::vector<Case> cases = {
      {"breakpoint", true, false, kCar, true},
      {"first integer not compared", true, false, {9, kFxCar, 0}, true},
      {"a value inside the object", true, false, {0, kFxCar, 1}, false},
      {"no breakpoint", true, false, kSize, false},
      {"a command", true, false, kb::TItemId{}, false},
      {"single step, no breakpoint", true, true, kSize, true},
      {"single step, a command", true, true, kb::TItemId{}, true},
      {"debugging off", false, true, kCar, false},
      {"debugging off, breakpoint", false, false, kCar, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kq().inference.debugging = c.debugging;
    kq().inference.singleStep = c.singleStep;
    const std::vector<std::string> stops =
        StopsOf([&](kq::tKqinstance& k) { NotifyBreakpoint(k, "", c.item); }, {"ACTION=STEP"});
    EXPECT_EQ(stops.size(), c.stops ? 1u : 0u);
    // Only a stop's answer changes the mode.
    EXPECT_EQ(kq().inference.singleStep, c.stops || c.singleStep);
  }
}

// The call is made directly on the test's thread, where no client can reply. It has to return and
// leave stepping mode, not wait for an answer.
TEST_F(BreakpointsTest, WithoutAClientToAskSingleStepModeEnds) {
  kq().inference.debugging = true;
  kq().inference.singleStep = true;
  NotifyBreakpoint(kq(), "@REM", kb::TItemId{});  // no engine pass: nothing handed over
  EXPECT_FALSE(kq().inference.singleStep);
}

TEST(QuoteTextTest, DoublesEveryQuote) {
  EXPECT_EQ(dialogs::QuoteText(""), "\"\"");
  EXPECT_EQ(dialogs::QuoteText("a\"b"), "\"a\"\"b\"");
  // Two quotes become six: each is doubled, which makes four, and the enclosing pair is added.
  EXPECT_EQ(dialogs::QuoteText("\"\""), "\"\"\"\"\"\"");
}

}  // namespace
}  // namespace kq::inference
