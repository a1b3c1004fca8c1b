#include "server/dialogs/cud_apply.h"

#include <exception>

#include "server/dialogs/dialog_def.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/value_list.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"

namespace kq::dialogs {

void ExpandDialogItemIds(tKqinstance& kq, kb::TItemIdList& ids) {
  kb::TItemIdList expanded;
  for (const kb::TItemId& id : ids) {
    kb::TItemRef ref;
    const TDialogDef* dialog = nullptr;
    if (kb::FindItemById(kq, id, ref) && (kb::GetItemTypeFlags(kq, ref) & kb::kTypeDialog))
      dialog = kb::GetDialogById(kq, id);
    if (!dialog) {
      kb::AddItemId(expanded, id, true);
      continue;
    }
    kb::TItemIdList tied;
    CollectDialogTiedItems(*dialog, tied);
    for (const kb::TItemId& item : tied) kb::AddItemId(expanded, item, true);
  }
  ids = std::move(expanded);
}

void ApplyCudList(tKqinstance& kq, const TCudList& list, const kb::TItemIdList& ids,
                  bool clearPromptFor) {
  for (const kb::TItemId& id : ids) {
    kb::TItemRef ref;
    if (!kb::FindItemById(kq, id, ref)) continue;
    std::string name;
    kb::GetItemName(kq, ref, name);
    int32_t index = FindCudEntry(list, name);
    if (index == 0) continue;
    const TCudEntry& entry = list.entries[index - 1];
    try {
      const uint32_t flags = kb::GetItemTypeFlags(kq, ref);
      if (entry.valueType == kCudValueList) {
        kb::TValueList values;
        values.mode = kb::kValueListNames;
        for (const TCudValue& v : entry.values) kb::AddToValueList(values, 0, v.name, 0);
        std::string refused;
        kb::AssignUSCValuesWithErrors(kq, ref, values, clearPromptFor, refused);
      } else if (entry.text.empty()) {
        // An unknown value in the list leaves the item as it is.
      } else if (flags & kb::kTypeList) {
        kb::TrySetUSCValue(kq, ref, entry.text, 0, clearPromptFor, nullptr);
      } else if (flags & kb::kTypeBoolean) {
        kb::SetBooleanValue(kq, ref, entry.text == "TRUE", clearPromptFor);
      } else if (flags & (kb::kTypeNumeric | kb::kTypeDate)) {
        kb::SetNumericValue(kq, ref, clearPromptFor, false, entry.number);
      } else {
        kb::SetValueFromText(kq, ref, entry.text, clearPromptFor);
      }
    } catch (const std::exception&) {
      // The item keeps the value it had.
    }
  }
}

}  // namespace kq::dialogs
