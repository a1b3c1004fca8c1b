// Configuration data of many exposed items of mixed types (lists with an
// exposed property, numbers, dates, booleans, numeric and text arrays):
// building the list, both writers, both readers into an empty and into a
// full list, and applying with restriction. Each runs at 1,000 and 10,000
// items; the time per item must stay flat between the two.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "server/dialogs/cud_apply.h"
#include "server/dialogs/cud_list.h"
#include "server/dialogs/cud_text.h"
#include "server/dialogs/cud_xml.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/store/array_record.h"
#include "server/kb/values/item_values_write.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"

namespace {

using namespace kq;

// Builds an application of n items whose kind cycles with k % 6, so the kinds stay evenly mixed at
// every size. Ids run from 1000 and names from Item0; Item7, for example, has id 1007 and, as 7 %
// 6 is 1, is a number. Fill repeats the same names and the same cycle, so a change to either has
// to be made in both.
testing::ApplicationWriter ManyItems(int32_t n) {
  testing::ApplicationWriter app;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t id = 1000 + k;
    const std::string name = "Item" + std::to_string(k);
    switch (k % 6) {
      case 0: {
        kb::TUSCObject obj = testing::NewObject(name, kb::kValueList);
        for (const char* v : {"Red", "Green", "Blue"}) kb::AddUSCValue(obj, v, -1);
        const int32_t price = kb::AddUSCValueProperty(obj, "Price", "", 0, 0, 0, 0, kb::kPropFloat,
                                                      kb::FloatType(2), 1, 0, false, 1)
                                  .id;
        // Value records are addressed from 1, so Red, Green and Blue get the prices 1.5, 3.0 and
        // 4.5.
        for (int32_t v = 1; v <= 3; ++v)
          kb::SetUSCFloat(kb::GetUSCValueRecord(obj, v), *kb::FindUSCValueProperty(obj, price),
                          v * 1.5);
        // The record bytes are taken from obj at this point, so its values and prices have to be
        // in place before the call.
        app.AddBlock(id, kb::kBlockObject, name, testing::ObjectRecordBytes(obj),
                     testing::ObjectSubKind(kb::kValueList));
        break;
      }
      case 1:
      case 2:
      case 3: {
        const uint8_t kind = k % 6 == 1   ? kb::kValueNumeric
                             : k % 6 == 2 ? kb::kValueDate
                                          : kb::kValueBoolean;
        app.AddBlock(id, kb::kBlockObject, name,
                     testing::ObjectRecordBytes(testing::NewObject(name, kind)),
                     testing::ObjectSubKind(kind));
        break;
      }
      // Remainders 4 and 5 land here: 4 gives a 2 by 2 array with text length 0 and sub kind 3, 5
      // gives a 2 by 3 array with text length 10 and sub kind 2. Both tests on k % 6 have to
      // agree, since the record and its sub kind describe the same array.
      default: {
        kb::TArrayRecord a;
        kb::InitArrayRecord(a);
        a.name = name;
        a.rows = 2;
        a.columns = k % 6 == 4 ? 2 : 3;
        a.textLength = k % 6 == 4 ? 0 : 10;
        app.AddBlock(id, kb::kBlockArray, name, testing::ArrayBytes(a), k % 6 == 4 ? 3 : 2);
        break;
      }
    }
    // Every item is exposed, in id order; this is the list that Exposed later hands to the
    // builder, the readers and the apply step.
    app.header().exposedItems.push_back({0, id, 0});
  }
  return app;
}

// Gives the items from ManyItems their values. The lookup result is not checked, so n must not
// exceed the count the application was built with.
void Fill(tKqinstance& kq, int32_t n) {
  for (int32_t k = 0; k < n; ++k) {
    kb::TItemRef ref;
    kb::FindItemByName(kq, nullptr, "Item" + std::to_string(k), ref);
    switch (k % 6) {
      case 0:
        // Green has to stay one of the values ManyItems adds to each list object.
        kb::SetUSCValue(kq, ref, "Green", 0, true, nullptr);
        break;
      case 1:
        kb::SetNumericValue(kq, ref, true, false, k * 0.25);
        break;
      case 2:
        // The remainder keeps the number between 45000 and 45999 at any size: Item2 gets 45002 and
        // Item1004 gets 45004.
        kb::SetNumericValue(kq, ref, true, false, 45000 + k % 1000);
        break;
      case 3:
        kb::SetBooleanValue(kq, ref, k % 2 == 0, true);
        break;
      default:
        // Row 2, column 2 exists in both array shapes, so one cell reference serves both; the
        // other cells are not set here.
        kb::SetRefArrayCell(ref, 2, 2);
        kb::SetValueFromText(kq, ref, k % 6 == 4 ? "7" : "it's", true);
        break;
    }
  }
}

struct Fixture {
  std::unique_ptr<testing::LoadedApplication> app;
  dialogs::TCudList list;
  std::string text;
  std::string xml;
};

