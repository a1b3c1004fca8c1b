#include "server/commands/procedure_calls.h"

#include <mutex>

#include "server/kb/instance.h"
#include "server/kb/procedure_record.h"

namespace kq::commands {

namespace {

std::mutex& InvokerMutex() {
  static std::mutex m;
  return m;
}

ProcedureInvoker& Invoker() {
  static ProcedureInvoker invoker;
  return invoker;
}

}  // namespace

void SetProcedureInvoker(ProcedureInvoker invoker) {
  std::lock_guard<std::mutex> lock(InvokerMutex());
  Invoker() = std::move(invoker);
}

int16_t InvokeProcedure(kb::tKqinstance& kq, const kb::TItemId& caller, kb::tCommands& procedure,
                        proclang::tProcContext& context, proclang::tArgumentList* arguments,
                        uint8_t mode) {
  ProcedureInvoker invoker;
  {
    std::lock_guard<std::mutex> lock(InvokerMutex());
    invoker = Invoker();
  }
  if (!invoker) return kProcedureNotRun;
  return invoker(kq, caller, procedure, context, arguments, mode);
}

int16_t RunProcedureByNode(kb::tKqinstance& kq, const kb::TItemId& procedureId,
                           proclang::tArgumentList* arguments, proclang::tProcContext& context) {
  kb::tCommands* procedure = kb::GetProcedureById(kq, procedureId);
  if (!procedure) return kNoProcedure;
  return InvokeProcedure(kq, procedureId, *procedure, context, arguments, 0);
}

}  // namespace kq::commands
