/*
 * Runs the clingo solver as a child process and turns its printed lines into a ClingoRun.
 * RunClingoSteps writes the program to a file, starts clingo with its output sent to files, waits
 * for it and passes the text to ParseClingoOutput. Failures come back as a result with error set,
 * not as exceptions. FindClingo supplies the path to run, or an empty string when there is none.
 */
#include "tests/support/clingo_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace kq::testing {

namespace {

// Directories usually carry the execute bit too, so access alone would accept a folder named
// clingo.
bool IsExecutable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

std::string FindClingo() {
  // A non-empty KQ_CLINGO decides alone: if it names no executable file, the result is empty and
  // PATH is not tried.
  if (const char* env = std::getenv("KQ_CLINGO"); env && *env) return IsExecutable(env) ? env : "";
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The last entry sets start to size + 1, which ends the loop. Empty entries are skipped, not
  // taken as the current folder.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (!dir.empty() && IsExecutable(dir + "/clingo")) return dir + "/clingo";
    start = end + 1;
  }
  return "";
}

// Reads one line at a time by its first word and ignores lines with any other start. On an error
// it returns at once with ok not set, keeping the steps read so far.
ClingoRun ParseClingoOutput(const std::string& text) {
  ClingoRun run;
  std::istringstream in(text);
  std::string line;
  bool ended = false;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string head;
    words >> head;
    if (head == "GROUND") {
      words >> run.groundSeconds;
    } else if (head == "STEP") {
      size_t k = 0;
      BraveStep step;
      std::string result;
      words >> k >> step.seconds >> result;
      // Steps must be numbered 0, 1, 2 and so on without gaps, so that a step's index in the list
      // is its number.
      if (!words || k != run.steps.size() || (result != "SAT" && result != "UNSAT")) {
        run.error = "bad step line: " + line;
        return run;
      }
      step.satisfiable = result == "SAT";
      run.steps.push_back(step);
    } else if (head == "BRAVE") {
      if (run.steps.empty()) {
        run.error = "brave line before any step";
        return run;
      }
      std::string pair;
      // Atoms belong to the latest step: "BRAVE 3,2 1,4" adds (3,2) and (1,4), sorted afterwards
      // to (1,4), (3,2).
      auto& possible = run.steps.back().possible;
      while (words >> pair) {
        int32_t a = 0, v = 0;
        char comma = 0;
        std::istringstream p(pair);
        if (!(p >> a >> comma >> v) || comma != ',') {
          run.error = "bad brave atom: " + pair;
          return run;
        }
        possible.emplace_back(a, v);
      }
      std::sort(possible.begin(), possible.end());
    } else if (head == "END") {
      ended = true;
    }
  }
  // Without the END line, output cut off between two lines would pass for a complete run.
  if (!ended) {
    run.error = "clingo output ended early";
    return run;
  }
  run.ok = true;
  return run;
}

// The folder must already exist. The file names in it are fixed, so runs at the same time need a
// folder each.
ClingoRun RunClingoSteps(const std::string& clingo, const std::string& program,
                         const std::string& folder) {
  ClingoRun failed;
  const std::string model = folder + "/model.lp";
  const std::string outPath = folder + "/clingo.out";
  const std::string errPath = folder + "/clingo.err";
  {
    std::ofstream out(model, std::ios::binary);
    out << program;
    if (!out) {
      failed.error = "cannot write " + model;
      return failed;
    }
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Files take the output instead of pipes, so the child cannot stall on a full pipe while this
  // process only waits.
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // argv needs writable characters, so the arguments live in local strings that outlast the spawn
  // call.
  std::string a0 = clingo, a1 = "--mode=clingo", a2 = "--outf=3", a3 = model;
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, clingo.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number directly, so the message uses rc and not errno.
  if (rc != 0) {
    failed.error = "cannot start " + clingo + ": " + std::strerror(rc);
    return failed;
  }
  int status = 0;
  // A signal can interrupt the wait; without the retry, status would still be 0 and read as a
  // normal exit.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // clingo's exit code tells the last solve's result (10, 20, 30); anything
  // else, or no exit at all, is a failure.
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code != 0 && code != 10 && code != 20 && code != 30) {
    failed.error = "clingo failed (" + std::to_string(code) + "): " + ReadAll(errPath);
    return failed;
  }
  ClingoRun run = ParseClingoOutput(ReadAll(outPath));
  // Set after parsing, because the parser returns a fresh ClingoRun. The time covers the whole
  // process, start and exit included.
  run.processSeconds = seconds;
  if (!run.ok) run.error += "; stderr: " + ReadAll(errPath);
  return run;
}

}  // namespace kq::testing
