// The hierarchy log: one entry per hierarchy node visited by a traversal,
// with the logged values of the node's object. The server object keeps it;
// the HIERARCHY functions of the command language read it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/commands/upcalls.h"
#include "server/dialogs/upcalls.h"
#include "server/kb/items/hierarchy_tree.h"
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

// Entries are only ever appended with the next serial and removed from the
// end, so their serials rise along the array.
struct tHierarchyLog {
  int32_t depth = 0;
  int32_t serialCounter = 0;
  std::vector<tHierarchyLogEntry> entries;  // entries[0] is entry 1
  // The entries are the walk of a pass that has ended: readable until the
  // next pass begins or the next node is logged, which start a log afresh.
  bool passEnded = false;
  int32_t count() const { return static_cast<int32_t>(entries.size()); }
};

// The readers of the HIERARCHY functions are declared in
// server/proclang/upcalls.h.
tHierarchyLog& GetHierarchyLog(tKqinstance& kq);
void InitHierarchyLog(tHierarchyLog& log);
void FreeHierarchyLog(tHierarchyLog& log);
// The log is the walk of the current pass: a pass begins with the log an
// ended pass left emptied (a log read in since stays), and its end marks the
// log as the ended pass's.
void BeginHierarchyLogPass(tKqinstance& kq);
void EndHierarchyLogPass(tKqinstance& kq);
// 1-based index of a new, empty entry at the log's current depth.
int32_t AddHierarchyLogEntry(tKqinstance& kq);
// 1-based index of a new integer record 0 with the name cut to 40.
int32_t AddLoggedProperty(tHierarchyLogEntry& entry, int32_t valueNumber, const std::string& name);
// The property of that name (case-sensitive) and value number, appended as an
// empty integer when absent; a text or list it held is emptied either way.
tLoggedProperty& FindOrAddLoggedProperty(tHierarchyLogEntry& entry, const std::string& name,
                                         int32_t valueNumber);
// The canonical form uses "." as decimal separator and dates as yyyy-mm-dd.
void FormatLoggedValue(const tLoggedProperty& property, bool canonical, std::string& text);
// The value as the configuration display shows it: FormatLoggedValue's
// locale form, with a list always in brackets ("[]" when empty).
std::string FormatConfigValue(const tLoggedProperty& property);
// The XML type attribute and one blank: type="float" .
void LoggedValueTypeAttribute(const tLoggedProperty& property, std::string& text);

// The traversal's levels: nodes are logged at the depth they are reached at.
void EnterHierarchyLevel(tKqinstance& kq);
void LeaveHierarchyLevel(tKqinstance& kq);

// Appends the entry of a selected node reached under `hierarchy` (the top
// hierarchy or one nested in it) at the current depth, with the node's
// logged properties; returns its serial.
int32_t LogHierarchyNode(tKqinstance& kq, const kb::TItemId& topHierarchy,
                         const kb::TItemId& hierarchy, const kb::THierarchyNode& node);
// Fills the entry of that serial afresh from the node's object: the
// object-level properties marked for logging, then the object's own value
// (records with an empty name, one per selected value) with the value-level
// properties marked for logging. Nothing when no entry has the serial or the
// object cannot be read.
void LogNodeProperties(tKqinstance& kq, const kb::TItemId& topHierarchy,
                       const kb::TItemId& hierarchy, int32_t serial,
                       const kb::THierarchyNode& node);
// Drops the entry of that serial and every later one (a node deselected on
// its way out takes its children's entries with it). Nothing when no entry
// has the serial.
void TruncateHierarchyLog(tKqinstance& kq, int32_t serial);

// ShowHierarchyDisplay and ShowExposedDisplay, the back ends of HIERARCHYSHOW
// and EXPOSEDSHOW, are declared with the command library's calls
// (server/commands/upcalls.h).

}  // namespace kq::inference
