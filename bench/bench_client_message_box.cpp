// The client's warning box against the same box with Qt's own standard icon,
// interleaved in one run: each shown until painted, then answered. The
// client's box takes its icon through MessageBoxIcon (kept once a style, size,
// ratio and theme) and its buttons' icons from the style, neither searching
// the icon theme where the desktop names none; Qt's box asks the style, and
// through it the icon theme, for both. The icon step alone is measured apart
// on one box kept for all iterations. Qt keeps a theme's icons once found, so
// within one process the search is paid by the first box alone: the first
// box of a fresh process, each variant in a process of its own, is measured
// too (BM_First*).
//
// Only a real display shows the difference: the offscreen platform has no
// desktop theme and never searches the icon theme. Run it under an X server,
// with and without a desktop named, e.g.
//
//   DISPLAY=:59 QT_QPA_PLATFORM=xcb bench_client_message_box
//   DISPLAY=:59 QT_QPA_PLATFORM=xcb XDG_CURRENT_DESKTOP=GNOME bench_client_message_box
//
// and read the ratios with their spread. Without a display it runs offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "bench/ratio_reporter.h"
#include "client/control/base/services.h"
#include "platform/notifier.h"

namespace {

namespace kp = kq::platform;
using bremox::control::MessageBoxIcon;
using bremox::control::QtNotifier;

// A message of the engine's (Windows-1252) with accents, as the client gets it.
constexpr char kText[] = "Le v\xe9lo n'est pas pr\xeat : la couleur choisie manque.";
constexpr char kCaption[] = "V\xe9lo";

// Answers the first message box once it has been painted, on the next turn
// of its event loop, so that each box is built, shown and painted whole.
class PaintedBoxCloser : public QObject {
 public:
  PaintedBoxCloser() { qApp->installEventFilter(this); }
  ~PaintedBoxCloser() override { qApp->removeEventFilter(this); }
  bool painted() const { return painted_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !painted_)
      if (auto* box = qobject_cast<QMessageBox*>(watched)) {
        painted_ = true;
        QPointer<QMessageBox> shown(box);
        QMetaObject::invokeMethod(
            box,
            [shown] {
              if (shown) shown->done(QMessageBox::Ok);
            },
            Qt::QueuedConnection);
      }
    return false;
  }

 private:
  bool painted_ = false;
};

// A box that never paints would hold the run: it is answered after a while
// and the benchmark fails.
bool ShowOnce(const std::function<void()>& show) {
  PaintedBoxCloser closer;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
        box->done(QMessageBox::Ok);
  });
  guard.start(5000);
  show();
  return closer.painted();
}

// The client's box with Qt's own icon: the same text, caption, button and
// width the client gives it (QtNotifier::MessageBoxText), setIcon in place of
// the kept pixmap.
int QtIconWarningBox() {
  QMessageBox box(QApplication::activeWindow());
  box.setText(QString::fromLatin1(kText));
  box.setWindowTitle(QString::fromLatin1(kCaption));
  box.setIcon(QMessageBox::Warning);
  box.setStandardButtons(QMessageBox::Ok);
  box.setDefaultButton(QMessageBox::Ok);
  bremox::control::WidenForTitle(box);
  return box.exec();
}

void Boxes(benchmark::State& state, const std::function<void()>& show) {
  for (auto _ : state)
    if (!ShowOnce(show)) {
      state.SkipWithError("a message box was never painted");
      break;
    }
  state.counters["items"] = 1;
}

// The client's own path: an engine message through the installed notifier.
void BM_ClientWarningBox(benchmark::State& state) {
  static QtNotifier notifier;
  kp::SetNotifier(&notifier);
  Boxes(state, [] {
    bremox::control::ShowMessage(kText, kCaption, kp::MB_OK | bremox::control::MB_ICONWARNING);
  });
  kp::SetNotifier(nullptr);
}
BENCHMARK(BM_ClientWarningBox)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QtIconWarningBox(benchmark::State& state) {
  Boxes(state, [] { QtIconWarningBox(); });
}
BENCHMARK(BM_QtIconWarningBox)->Unit(benchmark::kMillisecond)->UseRealTime();

// The icon step alone, on one box kept for all iterations.
QMessageBox& KeptBox() {
  static QMessageBox* box = new QMessageBox;
  return *box;
}

void BM_ClientWarningIcon(benchmark::State& state) {
  QMessageBox& box = KeptBox();
  for (auto _ : state) box.setIconPixmap(MessageBoxIcon(QMessageBox::Warning, box));
  state.counters["items"] = 1;
}
BENCHMARK(BM_ClientWarningIcon)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_QtWarningIcon(benchmark::State& state) {
  QMessageBox& box = KeptBox();
  for (auto _ : state) box.setIcon(QMessageBox::Warning);
  state.counters["items"] = 1;
}
BENCHMARK(BM_QtWarningIcon)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The first box of a fresh process: this program run again, showing two
// boxes of one kind and printing the milliseconds each took.
constexpr char kFirstBoxFlag[] = "--first_box=";

