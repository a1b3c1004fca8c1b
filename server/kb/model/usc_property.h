// Properties, property groups, enumerations and selection sets of objects, and
// the stored form of a property list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/kb/model/usc_types.h"
#include "server/kb/store/record_reader.h"

namespace kq::kb {

// The id that stands for the object-level property "questionTextProp" names.
inline constexpr int32_t kQuestionTextPropertyAlias = -1000;
// Numbering of groups and properties of objects with a base class starts here.
inline constexpr int32_t kBaseClassFirstId = 5001;

// Bytes a property's value takes in a value block; 0 for unknown types.
int32_t PropertyValueSize(const TUSCProperty& property);
// Runtime value kind of a property type.
uint8_t PropertyRuntimeKind(uint8_t propType);

// Appends a property to a list; see the argument meanings in TUSCProperty.
// Returns the new property (valid until the list changes again).
TUSCProperty& AddUSCProperty(std::vector<TUSCProperty>& list, std::string_view name,
                             std::string_view description, int32_t id, int32_t group, uint8_t type,
                             const TPropertyTypeInfo& detail, uint8_t flags, uint8_t mark,
                             uint32_t extraWord, bool sorted, bool baseRange, uint8_t instanceFlag,
                             bool hidden, uint8_t logFlag, uint8_t extraFlag);

// Appends an object-level property (sorted) and grows the object-level value
// block by its size. Raises "Unknown sub-group ID (n)" for a missing group.
TUSCProperty& AddObjectProperty(TUSCObject& obj, std::string_view name,
                                std::string_view description, int32_t id, uint32_t extraWord,
                                uint8_t flags, uint8_t mark, uint8_t type,
                                const TPropertyTypeInfo& detail, int32_t group, uint8_t extraFlag,
                                uint8_t logFlag);

// Removes an object-level property and its slot in the object-level value
// block. Raises "Unknown flat property ID (n)" when absent.
void DeleteUSCProperty(TUSCObject& obj, int32_t id);

// Object-level property by id (-1000: the one "questionTextProp" names);
// `index` gets the 1-based position or 0.
TUSCProperty* FindUSCProperty(TUSCObject& obj, int32_t id, int32_t* index = nullptr);
// First object-level property whose upper-cased name equals the trimmed,
// upper-cased `name`.
TUSCProperty* FindUSCPropertyByName(TUSCObject& obj, std::string_view name);
void FreePropertyList(std::vector<TUSCProperty>& list);

// `number` 0 takes the first free number (from 5001 with a base class).
TPropertyGroup& AddPropertyGroup(TUSCObject& obj, std::string_view shortName,
                                 std::string_view longName, uint8_t groupOption1,
                                 uint8_t groupOption2, uint8_t groupOption3, int32_t number);
TPropertyGroup* FindPropertyGroup(TUSCObject& obj, int32_t number);

// Appends an entry; id 0 takes the first free id from 1. Returns the id.
int32_t AddEnumEntry(TEnumeration& enumeration, std::string_view name, int32_t id, int32_t value);
void DeleteEnumEntry(TEnumeration& enumeration, int32_t id);
void FreeEnumList(TEnumeration& enumeration);
void CopyEnumList(const TEnumeration& source, TEnumeration& destination);
const TEnumEntry* FindEnumEntry(const TEnumeration& enumeration, int32_t id);

// Selection sets of an object. `index` gets the 1-based position or 0.
TEnumSelection* FindEnumSelection(TUSCObject& obj, int32_t id, int32_t* index = nullptr);
// Adds an empty set with one more than the highest set id (1 when none).
int32_t AddEnumSelection(TUSCObject& obj, TEnumSelection** set = nullptr);
void CopyEnumSelection(const TEnumSelection& source, TEnumSelection& destination);
void FreeEnumSelection(TEnumSelection& set);
// Releases the set of that id and removes it from the object.
void RemoveEnumSelection(TUSCObject& obj, int32_t id);
void FreeEnumSelections(TUSCObject& obj);

// Reads a stored property list (count and records) of an object record of
// version `version`. False on a short read or a record that does not fit.
bool ReadPropertyList(TRecordSource& src, int32_t version, std::vector<TUSCProperty>& list);

// Sum of the value sizes of a list; -1 when it does not fit 32 bits.
int64_t PropertyListValueSize(const std::vector<TUSCProperty>& list);

}  // namespace kq::kb