// Returns the fixture for n items, built on the first request and kept for the rest of the run.
// The benchmarks call it before their timed loop, so the setup is not measured, and repeated runs
// at one size share the same application. References stay valid when another size is added,
// because std::map does not move its entries.
Fixture& Get(int32_t n) {
  static std::map<int32_t, Fixture> fixtures;
  Fixture& f = fixtures[n];
  // A new map entry starts with a null app, which marks it as not yet built.
  if (!f.app) {
    f.app = std::make_unique<testing::LoadedApplication>(ManyItems(n));
    Fill(f.app->kq(), n);
    // The order matters: the list is built after Fill has set the values, and both texts are
    // written from that list.
    dialogs::BuildCudList(f.app->kq(), f.list, kb::AppFile(f.app->kq()).header.exposedItems);
    dialogs::WriteCudText("", f.list, 0, nullptr, f.text);
    dialogs::WriteCudXml("", f.list, nullptr, f.xml);
  }
  return f;
}

const kb::TItemIdList& Exposed(Fixture& f) {
  return kb::AppFile(f.app->kq()).header.exposedItems;
}

void BM_BuildCudList(benchmark::State& state) {
  Fixture& f = Get(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    // A new list per pass makes every build start from empty; destroying it is timed as well.
    dialogs::TCudList list;
    dialogs::BuildCudList(f.app->kq(), list, Exposed(f));
    benchmark::DoNotOptimize(list.count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_WriteCudText(benchmark::State& state) {
  Fixture& f = Get(static_cast<int32_t>(state.range(0)));
  std::string out;
  for (auto _ : state) dialogs::WriteCudText("", f.list, 0, nullptr, out);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_WriteCudXml(benchmark::State& state) {
  Fixture& f = Get(static_cast<int32_t>(state.range(0)));
  std::string out;
  for (auto _ : state) dialogs::WriteCudXml("", f.list, nullptr, out);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ReadCudText(benchmark::State& state) {
  Fixture& f = Get(static_cast<int32_t>(state.range(0)));
  const bool full = state.range(1) != 0;
  for (auto _ : state) {
    // Each pass starts from a fresh list, so nothing read in one pass carries over to the next.
    // With full set, the copy of f.list falls inside the timed loop and is part of the result.
    dialogs::TCudList list = full ? f.list : dialogs::TCudList();
    std::string unknown;
    dialogs::ReadCudText(f.app->kq(), list, Exposed(f), f.text, unknown, true);
    benchmark::DoNotOptimize(list.count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ReadCudXml(benchmark::State& state) {
  Fixture& f = Get(static_cast<int32_t>(state.range(0)));
  const bool full = state.range(1) != 0;
  for (auto _ : state) {
    // As in BM_ReadCudText, the full case includes the time to copy the list.
    dialogs::TCudList list = full ? f.list : dialogs::TCudList();
    std::string unknown;
    dialogs::ReadCudXml(f.app->kq(), list, Exposed(f), f.xml, false, unknown, true);
    benchmark::DoNotOptimize(list.count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ApplyCudList(benchmark::State& state) {
  Fixture& f = Get(static_cast<int32_t>(state.range(0)));
  // The values go back into the application the list was built from, which is not reset between
  // passes.
  for (auto _ : state) dialogs::ApplyCudList(f.app->kq(), f.list, Exposed(f), true);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// What a procedure's loop over every entry with the EXPOSED functions costs:
// each call refreshes the server object's list. Kept (1): the list is rebuilt
// only after a value changed; rebuilt (0): as before, at every call (run
// over the first 20 entries only, the time per entry is what counts).
void BM_ExposedLoop(benchmark::State& state) {
  Fixture& f = Get(static_cast<int32_t>(state.range(0)));
  tKqinstance& kq = f.app->kq();
  const bool kept = state.range(1) != 0;
  // The list is refreshed once before timing, so that the count below is taken from a current
  // list.
  dialogs::RefreshServerCudList(kq);
  const int32_t entries = kept ? dialogs::ServerCudCount(kq) : 20;
  for (auto _ : state) {
    for (int32_t i = 1; i <= entries; ++i) {
      // Called for its side effect alone; the refresh that follows then has to rebuild, which
      // makes 20 rebuilds per pass.
      if (!kept) dialogs::ServerCudList(kq);  // forgets the list, as every call did
      dialogs::RefreshServerCudList(kq);
      benchmark::DoNotOptimize(dialogs::ServerCudEntryText(kq, i));
    }
  }
  // Counts the entries visited, not the items in the application: the rebuilt case at 10,000 items
  // adds 20 per pass, which keeps its time per entry comparable with the kept case.
  state.SetItemsProcessed(state.iterations() * entries);
}

}  // namespace

// The first set is the item count, the second the kept flag, giving four runs.
BENCHMARK(BM_ExposedLoop)->ArgsProduct({{1000, 10000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildCudList)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCudText)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCudXml)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
// The second argument selects the starting list: 0 is empty, 1 is a copy of the full one.
BENCHMARK(BM_ReadCudText)->ArgsProduct({{1000, 10000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCudXml)->ArgsProduct({{1000, 10000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyCudList)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
