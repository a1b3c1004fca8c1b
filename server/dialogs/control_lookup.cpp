/*
 * Turns a dialog reference or a textual path into a control and answers a question about it. Both
 * functions go from the reference to its item entry, then by the entry's id to the dialog
 * definition, and give up at the first step that yields nothing.
 */
#include "server/dialogs/control_lookup.h"

#include <algorithm>

#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_props.h"
#include "server/dialogs/upcalls.h"
#include "server/kb/items/item_table.h"
#include "server/proclang/arguments.h"
#include "server/proclang/proc_context.h"

namespace kq::dialogs {

int32_t FindDialogControlByName(tKqinstance& kq, const kb::TItemRef& dialogRef,
                                std::string_view name) {
  if (dialogRef.kind != kb::kRefDialog) return -1;
  kb::TItemEntry* entry = kb::GetItemEntry(kq, dialogRef.item);
  TDialogDef* def = entry ? kb::GetDialogById(kq, entry->id) : nullptr;
  return def ? FindControlIdByName(*def, name) : -1;
}

// Clears multiLine before the first check, so it is set even on false; false alone does not tell a
// hidden control from a missing one.
bool GetDialogControlState(tKqinstance& kq, std::string_view path, int16_t& multiLine) {
  multiLine = 0;
  if (!com::IsApplicationLoaded(kq)) return false;
  proclang::tProcContext context;
  proclang::InitProcContext(context, kb::TItemId{}, proclang::kPlainCallEvent, nullptr);
  kb::tError error;
  kb::TItemRef ref;
  uint32_t flags = 0;
  // The length is 16 bits wide, so a longer path is cut at 65535; a plain cast would turn 65536
  // into 0.
  const uint16_t length = static_cast<uint16_t>(std::min<size_t>(path.size(), 65535));
  if (!proclang::ResolveVariable(kq, path.data(), length, context, ref, flags, error)) return false;
  if (ref.kind != kb::kRefDialog) return false;
  kb::TItemEntry* entry = kb::GetItemEntry(kq, ref.item);
  TDialogDef* def = entry ? kb::GetDialogById(kq, entry->id) : nullptr;
  if (!def) return false;
  TDialogPropList* props = GetControlProps(*def, kb::GetRefDialogControl(ref));
  if (!props) return false;
  multiLine = GetBooleanProp(*props, kKeyMultiLine, false) ? -1 : 0;
  return GetBooleanProp(*props, kKeyVisible, false);
}

}  // namespace kq::dialogs
