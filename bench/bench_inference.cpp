// Goal-driven inference of one attribute (InferAttribute, asking not
// allowed), its tested items already answered:
// - BM_TreePath: a decision tree of depth 10 and branching 4 whose fourth
//   branch goes one level down and whose other three end; the answers make
//   the walk end after 1 to 10 decisions. Time per walked node must stay
//   flat.
// - BM_FullTree: complete 4-ary trees of depth 2 to 8 (21 to 87,381 nodes),
//   walked along one path of `depth` decisions: the time must follow the path,
//   not the tree.
// - BM_CaseTable: a case table of 10 to 1,000 rows by 10 condition columns,
//   one row matching; every cell is evaluated, so the time per cell must stay
//   flat.
// Each pass clears the goal and the HOW records first (the records of one
// pass are part of what is measured).
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "server/com/app_loader.h"
#include "server/commands/upcalls.h"
#include "server/dialogs/watchdog.h"
#include "server/engine/instance.h"
#include "server/inference/how_records.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/case_table.h"
#include "server/kb/model/decision_tree.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "tests/support/app_writer.h"
#include "tests/support/network_writer.h"
#include "tests/support/object_writer.h"

namespace {

using kq::testing::ApplicationWriter;

constexpr int32_t kGoal = 500;
constexpr int kTested = 10;  // attributes 1..10, values 1..4
constexpr int kBranching = 4;
constexpr int kCombDepth = 10;
constexpr int kCaseColumns = 10;

void AddTestedAttributes(ApplicationWriter& app) {
  for (int32_t a = 1; a <= kTested; ++a) {
    std::string name = "A";  // appended, not "A" + ...: g++ 12 warns wrongly on that
    name += std::to_string(a);
    kq::testing::AddObjectBlock(app, a, kq::testing::ListObject(name, 4));
  }
}

void TreeKnowledge(kq::kb::TUSCObject& goal) {
  kq::testing::SetObjectBool(goal, kq::kb::kPropHasTree, true);
  kq::testing::SetObjectEnum(goal, kq::kb::kPropKnowledgeMode, 1);
}

void Leaf(kq::kb::TTreeNode& node, int32_t value) {
  node.outcomeKind = 1;
  node.outcomes.push_back({value, 0});
}

// Level `level` tests attribute `level`; branch v is taken for value v.
void Comb(kq::kb::TTreeNode& node, int level) {
  node.outcomeKind = 0;
  node.nodeItem = {0, level, 0};
  for (int32_t v = 1; v <= kBranching; ++v) {
    kq::kb::TTreeBranch& b = kq::kb::AddTreeBranch(node, 3);
    kq::kb::AddBranchValue(b, v);
    if (v == kBranching && level < kCombDepth)
      Comb(*b.child, level + 1);
    else
      Leaf(*b.child, v);
  }
}

void Full(kq::kb::TTreeNode& node, int level, int depth) {
  node.outcomeKind = 0;
  node.nodeItem = {0, level, 0};
  for (int32_t v = 1; v <= kBranching; ++v) {
    kq::kb::TTreeBranch& b = kq::kb::AddTreeBranch(node, 3);
    kq::kb::AddBranchValue(b, v);
    if (level < depth)
      Full(*b.child, level + 1, depth);
    else
      Leaf(*b.child, v);
  }
}

// One condition cell per column, values 1..4 from a fixed sequence; only the
// last row holds 4 everywhere (the answers), every other row has 1 in its
// first column, so exactly one row matches and each row is read whole.
ApplicationWriter CaseApplication(int rows) {
  ApplicationWriter app;
  AddTestedAttributes(app);
  kq::kb::TUSCObject goal = kq::testing::ListObject("Goal", 4);
  kq::kb::AddCaseColumn(goal, kq::kb::MakePropertyColumnId(), kq::kb::kValueList, 0);
  for (int32_t c = 1; c <= kCaseColumns; ++c)
    kq::kb::AddCaseColumn(goal, {0, c, 0}, kq::kb::kValueList, 0);
  uint32_t seed = 12345;
  for (int r = 1; r <= rows; ++r) {
    const int32_t row = kq::kb::AddCaseRow(goal);
    kq::kb::TCaseValueCell outcome;
    outcome.isNull = false;
    outcome.ids = {r == rows ? 4 : 1 + r % 3};
    kq::kb::WriteCaseCellValues(goal, 1, row, outcome, false);
    for (int32_t c = 1; c <= kCaseColumns; ++c) {
      seed = seed * 1103515245u + 12345u;
      kq::kb::TCaseValueCell cell;
      cell.isNull = false;
      cell.ids = {r == rows ? 4 : c == 1 ? 1 : static_cast<int32_t>(1 + (seed >> 16) % 4)};
      kq::kb::WriteCaseCellValues(goal, c + 1, row, cell, false);
    }
  }
  kq::testing::SetObjectBool(goal, kq::kb::kPropHasCases, true);
  kq::testing::SetObjectEnum(goal, kq::kb::kPropKnowledgeMode, 2);
  kq::testing::AddObjectBlock(app, kGoal, goal);
  return app;
}

ApplicationWriter TreeApplication(bool full, int depth) {
  ApplicationWriter app;
  AddTestedAttributes(app);
  kq::kb::TUSCObject goal = kq::testing::ListObject("Goal", 4);
  if (full)
    Full(goal.tree, 1, depth);
  else
    Comb(goal.tree, 1);
  TreeKnowledge(goal);
  kq::testing::AddObjectBlock(app, kGoal, goal);
  return app;
}

struct Unloading {
  std::unique_ptr<kq::tKqinstance> kq;
  ~Unloading() {
    if (kq) kq::com::UnloadApplicationCore(*kq);
  }
};

kq::tKqinstance& Loaded(const std::string& key, const ApplicationWriter& app) {
  static std::map<std::string, Unloading> apps;
  std::unique_ptr<kq::tKqinstance>& kq = apps[key].kq;
  if (!kq) {
    const std::string path = "/tmp/kq_bench_inference_" + key + ".kqa";
    if (!app.Build().WriteFile(path)) std::abort();
    kq = kq::com::ConstructEngineRecord(nullptr);
    if (kq::com::LoadApplicationFile(*kq, path) != kq::com::kLoadOk) std::abort();
  }
  return *kq;
}

kq::kb::TItemRef Ref(kq::tKqinstance& kq, int32_t id) {
  kq::kb::TItemRef ref;
  if (!kq::kb::FindItemById(kq, {0, id, 0}, ref)) std::abort();
  return ref;
}

// Attribute a answers value answers(a).
template <typename Answer>
void AnswerAll(kq::tKqinstance& kq, Answer answer) {
  for (int32_t a = 1; a <= kTested; ++a)
    if (!kq::kb::SetUSCValue(kq, Ref(kq, a), {}, answer(a), true, nullptr)) std::abort();
}

// Infers the goal once per iteration; it must end with `expected` selected.
void InferGoal(benchmark::State& state, kq::tKqinstance& kq, int32_t expected) {
  const kq::kb::TItemRef goal = Ref(kq, kGoal);
  for (auto _ : state) {
    kq::dialogs::ResetWatchdogTimer(kq);
    kq::inference::InitHowRecords(kq);
    kq::kb::ClearItemValue(kq, goal);
    int16_t status = -1;
    if (!kq::inference::InferAttribute(kq, goal, true, nullptr, status) || status != 0)
      std::abort();
  }
  std::string name;
  int32_t value = 0;
  if (!kq::kb::GetSelectedValue(kq, goal, name, value) || value != expected) std::abort();
}

void BM_TreePath(benchmark::State& state) {
  const int path = static_cast<int>(state.range(0));
  kq::tKqinstance& kq = Loaded("comb", TreeApplication(false, kCombDepth));
  // Levels above `path` go on (4), level `path` ends on branch 3.
  AnswerAll(kq, [&](int32_t a) { return a < path ? 4 : 3; });
  InferGoal(state, kq, 3);
  state.SetItemsProcessed(state.iterations() * path);
  state.counters["walked"] = path;
}
BENCHMARK(BM_TreePath)->DenseRange(1, kCombDepth)->Unit(benchmark::kMicrosecond);

void BM_FullTree(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  kq::tKqinstance& kq = Loaded("full" + std::to_string(depth), TreeApplication(true, depth));
  AnswerAll(kq, [](int32_t) { return 4; });
  InferGoal(state, kq, 4);
  int64_t nodes = 0, level = 1;
  for (int k = 0; k <= depth; ++k, level *= kBranching) nodes += level;
  state.SetItemsProcessed(state.iterations() * depth);
  state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_FullTree)->DenseRange(2, 8)->Unit(benchmark::kMicrosecond);

void BM_CaseTable(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  kq::tKqinstance& kq = Loaded("cases" + std::to_string(rows), CaseApplication(rows));
  AnswerAll(kq, [](int32_t) { return 4; });
  InferGoal(state, kq, 4);
  state.SetItemsProcessed(state.iterations() * rows * kCaseColumns);
  state.counters["cells"] = rows * kCaseColumns;
}
BENCHMARK(BM_CaseTable)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