void ShowKind(const std::string& kind) {
  if (kind == "client")
    bremox::control::ShowMessage(kText, kCaption, kp::MB_OK | bremox::control::MB_ICONWARNING);
  else
    QtIconWarningBox();
}

int FirstBoxes(int argc, char** argv, const std::string& kind) {
  QApplication app(argc, argv);
  QtNotifier notifier;
  kp::SetNotifier(&notifier);
  double ms[2] = {0, 0};
  const bool iconAlone = kind.ends_with("-icon");
  QMessageBox box;  // the icon alone goes to a box built beforehand
  for (double& m : ms) {
    QElapsedTimer clock;
    clock.start();
    if (!iconAlone) {
      if (!ShowOnce([&] { ShowKind(kind); })) return 1;
    } else if (kind == "client-icon") {
      box.setIconPixmap(MessageBoxIcon(QMessageBox::Warning, box));
    } else {
      box.setIcon(QMessageBox::Warning);
    }
    m = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  }
  kp::SetNotifier(nullptr);
  std::printf("%.4f %.4f\n", ms[0], ms[1]);
  return 0;
}

void FirstBoxInAProcess(benchmark::State& state, const char* kind) {
  double second = 0;
  for (auto _ : state) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(kFirstBoxFlag) + QString::fromLatin1(kind)});
    if (!child.waitForFinished(30000) || child.exitCode() != 0) {
      state.SkipWithError("the process showing the first box failed");
      break;
    }
    const QList<QByteArray> times = child.readAllStandardOutput().trimmed().split(' ');
    if (times.size() != 2) {
      state.SkipWithError("the process showing the first box printed no times");
      break;
    }
    state.SetIterationTime(times[0].toDouble() / 1e3);
    second += times[1].toDouble();
  }
  state.counters["items"] = 1;
  state.counters["second_ms"] = second / static_cast<double>(state.iterations());
}

void BM_FirstClientWarningBox(benchmark::State& state) {
  FirstBoxInAProcess(state, "client");
}
BENCHMARK(BM_FirstClientWarningBox)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);

void BM_FirstQtIconWarningBox(benchmark::State& state) {
  FirstBoxInAProcess(state, "qt");
}
BENCHMARK(BM_FirstQtIconWarningBox)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);

// The icon step alone, first in a fresh process (the box built beforehand).
void BM_FirstClientWarningIcon(benchmark::State& state) {
  FirstBoxInAProcess(state, "client-icon");
}
BENCHMARK(BM_FirstClientWarningIcon)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);

void BM_FirstQtWarningIcon(benchmark::State& state) {
  FirstBoxInAProcess(state, "qt-icon");
}
BENCHMARK(BM_FirstQtWarningIcon)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);

class BoxReporter : public kq::bench::RatioReporter {
 public:
  void Finalize() override {
    RatioReporter::Finalize();
    std::printf("\nMilliseconds a box, medians [first-third quartile]\n");
    for (const char* name : {"BM_ClientWarningBox", "BM_QtIconWarningBox",
                             "BM_FirstClientWarningBox", "BM_FirstQtIconWarningBox"})
      for (const auto& [size, cost] : Costs(name))
        std::printf("%-24s %8.3f [%.3f-%.3f]\n", name + 3, cost.median / 1e3, cost.q1 / 1e3,
                    cost.q3 / 1e3);
    std::printf("Microseconds an icon, medians [first-third quartile]\n");
    for (const char* name : {"BM_ClientWarningIcon", "BM_QtWarningIcon",
                             "BM_FirstClientWarningIcon", "BM_FirstQtWarningIcon"})
      for (const auto& [size, cost] : Costs(name))
        std::printf("%-24s %8.2f [%.2f-%.2f]\n", name + 3, cost.median, cost.q1, cost.q3);
    PrintPeer("BM_ClientWarningBox", "BM_QtIconWarningBox");
    PrintPeer("BM_ClientWarningIcon", "BM_QtWarningIcon");
    PrintPeer("BM_FirstClientWarningBox", "BM_FirstQtIconWarningBox");
    PrintPeer("BM_FirstClientWarningIcon", "BM_FirstQtWarningIcon");
  }
};

}  // namespace

int main(int argc, char** argv) {
  // The platform the caller names; offscreen where there is no display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc == 2 && std::string(argv[1]).rfind(kFirstBoxFlag, 0) == 0) {
    const std::string kind = argv[1] + std::strlen(kFirstBoxFlag);
    argc = 1;
    return FirstBoxes(argc, argv, kind);
  }
  // Interleaved repetitions unless the caller says otherwise.
  kq::bench::BenchArguments args(argc, argv);
  if (!args.ok) return 1;
  QApplication app(args.count, args.args.data());
  std::printf("platform %s, desktop \"%s\", icon theme \"%s\" (fallback \"%s\")\n",
              qPrintable(QGuiApplication::platformName()),
              qgetenv("XDG_CURRENT_DESKTOP").constData(), qPrintable(QIcon::themeName()),
              qPrintable(QIcon::fallbackThemeName()));
  BoxReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  qDeleteAll(QApplication::topLevelWidgets());
  reporter.PrintFailures();
  return reporter.failed().empty() ? 0 : 1;
}
