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
#include <chrono>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "server/com/app_loader.h"
#include "server/com/server_state.h"
#include "server/commands/make_valid.h"
#include "server/engine/instance.h"
#include "server/inference/testing.h"
#include "server/inference/valid_values.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/items/item_table.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/upcalls.h"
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

using Possible = std::vector<std::pair<int32_t, int32_t>>;

// The (attribute index, value id) pairs not marked invalid, sorted.
Possible EnginePossible(kq::tKqinstance& kq, const ConfiguratorModel& m) {
  Possible out;
  for (size_t a = 0; a < m.attributes.size(); ++a) {
    kq::kb::TItemRef ref;
    if (!kq::kb::FindItemById(kq, {0, m.attributes[a].itemId, 0}, ref)) continue;
    kq::kb::ScopedObjectData obj(kq, ref);
    if (!obj) continue;
    const kq::kb::tRuntimeValue* runtime = kq::kb::GetRuntimeValue(kq, ref);
    for (int32_t v = 1; v <= m.attributes[a].valueCount; ++v)
      if (!kq::inference::IsValueInvalid(*obj.get(), runtime, v)) out.emplace_back(int32_t(a), v);
  }
  return out;
}

struct EngineRun {
  bool ok = false;
  std::vector<double> stepMs;  // step 0 before any answer: every attribute
  std::vector<double> allMs;   // every attribute again, after each answer
  std::vector<Possible> possible;
};

double Milliseconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Loads the application and computes the valid values of every attribute;
// then for each answer selects it and recomputes the answered attribute's
// group (what a client asks after an answer: the other groups cannot
// change), and, timed apart, every attribute.
EngineRun RunEngineSteps(const ConfiguratorModel& m, const std::string& path, bool collect) {
  EngineRun run;
  std::unique_ptr<kq::tKqinstance> kq = kq::com::ConstructEngineRecord(nullptr);
  if (kq::com::LoadApplicationFile(*kq, path) != 0) return run;
  kq::kb::TItemIdList all;
  for (const ConfigAttribute& a : m.attributes) all.push_back({0, a.itemId, 0});
  auto t0 = std::chrono::steady_clock::now();
  kq::inference::ComputeValidValues(*kq, {}, nullptr, &all);
  run.stepMs.push_back(Milliseconds(t0));
  if (collect) run.possible.push_back(EnginePossible(*kq, m));
  for (const ConfigAnswer& answer : m.answers) {
    const kq::kb::TItemId id{0, m.attributes[size_t(answer.attribute)].itemId, 0};
    kq::kb::TItemRef ref;
    if (!kq::kb::FindItemById(*kq, id, ref)) return run;
    kq::kb::SetUSCValue(*kq, ref, ConfigValueName(answer.value), answer.value, true, nullptr);
    t0 = std::chrono::steady_clock::now();
    kq::inference::ComputeValidValues(*kq, id, nullptr, nullptr);
    run.stepMs.push_back(Milliseconds(t0));
    if (collect) run.possible.push_back(EnginePossible(*kq, m));
    t0 = std::chrono::steady_clock::now();
    kq::inference::ComputeValidValues(*kq, {}, nullptr, &all);
    run.allMs.push_back(Milliseconds(t0));
  }
  kq::com::UnloadApplicationCore(*kq);
  run.ok = true;
  return run;
}

