// Applications whose objects constrain one another, written by our own
// writers: list objects, objects whose decision tree tests other items,
// constraint procedures, and a generated network of any size for the tests
// and benchmarks of the constraint network.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/kb/items/item_id.h"
#include "server/kb/model/usc_types.h"
#include "tests/support/block_writer.h"

namespace kq::testing {

// A single-select list object with `values` values (ids 1..values).
kb::TUSCObject ListObject(const std::string& name, int32_t values = 2);
// A list object whose decision tree tests `tested` in order, one node below
// the other (each branch on value 1 goes one level down, value 2 ends), and
// whose valid values come from that tree (knowledge mode tree, constraint
// mode knowledge).
kb::TUSCObject TreeObject(const std::string& name, const std::vector<kb::TItemId>& tested);
void AddObjectBlock(ApplicationWriter& app, int32_t id, const kb::TUSCObject& obj,
                    bool multiSelect = false);
// A Basic-like procedure flagged as a constraint on `items` (whole items).
void AddConstraintProcedure(ApplicationWriter& app, int32_t id, const std::string& name,
                            const std::vector<int32_t>& items);

// A chain of `trees` tree objects (ids from 100001): tree i tests the list
// objects i and i + 1 (ids from 1), and, with `hub`, also the list object
// kNetworkHub. 2 * trees + 1 (+ 1) nodes.
inline constexpr int32_t kNetworkTreeBase = 100000;
inline constexpr int32_t kNetworkHub = 99999;
ApplicationWriter ChainNetworkApplication(int32_t trees, bool hub);

}  // namespace kq::testing
