// Running a hierarchy: a generated product tree in which every node of level
// k stands for the boolean object L<k> (selected "Yes", so nothing is
// inferred) and holds ten children of level k + 1. Measured: RunHierarchy
// over trees of depth 2 to 4 (111 to 11,111 nodes), the log emptied before
// each run; the time per node must not grow with the tree.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "server/com/app_loader.h"
#include "server/commands/upcalls.h"
#include "server/engine/instance.h"
#include "server/inference/hierarchy_log.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_types.h"
#include "server/kb/store/app_directory.h"
#include "server/kb/store/hierarchy_def.h"
#include "tests/support/block_writer.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"

namespace {

constexpr int32_t kFirstLevelId = 1000;
constexpr int32_t kHierarchyId = 900;
constexpr int kBranching = 10;

kq::testing::ApplicationWriter TreeApplication(int depth) {
  kq::testing::ApplicationWriter app;
  for (int level = 0; level <= depth; ++level) {
    kq::kb::TUSCObject obj =
        kq::testing::NewObject("L" + std::to_string(level), kq::kb::kValueBoolean);
    kq::testing::SetObjectEnum(obj, kq::kb::kPropIsSelected, 1);
    if (level < depth) obj.children.assign(kBranching, {0, kFirstLevelId + level + 1, 0});
    app.AddBlock(kFirstLevelId + level, kq::kb::kBlockObject, obj.name,
                 kq::testing::ObjectRecordBytes(obj),
                 kq::testing::ObjectSubKind(kq::kb::kValueBoolean));
  }
  kq::kb::THierarchyDefinition def;
  def.name = "Product";
  def.root = {0, kFirstLevelId, 0};
  app.AddBlock(kHierarchyId, kq::kb::kBlockHierarchy, def.name, kq::testing::HierarchyBytes(def));
  return app;
}

struct Unloading {
  std::unique_ptr<kq::tKqinstance> kq;
  ~Unloading() {
    if (kq) kq::com::UnloadApplicationCore(*kq);
  }
};

kq::tKqinstance& Loaded(int depth) {
  static std::map<int, Unloading> apps;
  std::unique_ptr<kq::tKqinstance>& kq = apps[depth].kq;
  if (!kq) {
    const std::string path = "/tmp/kq_bench_hierarchy_" + std::to_string(depth) + ".kqa";
    if (!TreeApplication(depth).Build().WriteFile(path)) std::abort();
    kq = kq::com::ConstructEngineRecord(nullptr);
    if (kq::com::LoadApplicationFile(*kq, path) != kq::com::kLoadOk) std::abort();
  }
  return *kq;
}

int64_t Nodes(int depth) {
  int64_t nodes = 0, level = 1;
  for (int k = 0; k <= depth; ++k, level *= kBranching) nodes += level;
  return nodes;
}

void BM_RunHierarchy(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  kq::tKqinstance& kq = Loaded(depth);
  for (auto _ : state) {
    kq::inference::FreeHierarchyLog(kq::inference::GetHierarchyLog(kq));
    if (kq::inference::RunHierarchy(kq, {0, kHierarchyId, 0}, nullptr) != 0) std::abort();
  }
  if (kq::inference::GetHierarchyLog(kq).count() != Nodes(depth)) std::abort();
  state.SetItemsProcessed(state.iterations() * Nodes(depth));
}
BENCHMARK(BM_RunHierarchy)->DenseRange(2, 4)->Unit(benchmark::kMillisecond);

}  // namespace
