// A server object used again, as a pool of objects serves one consultation
// after another: unloaded and loaded, it carries the values its finished run
// kept; given another session's state log, it behaves as a fresh object
// would. The example configurator runs to its end, leaving its delivery date
// open.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "server/com/xserver.h"
#include "server/engine/instance.h"
#include "tests/support/example_app.h"
#include "tests/support/temp_dir.h"

namespace kq::com {
namespace {

using namespace kq::testing;

// The exposed items and the other answers of the example.
const char* const kWatched[] = {"BikeType",     "Accessories", "FrameSize",  "Electric",
                                "DeliveryDate", "FrameSizes",  "WheelSize",  "Brakes",
                                "Distance",     "GiftWrap",    "FrameColour"};

// The stop with the process-wide dialog sequence number taken out.
std::string WithoutSequence(const std::string& stop) {
  if (!stop.starts_with("DIALOG,")) return stop;
  const size_t end = stop.find(',', 7);
  return end == std::string::npos ? stop : "DIALOG,#" + stop.substr(end);
}

// Runs the loaded application to its end, answering the Frame dialog and
// confirming every stop; each stop with every watched value after it, and
// the configuration string at the end.
std::vector<std::string> Consult(XServer& server) {
  std::vector<std::string> lines;
  const auto watch = [&] {
    for (const char* item : kWatched) {
      std::string value;
      const int16_t status = server.GetValue(item, value);
      lines.push_back(std::string(item) + " " + std::to_string(status) + " " + value);
    }
  };
  watch();
  std::string reply;
  for (int step = 0; step < 40; ++step) {
    std::string stop;
    const int16_t status = server.Run(reply, stop);
    lines.push_back("Run " + reply + " -> " + std::to_string(status) + " " + WithoutSequence(stop));
    watch();
    if (status != 0 || !server.engine().thread.passActive) break;
    if (stop.starts_with("DIALOG,") && stop.find(",Frame,") != std::string::npos) {
      EXPECT_EQ(server.SetValue("BikeType", "Mountain"), 0);
      EXPECT_EQ(server.SetValue("Brakes", "Disc brakes"), 0);
    }
    reply = "ACTION=OK";
  }
  std::string cud;
  server.GetCUDstring(cud, false);
  lines.push_back("GetCUDstring " + cud);
  return lines;
}

std::vector<std::string> LoadAndConsult(XServer& server, const std::string& file) {
  server.SetClientVersion(10);
  const int16_t loaded = server.LoadApplication("BREMO", file, false);
  std::vector<std::string> lines = Consult(server);
  lines.insert(lines.begin(), "LoadApplication " + std::to_string(loaded));
  return lines;
}

std::string ValueOf(XServer& server, const char* item) {
  std::string value;
  const int16_t status = server.GetValue(item, value);
  return std::to_string(status) + " " + value;
}

class PooledObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_.Write("example.kqa", ExampleApplication().Build());
    XServer fresh;
    alone_ = LoadAndConsult(fresh, file_);
    // What the consultation is: it ends, with a frame size and no date.
    ASSERT_NE(std::find(alone_.begin(), alone_.end(), "Run ACTION=OK -> 0 END,1"), alone_.end());
    ASSERT_NE(ValueOf(fresh, "FrameSize"), "-1 \"\"");
    ASSERT_EQ(ValueOf(fresh, "DeliveryDate"), "-1 \"\"");
  }

  TempDir dir_;
  std::string file_;
  std::vector<std::string> alone_;  // the consultation on a fresh object
};

// Unloaded and loaded again, the object starts the next consultation with
// the values its finished run kept, as a load on the loaded object does; a
// value the run left open stays open. A host that wants none of them clears
// them with InitConfig after the load and then consults as on a fresh object.
TEST_F(PooledObjectTest, UnloadedAndLoadedAgainItCarriesTheRunsValuesUntilInitConfig) {
  XServer pooled;
  EXPECT_EQ(LoadAndConsult(pooled, file_), alone_);
  const std::string size = ValueOf(pooled, "FrameSize");
  for (int round = 2; round <= 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(pooled.UnloadApplication(), 0);
    pooled.SetClientVersion(10);
    ASSERT_EQ(pooled.LoadApplication("BREMO", file_, false), 0);
    EXPECT_EQ(ValueOf(pooled, "FrameSize"), size);
    EXPECT_EQ(ValueOf(pooled, "DeliveryDate"), "-1 \"\"");
    ASSERT_EQ(pooled.InitConfig(), 0);
    std::vector<std::string> lines = Consult(pooled);
    lines.insert(lines.begin(), "LoadApplication 0");
    EXPECT_EQ(lines, alone_);
  }
}

// A load on a loaded object carries the finished run's values into the new
// one; a value the run left open stays open.
TEST_F(PooledObjectTest, ALoadOnTheLoadedObjectCarriesTheValuesAndLeavesAnOpenDateOpen) {
  XServer server;
  LoadAndConsult(server, file_);
  const std::string size = ValueOf(server, "FrameSize");
  server.SetClientVersion(10);
  ASSERT_EQ(server.LoadApplication("BREMO", file_, false), 0);
  EXPECT_EQ(ValueOf(server, "FrameSize"), size);
  EXPECT_EQ(ValueOf(server, "DeliveryDate"), "-1 \"\"");
}

// Session B's log, which only loads the example, restored on an object that
// ran session A to its end (still loaded, or unloaded since), gives the state
// a fresh object restoring it has: the same values, and the same consultation
// from there.
TEST_F(PooledObjectTest, AnotherSessionsLogRestoresAsOnAFreshObject) {
  std::string sessionB;
  XServer fresh;
  fresh.SetStateLogging(true);
  fresh.SetClientVersion(10);
  ASSERT_EQ(fresh.LoadApplication("BREMO", file_, false), 0);
  ASSERT_EQ(fresh.GetStateLog(sessionB), 0);
  const std::vector<std::string> expected = Consult(fresh);

  for (const bool unloaded : {false, true}) {
    SCOPED_TRACE(unloaded ? "unloaded after session A" : "session A still loaded");
    XServer used;
    used.SetStateLogging(true);
    LoadAndConsult(used, file_);
    if (unloaded) ASSERT_EQ(used.UnloadApplication(), 0);
    ASSERT_EQ(used.RestoreStateLog(sessionB), 0);
    std::string log;
    ASSERT_EQ(used.GetStateLog(log), 0);
    EXPECT_EQ(log, sessionB);
    EXPECT_EQ(Consult(used), expected);
  }

  // Restored over session A still loaded, the object carries none of A's
  // values into a load that follows, as a fresh object carries none.
  XServer used;
  used.SetStateLogging(true);
  LoadAndConsult(used, file_);
  ASSERT_EQ(used.RestoreStateLog(sessionB), 0);
  XServer restored;
  restored.SetStateLogging(true);
  ASSERT_EQ(restored.RestoreStateLog(sessionB), 0);
  for (XServer* server : {&used, &restored}) {
    ASSERT_EQ(server->LoadApplication("BREMO", file_, false), 0);
    EXPECT_EQ(ValueOf(*server, "FrameSize"), "-1 \"\"");
  }
}

}  // namespace
}  // namespace kq::com
