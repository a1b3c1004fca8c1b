// Compiling and running Basic-like procedures in a loaded application: the
// error routes, results, parameters and variables bound to knowledge items.
#include "server/proclang/basic_compile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/com/checking_report.h"
#include "server/engine/instance.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/usc_types.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/runtime/engine_thread.h"
#include "server/kb/store/array_record.h"
#include "server/kb/store/procedure_record.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/argument_lists.h"
#include "server/proclang/basic_values.h"
#include "server/proclang/basic_variables.h"
#include "server/proclang/proc_context.h"
#include "server/proclang/proc_result.h"
#include "tests/support/fake_client.h"
#include "tests/support/handler_log.h"
#include "tests/support/item_table_fixture.h"

namespace kq::proclang {
namespace {

using namespace kq::testing;

// Block ids of the items added by BasicApplication. Tests look the items up as {0, id, 0}, so the
// ids must differ from one another.
constexpr int32_t kHalf = 201;
constexpr int32_t kHandler = 202;
constexpr int32_t kPrice = 203;  // 4x1 numbers
constexpr int32_t kDotted = 204;

// Before the first compile a record has no program at all, and after a failed one it has an empty
// program that is not marked compiled. Both read as false here.
bool Compiled(const kb::tCommands& p) {
  return p.tokenisation && p.tokenisation->compiled;
}

// Extends the shared item table application with two Basic procedures, an error handler that logs
// its calls, and an array of four rows and one column.
ApplicationWriter BasicApplication() {
  ApplicationWriter app = ItemTableApplication();
  kb::tCommands half;
  half.name = "Half";
  half.kind = kb::kProcedureBasic;
  half.source = "FUNCTION (X:N):N\r\nRETURN X / 2\r\n";
  app.AddBlock(kHalf, kb::kBlockProcedure, half.name, ProcedureBytes(half), 4);
  kb::tCommands handler;
  handler.name = "OnError";
  handler.source = LoggingHandlerSource("");  // leaves no value: abandon
  app.AddBlock(kHandler, kb::kBlockProcedure, handler.name, ProcedureBytes(handler), 4);
  // A procedure whose name reads as a member path is found by its plain name.
  kb::tCommands dotted;
  dotted.name = "Calc.Total";
  dotted.kind = kb::kProcedureBasic;
  dotted.source = "RETURN 42\r\n";
  app.AddBlock(kDotted, kb::kBlockProcedure, dotted.name, ProcedureBytes(dotted), 4);
  kb::TArrayRecord price;
  kb::InitArrayRecord(price);
  price.name = "Price";
  price.rows = 4;
  price.columns = 1;
  price.decimals = 2;
  app.AddBlock(kPrice, kb::kBlockArray, price.name, ArrayBytes(price), 1);
  return app;
}

// The test framework builds a new fixture for each test, so item values, the error handler id and
// compiled procedures of one test do not reach the next.
class BasicCompileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application is loaded while the fixture is constructed; a failed load is caught here
    // before any test body uses it.
    ASSERT_EQ(app_.status(), 0);
    ClearHandlerLog(kq());
  }
  // Runs before app_ is destroyed, so the engine thread is stopped while the instance it works on
  // still exists.
  void TearDown() override {
    kb::StopEngineThread(kq());
    com::SetCheckingReportActive(kq(), false);
  }

  kq::tKqinstance& kq() { return app_.kq(); }

  // Runs `body` on the engine thread and returns the stops it sent.
  std::vector<std::string> OnEngine(const std::function<void()>& body) {
    PassOutcome pass = RunOnEngine(kq(), [&body](kq::tKqinstance&) { body(); });
    // A procedure error inside the body does not break the pass: it must still end normally, and
    // the error shows only among the stops.
    EXPECT_EQ(pass.end, "END,1");
    return pass.stops;
  }

  // The record is built by hand and not added to the application, so tests compile and run it
  // directly. Its name matters here only for the messages.
  kb::tCommands Procedure(const std::string& name, const std::string& source) {
    kb::tCommands p;
    p.name = name;
    p.kind = kb::kProcedureBasic;
    p.source = source;
    return p;
  }

  LoadedApplication app_{BasicApplication()};
};

const std::string kUnterminated = "DIMENSIONALL\r\nX = 1\r\nIF X THEN\r\nX = 2\r\n";
// The division is on the fourth line, counting DIMENSIONALL as the first, which is the line number
// the message gives. ExecCode shows the failing statement with operators ahead of their operands,
// variables by name and numbers with two decimals.
const std::string kDivision = "DIMENSIONALL\r\nX = 1\r\nY = 2\r\nZ = X / 0\r\nRETURN 9\r\n";
const std::string kDivisionMessage =
    "EXECUTION : Number cannot be divided by zero.\r\nError is on line 4\r\n\r\n"
    "ExecCode = \"ASSIGN Z / X 0.00\"";

