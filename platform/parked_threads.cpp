#include "platform/parked_threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kq::platform {

struct PooledThread::Job {
  explicit Job(std::function<void()> f) : fn(std::move(f)) {}
  std::function<void()> fn;
  std::atomic<bool> done{false};
};

namespace {

// Enough for a busy host's burst; more idle threads only hold stacks.
constexpr size_t kMaxParked = 64;
// A thread parked this long without a job ends, so an idle host gives its
// stacks back.
constexpr std::chrono::seconds kIdleLimit{30};

struct Worker {
  std::condition_variable wake;
  std::shared_ptr<PooledThread::Job> job;  // handed over under the pool's lock
};

struct Pool {
  std::mutex mutex;
  std::vector<Worker*> parked;
};

// Never destroyed: parked threads may still wait on it while the process's
// static objects are being destroyed.
Pool& ThePool() {
  static Pool* pool = new Pool;
  return *pool;
}

// Ends the process when the job throws, as a std::thread does.
void RunJob(PooledThread::Job& job) noexcept {
  job.fn();
  job.fn = nullptr;  // what the job holds goes before Join returns
  job.done.store(true, std::memory_order_release);
  job.done.notify_all();
}

void WorkerLoop(Worker* self, std::shared_ptr<PooledThread::Job> job) {
  Pool& pool = ThePool();
  for (;;) {
    RunJob(*job);
    job.reset();
    std::unique_lock lock(pool.mutex);
    if (pool.parked.size() >= kMaxParked) break;
    pool.parked.push_back(self);
    if (!self->wake.wait_for(lock, kIdleLimit, [self] { return self->job != nullptr; })) {
      pool.parked.erase(std::find(pool.parked.begin(), pool.parked.end(), self));
      break;
    }
    job = std::move(self->job);
  }
  delete self;
}

}  // namespace

PooledThread::PooledThread(std::function<void()> fn) : job_(std::make_shared<Job>(std::move(fn))) {
  Pool& pool = ThePool();
  {
    std::lock_guard lock(pool.mutex);
    if (!pool.parked.empty()) {
      Worker* worker = pool.parked.back();
      pool.parked.pop_back();
      worker->job = job_;
      // Under the lock: once it has a job the worker may run it, park again
      // and end before a later notify could reach it.
      worker->wake.notify_one();
      return;
    }
  }
  auto* worker = new Worker;
  try {
    std::thread(WorkerLoop, worker, job_).detach();
  } catch (...) {
    delete worker;
    job_.reset();
    throw;
  }
}

void PooledThread::Join() {
  if (!job_) return;
  job_->done.wait(false, std::memory_order_acquire);
  job_.reset();
}

size_t ParkedThreadCount() {
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mutex);
  return pool.parked.size();
}

}  // namespace kq::platform
