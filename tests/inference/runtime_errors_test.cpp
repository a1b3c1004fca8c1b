// Runtime errors of inference: their texts, the composed message, and where
// it goes (the application's error handler or an error stop).
#include "server/inference/runtime_errors.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "server/com/app_loader.h"
#include "server/engine/instance.h"
#include "server/kb/runtime/engine_thread.h"
#include "server/proclang/argument_lists.h"
#include "server/proclang/proc_context.h"
#include "tests/support/block_writer.h"
#include "tests/support/fake_client.h"
#include "tests/support/handler_log.h"
#include "tests/support/item_table_fixture.h"

namespace kq::inference {
namespace {

using namespace kq::testing;

// The codes are written as plain numbers, so a renumbered constant does not change what is checked
// here. Code 0 and the codes past 32 share the bare text "Error".
TEST(RuntimeErrorTextTest, EveryCodeHasItsText) {
  const std::vector<std::pair<uint16_t, std::string>> cases = {
      {0, "Error"},
      {1, "Error loading knowledge object"},
      {2, "No tree"},
      {3, "Invalid tree label"},
      {4, "Invalid object in tree"},
      {5, "No value for object"},
      {6, "No logical branch on tree"},
      {7, "Tree has hit a CLASH outcome"},
      {8, "Tree has hit an EMPTY outcome"},
      {9, "Invalid object"},
      {10, "Invalid outcome"},
      {11, "Error capturing object"},
      {12, "Error displaying report"},
      {13, "Error loading procedure"},
      {14, "Invalid object value"},
      {15, "Error loading/displaying dialog"},
      {16, "Error loading object"},
      {17, "Tree has hit an INVALID outcome"},
      {18, "User Escape"},
      {19, "Comparison object does not have value"},
      {20, "Invalid object in pattern rules"},
      {21, "Error loading optimisation"},
      {22, "Error assigning multiple values"},
      {23, "No configuration"},
      {24, "Error loading configuration"},
      {25, "Invalid object on configuration"},
      {26, "Invalid fuzzy object tied numeric"},
      {27, "Invalid fuzzy object tied numeric/array"},
      {28, "Invalid fuzzy object tied point numeric"},
      {29, "Parse Error"},
      {30, "No Examples"},
      {31, "Not a multi select list object"},
      {32, "Chain error"},
      {33, "Case match has returned multiple values"},
      {34, "Error"},
      {40, "Error"},
      {65535, "Error"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(RuntimeErrorText(code), text) << code;
}

// Whether a detail is given matters as much as the code. For a procedure or dialog error it
// switches the label from Object to Procedure or Dialog, but the detail itself is not shown. For a
// report it adds an Outcome line, and for most other codes a second Object line.
TEST(RuntimeErrorMessageTest, TheCodeAndTheDetailChooseTheTemplate) {
  struct Case {
    uint16_t code;
    std::string object, detail, message;
  };
  const std::vector<Case> cases = {
      {kRtUserEscape, "Price", "", "Error: User Escape\r\nObject: Price"},
      {kRtNoLogicalBranch, "Car", "Size:Large",
       "Error: No logical branch on tree\r\nObject: Car\r\nObject: Size:Large"},
      // A procedure or dialog without a detail is named as an object.
      {kRtLoadingProcedure, "Main", "", "Error: Error loading procedure\r\nObject: Main"},
      {kRtLoadingProcedure, "Main", "x", "Error: Error loading procedure\r\nProcedure: Main"},
      {kRtDialog, "Order", "x", "Error: Error loading/displaying dialog\r\nDialog: Order"},
      {kRtDisplayingReport, "Summary", "Good",
       "Error: Error displaying report\r\nObject: Summary\r\nOutcome: Good"},
      {kRtDisplayingReport, "Summary", "", "Error: Error displaying report\r\nObject: Summary"},
      // Configuration errors never show the detail.
      {kRtNoConfiguration, "Car", "x", "Error: No configuration\r\nObject: Car"},
      {kRtLoadingConfiguration, "Car", "", "Error: Error loading configuration\r\nObject: Car"},
      {kRtInvalidObjectOnConfiguration, "Car", "Colour:Red",
       "Error: Invalid object on configuration\r\nObject: Car"},
      {0, "Car", "", "Error: Error\r\nObject: Car"},
      {40, "Car", "Size", "Error: Error\r\nObject: Car\r\nObject: Size"},
      // Placeholders inside the texts are not filled again.
      {kRtNoTree, "$2", "$1", "Error: No tree\r\nObject: $2\r\nObject: $1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RuntimeErrorMessage(c.code, c.object, c.detail), c.message) << c.code;
}

// Two limits apply one after the other: each inserted text is cut to 100 characters, then the
// composed message to kRuntimeErrorMessageMax.
TEST(RuntimeErrorMessageTest, TextsAndTheMessageAreCut) {
  const std::string object(150, 'o');
  const std::string detail(150, 'd');
  EXPECT_EQ(RuntimeErrorMessage(kRtUserEscape, object, ""),
            "Error: User Escape\r\nObject: " + std::string(100, 'o'));
  const std::string whole = RuntimeErrorMessage(kRtFuzzyTiedPointNumeric, object, detail);
  // The message as it would be with only the inserted texts cut: 46 characters for the first line,
  // then twice 10 for the line break and label and 100 for the text, 266 in all.
  const std::string full =
      "Error: Invalid fuzzy object tied point numeric\r\nObject: " + std::string(100, 'o') +
      "\r\nObject: " + std::string(100, 'd');
  // Without this check a larger limit would make substr return the full text, and the test would
  // pass without any cut being made.
  ASSERT_GT(full.size(), kRuntimeErrorMessageMax);
  EXPECT_EQ(whole, full.substr(0, kRuntimeErrorMessageMax));
}

// Neither procedure is called until a test puts its id into errorHandlerId.
enum : int32_t {
  kHandler = 201,  // logs its call
  kProbe = 202,    // logs its call, then fails itself
};

// Adds the two handlers to the fixture's items. Probe gets an extra line, @FOO 1, after its
// logging, so its call is recorded before it fails.
ApplicationWriter RuntimeErrorApplication() {
  ApplicationWriter app = ItemTableApplication();
  for (const auto& [id, name, source] :
       {std::tuple{kHandler, "Handler", LoggingHandlerSource()},
        std::tuple{kProbe, "Probe", LoggingHandlerSource("@FOO 1\r\n")}})
    AddCommandProcedure(app, id, name, source);
  return app;
}

// Loads an application per test, as GoogleTest builds a new fixture object each time. A handler id
// set by one test is therefore gone in the next.
class ReportRuntimeErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(app_.status(), com::kLoadOk);
    // HandlerLog is compared as a whole, so it has to start empty.
    ClearHandlerLog(kq());
  }
  // TearDown runs before app_ is destroyed, so the engine thread is stopped while the instance it
  // works on still exists.
  void TearDown() override { kb::StopEngineThread(kq()); }
  kq::tKqinstance& kq() { return app_.kq(); }

  // The stops the client saw while the engine reported the error.
  std::vector<std::string> StopsOf(uint16_t code, const std::string& object,
                                   const std::string& detail) {
    // The error is reported on the engine thread, while the fake client collects the stops that
    // reach it. No replies are supplied.
    PassOutcome pass =
        RunOnEngine(kq(), [&](kq::tKqinstance& k) { ReportRuntimeError(k, code, object, detail); });
    // The pass has to end normally in every case, whether the error went to a handler or to the
    // client.
    EXPECT_EQ(pass.end, "END,1");
    return pass.stops;
  }

  LoadedApplication app_{RuntimeErrorApplication()};
};

// Both handlers are in the application, but errorHandlerId is not set. The client gets the
// composed message, with the object and detail lines, and the handler log stays empty.
TEST_F(ReportRuntimeErrorTest, WithoutAHandlerTheClientGetsTheWholeMessage) {
  EXPECT_EQ(StopsOf(kRtUserEscape, "Price", ""),
            std::vector<std::string>{"Error,Error: User Escape\r\nObject: Price"});
  EXPECT_EQ(StopsOf(kRtNoLogicalBranch, "Car", "Size:Large"),
            std::vector<std::string>{
                "Error,Error: No logical branch on tree\r\nObject: Car\r\nObject: Size:Large"});
  EXPECT_TRUE(HandlerLog(kq()).empty());
}

// A handler gets three separate arguments instead of the composed message: the text comes without
// the "Error: " prefix, and the detail is passed on even for codes whose message leaves it out,
// such as "x" for kRtNoConfiguration.
TEST_F(ReportRuntimeErrorTest, TheHandlerGetsTheObjectTheBareTextAndTheDetail) {
  struct Case {
    uint16_t code;
    std::string object, detail, handlerText;
  };
  const std::vector<Case> cases = {
      {kRtNoValueForObject, "Price", "Size", "No value for object"},
      {kRtUserEscape, "Price", "", "User Escape"},
      {kRtLoadingKnowledgeObject, "Car", "", "Error loading knowledge object"},
      {0, "Car", "", "Error"},
      {kRtDisplayingReport, "Summary", "Good", "Error displaying report"},
      {kRtLoadingProcedure, "Main", "x", "Error loading procedure"},
      {kRtNoConfiguration, "Car", "x", "No configuration"},
      {kRtNoTree, std::string(120, 'o'), "", "No tree"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    kq().language.errorHandlerId = {0, kHandler, 0};
    // The log would otherwise still hold the call of the case before, and the comparison below
    // expects exactly one entry.
    ClearHandlerLog(kq());
    EXPECT_TRUE(StopsOf(c.code, c.object, c.detail).empty());
    // The object is cut to kRuntimeErrorTextMax here too, which the last case checks with 120
    // letters.
    EXPECT_EQ(HandlerLog(kq()),
              (std::vector<std::vector<std::string>>{
                  {c.object.substr(0, kRuntimeErrorTextMax), c.handlerText, c.detail}}));
    EXPECT_EQ(kq().language.errorHandlerId.b, kHandler);  // set again afterwards
  }
}

// The handler is unset while it runs: its own error goes to the client as an
// error stop instead of calling it again.
TEST_F(ReportRuntimeErrorTest, AnErrorInsideTheHandlerIsAnErrorStop) {
  kq().language.errorHandlerId = {0, kProbe, 0};
  const std::vector<std::string> stops = StopsOf(kRtUserEscape, "Price", "");
  // Has to be an ASSERT: the next line reads stops[0], which does not exist if no stop came.
  ASSERT_EQ(stops.size(), 1u);
  // rfind with position 0 tests the beginning only, so the rest of the message is left open.
  EXPECT_EQ(stops[0].rfind("ERROR,Command error in procedure : Probe\r\n", 0), 0u) << stops[0];
  // A single entry, carrying the first error, shows that Probe was not called again for its own
  // failure.
  EXPECT_EQ(HandlerLog(kq()),
            (std::vector<std::vector<std::string>>{{"Price", "User Escape", ""}}));
  // The handler id is put back even though the handler failed, so later errors would reach it
  // again.
  EXPECT_EQ(kq().language.errorHandlerId.b, kProbe);
}

}  // namespace
}  // namespace kq::inference
