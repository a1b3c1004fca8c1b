// The command runner ("@" command procedures) against the compiled Basic-like
// language and Lua 5.4 in the same session, and the runner's own costs:
// skipping a false IF block, finding a late CASE, a DO call with two
// arguments, and reading a variable declared early among many. Each command
// benchmark runs twice: "parsed" walks the procedure's parsed form (split
// once, block ends found by index), "text" walks the text itself as the
// reference runner does, finding every command and every block end again.
//
// Counters: "per_pass" is the time of one loop pass, "per_command" that time
// over the commands (or statements) one pass executes, as counted below. At
// the end, each language's loop against Lua's, a pass against a pass, with
// the spread over the repetitions (interleaved, 5 by default).
#include <benchmark/benchmark.h>

#include <lua.hpp>
#include <string>

#include "bench/ratio_reporter.h"
#include "server/commands/command_runner.h"
#include "server/engine/instance.h"
#include "server/kb/store/procedure_record.h"
#include "server/proclang/basic_compile.h"
#include "server/proclang/basic_values.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/proc_context.h"
#include "server/proclang/proc_result.h"
#include "tests/support/item_table_fixture.h"

namespace {

using namespace kq;

constexpr int32_t kSumId = 201;

testing::ApplicationWriter BenchApplication() {
  testing::ApplicationWriter app = testing::ItemTableApplication();
  kb::tCommands sum;
  sum.name = "Sum";
  sum.kind = kb::kProcedureCommands;
  sum.source = "FUNCTION (a:N, b:N):N\r\n@RETURN a + b\r\n";
  app.AddBlock(kSumId, kb::kBlockProcedure, sum.name, testing::ProcedureBytes(sum));
  return app;
}

kq::tKqinstance& Engine() {
  static testing::LoadedApplication* app = new testing::LoadedApplication(BenchApplication());
  return app->kq();
}

// One run of a numeric command function; false unless it ran to its end.
bool RunOnce(kq::tKqinstance& kq, const std::string& text, bool byText, double& value) {
  proclang::tProcResult result;
  proclang::tProcContext context;
  proclang::InitProcContext(context, {}, proclang::kPlainCallEvent, nullptr);
  context.result = &result;
  const int16_t status =
      byText
          ? commands::RunCommandProcedureByText(kq, context, "Bench", text.c_str(), nullptr, false)
          : commands::RunCommandProcedure(kq, context, "Bench", text.c_str(), nullptr, false);
  value = result.number;
  proclang::FreeProcResultText(result);
  return status == 0 && result.hasValue;
}

void SetCounters(benchmark::State& state, int64_t passes, double perPass) {
  const double total = static_cast<double>(state.iterations() * passes);
  state.SetItemsProcessed(state.iterations() * passes);
  state.counters["items"] = static_cast<double>(passes);
  state.counters["per_pass"] =
      benchmark::Counter(total, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["per_command"] = benchmark::Counter(
      total * perPass, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Checks the result once (a command that is not built yet makes the run end
// with an error report, never loop), then times whole runs.
void TimeCommandRun(benchmark::State& state, bool byText, const std::string& text, int64_t passes,
                    double expected, double commandsPerPass) {
  kq::tKqinstance& kq = Engine();
  double value = 0;
  if (!RunOnce(kq, text, byText, value) || value != expected) {
    state.SkipWithError(("unexpected result " + std::to_string(value)).c_str());
    return;
  }
  for (auto _ : state) {
    RunOnce(kq, text, byText, value);
    benchmark::DoNotOptimize(value);
  }
  SetCounters(state, passes, commandsPerPass);
}

std::string Repeat(const std::string& line, int64_t n) {
  std::string text;
  for (int64_t k = 0; k < n; ++k) text += line;
  return text;
}

// --- (a) the same loop in the three languages -------------------------------
// Per pass: i = i + 1 (WHILE only), x = i * 2 + 1, IF x / 3 > 0 (always true),
// s = s + 1, and the loop's own step.

constexpr int64_t kCommandPasses = 10000;

// WHILE, ASSIGN, ASSIGN, IF, ASSIGN, ENDIF, WEND: 7 commands per pass.
void BM_CommandWhileAssignIf(benchmark::State& state, bool byText) {
  const std::string text = "FUNCTION ():N\r\n@DIM i:N, x:N, s:N\r\n@WHILE i < " +
                           std::to_string(kCommandPasses) +
                           "\r\n@ASSIGN i = i + 1\r\n@ASSIGN x = i * 2 + 1\r\n"
                           "@IF x / 3 > 0\r\n@ASSIGN s = s + 1\r\n@ENDIF\r\n@WEND\r\n@RETURN s\r\n";
  TimeCommandRun(state, byText, text, kCommandPasses, kCommandPasses, 7);
}
BENCHMARK_CAPTURE(BM_CommandWhileAssignIf, parsed, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CommandWhileAssignIf, text, true)->Unit(benchmark::kMillisecond);

// ASSIGN, IF, ASSIGN, ENDIF, NEXT: 5 commands per pass.
void BM_CommandForAssignIf(benchmark::State& state, bool byText) {
  const std::string text = "FUNCTION ():N\r\n@DIM i:N, x:N, s:N\r\n@FOR i = 1 TO " +
                           std::to_string(kCommandPasses) +
                           "\r\n@ASSIGN x = i * 2 + 1\r\n@IF x / 3 > 0\r\n@ASSIGN s = s + 1\r\n"
                           "@ENDIF\r\n@NEXT\r\n@RETURN s\r\n";
  TimeCommandRun(state, byText, text, kCommandPasses, kCommandPasses, 5);
}
BENCHMARK_CAPTURE(BM_CommandForAssignIf, parsed, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CommandForAssignIf, text, true)->Unit(benchmark::kMillisecond);

// Without ASSIGN: IF, RETURN (evaluates and stores like an assignment),
// ENDIF, NEXT: 4 commands per pass.
void BM_CommandForIfReturn(benchmark::State& state, bool byText) {
  const std::string text = "FUNCTION ():N\r\n@DIM i:N\r\n@FOR i = 1 TO " +
                           std::to_string(kCommandPasses) +
                           "\r\n@IF i * 2 + 1 > 0\r\n@RETURN i * 2 + 1\r\n@ENDIF\r\n@NEXT\r\n";
  TimeCommandRun(state, byText, text, kCommandPasses, 2 * kCommandPasses + 1, 4);
}
BENCHMARK_CAPTURE(BM_CommandForIfReturn, parsed, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CommandForIfReturn, text, true)->Unit(benchmark::kMillisecond);

constexpr int64_t kBasicPasses = 100000;

// X =, IF, S =, ENDIF, NEXT: 5 statements per pass (the language has no WHILE).
void BM_BasicForAssignIf(benchmark::State& state) {
  const std::string source = "DIMENSIONALL\r\nS = 0\r\nFOR I = 1 TO " +
                             std::to_string(kBasicPasses) +
                             "\r\nX = I * 2 + 1\r\nIF X / 3 > 0 THEN\r\nS = S + 1\r\nENDIF\r\n"
                             "NEXT\r\nRETURN S\r\n";
  kq::tKqinstance kq;
  proclang::tTokenisation rec;
  if (!proclang::CompileProcedure(kq, 1, rec, source, "Loop")) {
    state.SkipWithError("compile failed");
    return;
  }
  double sum = 0;
  for (auto _ : state) {
    proclang::tProcResult result;
    if (proclang::ExecuteCompiledProcedure(kq, rec, "Loop", &result, 0) != 0) {
      state.SkipWithError("run failed");
      break;
    }
    sum = proclang::ToNumber(rec.result);
  }
  proclang::FreeTokenisation(rec);
  if (sum != kBasicPasses) state.SkipWithError("unexpected result");
  SetCounters(state, kBasicPasses, 5);
}
BENCHMARK(BM_BasicForAssignIf)->Unit(benchmark::kMillisecond);

constexpr int64_t kLuaPasses = 1000000;

double RunLua(benchmark::State& state, const std::string& chunk) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  double value = 0;
  if (luaL_loadstring(L, chunk.c_str()) != LUA_OK) {
    state.SkipWithError("lua load failed");
    lua_close(L);
    return value;
  }
  for (auto _ : state) {
    lua_pushvalue(L, -1);
    if (lua_pcall(L, 0, 1, 0) != LUA_OK) {
      state.SkipWithError("lua run failed");
      break;
    }
    value = lua_tonumber(L, -1);
    lua_pop(L, 1);
  }
  lua_close(L);
  return value;
}

// while test, i =, x =, if, s =: 5 statements per pass.
void BM_LuaWhileAssignIf(benchmark::State& state) {
  const std::string chunk = "local i, x, s = 0, 0, 0\nwhile i < " + std::to_string(kLuaPasses) +
                            " do\n  i = i + 1\n  x = i * 2 + 1\n"
                            "  if x / 3 > 0 then s = s + 1 end\nend\nreturn s\n";
  if (RunLua(state, chunk) != kLuaPasses) state.SkipWithError("unexpected result");
  SetCounters(state, kLuaPasses, 5);
}
BENCHMARK(BM_LuaWhileAssignIf)->Unit(benchmark::kMillisecond);

// x =, if, s =, the loop step: 4 statements per pass.
void BM_LuaForAssignIf(benchmark::State& state) {
  const std::string chunk = "local s = 0\nfor i = 1, " + std::to_string(kLuaPasses) +
                            " do\n  local x = i * 2 + 1\n  if x / 3 > 0 then s = s + 1 end\n"
                            "end\nreturn s\n";
  if (RunLua(state, chunk) != kLuaPasses) state.SkipWithError("unexpected result");
  SetCounters(state, kLuaPasses, 4);
}
BENCHMARK(BM_LuaForAssignIf)->Unit(benchmark::kMillisecond);

// --- (b) a false IF skipping a block of range(0) commands --------------------
// Per pass: IF (with the scan to its ENDIF) and NEXT. "per_command" is the
// time per pass over the skipped commands (meaningless for 0).

constexpr int64_t kSkipPasses = 1000;

void BM_CommandFalseIfSkip(benchmark::State& state, bool byText) {
  const int64_t block = state.range(0);
  const std::string text = "FUNCTION ():N\r\n@DIM i:N\r\n@FOR i = 1 TO " +
                           std::to_string(kSkipPasses) + "\r\n@IF i < 0\r\n" +
                           Repeat("@RETURN i * 2 + 1\r\n", block) +
                           "@ENDIF\r\n@NEXT\r\n@RETURN i\r\n";
  TimeCommandRun(state, byText, text, kSkipPasses, kSkipPasses + 1,
                 static_cast<double>(block > 0 ? block : 1));
}
BENCHMARK_CAPTURE(BM_CommandFalseIfSkip, parsed, false)
    ->Arg(0)
    ->Arg(50)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CommandFalseIfSkip, text, true)
    ->Arg(0)
    ->Arg(50)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond);

// --- (c) SELECTCASE matching CASE number range(0) of 60 ----------------------
// Per pass: SELECTCASE (with the scan and test of every CASE up to the match),
// the matched CASE's RETURN, the next CASE (scan to ENDSELECT), NEXT.

void BM_CommandSelectCase(benchmark::State& state, bool byText) {
  const int64_t match = state.range(0);
  std::string cases;
  for (int k = 1; k <= 60; ++k)
    cases += "@CASE " + std::to_string(k) + "\r\n@RETURN " + std::to_string(k) + "\r\n";
  const std::string text = "FUNCTION ():N\r\n@DIM i:N\r\n@FOR i = 1 TO " +
                           std::to_string(kSkipPasses) + "\r\n@SELECTCASE " +
                           std::to_string(match) + "\r\n" + cases + "@ENDSELECT\r\n@NEXT\r\n";
  TimeCommandRun(state, byText, text, kSkipPasses, static_cast<double>(match), 4);
}
BENCHMARK_CAPTURE(BM_CommandSelectCase, parsed, false)
    ->Arg(1)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CommandSelectCase, text, true)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);

