/*
 * Turns keywords into numeric codes, and builds and narrows the references through which the
 * engine names items and their parts. A reference starts at MakeItemRef, which picks the kind from
 * the entry's type flags; the SetRef functions then move it step by step to a property, event,
 * method, cell or control property, and the GetRef functions read the part back. Most steps test
 * the current kind first, so the order of calls matters: a value property must be set before its
 * value number, and a dialog control before its property key. The state lives in the reference
 * itself, while the item table and object data are consulted to check positions and ids.
 */
#include "server/kb/items/item_ref.h"

#include <string>
#include <vector>

#include "server/kb/items/hierarchy_tree.h"
#include "server/kb/items/item_table.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/model/usc_object.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/values/item_values_common.h"

namespace kq::kb {
namespace {

// The words in the tables must be written in upper case, because Lookup normalises just the word
// it is given.
struct Keyword {
  const char* word;
  int32_t code;
};

std::string Normalise(std::string_view word) {
  word = TrimBlanks(word);
  std::string out(word);
  // Works on ASCII letters without regard to locale: 'a' is 97 and becomes 65, 'A'. Other bytes
  // pass unchanged.
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

// The table length N is deduced from the array, so a keyword can be added to a table without
// touching a count. No table holds the code 0, which leaves it free to mean an unknown word.
template <size_t N>
bool Lookup(const Keyword (&table)[N], std::string_view word, int32_t& code) {
  std::string w = Normalise(word);
  for (const Keyword& k : table) {
    if (w == k.word) {
      code = k.code;
      return true;
    }
  }
  code = 0;
  return false;
}

constexpr Keyword kMethods[] = {{"ADD", kMethodAdd},
                                {"DELETE", kMethodDelete},
                                {"CLEAR", kMethodClear},
                                {"EVALUATE", kMethodEvaluate},
                                {"ADDINSTANCE", kMethodAddInstance},
                                {"DELINSTANCE", kMethodDelInstance},
                                {"CLEARINSTANCES", kMethodClearInstances},
                                {"LOAD", kMethodLoad}};
constexpr Keyword kObjectLevel[] = {
    {"NAME", kPropCodeName},           {"ISEMPTY", kPropCodeIsEmpty},
    {"PROMPTFOR", kPropCodePromptFor}, {"NVALUES", kPropCodeNValues},
    {"NPROPS", kPropCodeNProps},       {"NSELECTED", kPropCodeNSelected},
    {"NVALID", kPropCodeNValid},       {"SELECTEDINDEX", kPropCodeSelectedIndex}};
constexpr Keyword kValueLevel[] = {{"PROPNAME", kPropCodePropName},
                                   {"PROPTYPE", kPropCodePropType},
                                   {"GETPROPVALUE", kPropCodeGetPropValue},
                                   {"SELECTED", kPropCodeSelected},
                                   {"VALID", kPropCodeValid}};
constexpr Keyword kPropertyMembers[] = {{"DISPLAYORDER", kMemberDisplayOrder},
                                        {"PATMATCHSORTORDER", kMemberPatMatchSortOrder},
                                        {"DESCRIPTION", kMemberDescription}};
constexpr Keyword kControlMembers[] = {{"CAPTION", kControlCaption},
                                       {"VISIBLE", kControlVisible},
                                       {"ALLOWBLANK", kControlAllowBlank},
                                       {"ALLOWINVALID", kControlAllowInvalid}};
constexpr Keyword kTableMembers[] = {{"SQL", kTableMemberSql}, {"DSN", kTableMemberDsn}};

}  // namespace

void ClearItemRef(TItemRef& ref) {
  ref = TItemRef{};
}

bool LookupUSCMethod(std::string_view word, int32_t& code) {
  return Lookup(kMethods, word, code);
}

// Tries the object-level table first. The codes of the two levels are distinct, but the caller
// needs objectLevel to choose between SetRefObjectProperty and SetRefValueProperty.
bool LookupUSCProperty(std::string_view word, int32_t& code, bool& objectLevel) {
  objectLevel = true;
  if (Lookup(kObjectLevel, word, code)) return true;
  if (Lookup(kValueLevel, word, code)) {
    objectLevel = false;
    return true;
  }
  return false;
}

bool LookupValuePropertyMember(std::string_view word, int32_t& code) {
  return Lookup(kPropertyMembers, word, code);
}

bool LookupDialogControlMember(std::string_view word, int32_t& code) {
  return Lookup(kControlMembers, word, code);
}

bool LookupDatabaseTableMember(std::string_view word, int32_t& code) {
  return Lookup(kTableMembers, word, code);
}

// The reference is cleared first and the position stored last, so a bad position or an entry
// without a known type flag leaves it at kRefNone.
bool MakeItemRef(tKqinstance& kq, int32_t position, TItemRef& ref) {
  ClearItemRef(ref);
  TItemEntry* e = GetItemEntry(kq, position);
  if (!e) return false;
  const uint32_t f = e->typeFlags;
  if (f & kTypeObject) {
    ref.kind = kRefObject;
    // A copy of the current instance at this moment; a later SetCurrentInstance does not move
    // references already made.
    ref.instance = e->currentInstance;
  } else if (f & kTypeArray) {
    ref.kind = kRefArrayCell;
    ref.row = 1;
    ref.column = 1;
  } else if (f & kTypeProcedure) {
    ref.kind = kRefProcedure;
  } else if (f & kTypeDialog) {
    ref.kind = kRefDialog;
    // In a dialog reference -1 means that no control or property key is chosen yet;
    // DialogKeySelected tests for exactly this value.
    ref.node = -1;
    ref.member = -1;
  } else if (f & kTypeKind32) {
    ref.kind = kRefKind32;
  } else if (f & kTypeReport) {
    ref.kind = kRefReport;
  } else if (f & kTypeHierarchy) {
    ref.kind = kRefHierarchy;
  } else if (f & kTypeDBTable) {
    ref.kind = kRefDBTable;
    ref.member = 0;
  } else {
    return false;
  }
  ref.item = position;
  return true;
}

bool MakeHierarchyNodeRef(tKqinstance& kq, const TItemId& hierarchyId, const THierarchyNode& node,
                          TItemRef& ref) {
  if (!FindItemById(kq, node.item, ref)) return false;
  // These fields go in after the lookup, since FindItemById rebuilds the reference from scratch
  // and would wipe them.
  ref.hierarchy = hierarchyId;
  ref.node = node.serial;
  ref.instance = node.instance;
  return true;
}

// Ties an object reference to a node of a hierarchy. The node serial and hierarchy are stored even
// if the node cannot be found; in that case the instance stays as it was and the result is still
// true.
bool SetRefHierarchyNode(tKqinstance& kq, TItemRef& ref, const TItemId& hierarchyId,
                         int32_t serial) {
  if (ref.kind != kRefObject) return false;
  ref.node = serial;
  ref.hierarchy = hierarchyId;
  if (THierarchyNode* root = GetHierarchyById(kq, hierarchyId))
    if (THierarchyNode* node = FindHierarchyNode(kq, root, serial)) ref.instance = node->instance;
  return true;
}

bool GetRefHierarchyNode(const TItemRef& ref, TItemId& hierarchyId, int32_t& serial) {
  // Serial 0 stands for no node. The outputs are then left untouched, so the caller must look at
  // the result before using them.
  if (ref.node == 0) return false;
  hierarchyId = ref.hierarchy;
  serial = ref.node;
  return true;
}

namespace {

// Translates a keyword code into the member code kept in a reference, such as kPropCodeName
// (-2002) into kMemberName (-3). The 0 for other input tells SetRefProperty to try the number as a
// property id.
int32_t ObjectMemberFromCode(int32_t code) {
  switch (code) {
    case kPropCodeIsEmpty:
      return kMemberIsEmpty;
    case kPropCodePromptFor:
      return kMemberPromptFor;
    case kPropCodeName:
      return kMemberName;
    case kPropCodeNValues:
      return kMemberNValues;
    case kPropCodeNSelected:
      return kMemberNSelected;
    case kPropCodeNValid:
      return kMemberNValid;
    case kPropCodeSelectedIndex:
      return kMemberSelectedIndex;
    case kPropCodeNProps:
      return kMemberNProps;
    default:
      return 0;
  }
}

int32_t ValueMemberFromCode(int32_t code) {
  switch (code) {
    case kPropCodeSelected:
      return kMemberSelected;
    case kPropCodeValid:
      return kMemberValid;
    case kPropCodePropName:
      return kMemberPropName;
    case kPropCodePropType:
      return kMemberPropType;
    case kPropCodeGetPropValue:
      return kMemberGetPropValue;
    default:
      return 0;
  }
}

// Gives a 1-based position so that 0 can mean absent: an id held by list[2] gives 3.
int32_t PositionOfProperty(const std::vector<TUSCProperty>& list, int32_t id) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].id == id) return static_cast<int32_t>(i + 1);
  return 0;
}

