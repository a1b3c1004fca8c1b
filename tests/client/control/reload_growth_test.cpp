// A control kept for many consultations in reload mode (each run loads the
// application again) stays flat: what the style drew for one run's dialogs
// does not pile up in Qt's pixmap cache, and the heap a run leaves behind
// stays flat.
#include <QPixmapCache>
#include <QPushButton>
#include <algorithm>
#include <cstdio>

#include "client/control/dialog/x_dialog.h"
#include "client/control/run/active_kq_client.h"
#include "client/widgets/x_button.h"
#include "client/widgets/x_image.h"
#include "tests/client/client_test_env.h"
#include "tests/client/control/control_fixture.h"
#include "tests/client/control/description_records.h"
#include "tests/support/heap_in_use.h"
#include "tests/support/started_thread_pool.h"

// QPixmapCache::totalUsed(), which Qt exports for its own tests and declares
// only under Q_TEST_QPIXMAPCACHE (the precompiled Qt headers do not see it).
// Qt 6 counts an entry's cost in KB and this divides the sum by 1024 again,
// rounding up: the answer is in MB.
extern "C" int _ZN12QPixmapCache9totalUsedEv();

namespace bremox::testing {
namespace {

int PixmapCacheMb() {
  return _ZN12QPixmapCache9totalUsedEv();
}

using namespace bremox::control;
using namespace bremox::widgets;

class ReloadGrowthTest : public ControlTest {};

TEST_F(ReloadGrowthTest, ManyRunsInReloadModeLeaveTheControlFlat) {
  FakeModel& m = model();
  m.itemTypes = {{"Colour", 1}, {"Size", 1}, {"Length", 3}, {"Delivery", 4}, {"Brakes", 1}};
  for (const char* item : {"Colour", "Size"}) {
    m.logicalValues[item] = "A,Alpha,B,Beta";
    m.validValues[item] = "\"A\",\"B\"";
    m.values[item] = "\"A\"";
  }
  m.logicalValues["Brakes"] = "Rim,Rim brakes,Disc,Disc brakes";
  m.validValues["Brakes"] = "\"Rim\",\"Disc\"";
  m.values["Brakes"] = "\"Disc\"";
  m.values["Length"] = "\"2.5\"";
  m.values["Delivery"] = "\"\"";
  m.validStates["Delivery"] = true;
  m.dialogImages["Look_20_30_160_40.jpg"] = Jpeg(160, 40, Qt::red);
  // The dialog has a colour of its own, so each of its widgets has a
  // palette of its own, by which the style keys what it draws.
  m.dialogs["Look"] = {
      Join({Record(0, 0,
                   With(PictureBounds(10, 10, 400, 300),
                        {{4, "YES"}, {5, "\"Look\""}, {6, "255,255,224"}})),
            Record(2, 40, With(PictureBounds(20, 30, 160, 40), {{14, "YES"}})),
            Record(3, 2, Bounds(200, 10, 150, 80, {{18, "\"Colour\""}, {20, "0"}})),
            Record(3, 4, Bounds(10, 122, 120, 80, {{18, "\"Size\""}, {20, "1"}})),
            Record(4, 7, Bounds(240, 120, 60, 24, {{18, "\"Length\""}, {20, "0"}})),
            Record(5, 9, Bounds(240, 160, 100, 24, {{18, "\"Delivery\""}})),
            Record(10, 11,
                   Bounds(80, 210, 100, 20,
                          {{5, "\"Rim brakes\""}, {18, "\"Brakes\""}, {26, "\"Rim\""}})),
            Record(10, 12,
                   Bounds(80, 230, 100, 20,
                          {{5, "\"Disc brakes\""}, {18, "\"Brakes\""}, {26, "\"Disc\""}})),
            Record(6, 8, Bounds(320, 260, 70, 24, {{5, "\"OK\""}, {20, "0"}}))}),
      ""};
  m.onRun = [](FakeModel&, const std::string& action) -> std::string {
    return action.empty() ? "DIALOG,1,Look,,NORMAL" : "END,1";
  };
  // Large enough that nothing is evicted: what a run leaves stays visible.
  struct KeptLimit {
    int limit = QPixmapCache::cacheLimit();
    ~KeptLimit() { QPixmapCache::setCacheLimit(limit); }
  } kept;
  QPixmapCache::setCacheLimit(1024 * 1024);
  QPixmapCache::clear();

  TActiveKqClient c;
  c.resize(640, 480);
  c.setRestart(true);
  c.SetFileName("/apps/look.kqa");
  // Counted, not recorded: a spy's record of each run would grow the heap.
  int done = 0;
  QObject::connect(&c, &TActiveKqClient::OnDone, &c, [&] { ++done; });
  c.show();
  auto oneRun = [&](int n) {
    // The fake engine's own record of the calls is no part of the control.
    m.calls.clear();
    m.replies.clear();
    m.selectionStatus.clear();
    TXDialog* dialog = nullptr;
    ProcessUntil([&] {
      for (auto* d : c.page()->findChildren<TXDialog*>())
        if (d->isVisible()) dialog = d;
      return dialog != nullptr;
    });
    if (!dialog) return false;
    auto* image = qobject_cast<TXImage*>(dialog->FindControlById(40));
    if (!image || image->picture().size() != QSize(160, 40)) return false;
    dialog->grab();
    qobject_cast<TXButton*>(dialog->FindControlById(8))->click();
    if (!ProcessUntil([&] { return done == n; })) return false;
    ProcessEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!c.restartButton()->isVisible()) return false;
    c.restartButton()->click();
    return true;
  };
  const StartedThreadPool pool;
  const int warmUp = 10, runs = 150;
  int n = 0;
  for (; n < warmUp; ++n) ASSERT_TRUE(oneRun(n + 1)) << n;
  const int before = PixmapCacheMb();
  // The heap measured over each half of the runs: what every run leaves
  // shows in both, while a one-off allocation (about 10 KB, in some
  // processes, at one run or another) shows in one only.
  double heapPerRun[2];
  for (double& perRun : heapPerRun) {
    const size_t heapBefore = HeapInUse();
    for (int end = n + runs / 2; n < end; ++n) ASSERT_TRUE(oneRun(n + 1)) << n;
    perRun = (static_cast<double>(HeapInUse()) - static_cast<double>(heapBefore)) / (runs / 2);
  }
  const int after = PixmapCacheMb();
  std::printf(
      "pixmap cache: %d MB after %d runs, %d MB after %d; heap %+.0f and %+.0f bytes a run\n",
      before, warmUp, after, warmUp + runs, heapPerRun[0], heapPerRun[1]);
  // Each run drew a button and a drop-down of about 10 KB each for palettes
  // that no later widget has: 3 MB over these runs when they stayed.
  EXPECT_LE(after - before, 1) << "MB over " << runs << " runs";
  // Qt keeps the text of every key the style cached under (the palette's
  // cache key is part of it) after the cache is cleared: a button and a
  // drop-down keyed by palettes new in each run left about 1 KB a run.
  EXPECT_LE(std::min(heapPerRun[0], heapPerRun[1]), 100)
      << "bytes a run over each half of " << runs << " runs";
}

}  // namespace
}  // namespace bremox::testing
