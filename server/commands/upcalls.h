// The routines of the peer folders that the command library calls: inference
// for attributes, dialogs, reports, hierarchies, value marks, the constraint
// network and the step debugger; the dialogs folder for the client stops of
// MESSAGE and FSELECT.
// Each is declared here once, in its owner's namespace; the owner defines it
// as a plain function and its own header includes this one.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "server/kb/items/item_id.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/upcalls.h"

namespace kq {
struct tKqinstance;
}

namespace kq::kb {
struct TUSCObject;
struct TValueList;
struct TItemRef;
}  // namespace kq::kb

namespace kq::proclang {
struct tProcContext;
}

// ---- inference --------------------------------------------------------------

namespace kq::inference {

// Clears every mark of the item's runtime value (`id` with a property id as
// its third integer names a value-level property). Nothing when the item has
// no runtime value, or when its data are not loaded: data read afresh carry no
// marks.
void ResetRuntimeValue(tKqinstance& kq, const kb::TItemId& id);

// RuntimeValue_AddLogicalInvalid is declared with kb's calls upward
// (server/kb/upcalls.h): the VALID member of a value marks through it too.

// Each stores its step reference; an empty identity clears it.
void SetStepObject(tKqinstance& kq, const kb::TItemId& id);

// A step about to run `item` (empty for a command), at `line` of the running
// procedure (for a command its text from the "@"; empty outside procedures).
// Nothing unless debugging is on. Stops with the single-step stop when
// single-step mode is on, or else when the item has a breakpoint; the
// client's answer keeps or ends single-step mode.
void NotifyBreakpoint(tKqinstance& kq, std::string_view line, const kb::TItemId& item);
// Whether debugging is on, where the record keeps it (the same place for the
// record's whole life). A runner reads it before every command and calls
// NotifyBreakpoint, which does nothing without it, only while it is set.
const bool& DebuggingFlag(const tKqinstance& kq);

// Derives the value of an attribute goal-driven (goal_evaluation.h): by its
// case table, decision tree or pattern match, or by asking; with `noAsk` (the
// DO statement's leading number 1) an attribute that must be asked is left
// without a value and `status` is 7. True when the evaluation ended well
// (status 0 or 7); else `status` is 1 after a reported runtime error, or the
// action code a dialog or report brought back, or a procedure's status.
bool InferAttribute(tKqinstance& kq, const kb::TItemRef& ref, bool noAsk, bool* replayFlag,
                    int16_t& status);

// Asks a dialog, for the one item `single` when that is not empty, for the
// asked item `asked` when that is not empty. During a BACK replay
// (`replayFlag` set) recorded answers answer it (status 0) while they last.
// Otherwise the status is the action code of the client's answer (0 OK,
// 3 AGAIN_DEFS, 4 AGAIN_NODEFS, 5 BACK, 11 EXIT, ...).
int16_t AskByDialog(tKqinstance& kq, const kb::TItemId& dialog, const kb::TItemId& single,
                    bool* replayFlag, const kb::TItemId& asked = {});
// Shows a report, or answers it from a BACK replay; the status as for
// AskByDialog. Traced as "Report" when the trace is on.
int16_t RunReport(tKqinstance& kq, const kb::TItemId& report, bool* replayFlag);
// Walks a hierarchy; 0 when done, 1 after a reported failure, 19 at an empty
// node, or an action code.
int16_t RunHierarchy(tKqinstance& kq, const kb::TItemId& hierarchy, bool* replayFlag);

// The configuration display of the hierarchy log ("DISPCONFIG,") and of the
// exposed items ("DISPEXPOSED,"). During a BACK replay a recorded answer
// answers it (status 0) while they last. ShowHierarchyDisplay returns the
// action code of the client's answer.
int16_t ShowHierarchyDisplay(tKqinstance& kq, const kb::TItemId& hierarchy, bool* replayFlag);
void ShowExposedDisplay(tKqinstance& kq, bool* replayFlag);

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

// Frees every entry of the hierarchy log (CLEAR HIERARCHY).
void FreeHierarchyLogEntries(tKqinstance& kq);

// The hierarchy log as HIERARCHYTOSTR and its kin write it: the XML document
// (`xml`), else the key-per-line form (`extended`) or the table, of the
// entries of `hierarchyName` and those below them (all when it is empty).
// Engine text.
std::string HierarchyLogText(tKqinstance& kq, bool xml, bool extended,
                             std::string_view hierarchyName);
// Replaces the log by the XML document (`xml`) or the key-per-line form of
// HIERARCHYFROMSTR and its kin; `fileBytes` when the text is a file's bytes
// rather than engine text, `extended` for the …EXT statements' reading of
// value properties. False when it cannot be read.
bool ReadHierarchyLogText(tKqinstance& kq, std::string_view text, bool xml, bool fileBytes,
                          bool extended);

// Recomputes the valid values of the item and of the items linked with it
// (CONSTRAIN).
void ConstrainItem(tKqinstance& kq, const kb::TItemId& item);

// The items placed on dialogs, each once (inference_state.cpp).
const kb::TItemIdList& DisplayedItems(tKqinstance& kq);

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

// The id of the control of that name in the dialog that the reference names
// (tab pages searched too); -1 when none.
int32_t FindDialogControlByName(tKqinstance& kq, const kb::TItemRef& dialogRef,
                                std::string_view name);

// The procedure run when a dialog is left (at most 40 characters; empty for
// none). SETDLGEXITPROC sets it.
void SetDialogExitProc(tKqinstance& kq, std::string_view name);

// HELP with a text: the help file that every later help stop names.
void SetHelpFileName(tKqinstance& kq, std::string name);

// Configuration data for the EXPOSED..., ENCODEDATA and DECODEDATA statements
// (cud_entry.cpp). Writers give CUD XML with `xml`, else CUD text.
//
// Rebuilds the server object's list from the exposed items and writes it.
std::string WriteExposedCud(tKqinstance& kq, bool xml);
// Reads CUD text or XML (`isFile`: XML from the file `source` names) into the
// server object's list, taking only the exposed items' names (the others come
// back in `unknownNames`, joined by ","), and applies the list to the exposed
// items. The list keeps its entries for names the text does not mention.
void ReadExposedCud(tKqinstance& kq, bool xml, std::string_view source, bool isFile,
                    std::string& unknownNames);
// Writes the values of `items`; `arrays`, when given, names the arrays (or
// single cells, "Grid[2,1]") that are written.
std::string EncodeCud(tKqinstance& kq, const kb::TItemIdList& items,
                      const std::vector<std::string>* arrays, bool xml);
// Where DECODEDATA's values go, asked once the names not taken are known:
// false stops there; an empty target name stores each entry into the item it
// names, a target takes the list with what could not be set.
using CudTargetChooser = std::function<bool(const std::string& unknownNames,
                                            std::string& targetName, kb::TItemRef& targetRef)>;
// Reads CUD text or XML into a list of its own, taking any item's name, then
// stores it where `chooseTarget` says. False when the chooser stops it.
bool DecodeCud(tKqinstance& kq, bool xml, std::string_view source, bool isFile,
               std::string& unknownNames, const CudTargetChooser& chooseTarget);
// One DECODECUD entry "name=value" whose value is in the form the CUD text
// writer gives it but reads otherwise as an expression: a date
// "2024/03/15" (a division), a whole array "(1,3,2,4)", or "''" (no value)
// for an item that holds no text. 0: not such an entry; 1: read (and, with
// `apply`, stored); -1: refused, the reason in `failure`.
int32_t AssignWrittenCudEntry(tKqinstance& kq, std::string_view entry, bool apply,
                              std::string& failure);

}  // namespace kq::dialogs

