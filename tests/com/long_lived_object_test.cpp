// A server object that a host keeps for many consultations (a pool, the
// client's reload mode) holds no more after the thousandth than after the
// first few: the heap is measured after every consultation and the growth
// per consultation between the 100th and the last is reported and bounded.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/dispatch.h"
#include "platform/text_encoding.h"
#include "tests/com/dispatch_client.h"
#include "tests/support/example_app.h"
#include "tests/support/heap_in_use.h"
#include "tests/support/temp_dir.h"

#ifdef KQ_HEAP_FROM_ASAN
#include <sanitizer/common_interface_defs.h>

#include <cstdlib>
#endif

namespace kq::com {
namespace {

using kq::com::testing::DispatchClient;
using platform::Variant;

// The example answered with OK at every stop, to its end; the stops seen.
int RunToTheEnd(DispatchClient& client) {
  std::u16string stop;
  std::string reply;
  int stops = 0;
  for (; stops < 100; ++stops) {
    stop.clear();
    if (client.Call("Run", {DispatchClient::Text(reply), Variant::RefText(&stop)}).int16() != 0)
      return -1;
    if (platform::WideToString(stop).starts_with("END")) return stops;
    reply = "ACTION=OK";
  }
  return -1;
}

TEST(LongLivedObject, AThousandConsultationsOnOneObjectStayFlat) {
  kq::testing::TempDir dir;
  const std::string app = dir.Write("bike.kqa", kq::testing::ExampleApplication().Build());
  DispatchClient client;
  constexpr int kRuns = 1000, kSettled = 100;
  size_t settled = 0;
  int stops = 0;
  for (int run = 1; run <= kRuns; ++run) {
    // Each consultation as a pooled object or the client's reload mode has
    // it: the application loaded again on the same object.
    ASSERT_EQ(client.Load(app), 0) << "run " << run;
    const int seen = RunToTheEnd(client);
    ASSERT_GT(seen, 0) << "run " << run;
    if (run == 1) stops = seen;
    EXPECT_EQ(seen, stops) << "run " << run;
    if (run == kSettled) settled = HeapInUse();
  }
  const double perRun =
      (static_cast<double>(HeapInUse()) - static_cast<double>(settled)) / (kRuns - kSettled);
  std::printf("growth per consultation from run %d to run %d: %.1f bytes\n", kSettled, kRuns,
              perRun);
  RecordProperty("growth_bytes_per_run", std::to_string(perRun));
#ifdef KQ_HEAP_FROM_ASAN
  // KQ_HEAP_PROFILE=1: what is still allocated, by where it was allocated,
  // to find what grows.
  if (std::getenv("KQ_HEAP_PROFILE")) __sanitizer_print_memory_profile(95, 40);
#endif
  // Flat: less than a byte a consultation on average (a cache that fills
  // up once may still settle after the hundredth).
  EXPECT_LT(perRun, 1.0);
}

}  // namespace
}  // namespace kq::com
