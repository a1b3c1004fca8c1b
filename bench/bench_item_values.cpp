// GetValue and SetValue as clients call them: late-bound by name every call
// (GetIDsOfNames, then Invoke), by a cached dispatch id, and the typed call
// underneath, on a list, a number and a 10 x 10 array, in the same run. The
// difference between the cached-id and the typed figures is the dispatch
// overhead.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/dispatch.h"
#include "platform/text_encoding.h"
#include "server/com/server_object.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/store/array_record.h"
#include "tests/support/block_writer.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace kq;
using namespace kq::platform;
using namespace kq::testing;

// Builds the application in memory with three items, a list, a number and an array, whose names
// CaseOf repeats. The two places must be changed together, or a benchmark asks for an item the
// application does not have.
std::string BenchApplication() {
  ApplicationWriter app;
  kb::TUSCObject shade = NewObject("Shade", kb::kValueList);
  for (const char* v : {"Light", "Medium", "Dark"}) kb::AddUSCValue(shade, v, -1);
  app.AddBlock(30, kb::kBlockObject, shade.name, ObjectRecordBytes(shade),
               ObjectSubKind(kb::kValueList));
  kb::TUSCObject price = NewObject("Price", kb::kValueNumeric);
  // Two decimal places, as many as the "12.34" of CaseOf carries.
  kb::SetUSCInt(kb::ObjectBlock(price), *kb::FindUSCProperty(price, kb::kPropDecPlaces), 2);
  app.AddBlock(31, kb::kBlockObject, price.name, ObjectRecordBytes(price),
               ObjectSubKind(kb::kValueNumeric));
  kb::TArrayRecord table;
  kb::InitArrayRecord(table);
  table.name = "Table";
  // Ten rows of ten columns give 100 cells, one for each of the 100 numbers in tableText, and the
  // single decimal place below fits their ".5". Sizes and text have to change together.
  table.rows = 10;
  table.columns = 10;
  table.decimals = 1;
  app.AddBlock(40, kb::kBlockArray, table.name, ArrayBytes(table), 1);
  return app.Build().Build();
}

// One loaded server object for every benchmark of the run.
struct Fixture {
  // Declared before the object and so destroyed after it: the directory holding the loaded file
  // outlives this reference to the server.
  TempDir dir;
  Ref<com::ServerObject> object{new com::ServerObject};
  std::string tableText;

  Fixture() {
    const std::string file = dir.Write("bench.kqa", BenchApplication());
    InvokeByName(object.get(), "LoadApplication", DISPATCH_METHOD,
                 {Variant::FromText(u"BREMO"), Variant::FromText(StringToWide(file)),
                  Variant::FromBool(false)});
    // Gives "0.5,1.5," and so on up to "99.5"; the test on i keeps a comma from standing before
    // the first number.
    for (int i = 0; i < 100; ++i) tableText += (i ? "," : "") + std::to_string(i) + ".5";
  }
  // Built at the first call. The benchmarks call this ahead of their timed loops, which keeps the
  // loading out of the figures. Values set by one benchmark are still there for the next.
  static Fixture& Get() {
    static Fixture fixture;
    return fixture;
  }
};

struct Case {
  const char* name;
  std::string value;
};

// Maps the benchmark's argument to an item and a value that suits it. Anything but 0 or 1 means
// the array, whose text is copied from the fixture.
Case CaseOf(int64_t which) {
  switch (which) {
    case 0:
      return {"Shade", "Medium"};
    case 1:
      return {"Price", "12.34"};
    default:
      return {"Table", Fixture::Get().tableText};
  }
}

void SetLabel(benchmark::State& state) {
  state.SetLabel(CaseOf(state.range(0)).name);
}

// The name is copied into a string because GetIDsOfNames takes a pointer to an array of them, here
// of length one. In the by-name runs this copy is timed along with the lookup.
DISPID IdOf(IDispatch& object, const char16_t* name) {
  std::u16string wide = name;
  DISPID id = 0;
  object.GetIDsOfNames(&wide, 1, 0, &id);
  return id;
}

