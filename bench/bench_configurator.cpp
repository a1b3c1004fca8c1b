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
#include <numeric>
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

// ---- The peer: a propagator written apart, over the generator's model ----
//
// The same computation without the engine around it: the trees (each leaf a
// row: its path's conditions, its outcomes) and the case tables as rows over
// value ids, and for every value of every attribute of a group one bit per
// viewpoint (an attribute of the group) that says whether the value is still
// possible as seen from that attribute: every answer holds at every viewpoint
// but its own attribute's. Passes make each constraint arc consistent at all
// viewpoints at once, until nothing changes; an attribute's valid values are
// those possible at its own viewpoint. It covers the class where the engine
// and full consistency agree (single select, trees and tables, no procedures).

struct PeerRow {
  std::vector<std::vector<int32_t>> cells;  // per column, value ids; empty: any
  std::vector<int32_t> outcomes;
};

struct PeerConstraint {
  int32_t derived = -1;          // attribute index
  std::vector<int32_t> columns;  // attribute indexes
  std::vector<PeerRow> rows;
};

// The model as rows, with its groups (attributes linked through constraints).
struct PeerModel {
  std::vector<int32_t> valueCount;
  std::vector<PeerConstraint> constraints;
  std::vector<int32_t> group;                 // per attribute; -1: unconstrained
  std::vector<std::vector<int32_t>> members;  // per group, attribute indexes
  std::vector<std::vector<int32_t>> groupOf;  // per group, constraint indexes
  bool covered = true;                        // the model is of the peer's class
};

PeerModel BuildPeerModel(const ConfiguratorModel& m) {
  PeerModel p;
  for (const ConfigAttribute& a : m.attributes) {
    p.valueCount.push_back(a.valueCount);
    if (a.multiSelect) p.covered = false;
  }
  if (!m.procedures.empty()) p.covered = false;
  for (const ConfigTree& t : m.trees) {
    PeerConstraint c;
    c.derived = t.derived;
    // Depth first, carrying each tested attribute's values along the path.
    std::vector<std::pair<int32_t, const std::vector<int32_t>*>> path;
    std::vector<std::vector<std::pair<int32_t, std::vector<int32_t>>>> leaves;
    std::vector<std::vector<int32_t>> outcomes;
    auto walk = [&](auto&& self, int32_t index) -> void {
      const ConfigTreeNode& node = t.nodes[size_t(index)];
      if (node.attribute < 0) {
        std::vector<std::pair<int32_t, std::vector<int32_t>>> conditions;
        for (const auto& [a, values] : path) {
          auto same = std::find_if(conditions.begin(), conditions.end(),
                                   [a = a](const auto& x) { return x.first == a; });
          if (same == conditions.end()) {
            conditions.emplace_back(a, *values);
          } else {  // tested twice on the path: both hold
            std::vector<int32_t> both;
            std::set_intersection(same->second.begin(), same->second.end(), values->begin(),
                                  values->end(), std::back_inserter(both));
            same->second = both;
          }
        }
        leaves.push_back(std::move(conditions));
        outcomes.push_back(node.outcomes);
        return;
      }
      for (const ConfigTreeBranch& b : node.branches) {
        path.push_back({node.attribute, &b.values});
        self(self, b.child);
        path.pop_back();
      }
    };
    walk(walk, 0);
    for (const auto& leaf : leaves)
      for (const auto& [a, values] : leaf)
        if (std::find(c.columns.begin(), c.columns.end(), a) == c.columns.end())
          c.columns.push_back(a);
    for (size_t l = 0; l < leaves.size(); ++l) {
      PeerRow row;
      row.cells.resize(c.columns.size());
      for (const auto& [a, values] : leaves[l]) {
        const size_t col =
            size_t(std::find(c.columns.begin(), c.columns.end(), a) - c.columns.begin());
        // A condition no value meets is a row no value reaches.
        row.cells[col] = values.empty() ? std::vector<int32_t>{0} : values;
      }
      row.outcomes = outcomes[l];
      c.rows.push_back(std::move(row));
    }
    p.constraints.push_back(std::move(c));
  }
  for (const ConfigTable& t : m.tables) {
    PeerConstraint c;
    c.derived = t.derived;
    c.columns = t.columns;
    for (const ConfigTableRow& r : t.rows) c.rows.push_back({r.cells, r.outcomes});
    p.constraints.push_back(std::move(c));
  }
  // Groups: attributes joined by a constraint, through union-find.
  std::vector<int32_t> parent(m.attributes.size());
  std::iota(parent.begin(), parent.end(), 0);
  auto find = [&](int32_t a) {
    while (parent[size_t(a)] != a) a = parent[size_t(a)] = parent[size_t(parent[size_t(a)])];
    return a;
  };
  std::vector<char> linked(m.attributes.size(), 0);
  for (const PeerConstraint& c : p.constraints) {
    linked[size_t(c.derived)] = 1;
    for (int32_t a : c.columns) {
      linked[size_t(a)] = 1;
      parent[size_t(find(a))] = find(c.derived);
    }
  }
  p.group.assign(m.attributes.size(), -1);
  std::map<int32_t, int32_t> groups;
  for (size_t a = 0; a < m.attributes.size(); ++a) {
    if (!linked[a]) continue;
    auto [it, added] = groups.emplace(find(int32_t(a)), int32_t(groups.size()));
    if (added) {
      p.members.emplace_back();
      p.groupOf.emplace_back();
    }
    p.group[a] = it->second;
    p.members[size_t(it->second)].push_back(int32_t(a));
  }
  for (size_t c = 0; c < p.constraints.size(); ++c)
    p.groupOf[size_t(p.group[size_t(p.constraints[c].derived)])].push_back(int32_t(c));
  return p;
}

