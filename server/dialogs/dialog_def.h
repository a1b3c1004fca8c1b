// Controls and tab pages of dialog definitions: adding controls with ids and
// names unique in the whole dialog, finding them (on the pages of tab
// controls too), and copying and freeing whole definitions.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string_view>
#include <vector>

#include "server/inference/upcalls.h"
#include "server/kb/items/dialog_definition_model.h"
#include "server/kb/upcalls.h"

namespace kq::dialogs {

// FreeDialogDefinition, GetControlProps, FindControlIdByName and FindProperty
// are declared with the calls from below (server/kb/upcalls.h).

// Walks over controls stop this deep in tab pages; deeper controls are not
// seen (the block reader refuses such dialogs).
inline constexpr int kMaxControlNesting = 32;

// Coordinates and sizes come from files: sums of them saturate at the 32-bit
// limits instead of overflowing.
inline int32_t SaturateToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Appends a control to `list` and returns its id. Id 0 asks for the lowest
// id from 1 not used in the dialog, and an empty name for "control" plus the
// lowest number not used; both need the dialog's root property list, and give
// -1 when it has no control list. Id 0 without `rootProps` throws
// std::invalid_argument. Nothing is added when -1 is returned.
int32_t AddControl(TDialogPropList* rootProps, std::vector<TDialogControl>& list, int32_t id,
                   std::string_view name, uint8_t kind);
bool ControlIdExists(const std::vector<TDialogControl>& controls, int32_t id);
TDialogControl* FindControlRecord(std::vector<TDialogControl>& controls, int32_t id);
// Names compare after trimming blanks and control characters, without regard
// to case; the first 40 characters of `name` count. -1 for an empty name or
// when none matches.
int32_t FindControlIdByNameInList(const std::vector<TDialogControl>& controls,
                                  std::string_view name);
void FreeControlList(std::vector<TDialogControl>& controls);
// Appends a page with its two event properties; returns its 1-based position.
int32_t AddTabPage(std::vector<TDialogTabPage>& pages, std::string_view caption);
void FreeTabPages(std::vector<TDialogTabPage>& pages);

// The pages of a tab control (kind 13 with a tab-sheets property 59), or
// nullptr.
std::vector<TDialogTabPage>* TabPagesOf(TDialogControl& control);
const std::vector<TDialogTabPage>* TabPagesOf(const TDialogControl& control);

void CopyPropertyList(const TDialogPropList& source, TDialogPropList& target);
void CopyControlList(const std::vector<TDialogControl>& source,
                     std::vector<TDialogControl>& target);
void CopyDialogDefinition(const TDialogDef& source, TDialogDef& target);

// The control with that id (controls on tab pages included), or nullptr.
TDialogControl* FindControl(TDialogDef& def, int32_t controlId);
// The property list of the control with the id in `controls` or on the pages
// of its tab controls, or nullptr.
TDialogPropList* FindControlProps(std::vector<TDialogControl>& controls, int32_t id);

// Where a control sits: the list that holds it (the dialog's or a page's)
// and its 1-based position there; nullptr and 0 for id 0 or when absent.
struct TControlSlot {
  std::vector<TDialogControl>* list = nullptr;
  int32_t position = 0;
};
TControlSlot FindControlSlot(TDialogDef& def, int32_t controlId);

// CollectDialogTiedItems is declared with the calls of inference
// (server/inference/upcalls.h).
// The walk behind it: appends the items of `list` not yet in `ids`.
void CollectTiedItemIds(const TDialogPropList& list, kb::TItemIdList& ids);

// Changed marks tell the next description which controls to send again.
void MarkControlChanged(TDialogDef& def, int32_t controlId);
void ClearControlMarks(std::vector<TDialogControl>& controls);
// Called once the dialog has been described to the client.
void ClearDialogChangedMarks(TDialogDef& def);

}  // namespace kq::dialogs
