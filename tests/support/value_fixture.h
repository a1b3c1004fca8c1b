// A small application for the value readers and writers: a list object with
// value-level properties, a multi-select list, a boolean, a numeric object with
// two decimal places, text and number arrays, a hierarchy and a table.
#pragma once

#include <cstdint>

#include "server/kb/items/dialog_definition_model.h"
#include "tests/support/block_writer.h"

namespace kq::testing {

enum : int32_t {
  kVxCar = 70,       // list Red, Blue, Green; value props Price, Colour, Light, Tags
  kVxExtras = 71,    // multi-select list Roof, Tow, Rack
  kVxElectric = 72,  // boolean; value prop Range (integer): 300 for true, 0 for false
  kVxSize = 73,      // numeric, 2 decimal places
  kVxLabels = 74,    // 2 x 3 texts of 5 characters
  kVxNote = 75,      // 1 x 1 text of any length
  kVxGrid = 76,      // 2 x 2 numbers, 1 decimal place
  kVxTree = 77,      // hierarchy rooted at Car
  kVxParts = 78,     // database table
  kVxForm = 79,      // dialog
  kVxBoat = 80,      // list Ann, Bea, Cat; properties of every type at both levels
  kVxDocks = 81,     // database table whose connection text is not a DSN
};

ApplicationWriter ValueApplication();

// Keys and control ids of the definition of the dialog Form.
enum : int32_t {
  kFxTitleKey = 1,    // the dialog's own string property "Title"
  kFxPick = 5,        // control with a property of every type
  kFxTabs = 6,        // tab control with the pages First and Second
  kFxInner = 8,       // control on page Second
  kFxIntKey = 10,     // integer 7
  kFxRealKey = 11,    // real 2.5
  kFxTextKey = 12,    // string "hello"
  kFxColourKey = 13,  // colour 0x00FF00
  kFxChoiceKey = 30,  // choices One, Two, Three; Two selected
  kFxTiedKey = 40,    // tied item Car
  kFxListKey = 41,    // a control list (type 8)
};

// Fills the definition of Form: properties of every type on control Pick
// (Visible is key 25, the value property key 47 with the text "v"), a tab
// control whose second page holds control Inner.
void ValueDialog(dialogs::TDialogDef& def);

}  // namespace kq::testing
