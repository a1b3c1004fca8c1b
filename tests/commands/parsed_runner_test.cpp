// The command runner walking a procedure's parsed form against the runner
// walking the text: the form's commands and block partners, the cache of
// forms, and the two runners side by side over every command text of the test
// applications and over texts made to catch the scans' corner cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/commands/backend_state.h"
#include "server/commands/parsed_procedure.h"
#include "server/engine/instance.h"
#include "server/kb/runtime/engine_thread.h"
#include "server/kb/store/procedure_record.h"
#include "server/proclang/command_keywords.h"
#include "tests/support/block_writer.h"
#include "tests/support/cud_fixture.h"
#include "tests/support/example_app.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/loan_app.h"
#include "tests/support/runner_differential.h"
#include "tests/support/valid_values_fixtures.h"

namespace kq::commands {
namespace {

using namespace kq::testing;

constexpr int64_t kBudget = 2000;

// ---- the form ----------------------------------------------------------------

struct PartnerCase {
  const char* text;
  BlockScan scan;
  uint32_t from;    // the command the scan starts at
  int32_t partner;  // the command it ends on
};

TEST(ParsedProcedureTest, PartnersFollowTheScannersRules) {
  const char* const ifs = "@IF a\r\n@IF b\r\n@ELSE\r\n@ENDIF\r\n@ELSEIF c\r\n@ELSE\r\n@ENDIF\r\n";
  const char* const selects =
      "@SELECTCASE n\r\n@CASE 1\r\n@SELECTCASE m\r\n@CASE 1\r\n@ENDSELECT\r\n@CASE 2\r\n"
      "@ENDSELECT\r\n";
  const std::vector<PartnerCase> cases = {
      // A nested block's ELSE is passed over; the outer one's ELSEIF stops the scan.
      {ifs, BlockScan::kEndIfOrElse, 1, 4},
      {ifs, BlockScan::kEndIf, 1, 6},
      {ifs, BlockScan::kEndIfOrElse, 5, 5},
      {ifs, BlockScan::kEndIfOrElse, 6, 6},
      {ifs, BlockScan::kEndIf, 7, kNoPartner},
      // A nested SELECTCASE's CASE lines are never offered to the outer one.
      {selects, BlockScan::kCaseOrEndSelect, 1, 1},
      {selects, BlockScan::kCaseOrEndSelect, 2, 5},
      {selects, BlockScan::kEndSelect, 2, 6},
      {selects, BlockScan::kCaseOrEndSelect, 6, 6},
      // Only keywords of the scan's own kind count.
      {"@WHILE a\r\n@FOR i = 1 TO 2\r\n@WEND\r\n@NEXT\r\n", BlockScan::kWend, 1, 2},
      {"@WHILE a\r\n@FOR i = 1 TO 2\r\n@WEND\r\n@NEXT\r\n", BlockScan::kNext, 2, 3},
      {"@WHILE a\r\n@WHILE b\r\n@WEND\r\n", BlockScan::kWend, 1, kNoPartner},
      // A remark's line, a quoted argument and a bracket hide an "@ENDIF".
      {"@IF a\r\n@REM x @ENDIF\r\n@ASSIGN s = '@ENDIF'\r\n@ASSIGN t = (1 @ENDIF)\r\n@ENDIF\r\n",
       BlockScan::kEndIf, 1, 4},
      // A keyword that ends its line is still the keyword.
      {"@IF a\r\n@ENDIF\r\n", BlockScan::kEndIf, 1, 1},
  };
  LoadedApplication app;
  for (const PartnerCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(c.from));
    const ParsedProcedure form(app.kq(), c.text);
    EXPECT_EQ(form.Partner(c.scan, c.from), c.partner);
    EXPECT_EQ(form.Partner(c.scan, c.from), c.partner);  // kept, the same
  }
}

TEST(ParsedProcedureTest, CommandsKeepTheirPlaceLineAndKeyword) {
  LoadedApplication app;
  const std::string text =
      "FUNCTION ():N\r\n@REM one @ two\r\n@assign x = 1 @FOO\n@DllName 1\r\n  @ENDIF";
  const ParsedProcedure form(app.kq(), text);
  EXPECT_EQ(form.headerEnd(), text.find('@'));
  ASSERT_EQ(form.size(), 5u);
  EXPECT_EQ(form[0].code, proclang::kCmdRem);
  EXPECT_EQ(form[0].next, text.find("@assign"));  // the remark's line is passed over whole
  EXPECT_EQ(form[1].code, proclang::kCmdAssign);
  EXPECT_EQ(form[1].keywordEnd, text.find(" x = 1"));
  EXPECT_EQ(form[2].code, proclang::kCmdNone);
  EXPECT_EQ(form[3].code, proclang::kCmdNone);  // looked up among declared functions as it runs
  EXPECT_EQ(form[4].code, proclang::kCmdEndif);
  EXPECT_EQ(form[4].next, text.size());
  EXPECT_EQ(form[2].line, 2u);
  EXPECT_EQ(form[3].line, 3u);
  EXPECT_EQ(form[4].line, 4u);
  EXPECT_EQ(form.IndexAt(form[3].start, 0), 3);
  EXPECT_EQ(form.IndexAt(static_cast<uint32_t>(text.size()), 0), 5);
  EXPECT_EQ(form.IndexAt(form[3].start + 1, 0), -1);
}

TEST(ParsedProcedureTest, FormsAreKeptByContentNeverByPlace) {
  LoadedApplication app;
  ParsedProcedureCache& cache = Backends(app.kq()).parsedProcedures;
  std::string text = "@ASSIGN x = 1\r\n@IF x = 1\r\n@ENDIF\r\n";
  const std::string copy = text;
  auto first = cache.Find(app.kq(), text);
  EXPECT_EQ(cache.Find(app.kq(), copy), first);
  // The same buffer given another text gets the other text's form.
  text.replace(0, text.size(), "@IF 1 = 2\r\n@ENDIF\r\n@RETURN 2\r\n");
  auto second = cache.Find(app.kq(), text);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->size(), 3u);
  EXPECT_EQ(cache.size(), 2u);
  // Texts made up at run time (Execute) cannot grow it without end; a form in
  // use stays valid when the cache starts again.
  for (int k = 0; k < 5000; ++k) cache.Find(app.kq(), "@RETURN " + std::to_string(k));
  EXPECT_LE(cache.size(), 4096u);
  EXPECT_EQ(second->size(), 3u);
}

