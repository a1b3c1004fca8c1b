// The state log: encoding and decoding logs of up to 100,000 calls (both
// must stay linear in the number of calls), and RestoreStateLog of 1,000
// SetValue calls into a loaded server object, which replays each call and
// records it again.
#include <benchmark/benchmark.h>

#include <string>

#include "server/com/state_log.h"
#include "server/com/xserver.h"
#include "tests/support/block_writer.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace kq;
using namespace kq::com;
using namespace kq::testing;

// A mix of the kinds a consultation records: values, selections, replies.
StateLog LogOf(int64_t calls) {
  StateLog log;
  for (int64_t i = 0; i < calls; ++i) {
    switch (i % 3) {
      case 0: {
        TStateLogCall& call = AddStateLogCall(log, kLogSetValue);
        AddStateLogString(call, "Price");
        AddStateLogString(call, std::to_string(i) + ".5");
        break;
      }
      case 1: {
        TStateLogCall& call = AddStateLogCall(log, kLogSetUSCselection);
        AddStateLogString(call, "Shade");
        AddStateLogInt(call, static_cast<int32_t>(i % 3));
        break;
      }
      default:
        AddStateLogString(AddStateLogCall(log, kLogRun), "ACTION=OK");
        break;
    }
  }
  return log;
}

void BM_EncodeStateLog(benchmark::State& state) {
  const StateLog log = LogOf(state.range(0));
  std::string text;
  for (auto _ : state) {
    text = EncodeStateLog(log);
    benchmark::DoNotOptimize(text);
  }
  state.SetComplexityN(state.range(0));
  state.counters["bytes"] = static_cast<double>(text.size());
}

void BM_DecodeStateLog(benchmark::State& state) {
  const std::string text = EncodeStateLog(LogOf(state.range(0)));
  StateLog log;
  for (auto _ : state) {
    DecodeStateLog(text, log);
    benchmark::DoNotOptimize(log.calls.data());
  }
  state.SetComplexityN(state.range(0));
  state.counters["bytes"] = static_cast<double>(text.size());
}

BENCHMARK(BM_EncodeStateLog)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_DecodeStateLog)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

std::string BenchApplication() {
  ApplicationWriter app;
  kb::TUSCObject price = NewObject("Price", kb::kValueNumeric);
  app.AddBlock(31, kb::kBlockObject, price.name, ObjectRecordBytes(price),
               ObjectSubKind(kb::kValueNumeric));
  return app.Build().Build();
}

// The text of a consultation that loads the application and sets a value
// 1,000 times; each restore resets the loaded application and replays it.
void BM_RestoreStateLogOfSetValues(benchmark::State& state) {
  TempDir dir;
  const std::string file = dir.Write("bench.kqa", BenchApplication());
  XServer server;
  server.SetStateLogging(true);
  server.LoadApplication("THINCLI", file, false);
  for (int i = 0; i < 1000; ++i) server.SetValue("Price", std::to_string(i));
  std::string text;
  server.GetStateLog(text);
  for (auto _ : state) {
    // A recorded call of another kind, so that the restore does not find
    // its own text.
    state.PauseTiming();
    server.SetClientVersion(10);
    state.ResumeTiming();
    if (server.RestoreStateLog(text) != 0) state.SkipWithError("not restored");
  }
  state.counters["calls"] = 1001;  // the load and the values
}

BENCHMARK(BM_RestoreStateLogOfSetValues)->Unit(benchmark::kMillisecond);

}  // namespace
