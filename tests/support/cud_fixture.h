// An application whose exposed items have every value type configuration
// data carries: single- and multi-select lists with exposed value-level and
// object-level properties, a boolean, numbers, dates, and numeric and text
// arrays of the shapes 1x1, 1xn and nxm; plus one item that is not exposed.
#pragma once

#include <cstdint>

#include "server/engine/instance.h"
#include "tests/support/block_writer.h"

namespace kq::testing {

enum : int32_t {
  kCxColour = 201,    // list Red, Blue and a value with every special character;
                      // value prop Price (exposed), object prop Code (exposed),
                      // value prop Secret (not exposed)
  kCxOptions = 202,   // multi-select A, B, C; value prop Price (exposed)
  kCxRush = 203,      // boolean
  kCxQty = 204,       // numeric, 4 decimal places
  kCxDelivery = 205,  // date
  kCxUnset = 206,     // numeric, left unknown
  kCxDue = 207,       // date, left unknown
  kCxGrid = 208,      // 2 x 2 numbers, 3 decimal places
  kCxLabels = 209,    // 2 x 3 texts of 40 characters
  kCxRow = 210,       // 1 x 3 texts of 40 characters
  kCxMemo = 211,      // 1 x 1 text of any length
  kCxOne = 212,       // 1 x 1 number
  kCxHidden = 213,    // numeric, not exposed
  kCxPaid = 214,      // boolean, left unknown
};

// The value name of Colour that holds ' , ( ) [ ] = & < > % and a degree sign.
inline constexpr char kCxOddValue[] = "It's (a),[b]=&<>%\xB0";

ApplicationWriter CudApplication();

// Gives the exposed items of a loaded CudApplication values of every kind:
// texts with the special characters, quotes and line breaks, 15-digit and
// negative numbers; Unset and Due stay unknown.
void FillCudValues(tKqinstance& kq);

}  // namespace kq::testing
