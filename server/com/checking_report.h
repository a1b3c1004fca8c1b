// The runtime checking report of a "-COMPILE" run: while the run driver
// builds it, the engine record's flag is set and compile and run errors of
// its procedures are collected as text lines instead of being shown. The
// state belongs to one engine record, so another server object's errors
// never land in this one's report.
#pragma once

#include <string>
#include <vector>

#include "server/commands/upcalls.h"
#include "server/proclang/upcalls.h"

namespace kq {
struct tKqinstance;
}

namespace kq::com {

struct CheckingReportState {
  bool active = false;
  std::vector<std::string> lines;  // the warnings of the report
  std::vector<std::string> calls;  // every procedure and event that ran
};

// IsCheckingReportActive and AddCheckingReportLine are declared in
// server/proclang/upcalls.h, AddCheckingCallLine in server/commands/upcalls.h.
// Starting a report empties both lists; ending one keeps them for reading.
void SetCheckingReportActive(tKqinstance& kq, bool active);
std::vector<std::string> CheckingReportLines(const tKqinstance& kq);
std::vector<std::string> CheckingCallLines(const tKqinstance& kq);
// Ends the report and frees both lists.
void FreeCheckingReport(tKqinstance& kq);

}  // namespace kq::com
