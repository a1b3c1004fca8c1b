/*
 * Keeps the variable stack of a tTokenisation and connects its entries to knowledge items.
 * Declaring a name finds or appends an entry, creates array cells when bounds are given and binds
 * the entry to the item the name resolves to. Values then travel both ways: the refresh functions
 * copy item values into entries, and WriteBoundVariable stores a value in the item and refreshes
 * the entries that depend on it. Entries are known elsewhere by their number, counted from 1, so
 * new ones go at the end and the stack is only emptied as a whole.
 */
#include "server/proclang/basic_variables.h"

#include <cmath>
#include <limits>

#include "server/kb/items/item_id.h"
#include "server/kb/items/item_table.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_types.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/basic_values.h"
#include "server/proclang/name_resolution.h"
#include "server/proclang/proc_context.h"

namespace kq::proclang {
namespace {

// Folds only the letters a to z, whatever the locale; other bytes, such as those of accented
// letters, must match exactly.
bool AsciiEqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// The platform's integer notation: leading blanks, an optional sign, then
// decimal digits, or hexadecimal digits after "$", "x" or "0x".
bool ParseBound(std::string_view s, int32_t& out) {
  s = kb::TrimLeftBlanks(s);
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  int base = 10;
  if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // A sign or prefix without digits, and an empty text, are no bound. AddStackVariable relies on
  // this to tell a plain variable from an array.
  if (i >= s.size()) return false;
  int64_t value = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return false;
    value = value * base + digit;
    // Stopping at 32 bits keeps `value` far from the limits of int64_t, however many digits
    // follow.
    if (value > int64_t{std::numeric_limits<uint32_t>::max()}) return false;
  }
  // For example, $FFFFFFFF reads as 4294967295 and becomes -1, and $80000000 becomes the lowest
  // int32_t.
  if (base == 16 && value > std::numeric_limits<int32_t>::max()) {
    value -= int64_t{1} << 32;  // hexadecimal fills all 32 bits
  }
  if (negative) value = -value;
  // The range is tested after the sign is applied, so -2147483648 is accepted while 2147483648 is
  // not.
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    return false;
  }
  out = static_cast<int32_t>(value);
  return true;
}

[[noreturn]] void ArrayCreationError() {
  throw eRuntimeError("Error creating variant or safe array");
}

// Counts in 64 bits, since the span of two int32_t bounds may not fit in 32. An upper bound one
// below the lower gives an empty dimension; anything lower raises.
int64_t DimensionSize(int32_t low, int32_t high) {
  int64_t n = int64_t{high} - low + 1;
  if (n < 0) ArrayCreationError();
  return n;
}

[[noreturn]] void IndexError() {
  throw eRuntimeError("Variant or safe array index out of bounds");
}

}  // namespace

// The index is relative to the declared lower bound: with bounds 5 to 9, index 7 is cells[2].
// Using one index on a two-dimensional array raises as well.
BasicValue& ArrayElement(BasicArray& a, int32_t i) {
  if (a.twoDims || i < a.low1 || i > a.high1) IndexError();
  return a.cells[static_cast<size_t>(int64_t{i} - a.low1)];
}

BasicValue& ArrayElement(BasicArray& a, int32_t i, int32_t j) {
  if (!a.twoDims || i < a.low1 || i > a.high1 || j < a.low2 || j > a.high2) IndexError();
  // Rows lie one after another: with bounds 1 to 3 and 0 to 4 the width is 5, so element (2, 3) is
  // cells[1 * 5 + 3], which is cells[8].
  int64_t width = int64_t{a.high2} - a.low2 + 1;
  return a.cells[static_cast<size_t>((int64_t{i} - a.low1) * width + (int64_t{j} - a.low2))];
}