// Refines a kind-1 reference into a property or member reference.
void SetRefProperty(tKqinstance& kq, TItemRef& ref, int32_t codeOrId, bool valueLevel) {
  if (ref.kind != kRefObject) return;
  ScopedObjectData obj(kq, ref);
  if (!obj) return;
  // The sign of member tells the two cases apart later: a built-in member is a negative code, a
  // property of the object is its positive position. Built-in codes are tried first, then the
  // property list of the same level.
  int32_t member = valueLevel ? ValueMemberFromCode(codeOrId) : ObjectMemberFromCode(codeOrId);
  if (member == 0)
    member = PositionOfProperty(valueLevel ? obj->valueProps : obj->objectProps, codeOrId);
  // An unknown code or id leaves a plain object reference; callers can detect this by the
  // unchanged kind.
  if (member == 0) return;
  ref.kind = valueLevel ? kRefValueProperty : kRefObjectProperty;
  ref.member = member;
}

}  // namespace

void SetRefObjectProperty(tKqinstance& kq, TItemRef& ref, int32_t codeOrId) {
  SetRefProperty(kq, ref, codeOrId, false);
}

void SetRefValueProperty(tKqinstance& kq, TItemRef& ref, int32_t codeOrId) {
  SetRefProperty(kq, ref, codeOrId, true);
}

