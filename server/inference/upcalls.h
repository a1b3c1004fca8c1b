// The routines of the peer folders that inference calls: the stops of the run
// protocol that evaluation, reports, hierarchies and the step debugger send,
// and quoting. Each is declared here once, in its owner's namespace; the owner
// defines it as a plain function and its own header includes this one. The
// error stops that runtime errors send are declared in
// server/proclang/upcalls.h, which inference includes directly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/kb/items/item_id.h"
#include "server/kb/items/item_ref.h"

namespace kq {
struct tKqinstance;
}

namespace kq::dialogs {
struct TDialogDef;
}

namespace kq::kb {
struct TTreeNode;
struct tCommands;
}  // namespace kq::kb

namespace kq::proclang {
struct tArgumentList;
struct tProcContext;
}  // namespace kq::proclang

// ---- dialogs ----------------------------------------------------------------

namespace kq::dialogs {

// The least dialog request: "DIALOG," followed by the dialog's name, the asked
// item's name (empty for an empty identity), then "NORMAL" and an empty
// field, or "SINGLE" and the single item's name. Status: the action code of
// the client's answer. While a client callback object is registered, its
// RunCallBack gets kind 1 and the dialog's name instead, and the status is 0.
uint16_t SendDialogStop(tKqinstance& kq, const kb::TItemId& dialog, const kb::TItemId& asked,
                        const kb::TItemId& single);

// "REPORT," followed by the report's name; the action code of the answer (16
// bits). A report without any button whose text is HTML is written to the
// file of the report's name and ".htm" in the application's folder instead:
// 0, or 1 after an error stop when the name or the file is refused. On 0 an
// OK marker goes onto the back stack.
uint16_t SendReportStop(tKqinstance& kq, const kb::TItemId& report);

// "DISPCONFIG," followed by the display of the hierarchy log (the hierarchy
// may be empty), and "DISPEXPOSED," followed by the display of the exposed
// items' configuration data; the action code of the answer. On 0 an OK
// marker goes onto the back stack.
uint16_t SendDispConfigStop(tKqinstance& kq, const kb::TItemId& hierarchy);
uint16_t SendDispExposedStop(tKqinstance& kq);

// "SINGLESTEP," followed by the names of the task, the attribute and the
// object (empty for an empty identity), each followed by ",", then the first
// `length` characters of the line, quoted, when there are any. Waits for the
// client's answer; afterwards `singleStep` is true when the answer is STEP,
// false for any other answer (also when no client could be asked).
void SendSingleStepStop(tKqinstance& kq, const kb::TItemId& task, const kb::TItemId& attribute,
                        const kb::TItemId& object, std::string_view line, size_t length,
                        bool& singleStep);

// The watchdog check of long evaluations: after 5000 ms without any exchange
// with the client (and never while the server object keeps a state log) the
// "WATCHDOG" stop asks whether to go on. True means go on.
bool SendWatchdog(tKqinstance& kq);

// Every item the dialog is tied to (tied-item properties and the items of
// value properties, on the dialog, its controls and its pages), each once in
// the order of first appearance. `ids` is emptied first.
void CollectDialogTiedItems(const TDialogDef& def, kb::TItemIdList& ids);

// A quoted field of a stop or of configuration text: the text between double
// quotes, each double quote in it doubled.
std::string QuoteString(const tKqinstance& kq, std::string_view text);

}  // namespace kq::dialogs

// ---- com --------------------------------------------------------------------

namespace kq::com {

// Runs another application file in place of the running one (a hierarchy
// node that names a knowledge module), carrying the values of the listed
// items across and back. 0 on success, non-zero on failure.
int32_t ChainToApplication(tKqinstance& kq, const std::string& fileName,
                           const std::vector<std::string>& itemNames);

}  // namespace kq::com

// ---- commands ---------------------------------------------------------------

namespace kq::commands {

// Which way a decision node that tests the multi-select list object `tested`
// goes: the object's selected values against the values of the node's first
// branch (its comparison 4 equal set, 7 subset, 8 superset, 9 overlaps).
// `outcome` true takes the first branch, false the second. False, with no
// outcome, when a value set cannot be had: runtime error 5 has then been
// reported. With `recordHow` the test is kept as a HOW record at `level`.
bool EvaluateCondition(tKqinstance& kq, const kb::TItemRef& tested, const kb::TTreeNode& node,
                       int16_t level, bool recordHow, bool& outcome);

// InvokeProcedure (server/commands/procedure_calls.h): runs one procedure
// record; `lenient` for valid-value computation.
int16_t InvokeProcedure(tKqinstance& kq, const kb::TItemId& id, kb::tCommands& procedure,
                        bool lenient, proclang::tArgumentList* arguments,
                        proclang::tProcContext& context);

}  // namespace kq::commands
