// TItemRef: the plain handle through which the engine names anything that
// holds a value: an item of the item table and its instance, or a part of one
// (a property, a member, an array cell, a dialog control property, a table
// member), or a command-language variable. Copied by value; owns nothing.
// Also the keyword tables of members and the operations that make a reference
// and narrow it to a part.
#pragma once

#include <cstdint>
#include <string_view>

#include "server/kb/items/item_id.h"

namespace kq {
struct tKqinstance;
}

namespace kq::kb {

enum TRefKind : uint8_t {
  kRefNone = 0,
  kRefObject = 1,
  kRefArrayCell = 2,
  kRefArrayEvent = 3,
  kRefVariable = 4,
  kRefProcedure = 5,
  kRefReport = 6,
  kRefDialog = 7,
  kRefHierarchy = 8,
  kRefDBTable = 9,
  kRefObjectEvent = 10,
  kRefObjectMethod = 11,
  kRefPropertyMember = 12,
  kRefKind32 = 13,
  kRefObjectProperty = 14,
  kRefValueProperty = 15,
  kRefPropertyOfValue = 16,
};

struct THierarchyNode;
struct tLocalVariable;

struct TItemRef {
  uint8_t kind = kRefNone;
  int32_t item = 0;      // 1-based position in the item table
  int32_t instance = 0;  // instance of the item
  int32_t node = 0;      // hierarchy node serial; kind 7: control id (-1 none)
  TItemId hierarchy;     // hierarchy of that node
  int32_t row = 0;       // kind 2: row; kind 7: element of a list property
  int32_t column = 0;    // kind 2: column
  int32_t member = 0;    // property position or negative member code (see the kinds)
  int32_t subMember = 0;
  int32_t extra = 0;
  kb::tLocalVariable* variable = nullptr;  // kind 4
};

// Object-level member codes held in `member` of kind 14.
enum : int32_t {
  kMemberIsEmpty = -1,
  kMemberPromptFor = -2,
  kMemberName = -3,
  kMemberNValues = -4,
  kMemberNSelected = -5,
  kMemberNValid = -6,
  kMemberSelectedIndex = -15,
  kMemberNProps = -17,
};

// Value-level member codes held in `member` of kinds 15 and 16.
enum : int32_t {
  kMemberSelected = -7,
  kMemberValid = -8,
  kMemberPropName = -18,
  kMemberPropType = -19,
  kMemberGetPropValue = -21,
};

// Property member codes (kind 12 `subMember`) and control member codes
// (kind 7 `subMember`).
enum : int32_t {
  kMemberDisplayOrder = -9,
  kMemberDescription = -10,
  kMemberPatMatchSortOrder = -16,
  kControlCaption = -11,
  kControlVisible = -12,
  kControlAllowBlank = -13,
  kControlAllowInvalid = -14,
};

// Built-in object methods (kind 11 `member`); a positive member is the
// position of one of the object's own methods.
enum : int32_t {
  kMethodAdd = -1,
  kMethodDelete = -2,
  kMethodClear = -3,
  kMethodEvaluate = -4,
  kMethodAddInstance = -5,
  kMethodDelInstance = -6,
  kMethodClearInstances = -7,
  kMethodLoad = -8,
};

// Database-table members (kind 9 `member`).
enum : int32_t { kTableMemberSql = -1, kTableMemberDsn = -2 };

// Codes of LookupUSCProperty.
enum : int32_t {
  kPropCodeIsEmpty = -2000,
  kPropCodePromptFor = -2001,
  kPropCodeName = -2002,
  kPropCodeNValues = -2003,
  kPropCodeNSelected = -2004,
  kPropCodeNValid = -2005,
  kPropCodeSelected = -2006,
  kPropCodeValid = -2007,
  kPropCodePropType = -2010,
  kPropCodeSelectedIndex = -2011,
  kPropCodeNProps = -2012,
  kPropCodePropName = -2013,
  kPropCodeGetPropValue = -2015,
};

// Type flags of items and references.
enum : uint32_t {
  kTypeObject = 0x00000001,
  kTypeList = 0x00000002,
  kTypeBoolean = 0x00000004,
  kTypeNumeric = 0x00000008,
  kTypeDate = 0x00000010,
  kTypeMultiSelect = 0x00000020,
  kTypeValueProperty = 0x00000040,
  kTypeObjectWithValues = 0x00000080,
  kTypeNumericObject = 0x00000100,
  kTypeViaHierarchyNode = 0x00000200,
  kTypeObjectMethod = 0x00000400,
  kTypeObjectEvent = 0x00000800,
  kTypeArray = 0x00001000,
  kTypeNumericArray = 0x00002000,
  kTypeTextArray = 0x00004000,
  kTypeArrayEvent = 0x00008000,
  kTypeProcedure = 0x00010000,
  kTypeProcedureFlag = 0x00020000,
  kTypeDialog = 0x00040000,
  kTypeControlSelected = 0x00080000,
  kTypePropertySelected = 0x00100000,
  kTypeKind32 = 0x00200000,
  kTypeReport = 0x00400000,
  kTypeHierarchy = 0x00800000,
  kTypeDBTable = 0x01000000,
  kTypeVariable = 0x02000000,
  kTypeNumericScalar = 0x04000000,
  kTypeTextScalar = 0x08000000,
  kTypeVariant = 0x10000000,
  kTypeNumericKind = 0x20000000,
  kTypeTextKind = 0x40000000,
  kTypeSelectionKind = 0x80000000,
};

void ClearItemRef(TItemRef& ref);
inline bool IsItemRefSet(const TItemRef& ref) {
  return ref.kind != kRefNone;
}

// Keyword tables: the word is trimmed and upper-cased (ASCII letters), then
// compared exactly; an unknown word gives code 0 and false.
bool LookupUSCMethod(std::string_view word, int32_t& code);
// `objectLevel` is false for the value-level words and stays true otherwise.
bool LookupUSCProperty(std::string_view word, int32_t& code, bool& objectLevel);
bool LookupValuePropertyMember(std::string_view word, int32_t& code);
bool LookupDialogControlMember(std::string_view word, int32_t& code);
bool LookupDatabaseTableMember(std::string_view word, int32_t& code);

// Making a reference, narrowing it to a part of what it names (Set*; a
// reference of another kind is left as it was), and reading the part back.
bool MakeItemRef(tKqinstance& kq, int32_t position, TItemRef& ref);
inline void MakeVariableRef(kb::tLocalVariable* variable, TItemRef& ref) {
  ref.kind = kRefVariable;
  ref.variable = variable;
}
bool MakeHierarchyNodeRef(tKqinstance& kq, const TItemId& hierarchyId, const THierarchyNode& node,
                          TItemRef& ref);
bool SetRefHierarchyNode(tKqinstance& kq, TItemRef& ref, const TItemId& hierarchyId,
                         int32_t serial);
bool GetRefHierarchyNode(const TItemRef& ref, TItemId& hierarchyId, int32_t& serial);
void SetRefObjectProperty(tKqinstance& kq, TItemRef& ref, int32_t codeOrId);
void SetRefValueProperty(tKqinstance& kq, TItemRef& ref, int32_t codeOrId);
bool SetRefPropertyValue(tKqinstance& kq, TItemRef& ref, int32_t valueNumber, int32_t extra);
void SetRefPropertyMember(TItemRef& ref, int32_t code);
void SetRefObjectEvent(tKqinstance& kq, TItemRef& ref, int32_t n);
void SetRefObjectMethod(tKqinstance& kq, TItemRef& ref, int32_t n);
bool SetRefTableMember(TItemRef& ref, int32_t code);
void SetRefArrayCell(TItemRef& ref, int32_t row, int32_t column);
bool SetRefDialogControl(TItemRef& ref, int32_t controlId);
bool SetRefDialogPropertyKey(TItemRef& ref, int32_t key);
bool SetRefDialogElement(TItemRef& ref, int32_t n);
bool SetRefDialogMember(TItemRef& ref, int32_t code);

void GetRefArrayCell(const TItemRef& ref, int32_t& row, int32_t& column);
bool GetRefArrayDims(tKqinstance& kq, const TItemRef& ref, int32_t& rows, int32_t& columns);
bool IsArrayRefInRange(tKqinstance& kq, const TItemRef& ref);
int32_t GetRefDialogControl(const TItemRef& ref);
int32_t GetRefDialogPropertyKey(const TItemRef& ref);
int32_t GetRefDialogElement(const TItemRef& ref);
int32_t GetRefDialogMember(const TItemRef& ref);
int32_t GetRefEventIndex(const TItemRef& ref);
int32_t GetRefMethodCode(const TItemRef& ref);
void GetRefItemId(tKqinstance& kq, const TItemRef& ref, TItemId& id);
void GetRefBaseItemId(tKqinstance& kq, const TItemRef& ref, TItemId& id);
int32_t GetRefPropertyId(tKqinstance& kq, const TItemRef& ref);

}  // namespace kq::kb
