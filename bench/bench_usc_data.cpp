// GetUSCdata over a value-list object of 1,000 and 10,000 values with a
// float and a string column: the rows section with selected flags, and the
// validity section. The time per value must stay flat between the sizes.
#include <benchmark/benchmark.h>

#include <string>

#include "server/com/xserver.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/store/app_directory.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace kq;

// Builds the object in memory, wraps its record bytes as one block of an application file and
// returns that file's path, so that Run loads it as it would load any application.
std::string WriteApplication(kq::testing::TempDir& dir, int values) {
  kb::TUSCObject obj = kq::testing::NewObject("Catalogue", kb::kValueList);
  kb::AddUSCValueProperty(obj, "Price", "Price", 1, 0, 0, 0, kb::kPropFloat, kb::FloatType(2), 0, 0,
                          false, 0);
  kb::AddUSCValueProperty(obj, "Note", "", 2, 0, 0, 0, kb::kPropString, kb::StringType(60), 0, 0,
                          false, 0);
  for (int i = 1; i <= values; ++i) {
    const int32_t n = kb::AddUSCValue(obj, "Part" + std::to_string(i), -1);
    const kb::TValueBlock record = kb::GetUSCValueRecord(obj, n);
    // The properties are found by the numbers 1 and 2 they were added with above. Quarters are
    // exact in binary, so value 3 gets exactly 0.75.
    kb::SetUSCFloat(record, *kb::FindUSCValueProperty(obj, 1), i * 0.25);
    kb::SetUSCString(record, *kb::FindUSCValueProperty(obj, 2),
                     "note of part " + std::to_string(i));
  }
  kq::testing::ApplicationWriter app;
  app.AddBlock(20, kb::kBlockObject, "Catalogue", kq::testing::ObjectRecordBytes(obj),
               kq::testing::ObjectSubKind(kb::kValueList));
  return dir.Write("catalogue.kqa", app.Build().Build());
}

// Writing and loading the application happen once, before the timed loop; only the GetUSCdata
// calls are measured.
void Run(benchmark::State& state, int16_t bits) {
  kq::testing::TempDir dir;
  com::XServer server;
  const int values = static_cast<int>(state.range(0));
  // Returning here keeps the loop from timing calls on a server without the object.
  if (server.LoadApplication("BREMO", WriteApplication(dir, values), false) != 0) {
    state.SkipWithError("load failed");
    return;
  }
  std::string data;
  for (auto _ : state) {
    if (server.GetUSCdata("Catalogue", bits, data) != 0) state.SkipWithError("GetUSCdata failed");
    benchmark::DoNotOptimize(data);
  }
  state.SetComplexityN(values);
  // The rate is values times iterations over the elapsed time, then inverted to seconds per value:
  // 1,000 values in 10 iterations taking 0.02 s give 2 microseconds.
  state.counters["per_value"] = benchmark::Counter(
      static_cast<double>(values),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["bytes"] = static_cast<double>(data.size());
}

void BM_GetUSCdataRows(benchmark::State& state) {
  Run(state, 4 | 512);
}
void BM_GetUSCdataValidity(benchmark::State& state) {
  Run(state, 256);
}

// The linear fit takes its N from the SetComplexityN call in Run.
BENCHMARK(BM_GetUSCdataRows)->Arg(1000)->Arg(10000)->Complexity(benchmark::oN);
BENCHMARK(BM_GetUSCdataValidity)->Arg(1000)->Arg(10000)->Complexity(benchmark::oN);

}  // namespace
