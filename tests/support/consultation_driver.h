// Whole consultations driven through a server object's dispatch interface only,
// as a host serving many users drives each of its objects: load, run from stop
// to stop with seeded answers written by SetValue, valid values read between
// stops, the state log read at the end. Each call and its answer is one line
// of a transcript, so that one consultation run beside many others can be
// compared with the same consultation run alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dispatch.h"

namespace kq::testing {

// An answer the driver may give: one of `values`, chosen by the seed, written
// by SetValue, or with `bySelection` by SetUSCselection (values are 0-based
// positions then: a name with a blank cannot be written by SetValue).
struct SeededAnswer {
  std::string item;
  std::vector<std::string> values;
  bool bySelection = false;
};

struct ConsultationApp {
  std::string name;
  std::string file;  // the application file, shared by every object
  // Answered before the first Run (applications without dialogs) or at each
  // dialog stop, a seeded choice of them each time.
  std::vector<SeededAnswer> answers;
  // Computed by CalcValidValues and read by GetValidValues after the
  // answers, and read by GetValue at the end.
  std::vector<std::string> goals;
  bool answerBeforeRun = false;
};

// The applications of the stress test and the benchmark, written into
// `folder`: the example configurator, the goal-driven loan consultation and
// the valid-value fixtures.
std::vector<ConsultationApp> WriteConsultationApps(const std::string& folder);

// Runs one whole consultation of `app` on a fresh object and returns its
// transcript. The process-wide dialog sequence number is replaced by "#"
// (it depends on every object's stops); a number that does not grow within
// the consultation is written as a fault line.
std::vector<std::string> RunConsultation(platform::IDispatch* server, const ConsultationApp& app,
                                         uint32_t seed);

}  // namespace kq::testing
