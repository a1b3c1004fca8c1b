// Lists and values the configuration-data tests build by hand.
#pragma once

#include <string>
#include <vector>

#include "server/dialogs/cud_list.h"

namespace kq::dialogs {

// Leaves hasValue at its default; a caller that wants an entry without a value clears it
// afterwards, as ExampleCudList does for Notes.
inline TCudValue TextValue(const std::string& text, uint8_t type = cvValue) {
  TCudValue v;
  v.valueType = type;
  v.text = text;
  return v;
}

// Serves dates as well: with cvDate the number is a day count, where 45366 is 15 March 2024.
inline TCudValue NumberValue(double x, uint8_t type = cvNumber) {
  TCudValue v;
  v.valueType = type;
  v.number = x;
  return v;
}

inline TCudValue NamesValue(const std::vector<std::string>& names) {
  TCudValue v;
  v.valueType = cvValues;
  v.values.mode = kb::kValueListNames;
  for (const std::string& n : names) kb::AddToValueList(v.values, 0, n, 0);
  return v;
}

// Keeps the address of the cells, so the vector must live until AddCudEntry has taken the value.
// Cells lie column by column: {1, 2, 3, 4} in a 2 x 2 array has 1, 3 as its first row.
inline TCudValue NumberArray(uint32_t rows, uint32_t columns, const std::vector<double>& cells) {
  TCudValue v;
  v.valueType = cvNumberArray;
  v.dim1 = rows;
  v.dim2 = columns;
  v.numberCells = &cells;
  return v;
}

// Follows the same lifetime and cell order rules as NumberArray.
inline TCudValue TextArray(uint32_t rows, uint32_t columns, uint32_t length,
                           const std::vector<std::string>& cells) {
  TCudValue v;
  v.valueType = cvTextArray;
  v.textLength = length;
  v.dim1 = rows;
  v.dim2 = columns;
  v.textCells = &cells;
  return v;
}

inline std::string ValueNames(const TCudEntry& e) {
  std::string out;
  for (const kb::TValueListEntry& v : e.values.entries) out += (out.empty() ? "" : "|") + v.name;
  return out;
}

// The configuration of the text form's example: Colour Red with the
// value-level Price 10, Options A and B, Rush true, Qty 2.5, Delivery
// 15 March 2024, Notes without a value and a 2 x 2 Grid of 1, 2, 3, 4.
inline const TCudList& ExampleCudList() {
  // Built once, on first use, and shared. A test that wants more entries copies it first.
  static const TCudList list = [] {
    TCudList l;
    const int32_t colour = AddCudEntry(l, "Colour", 0, TextValue("Red"));
    // AddCudEntry returns a position counted from 1, hence the minus one.
    AddCudEntry(l.entries[colour - 1].properties, "Price", 1, NumberValue(10));
    AddCudEntry(l, "Options", 0, NamesValue({"A", "B"}));
    TCudValue rush;
    rush.valueType = cvBoolean;
    rush.boolean = true;
    AddCudEntry(l, "Rush", 0, rush);
    AddCudEntry(l, "Qty", 0, NumberValue(2.5));
    AddCudEntry(l, "Delivery", 0, NumberValue(45366, cvDate));
    TCudValue notes = TextValue("", cvText);
    notes.hasValue = false;
    AddCudEntry(l, "Notes", 0, notes);
    const std::vector<double> grid = {1, 2, 3, 4};
    AddCudEntry(l, "Grid", 0, NumberArray(2, 2, grid));
    return l;
  }();
  return list;
}

}  // namespace kq::dialogs