// ---- the two runners side by side ------------------------------------------

template <typename Make>
void ExpectSameRuns(const Make& make,
                    const std::vector<std::pair<std::string, std::string>>& extra = {}) {
  // Two copies: every run changes both the same way.
  LoadedApplication byText(make());
  LoadedApplication parsed(make());
  ASSERT_EQ(byText.status(), 0);
  ASSERT_EQ(parsed.status(), 0);
  std::vector<std::pair<std::string, std::string>> texts = CommandTextsOf(byText.kq());
  texts.insert(texts.end(), extra.begin(), extra.end());
  ASSERT_FALSE(texts.empty());
  for (const auto& [name, text] : texts) {
    SCOPED_TRACE(name + ":\n" + text);
    const CommandRunRecord reference = RecordCommandRun(byText.kq(), text, true, kBudget);
    const CommandRunRecord walked = RecordCommandRun(parsed.kq(), text, false, kBudget);
    EXPECT_EQ(Describe(walked), Describe(reference));
  }
  EXPECT_EQ(Backends(byText.kq()).parsedProcedures.size(), 0u);  // the reference parsed nothing
  kb::StopEngineThread(byText.kq());
  kb::StopEngineThread(parsed.kq());
}

std::vector<std::pair<std::string, std::string>> Named(const std::vector<std::string>& texts) {
  std::vector<std::pair<std::string, std::string>> named;
  for (const std::string& text : texts)
    named.emplace_back("text " + std::to_string(named.size()), text);
  return named;
}