// --- (d) one DO call with two arguments --------------------------------------
// Per pass: DO Sum(i, 2) (Sum: FUNCTION (a:N, b:N):N, @RETURN a + b) and NEXT;
// the baseline replaces the call by the RETURN it makes.

void BM_CommandDoTwoArguments(benchmark::State& state, bool byText) {
  const std::string text = "FUNCTION ():N\r\n@DIM i:N\r\n@FOR i = 1 TO " +
                           std::to_string(kSkipPasses) + "\r\n@DO Sum(i, 2)\r\n@NEXT\r\n";
  TimeCommandRun(state, byText, text, kSkipPasses, kSkipPasses + 2, 2);
}
BENCHMARK_CAPTURE(BM_CommandDoTwoArguments, parsed, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CommandDoTwoArguments, text, true)->Unit(benchmark::kMicrosecond);

void BM_CommandDoBaseline(benchmark::State& state, bool byText) {
  const std::string text = "FUNCTION ():N\r\n@DIM i:N\r\n@FOR i = 1 TO " +
                           std::to_string(kSkipPasses) + "\r\n@RETURN i + 2\r\n@NEXT\r\n";
  TimeCommandRun(state, byText, text, kSkipPasses, kSkipPasses + 2, 2);
}
BENCHMARK_CAPTURE(BM_CommandDoBaseline, parsed, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CommandDoBaseline, text, true)->Unit(benchmark::kMicrosecond);

