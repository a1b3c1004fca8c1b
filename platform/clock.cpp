/*
 * Supplies ticks and local date-times from the system's clocks, or from a clock installed through
 * an atomic pointer, where null means the real one. The free functions look the pointer up at each
 * call, so a change of clock shows at the next one.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>

#include "platform/variant.h"

namespace kq::platform {
namespace {

class RealClock : public Clock {
 public:
  uint32_t TickCount() const override {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    // The cast keeps the low 32 bits, so the count starts again at 0 after about 49.7 days.
    return static_cast<uint32_t>(ms.count());
  }
  double Now() const override {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
    double date = EncodeOleDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                local.tm_hour, local.tm_min, local.tm_sec);
    // EncodeOleDate was given whole seconds; the rest is added as a part of a day, 500 ms as 500 /
    // 86400000.
    return date + static_cast<double>(ms.count()) / 86400000.0;
  }
};

std::atomic<Clock*> g_clock{nullptr};

}  // namespace

double Clock::Today() const {
  return std::floor(Now());
}

Clock& SystemClock() {
  static RealClock clock;
  return clock;
}

void SetClock(Clock* clock) {
  g_clock.store(clock, std::memory_order_release);
}

Clock& CurrentClock() {
  Clock* c = g_clock.load(std::memory_order_acquire);
  return c ? *c : SystemClock();
}

uint32_t TickCount() {
  return CurrentClock().TickCount();
}
double Now() {
  return CurrentClock().Now();
}
double Today() {
  return CurrentClock().Today();
}

}  // namespace kq::platform
