// The records of the object model: a user-defined ("USC") object with its
// typed properties, groups, enumerations, values, case table, decision tree,
// events, methods and children, and the runtime value state that objects and
// value-level properties carry. Byte layouts matter only in application files;
// in memory the records own their parts through standard containers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "server/kb/items/item_id.h"
#include "server/kb/store/compiled_program.h"

namespace kq::kb {

// Value kinds of objects, runtime values and case columns.
enum : uint8_t {
  kValueList = 0,
  kValueNumeric = 1,
  kValueDate = 2,
  kValueBoolean = 3,
};

// Property types.
enum : uint8_t {
  kPropInteger = 0,
  kPropFloat = 1,
  kPropBoolean = 2,
  kPropDate = 3,
  kPropString = 4,
  kPropEnum = 5,
  kPropTiedItem = 6,
  kPropPropRef = 7,
};

// Property flag bits.
enum : uint8_t {
  kPropFlagNoInstance = 1,  // no instance data, no pattern-match default
  kPropFlagStored2 = 2,
  kPropFlagSystem = 4,
  kPropFlagStored8 = 8,  // set on HOW text and tied procedure/report/task
};

// Comparison kinds of numeric case cells, tree branches and pattern matching.
enum : uint8_t {
  kCompareLess = 0,
  kCompareGreaterEqual = 1,
  kCompareLessEqual = 2,
  kCompareGreater = 3,
  kCompareEqual = 4,
  kCompareNotEqual = 5,
  kCompareBetween = 10,
};

// The runtime state of an object or of a value-level property. The list,
// boolean and numeric fields are kept side by side; `kind` says which apply.
struct tRuntimeValue {
  uint8_t known = 0;
  uint8_t promptFor = 0;
  uint8_t kind = 0;
  // boolean kind
  uint8_t boolValue = 0;
  uint8_t trueInvalid = 0;
  uint8_t falseInvalid = 0;
  // list kind: value numbers, 1-based positions in the object's values
  int32_t selectedValue = 0;
  std::vector<int32_t> selection;
  std::vector<int32_t> invalid;
  // numeric and date kinds
  double number = 0;
  uint8_t numberInvalid = 0;
};

struct TEnumEntry {
  int32_t id = 0;
  std::string name;  // at most 40
  int32_t value = 0;
  uint8_t entryOption1 = 0;
  uint8_t entryOption2 = 1;
};

struct TEnumeration {
  uint8_t flags = 0;  // bit 0: several values; bit 1: display flag
  std::vector<TEnumEntry> entries;
};

// A set of value ids that an enumeration property holds when it has several.
struct TEnumSelection {
  int32_t id = 0;
  std::vector<int32_t> ids;
};

// The type detail handed to the property constructor.
struct TPropertyTypeInfo {
  uint8_t decimals = 0;
  int32_t maxLength = 0;
  uint8_t tiedKind = 4;
  uint8_t refLevel = 0;
  uint8_t refType = 0;
  TEnumeration enumeration;
};

struct TUSCProperty {
  std::string name;         // at most 40
  std::string description;  // at most 100
  std::string altName;      // at most 40
  int32_t id = 0;
  uint32_t extraWord = 0;
  uint8_t flags = 0;
  int32_t displayOrder = 0;  // 0 none; -1 left alone by the renumbering
  uint8_t mark = 0;
  int32_t valueOffset = 0;
  int32_t group = 0;
  tRuntimeValue runtime;
  std::vector<int32_t> idList;
  uint8_t extraPropFlag = 0;
  uint8_t logFlag = 0;
  uint8_t patternFlag = 0;
  uint8_t patternOption = 0;
  int32_t patternSortOrder = 0;
  uint8_t patternCompare = kCompareEqual;
  uint8_t instanceFlag = 0;
  uint8_t propType = 0;
  // type detail
  uint8_t decimals = 0;   // float
  uint8_t tiedKind = 0;   // tied item: 0 dialog, 1 procedure, 2 report, 3 task
  uint8_t refLevel = 0;   // property reference: 0 object level, 1 value level
  uint8_t refType = 0;    // property reference: the type meant
  int32_t maxLength = 0;  // string
  TEnumeration enumeration;
};

struct TPropertyGroup {
  int32_t number = 0;
  uint8_t groupOption1 = 0;
  uint8_t groupOption2 = 0;
  std::string shortName;  // at most 40
  std::string longName;   // at most 100
  uint8_t groupOption3 = 0;
};

struct TColumnValue {
  int32_t id = 0;
  std::string name;  // at most 40
};

struct TCaseColumn {
  TItemId item;            // 0,-1,0 marks the object's own value
  std::string columnName;  // at most 40
  uint8_t cellKind = 0;    // as the value kinds
  uint8_t numberOption = 0;
  std::vector<TColumnValue> columnValues;  // value-id columns only
};

struct TTreeNode;

struct TTreeBranch {
  int32_t serial = 0;
  int32_t branchWord1 = 0;
  int32_t branchWord2 = 0;
  int32_t layout[4] = {0, 0, 0, 0};
  uint8_t branchFlag = 0;
  std::unique_ptr<TTreeNode> child;  // never null
  uint8_t compareKind = kCompareEqual;
  uint8_t conditionKind = 0;             // 3 value ids, 4 two numbers, 5 an item, 6 pairs
  std::vector<int32_t> conditionValues;  // kind 3: ids; kind 6: pairs, two words each
  double low = 0;
  double high = 0;
  TItemId conditionItem;
};

struct TOutcome {
  int32_t valueId = 0;
  int32_t outcomeExtra = 0;
};

struct TTreeNode {
  int32_t serial = 0;
  std::vector<TTreeBranch> branches;
  int32_t nodeWord1 = 0;
  int32_t nodeWord2 = 0;
  int32_t layout[4] = {0, 0, 0, 0};
  uint8_t outcomeKind = 1;
  uint8_t outcomeFlag = 0;
  std::vector<TOutcome> outcomes;  // kind 1
  uint64_t outcomeNumber = 0;      // kind 1, kept as stored
  TItemId nodeItem;                // kinds 0 and 2
  int32_t outcomeWord = 0;         // kinds 3 and 4
  std::string outcomeText;         // kind 3
};

struct TEventEntry {
  std::string name;  // at most 40
  uint8_t eventNumber = 0;
  uint8_t language = 0;  // 1: Basic-like code; else command procedure
  std::string eventText;
  std::string code;
  // The compiled form of Basic-like code; an event read from a file starts
  // uncompiled.
  CompiledProgram tokenisation;
};

struct TMethodEntry {
  std::string name;  // at most 40
  std::string text;
};

struct TUSCObject {
  std::string name;  // at most 40
  int32_t valuesAdded = 0;
  TItemId baseClass;
  uint8_t valueKind = kValueList;
  tRuntimeValue runtime;
  std::vector<TEnumSelection> selectionSets;
  std::vector<TUSCProperty> objectProps;
  std::vector<TPropertyGroup> groups;
  std::vector<uint8_t> objectValues;  // the object-level value block
  int32_t valueIdIndex = 0;           // 1-based in valueProps; 0 absent
  int32_t valueNameIndex = 0;
  std::vector<TUSCProperty> valueProps;
  uint8_t extraFlag1 = 1;
  uint8_t extraFlag2 = 1;
  int32_t valueCount = 0;
  int32_t recordSize = 0;
  std::vector<uint8_t> values;  // valueCount x recordSize bytes
  TItemId instanceTable;
  uint8_t spareFlag = 0;
  // case table
  std::vector<TCaseColumn> columns;
  int32_t rowCount = 0;
  std::vector<uint32_t> cellOffsets;  // columns x rows, row-major
  std::vector<uint8_t> cellData;
  TItemId caseTable;
  std::vector<TEventEntry> events;
  std::vector<TMethodEntry> methods;
  TTreeNode tree;
  int32_t extraNumber = 135;
  uint8_t hierarchyState = 2;
  std::vector<TItemId> children;
};

}  // namespace kq::kb
