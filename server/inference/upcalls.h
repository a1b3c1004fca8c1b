// The routines of the peer folders that inference calls: the single-step stop
// of the step debugger, the least dialog and report stops, quoting. Each is declared here once, in
// its owner's namespace; the owner defines it as a plain function and its own header includes this
// one. The error stops that runtime errors send are declared in
// server/proclang/upcalls.h, which inference includes directly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "server/kb/items/item_id.h"

namespace kq {
struct tKqinstance;
}

// ---- dialogs ----------------------------------------------------------------

namespace kq::dialogs {

// "SINGLESTEP," followed by the names of the task, the attribute and the
// object (empty for an empty identity), each followed by ",", then the quoted
// line when it is not empty. Waits for the client's answer; afterwards
// `singleStep` is true when the answer is STEP, false for any other answer
// (also when no client could be asked).
// The least dialog request: "DIALOG," followed by the dialog's name, the asked
// item's name (empty for an empty identity), "NORMAL" and an empty single
// item. Status: the action code of the client's answer.
int16_t SendDialogStop(tKqinstance& kq, const kb::TItemId& dialog, const kb::TItemId& asked);
// "REPORT," followed by the report's name; the action code of the answer.
int16_t SendReportStop(tKqinstance& kq, const kb::TItemId& report);

void SendSingleStepStop(tKqinstance& kq, const kb::TItemId& task, const kb::TItemId& attribute,
                        const kb::TItemId& object, std::string_view line, bool& singleStep);

// A quoted field of a stop or of configuration text: the text between double
// quotes, each double quote in it doubled.
std::string QuoteString(const tKqinstance& kq, std::string_view text);

}  // namespace kq::dialogs
