/*
 * Looks up display names for ids, giving an empty string rather than an error when there is
 * nothing to name.
 */
#include "server/dialogs/description_names.h"

#include "server/kb/items/item_table.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"

namespace kq::dialogs {

std::string ItemNameOf(tKqinstance& kq, const kb::TItemId& id) {
  std::string name;
  if (!kb::IsEmptyItemId(id)) kb::GetItemNameById(kq, id, name);
  return name;
}

std::string ItemNameOf(tKqinstance& kq, uint32_t itemId) {
  if (itemId == 0) return {};
  return ItemNameOf(kq, kb::TItemId{0, static_cast<int32_t>(itemId), 0});
}

std::string TiedValueName(tKqinstance& kq, const kb::TItemId& object, int32_t valueId) {
  kb::TItemRef ref;
  if (kb::IsEmptyItemId(object) || !kb::FindItemById(kq, object, ref)) return {};
  // The object's data is used only while this holder lives; the result is a string of its own.
  kb::ScopedObjectData obj(kq, ref);
  if (!obj) return {};
  // Positions are 1-based, so 0 means not found.
  const int32_t n = kb::FindUSCValueById(*obj.get(), valueId);
  if (n < 1 || n > obj->valueCount) return {};
  return kb::GetUSCValueName(*obj.get(), n).substr(0, kb::kItemNameMax);
}

}  // namespace kq::dialogs
