#include "server/proclang/random_source.h"

#include <cstring>
#include <random>

#include "platform/clock.h"
#include "server/proclang/language_state.h"

namespace kq::proclang {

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