// A compile error takes one of three routes: a stop sent to the client, a call of the error
// handler, or a line in the checking report. The test goes through them in this order with the
// same record.
TEST_F(BasicCompileTest, CompileErrorRoutes) {
  kb::tCommands p = Procedure("P", kUnterminated);
  std::vector<bool> compiled;
  auto stops = OnEngine([&] {
    compiled.push_back(CompileProcedureRecord(kq(), p));
    compiled.push_back(CompileProcedureRecord(kq(), p));
  });
  std::string stop = "Error,Error in procedure : P\r\nPARSER : Unterminated IF";
  EXPECT_EQ(stops, (std::vector<std::string>{stop, stop}));  // each attempt compiles again
  EXPECT_EQ(compiled, (std::vector<bool>{false, false}));
  EXPECT_FALSE(Compiled(p));

  // Once a handler is set it takes the place of the stop. The compile still fails.
  kq().language.errorHandlerId = {0, kHandler, 0};
  EXPECT_TRUE(OnEngine([&] { EXPECT_FALSE(CompileProcedureRecord(kq(), p)); }).empty());
  // OnError logged its call.
  EXPECT_EQ(HandlerLog(kq()),
            (std::vector<std::vector<std::string>>{{"P", "PARSER : Unterminated IF", ""}}));

  // The handler id is still set here, so the unchanged log below shows that the report takes
  // precedence over the handler.
  com::SetCheckingReportActive(kq(), true);
  // Under the report a compile error counts as success and the record is marked compiled, although
  // its source is faulty. A caller cannot tell from the return value alone.
  EXPECT_TRUE(CompileProcedureRecord(kq(), p));
  EXPECT_TRUE(Compiled(p));
  EXPECT_EQ(com::CheckingReportLines(kq()),
            std::vector<std::string>{"P : PARSER : Unterminated IF"});
  EXPECT_EQ(HandlerLog(kq()).size(), 1u);
  // What was built before the error runs: the unresolved IF falls through.
  tProcResult result;
  EXPECT_EQ(ExecuteProcedureRecord(kq(), p, kRunNormal, &result), 0);
}

