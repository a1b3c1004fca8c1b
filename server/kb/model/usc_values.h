// The values of an object (records of equal size, one field per value-level
// property), value-level properties, their ordering numbers, and the
// temporary object that stands for one value-level property.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_types.h"

namespace kq::kb {

// Ids standing for a value-level property: the one "howTextProp" names, and
// the first string property with a display order.
inline constexpr int32_t kHowTextPropertyAlias = -1001;
inline constexpr int32_t kFirstDisplayedStringAlias = -1002;

// Value record n (1-based); no range check beyond the record store itself.
TValueBlock GetUSCValueRecord(TUSCObject& obj, int32_t n);
// Appends a value; id -1 takes the smallest free id. Returns its number.
int32_t AddUSCValue(TUSCObject& obj, std::string_view name, int32_t id);
// Raises "Invalid value index (n)" for n outside 1..valueCount.
void DeleteUSCValue(TUSCObject& obj, int32_t n);
TUSCProperty& AddUSCValueProperty(TUSCObject& obj, std::string_view name,
                                  std::string_view description, int32_t id, uint32_t extraWord,
                                  uint8_t flags, uint8_t mark, uint8_t type,
                                  const TPropertyTypeInfo& detail, uint8_t extraFlag,
                                  uint8_t logFlag, bool hidden, uint8_t instanceFlag);
TUSCProperty* FindUSCValueProperty(TUSCObject& obj, int32_t id);
std::string GetUSCValueText(TUSCObject& obj, int32_t propertyId, int32_t n);
bool SetUSCValueFromText(TUSCObject& obj, std::string_view text, int32_t n, int32_t propertyId);
void LocateValueKeyProperties(TUSCObject& obj);
// propertyId 0: no property is given room, the orders are only compacted.
void RenumberValuePropertyOrders(TUSCObject& obj, int32_t propertyId);
bool IsInstanceProperty(const TUSCObject& obj, const TUSCProperty& property);
// Builds in `out` an object for a value-level property; false (and `out`
// cleared) for a missing property or a string, tied-item or reference type.
bool BuildPropertyObject(TUSCObject& obj, int32_t propertyId, TUSCObject& out);

// The value id and name of value n through the key properties; 0 / "" absent.
int32_t GetUSCValueId(TUSCObject& obj, int32_t n);
std::string GetUSCValueName(TUSCObject& obj, int32_t n);
// Every value's id in value order, as GetUSCValueId gives them, checked once
// for the whole record block.
void GetUSCValueIds(TUSCObject& obj, std::vector<int32_t>& ids);

}  // namespace kq::kb
