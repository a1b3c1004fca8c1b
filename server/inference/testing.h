// Test seams of inference: only tests and change_journal.cpp, which holds
// the seam, include this header.
#pragma once

#include <functional>
#include <string_view>

namespace kq {
struct tKqinstance;
}

namespace kq::inference::testing {

using JournalObserver = std::function<void(tKqinstance& kq, std::string_view line)>;

// Hears each journal line as it is appended, before the change it records,
// for the life of the object; then the observer that was there before
// listens again (none outside tests).
class ScopedJournalObserver {
 public:
  explicit ScopedJournalObserver(JournalObserver observer);
  ~ScopedJournalObserver();
  ScopedJournalObserver(const ScopedJournalObserver&) = delete;
  ScopedJournalObserver& operator=(const ScopedJournalObserver&) = delete;

 private:
  JournalObserver previous_;
};

}  // namespace kq::inference::testing
