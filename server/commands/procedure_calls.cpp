/*
 * Runs procedure records and object event code, picking the Basic path or the command runner by
 * the stored language. Each run is framed by trace lines and, while a checking report is active,
 * also listed there. A call by identity first looks up the record and marks it as the current
 * inference step, then goes through the same path as a direct call. The status is the return
 * value, while results travel through the caller's context.
 */
#include "server/commands/procedure_calls.h"

#include <string>

#include "platform/clock.h"
#include "platform/text_case.h"
#include "server/commands/command_runner.h"
#include "server/commands/upcalls.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/usc_types.h"
#include "server/kb/runtime/trace_log.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/store/procedure_record.h"
#include "server/kb/values/item_values_read.h"
#include "server/proclang/basic_compile.h"
#include "server/proclang/proc_context.h"

namespace kq::commands {

namespace {

// Room for 40 characters of object name, the dot and 40 characters of event name.
constexpr size_t kEventNameMax = 81;

void Trace(tKqinstance& kq, const std::string& name, const char* kind, const char* phase) {
  kb::WriteTraceLine(platform::TickCount(), kb::AppFile(kq).appFileName, name, kind, phase);
}

std::string IdText(const kb::TItemId& id) {
  return std::to_string(id.a) + ":" + std::to_string(id.b);
}

}  // namespace

int16_t InvokeProcedure(tKqinstance& kq, const kb::TItemId& id, kb::tCommands& procedure,
                        bool lenient, proclang::tArgumentList* arguments,
                        proclang::tProcContext& context) {
  if (com::IsCheckingReportActive(kq)) com::AddCheckingCallLine(kq, IdText(id));
  Trace(kq, procedure.name, "Procedure", "Entered");
  int16_t status;
  if (procedure.kind == kb::kProcedureBasic) {
    // A failed compile or a parameter mismatch ends here without a "Left" line.
    if (!proclang::PrepareBasicProcedure(kq, procedure, arguments)) return kProcedureNotRun;
    status = proclang::ExecuteProcedureRecord(
        kq, procedure, lenient ? proclang::kRunInference : proclang::kRunNormal, context.result);
  } else {
    status = RunCommandProcedure(kq, context, procedure.name, procedure.source.c_str(), arguments,
                                 lenient);
  }
  Trace(kq, procedure.name, "Procedure", "Left");
  return status;
}

int16_t RunProcedureByNode(tKqinstance& kq, const kb::TItemId& procedureId,
                           proclang::tArgumentList* arguments, proclang::tProcContext& context) {
  kb::tCommands* procedure = kb::GetProcedureById(kq, procedureId);
  // Returns before the step object is touched, so a failed look-up leaves the current step as it
  // was.
  if (!procedure) return kNoProcedure;
  inference::SetStepObject(kq, procedureId);
  inference::NotifyBreakpoint(kq, {}, procedureId);
  // The step reference is cleared however the call ends.
  struct ClearStep {
    tKqinstance& kq;
    ~ClearStep() { inference::SetStepObject(kq, {}); }
  } clear{kq};
  return InvokeProcedure(kq, procedureId, *procedure, false, arguments, context);
}

int16_t RunEventCode(tKqinstance& kq, const kb::TItemId& objectId, kb::TEventEntry& event,
                     proclang::tArgumentList* arguments, proclang::tProcContext& context) {
  if (com::IsCheckingReportActive(kq))
    com::AddCheckingCallLine(kq, IdText(objectId) + ":" + platform::UpperCase(event.name));
  std::string name;
  kb::GetItemNameById(kq, objectId, name);
  // The object name is cut first so that a long one cannot crowd out the event name. A
  // 50-character object with event "Click" gives 40 + 1 + 5 = 46 characters.
  name = name.substr(0, 40) + ".";
  name = (name + event.name).substr(0, kEventNameMax);
  Trace(kq, name, "Event", "Entered");
  int16_t status;
  if (event.language == kb::kProcedureBasic) {
    status = proclang::InvokeBasicEventCode(kq, event, name, context.result);
  } else {
    // Lenient is fixed to false, so event code does not get the quiet stop on unset values that
    // InvokeProcedure can ask for.
    status = RunCommandProcedure(kq, context, name, event.code.c_str(), arguments, false);
  }
  Trace(kq, name, "Event", "Left");
  return status;
}

}  // namespace kq::commands
