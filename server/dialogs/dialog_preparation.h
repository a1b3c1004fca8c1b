// Preparing a dialog before it is sent: a generated dialog for an item that
// has none of its own (a copy of the application's default dialog for its
// kind, or a prompt, an entry control and three buttons), empty answers for
// unanswered check boxes and multiple-choice lists, the displayed-item
// list, valid values; and, once the client confirmed it, its answers on the
// back stack.
#pragma once

#include <cstdint>
#include <vector>

#include "server/kb/items/dialog_definition_model.h"
#include "server/kb/items/item_id.h"

namespace kq {
struct tKqinstance;
}

namespace kq::kb {
struct TUSCObject;
}

namespace kq::dialogs {

// Fills `def` (owned by the caller) with a dialog that asks `item`: the
// default dialog for the item's kind, else a generated one. False, with
// `def` untouched, when the item is not found or has no object data.
bool PrepareDialogState(tKqinstance& kq, const kb::TItemId& item, TDialogDef& def);

// Copies the application's default dialog for the first of the type flags
// 0x20, 0x2, 0x8, 0x10 and 0x4 that `typeFlags` holds into `def`, and ties
// the untied entry controls of its top level that suit the item to `item`.
// False when the preferences, that flag or the dialog are missing.
bool UseDefaultItemDialog(tKqinstance& kq, uint32_t typeFlags, TDialogDef& def,
                          const kb::TItemId& item);

// Lays out a 296-wide dialog on `def`, set up with InitDialogDefinition: the
// item's question text, an entry control for its value type tied to `item`,
// and the buttons OK, Back and Exit, centred on the screen.
void BuildSingleItemDialog(kb::TUSCObject& obj, const kb::TItemId& item, TDialogDef& def);

// Sets each unknown boolean tied to a check box to false, unless the check
// box's property 68 is true. Over tab pages too.
void DefaultUncheckedBooleans(tKqinstance& kq, std::vector<TDialogControl>& controls);
// Gives each unknown multiple-selection item tied to a list, check box,
// radio button, hot spot or object list an empty selection. Over tab pages
// too.
void DefaultEmptyMultiSelections(tKqinstance& kq, std::vector<TDialogControl>& controls);

// Adds every item the dialog is tied to, as the item itself (identity C 0),
// to the displayed-item list.
void RegisterDisplayedItems(tKqinstance& kq, const TDialogDef& def);

// ComputeValidValues for the item, with the dialog when given.
void ComputeItemValidValues(tKqinstance& kq, const kb::TItemId& item, const TDialogDef* def);
// With `useDialog` the whole dialog is recomputed, else the asked item alone.
void RefreshDialogValidValues(tKqinstance& kq, const kb::TItemId& dialogItem, const TDialogDef* def,
                              const kb::TItemId& askedItem, bool useDialog);

// Records on the back stack every answer the tied items hold (values,
// selections, numbers, dates, array cells), so that going back twice loses
// none; an answer the client recorded in this step already is not repeated,
// and an item left without a value after an answer gave it one is recorded
// as cleared.
void RecordDialogAnswers(tKqinstance& kq, const TDialogDef& def);

}  // namespace kq::dialogs