TEST_F(BasicCompileTest, RunErrorRoutes) {
  kb::tCommands p = Procedure("P", kDivision);
  ASSERT_TRUE(CompileProcedureRecord(kq(), p));
  tProcResult result;
  // A type no result uses, so that a failed run must be seen to leave the caller's type alone.
  result.type = 55;
  int16_t status = -1;
  auto stops = OnEngine([&] { status = ExecuteProcedureRecord(kq(), p, kRunNormal, &result); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(stops, std::vector<std::string>{"ERROR,Command error in procedure : P\r\n" +
                                            kDivisionMessage});
  EXPECT_FALSE(result.hasValue);
  EXPECT_EQ(result.type, 55);

  kq().language.errorHandlerId = {0, kHandler, 0};
  EXPECT_TRUE(
      OnEngine([&] { status = ExecuteProcedureRecord(kq(), p, kRunNormal, &result); }).empty());
  EXPECT_EQ(status, 1);
  EXPECT_EQ(HandlerLog(kq()), (std::vector<std::vector<std::string>>{{"P", kDivisionMessage, ""}}));

  com::SetCheckingReportActive(kq(), true);
  // Unlike a compile error, a run error still returns 1 while the report is active. The report
  // only replaces the stop and the handler call.
  EXPECT_EQ(ExecuteProcedureRecord(kq(), p, kRunNormal, &result), 1);
  EXPECT_EQ(com::CheckingReportLines(kq()), std::vector<std::string>{"P : " + kDivisionMessage});
  EXPECT_EQ(HandlerLog(kq()).size(), 1u);
}

// The header's type converts the returned value: N turns "12" into 12 and S turns 5 into "5".
// Without a RETURN there is no value and the type stays at 77; without a header there is a value
// but the type again stays at 77. A text that is no number ends an N function with status 1.
TEST_F(BasicCompileTest, ResultsFollowTheDeclaredType) {
  struct Case {
    std::string source;
    int16_t status;
    bool hasValue;
    int16_t type;
    double number;
    std::string text;
    std::vector<std::string> stops;
  } cases[] = {
      {"FUNCTION (X:N):N\r\nRETURN \"12\"", 0, true, kResultNumber, 12, "", {}},
      {"FUNCTION ():S\r\nRETURN 5", 0, true, kResultText, 0, "5", {}},
      {"FUNCTION ():N\r\nDIMENSIONALL\r\nX = 1", 0, false, 77, 0, "", {}},
      {"DIMENSIONALL\r\nRETURN 5", 0, true, 77, 0, "", {}},
      {"FUNCTION ():N\r\nRETURN \"abc\"",
       1,
       false,
       77,
       0,
       "",
       {"ERROR,Command error in procedure : P\r\nInvalid numeric/date value (\"abc\")"}},
  };
  for (const Case& c : cases) {
    kb::tCommands p = Procedure("P", c.source);
    ASSERT_TRUE(CompileProcedureRecord(kq(), p)) << c.source;
    tProcResult result;
    result.type = 77;
    int16_t status = -1;
    auto stops = OnEngine([&] { status = ExecuteProcedureRecord(kq(), p, kRunNormal, &result); });
    EXPECT_EQ(status, c.status) << c.source;
    EXPECT_EQ(stops, c.stops) << c.source;
    EXPECT_EQ(result.hasValue, c.hasValue) << c.source;
    EXPECT_EQ(result.type, c.type) << c.source;
    // The number and the text are compared only when the type names them, since otherwise the
    // record's fields carry no result.
    if (c.type == kResultNumber) {
      EXPECT_EQ(result.number, c.number) << c.source;
    }
    if (c.type == kResultText) {
      EXPECT_EQ(result.text.value_or(""), c.text) << c.source;
    }
  }
  // Never compiled: nothing runs and the record is untouched.
  kb::tCommands fresh = Procedure("P", "RETURN 1");
  tProcResult untouched;
  untouched.hasValue = true;
  // Status 0 comes back although nothing ran, so it does not prove that a result was produced. The
  // preset flag shows that the record was not even cleared.
  EXPECT_EQ(ExecuteProcedureRecord(kq(), fresh, kRunNormal, &untouched), 0);
  EXPECT_TRUE(untouched.hasValue);
  // Inference mode: a missing value ends quietly with the number 1.
  kb::tCommands inference = Procedure("P", "FUNCTION ():N\r\nDIMENSIONALL\r\nRETURN Y + 1");
  ASSERT_TRUE(CompileProcedureRecord(kq(), inference));
  tProcResult one;
  // DIMENSIONALL declares Y but nothing assigns it, so Y + 1 has no value. Here that ends with
  // status 0 instead of an error.
  EXPECT_EQ(ExecuteProcedureRecord(kq(), inference, kRunInference, &one), 0);
  EXPECT_TRUE(one.hasValue);
  EXPECT_EQ(one.number, 1);
}

TEST_F(BasicCompileTest, ProceduresCallEachOtherWithTypedParameters) {
  kb::tCommands p = Procedure("P", "RETURN Half(\"12\") + Half(3)");
  ASSERT_TRUE(CompileProcedureRecord(kq(), p));
  tProcResult result;
  ASSERT_EQ(ExecuteProcedureRecord(kq(), p, kRunNormal, &result), 0);
  // A call written in Basic converts its arguments: the text "12" becomes 12, so the sum is 6 +
  // 1.5.
  EXPECT_EQ(ToNumber(p.tokenisation->result), 7.5);

  kb::tCommands* half = kb::GetProcedureById(kq(), {0, kHalf, 0});
  ASSERT_NE(half, nullptr);
  tArgumentList args;
  std::string abc = "abc";
  AddStringArg(args, &abc);
  tProcContext context;
  InitProcContext(context, kb::TItemId{});
  // Arguments handed over in a list are checked against the header. The text abc does not fit X:N,
  // so the call returns 1 and reports position 1, counting from one. The context has no result
  // record, which the call does not need.
  EXPECT_EQ(InvokeBasicProcedure(kq(), *half, context, &args, kRunNormal), 1);
  EXPECT_TRUE(args.mismatch);
  EXPECT_EQ(args.mismatchPosition, 1);
}

// Without DIMENSIONALL, a name that belongs to a knowledge item becomes a variable bound to it.
// Reads take the item's value and assignments are written back to the item.
TEST_F(BasicCompileTest, VariablesMirrorTheirItems) {
  kb::tCommands p = Procedure("P",
                              "Car = \"Saloon\"\r\nSize = Size + 1\r\n"
                              "Grid(2, 1) = Grid(1, 1) + 7\r\nRETURN Car & Size");
  ASSERT_TRUE(CompileProcedureRecord(kq(), p));
  const tTokenisation& rec = *p.tokenisation;
  // Each name gets one entry however often it is used, in the order of first appearance: Car,
  // Size, Grid. The Grid checks below rely on that order. Grid takes its bounds of 3 by 2 from the
  // item, not from the indexes in the source.
  ASSERT_EQ(rec.variables.size(), 3u);
  for (const tVariableStack& v : rec.variables) EXPECT_TRUE(v.boundItem) << v.name;
  const BasicArray& grid = *rec.variables[2].value.array;
  EXPECT_TRUE(grid.twoDims);
  EXPECT_EQ(grid.high1, 3);
  EXPECT_EQ(grid.high2, 2);

  // Size has no value yet.
  tProcResult result;
  std::vector<std::string> stops;
  // The first statement has already run when Size + 1 fails, and its assignment is not taken back.
  stops = OnEngine([&] { ExecuteProcedureRecord(kq(), p, kRunNormal, &result); });
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_NE(stops[0].find("UNKNOWN VALUE for variable Size"), std::string::npos);

  kb::TItemRef size, car, cell;
  ASSERT_TRUE(kb::FindItemById(kq(), {0, kFxSize, 0}, size));
  ASSERT_TRUE(kb::FindItemById(kq(), {0, kFxCar, 0}, car));
  ASSERT_TRUE(kb::FindItemById(kq(), {0, kFxGrid, 0}, cell));
  std::string selected;
  int32_t id = 0;
  EXPECT_TRUE(kb::GetSelectedValue(kq(), car, selected, id));  // written before the error
  EXPECT_EQ(selected, "Saloon");

  // Reloaded before each run: a value stored meanwhile is seen.
  kb::SetNumericValue(kq(), size, true, false, 2);
  // An array reference points at one cell at a time, so the cell must be chosen before each read
  // or write. The same reference is moved to (2, 1) further down.
  kb::SetRefArrayCell(cell, 1, 1);
  kb::SetNumericValue(kq(), cell, true, false, 1);
  // Size goes from 2 to 3 and Grid(2, 1) becomes 1 + 7 = 8. The joined text shows the number
  // without decimals, hence "Saloon3".
  ASSERT_EQ(ExecuteProcedureRecord(kq(), p, kRunNormal, &result), 0);
  EXPECT_EQ(ToText(p.tokenisation->result), "Saloon3");
  double d = 0;
  EXPECT_TRUE(kb::GetNumericValue(kq(), size, d));
  EXPECT_EQ(d, 3);
  kb::SetRefArrayCell(cell, 2, 1);
  EXPECT_TRUE(kb::GetNumericValue(kq(), cell, d));
  EXPECT_EQ(d, 8);

  // An array bound from above 1 reloads without touching element 1.
  kb::tCommands low = Procedure("Q", "DIM Grid(2 TO 3)\r\nRETURN Grid(2)");
  ASSERT_TRUE(CompileProcedureRecord(kq(), low));
  EXPECT_EQ(ExecuteProcedureRecord(kq(), low, kRunNormal, &result), 0);
  // With a single index, Grid(2) reads the item's cell (2, 1), which the run above set to 8.
  EXPECT_EQ(ToNumber(low.tokenisation->result), 8);
}

// Method calls on items change the items themselves: values are added to or deleted from a list, a
// list is emptied, and EVALUATE marks Size to be prompted for.
TEST_F(BasicCompileTest, ObjectMethods) {
  kb::tCommands p = Procedure("M",
                              "Wheel.ADDINSTANCE \"Carbon\"\r\nWheel.DELINSTANCE 1\r\n"
                              "Extras.CLEARINSTANCES 0\r\nSize.EVALUATE 0\r\nRETURN 1\r\n");
  ASSERT_TRUE(CompileProcedureRecord(kq(), p));
  tProcResult result;
  EXPECT_TRUE(OnEngine([&] { ExecuteProcedureRecord(kq(), p, kRunNormal, &result); }).empty());
  kb::TItemRef wheel, extras, size;
  ASSERT_TRUE(kb::FindItemById(kq(), {0, kFxWheel, 0}, wheel));
  ASSERT_TRUE(kb::FindItemById(kq(), {0, kFxExtras, 0}, extras));
  ASSERT_TRUE(kb::FindItemById(kq(), {0, kFxSize, 0}, size));
  {
    kb::ScopedObjectData obj(kq(), wheel);
    // DELINSTANCE takes a position, not an id. Removing the first value moves Alloy to position 1
    // and Carbon to 2, while Carbon keeps the id 3 it was given when added.
    ASSERT_EQ(obj->valueCount, 2);
    EXPECT_EQ(kb::GetUSCValueName(*obj.get(), 1), "Alloy");
    EXPECT_EQ(kb::GetUSCValueName(*obj.get(), 2), "Carbon");
    EXPECT_EQ(kb::GetUSCValueId(*obj.get(), 2), 3);  // the smallest id unused when it was added
  }
  EXPECT_EQ(kb::ScopedObjectData(kq(), extras)->valueCount, 0);
  EXPECT_TRUE(kb::GetPromptForFlag(kq(), size));

  // CLEAR empties the item, and the reload that follows empties its variable.
  kb::tCommands clear = Procedure("C", "Size = 5\r\nSize.CLEAR 0\r\nRETURN Size\r\n");
  ASSERT_TRUE(CompileProcedureRecord(kq(), clear));
  auto stops = OnEngine([&] { ExecuteProcedureRecord(kq(), clear, kRunNormal, &result); });
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0],
            "ERROR,Command error in procedure : C\r\nUNKNOWN VALUE for variable Size.\r\n"
            "Error is on line 3\r\n\r\nExecCode = \"RETURN Size\"");
  double d = 0;
  // CLEAR reached the item as well as the variable, so the 5 assigned on the first line is gone
  // from both.
  EXPECT_FALSE(kb::GetNumericValue(kq(), size, d));

  const struct {
    const char* source;
    const char* message;
  } errors[] = {
      {"Wheel.DELINSTANCE 9\r\n", "Out of range for variable Wheel.DELINSTANCE"},
      {"Size.ADDINSTANCE \"x\"\r\n", "Not a list knowledge object for variable Size.ADDINSTANCE"},
      {"Wheel.ADD 1\r\n", "Full node referencing required"},
  };
  // These calls compile without complaint; the list size, the item's class and the method name are
  // only found wrong when the statement runs. Wheel holds two values by now, so position 9 is out
  // of range.
  for (const auto& e : errors) {
    kb::tCommands bad = Procedure("Bad", e.source);
    ASSERT_TRUE(CompileProcedureRecord(kq(), bad)) << e.source;
    auto stops = OnEngine([&] { ExecuteProcedureRecord(kq(), bad, kRunNormal, &result); });
    ASSERT_EQ(stops.size(), 1u) << e.source;
    EXPECT_NE(stops[0].find(e.message), std::string::npos) << stops[0];
  }
}

