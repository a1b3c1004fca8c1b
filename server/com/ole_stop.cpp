/*
 * Carries out the automation request held in the engine thread's record and answers with a short
 * status text. The request's kind selects the work, and results go back through the pointers the
 * request carries, so what they point to must stay alive until the answer is given.
 */
#include "server/com/ole_stop.h"

#include "server/commands/ole_objects.h"
#include "server/commands/ole_paths.h"
#include "server/kb/runtime/thread_handoff.h"
#include "server/kb/upcalls.h"

namespace kq::com {

std::string ServeOleStop(tKqinstance& kq) {
  const kb::tOleRequest& req = kb::Thread(kq).ole;
  if (!req.pending) return "NODATA";
  kb::tError scratch;
  // Takes the error details when the request has no place for them; they are then dropped on
  // return and the caller sees only the status text.
  kb::tError& error = req.error ? *req.error : scratch;
  switch (req.kind) {
    case kb::kOleRequestCreate:
      // The blank after ERROR is part of the answer, here and in the other failing cases.
      if (!req.createdObject) return "ERROR ";
      return commands::CreateOleObjectHere(req.progId, *req.createdObject, error) ? "OK" : "ERROR ";
    case kb::kOleRequestRelease:
      // A request without an object to release still counts as done.
      if (req.releasedObject) req.releasedObject->Clear();
      return "OK";
    case kb::kOleRequestInvoke: {
      if (!req.resultItem) return "ERROR ";
      return commands::InvokeOleMember(kq, req.handle, req.memberPath, req.putFlag, req.resultFlags,
                                       *req.resultItem, req.objectResult, error)
                 ? "OK"
                 : "ERROR ";
    }
    case kb::kOleRequestCallPath:
      // All three pointers are dereferenced in the call below, so a missing one has to end the
      // request here.
      if (!req.objectValue || !req.value || !req.context) return "ERROR ";
      return commands::InvokeOlePath(kq, *req.context, *req.objectValue, req.memberPath, req.mode,
                                     *req.value, error)
                 ? "OK"
                 : "ERROR ";
    default:
      return "ERROR ";
  }
}

}  // namespace kq::com
