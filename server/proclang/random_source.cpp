#include "server/proclang/random_source.h"

#include <atomic>
#include <cstring>
#include <random>

#include "platform/clock.h"
#include "server/proclang/language_state.h"

namespace kq::proclang {

uint64_t FreshRandomSeed() {
  static const uint64_t base = (uint64_t{std::random_device{}()} << 32) | std::random_device{}();
  static std::atomic<uint64_t> next{0};
  // splitmix64 of base plus a counter: distinct, well mixed seeds.
  uint64_t z = base + 0x9E3779B97F4A7C15ull * (next.fetch_add(1, std::memory_order_relaxed) + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double NextRandom(tKqinstance& kq) {
  return std::uniform_real_distribution<double>(0.0, 1.0)(Language(kq).random);
}

void SeedRandom(tKqinstance& kq, int64_t seed) {
  Language(kq).random.seed(static_cast<uint64_t>(seed));
}

void SeedRandomFromClock(tKqinstance& kq) {
  // The tick count alone repeats between runs started at the same moment
  // after boot; the date and time add the rest.
  const double now = platform::Now();
  uint64_t bits = 0;
  std::memcpy(&bits, &now, sizeof bits);
  Language(kq).random.seed(bits ^ platform::TickCount());
}

}  // namespace kq::proclang
