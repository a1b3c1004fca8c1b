// Threads that park when their job is done and take the next one, so that a
// host creating and releasing many server objects does not start and end a
// thread for each: on Linux ending a thread unmaps its stack, which stops
// every core running the process for a TLB flush.
#pragma once

#include <functional>
#include <memory>

namespace kq::platform {

// A job running on a parked thread (a new one when none is parked). Like a
// std::thread: Join waits until the job has returned, and the job's callable
// is destroyed before Join returns. Unlike it, the destructor of an unjoined
// handle does not end the process: the job simply runs on.
class PooledThread {
 public:
  PooledThread() = default;
  explicit PooledThread(std::function<void()> job);
  PooledThread(PooledThread&&) noexcept = default;
  PooledThread& operator=(PooledThread&&) noexcept = default;

  bool Joinable() const { return job_ != nullptr; }
  void Join();

  struct Job;

 private:
  std::shared_ptr<Job> job_;
};

// How many threads are parked now (for tests).
size_t ParkedThreadCount();

}  // namespace kq::platform
