#include "server/com/ole_stop.h"

#include "server/kb/runtime/thread_handoff.h"

namespace kq::com {

std::string ServeOleStop(tKqinstance& kq) {
  const kb::tOleRequest& req = kb::Thread(kq).ole;
  if (!req.pending) return "NODATA";
  switch (req.kind) {
    case kb::kOleRequestRelease:
      if (req.releasedObject) req.releasedObject->Clear();
      return "OK";
    default:
      // Creation and member calls arrive with the OLE back end of procedures.
      return "ERROR ";
  }
}

}  // namespace kq::com
