#include "server/commands/command_runner.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "server/com/checking_report.h"
#include "server/commands/command_router.h"
#include "server/commands/dll_functions.h"
#include "server/engine/instance.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/usc_events.h"
#include "server/kb/runtime/engine_thread.h"
#include "server/kb/runtime/thread_handoff.h"
#include "server/kb/store/procedure_record.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/local_variables.h"
#include "server/proclang/argument_lists.h"
#include "server/proclang/command_keywords.h"
#include "server/proclang/language_state.h"
#include "server/proclang/proc_context.h"
#include "tests/support/block_writer.h"
#include "tests/support/fake_client.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"

namespace kq::commands {
namespace {

using namespace kq::testing;
using proclang::tProcResult;

constexpr int32_t kHandler = 201;  // answers 0: go on
constexpr int32_t kRecurse = 202;  // DO Recurse
constexpr int32_t kBase = 210;     // base class of Derived, with an OnCapture event
constexpr int32_t kDerived = 211;  // default OnCapture code
constexpr int32_t kCycleA = 212;   // A and B are each other's base class
constexpr int32_t kCycleB = 213;
constexpr int32_t kDeep = 203;    // a numeric function that calls itself in its RETURN
constexpr int32_t kDeepIf = 204;  // a boolean function that calls itself in an IF
constexpr int32_t kBroken = 205;  // a numeric function whose run reports an error
constexpr int32_t kAsks = 206;    // a numeric function that asks the dialog Order
constexpr int32_t kAsksIf = 207;  // a boolean function that asks the dialog Order

void AddEventObject(ApplicationWriter& app, int32_t id, const std::string& name,
                    const kb::TItemId& base, const std::string& code) {
  kb::TUSCObject obj = NewObject(name, kb::kValueList);
  obj.baseClass = base;
  kb::AddUSCEvent(obj, "OnCapture", kb::kEventOnCapture, "");
  kb::SetUSCEventCode(obj, kb::kEventOnCapture, code);
  app.AddBlock(id, kb::kBlockObject, obj.name, ObjectRecordBytes(obj),
               ObjectSubKind(kb::kValueList));
}

ApplicationWriter RunnerApplication() {
  ApplicationWriter app = ItemTableApplication();
  AddCommandProcedure(app, kHandler, "Handler", "FUNCTION (p:S, m:S, t:S):N\r\n@RETURN 0\r\n");
  AddCommandProcedure(app, kRecurse, "Recurse", "@DO Recurse\r\n");
  AddCommandProcedure(app, kDeep, "Deep", "FUNCTION (x:N):N\r\n@RETURN Deep(x) + 1\r\n");
  AddCommandProcedure(app, kDeepIf, "DeepIf",
                      "FUNCTION (x:N):B\r\n@IF DeepIf(x)\r\n@ENDIF\r\n@RETURN TRUE\r\n");
  AddCommandProcedure(app, kBroken, "Broken", "FUNCTION (x:N):N\r\n@FOO\r\n@RETURN 1\r\n");
  AddCommandProcedure(app, kAsks, "Asks", "FUNCTION (x:N):N\r\n@DO Order\r\n@RETURN 1\r\n");
  AddCommandProcedure(app, kAsksIf, "AsksIf", "FUNCTION (x:N):B\r\n@DO Order\r\n@RETURN TRUE\r\n");
  AddEventObject(app, kBase, "Base", {}, "@RETURN 42\r\n");
  AddEventObject(app, kDerived, "Derived", {0, kBase, 0},
                 std::string(kb::DefaultEventCode(kb::kEventOnCapture)));
  AddEventObject(app, kCycleA, "CycleA", {0, kCycleB, 0}, "@INHERITED\r\n");
  AddEventObject(app, kCycleB, "CycleB", {0, kCycleA, 0}, "@INHERITED\r\n");
  return app;
}

struct Outcome {
  int16_t status = -1;
  tProcResult result;
  std::vector<std::string> stops;
};

class CommandRunnerTest : public ::testing::Test {
 protected:
  CommandRunnerTest() : app_(RunnerApplication()) {}
  void SetUp() override { ASSERT_EQ(app_.status(), 0); }
  void TearDown() override { kb::StopEngineThread(kq()); }
  kq::tKqinstance& kq() { return app_.kq(); }

