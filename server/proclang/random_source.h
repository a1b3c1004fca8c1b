// The pseudo-random generator of a running application: RND of the command
// language and of the Basic-like language, RANDOMIZE and the RANDSEED command
// all draw on the one generator of the engine record, so that a seed given to
// either makes both repeatable.
#pragma once

#include <cstdint>

namespace kq {
struct tKqinstance;
}

namespace kq::proclang {

// A number from 0 up to but not including 1.
double NextRandom(tKqinstance& kq);
void SeedRandom(tKqinstance& kq, int64_t seed);
// A seed taken from the clock.
void SeedRandomFromClock(tKqinstance& kq);

}  // namespace kq::proclang
