// Hierarchy definitions: the block from which the item table builds a
// hierarchy item and its root node.
#pragma once

#include <cstdint>
#include <string>

#include "server/kb/items/item_id.h"
#include "server/kb/store/record_reader.h"

namespace kq {
struct tKqinstance;
}

namespace kq::kb {

struct THierarchyDefinition {
  uint16_t version = 256;
  std::string name;     // at most 40
  std::string text100;  // at most 100
  uint64_t value1 = 0;
  std::string name1;  // at most 40
  uint64_t value2 = 0;
  std::string name2;  // at most 40
  TItemId root;       // the object at the top of the hierarchy
  uint8_t flag = 0;
};

void InitHierarchyDefinition(THierarchyDefinition& def);
// False at the first short read.
bool ReadHierarchyDefinition(TRecordSource& src, THierarchyDefinition& def);
// False when the id has no directory entry.
bool LoadHierarchyDefinition(tKqinstance& kq, int32_t id, THierarchyDefinition& def);

}  // namespace kq::kb