// ---- com --------------------------------------------------------------------

namespace kq::com {

// While the runtime checking report is built, every procedure and event that
// runs is listed: "a:b" of a procedure's identity, "a:b:EVENT" of an event.
void AddCheckingCallLine(tKqinstance& kq, const std::string& line);

// The application path that KQAPATH reports: the host process's folder at
// load, or what the server object's KQApath property set.
std::string ApplicationPath(tKqinstance& kq);

// The kind code of the client the application was loaded for (RUNMODE).
uint8_t LoadedClientKind(tKqinstance& kq);

// The selection-status lines the client last sent (key TAB status TAB second
// number); false when it has sent none.
bool GetSelectionStatusLines(tKqinstance& kq, std::vector<std::string>& lines);

// Runs the application file `file` in place of the running one, carrying the
// values of `items` across and back; 0 on success.
int32_t ChainToApplication(tKqinstance& kq, const std::string& file,
                           const std::vector<std::string>& items);

// The application's version text (its VERSION system item); false when it
// cannot be had.
bool GetApplicationVersion(tKqinstance& kq, std::string& version);

// Why the value of the object is invalid, as CUD text or plain text; false
// when no explanation can be had.
bool WhyInvalidIntermediate(tKqinstance& kq, const std::string& object, const std::string& value,
                            const std::string& mode, std::string& answer);

// Has a new server object, created by its ProgID, validate the configuration
// `input` ("XML" or "TXT" as `fileType`) against the application file
// (ValidateConfig); its answer in `answer`. False with the reason in
// `failure` when the object cannot be created or the call fails.
bool ValidateConfigOnNewServer(const std::string& input, const std::string& application,
                               const std::string& fileType, std::string& answer,
                               std::string& failure);

}  // namespace kq::com

// ---- the step debugger (server/com/step_debugger.h) ---------------------------

namespace kq::com {

// Whether the debug list (the debug header's text) names the running
// application's module in its first entry ("DBG:" and a file name) and the
// procedure among its entries.
bool IsDebugTargetModule(tKqinstance& kq, std::string_view debugList,
                         std::string_view procedureName);
// Shows the procedure's page, made on first use from its source lines.
void ShowProcedureSource(tKqinstance& kq, std::string_view procedureName,
                         const std::vector<std::string>& lines);
// Selects line `totalLines - remainingLines` of the procedure's page and
// refreshes the watches in the procedure's context.
void ShowDebugLine(tKqinstance& kq, std::string_view procedureName, int32_t totalLines,
                   proclang::tProcContext& context, int32_t remainingLines);
// Waits for the user's step or run command (kDebugStepResult). Stop, once
// confirmed, and closing the window end the run (kb::EngineRunEnd).
int32_t WaitForDebugCommand(tKqinstance& kq);
// The flags the runner reads: step into the next procedure; run on.
bool DebugStepIntoSet(const tKqinstance& kq);
bool DebugRunSet(const tKqinstance& kq);
void ClearDebugStepFlags(tKqinstance& kq);

}  // namespace kq::com
