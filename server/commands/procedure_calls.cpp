#include "server/commands/procedure_calls.h"

#include "platform/clock.h"
#include "server/commands/command_runner.h"
#include "server/kb/items/item_table.h"
#include "server/kb/runtime/trace_log.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/store/procedure_record.h"
#include "server/proclang/basic_compile.h"

namespace kq::commands {

int16_t InvokeProcedure(tKqinstance& kq, const kb::TItemId& caller, kb::tCommands& procedure,
                        proclang::tProcContext& context, proclang::tArgumentList* arguments,
                        uint8_t mode) {
  kb::WriteTraceLine(platform::TickCount(), kb::AppFile(kq).appFileName, procedure.name,
                     "Procedure", "Entered");
  int16_t status;
  if (procedure.kind == kb::kProcedureBasic) {
    status = proclang::InvokeBasicProcedure(kq, procedure, context, arguments, mode);
  } else {
    status = RunCommandProcedure(kq, caller, procedure, context, arguments, mode);
  }
  kb::WriteTraceLine(platform::TickCount(), kb::AppFile(kq).appFileName, procedure.name,
                     "Procedure", "Left");
  return status;
}

int16_t RunProcedureByNode(tKqinstance& kq, const kb::TItemId& procedureId,
                           proclang::tArgumentList* arguments, proclang::tProcContext& context) {
  kb::tCommands* procedure = kb::GetProcedureById(kq, procedureId);
  if (!procedure) return kNoProcedure;
  return InvokeProcedure(kq, procedureId, *procedure, context, arguments, 0);
}

}  // namespace kq::commands