bool ResolveBasicName(tKqinstance& kq, std::string_view name, kb::TItemRef& ref, bool* indexGiven) {
  // The resolver takes the length as 16 bits, so a longer name is refused rather than cut by the
  // cast.
  if (name.empty() || name.size() > 0xFFFF) return false;
  tProcContext context;
  InitProcContext(context, kb::TItemId{}, kPlainCallEvent, nullptr);
  return ResolveItemName(kq, name.data(), static_cast<uint16_t>(name.size()), context, ref,
                         indexGiven);
}

// Returns true for a new and for an existing entry alike, with its number in `index`. Raises when
// the array cannot be created, in which case nothing is added and `index` stays -1.
bool AddStackVariable(tTokenisation& rec, std::string_view name, int32_t& index,
                      std::string_view low1, std::string_view high1, std::string_view low2,
                      std::string_view high2) {
  index = -1;
  for (size_t i = 0; i < rec.variables.size(); ++i) {
    if (AsciiEqualsNoCase(rec.variables[i].name, name)) {
      // A name declared again yields the entry it already has; the bounds of the later declaration
      // are ignored and the value is kept.
      index = static_cast<int32_t>(i + 1);
      return true;
    }
  }
  tVariableStack entry;
  entry.name = std::string(name);
  int32_t lo1 = 0, hi1 = 0;
  // Both bounds must parse for the entry to become an array. The second pair is looked at only
  // then, and without it the array has one dimension.
  if (ParseBound(low1, lo1) && ParseBound(high1, hi1)) {
    auto array = std::make_unique<BasicArray>();
    array->low1 = lo1;
    array->high1 = hi1;
    int64_t count = DimensionSize(lo1, hi1);
    int32_t lo2 = 0, hi2 = 0;
    if (ParseBound(low2, lo2) && ParseBound(high2, hi2)) {
      array->twoDims = true;
      array->low2 = lo2;
      array->high2 = hi2;
      count *= DimensionSize(lo2, hi2);
    }
    if (count > kMaxArrayElements) ArrayCreationError();
    array->cells.resize(static_cast<size_t>(count));
    entry.array = true;
    entry.value.kind = BasicValue::kArray;
    entry.value.array = std::move(array);
  }
  // Without an owner there is no knowledge base to search, and the variable stays unbound. Binding
  // does not load the item's value; that is left to the refresh functions.
  if (rec.owner) {
    kb::TItemRef ref;
    if (ResolveBasicName(*rec.owner, name, ref)) {
      entry.boundItem = std::make_unique<kb::TItemRef>(ref);
    }
  }
  // Appending may move the entries in memory, so a reference to an entry must not be kept across a
  // declaration; its number stays valid.
  rec.variables.push_back(std::move(entry));
  index = static_cast<int32_t>(rec.variables.size());
  return true;
}

bool IsArrayVariable(const tTokenisation& rec, int32_t index) {
  // Number 0 or one past the end is answered with false, so callers may ask about a token that has
  // no variable.
  if (index < 1 || index > static_cast<int32_t>(rec.variables.size())) return false;
  return rec.variables[index - 1].array;
}

void ReadBoundItemValue(tKqinstance& kq, const kb::TItemRef& ref, BasicValue& value) {
  // Clearing first means that an item without a readable value, or of a type not handled below,
  // leaves the variable empty instead of showing its previous value.
  value.Clear();
  uint32_t flags = kb::GetItemTypeFlags(kq, ref);
  // This test must come before the next one: an object with values can also be boolean, and would
  // otherwise be read as the name of its selected value.
  if (flags & kb::kTypeBoolean) {
    bool b = false;
    if (kb::GetBooleanValue(kq, ref, b)) value = BasicValue::Boolean(b);
  } else if (flags & kb::kTypeObjectWithValues) {
    std::string name;
    int32_t id = 0;
    if (kb::GetSelectedValue(kq, ref, name, id)) {
      value = BasicValue::Text(name.substr(0, kb::kItemNameMax));
    }
  } else if (flags & (kb::kTypeNumericObject | kb::kTypeNumericKind | kb::kTypeNumericArray)) {
    double d = 0;
    if (kb::GetNumericValue(kq, ref, d)) value = BasicValue::Number(d);
  } else if (flags & (kb::kTypeTextKind | kb::kTypeTextArray)) {
    std::string text;
    if (kb::GetValueText(kq, ref, text)) value = BasicValue::Text(std::move(text));
  }
}

