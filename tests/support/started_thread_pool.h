// Long-run tests of the control's heap keep Qt's global thread pool whole.
// Qt's raster painting spreads large fills over that pool, which starts a
// thread when painting needs one more and ends it after 30 s idle, each
// holding about 10 KB (its event dispatcher): how many threads live when the
// heap is read depends on the machine's load, not on the control. On a busy
// machine, where a run takes longer, both halves of a growth test's runs
// started a thread again and the test failed. While this object lives, every
// thread the pool may have is started and kept.
#pragma once

#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace bremox::testing {

class StartedThreadPool {
 public:
  StartedThreadPool() : expiry_(QThreadPool::globalInstance()->expiryTimeout()) {
    using namespace std::chrono_literals;
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    // As many tasks as the pool has threads, each held until all have
    // started, so that each has a thread of its own (a few seconds at most,
    // should the pool be busy with others).
    const int count = pool->maxThreadCount();
    auto started = std::make_shared<std::atomic<int>>(0);
    const auto until = std::chrono::steady_clock::now() + 5s;
    for (int i = 0; i < count; ++i)
      pool->start([started, count, until] {
        started->fetch_add(1);
        while (started->load() < count && std::chrono::steady_clock::now() < until)
          std::this_thread::yield();
      });
    while (pool->activeThreadCount() > 0) std::this_thread::sleep_for(1ms);
  }
  ~StartedThreadPool() { QThreadPool::globalInstance()->setExpiryTimeout(expiry_); }
  StartedThreadPool(const StartedThreadPool&) = delete;
  StartedThreadPool& operator=(const StartedThreadPool&) = delete;

 private:
  int expiry_;
};

}  // namespace bremox::testing
