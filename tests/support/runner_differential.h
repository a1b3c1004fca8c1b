// Runs command procedure texts through the command runner twice, walking the
// parsed form and walking the text, and records what each run showed, so
// that tests and the fuzz target can compare the two.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kq {
struct tKqinstance;
}

namespace kq::testing {

class ApplicationWriter;

// What one run of a command text showed.
struct CommandRunRecord {
  std::string end;  // the text that ended the engine pass
  std::vector<std::string> stops;
  int16_t status = -1;
  std::string result;                  // the result record: type, set or not, value
  std::vector<std::string> variables;  // each run's variables when it ended, inner runs first
  bool operator==(const CommandRunRecord&) const = default;
};

std::string Describe(const CommandRunRecord& record);

// Runs `text` as the procedure "Diff" (a plain call with a result record) on
// the engine thread of `kq`, through the parsed form or, with `byText`, by
// walking the text; the client answers stops with `replies`, then OK. With a
// `commandBudget` of 0 or more the run is stopped after that many commands.
// No error handler is set when the run starts; the process's clock counts
// its readings from the same start in every run (the real one after).
CommandRunRecord RecordCommandRun(tKqinstance& kq, const std::string& text, bool byText,
                                  int64_t commandBudget = -1,
                                  std::vector<std::string> replies = {});

// The command texts of a loaded application: (name, text) of every command
// procedure and every object event of the command language.
std::vector<std::pair<std::string, std::string>> CommandTextsOf(tKqinstance& kq);

// The application the command runner's fuzz targets run over: the item-table
// fixture with the procedures Sum (a + b), Half (Basic-like, X / 2),
// Handler (an error handler that answers "go on") and Recurse (DO Recurse).
ApplicationWriter CommandFuzzApplication();

// The seed inputs of the command runner's fuzz targets.
std::vector<std::string> CommandFuzzSeeds();

// Fuzz inputs must not load and call whatever a system library exports (abort
// among them): installs, once per process, a host whose INI file forbids
// DLLOPEN.
void ForbidDllOpenForFuzzing();

}  // namespace kq::testing
