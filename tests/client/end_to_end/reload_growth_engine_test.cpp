// The control kept for many consultations of the whole example in reload
// mode: what the style drew for one run's dialogs (the Parts grid's
// headers, the drop-down, the buttons, the date's steps) does not pile up in
// Qt's pixmap cache, no widget or temporary picture folder is left behind by
// a run, and the heap a run leaves behind stays flat.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPixmapCache>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "client/control/dialog/x_dialog.h"
#include "client/control/run/active_kq_client.h"
#include "client/widgets/x_button.h"
#include "client/widgets/x_date_edit.h"
#include "client/widgets/x_usc.h"
#include "tests/client/end_to_end/engine_test.h"
#include "tests/support/example_app.h"
#include "tests/support/heap_in_use.h"
#include "tests/support/started_thread_pool.h"

#ifdef KQ_HEAP_FROM_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

// QPixmapCache::totalUsed(), which Qt exports for its own tests and declares
// only under Q_TEST_QPIXMAPCACHE. Qt 6 counts an entry's cost in KB and this
// divides the sum by 1024 again, rounding up: the answer is in MB.
extern "C" int _ZN12QPixmapCache9totalUsedEv();

namespace bremox::control {
namespace {

int PixmapCacheMb() {
  return _ZN12QPixmapCache9totalUsedEv();
}

class ReloadGrowthEngineTest : public EngineTest {};

TEST_F(ReloadGrowthEngineTest, ManyRunsOfTheExampleLeaveTheControlFlat) {
  std::string file = dir.path().toStdString() + "/example.kqa";
  // The whole example, every dialog, the price message and the parts list,
  // its obligatory answers given beforehand so that OK answers each dialog.
  const std::string agenda = std::string(
                                 "@ASSIGN Brakes = 'Rim brakes'\r\n@ASSIGN FrameColour = 'Red'\r\n"
                                 "@ASSIGN Distance = 125\r\n") +
                             kq::testing::kExampleMainAgenda;
  ASSERT_TRUE(kq::testing::ExampleApplication(agenda.c_str()).WriteFile(file));
  // The runs' picture folders in a temporary folder of the test's own.
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  // The process's temporary folder and cache limit are put back however
  // the test ends.
  struct Kept {
    QByteArray temp = qgetenv("TMPDIR");
    int limit = QPixmapCache::cacheLimit();
    ~Kept() {
      if (temp.isNull())
        qunsetenv("TMPDIR");
      else
        qputenv("TMPDIR", temp);
      QPixmapCache::setCacheLimit(limit);
    }
  } kept;
  qputenv("TMPDIR", temp.path().toUtf8());
  // Large enough that nothing is evicted: what a run leaves stays visible.
  QPixmapCache::setCacheLimit(1024 * 1024);
  QPixmapCache::clear();

  TActiveKqClient control;
  control.resize(800, 600);
  control.setRestart(true);
  control.SetFileName(file);
  // Counted, not recorded: a spy's record of each run would grow the heap.
  int done = 0;
  bool lastOk = false;
  QObject::connect(&control, &TActiveKqClient::OnDone, &control, [&](bool ok) {
    ++done;
    lastOk = ok;
  });
  control.show();
  // Each dialog drawn and answered with OK (a chain chosen in the Parts
  // grid first), then Restart, up to the next run's first dialog. The heap
  // is read there, while the engine waits for the person: read at once
  // after Restart or after the run's end, it caught the engine thread
  // loading the application or ending its pass, as far as the machine's
  // load had let it go (swings of 10 KB a run on a busy machine).
  auto oneRun = [&](int n) {
    // The fixture's record of the price messages is no part of the control.
    notifier.messages.clear();
    notifier.captions.clear();
    for (int step = 0; step < 20 && done < n; ++step) {
      ProcessUntil([&] { return done >= n || ShownDialog(control) || ShownReport(control); });
      if (TXDialog* d = ShownDialog(control)) {
        d->grab();
        if (auto* grid = d->findChild<bremox::widgets::TXUSC*>()) {
          ProcessUntil([&] { return grid->RowCountShown() > 0; });
          int row = 0;
          while (row < grid->RowCountShown() && grid->RowText(row, 0) != "Chain") ++row;
          if (row < grid->RowCountShown()) {
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->RowRect(row).center());
            ProcessUntil([] { return false; }, 50);
            d = ShownDialog(control);
            if (!d) continue;
          }
        }
        if (d->name() == "When") {
          // The delivery date typed, as a person gives it.
          if (auto* date = d->findChild<bremox::widgets::TXDateEdit*>()) {
            date->setFocus();
            QTest::keyClicks(date, "24/07/2096");
          }
        }
        d->okButton()->click();
      } else if (TReportWindow* r = ShownReport(control)) {
        r->defaultButton()->click();
      }
      ProcessUntil([] { return false; }, 20);  // the answer on its way
    }
    if (done < n) return false;
    EXPECT_TRUE(lastOk) << control.LastError().toStdString();
    ProcessUntil([] { return false; }, 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    control.restartButton()->click();
    if (!ProcessUntil([&] { return ShownDialog(control) != nullptr; })) return false;
    ProcessUntil([] { return false; }, 20);  // drawn
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return true;
  };
  const bremox::testing::StartedThreadPool pool;
  // KQ_GROWTH_RUNS=N measures N runs instead (the growth table's 1,000).
  const int warmUp = 10;
  const int runs = std::getenv("KQ_GROWTH_RUNS") ? std::atoi(std::getenv("KQ_GROWTH_RUNS")) : 200;
  int n = 0;
  for (; n < warmUp; ++n) ASSERT_TRUE(oneRun(n + 1)) << n;
  const int cacheBefore = PixmapCacheMb();
  const qsizetype widgetsBefore = QApplication::allWidgets().size();
  // The heap measured over each half of the runs: what every run leaves
  // shows in both, while a one-off allocation shows in one only.
  double heapPerRun[2];
#ifdef KQ_HEAP_FROM_ASAN
  // KQ_HEAP_PROFILE=1: what is allocated, by where it was allocated, before
  // the runs and after them, to find what grows.
  if (std::getenv("KQ_HEAP_PROFILE")) __sanitizer_print_memory_profile(100, 5000);
#endif
  for (double& perRun : heapPerRun) {
    const size_t heapBefore = HeapInUse();
    for (int end = n + runs / 2; n < end; ++n) ASSERT_TRUE(oneRun(n + 1)) << n;
    perRun = (static_cast<double>(HeapInUse()) - static_cast<double>(heapBefore)) / (runs / 2);
  }
  const int cacheAfter = PixmapCacheMb();
#ifdef KQ_HEAP_FROM_ASAN
  if (std::getenv("KQ_HEAP_PROFILE")) __sanitizer_print_memory_profile(100, 5000);
#endif
  std::printf(
      "pixmap cache: %d MB after %d runs, %d MB after %d; heap %+.0f and %+.0f bytes a run\n",
      cacheBefore, warmUp, cacheAfter, warmUp + runs, heapPerRun[0], heapPerRun[1]);
  // About 50 KB a run (five header sections, a drop-down, a button) when
  // they stayed: 4 MB over these runs.
  EXPECT_LE(cacheAfter - cacheBefore, 1) << "MB over " << runs << " runs";
  // Qt keeps the text of every key the style cached under (the palette's
  // cache key is part of it) after the cache is cleared: the Parts grid's
  // header sections and scroll bars, keyed by palettes new in each run, left
  // about 2 KB a run; the When dialog's step buttons, inside a date edit
  // with a palette of its own, about 700 bytes.
  EXPECT_LE(std::min(heapPerRun[0], heapPerRun[1]), 100)
      << "bytes a run over each half of " << runs << " runs";
  EXPECT_EQ(QApplication::allWidgets().size(), widgetsBefore);
  // A run holds at most its own picture folder.
  EXPECT_LE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 1);
}

}  // namespace
}  // namespace bremox::control
