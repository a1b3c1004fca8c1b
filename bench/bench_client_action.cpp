// The client's reply reader over every reply form, as items per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "server/dialogs/stops.h"
#include "tests/support/item_table_fixture.h"

namespace {

// Measures ParseClientAction on a fixed table of replies, going through the whole table in each
// iteration. The table mixes lower case, blanks around the word, a comma inside a path, a
// fraction, a number far beyond 32 bits and a reply without the ACTION= prefix, so the rate is an
// average over unlike forms.
const std::vector<std::string>& Replies() {
  static const std::vector<std::string> replies = {
      "ACTION=OK",
      "ACTION=AGAIN_DEFS",
      "ACTION=AGAIN_NODEFS",
      "action=back",
      "ACTION= EXIT ",
      "ACTION=MACRO,Recalculate,OK",
      "ACTION=MACRO,Recalculate",
      "ACTION=DLGEVENT,Colour,3",
      "ACTION=EXITPROC",
      "ACTION=VALIDATE",
      "ACTION=RECONFIG,12",
      "ACTION=STEP",
      "ACTION=RUN",
      "ACTION=CANEXITPROC",
      "ACTION=FSELECT_OK,C:\\docs\\a,b.txt",
      "ACTION=DEFMENUINFO,1,2,3",
      "ACTION=7",
      "ACTION=7,2,File",
      "ACTION=2.5",
      "ACTION=1e300",
      "ACTION=AGAIN",
      "SUSPEND,Colour",
  };
  return replies;
}

void BM_ParseClientAction(benchmark::State& state) {
  kq::testing::LoadedApplication app;
  const std::vector<std::string>& replies = Replies();
  // The outputs are shared by all calls and not cleared between them.
  kq::kb::TItemId item;
  std::string text;
  int32_t number = 0;
  for (auto _ : state) {
    for (const std::string& reply : replies)
      benchmark::DoNotOptimize(
          kq::dialogs::ParseClientAction(app.kq(), reply, &item, &text, &number));
  }
  // One item is one reply: 22 per iteration.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(replies.size()));
}
BENCHMARK(BM_ParseClientAction);

}  // namespace