// One group's propagation, its constraints compiled to the group's marks:
// value v of the attribute at place k of the group has its bits at word
// (first[k] + v - 1) x words.
class PeerPropagator {
 public:
  PeerPropagator(const PeerModel& model, int32_t group) {
    const std::vector<int32_t>& members = model.members[size_t(group)];
    n_ = members.size();
    words_ = (n_ + 63) / 64;
    std::map<int32_t, size_t> place;
    for (size_t k = 0; k < n_; ++k) {
      place[members[k]] = k;
      first_.push_back(values_);
      count_.push_back(size_t(model.valueCount[size_t(members[k])]));
      values_ += count_.back();
    }
    members_ = members;
    for (int32_t index : model.groupOf[size_t(group)]) {
      const PeerConstraint& c = model.constraints[size_t(index)];
      Compiled compiled;
      compiled.slots.push_back(place.at(c.derived));
      for (int32_t a : c.columns) compiled.slots.push_back(place.at(a));
      size_t at = 0;
      for (size_t k : compiled.slots) {
        compiled.supportAt.push_back(at);
        at += count_[k];
      }
      compiled.supportValues = at;
      for (const PeerRow& r : c.rows) {
        CompiledRow row;
        auto cell = [&](size_t slot, const std::vector<int32_t>& ids) {
          std::vector<uint32_t> out;
          if (ids.empty()) return std::make_pair(true, out);
          for (int32_t v : ids)
            if (v >= 1 && size_t(v) <= count_[compiled.slots[slot]]) out.push_back(uint32_t(v - 1));
          return std::make_pair(false, out);
        };
        auto [anyOutcome, outcomes] = cell(0, r.outcomes);
        row.any.push_back(anyOutcome);
        row.values.push_back(std::move(outcomes));
        for (size_t col = 0; col < c.columns.size(); ++col) {
          auto [any, values] = cell(col + 1, r.cells[col]);
          row.any.push_back(any);
          row.values.push_back(std::move(values));
        }
        compiled.rows.push_back(std::move(row));
      }
      constraints_.push_back(std::move(compiled));
    }
  }

