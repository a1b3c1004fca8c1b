// The knowledge-item table of the largest application the file format allows
// (its directory counts entries in 16 bits: 65,535 items): loading it (open,
// build, sort, index), then one million lookups by id and by name, beside a
// plain linear scan of the same table in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "server/com/app_loader.h"
#include "server/com/server_state.h"
#include "server/engine/instance.h"
#include "server/kb/items/item_table.h"
#include "server/kb/store/app_directory.h"
#include "server/kb/store/procedure_record.h"
#include "tests/support/block_writer.h"

namespace {

constexpr int kItems = 65535;
constexpr int kLookups = 1000000;

// Ids and names in unrelated orders, so neither follows the table's order.
const std::string& BigApplication() {
  static const std::string path = [] {
    kq::testing::ApplicationWriter app;
    kq::kb::tCommands proc;
    proc.source = "@REM";
    const std::string body = kq::testing::ProcedureBytes(proc);
    std::mt19937 rng(7);
    std::vector<int> ids(kItems);
    for (int i = 0; i < kItems; ++i) ids[i] = 10 + i;
    std::shuffle(ids.begin(), ids.end(), rng);
    for (int i = 0; i < kItems; ++i)
      app.AddBlock(ids[i], kq::kb::kBlockProcedure,
                   "Item" + std::to_string(static_cast<int64_t>(i) * 7919 % kItems), body);
    const std::string file = "/tmp/kq_bench_items.kqa";
    const std::string bytes = app.Build().Build();
    std::FILE* f = std::fopen(file.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return file;
  }();
  return path;
}

std::unique_ptr<kq::tKqinstance> Load() {
  auto kq = kq::com::ConstructEngineRecord(nullptr);
  const int16_t status = kq::com::LoadApplicationFile(*kq, BigApplication());
  if (status != kq::com::kLoadOk || kq::kb::GetItemCount(*kq) != kItems) {
    std::fprintf(stderr, "load status %d, %d items\n", status,
                 status == kq::com::kLoadOk ? kq::kb::GetItemCount(*kq) : 0);
    std::abort();
  }
  return kq;
}

// The same keys for every lookup benchmark: ids and names of random items.
struct Keys {
  std::vector<int32_t> ids;
  std::vector<std::string> names;
};
const Keys& LookupKeys(kq::tKqinstance& kq) {
  static const Keys keys = [&] {
    Keys k;
    std::mt19937 rng(11);
    for (int i = 0; i < kLookups; ++i) {
      const auto* e = kq::kb::GetItemEntry(kq, 1 + static_cast<int32_t>(rng() % kItems));
      k.ids.push_back(e->id.b);
      k.names.push_back(e->name);
    }
    return k;
  }();
  return keys;
}

void BM_LoadItemTable(benchmark::State& state) {
  BigApplication();
  for (auto _ : state) {
    auto kq = Load();
    benchmark::DoNotOptimize(kq::kb::GetItemCount(*kq));
    kq::com::UnloadApplicationCore(*kq);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_FindById(benchmark::State& state) {
  auto kq = Load();
  const Keys& keys = LookupKeys(*kq);
  for (auto _ : state) {
    kq::kb::TItemRef ref;
    int found = 0;
    for (int32_t b : keys.ids) found += kq::kb::FindItemById(*kq, {0, b, 0}, ref);
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
  kq::com::UnloadApplicationCore(*kq);
}

void BM_FindByName(benchmark::State& state) {
  auto kq = Load();
  const Keys& keys = LookupKeys(*kq);
  for (auto _ : state) {
    kq::kb::TItemRef ref;
    int found = 0;
    for (const std::string& name : keys.names)
      found += kq::kb::FindItemByName(*kq, nullptr, name, ref);
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
  kq::com::UnloadApplicationCore(*kq);
}

// The yardstick: a linear scan of the table for the same ids, over a
// thousandth of the keys (a full million would take minutes).
void BM_LinearScanById(benchmark::State& state) {
  auto kq = Load();
  const Keys& keys = LookupKeys(*kq);
  const int32_t count = kq::kb::GetItemCount(*kq);
  for (auto _ : state) {
    int found = 0;
    for (int i = 0; i < kLookups / 1000; ++i) {
      for (int32_t pos = 1; pos <= count; ++pos) {
        if (kq::kb::GetItemEntry(*kq, pos)->id.b == keys.ids[i]) {
          ++found;
          break;
        }
      }
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * (kLookups / 1000));
  kq::com::UnloadApplicationCore(*kq);
}

}  // namespace

BENCHMARK(BM_LoadItemTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindById)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinearScanById)->Unit(benchmark::kMillisecond);
