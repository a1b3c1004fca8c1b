// Large generated dialogs (every control kind, a quarter of the controls on
// the pages of tab controls): reading the block, flattening, the current
// description in full and after one change, the old description and the
// collection of tied items. Each runs at 500 and 5,000 controls; the
// per-control time must stay flat between the two.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "server/dialogs/control_kinds.h"
#include "server/dialogs/dialog_block.h"
#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_description.h"
#include "server/dialogs/dialog_info.h"
#include "server/dialogs/dialog_props.h"
#include "server/dialogs/old_dialog_info.h"
#include "server/engine/instance.h"
#include "tests/support/dialog_writer.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/value_fixture.h"

namespace {

using namespace kq::dialogs;

// The tied-item key of each kind (0: none).
uint8_t TiedKey(uint8_t kind) {
  switch (kind) {
    case kControlKindList:
    case kControlKindCheckBox:
    case kControlKindRadio:
    case kControlKindHotSpot:
      return kKeyTiedItem;
    case kControlKindNumeric:
      return kKeyNumericTiedItem;
    case kControlKindDate:
      return kKeyDateTiedItem;
    case kControlKindArray:
    case kControlKindArrayList:
      return kKeyArrayTiedItem;
    case kControlKindUSCList:
      return kKeyGridTiedItem;
    default:
      return 0;
  }
}

void AddKind(TDialogDef& def, TDialogPropList& parent, std::vector<TDialogControl>& list,
             uint8_t kind, int n) {
  const int32_t id =
      CreateControl(def.props, parent, list, kind, 0, (n * 7) % 900, (n * 13) % 600, 40, 16);
  TDialogPropList& p = *FindControlProps(list, id);
  SetStringProp(p, kKeyCaption, "Control " + std::to_string(n));
  // Half on the fixture's items, half on distinct items the application
  // does not have, so the tied-item list grows with the dialog.
  if (const uint8_t key = TiedKey(kind))
    SetTiedItemProp(p, key, {0, n % 2 ? 100000 + n : kq::testing::kVxCar + n % 12, 0});
}

// `controls` controls in all: runs of 12 top-level controls, one of each
// kind, alternating with a tab control whose two pages hold 5 each.
TDialogDef BigDialog(int controls) {
  TDialogDef def;
  InitDialogDefinition(def);
  SetIntegerProp(def.props, kKeyWidth, 1000);
  SetIntegerProp(def.props, kKeyHeight, 700);
  std::vector<TDialogControl>& top = *GetControlListProp(def.props, kKeyControls);
  int made = 0;
  while (made < controls) {
    for (uint8_t k = 1; k <= 12 && made < controls; ++k) AddKind(def, def.props, top, k, made++);
    if (controls - made < 11) continue;
    const int32_t tabId = AddControl(&def.props, top, 0, "", kControlKindTab);
    const std::string captions[] = {"First", "Second"};
    InitTabControlProps(FindControlRecord(top, tabId)->props, captions);
    ++made;
    for (int page = 0; page < 2; ++page) {
      for (int i = 0; i < 5; ++i) {
        TDialogControl& tab = *FindControlRecord(top, tabId);
        AddKind(def, tab.props, (*TabPagesOf(tab))[page].controls,
                static_cast<uint8_t>(1 + (made % 12)), made);
        ++made;
      }
    }
  }
  return def;
}

const TDialogDef& Dialog(int controls) {
  static TDialogDef small = BigDialog(500);
  static TDialogDef large = BigDialog(5000);
  return controls == 500 ? small : large;
}

kq::testing::LoadedApplication& App() {
  static kq::testing::LoadedApplication app(kq::testing::ValueApplication());
  return app;
}

void PerControl(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The yardstick: one plain read of every property of every control. A
// definition of 5,000 controls does not fit in the caches, so every walk over
// it costs more per control than over 500; the ratios to this walk show what
// is the walk's own growth.
int64_t SumProps(const std::vector<TDialogControl>& controls) {
  int64_t sum = 0;
  for (const TDialogControl& c : controls) {
    for (const TDialogProp& p : c.props) sum += p.key + p.integer;
    if (const std::vector<TDialogTabPage>* pages = TabPagesOf(c))
      for (const TDialogTabPage& page : *pages) sum += SumProps(page.controls);
  }
  return sum;
}

void BM_PlainPropertyWalk(benchmark::State& state) {
  TDialogDef def = Dialog(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(SumProps(*GetControlListProp(def.props, kKeyControls)));
  PerControl(state);
}

void BM_LoadDialogBlock(benchmark::State& state) {
  const std::string bytes = kq::testing::DialogBlockBytes(Dialog(state.range(0)));
  // The definition read before stays alive until the next one is read, as
  // an application's dialogs do: freeing the only large block each time
  // would hand its pages back to the system and time their faults instead.
  TDialogDef previous;
  for (auto _ : state) {
    TDialogDef def;
    auto src = kq::kb::TRecordSource::FromMemory(bytes.data(), bytes.size());
    if (!LoadDialogBlock(def, src)) std::abort();
    benchmark::DoNotOptimize(def);
    previous = std::move(def);
  }
  PerControl(state);
}

void BM_Flatten(benchmark::State& state) {
  TDialogDef def = Dialog(state.range(0));
  for (auto _ : state) {
    TDialogInfoHeader header;
    FlattenDialogControls(App().kq(), header, def, false, false);
    benchmark::DoNotOptimize(header);
  }
  PerControl(state);
}

void BM_OldDescription(benchmark::State& state) {
  TDialogDef def = Dialog(state.range(0));
  std::string out;
  for (auto _ : state) {
    if (!BuildOldDialogInfo(App().kq(), &def, out)) std::abort();
    benchmark::DoNotOptimize(out);
  }
  PerControl(state);
}

void BM_CollectTiedItems(benchmark::State& state) {
  const TDialogDef& def = Dialog(state.range(0));
  kq::kb::TItemIdList ids;
  for (auto _ : state) {
    CollectDialogTiedItems(def, ids);
    benchmark::DoNotOptimize(ids);
  }
  PerControl(state);
}

void BM_Description(benchmark::State& state) {
  TDialogDef def = Dialog(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(BuildDialogInfo2(App().kq(), def, false, false));
  PerControl(state);
}

// After a full description the client asks again with one control changed:
// the walk still visits every control, but writes one.
void BM_DescriptionOnlyDirty(benchmark::State& state) {
  TDialogDef def = Dialog(state.range(0));
  ClearDialogChangedMarks(def);
  const std::vector<TDialogControl>& top = *GetControlListProp(def.props, kKeyControls);
  MarkControlChanged(def, top[top.size() / 2].id);
  for (auto _ : state) benchmark::DoNotOptimize(BuildDialogInfo2(App().kq(), def, false, true));
  PerControl(state);
}

BENCHMARK(BM_Description)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DescriptionOnlyDirty)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainPropertyWalk)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadDialogBlock)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Flatten)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OldDescription)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollectTiedItems)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace
