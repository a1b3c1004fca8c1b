#include "server/com/checking_report.h"

#include "server/com/server_state.h"
#include "server/engine/instance.h"

namespace kq::com {

// Only the thread that runs the record's procedures reaches these (the engine
// thread and the caller never run at once), so no lock is needed.

bool IsCheckingReportActive(const tKqinstance& kq) {
  return Server(kq).checking.active;
}

void SetCheckingReportActive(tKqinstance& kq, bool active) {
  CheckingReportState& report = Server(kq).checking;
  if (active) {
    report.lines.clear();
    report.calls.clear();
  }
  report.active = active;
}

void AddCheckingReportLine(tKqinstance& kq, const std::string& line) {
  Server(kq).checking.lines.push_back(line);
}

void AddCheckingCallLine(tKqinstance& kq, const std::string& line) {
  Server(kq).checking.calls.push_back(line);
}

std::vector<std::string> CheckingCallLines(const tKqinstance& kq) {
  return Server(kq).checking.calls;
}

std::vector<std::string> CheckingReportLines(const tKqinstance& kq) {
  return Server(kq).checking.lines;
}

void FreeCheckingReport(tKqinstance& kq) {
  Server(kq).checking = CheckingReportState();
}

}  // namespace kq::com