// Every compile error, whichever stage raised it, takes the same three routes.
TEST_F(BasicCompileTest, CompileErrorsOfEveryStageTakeTheRoutes) {
  // The errors come from different points: reading characters and numbers, resolving names,
  // reading DIM bounds, and matching up blocks. The stop has the same lead-in for each of them.
  const struct {
    std::string source;
    std::string message;
  } errors[] = {
      {"DIMENSIONALL\r\nX = \"open", "MAIN TOKENISER : Unmatched doublequote in \" \"open\""},
      {"DIMENSIONALL\r\nX = 1x", "'1x' is not a valid floating point value"},
      {"Nowhere = 1",
       "MAIN TOKENISER : Undeclared identifier : \"Nowhere\".  If a variable, DIM command does "
       "not exist"},
      {"DIM A(10)", "MAIN TOKENISER : DIM -- TO expected..."},
      {kUnterminated, "PARSER : Unterminated IF"},
  };
  // The chosen route is made by two settings: the handler id and the report switch. Each source is
  // compiled once under each route, with a new record every time.
  enum Route { kStop, kHandlerRoute, kReport };
  for (const auto& e : errors) {
    for (Route route : {kStop, kHandlerRoute, kReport}) {
      SCOPED_TRACE(e.source + " route " + std::to_string(route));
      ClearHandlerLog(kq());
      com::SetCheckingReportActive(kq(), route == kReport);
      // The handler id is set for the report route too, so the empty handler log checked below
      // also proves that the report comes first.
      kq().language.errorHandlerId = route == kStop ? kb::TItemId{} : kb::TItemId{0, kHandler, 0};
      kb::tCommands p = Procedure("P", e.source);
      bool compiled = false;
      auto stops = OnEngine([&] { compiled = CompileProcedureRecord(kq(), p); });
      EXPECT_EQ(compiled, route == kReport);
      EXPECT_EQ(Compiled(p), route == kReport);
      if (route == kStop) {
        EXPECT_EQ(stops, std::vector<std::string>{"Error,Error in procedure : P\r\n" + e.message});
      } else {
        EXPECT_TRUE(stops.empty());
      }
      if (route == kHandlerRoute) {
        EXPECT_EQ(HandlerLog(kq()), (std::vector<std::vector<std::string>>{{"P", e.message, ""}}));
      } else {
        EXPECT_TRUE(HandlerLog(kq()).empty());
      }
      if (route == kReport) {
        EXPECT_EQ(com::CheckingReportLines(kq()), std::vector<std::string>{"P : " + e.message});
        // The part built before the error runs and sets nothing.
        tProcResult result;
        // Preset to true so that the run must be seen to clear it. A record that was never
        // compiled would leave the flag alone.
        result.hasValue = true;
        EXPECT_EQ(ExecuteProcedureRecord(kq(), p, kRunNormal, &result), 0);
        EXPECT_FALSE(result.hasValue);
      } else {
        // Nothing of the failed attempt is kept.
        ASSERT_TRUE(p.tokenisation);
        // After a failure the program object stays with the record but is emptied, so the next
        // attempt starts without leftovers.
        EXPECT_TRUE(p.tokenisation->tokens.empty());
        EXPECT_TRUE(p.tokenisation->variables.empty());
        EXPECT_TRUE(p.tokenisation->statements.empty());
      }
      com::SetCheckingReportActive(kq(), false);  // also empties the report
    }
  }
}