  // Runs the text as procedure "T" on the engine thread; the client answers
  // every stop with the scripted replies, then "ACTION=OK".
  Outcome Run(const std::string& text, std::vector<std::string> replies = {},
              proclang::tProcContext* given = nullptr) {
    Outcome out;
    PassOutcome pass = RunOnEngine(
        kq(),
        [&](kq::tKqinstance& k) {
          proclang::tProcContext context;
          if (given) {
            context = *given;
          } else {
            proclang::InitProcContext(context, {});
          }
          context.result = &out.result;
          out.status = RunCommandProcedure(k, context, "T", text.c_str(), nullptr, false);
        },
        std::move(replies));
    EXPECT_EQ(pass.end, "END,1");
    out.stops = std::move(pass.stops);
    return out;
  }

  LoadedApplication app_;
};

std::string ErrorStop(const std::string& message, const std::string& range) {
  return "ERROR,Command error in procedure : T\r\nError : " + message + "\r\n" + range;
}

// ---- router ----------------------------------------------------------------

TEST_F(CommandRunnerTest, EveryKeywordHasARowAndOnlyRowsOfBuiltHandlersClaimToRun) {
  size_t keywords = 0;
  for (const proclang::tCommandKeyword& k : proclang::CommandKeywords()) {
    ++keywords;
    const tRouteRow* row = FindRoute(k.code);
    ASSERT_NE(row, nullptr) << k.word;
    if (row->kind == RouteKind::kHandler || row->kind == RouteKind::kIgnored) {
      EXPECT_NE(row->handler, nullptr) << k.word;
    }
    if (row->kind == RouteKind::kExtended) {
      EXPECT_NE(row->extended, nullptr) << k.word;
    }
  }
  EXPECT_EQ(keywords, 170u);
  EXPECT_EQ(FindRoute(proclang::kCmdNone), nullptr);
  ASSERT_NE(FindRoute(proclang::kCmdDllFunction), nullptr);
  EXPECT_EQ(FindRoute(proclang::kCmdRollup)->kind, RouteKind::kIgnored);
  EXPECT_EQ(FindRoute(proclang::kCmdMakevalid)->kind, RouteKind::kUnknown);
  EXPECT_EQ(FindRoute(proclang::kCmdDo)->kind, RouteKind::kUnknown);  // the runner serves DO
}

TEST_F(CommandRunnerTest, RoutedIgnoredRemarkAndUnknownCommands) {
  // An ignored keyword runs and the next command follows without a report;
  // a remark's own line hides its "@"s.
  Outcome ignored = Run("FUNCTION ():N\r\n@ROLLUP 1, 2\r\n@REM @RETURN 1 @RETURN 2\r\n@RETURN 3");
  EXPECT_EQ(ignored.status, 0);
  EXPECT_EQ(ignored.result.number, 3);
  EXPECT_TRUE(ignored.stops.empty());

  // A recognised keyword without a handler, a keyword reported as unknown and
  // a word that is no keyword all take the unknown path over "@" + keyword.
  for (const std::string keyword : {"@MAKEVALID", "@JAVA_START", "@FOO", "@VALIDVALS2"}) {
    Outcome unknown = Run(keyword + " x\r\n@RETURN 9");
    EXPECT_EQ(unknown.status, 11) << keyword;
    EXPECT_EQ(unknown.stops, (std::vector<std::string>{ErrorStop("Unknown command", keyword)}));
    EXPECT_FALSE(unknown.result.hasValue) << keyword;
  }
}

TEST_F(CommandRunnerTest, ADeclaredFunctionNameIsRecognisedAsCode999) {
  tDllFunction& f = NewDllFunction(kq());
  f.functionName = "Beep";
  commands::tDllFunction* found = nullptr;
  const std::string text = "@beep 1";
  EXPECT_EQ(proclang::RecogniseCommand(kq(), text.c_str(), 5, found), proclang::kCmdDllFunction);
  EXPECT_EQ(found, &f);
  // The router hands the rest of the line to the declaration: this one takes
  // no argument.
  Outcome out = Run(text);
  EXPECT_EQ(out.stops, (std::vector<std::string>{ErrorStop("Invalid number of params", "1")}));
}

// ---- runner ----------------------------------------------------------------

TEST_F(CommandRunnerTest, HeaderAndTextBeforeTheFirstCommand) {
  Outcome header = Run("FUNCTION Sum (a:N, b:N) : N");
  EXPECT_EQ(header.status, 0);
  EXPECT_FALSE(header.result.hasValue);
  EXPECT_EQ(header.result.type, proclang::kResultNumber);
  EXPECT_TRUE(header.stops.empty());

  Outcome junk = Run("hello\r\n@RETURN 1");
  EXPECT_EQ(junk.status, 11);
  EXPECT_EQ(junk.stops, (std::vector<std::string>{ErrorStop("Syntax error", "hello")}));

  // Quotes and brackets hide "@"s of other commands.
  Outcome quoted = Run("FUNCTION ():S\r\n@RETURN '@RETURN x' + '[@]'");
  EXPECT_EQ(quoted.result.text.value_or(""), "@RETURN x[@]");
}

TEST_F(CommandRunnerTest, AnErrorHandlerAnsweringZeroLetsTheRunGoOn) {
  Outcome out = Run("FUNCTION ():N\r\n@SETERRORHANDLER Handler\r\n@FOO\r\n@RETURN 7");
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.result.number, 7);
  EXPECT_TRUE(out.stops.empty());
  EXPECT_TRUE(kb::SameItemId(kq().language.errorHandlerId, {0, kHandler, 0}));

