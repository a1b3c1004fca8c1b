// BACK on a long history: a generated application of list attributes (four
// values each), one recorded answer per attribute, each confirmed by its own
// OK marker. Measured: the replay of the whole history (rewind, then one
// ReplayBackStack per confirmed step until it runs out) and the configuration
// text of the stack, at 100, 1,000 and 10,000 answers; the time per answer
// must not grow with the history. The yardstick in the same run: a plain loop
// that finds each attribute by id and selects the same value directly. Apart:
// the first replay after loading (each object read on its first value) and
// the load itself.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "server/com/app_loader.h"
#include "server/com/server_state.h"
#include "server/engine/instance.h"
#include "server/inference/back_stack.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/usc_types.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/store/app_directory.h"
#include "server/kb/values/item_values_write.h"
#include "tests/support/block_writer.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"

namespace {

constexpr int32_t kFirstId = 1000;
constexpr int kValues = 4;

kq::kb::TItemId AttributeId(int i) {
  return {0, kFirstId + i, 0};
}
int32_t ValueIdOf(int i) {
  return 1 + i % kValues;
}
std::string ValueNameOf(int i) {
  return "Value" + std::to_string(ValueIdOf(i));
}

kq::testing::ApplicationWriter ListApplication(int attributes) {
  kq::testing::ApplicationWriter app;
  for (int i = 0; i < attributes; ++i) {
    kq::kb::TUSCObject obj = kq::testing::NewObject("Attr" + std::to_string(i), kq::kb::kValueList);
    for (int v = 1; v <= kValues; ++v) kq::kb::AddUSCValue(obj, "Value" + std::to_string(v), v);
    app.AddBlock(kFirstId + i, kq::kb::kBlockObject, obj.name, kq::testing::ObjectRecordBytes(obj),
                 kq::testing::ObjectSubKind(kq::kb::kValueList));
  }
  return app;
}

// The generated file of each size, written once.
const std::string& ListFile(int attributes) {
  static std::map<int, std::string> files;
  std::string& path = files[attributes];
  if (path.empty()) {
    path = "/tmp/kq_bench_back_stack_" + std::to_string(attributes) + ".kqa";
    if (!ListApplication(attributes).Build().WriteFile(path)) std::abort();
  }
  return path;
}

std::unique_ptr<kq::tKqinstance> Load(int attributes) {
  auto kq = kq::com::ConstructEngineRecord(nullptr);
  const int16_t status = kq::com::LoadApplicationFile(*kq, ListFile(attributes));
  if (status != kq::com::kLoadOk) {
    std::fprintf(stderr, "load status %d\n", status);
    std::abort();
  }
  return kq;
}

// One answer for each of `count` attributes from `first` on.
void Record(kq::tKqinstance& kq, int first, int count) {
  kq::inference::FreeBackStack(kq);
  for (int i = first; i < first + count; ++i) {
    kq::inference::PushBackStackValue(kq, AttributeId(i), ValueNameOf(i),
                                      static_cast<uint32_t>(ValueIdOf(i)));
    kq::inference::PushBackStackOK(kq);
  }
}

// Selects each attribute's recorded value directly; the number selected.
int SetDirectly(kq::tKqinstance& kq, int attributes) {
  int set = 0;
  for (int i = 0; i < attributes; ++i) {
    kq::kb::TItemRef ref;
    if (kq::kb::FindItemById(kq, AttributeId(i), ref))
      set += kq::kb::SetUSCValue(kq, ref, ValueNameOf(i), ValueIdOf(i), true, nullptr);
  }
  return set;
}

// The confirmed steps of one whole replay.
int ReplayAll(kq::tKqinstance& kq) {
  kq::inference::RewindBackStack(kq);
  int steps = 0;
  while (kq::inference::ReplayBackStack(kq)) ++steps;
  return steps;
}

// One loaded application per size with its history recorded, kept for the
// whole run. Every attribute has been set once: the first selection of an
// object's value after loading costs far more than the later ones, and is
// measured on its own (BM_ColdReplay).
struct Unloading {
  std::unique_ptr<kq::tKqinstance> kq;
  ~Unloading() {
    if (kq) kq::com::UnloadApplicationCore(*kq);
  }
};
kq::tKqinstance& Recorded(int attributes) {
  static std::map<int, Unloading> apps;
  std::unique_ptr<kq::tKqinstance>& kq = apps[attributes].kq;
  if (!kq) {
    kq = Load(attributes);
    Record(*kq, 0, attributes);
    if (SetDirectly(*kq, attributes) != attributes) std::abort();
  }
  return *kq;
}

void PerAnswer(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ReplayBackStack(benchmark::State& state) {
  const int attributes = static_cast<int>(state.range(0));
  kq::tKqinstance& kq = Recorded(attributes);
  for (auto _ : state)
    if (ReplayAll(kq) != attributes) std::abort();
  PerAnswer(state);
}

// The yardstick: what the replay does at the least, each answer's item found
// and its value selected.
void BM_DirectSetValues(benchmark::State& state) {
  const int attributes = static_cast<int>(state.range(0));
  kq::tKqinstance& kq = Recorded(attributes);
  for (auto _ : state)
    if (SetDirectly(kq, attributes) != attributes) std::abort();
  PerAnswer(state);
}

// The same loop over the first 100 or 1,000 attributes of the 10,000: the
// selections themselves do not depend on the application's size, so what the
// full loops add per answer at 10,000 is their working set outgrowing the
// caches.
void BM_DirectSetValuesOfLargest(benchmark::State& state) {
  const int attributes = static_cast<int>(state.range(0));
  kq::tKqinstance& kq = Recorded(10000);
  for (auto _ : state)
    if (SetDirectly(kq, attributes) != attributes) std::abort();
  PerAnswer(state);
}

void BM_BackStackCUD(benchmark::State& state) {
  kq::tKqinstance& kq = Recorded(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kq::inference::GetBackStackCUD(kq, false));
  PerAnswer(state);
}

// The first replay after loading, when no object has had a value yet (loading
// and recording are not timed): range(0) answers on the application of
// range(1) attributes, the last ones of the file. Each object is read from the
// file on its first value, so this also shows what finding a block in the
// file costs as the application grows.
void BM_ColdReplay(benchmark::State& state) {
  const int answers = static_cast<int>(state.range(0));
  const int attributes = static_cast<int>(state.range(1));
  ListFile(attributes);
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<kq::tKqinstance> kq = Load(attributes);
    Record(*kq, attributes - answers, answers);
    state.ResumeTiming();
    if (ReplayAll(*kq) != answers) std::abort();
    state.PauseTiming();
    kq::com::UnloadApplicationCore(*kq);
    kq.reset();
    state.ResumeTiming();
  }
  PerAnswer(state);
}

// Loading the generated application, to show what the larger sizes cost to
// set up (not part of BACK).
void BM_LoadListApplication(benchmark::State& state) {
  const int attributes = static_cast<int>(state.range(0));
  ListFile(attributes);
  for (auto _ : state) {
    std::unique_ptr<kq::tKqinstance> kq = Load(attributes);
    kq::com::UnloadApplicationCore(*kq);
  }
  PerAnswer(state);
}

BENCHMARK(BM_ReplayBackStack)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectSetValues)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectSetValuesOfLargest)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BackStackCUD)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColdReplay)
    ->Args({100, 100})
    ->Args({1000, 1000})
    ->Args({10000, 10000})
    ->Args({1000, 10000})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadListApplication)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
