// The runtime checking report: while the run driver builds it, a process-wide
// flag is set and compile and run errors of procedures are collected as text
// lines instead of being shown.
#pragma once

#include <string>
#include <vector>

#include "server/commands/upcalls.h"
#include "server/proclang/upcalls.h"

namespace kq::com {

// IsCheckingReportActive and AddCheckingReportLine are declared in
// server/proclang/upcalls.h, AddCheckingCallLine in server/commands/upcalls.h.
// Starting a report empties both lists.
void SetCheckingReportActive(bool active);
std::vector<std::string> CheckingReportLines();
std::vector<std::string> CheckingCallLines();

}  // namespace kq::com