// Narrows a value property to the property of one value. It must follow a successful
// SetRefValueProperty, whose member it keeps; valueNumber is stored without a range check.
bool SetRefPropertyValue(tKqinstance& kq, TItemRef& ref, int32_t valueNumber, int32_t extra) {
  if (ref.kind != kRefValueProperty) return false;
  if (!detail::OwnerOf(kq, ref)) return false;
  ref.kind = kRefPropertyOfValue;
  ref.subMember = valueNumber;
  // Zero means that no extra was given and keeps what the reference already holds.
  if (extra != 0) ref.extra = extra;
  return true;
}

void SetRefPropertyMember(TItemRef& ref, int32_t code) {
  if (ref.kind != kRefValueProperty) return;
  ref.kind = kRefPropertyMember;
  ref.subMember = code;
}

void SetRefObjectEvent(tKqinstance& kq, TItemRef& ref, int32_t n) {
  if (ref.kind != kRefObject) return;
  ScopedObjectData obj(kq, ref);
  if (!obj) return;
  // Negative numbers pass unchecked, positive ones must be a position in the event list, and 0 is
  // refused. With three events, 1 to 3 are accepted and 4 leaves the reference alone.
  if (n < 0 || (n >= 1 && n <= static_cast<int32_t>(obj->events.size()))) {
    ref.kind = kRefObjectEvent;
    ref.member = n;
  }
}

void SetRefObjectMethod(tKqinstance& kq, TItemRef& ref, int32_t n) {
  if (ref.kind != kRefObject) return;
  ScopedObjectData obj(kq, ref);
  if (!obj) return;
  // Same rule as for events: -4 (kMethodEvaluate) passes as a built-in code, while a positive
  // number must lie within the object's own methods.
  if (n < 0 || (n >= 1 && n <= static_cast<int32_t>(obj->methods.size()))) {
    ref.kind = kRefObjectMethod;
    ref.member = n;
  }
}

bool SetRefTableMember(TItemRef& ref, int32_t code) {
  if (ref.kind != kRefDBTable) return false;
  ref.member = code;
  return true;
}

// Stores the cell without checking it against the array; IsArrayRefInRange makes that test.
void SetRefArrayCell(TItemRef& ref, int32_t row, int32_t column) {
  if (ref.kind != kRefArrayCell) return;
  ref.row = row;
  ref.column = column;
}

bool SetRefDialogControl(TItemRef& ref, int32_t controlId) {
  if (ref.kind != kRefDialog) return false;
  ref.node = controlId;
  // A property key belongs to one control, so choosing another control drops it and
  // SetRefDialogPropertyKey must be called again.
  ref.member = -1;
  return true;
}

bool SetRefDialogPropertyKey(TItemRef& ref, int32_t key) {
  if (ref.kind != kRefDialog || ref.node == -1) return false;
  ref.member = key;
  return true;
}

namespace {
// Gate for the last narrowing step and its getters: both a control and a property key must be
// chosen.
bool DialogKeySelected(const TItemRef& ref) {
  return ref.kind == kRefDialog && ref.node != -1 && ref.member != -1;
}
}  // namespace

bool SetRefDialogElement(TItemRef& ref, int32_t n) {
  if (!DialogKeySelected(ref)) return false;
  // For dialogs the row field holds the element number of a list property, not an array row.
  ref.row = n;
  return true;
}

