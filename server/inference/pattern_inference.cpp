// Pattern-match inference: the one value whose property values fit the
// pattern that the properties' runtime values form, the sort properties
// deciding between several.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "server/dialogs/upcalls.h"
#include "server/inference/goal_evaluation.h"
#include "server/inference/runtime_errors.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/upcalls.h"

namespace kq::inference {

namespace {

constexpr int32_t kSortOrderLimit = 10000;
// Applies only to equality and inequality of float and date properties; the orderings stay exact.
// A pattern of 2.0 equals a stored 2.00005, since the difference of 0.00005 is within the
// tolerance.
constexpr double kFloatTolerance = 0.0001;

// Decides participation for both uses of a property, as a filter on values and as a sort key, so
// the two cannot disagree about which properties count.
bool Takes(const kb::TUSCProperty& p) {
  return p.patternFlag != 0 && !(p.flags & kb::kPropFlagNoInstance);
}

// The pattern is the left operand and the value's property the right: pattern 5 with kCompareLess
// accepts a stored 7 (5 < 7) and rejects a stored 3. An unknown operator matches nothing.
bool Compare(double p, uint8_t op, double x, bool tolerant) {
  switch (op) {
    case kb::kCompareLess:
      return p < x;
    case kb::kCompareGreaterEqual:
      return p >= x;
    case kb::kCompareLessEqual:
      return p <= x;
    case kb::kCompareGreater:
      return p > x;
    case kb::kCompareEqual:
      return tolerant ? std::fabs(x - p) <= kFloatTolerance : p == x;
    case kb::kCompareNotEqual:
      return tolerant ? std::fabs(x - p) > kFloatTolerance : p != x;
    default:
      return false;
  }
}

// The value stores entry ids while the pattern stores 1-based entry positions, so the loop
// translates between them. With entry ids 10, 20, 30, a value holding 20 is found at j = 2, and a
// single-choice pattern must then have selectedValue 2.
bool EnumPasses(kb::TUSCObject& obj, kb::TValueBlock block, const kb::TUSCProperty& p,
                const kb::tRuntimeValue& pattern) {
  bool single = false;
  if (kb::GetUSCEnumRaw(block, p, single) == 0) return true;
  const std::optional<kb::TEnumSelection> own = kb::GetUSCEnumSelection(obj, block, p);
  if (!own) return true;
  const bool multi = p.enumeration.flags & 1;
  // Entries are compared only when the counts agree; otherwise the property does not exclude the
  // value.
  if (multi ? own->ids.size() != pattern.selection.size() : own->ids.size() != 1) return true;
  for (size_t j = 1; j <= p.enumeration.entries.size(); ++j) {
    const int32_t id = p.enumeration.entries[j - 1].id;
    if (std::find(own->ids.begin(), own->ids.end(), id) == own->ids.end()) continue;
    const bool inPattern = multi ? std::find(pattern.selection.begin(), pattern.selection.end(),
                                             static_cast<int32_t>(j)) != pattern.selection.end()
                                 : pattern.selectedValue == static_cast<int32_t>(j);
    if (!inPattern) return false;
  }
  return true;
}

// Expects a pattern that is known; the caller skips properties whose runtime value is not.
bool Passes(kb::TUSCObject& obj, kb::TValueBlock block, const kb::TUSCProperty& p) {
  const kb::tRuntimeValue& pattern = p.runtime;
  switch (p.propType) {
    case kb::kPropInteger:
      // The pattern number is rounded before the exact comparison, so 2.6 is compared as 3.
      return Compare(std::nearbyint(pattern.number), p.patternCompare, kb::GetUSCInt(block, p),
                     false);
    case kb::kPropFloat:
      return Compare(pattern.number, p.patternCompare, kb::GetUSCFloat(block, p), true);
    case kb::kPropDate:
      return Compare(pattern.number, p.patternCompare, kb::GetUSCDate(block, p), true);
    case kb::kPropBoolean: {
      const bool x = kb::GetUSCBool(block, p);
      const bool v = pattern.boolValue != 0;
      // Booleans have no order here: operators other than equal and not equal reject the value.
      if (p.patternCompare == kb::kCompareEqual) return v == x;
      if (p.patternCompare == kb::kCompareNotEqual) return v != x;
      return false;
    }
    case kb::kPropEnum:
      return EnumPasses(obj, block, p, pattern);
    default:
      return false;  // a known string pattern matches nothing
  }
}

std::string Upper(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// <0 when v is preferred, >0 when best is, 0 when the property decides nothing.
int Prefer(kb::TUSCObject& obj, int32_t v, int32_t best, const kb::TUSCProperty& p) {
  const uint8_t direction = p.patternOption;
  // Direction 0 prefers the smaller value and 1 the larger; a higher number takes the property out
  // of the decision.
  if (direction > 1) return 0;
  kb::TValueBlock a = kb::GetUSCValueRecord(obj, v);
  kb::TValueBlock b = kb::GetUSCValueRecord(obj, best);
  int order = 0;
  switch (p.propType) {
    case kb::kPropInteger: {
      const int32_t x = kb::GetUSCInt(a, p), y = kb::GetUSCInt(b, p);
      order = x < y ? -1 : x > y ? 1 : 0;
      break;
    }
    case kb::kPropFloat:
    case kb::kPropDate: {
      const double x = p.propType == kb::kPropFloat ? kb::GetUSCFloat(a, p) : kb::GetUSCDate(a, p);
      const double y = p.propType == kb::kPropFloat ? kb::GetUSCFloat(b, p) : kb::GetUSCDate(b, p);
      order = x < y ? -1 : x > y ? 1 : 0;
      break;
    }
    case kb::kPropBoolean:
      order = static_cast<int>(kb::GetUSCBool(a, p)) - static_cast<int>(kb::GetUSCBool(b, p));
      break;
    case kb::kPropEnum: {
      // Enumerations are ordered by their formatted text without regard to case, not by the
      // position of their entries.
      const int c =
          Upper(kb::FormatUSCProperty(obj, a, p)).compare(Upper(kb::FormatUSCProperty(obj, b, p)));
      order = c < 0 ? -1 : c > 0 ? 1 : 0;
      break;
    }
    default:
      return 0;
  }
  // For v = 3 against best = 8, order is -1: direction 0 returns -1 and v wins, direction 1
  // returns 1 and best stays.
  return direction == 0 ? order : -order;
}

}  // namespace

// Filters the valid values by the pattern, lets the sort properties pick one and assigns it. The
// return is false only for an item that is not an object with values; finding no match still
// returns true, after assigning an empty list.
bool InferFromPattern(tKqinstance& kq, kb::TItemRef& ref, kb::TUSCObject& obj, int16_t& result) {
  result = kStatusFailed;
  if (!(kb::GetItemTypeFlags(kq, ref) & kb::kTypeObjectWithValues)) {
    ReportRuntimeError(kq, kRtNotMultiSelect, obj.name, {});
    return false;
  }
  kb::TItemId id;
  kb::GetRefItemId(kq, ref, id);

  // Matching reads the pattern as it was before the valid values are
  // computed; the properties keep what the computation left.
  std::vector<kb::tRuntimeValue> before;
  for (const kb::TUSCProperty& p : obj.valueProps) before.push_back(p.runtime);
  ComputeValidValues(kq, id, nullptr, nullptr);
  std::vector<kb::tRuntimeValue> after;
  // Swaps the saved pattern back in for the matching below, because Passes reads it straight from
  // the properties. The computed state is kept aside and must be put back before the assignment.
  for (size_t i = 0; i < obj.valueProps.size(); ++i) {
    after.push_back(obj.valueProps[i].runtime);
    if (i < before.size()) obj.valueProps[i].runtime = before[i];
  }

  // The sort properties in the order they decide: ascending sort order
  // above 0 and below 10000, the first property of an order only.
  std::vector<const kb::TUSCProperty*> sorters;
  // Each round takes the lowest order above the previous one. Orders 20, 0, 10, 10 give the third
  // property, then the first; the strict comparisons drop the second 10 and the 0.
  int32_t previous = 0;
  for (size_t step = 0; step < obj.valueProps.size(); ++step) {
    const kb::TUSCProperty* next = nullptr;
    for (const kb::TUSCProperty& p : obj.valueProps)
      if (Takes(p) && p.patternSortOrder > previous && p.patternSortOrder < kSortOrderLimit &&
          (!next || p.patternSortOrder < next->patternSortOrder))
        next = &p;
    if (!next) break;
    sorters.push_back(next);
    previous = next->patternSortOrder;
  }

  // Read after ComputeValidValues, so that the invalid marks tested in the loop are those of this
  // computation.
  const kb::tRuntimeValue* runtime = kb::GetRuntimeValue(kq, ref);
  int32_t best = 0;
  for (int32_t v = 1; v <= obj.valueCount; ++v) {
    if (IsValueInvalid(obj, runtime, kb::GetUSCValueId(obj, v))) continue;
    kb::TValueBlock block = kb::GetUSCValueRecord(obj, v);
    bool matches = true;
    for (const kb::TUSCProperty& p : obj.valueProps) {
      // A property without a known pattern restricts nothing. If none is known, every value not
      // marked invalid matches and the sort properties alone decide.
      if (!Takes(p) || !p.runtime.known) continue;
      if (!Passes(obj, block, p)) {
        matches = false;
        break;
      }
    }
    if (!matches) continue;
    if (best == 0) {
      best = v;
      continue;
    }
    // The first sort property that tells the two values apart decides, and later ones are not
    // consulted. On a complete tie best stays, so the value earlier in the object's order wins.
    for (const kb::TUSCProperty* p : sorters) {
      const int preference = Prefer(obj, v, best, *p);
      if (preference < 0) best = v;
      if (preference != 0) break;
    }
  }

  // Ends the temporary use of the old pattern; moved above the loop, it would make matching read
  // the computed state instead.
  for (size_t i = 0; i < obj.valueProps.size() && i < after.size(); ++i)
    obj.valueProps[i].runtime = after[i];
  kb::TValueList list;
  list.mode = kb::kValueListIds;
  // Value positions start at 1, so 0 means that nothing matched and the list stays empty.
  if (best != 0) kb::AddToValueList(list, kb::GetUSCValueId(obj, best), {}, 0);
  kb::AssignUSCValues(kq, ref, list, true);
  return true;
}

}  // namespace kq::inference