  // `answer`: the answered value per attribute of the model, 0 for none.
  // Writes, per attribute of the group, which values are invalid (by id).
  void Run(const std::vector<int32_t>& answer, std::vector<std::vector<char>>& invalid) {
    marks_.assign(values_ * words_, ~uint64_t(0));
    // No bit stands for a viewpoint past the group's last attribute.
    const uint64_t tail = n_ % 64 ? (uint64_t(1) << (n_ % 64)) - 1 : ~uint64_t(0);
    for (size_t v = 0; v < values_; ++v) marks_[v * words_ + words_ - 1] &= tail;
    // An answer holds at every viewpoint but its own attribute's.
    for (size_t k = 0; k < n_; ++k) {
      const int32_t given = answer[size_t(members_[k])];
      if (!given) continue;
      for (size_t v = 0; v < count_[k]; ++v) {
        if (v + 1 == size_t(given)) continue;
        uint64_t* bits = Mark(k, v);
        std::fill(bits, bits + words_, 0);
        bits[k / 64] |= uint64_t(1) << (k % 64);
      }
    }
    for (bool changed = true; changed;) {
      changed = false;
      for (Compiled& c : constraints_) changed |= Revise(c);
    }
    for (size_t k = 0; k < n_; ++k) {
      std::vector<char>& out = invalid[size_t(members_[k])];
      out.assign(count_[k] + 1, 0);
      for (size_t v = 0; v < count_[k]; ++v) out[v + 1] = !((Mark(k, v)[k / 64] >> (k % 64)) & 1);
    }
  }

 private:
  struct CompiledRow {
    std::vector<char> any;                      // per slot: the cell takes any value
    std::vector<std::vector<uint32_t>> values;  // per slot: value indexes otherwise
  };
  struct Compiled {
    std::vector<size_t> slots;      // group places: the derived attribute, then the columns
    std::vector<size_t> supportAt;  // per slot, its first value in the support
    size_t supportValues = 0;
    std::vector<CompiledRow> rows;
    std::vector<uint64_t> support, anyValue;
  };

  uint64_t* Mark(size_t k, size_t v) { return &marks_[(first_[k] + v) * words_]; }

  // Each value of the constraint's attributes keeps the viewpoints at which
  // some possible row holds it; true when a mark changed.
  bool Revise(Compiled& c) {
    const size_t slots = c.slots.size(), w = words_;
    c.support.assign(c.supportValues * w, 0);
    // Per slot, the viewpoints at which any value of its attribute is possible.
    c.anyValue.assign(slots * w, 0);
    for (size_t s = 0; s < slots; ++s)
      for (size_t v = 0; v < count_[c.slots[s]]; ++v) Or(&c.anyValue[s * w], Mark(c.slots[s], v));
    std::vector<uint64_t> row(w), any(w);
    for (const CompiledRow& r : c.rows) {
      std::fill(row.begin(), row.end(), ~uint64_t(0));
      for (size_t s = 0; s < slots; ++s) {
        if (r.any[s]) {
          And(row.data(), &c.anyValue[s * w]);
          continue;
        }
        std::fill(any.begin(), any.end(), 0);
        for (uint32_t v : r.values[s]) Or(any.data(), Mark(c.slots[s], v));
        And(row.data(), any.data());
      }
      bool none = true;
      for (size_t i = 0; i < w; ++i) none &= row[i] == 0;
      if (none) continue;
      for (size_t s = 0; s < slots; ++s) {
        uint64_t* support = &c.support[c.supportAt[s] * w];
        if (r.any[s]) {
          for (size_t v = 0; v < count_[c.slots[s]]; ++v) Or(support + v * w, row.data());
        } else {
          for (uint32_t v : r.values[s]) Or(support + v * w, row.data());
        }
      }
    }
    bool changed = false;
    for (size_t s = 0; s < slots; ++s) {
      const uint64_t* support = &c.support[c.supportAt[s] * w];
      for (size_t v = 0; v < count_[c.slots[s]]; ++v) {
        uint64_t* bits = Mark(c.slots[s], v);
        for (size_t i = 0; i < w; ++i) {
          const uint64_t kept = bits[i] & support[v * w + i];
          changed |= kept != bits[i];
          bits[i] = kept;
        }
      }
    }
    return changed;
  }
  void Or(uint64_t* a, const uint64_t* b) const {
    for (size_t i = 0; i < words_; ++i) a[i] |= b[i];
  }
  void And(uint64_t* a, const uint64_t* b) const {
    for (size_t i = 0; i < words_; ++i) a[i] &= b[i];
  }