  kq().language.errorHandlerId = {};
  Outcome notProcedure = Run("@SETERRORHANDLER Size");
  EXPECT_EQ(notProcedure.stops, (std::vector<std::string>{ErrorStop("Invalid type", "Size")}));
}

TEST_F(CommandRunnerTest, TheCallersVariablesComeBackAfterTheRun) {
  kb::tVariableList mine = kb::NewVariableList();
  ASSERT_TRUE(kb::AddVariable(mine, "X", kb::kVarNumber));
  proclang::tProcContext context;
  proclang::InitProcContext(context, {});
  context.variables = mine;
  Outcome out = Run("FUNCTION ():N\r\n@DIM Y:N, X:N\r\n@RETURN 5", {}, &context);
  EXPECT_EQ(out.result.number, 5);  // the run's own X does not clash with the caller's
  EXPECT_EQ(context.variables, mine);
  kb::tLocalVariable* found = nullptr;
  EXPECT_FALSE(kb::FindVariable(mine, "Y", found));
  kb::FreeVariableList(kq(), mine);
}

TEST_F(CommandRunnerTest, ChecksThatEndRunsInsteadOfHanging) {
  // An IF left open inside a loop opens again on every pass.
  Outcome ifs = Run("@WHILE 1=1\r\n@IF 1=1\r\n@WEND");
  EXPECT_EQ(ifs.status, 11);
  EXPECT_EQ(ifs.stops, (std::vector<std::string>{ErrorStop("Syntax error", "@IF ")}));

  // A command too long for a 16-bit view.
  Outcome longOne = Run("@RETURN '" + std::string(70000, 'x') + "'");
  EXPECT_EQ(longOne.stops, (std::vector<std::string>{ErrorStop("Syntax error", "@RETURN")}));

  // Endless recursion reports once and unwinds every level with EXIT.
  Outcome deep = Run("@DO Recurse\r\n@RETURN 1");
  EXPECT_EQ(deep.status, 11);
  ASSERT_EQ(deep.stops.size(), 1u);
  EXPECT_NE(deep.stops[0].find("Procedure calls nested too deeply"), std::string::npos);

  // INHERITED round a cycle of base classes ends the same way.
  proclang::tProcContext context;
  proclang::InitProcContext(context, {0, kCycleA, 0}, kb::kEventOnCapture);
  context.classId = {0, kCycleA, 0};
  Outcome cycle = Run("@INHERITED", {}, &context);
  EXPECT_EQ(cycle.status, 11);
  ASSERT_EQ(cycle.stops.size(), 1u);
  EXPECT_NE(cycle.stops[0].find("Procedure calls nested too deeply"), std::string::npos);
}

// A function called inside an expression fails as a DO of it does: a run
// that its own error report ended (runaway recursion included) ends the
// caller's run without a second report; a failure that says nothing is
// reported with the whole command as its text.
TEST_F(CommandRunnerTest, FunctionFailuresInsideExpressionsAreReportedOnce) {
  const struct {
    std::string text;
    std::string stop;  // the one error stop
  } ended[] = {
      {"@DIM N:N\r\n@ASSIGN N = Deep(1)\r\n@RETURN 1",
       "ERROR,Command error in procedure : Deep\r\nError : Procedure calls nested too deeply\r\n"},
      {"@IF DeepIf(1)\r\n@ENDIF\r\n@RETURN 1",
       "ERROR,Command error in procedure : DeepIf\r\nError : Procedure calls nested too "
       "deeply\r\n"},
      {"@DIM N:N\r\n@ASSIGN N = Broken(1)\r\n@RETURN 1",
       "ERROR,Command error in procedure : Broken\r\nError : Unknown command\r\n@FOO"},
      {"@DO Broken(1)\r\n@RETURN 1",
       "ERROR,Command error in procedure : Broken\r\nError : Unknown command\r\n@FOO"},
  };
  for (const auto& c : ended) {
    Outcome out = Run(c.text);
    EXPECT_EQ(out.status, 11) << c.text;
    EXPECT_EQ(out.stops, (std::vector<std::string>{c.stop})) << c.text;
    EXPECT_FALSE(out.result.hasValue) << c.text;
  }

  // BACK in the dialog a function asks: the call fails without a message.
  const struct {
    std::string text;
    std::string command;
  } silent[] = {
      {"@DIM N:N\r\n@ASSIGN N = Asks(1) + 1\r\n@RETURN 1", "@ASSIGN N = Asks(1) + 1\r\n"},
      {"@IF AsksIf(1)\r\n@ENDIF\r\n@RETURN 1", "@IF AsksIf(1)\r\n"},
  };
  for (const auto& c : silent) {
    Outcome out = Run(c.text, {"ACTION=BACK"});
    EXPECT_EQ(out.status, 11) << c.text;
    ASSERT_EQ(out.stops.size(), 2u) << c.text;
    EXPECT_TRUE(out.stops[0].starts_with("DIALOG,")) << out.stops[0];
    EXPECT_EQ(out.stops[1], ErrorStop("", c.command)) << c.text;
  }
}

TEST_F(CommandRunnerTest, DefaultEventCodeRunsTheInheritedEvent) {
  proclang::tProcContext context;
  proclang::InitProcContext(context, {0, kDerived, 0}, kb::kEventOnCapture);
  context.classId = {0, kDerived, 0};
  Outcome inherited =
      Run(std::string(kb::DefaultEventCode(kb::kEventOnCapture)) + "\r\n", {}, &context);
  EXPECT_EQ(inherited.status, 0);
  EXPECT_EQ(inherited.result.number, 42);

  // A base class without code for this event: nothing runs, no error.
  proclang::tProcContext leave;
  proclang::InitProcContext(leave, {0, kDerived, 0}, kb::kEventOnLeave);
  leave.classId = {0, kDerived, 0};
  Outcome none = Run("FUNCTION ():N\r\n@INHERITED\r\n@RETURN 1", {}, &leave);
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.result.number, 1);
  EXPECT_TRUE(none.stops.empty());

