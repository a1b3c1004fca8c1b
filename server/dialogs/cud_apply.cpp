/*
 * Sets items from the entries of a CUD list. One walk serves both apply functions: it pairs
 * entries with items, starting either from a list of ids or from the entries' own names, and hands
 * each pair to a routine that picks the setter by the entry's value type. A collector passed along
 * the walk decides whether refusals are gathered as text, which can then be written to a target
 * item. Separately, dialogs in an id list can be expanded into the items tied to their controls.
 */
#include "server/dialogs/cud_apply.h"

#include <algorithm>
#include <exception>

#include "server/dialogs/dialog_def.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/value_list.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"

namespace kq::dialogs {

void ExpandDialogItemIds(tKqinstance& kq, kb::TItemIdList& ids) {
  for (size_t position = 0; position < ids.size();) {
    const kb::TItemId id = ids[position];
    kb::TItemRef ref;
    const TDialogDef* dialog = nullptr;
    if (kb::FindItemById(kq, id, ref) && (kb::GetItemTypeFlags(kq, ref) & kb::kTypeDialog))
      dialog = kb::GetDialogById(kq, id);
    if (!dialog) {
      ++position;
      continue;
    }
    kb::TItemIdList tied;
    CollectDialogTiedItems(*dialog, tied);
    for (const kb::TItemId& item : tied) kb::AddItemId(ids, item, true);
    // The tied items were added at the end, so this loop still reaches them and expands dialogs
    // among them. The erase moves the next id into this position, which is why it does not
    // advance: [D, A] with D tied to A and B becomes [A, B], and A is looked at next.
    ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(position));
  }
}