// --- (e) reading a variable among range(0) DIM variables ---------------------
// Variables are searched newest first, so v1, declared first, is the last one
// found; the loop variable is declared last and found at once. Per pass:
// RETURN of ten reads of v1, and NEXT; "per_command" is per read.

void BM_CommandVariableLookup(benchmark::State& state, bool byText) {
  const int64_t count = state.range(0);
  std::string dim = "@DIM ";
  for (int64_t k = 1; k <= count; ++k) dim += "v" + std::to_string(k) + ":N, ";
  // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on "literal" + string.
  std::string text = "FUNCTION ():N\r\n";
  text += dim;
  text += "i:N\r\n@FOR i = 1 TO " + std::to_string(kSkipPasses) + "\r\n";
  text += "@RETURN v1 + v1 + v1 + v1 + v1 + v1 + v1 + v1 + v1 + v1 + i\r\n@NEXT\r\n";
  TimeCommandRun(state, byText, text, kSkipPasses, kSkipPasses, 10);
}
BENCHMARK_CAPTURE(BM_CommandVariableLookup, parsed, false)
    ->Arg(1)
    ->Arg(50)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CommandVariableLookup, text, true)
    ->Arg(1)
    ->Arg(50)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  const kq::bench::BenchArguments args(argc, argv);
  if (!args.ok) return 1;
  struct LoopReporter : kq::bench::RatioReporter {
    void Finalize() override {
      RatioReporter::Finalize();
      std::printf("\nA loop pass against Lua's (medians; [spread])\n");
      PrintPeer("BM_CommandWhileAssignIf/parsed", "BM_LuaWhileAssignIf");
      PrintPeer("BM_CommandForAssignIf/parsed", "BM_LuaForAssignIf");
      PrintPeer("BM_CommandForIfReturn/parsed", "BM_LuaForAssignIf");
      PrintPeer("BM_BasicForAssignIf", "BM_LuaForAssignIf");
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