  // Outside an object's event there is nothing to inherit.
  Outcome plain = Run("@INHERITED");
  EXPECT_EQ(plain.stops,
            (std::vector<std::string>{ErrorStop("Command not allowed here", "@INHERITED")}));
}

TEST_F(CommandRunnerTest, TheCheckingReportListsEveryFailureAndTheRunGoesOn) {
  com::SetCheckingReportActive(kq(), true);
  Outcome out = Run("FUNCTION ():N\r\n@FOO\r\n@WEND\r\n@RETURN 3");
  com::SetCheckingReportActive(kq(), false);
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.result.number, 3);
  EXPECT_TRUE(out.stops.empty());
  EXPECT_EQ(com::CheckingReportLines(kq()),
            (std::vector<std::string>{"T : Unknown command Line : @FOO",
                                      "T : Not within a while loop Line : @WEND\r\n"}));
}

// ---- block and loop commands -----------------------------------------------

constexpr double kNoResult = 1e300;

struct FlowCase {
  const char* name;
  std::string text;  // runs after "FUNCTION ():N"
  int16_t status;
  double result;  // kNoResult: none
  std::string stop;
};

TEST_F(CommandRunnerTest, BlockAndLoopCommands) {
  const std::string nested10 = [] {
    std::string s;
    for (int i = 0; i < 11; ++i) s += "@WHILE 1=1\r\n";
    return s;
  }();
  const std::string fors11 = [] {
    std::string s = "@DIM a:N\r\n";
    for (int i = 0; i < 11; ++i) s += "@FOR a = 1 TO 2\r\n";
    return s;
  }();
  const FlowCase cases[] = {
      {"for leaves limit+1", "@DIM i:N\r\n@FOR i = 1 TO 3\r\n@NEXT\r\n@RETURN i", 0, 4, ""},
      {"for never entered", "@DIM i:N\r\n@FOR i = 3 TO 1\r\n@RETURN 99\r\n@NEXT\r\n@RETURN i", 0, 3,
       ""},
      {"step 0", "@DIM i:N\r\n@FOR i = 1 TO 3 STEP 0\r\n@RETURN 99\r\n@NEXT\r\n@RETURN i", 0, 1,
       ""},
      {"step -2", "@DIM i:N\r\n@FOR i = 9 TO 1 STEP -2\r\n@NEXT i\r\n@RETURN i", 0, -1, ""},
      {"next without a name steps the innermost loop",
       "@DIM i:N, j:N, s:N\r\n@FOR i = 1 TO 3\r\n@FOR j = 1 TO 2\r\n@ASSIGN s = s + 1\r\n"
       "@NEXT\r\n@NEXT\r\n@RETURN s*100+i*10+j",
       0, 643, ""},
      // NEXT's own path for a number variable of the run: fractions, and
      // unnamed and named NEXTs of nested loops.
      {"next steps by a fraction",
       "@DIM i:N, s:N\r\n@FOR i = 0 TO 1 STEP 0.25\r\n@ASSIGN s = s + i\r\n@NEXT\r\n"
       "@RETURN s*100+i",
       0, 251.25, ""},
      {"next without a name and with one",
       "@DIM i:N, j:N, s:N\r\n@FOR i = 1 TO 2\r\n@FOR j = 1 TO 2\r\n@ASSIGN s = s + 1\r\n"
       "@NEXT\r\n@NEXT i\r\n@RETURN s*100+i*10+j",
       0, 433, ""},
      {"next closes inner loops",
       "@DIM i:N, j:N\r\n@FOR i = 1 TO 3\r\n@FOR j = 1 TO 5\r\n@NEXT i\r\n@RETURN i*10+j", 0, 41,
       ""},
      {"case else",
       "@SELECTCASE 7\r\n@CASE 1, 2\r\n@RETURN 1\r\n@CASE else\r\n@RETURN 2\r\n"
       "@CASE 7\r\n@RETURN 3\r\n@ENDSELECT",
       0, 2, ""},
      {"case list and body end",
       "@SELECTCASE 2\r\n@CASE 1, 2\r\n@RETURN 1\r\n@CASE 2\r\n"
       "@RETURN 3\r\n@ENDSELECT",
       0, 1, ""},
      {"string case is case-sensitive",
       "@SELECTCASE 'abc'\r\n@CASE 'ABC'\r\n@RETURN 1\r\n@CASE 'abc'\r\n@RETURN 2\r\n@ENDSELECT", 0,
       2, ""},
      {"return 5 then 6", "@RETURN 5\r\n@RETURN 6", 0, 6, ""},
      {"nested if skipped whole",
       "@IF 1=2\r\n@IF 1=1\r\n@RETURN 1\r\n@ENDIF\r\n@RETURN 2\r\n@ENDIF\r\n@RETURN 3", 0, 3, ""},
      {"elseif after a taken branch",
       "@IF 1=1\r\n@RETURN 1\r\n@ELSEIF 1/0=1\r\n@RETURN 2\r\n@ELSE\r\n@RETURN 3\r\n@ENDIF", 0, 1,
       ""},
      {"elseif taken",
       "@IF 1=2\r\n@RETURN 1\r\n@ELSEIF 2=2\r\n@RETURN 2\r\n@ELSE\r\n@RETURN 3\r\n"
       "@ENDIF",
       0, 2, ""},
      {"else taken", "@IF 1=2\r\n@RETURN 1\r\n@ELSE\r\n@RETURN 3\r\n@ENDIF", 0, 3, ""},
      {"while counts",
       "@DIM i:N\r\n@FOR i = 1 TO 1\r\n@NEXT\r\n@WHILE i < 1\r\n@RETURN 9\r\n"
       "@WEND\r\n@RETURN i",
       0, 2, ""},
      {"repeat until",
       "@DIM i:N\r\n@REPEAT\r\n@FOR i = i+1 TO i+1\r\n@NEXT\r\n@UNTIL i >= 3\r\n"
       "@RETURN i",
       0, 4, ""},
      {"exit", "@RETURN 1\r\n@EXIT\r\n@RETURN 2", 0, 1, ""},
      {"assert", "@ASSERT 1=2\r\n@RETURN 2", 11, kNoResult, ErrorStop("Assert Error ", "1=2\r\n")},
      {"209", nested10, 11, kNoResult,
       ErrorStop("Maximum number of while loops reached", "@WHILE 1=1\r\n")},
      {"210", "@WEND", 11, kNoResult, ErrorStop("Not within a while loop", "@WEND")},
      {"211", fors11, 11, kNoResult,
       ErrorStop("Maximum number of for loops reached", "@FOR a = 1 TO 2\r\n")},
      {"213", "@NEXT", 11, kNoResult, ErrorStop("Not within a for loop", "@NEXT")},
      {"238", "@ENDIF", 11, kNoResult, ErrorStop("Not within an if", "@ENDIF")},
      {"206", "@IF 1=2\r\n@RETURN 1", 11, kNoResult, ErrorStop("Cannot find EndIf", "@IF 1=2\r\n")},
      {"for needs TO", "@DIM i:N\r\n@FOR i = 1", 11, kNoResult, ErrorStop("Syntax error", "i = 1")},
      {"for needs a number", "@DIM s:S\r\n@FOR s = 1 TO 2", 11, kNoResult,
       ErrorStop("Invalid type", "s")},
  };
  for (const FlowCase& c : cases) {
    Outcome out = Run("FUNCTION ():N\r\n" + c.text);
    EXPECT_EQ(out.status, c.status) << c.name;
    if (c.result == kNoResult) {
      EXPECT_FALSE(out.result.hasValue) << c.name;
    } else {
      EXPECT_TRUE(out.result.hasValue) << c.name;
      EXPECT_EQ(out.result.number, c.result) << c.name;
    }
    if (c.stop.empty()) {
      EXPECT_TRUE(out.stops.empty()) << c.name << ": " << (out.stops.empty() ? "" : out.stops[0]);
    } else {
      EXPECT_EQ(out.stops, (std::vector<std::string>{c.stop})) << c.name;
    }
  }
}

