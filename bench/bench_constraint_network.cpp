// The constraint network as it grows: building it from a loaded application
// (a chain of tree objects that all also test one hub item) and walking it
// from one end. Both should grow linearly with the number of nodes; the
// literal walk scans every node for every link and grows with its square.
#include <benchmark/benchmark.h>

#include <memory>

#include "server/com/server_state.h"
#include "server/engine/instance.h"
#include "server/inference/constraint_network.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/network_writer.h"

namespace {

using kq::testing::LoadedApplication;

void BM_BuildNetwork(benchmark::State& state) {
  const auto trees = static_cast<int32_t>(state.range(0));
  LoadedApplication app(kq::testing::ChainNetworkApplication(trees, true));
  kq::tKqinstance& kq = app.kq();
  for (auto _ : state) {
    kq::inference::InitConstraintNetwork(kq);
    kq::inference::BuildConstraintNetwork(kq);
  }
  state.counters["nodes"] = static_cast<double>(kq::inference::ConstraintNodes(kq).size());
  state.SetComplexityN(trees);
}
BENCHMARK(BM_BuildNetwork)->RangeMultiplier(4)->Range(250, 4000)->Complexity();

void BM_WalkLoadedNetwork(benchmark::State& state) {
  const auto trees = static_cast<int32_t>(state.range(0));
  LoadedApplication app(kq::testing::ChainNetworkApplication(trees, true));
  kq::tKqinstance& kq = app.kq();
  kq::kb::TItemIdList related, constrained;
  for (auto _ : state) {
    kq::inference::CollectConstraintRelated(kq, {0, 1, 0}, related, constrained);
    benchmark::DoNotOptimize(related.data());
  }
  state.counters["related"] = static_cast<double>(related.size());
  state.SetComplexityN(trees);
}
BENCHMARK(BM_WalkLoadedNetwork)->RangeMultiplier(4)->Range(250, 4000)->Complexity();

// Larger networks linked directly: a chain where every tree object also
// links a hub, without the application file around it.
void BM_WalkLinkedNetwork(benchmark::State& state) {
  const auto trees = static_cast<int32_t>(state.range(0));
  std::unique_ptr<kq::tKqinstance> kq = kq::com::ConstructEngineRecord(nullptr);
  kq::inference::InitConstraintNetwork(*kq);
  for (int32_t i = 1; i <= trees; ++i) {
    const kq::kb::TItemId tree{0, 1000000 + i, 0};
    kq::inference::LinkConstraintItems(*kq, tree, {0, i, 0});
    kq::inference::LinkConstraintItems(*kq, tree, {0, i + 1, 0});
    kq::inference::LinkConstraintItems(*kq, tree, {0, 999999, 0});
    kq::inference::FindConstraintNode(*kq, tree, false)->knowledge = true;
  }
  kq::kb::TItemIdList related, constrained;
  for (auto _ : state) {
    kq::inference::CollectConstraintRelated(*kq, {0, 1, 0}, related, constrained);
    benchmark::DoNotOptimize(related.data());
  }
  state.counters["related"] = static_cast<double>(related.size());
  state.SetComplexityN(trees);
  kq::inference::FreeConstraintNetwork(*kq);
}
BENCHMARK(BM_WalkLinkedNetwork)->RangeMultiplier(8)->Range(1000, 512000)->Complexity();

}  // namespace
