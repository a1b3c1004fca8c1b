// The value readers and writers by family of references. The public Get* and
// Set* of item_values_read.h and item_values_write.h hand each reference to
// the family of its kind; a family function answers only for its own kinds
// and answers as an absent value for the others. Dialog controls and tab
// pages (kind 7) are the dialogs' family, reached through server/kb/upcalls.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/variant.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/model/value_list.h"
#include "server/kb/values/local_variables.h"

namespace kq {
struct tKqinstance;
}

namespace kq::kb::detail {

enum class TValueFamily : uint8_t {
  kNone,
  kObject,         // 1, 12, 14, 15, 16: objects, their properties and values
  kArray,          // 2
  kVariable,       // 4
  kDialogControl,  // 7
  kHierarchy,      // 8
  kTable,          // 9
};

TValueFamily FamilyOf(uint8_t kind);

// How selecting a value by a name that is not there is answered: raise, say
// nothing, or (configuration data) note the name in the error text.
enum class TRaise { kAlways, kNever, kCollect };

// ---- objects and properties (object_values.cpp) ----
bool ReadObjectKnown(tKqinstance& kq, const TItemRef& ref);
bool ReadObjectPromptFor(tKqinstance& kq, const TItemRef& ref);
void WriteObjectPromptFor(tKqinstance& kq, const TItemRef& ref, bool value);
bool ReadObjectDynamic(tKqinstance& kq, const TItemRef& ref);
bool ReadObjectNumber(tKqinstance& kq, const TItemRef& ref, double& number);
bool ReadObjectBoolean(tKqinstance& kq, const TItemRef& ref, bool& value);
bool ReadObjectText(tKqinstance& kq, const TItemRef& ref, std::string& text);
bool ReadObjectSelectedValue(tKqinstance& kq, const TItemRef& ref, std::string& name, int32_t& id);
bool ReadObjectSelectedValues(tKqinstance& kq, const TItemRef& ref, TValueList& list);
// "Object.Property", with "[value]" for a property of a value; empty for a
// member code.
void ReadObjectPartName(tKqinstance& kq, const TItemRef& ref, std::string& name);
int32_t ReadObjectMaxLength(tKqinstance& kq, const TItemRef& ref);
uint8_t ReadObjectDecimalPlaces(tKqinstance& kq, const TItemRef& ref);
bool SelectObjectValue(tKqinstance& kq, const TItemRef& ref, std::string_view name, int32_t id,
                       bool clearPromptFor, bool* notFound, TRaise raise, std::string* errorText);
// `errorText` collects unknown names instead of raising when not nullptr.
void AssignObjectValues(tKqinstance& kq, const TItemRef& ref, const TValueList& list,
                        bool clearPromptFor, std::string* errorText);
void WriteObjectNumber(tKqinstance& kq, const TItemRef& ref, bool clearPromptFor, bool leaveUnknown,
                       double value);
void WriteObjectBoolean(tKqinstance& kq, const TItemRef& ref, bool value, bool clearPromptFor);
void WriteObjectText(tKqinstance& kq, const TItemRef& ref, std::string_view text,
                     bool clearPromptFor);
void ClearObjectValue(tKqinstance& kq, const TItemRef& ref);

// ---- arrays (array_values.cpp) ----
bool ReadArrayNumber(tKqinstance& kq, const TItemRef& ref, double& number);
bool ReadArrayText(tKqinstance& kq, const TItemRef& ref, std::string& text);
int32_t ReadArrayMaxLength(tKqinstance& kq, const TItemRef& ref);
uint8_t ReadArrayDecimalPlaces(tKqinstance& kq, const TItemRef& ref);
void WriteArrayNumber(tKqinstance& kq, const TItemRef& ref, double value);
void WriteArrayText(tKqinstance& kq, const TItemRef& ref, std::string_view text);
// Empties every cell of the item (the reference checks the instance).
void ClearArrayValue(tKqinstance& kq, const TItemRef& ref);

// ---- command-procedure variables (variable_values.cpp) ----
bool ReadVariableNumber(const TItemRef& ref, double& number);
bool ReadVariableBoolean(const TItemRef& ref, bool& value);
bool ReadVariableText(const TItemRef& ref, std::string& text);
bool ReadVariableVariant(const TItemRef& ref, platform::Variant& value);
bool ReadVariableTextField(const TItemRef& ref, std::optional<std::string>*& field);
void ReadVariableName(const TItemRef& ref, std::string& name);
// Inline: loops of command procedures write numbers all the time.
inline void WriteVariableNumber(const TItemRef& ref, double value) {
  if (ref.variable) kb::SetNumberVariable(*ref.variable, value);
}
void WriteVariableBoolean(const TItemRef& ref, bool value);
void WriteVariableText(const TItemRef& ref, std::string_view text);
void WriteVariableVariant(tKqinstance& kq, const TItemRef& ref, const platform::Variant& value);
void ReleaseVariableVariant(tKqinstance& kq, const TItemRef& ref);
uint32_t VariableTypeFlags(const TItemRef& ref);
// The variable of that name (exactly) in the list, as a reference.
bool FindVariableByName(kb::tLocalVariable* variables, std::string_view name, TItemRef& ref);

// ---- database tables (table_values.cpp) ----
bool ReadTableText(tKqinstance& kq, const TItemRef& ref, std::string& text);
void WriteTableText(tKqinstance& kq, const TItemRef& ref, std::string_view text);

// ---- hierarchies (hierarchy_values.cpp) ----
// Empties the hierarchy's tree; the root keeps its object.
void ClearHierarchyValue(tKqinstance& kq, const TItemRef& ref);

}  // namespace kq::kb::detail
