// The runtime checking report: while the run driver builds it, a process-wide
// flag is set and compile and run errors of procedures are collected as text
// lines instead of being shown.
#pragma once

#include <string>
#include <vector>

namespace kq::com {

bool IsCheckingReportActive();
// Starting a report empties its list.
void SetCheckingReportActive(bool active);
void AddCheckingReportLine(const std::string& line);
std::vector<std::string> CheckingReportLines();

}  // namespace kq::com