// While the checking report is built a run error still fills the result as
// far as the run got; an unconvertible number result always stops.
TEST_F(BasicCompileTest, RunErrorsUnderEachRouteAndTheResult) {
  const std::string partial = "FUNCTION ():N\r\nDIMENSIONALL\r\nRETURN 7\r\nZ = 1 / 0\r\n";
  const std::string partialMessage =
      "EXECUTION : Number cannot be divided by zero.\r\nError is on line 4\r\n\r\n"
      "ExecCode = \"ASSIGN Z / 1.00 0.00\"";
  // The run itself succeeds; only the conversion of "abc" to the declared number fails. That
  // failure passes by both the handler and the report and goes out as a stop.
  const std::string abc = "FUNCTION ():N\r\nRETURN \"abc\"\r\n";
  const std::string abcStop =
      "ERROR,Command error in procedure : P\r\nInvalid numeric/date value (\"abc\")";
  const struct {
    std::string source;
    bool report;
    bool handler;
    // The expected status is 1 in every case. Only the first one also has a value, because a run
    // error under the report still hands over what RETURN had set.
    int16_t status;
    bool hasValue;
    int16_t type;
    std::vector<std::string> stops;
    std::vector<std::string> reportLines;
    size_t handlerCalls;
  } cases[] = {
      {partial, true, false, 1, true, kResultNumber, {}, {"P : " + partialMessage}, 0},
      {partial, false, true, 1, false, 77, {}, {}, 1},
      {partial,
       false,
       false,
       1,
       false,
       77,
       {"ERROR,Command error in procedure : P\r\n" + partialMessage},
       {},
       0},
      {abc, true, false, 1, false, 77, {abcStop}, {}, 0},
      {abc, false, true, 1, false, 77, {abcStop}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source + (c.report ? " report" : "") + (c.handler ? " handler" : ""));
    ClearHandlerLog(kq());
    kb::tCommands p = Procedure("P", c.source);
    // Compiled before the route is chosen, so the stops, report lines and handler calls counted
    // below come from the run alone.
    ASSERT_TRUE(CompileProcedureRecord(kq(), p));
    com::SetCheckingReportActive(kq(), true);  // empties the report
    // The switch was turned on just before only to clear old lines; this sets the state the case
    // really asks for.
    com::SetCheckingReportActive(kq(), c.report);
    kq().language.errorHandlerId = c.handler ? kb::TItemId{0, kHandler, 0} : kb::TItemId{};
    tProcResult result;
    result.type = 77;
    int16_t status = -1;
    auto stops = OnEngine([&] { status = ExecuteProcedureRecord(kq(), p, kRunNormal, &result); });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(stops, c.stops);
    EXPECT_EQ(result.hasValue, c.hasValue);
    EXPECT_EQ(result.type, c.type);
    if (c.type == kResultNumber) {
      EXPECT_EQ(result.number, 7);
    }
    // Read before the switch is turned off at the end of the loop, since turning it off empties
    // the report.
    EXPECT_EQ(com::CheckingReportLines(kq()), c.reportLines);
    EXPECT_EQ(HandlerLog(kq()).size(), c.handlerCalls);
    com::SetCheckingReportActive(kq(), false);
  }
}

