// A small bicycle for the hierarchy exchange tests: Bike (a list whose base
// class is Vehicle, with a logged Weight and a logged Colour of each value)
// holds Frame (numeric) and Lights (boolean); the hierarchy BikeParts starts
// at Bike; Memo and Pick are text variables.
#pragma once

#include <string>
#include <vector>

#include "server/inference/hierarchy_log.h"
#include "server/kb/items/item_id.h"
#include "tests/support/block_writer.h"

namespace kq::inference::testing {

enum : int32_t {
  kXBike = 100,
  kXFrame = 101,
  kXLights = 102,
  kXVehicle = 103,
  kXBikeParts = 110,
  kXMemo = 120,
  kXPick = 121,
};

kq::testing::ApplicationWriter ExchangeApplication();

// The log, one line per entry: depth, hierarchy, node, its item's second
// integer, base class, value type, then name#valueNumber=canonical text of
// each record.
std::vector<std::string> ExchangeLogLines(const tHierarchyLog& log);

}  // namespace kq::inference::testing
