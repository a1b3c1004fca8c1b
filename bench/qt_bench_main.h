// main() of the benchmarks that need a QApplication: the application object
// lives in main, so it is gone before the program's static objects and Qt's
// own are destroyed (a static QApplication crashed in its destructor).
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>

namespace kq::bench {

inline int RunQtBenchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Offscreen unless the caller names a platform (xcb under a real X
  // server shows what offscreen never does, such as icon-theme searches).
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Windows the benchmarks keep for all their runs go with the application.
  qDeleteAll(QApplication::topLevelWidgets());
  return 0;
}

}  // namespace kq::bench

#define KQ_QT_BENCHMARK_MAIN()                     \
  int main(int argc, char** argv) {                \
    return kq::bench::RunQtBenchmarks(argc, argv); \
  }
