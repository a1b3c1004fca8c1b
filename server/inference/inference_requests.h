// What inference does for the command library's DO statement: derive an
// attribute, ask a dialog, show a report, walk a hierarchy, prune a decision
// tree again. Until goal-driven inference, the run protocol and hierarchy
// traversal are built these do the least that is true: an attribute that
// already has a value is done and any other fails; dialogs and reports send
// their stop and hand back the client's action; a hierarchy walk fails.
// Declared in server/commands/upcalls.h.
#pragma once

#include "server/commands/upcalls.h"
#include "server/dialogs/upcalls.h"

namespace kq::inference {

// During a BACK replay (`replayFlag` set) a request is answered from the back
// stack while recorded answers last; then the flag is cleared and the client
// is asked again. False without a flag.
bool AnsweredByReplay(tKqinstance& kq, bool* replayFlag);

}  // namespace kq::inference
