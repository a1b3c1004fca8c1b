// One call of a function in another library (Subtract of the C test
// library, two 32-bit values and a 32-bit result), measured in the same run
// as: a direct C call through the function pointer; libffi with the call
// interface prepared once, as declarations keep it; libffi preparing the
// interface for every call; the engine's back end over a declaration; and the
// whole command with its argument text and a result item.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "platform/native_calls.h"
#include "server/commands/dll_commands.h"
#include "server/commands/dll_functions.h"
#include "server/engine/instance.h"
#include "server/kb/values/local_variables.h"
#include "server/proclang/proc_context.h"
#include "tests/support/item_table_fixture.h"

namespace {

using namespace kq;

// The one library used by the whole comparison: the first three benchmarks open it themselves, and
// DeclareSubtract stores it as the library name, so all five measure a call of the same Subtract.
const std::string kLib = KQ_NATIVE_TEST_LIB;
using SubtractFn = int (*)(int, int);

void BM_DirectCCall(benchmark::State& state) {
  platform::NativeLibrary lib;
  // A library that cannot be opened ends the benchmark here, before the timing loop, and the
  // report shows the message instead of a time.
  if (!lib.Open(kLib)) return state.SkipWithError("no test library");
  auto subtract = reinterpret_cast<SubtractFn>(lib.Find("Subtract"));
  int a = 7, b = 2;
  for (auto _ : state) {
    // Passing a and the pointer through DoNotOptimize makes the compiler treat both as unknown on
    // every pass, so it cannot work out the call ahead of the loop.
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(subtract);
    benchmark::DoNotOptimize(subtract(a, b));
  }
}
BENCHMARK(BM_DirectCCall);

void BM_LibffiCachedInterface(benchmark::State& state) {
  platform::NativeLibrary lib;
  if (!lib.Open(kLib)) return state.SkipWithError("no test library");
  void* subtract = lib.Find("Subtract");
  platform::NativeCallInterface cif;
  cif.Prepare(platform::NativeType::kInt32,
              {platform::NativeType::kInt32, platform::NativeType::kInt32});
  int32_t a = 7, b = 2;
  // libffi takes the addresses of the arguments, not their values, so a and b must stay alive and
  // in place for as long as values is used.
  void* values[] = {&a, &b};
  for (auto _ : state) {
    // The buffer is 64 bits wide for a 32-bit result because libffi widens a small integer result
    // to the size of a register; an int32_t here could be overrun.
    uint64_t raw = 0;
    cif.Call(subtract, values, raw);
    benchmark::DoNotOptimize(raw);
  }
}
BENCHMARK(BM_LibffiCachedInterface);

void BM_LibffiInterfacePerCall(benchmark::State& state) {
  platform::NativeLibrary lib;
  if (!lib.Open(kLib)) return state.SkipWithError("no test library");
  void* subtract = lib.Find("Subtract");
  int32_t a = 7, b = 2;
  void* values[] = {&a, &b};
  for (auto _ : state) {
    // Constructing and preparing inside the loop is the only difference from the cached benchmark,
    // so the gap between the two times is the cost of preparing.
    platform::NativeCallInterface cif;
    cif.Prepare(platform::NativeType::kInt32,
                {platform::NativeType::kInt32, platform::NativeType::kInt32});
    uint64_t raw = 0;
    cif.Call(subtract, values, raw);
    benchmark::DoNotOptimize(raw);
  }
}
BENCHMARK(BM_LibffiInterfacePerCall);

commands::tDllFunction& DeclareSubtract(tKqinstance& kq) {
  commands::tDllFunction& f = commands::NewDllFunction(kq);
  f.libraryName = kLib;
  f.functionName = "Subtract";
  // The order of these calls fixes the index of each parameter: the back-end benchmark puts 7 in
  // params[0] and 2 in params[1].
  commands::AddDllParam(kq, f, commands::kDllLong);
  commands::AddDllParam(kq, f, commands::kDllLong);
  commands::SetDllResultType(f, commands::kDllLong);
  commands::SetDllCallFlags(f, commands::kDllCallInOrder);
  return f;
}

void BM_DeclaredFunctionBackEnd(benchmark::State& state) {
  testing::LoadedApplication app;
  commands::tDllFunction& f = DeclareSubtract(app.kq());
  if (!commands::LoadDllFunction(f)) return state.SkipWithError("not loaded");
  const int32_t a = 7, b = 2;
  for (commands::tDllParam& p : f.params) {
    // The arguments are stored as raw bytes once, before timing, so the loop measures the call
    // without any reading of argument text. Both have type int32_t, so sizeof a fits either
    // buffer.
    p.value = std::make_unique<char[]>(sizeof a);
    p.valueSize = sizeof a;
  }
  std::memcpy(f.params[0].value.get(), &a, sizeof a);
  std::memcpy(f.params[1].value.get(), &b, sizeof b);
  std::string text;
  double number = 0;
  for (auto _ : state) {
    commands::CallDllFunction(app.kq(), f, text, number);
    benchmark::DoNotOptimize(number);
  }
  commands::FreeDllFunctions(app.kq());
}
BENCHMARK(BM_DeclaredFunctionBackEnd);

void BM_DeclaredFunctionCommand(benchmark::State& state) {
  testing::LoadedApplication app;
  commands::tDllFunction& f = DeclareSubtract(app.kq());
  if (!commands::LoadDllFunction(f)) return state.SkipWithError("not loaded");
  proclang::tProcContext context;
  proclang::InitProcContext(context, kb::TItemId{});
  // The first two entries match the two declared parameters and the third names the item for the
  // result. The text is parsed again on every pass, as part of what is timed.
  const std::string text = "7, 2, Size\r\n";
  kb::tError error;
  for (auto _ : state) {
    const bool ok = commands::CallDeclaredFunction(
        app.kq(), text.data(), static_cast<uint16_t>(text.size()), context, f, error);
    benchmark::DoNotOptimize(ok);
  }
  commands::FreeDllFunctions(app.kq());
}
BENCHMARK(BM_DeclaredFunctionCommand);

}  // namespace
