// The routines of the peer folders that the command library calls: inference
// for attributes, dialogs, reports, hierarchies, value marks, the constraint
// network and the step debugger; the dialogs folder for the client stops of
// MESSAGE and FSELECT.
// Each is declared here once, in its owner's namespace; the owner defines it
// as a plain function and its own header includes this one.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "server/kb/items/item_id.h"
#include "server/kb/items/item_ref.h"

namespace kq {
struct tKqinstance;
}

namespace kq::kb {
struct TUSCObject;
struct TValueList;
}  // namespace kq::kb

// ---- inference --------------------------------------------------------------

namespace kq::inference {

// Clears every mark of the item's runtime value (`id` with a property id as
// its third integer names a value-level property). Nothing when the item has
// no runtime value, or when its data are not loaded: data read afresh carry no
// marks.
void ResetRuntimeValue(tKqinstance& kq, const kb::TItemId& id);

// Marks one value invalid. A list object takes `value` as a value number when
// `byIndex` is set, else as a value id; a value the object does not have, or
// one already marked, adds nothing. A boolean object takes value id 1 or 2;
// `byIndex` on a boolean raises std::runtime_error
// "RuntimeValue_AddLogicalInvalid : Index invalids not allowed on booleans".
// Numeric and date objects: nothing.
void RuntimeValue_AddLogicalInvalid(tKqinstance& kq, const kb::TItemId& id, int32_t value,
                                    bool byIndex);

// Each stores its step reference; an empty identity clears it.
void SetStepObject(tKqinstance& kq, const kb::TItemId& id);

// A step about to run `item` (empty for a command), at `line` of the running
// procedure (for a command its text from the "@"; empty outside procedures).
// Nothing unless debugging is on. Stops with the single-step stop when
// single-step mode is on, or else when the item has a breakpoint; the
// client's answer keeps or ends single-step mode.
void NotifyBreakpoint(tKqinstance& kq, std::string_view line, const kb::TItemId& item);

// Derives the value of an attribute. `askFirst` is the DO statement's leading
// number 1; `flagByte` and `replayFlag` come from the caller's call context.
// Status 0 when derived, 1 after a reported failure, or the action code a
// dialog or report brought back.
int16_t InferAttribute(tKqinstance& kq, const kb::TItemId& id, bool askFirst, bool topLevel,
                       bool* replayFlag);

// Asks a dialog, for the asked item when `asked` is not empty, for the one
// item `single` when that is not empty. During a BACK replay (`replayFlag`
// set) recorded answers answer it (status 0) while they last. Otherwise the
// status is the action code of the client's answer (0 OK, 3 AGAIN_DEFS,
// 4 AGAIN_NODEFS, 5 BACK, 11 EXIT, ...).
int16_t AskByDialog(tKqinstance& kq, const kb::TItemId& dialog, const kb::TItemId& asked,
                    bool* replayFlag, const kb::TItemId& single = {});
// Shows a report, or answers it from a BACK replay; the status as for
// AskByDialog. Traced as "Report" when the trace is on.
int16_t RunReport(tKqinstance& kq, const kb::TItemId& report, bool* replayFlag);
// Walks a hierarchy; 0 when done, 1 after a reported failure, 19 at an empty
// node, or an action code.
int16_t RunHierarchy(tKqinstance& kq, const kb::TItemId& hierarchy, bool* replayFlag);

// Prunes an object's decision tree again after its values changed.
void PruneDecisionTree(tKqinstance& kq, kb::TUSCObject& obj);

// The items linked with an item in the constraint network, in link order;
// empty when it has no node. Valid until the network changes.
std::span<const kb::TItemId> GetConstraintLinks(tKqinstance& kq, const kb::TItemId& item);

// Delivers runtime error `code` (5: "No value for object") about the object
// named `objectText`: to the application's error handler when one is set,
// otherwise to the client as an error stop. The caller ends its step.
void ReportRuntimeError(tKqinstance& kq, uint16_t code, std::string_view objectText,
                        std::string_view detailText);

// Marks invalid every value of the object that its decision tree or case
// table can no longer reach with what is known now (DOCBR). An object without
// either ends with no invalid value; an item that is not found, or has no
// object data, is left alone.
void ComputeInvalidValues(tKqinstance& kq, const kb::TItemId& item);

// Keeps the test of a condition on a multi-select object at a tree node as a
// HOW record: the tested item, the condition's value ids, the inference
// level, whether the condition was not met and its comparison (4 equal set, 7
// subset, 8 superset, 9 overlaps). Nothing once the records are full.
void RecordHowCondition(tKqinstance& kq, const kb::TItemId& item, const kb::TValueList& values,
                        int16_t level, bool notMet, uint8_t comparison);

// HIERARCHYSHOW and EXPOSEDSHOW: during a BACK replay (`replayFlag` set) a
// recorded answer answers the display (0, nothing sent) while they last, and
// the flag is cleared once they run out; otherwise the "DISPCONFIG," stop
// with the hierarchy log of `hierarchy` (empty: of no hierarchy) or the
// "DISPEXPOSED," stop goes to the client. The first returns the client's
// action code.
int16_t ShowHierarchyDisplay(tKqinstance& kq, const kb::TItemId& hierarchy, bool* replayFlag);
void ShowExposedDisplay(tKqinstance& kq, bool* replayFlag);

}  // namespace kq::inference

// ---- dialogs ----------------------------------------------------------------

namespace kq::dialogs {

// "MESSAGE," followed by the text; the client's reply is not examined.
void SendMessageStop(tKqinstance& kq, const std::string& text);

// "FSELECT," mode "," file name "," title "," initial folder "," filter, each
// text quoted. True with the chosen file only when the client answers
// "ACTION=FSELECT_OK," and a file; any other answer, and a stop that reached
// nobody, is no file (false, `chosen` empty).
bool SendFileSelectStop(tKqinstance& kq, uint8_t mode, std::string_view fileName,
                        std::string_view title, std::string_view folder, std::string_view filter,
                        std::string& chosen);

// "PAUSE," followed by the text; false when the client answers EXIT.
bool SendPauseStop(tKqinstance& kq, const std::string& text);

// "HELP," the help file that HELP stored, "," and the context number; true
// when the client answers OK.
bool SendHelpStop(tKqinstance& kq, int32_t context);

// HELP with a text: the help file that every later help stop names.
void SetHelpFileName(tKqinstance& kq, std::string name);

// The id of the control of that name in the dialog that the reference names
// (tab pages searched too, names compared upper-cased); -1 when none.
int32_t FindDialogControlByName(tKqinstance& kq, const kb::TItemRef& dialogRef,
                                std::string_view name);

}  // namespace kq::dialogs

// ---- com --------------------------------------------------------------------

namespace kq::com {

// While the runtime checking report is built, every procedure and event that
// runs is listed: "a:b" of a procedure's identity, "a:b:EVENT" of an event.
void AddCheckingCallLine(tKqinstance& kq, const std::string& line);

// The application path that KQAPATH reports: the host process's folder at
// load, or what the server object's KQApath property set.
std::string ApplicationPath(tKqinstance& kq);

}  // namespace kq::com