// Texts whose blocks do not close, close twice or close inside what the scans
// pass over; every error must come at the same command with the same text.
std::vector<std::string> CornerTexts() {
  return {
      "@IF 1 = 2\r\n@ASSIGN Car = 'x'\r\n",
      "@IF 1 = 2\r\n@REM @ENDIF\r\n@RETURN 1\r\n@ELSE\r\n@RETURN 2\r\n@ENDIF\r\n@ENDIF\r\n",
      "@DIM i:N\r\n@WHILE i < 3\r\n@ASSIGN i = i + 1\r\n@IF i = 2\r\n@WEND\r\n@RETURN i\r\n",
      "@WHILE 1 = 2\r\n",
      "@DIM i:N\r\n@FOR i = 1 TO 0\r\n@FOR i = 1 TO 2\r\n@NEXT\r\n@RETURN i\r\n",
      "@DIM i:N\r\n@FOR i = 5 TO 1\r\n@RETURN i\r\n",
      "@SELECTCASE 3\r\n@CASE 1\r\n@RETURN 1\r\n",
      "@SELECTCASE 1\r\n@CASE 1\r\n@RETURN 1\r\n@CASE 2\r\n@RETURN 2\r\n",
      "@DIM s:S\r\n@SELECTCASE 'b'\r\n@CASE 'a'\r\n@SELECTCASE 1\r\n@CASE 1\r\n@ENDSELECT\r\n"
      "@CASE 'b', 'c'\r\n@ASSIGN s = '@ENDSELECT'\r\n@CASE ELSE\r\n@ASSIGN s = 'no'\r\n"
      "@ENDSELECT\r\n@RETURN 1\r\n",
      "@ELSE\r\n@ELSEIF 1 = 1\r\n@ENDIF\r\n@WEND\r\n@NEXT\r\n@UNTIL 1 = 1\r\n@CASE 1\r\n",
      "@DIM i:N\r\n@REPEAT\r\n@ASSIGN i = i + 1\r\n@IF i < 3\r\n@UNTIL 1 = 2\r\n@ENDIF\r\n"
      "@UNTIL i > 4\r\n@RETURN i\r\n",
      "@IF 1 = 1\r\n@EXIT\r\n@ENDIF\r\n@RETURN 9\r\n",
      "@FOO bar\r\n@MAKEVALID x\r\n@IF (1 = 2\r\n@ENDIF\r\n@RETURN 3\r\n",
      "@SETERRORHANDLER Handler\r\n@IF 1 = 2\r\n@RETURN 1\r\n@WHILE 1 = 2\r\n@RETURN 2\r\n",
      "@DIM i:N\r\n@WHILE 1 = 1\r\n@ASSIGN i = i + 1\r\n@WEND\r\n",
      "@IF 1 = 2\r\n@IF 1 = 1\r\n@ELSE\r\n@RETURN 5\r\n@ENDIF\r\n@ELSEIF 2 = 2\r\n@RETURN 6\r\n"
      "@ELSE\r\n@RETURN 7\r\n@ENDIF\r\n",
      "@REM only a remark @IF 1 = 2",
      "FUNCTION ():N",
      "",
  };
}

