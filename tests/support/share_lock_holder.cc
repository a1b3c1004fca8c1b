// A second process for the share-lock tests: it takes a slot through the
// engine's own routine and holds it until its standard input closes.
//
//   kq_share_lock_holder FOLDER SLOT
//
// It works in FOLDER (lock files go to the current folder by default), writes
// "held", "busy" or "failed" on a line of its own, waits for the end of its
// input, releases the slot when it held it, writes "released" and exits.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "server/commands/share_locks.h"
#include "server/engine/instance.h"

int main(int argc, char** argv) {
  if (argc != 3 || chdir(argv[1]) != 0) return 99;
  auto kq = std::make_unique<kq::tKqinstance>();
  const auto slot = static_cast<uint16_t>(std::atoi(argv[2]));
  const uint8_t result = kq::commands::AcquireShareLock(*kq, slot);
  std::puts(result == kq::commands::kShareLockHeld   ? "held"
            : result == kq::commands::kShareLockBusy ? "busy"
                                                     : "failed");
  std::fflush(stdout);
  char buffer[64];
  while (read(0, buffer, sizeof buffer) > 0) {
  }
  if (result == kq::commands::kShareLockHeld) kq::commands::ReleaseShareLock(*kq, slot);
  std::puts("released");
  std::fflush(stdout);
  return 0;
}
