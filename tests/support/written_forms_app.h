// An application whose exposed items hold the values that configuration
// texts find hard to carry back: text cells that are empty, a lone
// apostrophe, a comma, a double quote or blanks at their ends; value names
// holding a comma or an apostrophe; a date and a numeric array; a number
// left unknown. Its agenda shows the dialog Order, so a thin client stops
// there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/engine/instance.h"
#include "tests/support/block_writer.h"

namespace kq::testing {

enum : int32_t {
  kWfColour = 21,    // list: Red, "C, dark", "Rosé"
  kWfOptions = 22,   // multi-select: A, "C, dark", "O'Neil", "Été"
  kWfDelivery = 23,  // date
  kWfGrid = 24,      // 2 x 2 numbers, 2 decimal places
  kWfCells = 25,     // 1 x 6 texts of 40 characters
  kWfMemo = 26,      // 1 x 1 text of any length
  kWfQty = 27,       // numeric, left unknown
  kWfSaved = 28,     // 1 x 1 text of any length, not exposed
  kWfUnknown = 29,   // 1 x 1 text of any length, not exposed
  kWfScratch = 30,   // 1 x 1 text of any length, not exposed
  kWfOrder = 31,     // dialog
};

// The cells Cells holds after FillWrittenForms, in column order.
const std::vector<std::string>& WrittenFormsCells();
// The value names Options holds after FillWrittenForms.
const std::vector<std::string>& WrittenFormsOptions();

ApplicationWriter WrittenFormsApplication();

// Colour "C, dark"; Options as WrittenFormsOptions; Delivery 15 March 2024;
// Grid (1,1)=1 (2,1)=2 (1,2)=3 (2,2)=4.5; Cells as WrittenFormsCells; Memo a
// lone apostrophe.
void FillWrittenForms(tKqinstance& kq);
// Other values everywhere: Colour Red, Options A only, Delivery 1 January
// 2000, Grid all 9, every cell and Memo "x".
void ChangeWrittenForms(tKqinstance& kq);

}  // namespace kq::testing