// The engine's recomputation per answer on the same models and answers as
// BM_ClingoSteps: step times (initial, p50/p95/max over the answers), passes
// per group, the size of the marks, and the differences from clingo's brave
// sets (on kAgreeing they must be none).
void BM_EngineSteps(benchmark::State& state) {
  const ConfiguratorModel& m = Model(int(state.range(0)), int(state.range(1)));
  TempDir dir;
  const std::string path = dir.Write("configurator.kqa", ConfiguratorApplication(m).Build());
  EngineRun run;
  for (auto _ : state) {
    run = RunEngineSteps(m, path, false);
    if (!run.ok) {
      state.SkipWithError("the application did not load");
      return;
    }
  }
  // Once more, untimed, for the passes, the marks and the sets.
  size_t groups = 0, passes = 0, maxPasses = 0, capped = 0, markBytes = 0;
  EngineRun checked;
  {
    kq::inference::testing::ScopedGroupMarksObserver observer(
        [&](kq::tKqinstance&, const kq::inference::testing::GroupMarks& g) {
          ++groups;
          passes += g.passes;
          maxPasses = std::max(maxPasses, g.passes);
          capped += g.capped ? 1 : 0;
          size_t values = 0;
          for (const auto& e : g.entries) values += e.values.size();
          // decided, invalid, touched and the two copies of the pass test
          markBytes = std::max(markBytes, values * ((g.entries.size() + 63) / 64) * 8 * 5);
        });
    checked = RunEngineSteps(m, path, true);
  }
  std::vector<double> answerMs(run.stepMs.begin() + 1, run.stepMs.end());
  ModelCounters(state, m);
  state.counters["initial_ms"] = run.stepMs.empty() ? 0 : run.stepMs[0];
  state.counters["p50_ms"] = Percentile(answerMs, 0.50);
  state.counters["p95_ms"] = Percentile(answerMs, 0.95);
  state.counters["max_ms"] =
      answerMs.empty() ? 0 : *std::max_element(answerMs.begin(), answerMs.end());
  state.counters["all_p95_ms"] = Percentile(run.allMs, 0.95);
  state.counters["passes_mean"] = groups ? double(passes) / double(groups) : 0;
  state.counters["passes_max"] = double(maxPasses);
  state.counters["capped_groups"] = double(capped);
  state.counters["marks_kb"] = double(markBytes) / 1024;

  const std::string clingo = FindClingo();
  if (clingo.empty()) return;
  const ClingoRun solver = RunClingoSteps(clingo, ConfiguratorAspProgram(m), dir.path());
  if (!solver.ok || solver.steps.size() != checked.possible.size()) return;
  // The engine judges an answered attribute with its own answer relaxed,
  // the solver with it fixed: answered attributes are compared only in that
  // the engine keeps the answer valid.
  size_t differingSteps = 0, onlyEngine = 0, onlySolver = 0;
  for (size_t k = 0; k < solver.steps.size(); ++k) {
    std::set<int32_t> answered;
    for (size_t j = 0; j < k; ++j) answered.insert(m.answers[j].attribute);
    auto unanswered = [&](const Possible& in) {
      Possible out;
      for (const auto& p : in)
        if (!answered.count(p.first)) out.push_back(p);
      return out;
    };
    const Possible a = unanswered(checked.possible[k]);
    const Possible b = unanswered(solver.steps[k].possible);
    for (size_t j = 0; j < k; ++j) {
      const std::pair<int32_t, int32_t> answer{m.answers[j].attribute, m.answers[j].value};
      if (!std::binary_search(checked.possible[k].begin(), checked.possible[k].end(), answer))
        ++onlySolver;
    }
    Possible x, y;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(x));
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(y));
    if (!x.empty() || !y.empty()) ++differingSteps;
    onlyEngine += x.size();
    onlySolver += y.size();
  }
  state.counters["differing_steps"] = double(differingSteps);
  state.counters["only_engine"] = double(onlyEngine);
  state.counters["only_clingo"] = double(onlySolver);
  if (int(state.range(1)) == kAgreeing && differingSteps)
    state.SkipWithError("valid values differ from clingo's brave sets on the agreeing class");
}
BENCHMARK(BM_EngineSteps)->Apply(SizeArgs)->Unit(benchmark::kMillisecond)->Iterations(3);

// Make-valid after all answers: for each answered attribute in turn, the
// trees linked to it are walked and other items cleared or changed so that
// they no longer reach an invalid outcome. Time per call (p50/p95/max) and
// the pass visits per call.
void BM_MakeItemsValid(benchmark::State& state) {
  const ConfiguratorModel& m = Model(int(state.range(0)), int(state.range(1)));
  TempDir dir;
  const std::string path = dir.Write("configurator.kqa", ConfiguratorApplication(m).Build());
  std::vector<double> callMs;
  size_t visits = 0, calls = 0, exhausted = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<kq::tKqinstance> kq = kq::com::ConstructEngineRecord(nullptr);
    if (kq::com::LoadApplicationFile(*kq, path) != 0) {
      state.SkipWithError("the application did not load");
      return;
    }
    for (const ConfigAnswer& answer : m.answers) {
      kq::kb::TItemRef ref;
      if (kq::kb::FindItemById(*kq, {0, m.attributes[size_t(answer.attribute)].itemId, 0}, ref))
        kq::kb::SetUSCValue(*kq, ref, ConfigValueName(answer.value), answer.value, true, nullptr);
    }
    state.ResumeTiming();
    for (const ConfigAnswer& answer : m.answers) {
      const auto t0 = std::chrono::steady_clock::now();
      const kq::commands::MakeValidReport report = kq::commands::MakeItemsValidWithin(
          *kq, {0, m.attributes[size_t(answer.attribute)].itemId, 0}, {},
          kq::commands::kMakeValidVisitBudget);
      callMs.push_back(Milliseconds(t0));
      visits += report.visits;
      exhausted += report.exhausted ? 1 : 0;
      ++calls;
    }
    state.PauseTiming();
    kq::com::UnloadApplicationCore(*kq);
    state.ResumeTiming();
  }
  ModelCounters(state, m);
  state.counters["p50_ms"] = Percentile(callMs, 0.50);
  state.counters["p95_ms"] = Percentile(callMs, 0.95);
  state.counters["max_ms"] = callMs.empty() ? 0 : *std::max_element(callMs.begin(), callMs.end());
  state.counters["visits_mean"] = calls ? double(visits) / double(calls) : 0;
  state.counters["exhausted"] = double(exhausted);
}
BENCHMARK(BM_MakeItemsValid)->Apply(SizeArgs)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