// ---- header and DIM ----------------------------------------------------------

TEST_F(CommandRunnerTest, HeaderAndDimDeclarations) {
  struct Case {
    const char* name;
    std::string text;
    std::string stop;  // empty: runs without a report
  };
  const Case cases[] = {
      {"types", "@DIM a : n, b : *s, c:B, d:O, e:*N, f:*B", ""},
      {"bad type", "@DIM a : X", ErrorStop("Syntax error", "X")},
      {"no colon", "@DIM a", ErrorStop("Syntax error", "a")},
      {"duplicate", "@DIM a:N\r\n@DIM a:S", ErrorStop("Duplicate name", "a")},
      {"invalid name", "@DIM 1a:N", ErrorStop("Invalid name", "1a")},
      {"long name", "@DIM " + std::string(41, 'n') + ":N",
       ErrorStop("Invalid name", std::string(41, 'n'))},
      {"header word", "FUNCTIONS (a:N)\r\n@RETURN 1", ErrorStop("Syntax error", "FUNCTIONS")},
      {"header result", "FUNCTION (a:N) : Q\r\n@RETURN 1", ErrorStop("Syntax error", ": Q")},
      {"header without (", "FUNCTION a:N\r\n@RETURN 1", ErrorStop("Syntax error", " a:N")},
  };
  for (const Case& c : cases) {
    Outcome out = Run(c.text);
    if (c.stop.empty()) {
      EXPECT_TRUE(out.stops.empty()) << c.name << ": " << out.stops[0];
      EXPECT_EQ(out.status, 0) << c.name;
    } else {
      EXPECT_EQ(out.stops, (std::vector<std::string>{c.stop})) << c.name;
    }
  }
}

