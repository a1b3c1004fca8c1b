// The dialog description clients build their windows from: "V," and the
// dialog record, then one record per control of the flattened dialog, each
// record a kind code, the control id (from client version 3), a pair count
// and numbered (code, value) pairs. What a client of a given version reads
// decides which pairs and markers are written.
//
// Quoted texts may hold commas; every other field is raw. Names from the
// application that reach raw fields (item, procedure and control names) are
// quoted when they hold "," or ":", and face names lose those characters,
// so that a name can never shift the fields after it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "server/dialogs/dialog_info.h"
#include "server/kb/items/item_id.h"

namespace kq {
struct tKqinstance;
}

namespace kq::dialogs {

// Client kind codes, the first field of a control record.
enum : int32_t {
  kClientKindDialog = 0,
  kClientKindLabel = 1,
  kClientKindImage = 2,
  kClientKindList = 3,
  kClientKindNumeric = 4,
  kClientKindDate = 5,
  kClientKindButton = 6,
  kClientKindArray = 7,
  kClientKindHotSpot = 8,
  kClientKindCheckBox = 9,
  kClientKindRadio = 10,
  kClientKindArrayList = 11,
  kClientKindArea = 14,  // a button drawn as an area
  kClientKindUSCList = 15,
  kClientKindTabControl = 16,
};

// Value encoders.
std::string YesNoText(bool value);
// "$" and the four bytes low first, joined by ":"; a system colour
// 0xFF0000nn gives nn:0:0:255.
std::string ColourText(uint32_t colour);
// height:bold:italic:underline:strike-out:face.
std::string FontPairText(const TDialogFont& font);
// Appends the pairs 0 left, 1 top, 2 right, 3 bottom.
void WriteBoundsPairs(int32_t left, int32_t top, int32_t right, int32_t bottom, std::string& out);
// "43," and the page tag.
std::string TagPairText(uint32_t pageTag);
// A name for a raw field: unchanged, or quoted when it holds "," or ":".
std::string RawNameText(std::string_view name);
// The item's name for a raw field; empty for an empty identity or one that
// names nothing.
std::string ItemNameText(tKqinstance& kq, const kb::TItemId& id);
// An item id as the records hold it (the identity 0, id, 0).
std::string ItemNameText(tKqinstance& kq, uint32_t itemId);
// The quoted name of the object's value with that value id; empty when the
// object or the value does not exist.
std::string ValueNameText(tKqinstance& kq, const kb::TItemId& object, int32_t valueId);

// Appends the dialog record.
void WriteDialogPart(tKqinstance& kq, const TDialogInfoHeader& header, std::string& out);

// Appends the record of one control and returns true. Declines (false,
// nothing appended) for a control that is written only when tied and is not,
// and for a runtime type without a writer or a record of another type.
// `returnHandles` adds the picture handles to image records.
bool WriteControlInfo2(tKqinstance& kq, uint16_t runtimeType, const TDialogRecord& record,
                       std::string& out, bool returnHandles = false);

// The description of the dialog: all controls, or with `onlyDirty` only the
// changed ones and the tab controls that hold them. The caller of a loaded
// definition clears its changed marks afterwards (ClearDialogChangedMarks).
std::string BuildDialogInfo2(tKqinstance& kq, TDialogDef& def, bool returnHandles, bool onlyDirty);

}  // namespace kq::dialogs
