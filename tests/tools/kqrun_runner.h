// Runs the kqrun host program and splits its tab-separated output.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace kq::testing {

struct KqrunResult {
  int exitCode = -1;
  std::string out;
  std::vector<std::vector<std::string>> lines;  // tab-separated fields
};

// The shell parses args, so callers can add redirections such as "< answers.txt", and paths with
// spaces would split. Only stdout is captured.
inline KqrunResult RunKqrun(const std::string& args) {
  KqrunResult result;
  std::string command = std::string(KQ_KQRUN_PATH) + " " + args + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) result.out.append(buf, n);
  int status = pclose(pipe);
  // A process ended by a signal has no exit code and gives -1, the same as when popen fails.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream lines(result.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    size_t start = 0, tab;
    while ((tab = line.find('\t', start)) != std::string::npos) {
      fields.push_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    // What follows the last tab is a field even when empty: "end\t1" gives "end" and "1", an empty
    // line one empty field.
    fields.push_back(line.substr(start));
    result.lines.push_back(fields);
  }
  return result;
}

// Keeps the output order and compares the whole first field, so tests can index into the result.
inline std::vector<std::vector<std::string>> LinesOf(const KqrunResult& r,
                                                     const std::string& kind) {
  std::vector<std::vector<std::string>> out;
  for (const auto& l : r.lines)
    if (!l.empty() && l[0] == kind) out.push_back(l);
  return out;
}

}  // namespace kq::testing
