// Many server objects in one process, as a host serving many users holds
// them: each created by ProgID from the engine library, each on its own
// thread with its own engine thread, each running whole consultations of one
// of several applications. A consultation run beside 31 others must give
// exactly the transcript it gives alone, and once every object is released
// none is left alive (the leak checker sees the rest at exit).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/class_registry.h"
#include "platform/dispatch.h"
#include "tests/support/consultation_driver.h"
#include "tests/support/temp_dir.h"

// Consultations each thread runs in a row (the ThreadSanitizer build runs one).
#ifndef KQ_STRESS_ROUNDS
#define KQ_STRESS_ROUNDS 10
#endif

namespace kq::testing {
namespace {

using platform::Ref;

constexpr int kObjects = 32;

class ManyServerObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KQ_REGISTRY", dir_.File("registry.ini").c_str(), 1);
    ASSERT_EQ(platform::RegisterServerLibrary(KQ_SERVER_LIBRARY), platform::S_OK);
    apps_ = WriteConsultationApps(dir_.path());
  }
  void TearDown() override { unsetenv("KQ_REGISTRY"); }

  // One consultation on a fresh object created as a host creates it.
  static std::vector<std::string> Consult(const ConsultationApp& app, uint32_t seed) {
    Ref<platform::IDispatch> server;
    if (platform::CreateObjectByProgID("korvane.server2k", server) != platform::S_OK)
      return {"CreateObjectByProgID failed"};
    return RunConsultation(server.get(), app, seed);
  }

  // The library's own count of live objects and locks, through its export.
  static bool LibraryCanUnload() {
    void* lib = dlopen(KQ_SERVER_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (!lib) return false;
    auto canUnload = reinterpret_cast<platform::DllCanUnloadNowFn>(dlsym(lib, "DllCanUnloadNow"));
    const bool result = canUnload && canUnload() == platform::S_OK;
    dlclose(lib);
    return result;
  }

  TempDir dir_;
  std::vector<ConsultationApp> apps_;
};

TEST_F(ManyServerObjects, EachConsultationBesideOthersGivesItsTranscriptAlone) {
  // Object i runs application i mod n with seed i: every application on
  // several threads at once, with different answers.
  auto appOf = [&](int i) -> const ConsultationApp& { return apps_[i % apps_.size()]; };
  auto seedOf = [](int i) { return static_cast<uint32_t>(1 + 7919 * i); };

  std::vector<std::vector<std::string>> alone(kObjects);
  std::set<std::string> endedNormally;
  for (int i = 0; i < kObjects; ++i) {
    alone[i] = Consult(appOf(i), seedOf(i));
    const std::vector<std::string>& t = alone[i];
    ASSERT_GE(t.size(), 4u) << appOf(i).name;
    EXPECT_EQ(t.front(), "LoadApplication " + appOf(i).name + " -> 0");
    EXPECT_EQ(t.back(), "UnloadApplication -> 0");
    bool ended = false;
    for (const std::string& line : t) {
      EXPECT_EQ(line.rfind("FAULT", 0), std::string::npos) << line;
      if (line.rfind("Run ", 0) != 0) continue;
      // The run's end, normal or by an error of the application (the loan's
      // Job Title cannot be answered by name: its name has a blank).
      if (line.find(" -> 0 END") != std::string::npos) ended = true;
      if (line.find(" -> 0 ERROR") != std::string::npos) ended = true;
      if (line.find(" -> 0 END,1") != std::string::npos) endedNormally.insert(appOf(i).name);
    }
    if (!ended) {
      std::string text;
      for (const std::string& line : t) text += "\n  " + line.substr(0, 200);
      ADD_FAILURE() << appOf(i).name << " seed " << seedOf(i) << ": the run never ended" << text;
    }
  }
  for (const ConsultationApp& app : apps_)
    EXPECT_TRUE(endedNormally.count(app.name)) << app.name << " never ran to its normal end";
  // The consultations really differ and really stop at dialogs.
  EXPECT_NE(alone[0], alone[apps_.size()]) << "the seed changes the example's answers";
  auto dialogs = [](const std::vector<std::string>& t) {
    int n = 0;
    for (const std::string& line : t) n += line.find("-> 0 DIALOG,#") != std::string::npos;
    return n;
  };
  EXPECT_GE(dialogs(alone[0]), 5) << "the example asks its dialogs";
  EXPECT_GE(dialogs(alone[1]), 1) << "the loan consultation asks what its trees test";
  ASSERT_TRUE(LibraryCanUnload());

  // All at once, from a common start, each thread a few consultations in a
  // row so that loads, runs and releases of different objects overlap.
  const int rounds = KQ_STRESS_ROUNDS;
  std::atomic<int> ready{0};
  std::vector<std::vector<std::string>> mismatch(kObjects);
  std::vector<std::thread> threads;
  for (int i = 0; i < kObjects; ++i) {
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < kObjects) std::this_thread::yield();
      for (int r = 0; r < rounds; ++r) {
        std::vector<std::string> t = Consult(appOf(i), seedOf(i));
        if (t != alone[i]) {
          mismatch[i] = std::move(t);
          return;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();

  for (int i = 0; i < kObjects; ++i) {
    if (mismatch[i].empty()) continue;
    // The first differing line tells what the neighbours disturbed.
    size_t k = 0;
    while (k < mismatch[i].size() && k < alone[i].size() && mismatch[i][k] == alone[i][k]) ++k;
    ADD_FAILURE() << "object " << i << " (" << appOf(i).name << ") differs at line " << k
                  << ":\n  alone:  " << (k < alone[i].size() ? alone[i][k] : "(end)")
                  << "\n  beside: " << (k < mismatch[i].size() ? mismatch[i][k] : "(end)");
  }
  EXPECT_TRUE(LibraryCanUnload()) << "an object outlived its release";
}

}  // namespace
}  // namespace kq::testing
