#include "server/com/checking_report.h"

#include <atomic>
#include <mutex>

namespace kq::com {
namespace {

// Shared by every engine record of the process, hence guarded.
std::atomic<bool> gActive{false};
std::mutex gMutex;
std::vector<std::string> gLines;
std::vector<std::string> gCalls;

}  // namespace

bool IsCheckingReportActive() {
  return gActive.load();
}

void SetCheckingReportActive(bool active) {
  if (active) {
    std::lock_guard<std::mutex> lock(gMutex);
    gLines.clear();
    gCalls.clear();
  }
  gActive.store(active);
}

void AddCheckingReportLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(gMutex);
  gLines.push_back(line);
}

void AddCheckingCallLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(gMutex);
  gCalls.push_back(line);
}

std::vector<std::string> CheckingCallLines() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gCalls;
}

std::vector<std::string> CheckingReportLines() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gLines;
}

}  // namespace kq::com