// Assignments to every class of target, through names a variable of the run
// answers (remembered by the parsed form) and names it does not; the form's
// memory must follow a variable declared in front of it, a new run, a
// recursive run of the same text and a name that a variable starts to shadow.
std::vector<std::string> AssignTexts() {
  return {
      // Each class of variable; the word UNASSIGNED.
      "@DIM n:N, t:S, b:B, v:O\r\n@ASSIGN n = 2 * 3\r\n@ASSIGN t = 'a' + n\r\n"
      "@ASSIGN b = n > 5\r\n@ASSIGN v = UNASSIGNED\r\n@ASSIGN  t=t&t \r\n@RETURN n\r\n",
      "@DIM i:N, s:S\r\n@WHILE i < 5\r\n@ASSIGN i = i + 1\r\n@ASSIGN s = s + i\r\n@WEND\r\n"
      "@RETURN i\r\n",
      // Undeclared on the first pass, declared in front on the next.
      "@SETERRORHANDLER Handler\r\n@DIM i:N\r\n@WHILE i < 3\r\n@ASSIGN k = i * 10\r\n"
      "@ASSIGN i = i + 1\r\n@DIM k:N\r\n@WEND\r\n@RETURN k\r\n",
      "@DIM i:N\r\n@ASSIGN i = 1\r\n@DIM j:S\r\n@ASSIGN i = i + 1\r\n@ASSIGN j = i\r\n"
      "@RETURN i\r\n",
      // An item first, then a variable of the same name in front of it.
      "@DIM i:N\r\n@FOR i = 1 TO 2\r\n@ASSIGN Size = 3 + i\r\n@IF i = 1\r\n@DIM Size:S\r\n"
      "@ENDIF\r\n@NEXT\r\n@RETURN Size\r\n",
      "@DIM UNASSIGNED:S, s:S\r\n@ASSIGN UNASSIGNED = 'plain'\r\n@ASSIGN s = UNASSIGNED\r\n"
      "@RETURN LENGTH(s)\r\n",
      // Array cells, inside and outside the array, by constant and by variable.
      "@SETERRORHANDLER Handler\r\n@DIM i:N\r\n@FOR i = 1 TO 4\r\n@ASSIGN Grid[i, 1] = i * 2\r\n"
      "@ASSIGN Labels[i,2] = 'L' + i\r\n@NEXT\r\n@ASSIGN Grid[LENGTH('==') , 2] = 7\r\n"
      "@RETURN Grid[2, 1] + Grid[2,2]\r\n",
      // Objects, lists, booleans, dates, members and properties.
      "@SETERRORHANDLER Handler\r\n@ASSIGN Car = 'Saloon'\r\n@ASSIGN Car = 'Pink'\r\n"
      "@ASSIGN Extras = ['Roof']\r\n@ASSIGN Extras = ['Roof', 'Nope']\r\n"
      "@ASSIGN Electric = 1 = 1\r\n@ASSIGN Electric = 'Maybe'\r\n"
      "@ASSIGN Delivery = '1/2/2020'\r\n@ASSIGN Wheel.Tags = 'Light'\r\n"
      "@ASSIGN Wheel . Tags[2] = 'Cheap'\r\n@ASSIGN Wheel.Tags.description = 'd'\r\n"
      "@ASSIGN Car.description = 'about'\r\n@ASSIGN Car.name = 'x'\r\n"
      "@ASSIGN Wheel.tags = 1\r\n@ASSIGN Car.Description = 1\r\n@ASSIGN Grid.Other = 5\r\n"
      "@ASSIGN Parts.sql = 'select 1'\r\n@ASSIGN Order.Caption = 'c'\r\n@ASSIGN Size[1] = 2\r\n"
      "@ASSIGN Recalculate = 1\r\n@ASSIGN Size = Grid[1,1] + 2\r\n@RETURN Size\r\n",
      // Inside WITH, and SELF, in any letter case.
      "@SETERRORHANDLER Handler\r\n@WITH Car\r\n@ASSIGN Size = 5\r\n@ASSIGN Car = 'Saloon'\r\n"
      "@ENDWITH\r\n@WITH Wheel\r\n@ASSIGN Tags = 'Light'\r\n@ASSIGN Wheel.Tags = 'Cheap'\r\n"
      "@ENDWITH\r\n@ASSIGN SELF = 1\r\n@DIM self:N\r\n@ASSIGN self = 2\r\n@ASSIGN SELF = 3\r\n"
      "@RETURN self\r\n",
      // Names past 40 characters count by their first 40.
      "@SETERRORHANDLER Handler\r\n@DIM abcdefghijabcdefghijabcdefghijabcdefghij:N\r\n"
      "@ASSIGN abcdefghijabcdefghijabcdefghijabcdefghijXYZ = 4\r\n"
      "@ASSIGN LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL = 'x'\r\n"
      "@RETURN abcdefghijabcdefghijabcdefghijabcdefghij\r\n",
      // Errors in the target, the "=" and the value, each at its own place.
      "@SETERRORHANDLER Handler\r\n@DIM x:N, s:S\r\n@ASSIGN x 1\r\n@ASSIGN = 1\r\n"
      "@ASSIGN\r\n@ASSIGN nothere = 1\r\n@ASSIGN x = 1 / 0\r\n@ASSIGN x = 'abc'\r\n"
      "@ASSIGN x = nothere + 1\r\n@ASSIGN x = (1\r\n@RETURN x\r\n",
      "@SETERRORHANDLER Handler\r\n@DIM x:N, s:S\r\n@ASSIGN x == 1\r\n@ASSIGN 'x=' = 1\r\n"
      "@ASSIGN x[1 = 2] = 3\r\n@ASSIGN x.y = 1\r\n@ASSIGN s.x = 1\r\n@RETURN x\r\n",
      "@SETERRORHANDLER Handler\r\n@DIM x:N, s:S\r\n@ASSIGN x y = 1\r\n@ASSIGN Twice = 1\r\n"
      "@ASSIGN !('x') = 9\r\n@ASSIGN !s = 2\r\n@ASSIGN s = s + x\r\n@ASSIGN x = 10 ^ 400\r\n"
      "@ASSIGN x = x * 1e308 * 10\r\n@RETURN x\r\n",
      "@DIM x:N\r\n@ASSIGN x = nothere\r\n@RETURN 1\r\n",
      // The same text run inside itself: each run has its own variables.
      "@DIM k:N\r\n@ASSIGN k = Countdown(3)\r\n@RETURN k\r\n",
  };
}