// Results of each declared type, a text read as a number among them.
TEST_F(BasicCompileTest, ResultOfEachDeclaredType) {
  // A text may have blanks around its number, and the type letter may be in lower case or have
  // blanks around the colon. For Q the value still counts as returned, but the type stays at the
  // preset 77.
  const struct {
    std::string header;
    std::string expression;
    int16_t type;
    double number;
    std::string text;
  } cases[] = {
      {"FUNCTION ():N", "\" 12 \"", kResultNumber, 12, ""},
      {"FUNCTION ():n", "\"2.5\"", kResultNumber, 2.5, ""},
      {"FUNCTION ():S", "2.5", kResultText, 0, "2.5"},
      {"FUNCTION () : s", "\"x\" & 1", kResultText, 0, "x1"},
      {"FUNCTION ():Q", "5", 77, 0, ""},  // an unknown type is no type
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header + " " + c.expression);
    kb::tCommands p = Procedure("P", c.header + "\r\nRETURN " + c.expression);
    ASSERT_TRUE(CompileProcedureRecord(kq(), p));
    tProcResult result;
    result.type = 77;
    EXPECT_EQ(ExecuteProcedureRecord(kq(), p, kRunNormal, &result), 0);
    EXPECT_TRUE(result.hasValue);
    EXPECT_EQ(result.type, c.type);
    if (c.type == kResultNumber) {
      EXPECT_EQ(result.number, c.number);
    }
    // The fallback "?" matches none of the expected texts, so a missing text cannot pass for an
    // empty one.
    if (c.type == kResultText) {
      EXPECT_EQ(result.text.value_or("?"), c.text);
    }
  }
}

// Parameters are bound in header order; a missing argument reads as 0 or the
// empty text, extra arguments are ignored, a wrong type stops the call.
TEST_F(BasicCompileTest, ArgumentsBindInHeaderOrder) {
  // The record is not compiled here. The first InvokeBasicProcedure in the loop compiles it on
  // demand, and later calls use the same program with other arguments.
  kb::tCommands p = Procedure("P", "FUNCTION (Label:S, Qty:N):S\r\nRETURN Label & \"/\" & Qty");
  std::string one = "one", two = "two";
  const struct {
    std::vector<std::pair<bool, std::string>> args;  // (is text, value)
    int16_t status;
    std::string text;
    // Position of the refused argument, counted from one; 0 means none was refused. With the texts
    // one and two, the second does not fit Qty:N, so it is 2. A number for Label:S is refused at
    // 1.
    uint16_t mismatchAt;
  } cases[] = {
      {{{true, "one"}, {false, "3"}}, 0, "one/3", 0},
      {{{true, "two"}}, 0, "two/0", 0},
      {{}, 0, "/0", 0},
      {{{true, "one"}, {false, "4"}, {true, "two"}}, 0, "one/4", 0},
      {{{true, "one"}, {true, "two"}}, 1, "", 2},
      {{{false, "1"}}, 1, "", 1},
  };
  for (const auto& c : cases) {
    tArgumentList args;
    std::vector<std::string> texts;
    texts.reserve(c.args.size());
    for (const auto& [isText, value] : c.args) {
      if (isText) {
        texts.push_back(value);
        AddStringArg(args, &texts.back());
      } else {
        AddNumberArg(args, std::stod(value));
      }
    }
    tProcContext context;
    InitProcContext(context, kb::TItemId{});
    tProcResult result;
    // Set after InitProcContext, which prepares the context; without this pointer the caller would
    // have no record from which to read the text.
    context.result = &result;
    EXPECT_EQ(InvokeBasicProcedure(kq(), p, context, &args, kRunNormal), c.status);
    EXPECT_EQ(args.mismatch, c.mismatchAt != 0);
    EXPECT_EQ(args.mismatchPosition, c.mismatchAt);
    if (c.status == 0) {
      EXPECT_EQ(result.text.value_or("?"), c.text);
    }
  }
}

