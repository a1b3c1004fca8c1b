// The HOW explanation of a long consultation: a generated application of list
// objects (50 values each) and numeric objects, and records of every common
// kind over them at levels 0 to 3: branch values, conditions, number tests
// and outcomes. Measured: BuildHowText, full and brief, over 10,000 and
// 100,000 records; the time per record must not grow with the records.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/com/app_loader.h"
#include "server/com/server_state.h"
#include "server/engine/instance.h"
#include "server/inference/how_records.h"
#include "server/inference/how_text.h"
#include "server/kb/model/usc_types.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/model/value_list.h"
#include "server/kb/store/app_directory.h"
#include "tests/support/block_writer.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"

namespace {

// Lists take the ids 1000 to 1199 and numbers 2000 to 2019. The ranges must stay apart, so kLists
// can grow to 1000 at most unless kFirstNumber moves too.
constexpr int32_t kFirstList = 1000;
constexpr int kLists = 200;
constexpr int32_t kFirstNumber = 2000;
constexpr int kNumbers = 20;
constexpr int kValues = 50;

// Writes the application once per process and returns its path afterwards; an empty path means it
// is not written yet. A failed write aborts, so no caller receives the path of an incomplete file.
const std::string& ApplicationFile() {
  static std::string path;
  if (path.empty()) {
    kq::testing::ApplicationWriter app;
    for (int i = 0; i < kLists; ++i) {
      kq::kb::TUSCObject obj =
          kq::testing::NewObject("List" + std::to_string(i), kq::kb::kValueList);
      // Value ids run from 101 to 150. Record relies on this: its branch, condition and outcome
      // ids all fall within that range.
      for (int v = 1; v <= kValues; ++v)
        kq::kb::AddUSCValue(obj, "Value" + std::to_string(v), 100 + v);
      app.AddBlock(kFirstList + i, kq::kb::kBlockObject, obj.name,
                   kq::testing::ObjectRecordBytes(obj),
                   kq::testing::ObjectSubKind(kq::kb::kValueList));
    }
    for (int i = 0; i < kNumbers; ++i) {
      kq::kb::TUSCObject obj =
          kq::testing::NewObject("Number" + std::to_string(i), kq::kb::kValueNumeric);
      app.AddBlock(kFirstNumber + i, kq::kb::kBlockObject, obj.name,
                   kq::testing::ObjectRecordBytes(obj),
                   kq::testing::ObjectSubKind(kq::kb::kValueNumeric));
    }
    path = "/tmp/kq_bench_how_text.kqa";
    if (!app.Build().WriteFile(path)) std::abort();
  }
  return path;
}

// Gives each caller its own engine, so HOW records made in one run cannot appear in another. A
// failed load prints its status and aborts.
std::unique_ptr<kq::tKqinstance> Load() {
  auto kq = kq::com::ConstructEngineRecord(nullptr);
  const int16_t status = kq::com::LoadApplicationFile(*kq, ApplicationFile());
  if (status != kq::com::kLoadOk) {
    std::fprintf(stderr, "load status %d\n", status);
    std::abort();
  }
  return kq;
}

// `count` records, cycling through the kinds a goal-driven walk makes.
void Record(kq::tKqinstance& kq, int count) {
  // Old records go first, so that exactly count records are there to be explained.
  kq::inference::FreeHowRecords(kq);
  kq::kb::TTreeBranch branch;
  branch.conditionKind = 3;
  branch.conditionValues = {101, 125, 150};
  kq::kb::TValueList condition;
  condition.entries = {{102, "", 0}, {140, "", 0}};
  for (int i = 0; i < count; ++i) {
    const kq::kb::TItemId list{0, kFirstList + i % kLists, 0};
    const kq::kb::TItemId number{0, kFirstNumber + i % kNumbers, 0};
    // Each group of five records shares a level, so every kind occurs at every level: records 0 to
    // 4 are at level 0, 5 to 9 at level 1, and record 20 is back at level 0.
    const int16_t level = static_cast<int16_t>(i / 5 % 4);
    switch (i % 5) {
      case 0:
        kq::inference::RecordHowBranchValues(kq, list, level, branch, 4);
        break;
      case 1:
        // Adding i makes every tested number different, starting with 30001 for record 1.
        kq::inference::RecordHowNumberTest(kq, number, level, 1, 30000 + i);
        break;
      case 2:
        kq::inference::RecordHowCondition(kq, list, condition, level, false, 9);
        break;
      case 3:
        kq::inference::RecordHowProcessed(kq, list, level);
        break;
      default:
        // The remainder keeps the id within the object's values: record 4 gives 105 and record 49
        // gives 150.
        kq::inference::RecordHowOutcomeValue(kq, list, level, 101 + i % kValues);
        break;
    }
  }
}

void BM_BuildHowText(benchmark::State& state) {
  auto kq = Load();
  const int records = static_cast<int>(state.range(0));
  const bool brief = state.range(1) != 0;
  // Loading and recording happen before the loop, so only the building of the text is timed.
  Record(*kq, records);
  std::string text;
  for (auto _ : state) {
    // Every record: the recorded values are not held by the items here.
    kq::inference::BuildHowText(*kq, brief, text, kq::inference::HowRecordsShown::kEvery);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations() * records);
  // Taken after the loop, so this is the length of the text left by the last pass.
  state.counters["bytes"] = static_cast<double>(text.size());
  kq::inference::FreeHowRecords(*kq);
}
// Four runs: both record counts, each in full (0) and brief (1). The order of the lists and names
// must match range(0) and range(1) above.
BENCHMARK(BM_BuildHowText)
    ->ArgsProduct({{10'000, 100'000}, {0, 1}})
    ->ArgNames({"records", "brief"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
