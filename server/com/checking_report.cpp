#include "server/com/checking_report.h"

#include <atomic>
#include <mutex>

namespace kq::com {
namespace {

// Shared by every engine record of the process, hence guarded.
std::atomic<bool> gActive{false};
std::mutex gMutex;
std::vector<std::string> gLines;

}  // namespace

bool IsCheckingReportActive() {
  return gActive.load();
}

void SetCheckingReportActive(bool active) {
  if (active) {
    std::lock_guard<std::mutex> lock(gMutex);
    gLines.clear();
  }
  gActive.store(active);
}

void AddCheckingReportLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(gMutex);
  gLines.push_back(line);
}

std::vector<std::string> CheckingReportLines() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gLines;
}

}  // namespace kq::com
