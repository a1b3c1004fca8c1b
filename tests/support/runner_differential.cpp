/*
 * Runs a command text on the engine thread and turns what it left behind into plain strings that
 * two runs can be compared by. RecordCommandRun sets a probe in the instance and a counting clock
 * for the process, makes the pass, and takes both away again, so runs must follow one another and
 * not overlap. The rest supplies texts to run: those of a loaded application, or seeds with an
 * application that holds the procedures they call.
 */
#include "tests/support/runner_differential.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "platform/host_info.h"
#include "server/commands/backend_state.h"
#include "server/commands/command_runner.h"
#include "server/engine/instance.h"
#include "server/kb/items/item_table.h"
#include "server/kb/runtime/engine_thread.h"
#include "server/kb/runtime/thread_handoff.h"
#include "server/kb/store/procedure_record.h"
#include "server/kb/values/local_variables.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/language_state.h"
#include "server/proclang/proc_context.h"
#include "server/proclang/proc_result.h"
#include "tests/support/block_writer.h"
#include "tests/support/fake_client.h"
#include "tests/support/item_table_fixture.h"

namespace kq::testing {

namespace {

// Time as a count of its readings from the run's start, so that two runs of
// the same text read the same times and a wait for ticks still ends.
class CountingClock : public platform::Clock {
 public:
  // TickCount and Now share one counter, and a reading of either moves both on. The first reading
  // counts 1001; Now adds the count as milliseconds, 86400000 to the day, to a fixed half-day
  // value.
  uint32_t TickCount() const override { return ++ticks_; }
  double Now() const override { return 46000.5 + ++ticks_ / 86400000.0; }

