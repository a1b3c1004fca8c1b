// The runtime checking report: while the run driver builds it, a process-wide
// flag is set and compile and run errors of procedures are collected as text
// lines instead of being shown.
#pragma once

#include <string>
#include <vector>

#include "server/proclang/upcalls.h"

namespace kq::com {

// IsCheckingReportActive and AddCheckingReportLine are declared in
// server/proclang/upcalls.h.
// Starting a report empties its list.
void SetCheckingReportActive(bool active);
std::vector<std::string> CheckingReportLines();

}  // namespace kq::com