// Run twice: the second run declares its variable with another class, in a
// new list (perhaps where the first one's lay).
constexpr const char* kRedeclared =
    "@IF Size = 3\r\n@DIM x:S\r\n@ELSE\r\n@DIM x:N\r\n@ENDIF\r\n@ASSIGN x = 2 + 1\r\n"
    "@ASSIGN Size = x\r\n@RETURN LENGTH(x + x)\r\n";

TEST(ParsedRunnerDifferentialTest, Assignments) {
  std::vector<std::string> texts = AssignTexts();
  for (int run = 0; run < 3; ++run) texts.push_back(kRedeclared);
  ExpectSameRuns(
      [] {
        ApplicationWriter app = CommandFuzzApplication();
        AddProcedureBlock(app, 205, "Countdown", kb::kProcedureCommands,
                          "FUNCTION (n:N):N\r\n@DIM k:N\r\n@ASSIGN k = n\r\n@IF n > 0\r\n"
                          "@ASSIGN k = k + 10 * Countdown(n - 1)\r\n@ENDIF\r\n@RETURN k\r\n");
        return app;
      },
      Named(texts));
}

TEST(ParsedRunnerDifferentialTest, CommandRunFixtureAndFuzzSeeds) {
  std::vector<std::string> texts;
  for (std::string text : CommandFuzzSeeds()) {
    // The fuzz host forbids DLLOPEN; here a declared function that does no harm is called.
    for (const auto& [from, to] : {std::pair{"abort", "getpid"}})
      for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, 5, to);
    texts.push_back(text);
  }
  for (const std::string& text : CornerTexts()) texts.push_back(text);
  ExpectSameRuns([] { return CommandFuzzApplication(); }, Named(texts));
}

TEST(ParsedRunnerDifferentialTest, ExampleApplication) {
  ExpectSameRuns([] { return ExampleApplication(); }, {{"MainAgenda", kExampleMainAgenda}});
}

TEST(ParsedRunnerDifferentialTest, ValidValueAndCudFixtures) {
  for (ValidValuesFixture (*make)() :
       {+[] { return WheelSizeFixture(1); }, +[] { return CaseTableFixture(true); },
        +[] { return ProcedureFixture(); }, +[] { return PureConstraintFixture(true); }}) {
    SCOPED_TRACE(make().name);
    ExpectSameRuns([make] { return make().app; });
  }
  ExpectSameRuns([] { return CudApplication(); });
}

TEST(ParsedRunnerDifferentialTest, LoanApplications) {
  ExpectSameRuns([] { return LoanRunApplication(); });
  ExpectSameRuns([] { return LoanApplication(); });
}

}  // namespace
}  // namespace kq::commands
