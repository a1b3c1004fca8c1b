// The engine thread and the caller's thread handing one baton back and forth.
#include "server/kb/runtime/engine_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "platform/clock.h"
#include "server/com/xserver.h"
#include "server/engine/instance.h"
#include "server/kb/runtime/thread_handoff.h"
#include "tests/support/fake_client.h"

namespace kq::kb {
namespace {

using kb::HandOffToPartnerThread;

// gtest builds a new fixture object for each test, so every test starts with its own server and
// engine, and an enginePass set in one test cannot reach the next.
class EngineThreadTest : public ::testing::Test {
 protected:
  kq::tKqinstance& kq() { return server_.engine(); }
  com::XServer server_;
};

// Each side marks itself running; both at once would be a fault.
struct Alternation {
  // Number of sides between Enter and Leave. Both threads change it, hence the atomic.
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  void Enter() {
    // fetch_add gives the count before the add: 0 when the other side has left, 1 when it is still
    // inside. The flag is never reset, so one overlap anywhere in the run is still seen at the
    // end.
    if (running.fetch_add(1) != 0) overlapped = true;
  }
  void Leave() { running.fetch_sub(1); }
};

// The pass stops 200 times and the caller answers each stop. Both threads append to a plain vector
// without a lock, so the hand-off itself has to order their access.
TEST_F(EngineThreadTest, StopsAndRepliesAlternateInStrictOrder) {
  const int kSteps = 200;
  Alternation alt;
  std::vector<std::string> log;  // written by both threads, never at once
  kq().thread.enginePass = [&](kq::tKqinstance& k) {
    alt.Enter();
    log.push_back("engine:" + k.thread.ipc.text);
    for (int i = 0; i < kSteps; ++i) {
      std::string answer;
      // Leave has to come before the hand-off. The caller calls Enter as soon as RunEngineStep
      // returns, while this thread is still inside HandOffToPartnerThread; without the Leave that
      // Enter would find a count of 1 and report an overlap.
      alt.Leave();
      bool ok = HandOffToPartnerThread(k, "STOP " + std::to_string(i), answer);
      alt.Enter();
      // An exception ends the pass and its message comes back as the reply, so a refusal fails the
      // caller's text comparison instead of letting the loop run on.
      if (!ok) throw std::runtime_error("hand-off refused");
      log.push_back("engine:" + answer);
    }
    k.thread.ipc.text.clear();
    alt.Leave();
    return true;
  };
  std::string text = RunEngineStep(kq(), "START");
  alt.Enter();
  for (int i = 0; text != "END,1"; ++i) {
    log.push_back("caller:" + text);
    ASSERT_EQ(text, "STOP " + std::to_string(i));
    alt.Leave();
    text = RunEngineStep(kq(), "REPLY " + std::to_string(i));
    alt.Enter();
  }
  alt.Leave();
  EXPECT_FALSE(alt.overlapped);
  // One START entry and 200 pairs make 401. Stop i sits at 1 + 2i and its reply at 2 + 2i, so the
  // last pair, i = 199, fills 399 and 400.
  ASSERT_EQ(log.size(), 2u * kSteps + 1);
  EXPECT_EQ(log[0], "engine:START");
  for (int i = 0; i < kSteps; ++i) {
    EXPECT_EQ(log[1 + 2 * i], "caller:STOP " + std::to_string(i));
    EXPECT_EQ(log[2 + 2 * i], "engine:REPLY " + std::to_string(i));
  }
  // The next Run starts another pass on the same engine thread.
  EXPECT_EQ(testing::FakeClient(kq()).RunToEnd("AGAIN"), "END,1");
}

// With no pass running there is no partner to wait for, so the call has to refuse at once rather
// than block the caller.
TEST_F(EngineThreadTest, AHandOffOutsideAPassReturnsFalseAndLeavesTheText) {
  kq().thread.ipc.text = "untouched";
  std::string answer = "old";
  EXPECT_FALSE(HandOffToPartnerThread(kq(), "DIALOG,X", answer));
  EXPECT_EQ(kq().thread.ipc.text, "untouched");
  EXPECT_EQ(answer, "old");
}

TEST_F(EngineThreadTest, ANestedRequestReachesNobody) {
  kq().thread.enginePass = [](kq::tKqinstance& k) {
    std::string answer;
    HandOffToPartnerThread(k, "DIALOG,Colour", answer);
    k.thread.ipc.text = "done";
    // The pass reports through its return value whether it got the right answer: true becomes
    // "END,1" and the text "done" is not sent, while false would give "END,0,done".
    return answer == "ACTION=OK";
  };
  ASSERT_EQ(RunEngineStep(kq(), ""), "DIALOG,Colour");
  // A command run on the caller's thread during the stop asks for a stop of
  // its own: not handed over and not answered, the pending stop left alone.
  std::string answer = "old";
  // This runs on the caller's thread while the engine thread waits in its own hand-off. A pass is
  // active here, so the refusal has to depend on which thread asks.
  EXPECT_FALSE(HandOffToPartnerThread(kq(), "MESSAGE,hello", answer));
  EXPECT_EQ(answer, "old");
  EXPECT_EQ(kq().thread.ipc.text, "DIALOG,Colour");
  EXPECT_EQ(RunEngineStep(kq(), "ACTION=OK"), "END,1");
}

TEST_F(EngineThreadTest, UnloadWakesAWaitingEngineThreadAndEndsItCleanly) {
  std::atomic<bool> resumedAfterStop{false};
  std::atomic<bool> unwound{false};
  kq().thread.enginePass = [&](kq::tKqinstance& k) {
    // The destructor runs however the pass is left. The guard is built before the hand-off, so
    // unwinding out of that call sets the flag although the statement after it is not reached.
    struct Guard {
      std::atomic<bool>& flag;
      ~Guard() { flag = true; }
    } guard{unwound};
    std::string answer;
    HandOffToPartnerThread(k, "DIALOG,Wait", answer);
    resumedAfterStop = true;
    return true;
  };
  ASSERT_EQ(RunEngineStep(kq(), ""), "DIALOG,Wait");
  EXPECT_TRUE(kq().thread.passActive);
  // The checks below read the flags straight away, and the pass holds references to locals of this
  // test. Both need the engine thread to be finished with the pass when UnloadApplication returns.
  server_.UnloadApplication();
  EXPECT_TRUE(unwound);            // the pass unwound on the engine thread
  EXPECT_FALSE(resumedAfterStop);  // and went no further
  EXPECT_FALSE(kq().thread.engineCreated);
  EXPECT_FALSE(kq().thread.passActive);
  EXPECT_EQ(kq().thread.engineThread, nullptr);
  // A new Run creates a new engine thread.
  kq().thread.enginePass = [](kq::tKqinstance&) { return true; };
  EXPECT_EQ(RunEngineStep(kq(), ""), "END,1");
}

// A pass that returns false ends normally, with its text as the third field of the reply. No
// hand-off is pending at the unload, so the thread has to be ended from its idle state.
TEST_F(EngineThreadTest, UnloadBetweenPassesEndsTheThread) {
  kq().thread.enginePass = [](kq::tKqinstance& k) {
    k.thread.ipc.text = "Stopped by the user";
    return false;
  };
  EXPECT_EQ(RunEngineStep(kq(), ""), "END,0,Stopped by the user");
  server_.UnloadApplication();
  EXPECT_FALSE(kq().thread.engineCreated);
}

// Four passes take four ways out. A std::exception gives "END,0," and its message, any other
// exception a fixed text, and a message that already starts with "Error," goes out without a
// prefix. The fourth pass stops and ends normally, which shows that the errors left nothing
// behind.
TEST_F(EngineThreadTest, AnEngineErrorEndsTheThreadAndTheNextRunStartsAnother) {
  int passes = 0;
  kq().thread.enginePass = [&](kq::tKqinstance& k) -> bool {
    if (++passes == 1) throw std::runtime_error("division by zero");
    if (passes == 2) throw 42;  // not even a std::exception
    if (passes == 3) throw std::runtime_error("Error,as it is");
    std::string answer;
    HandOffToPartnerThread(k, "PAUSE", answer);
    return true;
  };
  EXPECT_EQ(RunEngineStep(kq(), ""), "END,0,division by zero");
  // The error ends the thread and not just the pass, and the flag is already clear when the reply
  // arrives.
  EXPECT_FALSE(kq().thread.engineCreated);
  EXPECT_EQ(RunEngineStep(kq(), ""), "END,0,Unknown error in the engine thread");
  EXPECT_EQ(RunEngineStep(kq(), ""), "Error,as it is");
  EXPECT_EQ(RunEngineStep(kq(), ""), "PAUSE");
  EXPECT_TRUE(kq().thread.engineCreated);
  EXPECT_EQ(RunEngineStep(kq(), "ACTION=OK"), "END,1");
}

// A server of its own, not the fixture's, lets the destructor run inside the test body while the
// pass is still waiting in its hand-off.
TEST_F(EngineThreadTest, DestroyingTheServerObjectStopsItsEngineThread) {
  auto server = std::make_unique<com::XServer>();
  server->engine().thread.enginePass = [](kq::tKqinstance& k) {
    std::string answer;
    HandOffToPartnerThread(k, "PAUSE", answer);
    return true;
  };
  ASSERT_EQ(RunEngineStep(server->engine(), ""), "PAUSE");
  server.reset();  // must not hang or terminate
}

TEST_F(EngineThreadTest, IsEngineThreadOnlyOnTheEngineThread) {
  std::atomic<bool> onEngine{false};
  kq().thread.enginePass = [&](kq::tKqinstance& k) {
    onEngine = kb::IsEngineThread(k);
    return true;
  };
  EXPECT_FALSE(kb::IsEngineThread(kq()));
  RunEngineStep(kq(), "");
  EXPECT_TRUE(onEngine);
  EXPECT_FALSE(kb::IsEngineThread(kq()));
}

// The clock reads 500 at the stop and 9000 at the answer. The pass reads watchdogTick right after
// the hand-off returns, so 9000 shows that the answer restarts the watchdog; a restart at the stop
// alone would leave 500.
TEST_F(EngineThreadTest, EveryAnsweredHandOffRestartsTheWatchdog) {
  struct Fixed : platform::Clock {
    uint32_t TickCount() const override { return tick; }
    double Now() const override { return 0; }
    std::atomic<uint32_t> tick{500};
  } clock;
  platform::SetClock(&clock);
  std::vector<uint32_t> seen;
  kq().thread.enginePass = [&](kq::tKqinstance& k) {
    std::string answer;
    HandOffToPartnerThread(k, "PAUSE", answer);
    seen.push_back(k.dialogs.watchdogTick);
    return true;
  };
  ASSERT_EQ(RunEngineStep(kq(), ""), "PAUSE");
  clock.tick = 9000;  // the client took its time
  RunEngineStep(kq(), "ACTION=OK");
  // The clock is a local of this test and was installed by address, so it has to be taken out
  // before the test returns.
  platform::SetClock(nullptr);
  EXPECT_EQ(seen, (std::vector<uint32_t>{9000}));
}

}  // namespace
}  // namespace kq::kb
