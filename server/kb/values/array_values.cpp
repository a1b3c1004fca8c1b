// The family of array cells (kind 2). Cells are stored column by column;
// text cells have a fixed width of textLength + 1 bytes, except a single text
// cell of any length.
#include <algorithm>
#include <cstring>

#include "server/kb/store/app_file_state.h"
#include "server/kb/store/app_options.h"
#include "server/kb/values/item_values_common.h"
#include "server/kb/values/item_values_write.h"
#include "server/kb/values/value_families.h"

namespace kq::kb::detail {
namespace {

// Cell index of an array reference already checked to be in range.
size_t CellIndex(const TItemEntry& e, const TItemRef& ref) {
  // Rows and columns count from 1. With 3 rows, row 2 of column 2 is cell 1 * 3 + 1 = 4.
  return static_cast<size_t>(ref.column - 1) * static_cast<size_t>(e.rows) +
         static_cast<size_t>(ref.row - 1);
}

bool IsSingleTextCell(const TItemEntry& e) {
  // Both conditions are needed: with a non-zero textLength the cell lives in the fixed-width
  // buffer like the others.
  return e.arrayShape == kArraySingleText && e.textLength == 0;
}

}  // namespace

bool ReadArrayNumber(tKqinstance& kq, const TItemRef& ref, double& number) {
  TItemEntry* e = GetItemEntry(kq, ref.item);
  if (!e || !(e->typeFlags & kTypeNumericArray) || !IsArrayRefInRange(kq, ref)) return false;
  TInstanceSlot& slot = GetInstanceSlot(*e, ref);
  const size_t i = CellIndex(*e, ref);
  // Guards against a slot whose storage is smaller than the item's shape implies; `number` is then
  // left untouched.
  if (i >= slot.numbers.size()) return false;
  number = slot.numbers[i];
  return true;
}

bool ReadArrayText(tKqinstance& kq, const TItemRef& ref, std::string& text) {
  TItemEntry* e = GetItemEntry(kq, ref.item);
  if (!e || !(e->typeFlags & kTypeTextArray) || !IsArrayRefInRange(kq, ref)) return false;
  TInstanceSlot& slot = GetInstanceSlot(*e, ref);
  if (IsSingleTextCell(*e)) {
    // A cell never set or since cleared reads as an empty text and still counts as a success.
    text = slot.singleText.value_or("");
    return true;
  }
  const size_t width = static_cast<size_t>(e->textLength) + 1;
  // With textLength 10 each cell takes 11 bytes, so cell 4 occupies bytes 44 to 54.
  const size_t start = CellIndex(*e, ref) * width;
  if (start + width > slot.texts.size()) return false;
  const char* cell = slot.texts.data() + start;
  // The search is limited to the cell's text part, so a missing NUL cannot run the read into the
  // next cell.
  text.assign(cell, strnlen(cell, width - 1));
  return true;
}

int32_t ReadArrayMaxLength(tKqinstance& kq, const TItemRef& ref) {
  TItemEntry* e = GetItemEntry(kq, ref.item);
  if (!e) return 0;
  // A single cell has textLength 0, which would read as no room at all, so a large limit is
  // reported instead.
  return IsSingleTextCell(*e) ? 1000000 : e->textLength;
}

uint8_t ReadArrayDecimalPlaces(tKqinstance& kq, const TItemRef& ref) {
  TItemEntry* e = GetItemEntry(kq, ref.item);
  return e ? e->decimals : 0;
}

void WriteArrayNumber(tKqinstance& kq, const TItemRef& ref, double value) {
  TItemEntry* e = GetItemEntry(kq, ref.item);
  if (!e || !(e->typeFlags & kTypeNumericArray) || !IsArrayRefInRange(kq, ref)) return;
  TInstanceSlot& slot = GetInstanceSlot(*e, ref);
  const size_t i = CellIndex(*e, ref);
  if (i >= slot.numbers.size()) return;
  // Unless precision is for display only, the value is rounded to the item's decimals on storing,
  // and a later read returns the rounded number.
  slot.numbers[i] = IsDisplayOnlyPrecision(AppFile(kq).header.options)
                        ? value
                        : RoundToDecimals(e->decimals, value);
}

void WriteArrayText(tKqinstance& kq, const TItemRef& ref, std::string_view text) {
  TItemEntry* e = GetItemEntry(kq, ref.item);
  if (!e || !(e->typeFlags & kTypeTextArray) || !IsArrayRefInRange(kq, ref)) return;
  TInstanceSlot& slot = GetInstanceSlot(*e, ref);
  if (IsSingleTextCell(*e)) {
    slot.singleText = std::string(text);
    return;
  }
  const size_t width = static_cast<size_t>(e->textLength) + 1;
  const size_t start = CellIndex(*e, ref) * width;
  if (start + width > slot.texts.size()) return;
  // Longer texts are cut without notice: with textLength 3, "abcdef" is stored as "abc".
  const size_t n = std::min(text.size(), width - 1);
  std::memcpy(slot.texts.data() + start, text.data(), n);
  // At least one byte is left here, so the cell always ends in a NUL, and the rest of a longer
  // earlier text is wiped.
  std::memset(slot.texts.data() + start + n, 0, width - n);
}

// Clears the whole array; the row and column of the reference play no part.
void ClearArrayValue(tKqinstance& kq, const TItemRef& ref) {
  TItemEntry* e = GetItemEntry(kq, ref.item);
  if (!e) return;
  GetInstanceSlot(*e, ref);  // raises for an instance the item does not have
  TInstanceSlot& slot = e->data;
  if (IsSingleTextCell(*e)) {
    slot.singleText.reset();
    return;
  }
  // Cells are overwritten in place and the buffers keep their size, because the readers and
  // writers refuse any cell beyond it.
  std::fill(slot.numbers.begin(), slot.numbers.end(), 0.0);
  std::fill(slot.texts.begin(), slot.texts.end(), '\0');
}

}  // namespace kq::kb::detail