 private:
  mutable uint32_t ticks_ = 1000;
};

// The getters are tried in turn and the first that accepts the variable decides how its value
// prints; "?" stands for one that none accepts. Seventeen digits keep two different doubles from
// printing alike, which would hide a difference between runs.
std::string DescribeVariables(const kb::tLocalVariable* list) {
  std::ostringstream out;
  out.precision(17);
  for (const kb::tLocalVariable* v = list; v; v = v->next) {
    out << v->name << ":" << int{v->varType} << "=";
    double number = 0;
    bool boolean = false;
    std::string text;
    if (kb::GetNumberVariable(*v, number)) {
      out << number;
    } else if (kb::GetBooleanVariable(*v, boolean)) {
      out << (boolean ? "true" : "false");
    } else if (kb::GetStringVariable(*v, text)) {
      out << "'" << text << "'";
    } else {
      out << "?";
    }
    out << ";";
  }
  return out.str();
}

// The number, boolean and text are printed whatever the type says, so a stray value shows up too.
// A missing text prints as none, an empty one as ''.
std::string DescribeResult(const proclang::tProcResult& result) {
  std::ostringstream out;
  out.precision(17);
  out << result.type << (result.hasValue ? " set " : " unset ") << result.number << " "
      << result.boolean << " " << (result.text ? "'" + *result.text + "'" : "none");
  return out.str();
}

}  // namespace

std::string Describe(const CommandRunRecord& record) {
  std::ostringstream out;
  out << "end: " << record.end << "\nstatus: " << record.status << "\nresult: " << record.result
      << "\n";
  for (const std::string& stop : record.stops) out << "stop: " << stop << "\n";
  for (const std::string& variables : record.variables) out << "variables: " << variables << "\n";
  return out.str();
}

// The record is filled from four places: the probe adds the variables, a destructor inside the
// pass writes the result, the runner's return value gives the status, and the pass outcome gives
// end and stops. When a run is unwound, the status is not assigned and keeps its -1.
CommandRunRecord RecordCommandRun(tKqinstance& kq, const std::string& text, bool byText,
                                  int64_t commandBudget, std::vector<std::string> replies) {
  CommandRunRecord record;
  commands::tRunnerProbe& probe = commands::Backends(kq).runnerProbe;
  probe.atRunEnd = [&record](const kb::tLocalVariable* variables) {
    record.variables.push_back(DescribeVariables(variables));
  };
  probe.commandBudget = commandBudget;
  proclang::ClearErrorHandler(kq);
  CountingClock clock;
  platform::SetClock(&clock);
  PassOutcome pass = RunOnEngine(
      kq,
      [&](tKqinstance& k) {
        proclang::tProcResult result;
        proclang::tProcContext context;
        proclang::InitProcContext(context, {}, proclang::kPlainCallEvent, nullptr);
        context.result = &result;
        // Described however the run ends (a stop request unwinds through here).
        struct Describe {
          CommandRunRecord& record;
          proclang::tProcResult& result;
          ~Describe() {
            // `result` is declared before `describe` and so still exists here; its text has to be
            // described before it is freed.
            record.result = DescribeResult(result);
            proclang::FreeProcResultText(result);
          }
        } describe{record, result};
        record.status = byText ? commands::RunCommandProcedureByText(k, context, "Diff",
                                                                     text.c_str(), nullptr, false)
                               : commands::RunCommandProcedure(k, context, "Diff", text.c_str(),
                                                               nullptr, false);
      },
      std::move(replies));
  record.end = std::move(pass.end);
  record.stops = std::move(pass.stops);
  // The probe's hook and the process's clock both point at locals of this call, so both are reset
  // before the return.
  probe = commands::tRunnerProbe();
  platform::SetClock(nullptr);
  // A stopped run ends the engine thread's loop: join it, the next run makes a new one.
  if (kb::Thread(kq).stopRequested) kb::StopEngineThread(kq);
  return record;
}

std::vector<std::pair<std::string, std::string>> CommandTextsOf(tKqinstance& kq) {
  std::vector<std::pair<std::string, std::string>> texts;
  const int32_t count = kb::GetItemCount(kq);
  for (int32_t position = 1; position <= count; ++position) {
    const kb::TItemEntry* entry = kb::GetItemEntry(kq, position);
    if (!entry) continue;
    const kb::TItemId id = entry->id;
    if (const kb::tCommands* procedure = kb::GetProcedureById(kq, id)) {
      if (procedure->kind != kb::kProcedureBasic)
        texts.emplace_back(entry->name, procedure->source);
      continue;
    }
    kb::TItemRef ref;
    if (!kb::FindItemById(kq, id, ref)) continue;
    // Paired with ReleaseObjectData after the loop; names and codes are copied into `texts` before
    // that. An event OnUpdate of an object Width is listed as Width.OnUpdate.
    kb::TUSCObject* object = kb::GetObjectData(kq, ref);
    if (!object) continue;
    for (const kb::TEventEntry& event : object->events)
      if (event.language != kb::kProcedureBasic && !event.code.empty())
        texts.emplace_back(entry->name + "." + event.name, event.code);
    kb::ReleaseObjectData(kq, ref, object);
  }
  return texts;
}

ApplicationWriter CommandFuzzApplication() {
  ApplicationWriter app = ItemTableApplication();
  AddProcedureBlock(app, 201, "Sum", kb::kProcedureCommands,
                    "FUNCTION (a:N, b:N):N\r\n@RETURN a + b\r\n");
  AddProcedureBlock(app, 202, "Half", kb::kProcedureBasic, "FUNCTION (X:N):N\r\nRETURN X / 2\r\n");
  AddProcedureBlock(app, 203, "Handler", kb::kProcedureCommands,
                    "FUNCTION (place:S, message:S, offending:S):N\r\n@RETURN 0\r\n");
  AddProcedureBlock(app, 204, "Recurse", kb::kProcedureCommands, "@DO Recurse\r\n");
  return app;
}

// Mixes well-formed texts with stray @ENDIF, @NEXT and @ENDWITH lines. In the first, i = 3 calls
// Half, 6 to 10 call Sum and the other values go to @ELSE. The @WHILE 1=1 text does not end by
// itself, so run the seeds with a command budget. The last text calls abort, so
// ForbidDllOpenForFuzzing has to come first.
std::vector<std::string> CommandFuzzSeeds() {
  return {
      "@DIM i:N, t:S\r\n@FOR i = 1 TO 10\r\n@IF i > 5\r\n@DO Sum(i, 1)\r\n"
      "@ELSEIF i = 3\r\n@DO Half(i)\r\n@ELSE\r\n@IF i > 8\r\n@EXIT\r\n@ENDIF\r\n@ENDIF\r\n"
      "@NEXT i\r\n",
      "@DIM n:N\r\n@FOR n = 1 TO 4\r\n@SELECTCASE n\r\n@CASE 1, 2\r\n@REM low @ high\r\n"
      "@CASE 3\r\n@DO Recalculate\r\n@CASE ELSE\r\n@RETURN n\r\n@ENDSELECT\r\n@NEXT\r\n",
      "@SELECTCASE 'b'\r\n@CASE 'B'\r\n@FOO\r\n@CASE 'a', 'b'\r\n@ASSERT 2 >= 1\r\n"
      "@ENDSELECT\r\n",
      "@DIM k:N, j:N\r\n@FOR k = 3 TO 1 STEP -1\r\n@REPEAT\r\n@UNTIL k > 0\r\n"
      "@FOR j = 1 TO 3 STEP 0\r\n@NEXT j\r\n@WHILE k < 0\r\n@WEND\r\n@NEXT k\r\n",
      "FUNCTION (a:N, b:*S):B\r\n@RETURN a = 1\r\n@RETURN 6\r\n",
      "@WITH Car\r\n@INHERITED\r\n@ENDWITH\r\n@ENDWITH\r\n@ELSE\r\n",
      "@SETERRORHANDLER Handler\r\n@FOO\r\n@FOO bar\r\n@ENDIF\r\n@NEXT\r\n@WEND\r\n",
      "text before @REM the first command\r\n",
      "@DO Recurse\r\n",
      "@WHILE 1=1\r\n@DO Sum(1, 2)\r\n@WEND\r\n",
      "@SETERRORHANDLER Handler\r\n@DLLOPEN 'libc.so.6','abort'\r\n@abort\r\n",
  };
}

namespace {

class NoDllOpenHost : public platform::HostInfo {
 public:
  NoDllOpenHost() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/kq-fuzz-host-XXXXXX";
    if (::mkdtemp(folder)) folder_ = folder;
    std::ofstream(folder_ + "/KqKB.INI") << "[Security]\r\nAllowDllOpen=0\r\n";
  }
  std::string ProgramFolder() const override { return folder_; }

 private:
  std::string folder_ = "/nonexistent";
};

}  // namespace

void ForbidDllOpenForFuzzing() {
  // The static's initializer does the installing, so later calls change nothing, even if another
  // host has been set since. The host is not deleted, because the platform was given its pointer.
  static NoDllOpenHost* host = [] {
    auto* h = new NoDllOpenHost();
    platform::SetHostInfo(h);
    return h;
  }();
  (void)host;
}

}  // namespace kq::testing
