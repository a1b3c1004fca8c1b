// A compiled Basic-like FOR loop of one million passes with arithmetic and an
// IF, against the same loop in Lua 5.4 in the same session. Both are compiled
// once and run many times; items processed are loop passes, so the reported
// rate gives the time per pass.
#include <benchmark/benchmark.h>

#include <lua.hpp>
#include <stdexcept>

#include "server/engine/instance.h"
#include "server/proclang/basic_compile.h"
#include "server/proclang/basic_values.h"
#include "server/proclang/proc_result.h"

namespace {

// Runs the same counting loop through the Basic-like engine and through Lua, each benchmark
// preparing its program once before timing and then executing it per iteration. The number of
// passes is written out again inside both program texts, so all three must change together or the
// rates per pass are wrong.
constexpr int64_t kPasses = 1000000;

// X / 3 first exceeds 100 at I = 150, where X is 301. So 149 passes subtract and 999,851 add, and
// S ends at 999,702; the Lua text computes the same.
const char* kBasicLoop =
    "DIMENSIONALL\r\n"
    "S = 0\r\n"
    "FOR I = 1 TO 1000000\r\n"
    "X = I * 2 + 1\r\n"
    "IF X / 3 > 100 THEN\r\n"
    "S = S + 1\r\n"
    "ELSE\r\n"
    "S = S - 1\r\n"
    "ENDIF\r\n"
    "NEXT\r\n"
    "RETURN S\r\n";

const char* kLuaLoop =
    "local s = 0\n"
    "for i = 1, 1000000 do\n"
    "  local x = i * 2 + 1\n"
    "  if x / 3 > 100 then s = s + 1 else s = s - 1 end\n"
    "end\n"
    "return s\n";

void BM_BasicForLoop(benchmark::State& state) {
  kq::tKqinstance kq;
  kq::proclang::tTokenisation rec;
  if (!kq::proclang::CompileProcedure(kq, 1, rec, kBasicLoop, "Loop")) {
    state.SkipWithError("compile failed");
    return;
  }
  double sum = 0;
  for (auto _ : state) {
    kq::proclang::tProcResult result;
    if (kq::proclang::ExecuteCompiledProcedure(kq, rec, "Loop", &result, 0) != 0) {
      state.SkipWithError("run failed");
      return;
    }
    sum = kq::proclang::ToNumber(rec.result);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kPasses);
  // kIsRate divides the passes by the time and kInvert turns that over, giving seconds per pass: a
  // million passes in 0.05 s give 5e-8.
  state.counters["ns_per_pass"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kPasses),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BasicForLoop)->Unit(benchmark::kMillisecond);

void BM_LuaForLoop(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  if (luaL_loadstring(L, kLuaLoop) != LUA_OK) {
    state.SkipWithError("lua load failed");
    lua_close(L);
    return;
  }
  double sum = 0;
  for (auto _ : state) {
    // lua_pcall removes the function it calls, so a copy is called and the compiled chunk stays
    // for the next iteration.
    lua_pushvalue(L, -1);
    if (lua_pcall(L, 0, 1, 0) != LUA_OK) {
      state.SkipWithError("lua run failed");
      // Leaves only the loop, so that lua_close below still runs.
      break;
    }
    sum = lua_tonumber(L, -1);
    // Dropping the result puts the chunk back on top, where the next lua_pushvalue expects it.
    lua_pop(L, 1);
  }
  benchmark::DoNotOptimize(sum);
  lua_close(L);
  state.SetItemsProcessed(state.iterations() * kPasses);
  state.counters["ns_per_pass"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kPasses),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LuaForLoop)->Unit(benchmark::kMillisecond);

}  // namespace
