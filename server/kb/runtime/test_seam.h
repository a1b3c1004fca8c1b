// A routine that tests may replace while its real implementation is not
// built yet. The engine thread reads the replacement while a test's thread
// installs it, hence the lock; a call runs on a copy, outside the lock.
#pragma once

#include <mutex>
#include <utility>

namespace kq::kb {

template <typename Fn>
class TestSeam {
 public:
  Fn Get() const {
    std::lock_guard lock(mutex_);
    return fn_;
  }
  Fn Exchange(Fn fn) {
    std::lock_guard lock(mutex_);
    std::swap(fn_, fn);
    return fn;
  }

 private:
  mutable std::mutex mutex_;
  Fn fn_;
};

// Installs a replacement for its life, then puts back the one before, so
// scopes nest.
template <typename Fn>
class ScopedTestSeam {
 public:
  ScopedTestSeam(TestSeam<Fn>& seam, Fn fn)
      : seam_(seam), previous_(seam.Exchange(std::move(fn))) {}
  ~ScopedTestSeam() { seam_.Exchange(std::move(previous_)); }
  ScopedTestSeam(const ScopedTestSeam&) = delete;
  ScopedTestSeam& operator=(const ScopedTestSeam&) = delete;

 private:
  TestSeam<Fn>& seam_;
  Fn previous_;
};

}  // namespace kq::kb
