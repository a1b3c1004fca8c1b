// Compiling and running Basic-like procedures in a loaded application: the
// error routes, results, parameters and variables bound to knowledge items.
#include "server/proclang/basic_compile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/com/checking_report.h"
#include "server/com/engine_thread.h"
#include "server/commands/procedure_calls.h"
#include "server/kb/instance.h"
#include "server/kb/item_table.h"
#include "server/kb/item_values_read.h"
#include "server/kb/item_values_write.h"
#include "server/kb/procedure_record.h"
#include "server/kb/usc_types.h"
#include "server/kb/usc_values.h"
#include "server/proclang/basic_values.h"
#include "server/proclang/basic_variables.h"
#include "server/proclang/local_variables.h"
#include "server/proclang/proc_context.h"
#include "server/proclang/proc_result.h"
#include "tests/support/item_table_fixture.h"

namespace kq::proclang {
namespace {

using namespace kq::testing;

constexpr int32_t kHalf = 201;
constexpr int32_t kHandler = 202;

ApplicationWriter BasicApplication() {
  ApplicationWriter app = ItemTableApplication();
  kb::tCommands half;
  half.name = "Half";
  half.kind = kb::kProcedureBasic;
  half.source = "FUNCTION (X:N):N\r\nRETURN X / 2\r\n";
  app.AddBlock(kHalf, kb::kBlockProcedure, half.name, ProcedureBytes(half), 4);
  kb::tCommands handler;
  handler.name = "OnError";
  handler.source = "@REM handled\r\n";
  app.AddBlock(kHandler, kb::kBlockProcedure, handler.name, ProcedureBytes(handler), 4);
  return app;
}

struct HandlerCall {
  std::string procedure;
  std::vector<std::string> arguments;
};

class BasicCompileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(app_.status(), 0);
    // Basic procedures run themselves; the command procedure of the handler
    // goes to this runner, which records its call.
    commands::SetProcedureInvoker([this](kb::tKqinstance&, const kb::TItemId&,
                                         kb::tCommands& procedure, tProcContext&,
                                         tArgumentList* arguments, uint8_t) -> int16_t {
      HandlerCall call{procedure.name, {}};
      for (tArgument* a = arguments ? arguments->first : nullptr; a; a = a->next) {
        call.arguments.push_back(a->text.value_or(""));
      }
      handlerCalls_.push_back(call);
      return 0;
    });
  }
  void TearDown() override {
    com::StopEngineThread(kq());
    commands::SetProcedureInvoker(nullptr);
    com::SetCheckingReportActive(false);
  }

  kb::tKqinstance& kq() { return app_.kq(); }

  // Runs `body` on the engine thread and returns the stops it sent.
  std::vector<std::string> OnEngine(std::function<void()> body) {
    kq().thread.enginePass = [body](kb::tKqinstance& k) {
      body();
      k.thread.ipc.text.clear();
      return true;
    };
    std::vector<std::string> stops;
    std::string text = com::RunEngineStep(kq(), "ACTION=OK");
    while (!text.starts_with("END")) {
      stops.push_back(text);
      text = com::RunEngineStep(kq(), "ACTION=OK");
    }
    return stops;
  }

  kb::tCommands Procedure(const std::string& name, const std::string& source) {
    kb::tCommands p;
    p.name = name;
    p.kind = kb::kProcedureBasic;
    p.source = source;
    return p;
  }

  LoadedApplication app_{BasicApplication()};
  std::vector<HandlerCall> handlerCalls_;
};

const std::string kUnterminated = "DIMENSIONALL\r\nX = 1\r\nIF X THEN\r\nX = 2\r\n";
const std::string kDivision = "DIMENSIONALL\r\nX = 1\r\nY = 2\r\nZ = X / 0\r\nRETURN 9\r\n";
const std::string kDivisionMessage =
    "EXECUTION : Number cannot be divided by zero.\r\nError is on line 4\r\n\r\n"
    "ExecCode = \"ASSIGN Z / X 0.00\"";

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
  EXPECT_FALSE(p.tokenisation.compiled);

  kq().language.errorHandlerId = {0, kHandler, 0};
  EXPECT_TRUE(OnEngine([&] { EXPECT_FALSE(CompileProcedureRecord(kq(), p)); }).empty());
  ASSERT_EQ(handlerCalls_.size(), 1u);
  EXPECT_EQ(handlerCalls_[0].procedure, "OnError");
  EXPECT_EQ(handlerCalls_[0].arguments,
            (std::vector<std::string>{"P", "PARSER : Unterminated IF", ""}));

  com::SetCheckingReportActive(true);
  EXPECT_TRUE(CompileProcedureRecord(kq(), p));
  EXPECT_TRUE(p.tokenisation.compiled);
  EXPECT_EQ(com::CheckingReportLines(), std::vector<std::string>{"P : PARSER : Unterminated IF"});
  EXPECT_EQ(handlerCalls_.size(), 1u);
  // What was built before the error runs: the unresolved IF falls through.
  tProcResult result;
  EXPECT_EQ(ExecuteProcedureRecord(kq(), p, kRunNormal, &result), 0);
}

