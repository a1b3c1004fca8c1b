// Jobs on parked threads: Join's guarantees (the job ran, what it held is
// gone), reuse of a parked thread, many jobs at once, and a handle dropped
// without Join.
#include "platform/parked_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace kq::platform {
namespace {

TEST(ParkedThreads, JoinWaitsForTheJobAndWhatItHeld) {
  auto held = std::make_shared<int>(7);
  std::weak_ptr<int> watch = held;
  std::atomic<bool> ran{false};
  PooledThread job([held = std::move(held), &ran] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ran = *held == 7;
  });
  EXPECT_TRUE(job.Joinable());
  job.Join();
  EXPECT_FALSE(job.Joinable());
  EXPECT_TRUE(ran);
  EXPECT_TRUE(watch.expired());  // the callable's captures went before Join returned
  job.Join();                    // a second Join does nothing
}

TEST(ParkedThreads, ASecondJobRunsOnTheParkedThread) {
  std::thread::id first;
  PooledThread a([&first] { first = std::this_thread::get_id(); });
  a.Join();
  // The thread parks just after the job is marked done.
  for (int i = 0; i < 500 && ParkedThreadCount() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_GE(ParkedThreadCount(), 1u);
  const size_t parked = ParkedThreadCount();
  std::thread::id second;
  PooledThread b([&second] { second = std::this_thread::get_id(); });
  b.Join();
  EXPECT_NE(second, std::this_thread::get_id());
  // Only this test's threads are parked in this process, so the newest
  // parked one took the job.
  if (parked == 1) {
    EXPECT_EQ(first, second);
  }
}

TEST(ParkedThreads, ManyJobsAtOnceEachRunOnce) {
  constexpr int kJobs = 40;
  std::atomic<int> count{0};
  std::atomic<int> inside{0};
  std::atomic<int> mostInside{0};
  std::vector<PooledThread> jobs;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < kJobs; ++i) {
      jobs.emplace_back([&] {
        const int now = ++inside;
        int seen = mostInside.load();
        while (now > seen && !mostInside.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        --inside;
        ++count;
      });
    }
    for (PooledThread& job : jobs) job.Join();
    jobs.clear();
  }
  EXPECT_EQ(count, 3 * kJobs);
  // Jobs never wait for one another: a job that blocks does not hold up
  // the next, which gets a thread of its own.
  EXPECT_GT(mostInside, 1);
}

TEST(ParkedThreads, AHandleDroppedUnjoinedLetsTheJobRunOn) {
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  {
    PooledThread job([&] {
      while (!release) std::this_thread::yield();
      finished = true;
    });
  }
  release = true;
  for (int i = 0; i < 1000 && !finished; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace kq::platform
