// A small application for the value readers and writers: a list object with
// value-level properties, a multi-select list, a boolean, a numeric object with
// two decimal places, text and number arrays, a hierarchy and a table.
#pragma once

#include <cstdint>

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
};

ApplicationWriter ValueApplication();

}  // namespace kq::testing
