/*
 * Keeps the process-wide window service as an unowned atomic pointer, whose release store and
 * acquire load show other threads a built service; scopes save and put back the earlier pointer.
 */
#include "platform/host_windows.h"

#include <atomic>

namespace kq::platform {
namespace {

std::atomic<HostWindows*> g_windows{nullptr};

}  // namespace

HostWindows* CurrentHostWindows() {
  return g_windows.load(std::memory_order_acquire);
}

void SetHostWindows(HostWindows* windows) {
  g_windows.store(windows, std::memory_order_release);
}

ScopedHostWindows::ScopedHostWindows(HostWindows* windows) : previous_(CurrentHostWindows()) {
  SetHostWindows(windows);
}

ScopedHostWindows::~ScopedHostWindows() {
  SetHostWindows(previous_);
}

}  // namespace kq::platform