// Price[i]: the element named by the index variable's value at run time.
TEST_F(BasicCompileTest, ElementNamedByAnIndexVariable) {
  kb::TItemRef price;
  ASSERT_TRUE(kb::FindItemById(kq(), {0, kPrice, 0}, price));
  // Rows 2 and 3 get 20.5 and 30.5, while rows 1 and 4 stay unset. The loop works on a copy of the
  // reference, so price itself keeps pointing where it did.
  for (int row : {2, 3}) {
    kb::TItemRef cell = price;
    kb::SetRefArrayCell(cell, row, 1);
    kb::SetNumericValue(kq(), cell, true, false, row * 10 + 0.5);
  }
  // The index is given in three ways: by a declared variable, by a number parameter and by a text
  // parameter. A text index works because only its characters are used to form the element's name.
  kb::tCommands p = Procedure("P",
                              "FUNCTION (Row:N, Label:S):S\r\nDIM i\r\ni = Row\r\n"
                              "RETURN Price[i] & \"|\" & Price[Row] & \"|\" & Price[Label]");
  ASSERT_TRUE(CompileProcedureRecord(kq(), p));
  int elementTokens = 0;
  for (const tToken& t : p.tokenisation->tokens) {
    // Each element form must become a variable token of its own that keeps the bracket in its
    // text, since the element can only be chosen once the index has a value.
    elementTokens += t.kind == kTokVariable && t.text.find('[') != std::string::npos;
  }
  EXPECT_EQ(elementTokens, 3);  // declared without DIMENSIONALL
  const struct {
    double row;
    std::string label;
    int16_t status;
    std::string value;
    std::string stopPart;
  } cases[] = {
      {2, "3", 0, "20.5|20.5|30.5", ""},
      {3, "2", 0, "30.5|30.5|20.5", ""},
      {1, "1", 0, "0|0|0", ""},                                   // a cell never set reads as 0
      {9, "2", 1, "", "UNKNOWN VALUE for variable Price[i]"},     // no such element
      {2, "", 1, "", "UNKNOWN VALUE for variable Price[Label]"},  // Price[] names no item
  };
  // For row 2 and label "3" the text is "20.5|20.5|30.5": i and Row both name row 2, and Label
  // names row 3. An unset cell gives 0, whereas the unset item Size stops the run in the test
  // above.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    tArgumentList args;
    AddNumberArg(args, c.row);
    AddStringArg(args, &c.label);
    tProcContext context;
    InitProcContext(context, kb::TItemId{});
    tProcResult result;
    context.result = &result;
    int16_t status = -1;
    auto stops =
        OnEngine([&] { status = InvokeBasicProcedure(kq(), p, context, &args, kRunNormal); });
    EXPECT_EQ(status, c.status);
    if (c.status == 0) {
      EXPECT_TRUE(stops.empty());
      EXPECT_EQ(result.text.value_or("?"), c.value);
    } else {
      // A name that resolves to no element fails like a variable without a value, and the message
      // shows the name as written in the source, not the index it had.
      ASSERT_EQ(stops.size(), 1u);
      EXPECT_NE(stops[0].find(c.stopPart), std::string::npos) << stops[0];
    }
  }
  // An index of digits only is an item name; an unknown index variable is no variable.
  const struct {
    std::string source;
    std::string error;
  } names[] = {
      {"RETURN Price[2]", ""},
      {"RETURN Price[j]",
       "MAIN TOKENISER : Undeclared identifier : \"Price[j]\".  If a variable, DIM command "
       "does not exist"},
  };
  for (const auto& n : names) {
    kb::tCommands q = Procedure("Q", n.source);
    auto stops = OnEngine([&] { CompileProcedureRecord(kq(), q); });
    if (n.error.empty()) {
      EXPECT_TRUE(stops.empty()) << n.source;
      // The result record may be null. The value is then still available in the program, which is
      // where the next line reads it.
      EXPECT_EQ(ExecuteProcedureRecord(kq(), q, kRunNormal, nullptr), 0);
      EXPECT_EQ(ToNumber(q.tokenisation->result), 20.5);
    } else {
      EXPECT_EQ(stops, std::vector<std::string>{"Error,Error in procedure : Q\r\n" + n.error});
    }
  }
}

