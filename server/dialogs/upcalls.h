// The routines of the server object, the command library and inference that
// dialogs call. Each is declared here once, in its owner's namespace; the
// owner defines it as a plain function and its own header includes this one.
#pragma once

#include <cstdint>
#include <string>

#include "server/kb/items/item_id.h"

namespace kq {
struct tKqinstance;
}

namespace kq::dialogs {
struct TDialogDef;
}

namespace kq::kb {
struct TEventEntry;
}

namespace kq::proclang {
struct tArgumentList;
struct tProcContext;
}  // namespace kq::proclang

namespace kq::com {

// An application is loaded into the record (set at the end of a good load,
// cleared at unload).
bool IsApplicationLoaded(const tKqinstance& kq);

// The client version the client declared (the rich client sets 10); 0 until
// it declares one. What the engine writes for clients depends on it.
int32_t ClientVersion(const tKqinstance& kq);

// The server object records its calls in a state log; no watchdog stop then.
bool IsStateLogOn(const tKqinstance& kq);

// A run started from saved answers ("CUD:" and a saved line) takes them the
// first time it shows the application's values: the stops that show them
// call this first, on the engine thread, before anything of the stop is
// prepared. A line that cannot be applied is told by a MESSAGE stop then.
// Does nothing at any other time (saved_configuration.cpp).
void ApplyPendingSavedAnswers(tKqinstance& kq);

}  // namespace kq::com

namespace kq::inference {

// No confirmed step of the current pass is recorded that BACK could return
// to (answers alone are none).
bool IsBackStackEmpty(const tKqinstance& kq);
// Marks on the back stack that a dialog, a report or a configuration view
// was confirmed (answered OK).
void PushBackStackOK(tKqinstance& kq);
// Records the client's choice of one value (name and value id) of an item.
void PushBackStackValue(tKqinstance& kq, const kb::TItemId& item, const std::string& name,
                        uint32_t number);
// Records the answer an item holds as its dialog is confirmed: its value,
// its selection (empty or not), its number or date, or every cell of an
// array. Nothing when its last answer in the step being confirmed is the same
// already (the client gave it). An item that holds no answer is recorded as
// cleared when the pass recorded a value for it before, else not at all.
void PushBackStackHeldAnswer(tKqinstance& kq, const kb::TItemId& item);
// Records that a procedure ran as a dialog was confirmed (its exit
// procedure), so that going back runs it again where it ran.
void PushBackStackProcedure(tKqinstance& kq, const kb::TItemId& procedure);

// Adds an item placed on a dialog to the displayed-item list, once
// (inference_state.cpp).
void AddDisplayedItem(tKqinstance& kq, const kb::TItemId& item);
// Recomputes which values remain valid for the item, or for the items of
// `items` or of `dialog` when given (valid_values.cpp).
void ComputeValidValues(tKqinstance& kq, const kb::TItemId& item, const dialogs::TDialogDef* dialog,
                        const kb::TItemIdList* items);

// The hierarchy log as the configuration display reads it, beside the
// readers of the HIERARCHY functions (server/proclang/upcalls.h): an entry's
// value type (0 list, 1 number, 2 date, 3 boolean) and a record's value as
// the display shows it (decimal separator and short date of the locale
// settings, a list always in brackets). Out of range reads as 0 or empty.
int32_t HierarchyLogValueType(tKqinstance& kq, int32_t entry);
std::string HierarchyLogRecordDisplayText(tKqinstance& kq, int32_t entry, int32_t record);

// How many values changed since the record was loaded: the change journal's
// hooks count every change, so an unchanged count means that nothing read
// from the items is stale (inference_state.cpp).
uint64_t ValueChangeCount(const tKqinstance& kq);

}  // namespace kq::inference

namespace kq::commands {

// Keeps the item's value and clears or changes other items of `restriction`
// (any item when it is empty) so that the decision trees linked with the item
// no longer reach an invalid outcome; the client's control event 4 passes the
// dialog's tied items (make_valid.cpp).
void MakeItemsValid(tKqinstance& kq, const kb::TItemId& item, const kb::TItemIdList& restriction);

// Runs the code of one event of the object `objectId` under the name
// object name "." event name (cut to 81 characters). Basic-like event code
// binds no arguments. Status 1 when Basic-like code fails to compile, else the
// status of the run.
int16_t RunEventCode(tKqinstance& kq, const kb::TItemId& objectId, kb::TEventEntry& event,
                     proclang::tArgumentList* arguments, proclang::tProcContext& context);

}  // namespace kq::commands