// SetValue through Invoke, its dispatch id looked up at every call (as a
// late-bound caller does) or once beforehand.
void SetValueDispatched(benchmark::State& state, bool cachedId) {
  Fixture& f = Fixture::Get();
  const Case c = CaseOf(state.range(0));
  // Looked up in both modes, but before the loop, so it costs the by-name figure nothing.
  const DISPID cached = IdOf(*f.object, u"SetValue");
  const Variant name = Variant::FromText(StringToWide(c.name));
  const Variant value = Variant::FromText(StringToWide(c.value));
  for (auto _ : state) {
    DispParams params;
    // Arguments stand last first, as IDispatch expects: SetValue(name, value) is passed as {value,
    // name}. Filling the list anew copies both variants in every round, which counts towards the
    // dispatch figure.
    params.args = {value, name};
    Variant result;
    f.object->Invoke(cachedId ? cached : IdOf(*f.object, u"SetValue"), 0, DISPATCH_METHOD, params,
                     &result, nullptr, nullptr);
    benchmark::DoNotOptimize(result);
  }
  SetLabel(state);
}

void BM_SetValueByName(benchmark::State& state) {
  SetValueDispatched(state, false);
}

void BM_SetValueByCachedId(benchmark::State& state) {
  SetValueDispatched(state, true);
}

// Takes narrow strings directly, with no variants or wide text. The name is turned into a
// std::string before the loop, so that conversion is not timed.
void BM_SetValueTyped(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  const Case c = CaseOf(state.range(0));
  const std::string name = c.name;
  for (auto _ : state) benchmark::DoNotOptimize(f.object->server().SetValue(name, c.value));
  SetLabel(state);
}

// GetValue through Invoke, by name or by an id looked up once.
void GetValueDispatched(benchmark::State& state, bool cachedId) {
  Fixture& f = Fixture::Get();
  const Case c = CaseOf(state.range(0));
  // Stores the value first, so that the read does not depend on which benchmarks ran before.
  f.object->server().SetValue(c.name, c.value);
  const DISPID cached = IdOf(*f.object, u"GetValue");
  const Variant name = Variant::FromText(StringToWide(c.name));
  std::u16string out;
  for (auto _ : state) {
    DispParams params;
    // The output text is the second parameter and therefore comes first. The variant refers to
    // `out`, which must outlive the call; the text read back arrives there and not in `result`.
    params.args = {Variant::RefText(&out), name};
    Variant result;
    f.object->Invoke(cachedId ? cached : IdOf(*f.object, u"GetValue"), 0, DISPATCH_METHOD, params,
                     &result, nullptr, nullptr);
    benchmark::DoNotOptimize(out);
  }
  SetLabel(state);
}

void BM_GetValueByName(benchmark::State& state) {
  GetValueDispatched(state, false);
}

void BM_GetValueByCachedId(benchmark::State& state) {
  GetValueDispatched(state, true);
}

void BM_GetValueTyped(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  const Case c = CaseOf(state.range(0));
  f.object->server().SetValue(c.name, c.value);
  const std::string name = c.name;
  std::string out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.object->server().GetValue(name, out));
    benchmark::DoNotOptimize(out);
  }
  SetLabel(state);
}

// 0 a list, 1 a number, 2 a 10 x 10 array.
BENCHMARK(BM_SetValueByName)->DenseRange(0, 2);
BENCHMARK(BM_SetValueByCachedId)->DenseRange(0, 2);
BENCHMARK(BM_SetValueTyped)->DenseRange(0, 2);
BENCHMARK(BM_GetValueByName)->DenseRange(0, 2);
BENCHMARK(BM_GetValueByCachedId)->DenseRange(0, 2);
BENCHMARK(BM_GetValueTyped)->DenseRange(0, 2);

}  // namespace