bool SetRefDialogMember(TItemRef& ref, int32_t code) {
  if (!DialogKeySelected(ref)) return false;
  ref.subMember = code;
  return true;
}

void GetRefArrayCell(const TItemRef& ref, int32_t& row, int32_t& column) {
  if (ref.kind == kRefArrayCell) {
    row = ref.row;
    column = ref.column;
  } else {
    row = 1;
    column = 1;
  }
}

bool GetRefArrayDims(tKqinstance& kq, const TItemRef& ref, int32_t& rows, int32_t& columns) {
  // The outputs get a usable 1 by 1 before the checks, so they are defined even when the result is
  // false.
  rows = 1;
  columns = 1;
  if (ref.kind != kRefArrayCell) return false;
  TItemEntry* e = GetItemEntry(kq, ref.item);
  if (!e) return false;
  rows = e->rows;
  columns = e->columns;
  return true;
}

bool IsArrayRefInRange(tKqinstance& kq, const TItemRef& ref) {
  int32_t rows, columns;
  if (!GetRefArrayDims(kq, ref, rows, columns)) return false;
  // Both bounds are inclusive and start at 1: a 3 by 4 array accepts row 3, column 4 and refuses
  // row 0.
  return ref.row >= 1 && ref.row <= rows && ref.column >= 1 && ref.column <= columns;
}

int32_t GetRefDialogControl(const TItemRef& ref) {
  return ref.kind == kRefDialog && ref.node != -1 ? ref.node : -1;
}

int32_t GetRefDialogPropertyKey(const TItemRef& ref) {
  return DialogKeySelected(ref) ? ref.member : 0;
}

// Falls back to the first element, as elements count from 1; the key and member getters fall back
// to 0 instead.
int32_t GetRefDialogElement(const TItemRef& ref) {
  return DialogKeySelected(ref) ? ref.row : 1;
}

int32_t GetRefDialogMember(const TItemRef& ref) {
  return DialogKeySelected(ref) ? ref.subMember : 0;
}

// Zero means no event, and cannot be confused with a stored one because SetRefObjectEvent refuses
// 0.
int32_t GetRefEventIndex(const TItemRef& ref) {
  return ref.kind == kRefObjectEvent ? ref.member : 0;
}

int32_t GetRefMethodCode(const TItemRef& ref) {
  return ref.kind == kRefObjectMethod ? ref.member : 0;
}

// Goes from a reference back to an identity. Kinds not listed in the switch, and positions without
// an entry, leave id empty.
void GetRefItemId(tKqinstance& kq, const TItemRef& ref, TItemId& id) {
  ClearItemId(id);
  switch (ref.kind) {
    case kRefObject:
    case kRefArrayCell:
    case kRefProcedure:
    case kRefReport:
    case kRefDialog:
    case kRefHierarchy:
    case kRefObjectEvent:
    case kRefObjectMethod:
    case kRefObjectProperty:
    case kRefPropertyOfValue:
      if (TItemEntry* e = GetItemEntry(kq, ref.item)) id = e->id;
      break;
    case kRefValueProperty:
      if (TItemEntry* e = GetItemEntry(kq, ref.item)) {
        id = e->id;
        // Puts the property id into c, so that FindItemById can rebuild the same narrowed
        // reference: item 12 with property id 5 gives 0,12,5. A negative member code has no
        // property id and leaves c as the entry has it.
        if (ref.member > 0) id.c = GetRefPropertyId(kq, ref);
      }
      break;
    default:
      break;
  }
}

void GetRefBaseItemId(tKqinstance& kq, const TItemRef& ref, TItemId& id) {
  GetRefItemId(kq, ref, id);
  // Keeps b alone, which names the whole item whatever part the reference pointed at.
  id.a = 0;
  id.c = 0;
}

int32_t GetRefPropertyId(tKqinstance& kq, const TItemRef& ref) {
  if (ref.kind != kRefObjectProperty && ref.kind != kRefValueProperty &&
      ref.kind != kRefPropertyOfValue)
    return 0;
  if (ref.member <= 0) return 0;  // a member code: no need to read the object
  TUSCObject* owner = detail::OwnerOf(kq, ref);
  // The owner may be unavailable and the position may no longer match a property; both cases end
  // in id 0.
  const TUSCProperty* p = owner ? detail::RefPropertyAt(*owner, ref) : nullptr;
  return p ? p->id : 0;
}

}  // namespace kq::kb