// Stores the value in the item according to the item's type, not the value's kind. Returns false,
// with nothing written, when the type is none of those handled. The variable bound to `ref` is not
// itself changed here.
bool WriteBoundVariable(tKqinstance& kq, const kb::TItemRef& ref, const BasicValue& value,
                        tTokenisation& rec) {
  uint32_t flags = kb::GetItemTypeFlags(kq, ref);
  if (flags & kb::kTypeObjectWithValues) {
    std::string text;
    if ((flags & kb::kTypeBoolean) && value.kind == BasicValue::kBoolean) {
      // A boolean object reads as True or False; writing that back selects
      // its value 1 (true) or 2 (false), whatever their names.
      kb::ScopedObjectData obj(kq, ref);
      int32_t n = value.number != 0 ? 1 : 2;
      if (obj && n <= obj->valueCount) text = kb::GetUSCValueName(*obj.get(), n);
    }
    // Also reached when a boolean object has too few values for the chosen number; the text is
    // then "True" or "False".
    if (text.empty()) text = ToText(value);
    text = text.substr(0, 255);
    kb::SetUSCValue(kq, ref, text, 0, true, nullptr);
    kb::TItemId id;
    kb::GetRefItemId(kq, ref, id);
    // A zero `c` marks the object itself rather than one of its members. The members share its `b`
    // and have their own `c`.
    if (id.c == 0) {
      // The value-level members of the object now describe the new value.
      std::vector<kb::TItemId> members;
      for (const tVariableStack& entry : rec.variables) {
        if (!entry.boundItem) continue;
        kb::TItemId other;
        kb::GetRefItemId(kq, *entry.boundItem, other);
        if (other.b == id.b && other.c != 0) members.push_back(other);
      }
      for (const kb::TItemId& m : members) RefreshBoundVariables(rec, m);
    }
    return true;
  }
  if (flags & (kb::kTypeNumericObject | kb::kTypeNumericKind | kb::kTypeNumericArray)) {
    const double number = ToNumber(value);
    // A day beyond the calendar would read as a year 10000 or as nothing.
    if ((flags & kb::kTypeDate) && !kb::IsDayInCalendar(kb::NumberAsStored(kq, ref, number))) {
      std::string name;
      kb::GetItemName(kq, ref, name);
      throw eRuntimeError("Out of range for variable " + name);
    }
    kb::SetNumericValue(kq, ref, true, false, number);
    return true;
  }
  if (flags & (kb::kTypeTextKind | kb::kTypeTextArray)) {
    kb::SetValueFromText(kq, ref, ToText(value), true);
    return true;
  }
  return false;
}

// Reloads one variable from its item: a plain variable in one read, an array cell by cell.
bool RefreshVariable(tKqinstance& kq, tVariableStack& entry, const kb::TItemRef& ref) {
  if (!entry.array || !entry.value.array) {
    ReadBoundItemValue(kq, ref, entry.value);
    return true;
  }
  BasicArray& a = *entry.value.array;
  // Only cells that exist on both sides are read: an array declared from
  // above 1 is reloaded from its lower bound on.
  BasicValue cell;
  // Item cells count from 1, so with bounds 0 to 5 the element 0 has no counterpart and keeps its
  // value.
  for (int32_t i = std::max(1, a.low1); i <= a.high1; ++i) {
    if (!a.twoDims) {
      kb::TItemRef copy = ref;
      // A one-dimensional array uses the first column of the item. The cell is set on a copy, so
      // that `ref` goes on standing for the item as a whole.
      kb::SetRefArrayCell(copy, i, 1);
      ReadBoundItemValue(kq, copy, cell);
      ArrayElement(a, i) = cell;
      continue;
    }
    for (int32_t j = std::max(1, a.low2); j <= a.high2; ++j) {
      kb::TItemRef copy = ref;
      kb::SetRefArrayCell(copy, i, j);
      ReadBoundItemValue(kq, copy, cell);
      ArrayElement(a, i, j) = cell;
    }
  }
  return true;
}

