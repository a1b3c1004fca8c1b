/*
 * Remembers each reported text in a mutex-guarded set that lasts as long as the process, and
 * prints only on first insertion.
 */
#include "platform/report_once.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace kq::platform {

void ReportOnce(std::string_view text) {
  static std::mutex mutex;
  static std::set<std::string, std::less<>> reported;
  std::lock_guard lock(mutex);
  if (!reported.emplace(text).second) return;
  std::fprintf(stderr, "kqserver: %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}

}  // namespace kq::platform
