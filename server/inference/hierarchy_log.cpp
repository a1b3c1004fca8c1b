/*
 * Records the nodes a hierarchy walk passes through and answers numbered questions about them
 * afterwards. One log per instance holds the entries, the current depth and the serial counter. An
 * entry is appended, filled from the node's object, filled again later under the same serial, and
 * cut off together with its followers when the node drops out. Writers find an entry by its
 * serial, while readers use its 1-based position, and the two differ once entries have been cut
 * off. Values are kept by type and become text only when a reader asks, either in a canonical form
 * or in the locale's form.
 */
#include "server/inference/hierarchy_log.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "platform/locale_settings.h"
#include "platform/variant.h"
#include "server/dialogs/upcalls.h"
#include "server/inference/inference_requests.h"
#include "server/inference/inference_state.h"
#include "server/inference/upcalls.h"
#include "server/kb/items/item_table.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"

namespace kq::inference {

tHierarchyLog& GetHierarchyLog(tKqinstance& kq) {
  return Inference(kq).hierarchyLog;
}

// Winds the serial counter back as well, so the next entry gets serial 1 again. A serial kept from
// before this call may then match an unrelated entry and must not be used any more.
void InitHierarchyLog(tHierarchyLog& log) {
  log.depth = 0;
  log.serialCounter = 0;
  log.entries.clear();
  log.passEnded = false;
}

// Empties the log only when the end mark is set; entries without the mark are left in place and
// the new pass appends to them. The emptying also puts the depth back to 0.
void BeginHierarchyLogPass(tKqinstance& kq) {
  tHierarchyLog& log = GetHierarchyLog(kq);
  if (log.passEnded) FreeHierarchyLog(log);
}

void EndHierarchyLogPass(tKqinstance& kq) {
  GetHierarchyLog(kq).passEnded = true;
}

void FreeHierarchyLogEntries(tKqinstance& kq) {
  FreeHierarchyLog(GetHierarchyLog(kq));
}

void FreeHierarchyLog(tHierarchyLog& log) {
  InitHierarchyLog(log);
}

int32_t AddHierarchyLogEntry(tKqinstance& kq) {
  tHierarchyLog& log = GetHierarchyLog(kq);
  // A walk after a pass's end replaces that pass's log; it keeps its depth.
  if (log.passEnded) {
    // FreeHierarchyLog zeroes the depth, but the running walk has already entered its levels and
    // will leave them again. At depth 2, losing the value would log this node at 0 and end at -2
    // after two calls of LeaveHierarchyLevel.
    const int32_t depth = log.depth;
    FreeHierarchyLog(log);
    log.depth = depth;
  }
  tHierarchyLogEntry entry;
  // Counts up before use, so the first serial of an emptied log is 1.
  entry.serial = ++log.serialCounter;
  entry.depth = log.depth;
  log.entries.push_back(std::move(entry));
  // The new entry is last, so the count is its 1-based index; callers subtract 1 to index the
  // vector.
  return log.count();
}

int32_t AddLoggedProperty(tHierarchyLogEntry& entry, int32_t valueNumber, const std::string& name) {
  tLoggedProperty p;
  p.name = name.substr(0, 40);
  p.valueNumber = valueNumber;
  entry.props.push_back(std::move(p));
  return static_cast<int32_t>(entry.props.size());
}

// The reference points into entry.props and holds only until another record is appended, which may
// move the vector. A reused record keeps its old type and numbers, so the caller has to set the
// type and the matching field.
tLoggedProperty& FindOrAddLoggedProperty(tHierarchyLogEntry& entry, const std::string& name,
                                         int32_t valueNumber) {
  for (tLoggedProperty& p : entry.props)
    if (p.valueNumber == valueNumber && p.name == name) {
      p.text.clear();
      p.list.clear();
      return p;
    }
  return entry.props[AddLoggedProperty(entry, valueNumber, name) - 1];
}

// The words stand in the order of the kLogged codes and are picked by index, so a new code needs
// its word at the same place. Code 3 gives type="date", and a code above kLoggedList gives empty
// quotes instead of reading past the table.
void LoggedValueTypeAttribute(const tLoggedProperty& property, std::string& text) {
  static constexpr const char* kWords[] = {"int", "float", "bool", "date", "str", "list"};
  text = "type=\"";
  if (property.type <= kLoggedList) text += kWords[property.type];
  text += "\" ";
}

// Each call needs a matching LeaveHierarchyLevel, also when a visit fails, or later nodes are
// logged too deep.
void EnterHierarchyLevel(tKqinstance& kq) {
  ++GetHierarchyLog(kq).depth;
}

void LeaveHierarchyLevel(tKqinstance& kq) {
  --GetHierarchyLog(kq).depth;
}

namespace {

// The entry of a serial; serials rise along the array.
std::vector<tHierarchyLogEntry>::iterator EntryOfSerial(tHierarchyLog& log, int32_t serial) {
  // Serials may have gaps, since TruncateHierarchyLog does not wind the counter back. With serials
  // 1, 2 and 5, a search for 3 stops at 5, the first one not below it, and the equality test then
  // turns that into "not found".
  auto it = std::lower_bound(
      log.entries.begin(), log.entries.end(), serial,
      [](const tHierarchyLogEntry& e, int32_t wanted) { return e.serial < wanted; });
  return it != log.entries.end() && it->serial == serial ? it : log.entries.end();
}

// One property's value from a value block (the object's or one value's
// record). A value that cannot be read leaves the record empty.
void LogPropertyValue(tHierarchyLogEntry& entry, kb::TUSCObject& obj, kb::TValueBlock block,
                      const kb::TUSCProperty& p, int32_t valueNumber) {
  tLoggedProperty& record = FindOrAddLoggedProperty(entry, p.name, valueNumber);
  // The property's type code is stored unchanged and later read as a kLogged code by
  // FormatLoggedValue, so the two sets of codes must agree.
  record.type = p.propType;
  try {
    switch (p.propType) {
      case kb::kPropInteger:
        record.intValue = kb::GetUSCInt(block, p);
        break;
      case kb::kPropFloat:
        record.number = kb::GetUSCFloat(block, p);
        record.decimals = p.decimals;
        break;
      case kb::kPropDate:
        record.number = kb::GetUSCDate(block, p);
        record.decimals = p.decimals;
        break;
      case kb::kPropBoolean:
        record.boolValue = kb::GetUSCBool(block, p);
        break;
      case kb::kPropString:
        record.text = std::string(kb::TrimBlanks(kb::GetUSCString(block, p)));
        break;
      case kb::kPropEnum:
        // With no selection the list stays empty. An id that has no entry in the enumeration is
        // left out, so the list can be shorter than the selection.
        if (const auto selection = kb::GetUSCEnumSelection(obj, block, p))
          for (int32_t id : selection->ids)
            if (const kb::TEnumEntry* e = kb::FindEnumEntry(p.enumeration, id))
              record.list.push_back(e->name.substr(0, 40));
        break;
      default:
        break;
    }
  } catch (const std::runtime_error&) {
    // The record stays in the entry with its name and type, and the caller's loop goes on to the
    // next property. Other kinds of exception are passed on.
    record.text.clear();
    record.list.clear();
  }
}

// The value-level properties marked for logging of value n, as records of
// the n-th logged value `valueNumber`.
void LogValueProperties(tHierarchyLogEntry& entry, kb::TUSCObject& obj, int32_t n,
                        int32_t valueNumber) {
  // Callers pass the result of a lookup straight in, so a number outside 1 to valueCount simply
  // logs nothing.
  if (n < 1 || n > obj.valueCount) return;
  // n picks the record that is read, valueNumber is what it is filed under. If values 2 and 5 are
  // selected, value 5 is read with n = 5 but logged as number 2, the same number as its own text.
  for (const kb::TUSCProperty& p : obj.valueProps)
    if (p.logFlag) LogPropertyValue(entry, obj, kb::GetUSCValueRecord(obj, n), p, valueNumber);
}

// The empty name sets the value itself apart from its properties, which share its number.
tLoggedProperty& OwnValueRecord(tHierarchyLogEntry& entry, int32_t valueNumber, uint8_t type) {
  tLoggedProperty& record = FindOrAddLoggedProperty(entry, std::string(), valueNumber);
  record.type = type;
  return record;
}

bool IsMultiSelect(kb::TUSCObject& obj) {
  const kb::TUSCProperty* p = kb::FindUSCProperty(obj, kb::kPropMultiSelect);
  return p && p->propType == kb::kPropBoolean && kb::GetUSCBool(kb::ObjectBlock(obj), *p);
}

// The object's own value as records with an empty name.
void LogOwnValue(tKqinstance& kq, tHierarchyLogEntry& entry, kb::TUSCObject& obj,
                 const kb::TItemRef& ref) {
  switch (obj.valueKind) {
    case kb::kValueList: {
      if (IsMultiSelect(obj)) {
        kb::TValueList selected;
        if (!kb::GetSelectedValues(kq, ref, selected)) return;
        // k counts the selected values, not the object's values, so the logged numbers run from 1
        // without gaps.
        for (int32_t k = 1; k <= selected.count(); ++k) {
          const kb::TValueListEntry& v = selected.entries[k - 1];
          OwnValueRecord(entry, k, kLoggedText).text = v.name;
          // The list entry's own number is used when it has one; 0 means that the value must be
          // looked up by its id.
          LogValueProperties(entry, obj, v.number ? v.number : kb::FindUSCValueById(obj, v.id), k);
        }
        return;
      }
      std::string name;
      int32_t id = 0;
      // If no selected value can be read, no record is added, so the entry has nothing under an
      // empty name.
      if (!kb::GetSelectedValue(kq, ref, name, id)) return;
      OwnValueRecord(entry, 1, kLoggedText).text = name;
      LogValueProperties(entry, obj, kb::FindUSCValueById(obj, id), 1);
      return;
    }
    case kb::kValueBoolean: {
      bool value = false;
      if (!kb::GetBooleanValue(kq, ref, value)) return;
      OwnValueRecord(entry, 1, kLoggedBool).boolValue = value;
      // A boolean's two values are found by fixed ids, 1 for true and 2 for false, to reach their
      // value-level properties.
      LogValueProperties(entry, obj, kb::FindUSCValueById(obj, value ? 1 : 2), 1);
      return;
    }
    case kb::kValueNumeric:
    case kb::kValueDate: {
      double number = 0;
      if (!kb::GetNumericValue(kq, ref, number)) return;
      // Numbers and dates share the double field and differ only in the type code, which decides
      // how the text is made. No value-level properties are logged for these two kinds.
      tLoggedProperty& record =
          OwnValueRecord(entry, 1, obj.valueKind == kb::kValueDate ? kLoggedDate : kLoggedFloat);
      record.number = number;
      record.decimals = kb::GetDecimalPlaces(kq, ref);
      return;
    }
    default:
      return;
  }
}

}  // namespace

int32_t LogHierarchyNode(tKqinstance& kq, const kb::TItemId& topHierarchy,
                         const kb::TItemId& hierarchy, const kb::THierarchyNode& node) {
  // The entry is appended before the index is applied, so the reference is taken after any move of
  // the vector. It stays good through the calls below because they append no entry.
  tHierarchyLogEntry& entry = GetHierarchyLog(kq).entries[AddHierarchyLogEntry(kq) - 1];
  // Set here already, so the entry has its hierarchy name even if LogNodeProperties returns early
  // because the object cannot be read.
  kb::GetItemNameById(kq, hierarchy, entry.hierarchyName);
  const int32_t serial = entry.serial;
  LogNodeProperties(kq, topHierarchy, hierarchy, serial, node);
  return serial;
}

void LogNodeProperties(tKqinstance& kq, const kb::TItemId& topHierarchy,
                       const kb::TItemId& hierarchy, int32_t serial,
                       const kb::THierarchyNode& node) {
  tHierarchyLog& log = GetHierarchyLog(kq);
  const auto it = EntryOfSerial(log, serial);
  if (it == log.entries.end()) return;
  tHierarchyLogEntry& entry = *it;
  kb::TItemRef ref;
  // Both early returns come before the records are cleared, so a second call that cannot read the
  // object keeps what the first one logged.
  if (!kb::MakeHierarchyNodeRef(kq, topHierarchy, node, ref)) return;
  kb::ScopedObjectData obj(kq, ref);
  if (!obj) return;
  entry.nodeName = obj->name.substr(0, 40);
  entry.valueType = obj->valueKind;
  kb::GetItemNameById(kq, hierarchy, entry.hierarchyName);
  entry.nodeItem = node.item;
  // A snapshot: what an exit event changed since the node was first logged
  // replaces the earlier records rather than adding to them.
  entry.props.clear();
  for (const kb::TUSCProperty& p : obj->objectProps)
    if (p.logFlag) LogPropertyValue(entry, *obj.get(), kb::ObjectBlock(*obj.get()), p, 0);
  // An item whose value is not known gets its object properties only.
  if (kb::IsItemKnown(kq, ref)) LogOwnValue(kq, entry, *obj.get(), ref);
}

void TruncateHierarchyLog(tKqinstance& kq, int32_t serial) {
  tHierarchyLog& log = GetHierarchyLog(kq);
  const auto it = EntryOfSerial(log, serial);
  if (it == log.entries.end()) return;
  // Later entries have higher serials and stand behind this one, so cutting to the end removes
  // them too. The counter goes on: after dropping 4 to 6 the next entry gets 7, and an old serial
  // cannot match a new node.
  log.entries.erase(it, log.entries.end());
  log.entries.shrink_to_fit();
}

int16_t ShowHierarchyDisplay(tKqinstance& kq, const kb::TItemId& hierarchy, bool* replayFlag) {
  // When the replay has the answer, nothing is displayed and 0 is returned at once.
  if (AnsweredByReplay(kq, replayFlag)) return 0;
  return static_cast<int16_t>(dialogs::SendDispConfigStop(kq, hierarchy));
}

void ShowExposedDisplay(tKqinstance& kq, bool* replayFlag) {
  if (AnsweredByReplay(kq, replayFlag)) return;
  dialogs::SendDispExposedStop(kq);
}

void FormatLoggedValue(const tLoggedProperty& property, bool canonical, std::string& text) {
  char buffer[400];
  switch (property.type) {
    case kLoggedInt:
      text = std::to_string(property.intValue);
      break;
    case kLoggedFloat: {
      // Rounds to the stored number of decimals: 3.14159 with 2 gives "3.14".
      kq::platform::SnprintfC(buffer, sizeof buffer, "%.*f", static_cast<int>(property.decimals),
                              property.number);
      text = buffer;
      const char separator = platform::CurrentLocale().decimalSeparator;
      // Only the decimal point is exchanged. With a comma as separator, 3.5 at 2 decimals becomes
      // "3,50", while the canonical text stays "3.50".
      if (!canonical && separator != '.')
        for (char& c : text)
          if (c == '.') c = separator;
      break;
    }
    case kLoggedBool:
      text = kb::BoolToText(property.boolValue);
      break;
    case kLoggedDate: {
      if (!canonical) {
        text = kb::FormatShortDate(property.number);
        break;
      }
      int y, m, d, h, mi, s;
      if (platform::DecodeOleDate(property.number, y, m, d, h, mi, s)) {
        // The time of day is decoded but dropped, so 1.75, which is 18:00 on 31 December 1899,
        // gives "1899-12-31". A number that is no valid date gives an empty text.
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", y, m, d);
        text = buffer;
      } else {
        text.clear();
      }
      break;
    }
    case kLoggedText:
      text = property.text;
      break;
    case kLoggedList:
      text.clear();
      for (size_t i = 0; i < property.list.size(); ++i) {
        if (i) text += ',';
        text += property.list[i];
      }
      // Brackets appear from two elements on: a and b give "[a,b]", a alone gives "a", and an
      // empty list gives an empty text. FormatConfigValue builds lists itself because it needs the
      // brackets in these cases too.
      if (property.list.size() >= 2) text = "[" + text + "]";
      break;
    default:
      text.clear();
  }
}

namespace {

// Turns a 1-based entry number into a pointer, or null when out of range, which the readers below
// answer with an empty text or 0. The pointer must not be kept across a call that changes the log.
const tHierarchyLogEntry* LogEntry(tKqinstance& kq, int32_t entry) {
  const tHierarchyLog& log = GetHierarchyLog(kq);
  if (entry < 1 || entry > log.count()) return nullptr;
  return &log.entries[entry - 1];
}

const tLoggedProperty* LogRecord(tKqinstance& kq, int32_t entry, int32_t record) {
  const tHierarchyLogEntry* e = LogEntry(kq, entry);
  if (!e || record < 1 || record > static_cast<int32_t>(e->props.size())) return nullptr;
  return &e->props[record - 1];
}

}  // namespace

int32_t HierarchyLogCount(tKqinstance& kq) {
  return GetHierarchyLog(kq).count();
}

std::string HierarchyLogNodeName(tKqinstance& kq, int32_t entry) {
  const tHierarchyLogEntry* e = LogEntry(kq, entry);
  return e ? e->nodeName : std::string();
}

std::string HierarchyLogHierarchyName(tKqinstance& kq, int32_t entry) {
  const tHierarchyLogEntry* e = LogEntry(kq, entry);
  return e ? e->hierarchyName : std::string();
}

// 0 is also the depth of a node logged at the top level, so it does not prove that the entry is
// missing; compare with HierarchyLogCount for that.
int32_t HierarchyLogDepth(tKqinstance& kq, int32_t entry) {
  const tHierarchyLogEntry* e = LogEntry(kq, entry);
  return e ? e->depth : 0;
}

kb::TItemId HierarchyLogNodeItem(tKqinstance& kq, int32_t entry) {
  const tHierarchyLogEntry* e = LogEntry(kq, entry);
  return e ? e->nodeItem : kb::TItemId{};
}

std::string HierarchyLogBaseClassName(tKqinstance& kq, int32_t entry) {
  const tHierarchyLogEntry* e = LogEntry(kq, entry);
  return e ? e->baseClassName : std::string();
}

int32_t HierarchyLogRecordCount(tKqinstance& kq, int32_t entry) {
  const tHierarchyLogEntry* e = LogEntry(kq, entry);
  return e ? static_cast<int32_t>(e->props.size()) : 0;
}

std::string HierarchyLogRecordName(tKqinstance& kq, int32_t entry, int32_t record) {
  const tLoggedProperty* p = LogRecord(kq, entry, record);
  return p ? p->name : std::string();
}

// 0 means a property of the object itself as well as a missing record.
int32_t HierarchyLogRecordValueNumber(tKqinstance& kq, int32_t entry, int32_t record) {
  const tLoggedProperty* p = LogRecord(kq, entry, record);
  return p ? p->valueNumber : 0;
}

// Gives the canonical text, independent of the locale; HierarchyLogRecordDisplayText gives the
// locale's form of the same record.
std::string HierarchyLogRecordText(tKqinstance& kq, int32_t entry, int32_t record) {
  const tLoggedProperty* p = LogRecord(kq, entry, record);
  std::string text;
  if (p) FormatLoggedValue(*p, true, text);
  return text;
}

int32_t HierarchyLogValueType(tKqinstance& kq, int32_t entry) {
  const tHierarchyLogEntry* e = LogEntry(kq, entry);
  return e ? e->valueType : 0;
}

std::string FormatConfigValue(const tLoggedProperty& property) {
  if (property.type == kLoggedList) {
    std::string text = "[";
    for (size_t i = 0; i < property.list.size(); ++i) {
      if (i) text += ',';
      text += property.list[i];
    }
    return text + "]";
  }
  // With 18 decimals even the largest double fits the 400-byte buffer of FormatLoggedValue: a
  // sign, 309 digits, the point and 18 decimals make 328 or 329 characters. The cap is put on a
  // copy, since the logged record must not change, and the second call no longer meets the
  // condition.
  if (property.type == kLoggedFloat && property.decimals > 18) {
    tLoggedProperty capped = property;
    capped.decimals = 18;
    return FormatConfigValue(capped);
  }
  std::string text;
  FormatLoggedValue(property, false, text);
  return text;
}

std::string HierarchyLogRecordDisplayText(tKqinstance& kq, int32_t entry, int32_t record) {
  const tLoggedProperty* p = LogRecord(kq, entry, record);
  return p ? FormatConfigValue(*p) : std::string();
}

}  // namespace kq::inference
