// Dialog definition blocks: the record of a dialog item in the application
// file, read into a TDialogDef. The stored form changes with the block
// version: 257 adds control names, 258 the page flag, 259 the event flag of
// properties, 260 the property lists of tab pages.
//
// The bytes come from outside: every count and length is checked against
// what remains before anything is made of it, nesting of control lists and
// pages stops at kMaxControlNesting, and a stored control id 0 or a picture
// that is not a valid BMP image fails the read like a short one.
#pragma once

#include <cstdint>

#include "server/kb/items/dialog_definition_model.h"
#include "server/kb/store/record_reader.h"
#include "server/kb/upcalls.h"

namespace kq::dialogs {

inline constexpr uint32_t kDialogBlockNames = 257;
inline constexpr uint32_t kDialogBlockPageFlag = 258;
inline constexpr uint32_t kDialogBlockEvents = 259;
inline constexpr uint32_t kDialogBlockPageProps = 260;

// LoadDialogDefinition is declared with the calls from below
// (server/kb/upcalls.h): it finds the dialog's directory entry and reads its
// block with LoadDialogBlock.

// Reads one block from `src` into `def` (emptied first), applies the load
// fix-up and clears the changed byte. False at the first short read or bad
// field; `def` then holds what was read so far. Throws nothing.
bool LoadDialogBlock(TDialogDef& def, kb::TRecordSource& src);

// The load fix-up of a property list of a control of `kind` (0 for the
// dialog): the dialog gains InitialUpdates and WebPage when missing, list
// controls lose keys 16-18, kinds 5, 6, 8 and 9 key 16; then the controls of
// its control lists and tab pages are fixed up with their own kinds.
void FixUpPropertyList(TDialogPropList& list, uint8_t kind);

// Stored kind-mask bits 0-5 and 7-8 as the kindMask byte (bit 6 dropped).
uint8_t KindMaskFromStored(uint32_t stored);
uint32_t KindMaskToStored(uint8_t mask);

}  // namespace kq::dialogs