// Runs `text` with the arguments and gives the result; the arguments keep
// what a by-reference parameter left in them.
int16_t CallWith(kq::tKqinstance& kq, const std::string& text, proclang::tArgumentList& args,
                 tProcResult& result) {
  proclang::tProcContext context;
  proclang::InitProcContext(context, {});
  context.result = &result;
  return RunCommandProcedure(kq, context, "T", text.c_str(), &args, false);
}

TEST_F(CommandRunnerTest, ParametersBindByValueAndByReference) {
  proclang::tArgumentList args;
  proclang::AddNumberArg(args, 2);
  proclang::AddNumberArg(args, 3);
  const std::string text =
      "FUNCTION Sum (a:N, b:*N):N\r\n@RETURN a+b\r\n"
      "@FOR b = a TO a\r\n@NEXT\r\n@FOR a = 0 TO 0\r\n@NEXT";
  tProcResult result;
  EXPECT_EQ(CallWith(kq(), text, args, result), 0);
  EXPECT_EQ(result.number, 5);
  EXPECT_EQ(args.first->number, 2);  // by value: the caller's argument kept
  EXPECT_FALSE(args.first->byReference);
  EXPECT_EQ(args.first->next->number, 3);  // FOR b = 2 TO 2 then NEXT left 3
  EXPECT_TRUE(args.first->next->byReference);

  proclang::tArgumentList texts;
  const std::string word = "x";
  proclang::AddStringArg(texts, &word);
  tProcResult typed;
  typed.hasValue = true;
  EXPECT_EQ(CallWith(kq(), "FUNCTION (s:*S, n:N):S\r\n@RETURN s + '!'", texts, typed), 0);
  EXPECT_EQ(typed.type, proclang::kResultText);
  EXPECT_EQ(typed.text.value_or(""), "x!");  // a missing argument leaves n at 0

  // A mismatch stops quietly: the caller words the message.
  proclang::tArgumentList wrong;
  proclang::AddStringArg(wrong, &word);
  tProcResult none;
  EXPECT_EQ(CallWith(kq(), "FUNCTION (n:N):N\r\n@RETURN 1", wrong, none), 0);
  EXPECT_TRUE(wrong.mismatch);
  EXPECT_EQ(wrong.mismatchPosition, 1);
  EXPECT_FALSE(none.hasValue);
}

