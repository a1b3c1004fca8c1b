// The routines of the folders above kb that kb calls: a value change tells
// the change journal, a constraint flag reaches the network, an answered
// hand-off restarts the watchdog, dialog definitions are read and their
// controls' values kept by dialogs, compiled programs are freed by the
// procedure language. Each is declared here once, in its
// owner's namespace; the owner defines it as a plain function and its own
// header includes this one.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/kb/items/dialog_definition_model.h"
#include "server/kb/items/item_id.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/model/value_list.h"

namespace kq {
struct tKqinstance;
}

namespace kq::kb {
struct TUSCObject;
}

namespace kq::inference {

// The change journal (change_journal.cpp). Every change to an item's value,
// prompt-for flag or current instance calls its hook before it is made; the
// number is the journal's event number.
void JournalMarkItem(tKqinstance& kq, const kb::TItemRef& ref);                 // 2
void JournalNewInstance(tKqinstance& kq, const kb::TItemId& id);                // 3
void JournalSetItemNumber(tKqinstance& kq, const kb::TItemId& id, int32_t n);   // 4
void JournalSetPromptFor(tKqinstance& kq, const kb::TItemRef& ref, bool flag);  // 5
void JournalSelectValue(tKqinstance& kq, const kb::TItemRef& ref, std::string_view name,
                        bool clearPromptFor, int32_t valueId);  // 6
void JournalSetLogical(tKqinstance& kq, const kb::TItemRef& ref, bool value,
                       bool clearPromptFor);  // 7
void JournalAssignValues(tKqinstance& kq, const kb::TItemRef& ref, const kb::TValueList& list,
                         bool clearPromptFor);  // 8
void JournalSetNumeric(tKqinstance& kq, const kb::TItemRef& ref, bool clearPromptFor,
                       double number);  // 9
void JournalSetText(tKqinstance& kq, const kb::TItemRef& ref, std::string_view text,
                    bool clearPromptFor);                          // 10
void JournalClearValue(tKqinstance& kq, const kb::TItemRef& ref);  // 11

// Where the record counts the changes the hooks hear, and the process-wide
// switch that makes them write lines: the same places for the record's and
// the process's whole life. A writer that stores many numbers into a
// procedure's variables fetches them once and does hook 9's work inline
// (kb::tNumberVariableWriter).
uint64_t& JournalChangeCounter(tKqinstance& kq);
const std::atomic<bool>& JournalSwitch();

// The invalid marks of runtime values (runtime_values.cpp); each writes its
// journal line first. Marks one value invalid: a list object takes `value` as
// a value number when `byIndex` is set, else as a value id; a value the object
// does not have, or one already marked, adds nothing. A boolean object takes
// value id 1 or 2; `byIndex` on a boolean raises std::runtime_error
// "RuntimeValue_AddLogicalInvalid : Index invalids not allowed on booleans".
// Numeric and date objects: nothing.
void RuntimeValue_AddLogicalInvalid(tKqinstance& kq, const kb::TItemId& id, int32_t value,
                                    bool byIndex);
// Takes the mark off the value with that id. A value invalid through its
// InvalidOutcome property stays invalid.
void RuntimeValue_RemoveInvalid(tKqinstance& kq, const kb::TItemId& id, int32_t valueId);

// The constraint network (constraint_network.cpp): copies an object's new
// oneWayConstraint value into its network node; nothing when it has none.
void SetConstraintOneWay(tKqinstance& kq, const kb::TItemId& object, bool oneWay);

// Object data were just read (item_table.cpp; tree_preparation.cpp): prepares
// the object's decision tree and gives the object back what the constraint
// network keeps for it. False when the object cannot be used (the reason goes
// to the error log); its data are then discarded and the read fails.
bool ObjectDataLoaded(tKqinstance& kq, const kb::TItemId& id, kb::TUSCObject& obj);

}  // namespace kq::inference

namespace kq::dialogs {

// The client answered a hand-off to the caller's thread (watchdog.cpp).
void HandOffAnswered(tKqinstance& kq);

// Dialog definitions (dialog_def.cpp). Reads the definition of the dialog
// item with that identity; false when the entry is missing or the read fails.
bool LoadDialogDefinition(tKqinstance& kq, const kb::TItemId& id, TDialogDef& def);
void FreeDialogDefinition(TDialogDef& def);
// Lookups in a definition, for the name resolver of the procedure language.
// The property list of the control with that id (controls on tab pages
// included); the dialog's own list for id 0; nullptr when there is none.
TDialogPropList* GetControlProps(TDialogDef& def, int32_t controlId);
// FindControlIdByNameInList over the dialog's controls: trimmed, without
// regard to case, the first 40 characters counting; -1 when none.
int32_t FindControlIdByName(TDialogDef& def, std::string_view name);
TDialogProp* FindProperty(TDialogPropList& list, uint8_t key);

// The values of dialog controls and tab pages (control_values.cpp): the
// family of references of kind 7 that the value readers and writers hand on.
// A reference names a control (node), one of its properties (member, a key)
// and, for a tab-page list, a page (row) and its member (subMember).
bool GetControlNumericValue(tKqinstance& kq, const kb::TItemRef& ref, double& number);
bool GetControlBooleanValue(tKqinstance& kq, const kb::TItemRef& ref, bool& value);
bool GetControlValueText(tKqinstance& kq, const kb::TItemRef& ref, std::string& text);
// Writers mark the dialog, the control and the item changed when the
// property exists, whether or not its type takes the value.
void SetControlNumericValue(tKqinstance& kq, const kb::TItemRef& ref, double value);
void SetControlBooleanValue(tKqinstance& kq, const kb::TItemRef& ref, bool value);
void SetControlValueFromText(tKqinstance& kq, const kb::TItemRef& ref, std::string_view text);
// The kind flags (numeric, text or boolean) of the property a reference
// selects; 0 when there is none.
uint32_t GetControlPropertyTypeFlags(tKqinstance& kq, const kb::TItemRef& ref);

}  // namespace kq::dialogs

namespace kq::proclang {

struct tTokenisation;

// Frees a compiled Basic-like program that a procedure record or an event
// holds (compiled_program.h); null is allowed.
void DeleteTokenisation(tTokenisation* program);

}  // namespace kq::proclang

namespace kq::commands {

// Every pass of the engine thread ends by disconnecting the procedures' ODBC
// connections (odbc_connections.cpp), however the pass ended.
void DisconnectAllOdbc(tKqinstance& kq);

}  // namespace kq::commands

namespace kq::com {

// Performs the pending OLE request on the caller's thread while the engine
// thread waits (ole_stop.cpp): "OK" when done, "ERROR " when it failed,
// "NODATA" when none was pending.
std::string ServeOleStop(tKqinstance& kq);

// Serves the pending internal request (a window of the engine's own) on the
// caller's thread while the engine thread waits (host_requests.cpp): fills
// the request's answer fields; "OK", or "NODATA" when none was pending.
std::string ServeInternalRequest(tKqinstance& kq);

}  // namespace kq::com
