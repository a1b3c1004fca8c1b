// Runs the answer-set solver clingo as a program (it comes without a
// development library) on a program from ConfiguratorAspProgram, whose script
// replays the answers and prints, per step, the solve time and the brave
// consequences: the values that stay possible.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kq::testing {

struct BraveStep {
  double seconds = 0;  // solve time of the step, measured inside clingo
  bool satisfiable = false;
  // (attribute index, value id) pairs that some answer set holds, sorted.
  std::vector<std::pair<int32_t, int32_t>> possible;
};

struct ClingoRun {
  bool ok = false;
  std::string error;             // why not ok: spawn failure, exit status, output
  double groundSeconds = 0;      // grounding, inside clingo
  double processSeconds = 0;     // the whole process, start to exit
  std::vector<BraveStep> steps;  // step 0 before any answer, then one per answer
};

// The clingo program to run: $KQ_CLINGO when set, else "clingo" found on
// PATH; empty when there is none.
std::string FindClingo();

// Writes `program` to `folder`/model.lp, runs `clingo` on it with a fixed
// argument list, its output going to files in that folder, and parses what
// it printed.
ClingoRun RunClingoSteps(const std::string& clingo, const std::string& program,
                         const std::string& folder);

// The parser of that output, on its own: lines "GROUND s", "STEP k s SAT" or
// "STEP k s UNSAT" each followed by "BRAVE a,v a,v ...", and a final "END";
// other lines are ignored.
ClingoRun ParseClingoOutput(const std::string& text);

}  // namespace kq::testing
