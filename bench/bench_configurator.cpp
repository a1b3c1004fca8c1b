// Synthetic configurators of growing size (50 to 500 attributes): writing and
// loading the application, and clingo's time per answer on the same model and
// answers. Two model kinds: the full mix (multi-select attributes, trees,
// tables, constraint procedures, cycles) and the class where propagation and
// full consistency agree (acyclic, single select, simple trees and tables).
//
// Step times are reported as counters in milliseconds: initial (before any
// answer), p50, p95 and max over the answer steps.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/com/app_loader.h"
#include "server/com/server_state.h"
#include "server/engine/instance.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/items/item_table.h"
#include "tests/support/clingo_runner.h"
#include "tests/support/config_generator.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace kq::testing;

enum Kind { kFullMix = 0, kAgreeing = 1 };

ConfiguratorOptions BenchOptions(int attributes, int kind) {
  ConfiguratorOptions o;
  o.seed = 2026;
  o.attributes = attributes;
  o.minValues = 2;
  o.maxValues = 20;
  o.treeShare = 0.3;
  o.treeDepth = 2;
  o.treeBranching = 3;
  o.tableShare = 0.1;
  o.tableRows = 8;
  o.tableColumns = 3;
  o.dontCareShare = 0.2;
  o.procedures = attributes / 10;
  o.procedureArity = 2;
  o.forbiddenShare = 0.1;
  o.multiSelectShare = 0.05;
  o.cyclic = true;
  o.agreeingClass = kind == kAgreeing;
  o.answers = std::min(attributes, 40);
  return o;
}

// One model per size and kind, shared by the benchmarks.
const ConfiguratorModel& Model(int attributes, int kind) {
  static std::map<std::pair<int, int>, ConfiguratorModel> models;
  auto key = std::make_pair(attributes, kind);
  auto it = models.find(key);
  if (it == models.end())
    it = models.emplace(key, GenerateConfigurator(BenchOptions(attributes, kind))).first;
  return it->second;
}

void SizeArgs(benchmark::internal::Benchmark* b) {
  for (int kind : {kFullMix, kAgreeing})
    for (int n : {50, 100, 250, 500}) b->Args({n, kind});
}

void ModelCounters(benchmark::State& state, const ConfiguratorModel& m) {
  state.counters["trees"] = double(m.trees.size());
  state.counters["tables"] = double(m.tables.size());
  state.counters["procedures"] = double(m.procedures.size());
  state.counters["answers"] = double(m.answers.size());
}

void BM_WriteApplication(benchmark::State& state) {
  const ConfiguratorModel& m = Model(int(state.range(0)), int(state.range(1)));
  size_t bytes = 0;
  for (auto _ : state) {
    std::string file = ConfiguratorApplication(m).Build();
    bytes = file.size();
    benchmark::DoNotOptimize(file);
  }
  ModelCounters(state, m);
  state.counters["file_kb"] = double(bytes) / 1024;
}
BENCHMARK(BM_WriteApplication)->Apply(SizeArgs)->Unit(benchmark::kMillisecond);

// Loads the file and reads the data of every item (objects and procedures
// are read on first use), then unloads.
void BM_LoadApplication(benchmark::State& state) {
  const ConfiguratorModel& m = Model(int(state.range(0)), int(state.range(1)));
  TempDir dir;
  const std::string path = dir.Write("configurator.kqa", ConfiguratorApplication(m).Build());
  for (auto _ : state) {
    std::unique_ptr<kq::tKqinstance> kq = kq::com::ConstructEngineRecord(nullptr);
    if (kq::com::LoadApplicationFile(*kq, path) != 0) {
      state.SkipWithError("the application did not load");
      break;
    }
    for (const ConfigAttribute& a : m.attributes) {
      kq::kb::TItemRef ref;
      if (kq::kb::FindItemById(*kq, {0, a.itemId, 0}, ref)) {
        kq::kb::ScopedObjectData obj(*kq, ref);
        benchmark::DoNotOptimize(obj.get());
      }
    }
    for (const ConfigProcedure& p : m.procedures)
      benchmark::DoNotOptimize(kq::kb::GetProcedureById(*kq, {0, p.itemId, 0}));
    kq::com::UnloadApplicationCore(*kq);
  }
  ModelCounters(state, m);
}
BENCHMARK(BM_LoadApplication)->Apply(SizeArgs)->Unit(benchmark::kMillisecond);

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = size_t(p * double(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// One clingo run replays all answers; the step times come from inside
// clingo (solve calls only), the iteration time is the whole process.
void BM_ClingoSteps(benchmark::State& state) {
  const std::string clingo = FindClingo();
  if (clingo.empty()) {
    state.SkipWithError("clingo is not installed (Debian package gringo)");
    return;
  }
  const ConfiguratorModel& m = Model(int(state.range(0)), int(state.range(1)));
  const std::string program = ConfiguratorAspProgram(m);
  TempDir dir;
  ClingoRun run;
  for (auto _ : state) {
    run = RunClingoSteps(clingo, program, dir.path());
    if (!run.ok) {
      state.SkipWithError(run.error.c_str());
      return;
    }
  }
  std::vector<double> answerMs;
  for (size_t k = 1; k < run.steps.size(); ++k) answerMs.push_back(run.steps[k].seconds * 1e3);
  ModelCounters(state, m);
  state.counters["ground_ms"] = run.groundSeconds * 1e3;
  state.counters["initial_ms"] = run.steps.empty() ? 0 : run.steps[0].seconds * 1e3;
  state.counters["p50_ms"] = Percentile(answerMs, 0.50);
  state.counters["p95_ms"] = Percentile(answerMs, 0.95);
  state.counters["max_ms"] =
      answerMs.empty() ? 0 : *std::max_element(answerMs.begin(), answerMs.end());
}
BENCHMARK(BM_ClingoSteps)->Apply(SizeArgs)->Unit(benchmark::kMillisecond)->Iterations(1);

// The engine's valid-value recomputation per answer belongs here, on the same
// models and answers: load the application, then for each answer of
// m.answers select the value and time the recomputation (p50/p95/max, passes,
// memory), and for kAgreeing compare the valid values with clingo's brave
// sets step by step (they must be equal). Until that computation exists the
// benchmark reports itself as skipped rather than measure a stand-in.
void BM_EngineSteps(benchmark::State& state) {
  state.SkipWithError("the engine's valid-value recomputation is not built yet");
  for (auto _ : state) {
  }
}
BENCHMARK(BM_EngineSteps)->Apply(SizeArgs);

}  // namespace