// Item names: procedures become references, methods method variables, arrays
// get the item's bounds; under DIMENSIONALL every one is a plain variable.
TEST_F(BasicCompileTest, ItemNamesBecomeTokensByTheirClass) {
  const struct {
    std::string source;
    std::string word;
    uint8_t kind;
    bool bound;
  } cases[] = {
      {"X = Half(2)", "Half", kTokProcedure, false},
      {"X = Calc.Total", "Calc.Total", kTokProcedure, false},
      {"Wheel.ADDINSTANCE \"a\"", "Wheel.ADDINSTANCE", kTokMethod, true},
      {"Size = 1", "Size", kTokVariable, true},
      {std::string(40, 'L') + " = \"a\"", std::string(40, 'L'), kTokVariable, true},
      {"DIMENSIONALL\r\nHalf = 1", "Half", kTokVariable, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    // DIM X comes first because some of the sources assign to X, which would otherwise be
    // undeclared. In the last case DIMENSIONALL is therefore the second line.
    kb::tCommands p = Procedure("P", "DIM X\r\n" + c.source);
    ASSERT_TRUE(OnEngine([&] { EXPECT_TRUE(CompileProcedureRecord(kq(), p)); }).empty());
    tTokenisation& rec = *p.tokenisation;
    const tToken* found = nullptr;
    for (const tToken& t : rec.tokens) {
      // A procedure token is found by its kind, because the id it carries is checked below, while
      // the others are found by the word they came from.
      if (c.kind == kTokProcedure ? t.kind == kTokProcedure : t.text == c.word) found = &t;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->kind, c.kind);
    if (c.kind == kTokProcedure) {
      // The token refers to the procedure by item id. Calc.Total must lead to the procedure of
      // that name and not be split at the dot into an item and a method.
      EXPECT_TRUE(kb::SameItemId(found->procId, {0, c.word == "Half" ? kHalf : kDotted, 0}));
    } else {
      // varIndex counts from one, so one is taken off to index the list.
      EXPECT_EQ(static_cast<bool>(rec.variables[found->varIndex - 1].boundItem), c.bound);
    }
  }
  kb::tCommands whole = Procedure("P", "RETURN Price(4)");
  ASSERT_TRUE(CompileProcedureRecord(kq(), whole));
  ASSERT_EQ(whole.tokenisation->variables.size(), 1u);
  // Price has four rows and one column, and its variable comes out with a single dimension running
  // from 1 to 4.
  const BasicArray& a = *whole.tokenisation->variables[0].value.array;
  EXPECT_FALSE(a.twoDims);
  EXPECT_EQ(a.low1, 1);
  EXPECT_EQ(a.high1, 4);
  // An item name longer than 40 characters is refused before it is looked up.
  kb::tCommands longName = Procedure("P", "RETURN " + std::string(41, 'P'));
  // Forty characters are still accepted, as the row of L in the table above shows, so 41 is the
  // first length to be refused.
  auto stops = OnEngine([&] { CompileProcedureRecord(kq(), longName); });
  EXPECT_EQ(stops, std::vector<std::string>{"Error,Error in procedure : P\r\nMAIN TOKENISER : "
                                            "Implicit identifier \"" +
                                            std::string(41, 'P') + "\" too Long"});
}

// A normal run reloads bound variables first; inference mode keeps what the
// caller loaded.
TEST_F(BasicCompileTest, InferenceModeSkipsTheReload) {
  kb::TItemRef size;
  ASSERT_TRUE(kb::FindItemById(kq(), {0, kFxSize, 0}, size));
  kb::SetNumericValue(kq(), size, true, false, 2);
  kb::tCommands p = Procedure("P", "FUNCTION ():N\r\nRETURN Size");
  ASSERT_TRUE(CompileProcedureRecord(kq(), p));
  tProcResult result;
  // The order of the runs matters. The first loads 2 into the variable; the second ignores the 5
  // stored since then and still returns 2; the third reloads and returns 5.
  const struct {
    double stored;
    uint8_t mode;
    double returned;
  } runs[] = {{2, kRunNormal, 2}, {5, kRunInference, 2}, {5, kRunNormal, 5}};
  for (const auto& r : runs) {
    kb::SetNumericValue(kq(), size, true, false, r.stored);
    EXPECT_EQ(ExecuteProcedureRecord(kq(), p, r.mode, &result), 0);
    EXPECT_EQ(result.number, r.returned) << int(r.mode);
  }
  // A compiled record is never compiled again; a command procedure never is.
  EXPECT_FALSE(CompileProcedureRecord(kq(), p));
  kb::tCommands command = Procedure("C", "RETURN 1");
  command.kind = 0;
  EXPECT_FALSE(CompileProcedureRecord(kq(), command));
  EXPECT_FALSE(Compiled(command));
  EXPECT_FALSE(command.tokenisation);  // and gets no program
  // Freed and initialised again, the record compiles afresh.
  FreeTokenisation(*p.tokenisation);
  EXPECT_TRUE(p.tokenisation->tokens.empty());
  EXPECT_TRUE(p.tokenisation->variables.empty());
  InitTokenisation(*p.tokenisation);
  EXPECT_TRUE(CompileProcedureRecord(kq(), p));
  EXPECT_EQ(ExecuteProcedureRecord(kq(), p, kRunNormal, &result), 0);
  EXPECT_EQ(result.number, 5);
}

// The record owns its program: a copy starts uncompiled and compiles again
// from its source, a move takes the program along, and freeing the record
// frees it (the leak checker watches the rest).
TEST_F(BasicCompileTest, RecordsOwnTheirCompiledProgram) {
  kb::tCommands p = Procedure("P", "FUNCTION ():N\r\nRETURN 4");
  EXPECT_FALSE(p.tokenisation);  // as a record read from a file
  ASSERT_TRUE(CompileProcedureRecord(kq(), p));
  // Kept only to compare addresses and tell whether a record holds this very program; the record
  // remains its owner.
  const tTokenisation* program = p.tokenisation.get();

  kb::tCommands copy = p;
  EXPECT_FALSE(copy.tokenisation);
  kb::tCommands assigned = Procedure("A", "FUNCTION ():N\r\nRETURN 5");
  ASSERT_TRUE(CompileProcedureRecord(kq(), assigned));
  // The target had a program returning 5, but its source now returns 4. Assignment drops the old
  // program, so the stale code cannot run against the new source.
  assigned = p;
  EXPECT_FALSE(assigned.tokenisation);
  // Copying from a record leaves its own program in place.
  EXPECT_EQ(p.tokenisation.get(), program);
  EXPECT_TRUE(CompileProcedureRecord(kq(), copy));
  // Both programs exist at this point, so different addresses prove that the copy built its own
  // and does not share one with p.
  EXPECT_NE(copy.tokenisation.get(), program);
  tProcResult result;
  EXPECT_EQ(ExecuteProcedureRecord(kq(), copy, kRunNormal, &result), 0);
  EXPECT_EQ(result.number, 4);

  kb::tCommands moved = std::move(p);
  // The move hands over the program itself, so nothing is compiled again and the address stays the
  // same.
  EXPECT_EQ(moved.tokenisation.get(), program);
  EXPECT_FALSE(CompileProcedureRecord(kq(), moved));  // still compiled
  // The copy's run left 4 in the record; clearing it makes sure that the 4 below comes from the
  // moved program.
  result.number = 0;
  EXPECT_EQ(ExecuteProcedureRecord(kq(), moved, kRunNormal, &result), 0);
  EXPECT_EQ(result.number, 4);

  kb::FreeProcedureRecord(moved);
  EXPECT_FALSE(moved.tokenisation);
}

}  // namespace
}  // namespace kq::proclang
