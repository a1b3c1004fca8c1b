// The DO statement (`DoItem`, declared in server/proclang/upcalls.h): runs
// the named thing of the application (a procedure with arguments, an event's
// code, an object method, a dialog, report or hierarchy, the derivation of an
// attribute, a member of an automation object) and gives back the run status.
#pragma once

#include <cstdint>

#include "server/kb/items/item_ref.h"
#include "server/kb/store/error_record.h"
#include "server/proclang/upcalls.h"

namespace kq::commands {

// Runs the code of the event that an object-event or array-event reference
// names, in a fresh call context for the owning item; the caller's context
// takes back the replay flag. A reference whose member is not a position in
// the event list (a member code, or out of range) is error 328 "Cannot run
// object", placed on `name`. The status is the run's.
int16_t DoEventReference(tKqinstance& kq, const kb::TItemRef& ref, const char* name,
                         uint16_t nameLength, proclang::tProcContext& context, kb::tError& error);

}  // namespace kq::commands