namespace {

// State of one walk. With collecting off, Add does nothing; withTarget also selects the setters
// that report refused names.
struct Collector {
  bool collecting = false;
  bool withTarget = false;
  std::string text;
  void Add(std::string_view line) {
    if (!collecting || line.empty()) return;
    if (!text.empty()) text += "\r\n";
    text += line;
  }
};

void ApplyArray(tKqinstance& kq, const kb::TItemRef& ref, const TCudEntry& e) {
  int32_t rows = 0, columns = 0;
  if (!kb::GetRefArrayDims(kq, ref, rows, columns)) return;
  const bool whole = e.valueType == cvTextArray && e.textLength == kCudWholeText;
  // Only the cells inside both the entry's and the item's dimensions.
  const uint32_t r =
      whole ? 1 : std::min<uint32_t>(e.dim1, static_cast<uint32_t>(std::max(rows, 0)));
  const uint32_t c =
      whole ? 1 : std::min<uint32_t>(e.dim2, static_cast<uint32_t>(std::max(columns, 0)));
  for (uint32_t i = 1; i <= r; ++i)
    for (uint32_t j = 1; j <= c; ++j) {
      // Cells lie column by column, with the entry's own first dimension as the stride even when
      // the item has fewer rows: in a 3 x 2 entry, cell (2, 2) is at 1 * 3 + 1 = 4. Using the
      // clipped row count would pick wrong cells. A whole text fills only cell (1, 1), index 0.
      const size_t index = static_cast<size_t>(j - 1) * e.dim1 + (i - 1);
      kb::TItemRef cell = ref;
      kb::SetRefArrayCell(cell, static_cast<int32_t>(i), static_cast<int32_t>(j));
      if (e.valueType == cvNumberArray) {
        if (index < e.numberCells.size())
          kb::SetNumericValue(kq, cell, true, false, e.numberCells[index]);
      } else if (index < e.textCells.size()) {
        kb::SetValueFromText(kq, cell, e.textCells[index], true);
      }
    }
}

void ApplyEntry(tKqinstance& kq, const kb::TItemRef& ref, const TCudEntry& e, Collector& errors) {
  try {
    if (!e.hasValue) {
      kb::ClearItemValue(kq, ref);
      return;
    }
    // A value the reader could not read leaves the item as it is.
    const bool unreadable =
        !e.text.empty() && (e.valueType == cvBoolean || e.valueType == cvNumber ||
                            e.valueType == cvDate || e.valueType == cvNumberArray);
    if (unreadable) {
      // An unreadable number is noted by any collecting walk, the other types only when there is a
      // target.
      if (e.valueType == cvNumber || errors.withTarget) errors.Add(e.name + "\t" + e.text);
      return;
    }
    switch (e.valueType) {
      case cvValue: {
        const std::string name = e.text.substr(0, kCudNameMax);
        if (errors.withTarget) {
          std::string refused;
          kb::SetUSCValueWithErrors(kq, ref, name, 0, true, nullptr, refused);
          errors.Add(refused);
        } else {
          kb::SetUSCValue(kq, ref, name, 0, true, nullptr);
        }
        break;
      }
      case cvValues:
        if (errors.withTarget) {
          std::string refused;
          kb::AssignUSCValuesWithErrors(kq, ref, e.values, true, refused);
          errors.Add(refused);
        } else {
          kb::AssignUSCValues(kq, ref, e.values, true);
        }
        break;
      case cvBoolean:
        kb::SetBooleanValue(kq, ref, e.boolean != 0, true);
        break;
      case cvNumber:
        // The entry's empty mark counts only in a walk that does not collect; a collecting walk
        // passes false.
        kb::SetNumericValue(kq, ref, true, e.emptyNumber && !errors.collecting, e.number);
        break;
      case cvText:
        kb::SetValueFromText(kq, ref, e.text, true);
        break;
      case cvDate:
        // Date 0 is how an unknown date is listed and written: it stays
        // unknown rather than becoming 30 December 1899.
        if (e.number == 0)
          kb::ClearItemValue(kq, ref);
        else
          kb::SetNumericValue(kq, ref, true, false, e.number);
        break;
      case cvNumberArray:
      case cvTextArray:
        ApplyArray(kq, ref, e);
        break;
      default:
        break;
    }
  } catch (const std::exception&) {
    // The item keeps what the setter left; the walk goes on.
  }
}

void ApplyWalk(tKqinstance& kq, const TCudList& list, const kb::TItemIdList& ids, bool restrict,
               Collector& errors) {
  if (restrict) {
    for (const kb::TItemId& id : ids) {
      kb::TItemRef ref;
      if (!kb::FindItemById(kq, id, ref)) continue;
      std::string name;
      kb::GetItemName(kq, ref, name);
      if (const TCudEntry* e = GetCudEntry(list, name, -1)) ApplyEntry(kq, ref, *e, errors);
    }
    return;
  }
  for (const TCudEntry& entry : list.entries) {
    // The lookup by name decides which entry is applied, so for a repeated name it need not be the
    // one the loop stands on.
    const TCudEntry* e = GetCudEntry(list, entry.name, -1);
    kb::TItemRef ref;
    if (!e || !kb::FindItemByName(kq, nullptr, e->name, ref)) continue;
    ApplyEntry(kq, ref, *e, errors);
  }
}

}  // namespace

void ApplyCudList(tKqinstance& kq, const TCudList& list, const kb::TItemIdList& ids,
                  bool restrict) {
  Collector none;
  ApplyWalk(kq, list, ids, restrict, none);
}

void ApplyCudListToItem(tKqinstance& kq, const TCudList& list, const kb::TItemIdList& ids,
                        std::string_view targetName, const kb::TItemRef& targetRef, bool restrict) {
  Collector errors;
  errors.collecting = true;
  errors.withTarget = !targetName.empty();
  ApplyWalk(kq, list, ids, restrict, errors);
  // A restricted walk drops its collected text. Otherwise the target is written last, even with an
  // empty text, replacing what the walk may have put there.
  if (restrict) return;
  try {
    kb::SetValueFromText(kq, targetRef, errors.text, true);
  } catch (const std::exception&) {
    // a target that takes no text keeps its value
  }
}

}  // namespace kq::dialogs