// An empty id refreshes every bound variable; any other id refreshes the first entry bound to that
// item and then stops.
void RefreshBoundVariables(tTokenisation& rec, const kb::TItemId& id) {
  if (!rec.owner) return;
  tKqinstance& kq = *rec.owner;
  bool all = kb::IsEmptyItemId(id);
  for (tVariableStack& entry : rec.variables) {
    if (!entry.boundItem) continue;
    if (!all) {
      kb::TItemId other;
      kb::GetRefItemId(kq, *entry.boundItem, other);
      if (!kb::SameItemId(other, id)) continue;
    }
    kb::TItemRef ref = *entry.boundItem;
    RefreshVariable(kq, entry, ref);
    if (!all) return;
  }
}

// Sets the variables bound to an object and its members as if the object had `value`, without
// writing to the knowledge base. The object's own variable takes the value itself; a value
// property takes what the object records for the value of that name.
void LoadValuePropertyVariables(tKqinstance& kq, tTokenisation& rec, const kb::TItemId& objectId,
                                const BasicValue& value) {
  for (tVariableStack& entry : rec.variables) {
    if (!entry.boundItem) continue;
    const kb::TItemRef& ref = *entry.boundItem;
    kb::TItemId id;
    kb::GetRefItemId(kq, ref, id);
    if (id.b != objectId.b) continue;
    if (!(kb::GetItemTypeFlags(kq, ref) & kb::kTypeValueProperty)) {
      entry.value = value;
      continue;
    }
    kb::TItemId baseId;
    kb::GetRefBaseItemId(kq, ref, baseId);
    kb::TItemRef objectRef;
    if (!kb::FindItemById(kq, baseId, objectRef)) continue;
    kb::ScopedObjectData obj(kq, objectRef);
    if (!obj) continue;
    std::string name = ToText(value).substr(0, 255);
    int32_t n = kb::FindUSCValueByName(*obj.get(), name);
    // When the object has no value of that name, the variable keeps what it held; the same goes
    // for a missing property or a type not listed below.
    if (n <= 0) continue;
    kb::TUSCProperty* p = kb::FindUSCValueProperty(*obj.get(), kb::GetRefPropertyId(kq, ref));
    if (!p) continue;
    kb::TValueBlock block = kb::GetUSCValueRecord(*obj.get(), n);
    switch (p->propType) {
      case kb::kPropInteger:
        entry.value = BasicValue::Integer(kb::GetUSCInt(block, *p));
        break;
      case kb::kPropFloat:
        entry.value = BasicValue::Number(kb::GetUSCFloat(block, *p));
        break;
      case kb::kPropBoolean:
        entry.value = BasicValue::Boolean(kb::GetUSCBool(block, *p));
        break;
      case kb::kPropDate:
        // Rounded to a whole day, so that a fraction in the stored date does not upset comparisons
        // with other days.
        entry.value = BasicValue::Date(std::round(kb::GetUSCDate(block, *p)));
        break;
      case kb::kPropString:
        entry.value = BasicValue::Text(kb::GetUSCString(block, *p));
        break;
      default:
        break;
    }
  }
}

// Tokens and statement nodes refer to entries by number, so those made before this call must not
// be used with the emptied stack.
void FreeVariableStack(tTokenisation& rec) {
  rec.variables.clear();
}

}  // namespace kq::proclang
