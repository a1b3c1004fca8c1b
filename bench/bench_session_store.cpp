// A session round trip as a stateless host serves one request:
// StartTransaction (read the row, replay its log into a fresh server object),
// the request's SetValue, EndTransaction (store the log back). The log grows
// by one call per request, as a consultation's does. Side by side on the
// SQLite ODBC driver and on a PostgreSQL server over its Unix socket (when
// $KQ_TEST_POSTGRES names one, as scripts/test.sh sets it; skipped without).
// Reports p50 and p95 of the round trips.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "server/com/testing.h"
#include "server/com/xserver.h"
#include "tests/support/block_writer.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"
#include "tests/support/session_databases.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace kq;
using namespace kq::com;

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = size_t(p * double(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

std::string BenchApplication() {
  kq::testing::ApplicationWriter app;
  kb::TUSCObject price = kq::testing::NewObject("Price", kb::kValueNumeric);
  app.AddBlock(31, kb::kBlockObject, price.name, kq::testing::ObjectRecordBytes(price),
               kq::testing::ObjectSubKind(kb::kValueNumeric));
  return app.Build().Build();
}

void BM_SessionRoundTrip(benchmark::State& state, kq::testing::SessionBackend backend) {
  std::string why;
  kq::testing::SessionDatabase db;
  if (!kq::testing::OpenSessionDatabase(backend, db, why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  kq::testing::TempDir dir;
  const std::string table = kq::testing::UniqueSessionTable("Sessions");
  const std::string settings =
      dir.Write("KqServer.ini", kq::testing::SessionSettingsText(db, table));
  const std::string file = dir.Write("bench.kqa", BenchApplication());
  com::testing::ScopedSessionSettingsFile scoped(settings);
  int32_t id = 0;
  {
    XServer first;
    kq::testing::TestConnection connection(first.engine(), db.connection);
    if (!connection.Run(kq::testing::CreateSessionTable(db, table))) {
      state.SkipWithError(connection.error().c_str());
      return;
    }
    first.StartSession(id);
    first.LoadApplication("THINCLI", file, false);
    first.EndTransaction(id);
  }
  std::vector<double> ms;
  int request = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    XServer server;
    server.StartTransaction(id);
    server.SetValue("Price", std::to_string(++request));
    server.EndTransaction(id);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  state.counters["p50_ms"] = Percentile(ms, 0.50);
  state.counters["p95_ms"] = Percentile(ms, 0.95);
}

BENCHMARK_CAPTURE(BM_SessionRoundTrip, SQLite, kq::testing::SessionBackend::kSqlite)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);
BENCHMARK_CAPTURE(BM_SessionRoundTrip, PostgreSQL, kq::testing::SessionBackend::kPostgres)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

}  // namespace