  size_t n_ = 0, words_ = 0, values_ = 0;
  std::vector<int32_t> members_;
  std::vector<size_t> first_, count_;
  std::vector<Compiled> constraints_;
  std::vector<uint64_t> marks_;
};

// The possible (attribute, value) pairs as the engine collects them:
// unconstrained attributes keep every value.
Possible PeerPossible(const PeerModel& p, const std::vector<std::vector<char>>& invalid) {
  Possible out;
  for (size_t a = 0; a < p.valueCount.size(); ++a)
    for (int32_t v = 1; v <= p.valueCount[a]; ++v)
      if (p.group[a] < 0 || !invalid[a][size_t(v)]) out.emplace_back(int32_t(a), v);
  return out;
}

struct PeerRun {
  std::vector<double> stepMs;
  std::vector<Possible> possible;
};

// The steps of RunEngineSteps: every group, then after each answer the
// answered attribute's group.
PeerRun RunPeerSteps(const ConfiguratorModel& m, const PeerModel& p,
                     std::vector<PeerPropagator>& groups, bool collect) {
  PeerRun run;
  std::vector<int32_t> answer(m.attributes.size(), 0);
  std::vector<std::vector<char>> invalid(m.attributes.size());
  auto t0 = std::chrono::steady_clock::now();
  for (PeerPropagator& g : groups) g.Run(answer, invalid);
  run.stepMs.push_back(Milliseconds(t0));
  if (collect) run.possible.push_back(PeerPossible(p, invalid));
  for (const ConfigAnswer& a : m.answers) {
    answer[size_t(a.attribute)] = a.value;
    t0 = std::chrono::steady_clock::now();
    if (p.group[size_t(a.attribute)] >= 0)
      groups[size_t(p.group[size_t(a.attribute)])].Run(answer, invalid);
    run.stepMs.push_back(Milliseconds(t0));
    if (collect) run.possible.push_back(PeerPossible(p, invalid));
  }
  return run;
}

// The peer on the models of BM_EngineSteps, with the engine's possible values
// compared step by step (every attribute, answered ones included): any
// difference fails the benchmark. Only the agreeing class is of its kind.
void BM_PropagatorSteps(benchmark::State& state) {
  const ConfiguratorModel& m = Model(int(state.range(0)), int(state.range(1)));
  const PeerModel p = BuildPeerModel(m);
  if (!p.covered) {
    state.SkipWithError("the peer covers the agreeing class only");
    return;
  }
  std::vector<PeerPropagator> groups;
  for (size_t g = 0; g < p.members.size(); ++g) groups.emplace_back(p, int32_t(g));
  PeerRun run;
  for (auto _ : state) run = RunPeerSteps(m, p, groups, false);
  const PeerRun checked = RunPeerSteps(m, p, groups, true);
  TempDir dir;
  const std::string path = dir.Write("configurator.kqa", ConfiguratorApplication(m).Build());
  const EngineRun engine = RunEngineSteps(m, path, true);
  if (!engine.ok || engine.possible.size() != checked.possible.size()) {
    state.SkipWithError("the engine's run failed");
    return;
  }
  size_t differing = 0;
  for (size_t k = 0; k < checked.possible.size(); ++k)
    differing += checked.possible[k] != engine.possible[k];
  std::vector<double> answerMs(run.stepMs.begin() + 1, run.stepMs.end());
  ModelCounters(state, m);
  state.counters["groups"] = double(groups.size());
  state.counters["initial_ms"] = run.stepMs.empty() ? 0 : run.stepMs[0];
  state.counters["p50_ms"] = Percentile(answerMs, 0.50);
  state.counters["p95_ms"] = Percentile(answerMs, 0.95);
  state.counters["differing_steps"] = double(differing);
  if (differing) state.SkipWithError("the peer's valid values differ from the engine's");
}
BENCHMARK(BM_PropagatorSteps)
    ->Args({50, kAgreeing})
    ->Args({100, kAgreeing})
    ->Args({250, kAgreeing})
    ->Args({500, kAgreeing})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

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