TEST_F(BasicCompileTest, RunErrorRoutes) {
  kb::tCommands p = Procedure("P", kDivision);
  ASSERT_TRUE(CompileProcedureRecord(kq(), p));
  tProcResult result;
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
  ASSERT_EQ(handlerCalls_.size(), 1u);
  EXPECT_EQ(handlerCalls_[0].arguments, (std::vector<std::string>{"P", kDivisionMessage, ""}));

  com::SetCheckingReportActive(true);
  EXPECT_EQ(ExecuteProcedureRecord(kq(), p, kRunNormal, &result), 1);
  EXPECT_EQ(com::CheckingReportLines(), std::vector<std::string>{"P : " + kDivisionMessage});
  EXPECT_EQ(handlerCalls_.size(), 1u);
}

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
    if (c.type == kResultNumber) EXPECT_EQ(result.number, c.number) << c.source;
    if (c.type == kResultText) EXPECT_EQ(result.text.value_or(""), c.text) << c.source;
  }
  // Never compiled: nothing runs and the record is untouched.
  kb::tCommands fresh = Procedure("P", "RETURN 1");
  tProcResult untouched;
  untouched.hasValue = true;
  EXPECT_EQ(ExecuteProcedureRecord(kq(), fresh, kRunNormal, &untouched), 0);
  EXPECT_TRUE(untouched.hasValue);
  // Inference mode: a missing value ends quietly with the number 1.
  kb::tCommands inference = Procedure("P", "FUNCTION ():N\r\nDIMENSIONALL\r\nRETURN Y + 1");
  ASSERT_TRUE(CompileProcedureRecord(kq(), inference));
  tProcResult one;
  EXPECT_EQ(ExecuteProcedureRecord(kq(), inference, kRunInference, &one), 0);
  EXPECT_TRUE(one.hasValue);
  EXPECT_EQ(one.number, 1);
}

TEST_F(BasicCompileTest, ProceduresCallEachOtherWithTypedParameters) {
  kb::tCommands p = Procedure("P", "RETURN Half(\"12\") + Half(3)");
  ASSERT_TRUE(CompileProcedureRecord(kq(), p));
  tProcResult result;
  ASSERT_EQ(ExecuteProcedureRecord(kq(), p, kRunNormal, &result), 0);
  EXPECT_EQ(ToNumber(p.tokenisation.result), 7.5);

  kb::tCommands* half = kb::GetProcedureById(kq(), {0, kHalf, 0});
  ASSERT_NE(half, nullptr);
  tArgumentList args;
  std::string abc = "abc";
  AddStringArg(args, &abc);
  tProcContext context;
  InitProcContext(context, kb::TItemId{});
  EXPECT_EQ(InvokeBasicProcedure(kq(), *half, context, &args, kRunNormal), 1);
  EXPECT_TRUE(args.mismatch);
  EXPECT_EQ(args.mismatchPosition, 1);
}

TEST_F(BasicCompileTest, VariablesMirrorTheirItems) {
  kb::tCommands p = Procedure("P",
                              "Car = \"Saloon\"\r\nSize = Size + 1\r\n"
                              "Grid(2, 1) = Grid(1, 1) + 7\r\nRETURN Car & Size");
  ASSERT_TRUE(CompileProcedureRecord(kq(), p));
  const tTokenisation& rec = p.tokenisation;
  ASSERT_EQ(rec.variables.size(), 3u);
  for (const tVariableStack& v : rec.variables) EXPECT_TRUE(v.boundItem) << v.name;
  const BasicArray& grid = *rec.variables[2].value.array;
  EXPECT_TRUE(grid.twoDims);
  EXPECT_EQ(grid.high1, 3);
  EXPECT_EQ(grid.high2, 2);

  // Size has no value yet.
  tProcResult result;
  std::vector<std::string> stops;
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
  kb::SetRefArrayCell(cell, 1, 1);
  kb::SetNumericValue(kq(), cell, true, false, 1);
  ASSERT_EQ(ExecuteProcedureRecord(kq(), p, kRunNormal, &result), 0);
  EXPECT_EQ(ToText(p.tokenisation.result), "Saloon3");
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
  EXPECT_EQ(ToNumber(low.tokenisation.result), 8);
}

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
  EXPECT_FALSE(kb::GetNumericValue(kq(), size, d));

  const struct {
    const char* source;
    const char* message;
  } errors[] = {
      {"Wheel.DELINSTANCE 9\r\n", "Out of range for variable Wheel.DELINSTANCE"},
      {"Size.ADDINSTANCE \"x\"\r\n", "Not a list knowledge object for variable Size.ADDINSTANCE"},
      {"Wheel.ADD 1\r\n", "Full node referencing required"},
  };
  for (const auto& e : errors) {
    kb::tCommands bad = Procedure("Bad", e.source);
    ASSERT_TRUE(CompileProcedureRecord(kq(), bad)) << e.source;
    auto stops = OnEngine([&] { ExecuteProcedureRecord(kq(), bad, kRunNormal, &result); });
    ASSERT_EQ(stops.size(), 1u) << e.source;
    EXPECT_NE(stops[0].find(e.message), std::string::npos) << stops[0];
  }
}

}  // namespace
}  // namespace kq::proclang