// ---- ending a run from outside -----------------------------------------------

// Every loop form, on the runner's straight path and its general one (a REM
// between), reads the stop before each command.
TEST_F(CommandRunnerTest, UnloadEndsAProcedureThatNeverWaits) {
  for (const std::string text : {
           "@WHILE 1=1\r\n@WEND",
           "@DIM i:N, x:N\r\n@WHILE i >= 0\r\n@ASSIGN i = i + 1\r\n@ASSIGN x = i / 3\r\n"
           "@IF x / 3 > 0.5\r\n@ASSIGN i = 1\r\n@ENDIF\r\n@WEND",
           "@DIM i:N\r\n@FOR i = 1 TO 2\r\n@ASSIGN i = 0.5\r\n@NEXT",
           "@DIM i:N\r\n@REPEAT\r\n@REM going round\r\n@UNTIL i > 0",
       }) {
    SCOPED_TRACE(text);
    std::atomic<bool> entered{false};
    kq().thread.enginePass = [&](kq::tKqinstance& k) {
      proclang::tProcContext context;
      proclang::InitProcContext(context, {});
      entered = true;
      RunCommandProcedure(k, context, "T", text.c_str(), nullptr, false);
      return true;
    };
    std::string last;
    std::thread caller([&] { last = kb::RunEngineStep(kq(), "ACTION=OK"); });
    while (!entered) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kb::StopEngineThread(kq());
    caller.join();
    EXPECT_TRUE(last.starts_with("END,0")) << last;
    EXPECT_FALSE(kq().thread.passActive);
  }
}

}  // namespace
}  // namespace kq::commands
