// The hierarchy log: one entry per hierarchy node visited by a traversal,
// with the logged values of the node's object. The server object keeps it;
// the HIERARCHY functions of the command language read it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/commands/upcalls.h"
#include "server/kb/items/item_id.h"
#include "server/proclang/upcalls.h"

namespace kq {
struct tKqinstance;
}

namespace kq::inference {

// Types of logged values.
enum : uint8_t {
  kLoggedInt = 0,
  kLoggedFloat = 1,
  kLoggedBool = 2,
  kLoggedDate = 3,
  kLoggedText = 4,
  kLoggedList = 5,
};

struct tLoggedProperty {
  std::string name;         // empty for a record that carries a value's own text
  int32_t valueNumber = 0;  // 0: a property of the node's object; n: of its n-th value
  uint8_t type = kLoggedInt;
  int32_t intValue = 0;
  bool boolValue = false;
  uint8_t decimals = 0;  // float and date
  double number = 0;     // float and date
  std::string text;
  std::vector<std::string> list;
};

struct tHierarchyLogEntry {
  std::string hierarchyName;
  kb::TItemId nodeItem;
  int32_t serial = 0;
  int32_t depth = 0;
  std::string nodeName;
  uint8_t valueType = 0;  // 0 list, 1 numeric, 2 date, 3 boolean
  std::vector<tLoggedProperty> props;
  std::string baseClassName;  // at most 50
};

struct tHierarchyLog {
  int32_t depth = 0;
  int32_t serialCounter = 0;
  std::vector<tHierarchyLogEntry> entries;  // entries[0] is entry 1
  int32_t count() const { return static_cast<int32_t>(entries.size()); }
};

// The readers of the HIERARCHY functions are declared in
// server/proclang/upcalls.h.
tHierarchyLog& GetHierarchyLog(tKqinstance& kq);
void InitHierarchyLog(tHierarchyLog& log);
void FreeHierarchyLog(tHierarchyLog& log);
// 1-based index of a new, empty entry at the log's current depth.
int32_t AddHierarchyLogEntry(tKqinstance& kq);
// 1-based index of a new integer record 0 with the name cut to 40.
int32_t AddLoggedProperty(tHierarchyLogEntry& entry, int32_t valueNumber, const std::string& name);
// The canonical form uses "." as decimal separator and dates as yyyy-mm-dd.
void FormatLoggedValue(const tLoggedProperty& property, bool canonical, std::string& text);

}  // namespace kq::inference
