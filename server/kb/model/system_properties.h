// The vocabulary of system properties, groups, value-level properties and
// events that every object carries.
#pragma once

#include <cstdint>
#include <string_view>

#include "server/kb/model/usc_types.h"

namespace kq::kb {

// System property ids used across the engine.
enum : int32_t {
  kPropValueId = -1,
  kPropValueName = -2,
  kPropHowTextProp = -4,
  kPropDescription = -5,
  kPropInvalidOutcome = -8,  // value level, boolean
  kPropSelectionMode = -104,
  kPropKnowledgeMode = -105,
  kPropQuestionTextProp = -202,
  kPropSortDirection = -210,
  kPropTiedWebPage = -211,  // older files: "defaultWebPage"
  kPropIsSelected = -300,
  kPropHasChildren = -304,
  kPropConstraintMode = -401,
  kPropOneWayConstraint = -402,
  kPropHasCases = -500,
  kPropHasTree = -501,
  kPropHasEvents = -502,
  kPropExtendInstances = -603,
  kPropCaseDBMode = -604,
  kPropInstanceDBMode = -605,
  kPropDecPlaces = -700,
  kPropMultiSelect = -701,
  kPropDefaultMode = -800,
};

// Options of CreateSystemProperties.
enum : uint32_t {
  kSysOptionHowText = 1,      // value-level "HowText", named by "howTextProp"
  kSysOptionRuntimeText = 2,  // value-level "RuntimeText"; no log flag on the name
};

// Builds the groups, properties, values and events of a new object of `kind`
// on a cleared object.
void CreateSystemProperties(TUSCObject& obj, uint8_t kind, uint32_t options, bool addOwnColumn);

// Appends an object-level system property: mark 1, empty description, no
// instance, log or extra flag. Raises "Unknown sub-group ID (n)".
TUSCProperty& AddSystemProperty(TUSCObject& obj, int32_t id, std::string_view name, int32_t group,
                                uint8_t type, const TPropertyTypeInfo& detail,
                                uint8_t flags = kPropFlagSystem, uint32_t extraWord = 0);

// Type details for the table.
TPropertyTypeInfo StringType(int32_t maxLength);
TPropertyTypeInfo FloatType(uint8_t decimals);
TPropertyTypeInfo TiedType(uint8_t tiedKind);
TPropertyTypeInfo RefType(uint8_t level, uint8_t type);
TPropertyTypeInfo EnumType(std::initializer_list<std::pair<int32_t, std::string_view>> entries,
                           uint8_t flags = 0);

}  // namespace kq::kb
