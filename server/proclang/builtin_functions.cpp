/*
 * Recognises the built-in functions of the procedure language and computes their results.
 * RecogniseBuiltinFunction matches a term against the table and describes it in a TFunctionCall,
 * ParseFunctionArguments turns the argument text into typed values, and the text or the numeric
 * evaluator computes the result; the steps depend on each other in that order. Arguments are
 * stored from index 1, in the array that fits their declared type, so `numbers[2]` is the second
 * argument. Entry, property and value indexes also count from 1 and are rounded to integers before
 * use.
 */
#include "server/proclang/builtin_functions.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string_view>

#include "platform/calendar.h"
#include "platform/clock.h"
#include "platform/text_case.h"
#include "platform/variant.h"
#include "server/kb/items/hierarchy_tree.h"
#include "server/kb/items/item_table.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_types.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/values/item_values_read.h"
#include "server/proclang/arguments.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/expression_common.h"
#include "server/proclang/expression_evaluators.h"
#include "server/proclang/name_resolution.h"
#include "server/proclang/random_source.h"
#include "server/proclang/upcalls.h"

namespace kq::proclang {

namespace {

// A row with `member` set matches only as NAME.MEMBER, since the rows of one family share their
// first name. Places of `argTypes` that a row does not fill are 0.
struct TFunctionEntry {
  int32_t code;
  const char* name;
  const char* member;  // nullptr outside the two families
  int32_t argCount;
  int32_t minArgs;  // -1: equal to argCount
  uint8_t argTypes[kFunctionArgsMax];
  uint8_t resultType;
};

// The types must agree with the slots the evaluators read: COPY with {4, 0, 0} fills `texts[1]`,
// `numbers[2]` and `numbers[3]`. Where `minArgs` is given, trailing arguments may be left out:
// GETVALUE with 2 and 1 works with or without its second one.
constexpr TFunctionEntry kFunctions[] = {
    {kFnPi, "PI", nullptr, 0, -1, {}, 1},
    {kFnSin, "SIN", nullptr, 1, -1, {1}, 1},
    {kFnCos, "COS", nullptr, 1, -1, {1}, 1},
    {kFnInt, "INT", nullptr, 1, -1, {1}, 1},
    {kFnFrac, "FRAC", nullptr, 1, -1, {1}, 1},
    {kFnSqrt, "SQRT", nullptr, 1, -1, {1}, 1},
    {kFnRnd, "RND", nullptr, 1, -1, {1}, 1},
    {kFnAbs, "ABS", nullptr, 1, -1, {1}, 1},
    {kFnArctan, "ARCTAN", nullptr, 1, -1, {1}, 1},
    {kFnExp, "EXP", nullptr, 1, -1, {1}, 1},
    {kFnLn, "LN", nullptr, 1, -1, {1}, 1},
    {kFnSqr, "SQR", nullptr, 1, -1, {1}, 1},
    {kFnRound, "ROUND", nullptr, 1, -1, {1}, 1},
    {kFnEncodeDate, "ENCODEDATE", nullptr, 3, -1, {1, 1, 1}, 3},
    {kFnDate, "DATE", nullptr, 0, -1, {}, 3},
    {kFnExposedCount, "EXPOSED", "COUNT", 0, -1, {}, 0},
    {kFnExposedIndexOf, "EXPOSED", "INDEXOF", 1, -1, {4}, 0},
    {kFnExposedName, "EXPOSED", "NAME", 1, -1, {0}, 4},
    {kFnExposedNSelected, "EXPOSED", "NSELECTED", 1, -1, {0}, 0},
    {kFnExposedGetValue, "EXPOSED", "GETVALUE", 2, 1, {0, 0}, 4},
    {kFnExposedNProps, "EXPOSED", "NPROPS", 1, -1, {0}, 0},
    {kFnExposedPropName, "EXPOSED", "PROPNAME", 2, -1, {0, 0}, 4},
    {kFnExposedGetPropValue, "EXPOSED", "GETPROPVALUE", 3, 2, {0, 0, 0}, 4},
    {kFnCopy, "COPY", nullptr, 3, -1, {4, 0, 0}, 4},
    {kFnHierarchyCount, "HIERARCHY", "COUNT", 0, -1, {}, 0},
    {kFnHierarchyName, "HIERARCHY", "NAME", 1, -1, {0}, 4},
    {kFnHierarchyNSelected, "HIERARCHY", "NSELECTED", 1, -1, {0}, 0},
    {kFnHierarchyGetValue, "HIERARCHY", "GETVALUE", 2, 1, {0, 0}, 4},
    {kFnHierarchyNProps, "HIERARCHY", "NPROPS", 1, -1, {0}, 0},
    {kFnHierarchyPropName, "HIERARCHY", "PROPNAME", 2, -1, {0, 0}, 4},
    {kFnHierarchyGetPropValue, "HIERARCHY", "GETPROPVALUE", 3, 2, {0, 0, 0}, 4},
    {kFnCreateOleObject, "CREATEOLEOBJECT", nullptr, 1, -1, {4}, 6},
    {kFnRollup, "ROLLUP", nullptr, 3, 2, {6, 7, 7}, 1},
    {kFnRgb, "RGB", nullptr, 3, -1, {1, 1, 1}, 1},
    {kFnLength, "LENGTH", nullptr, 1, -1, {4}, 0},
    {kFnHierarchyIndent, "HIERARCHY", "INDENT", 1, -1, {0}, 0},
    {kFnHierarchyBaseClass, "HIERARCHY", "BASECLASS", 1, -1, {0}, 4},
    {kFnHierarchyHierarchyName, "HIERARCHY", "HIERARCHYNAME", 1, -1, {0}, 4},
};

// Used by the text functions and reported without a place in the text. The numeric evaluator has
// its own variant that points at the arguments.
bool OutOfRange(kb::tError& error) {
  return FailWith(error, nullptr, 0, kMsgOutOfRange, kErrOutOfRange);
}

// ---- EXPOSED ------------------------------------------------------------

// The entry that `index` designates (nearest integer); 0 when out of range.
int32_t ExposedEntry(tKqinstance& kq, double index) {
  // The range is tested after rounding, so 0.6 designates entry 1 and 0.4 designates none. The
  // caller refreshes the list first.
  const int32_t i = RoundToInt(index);
  return (i < 1 || i > dialogs::ServerCudCount(kq)) ? 0 : i;
}

bool ExposedText(tKqinstance& kq, const TFunctionCall& call, const TFunctionArgs& args,
                 std::string& result, kb::tError& error) {
  // Refreshed before any index is checked, because the count and the entries come from this list.
  dialogs::RefreshServerCudList(kq);
  if (call.code == kFnExposedName) {
    result = dialogs::ServerCudEntryName(kq, RoundToInt(args.numbers[1]));
    return true;
  }
  const int32_t entry = ExposedEntry(kq, args.numbers[1]);
  if (!entry) return OutOfRange(error);
  // Parsing resets the argument count but not the value slots, so `j` may be used only where the
  // function requires a second argument or `args.count` shows that one was given.
  const int32_t j = RoundToInt(args.numbers[2]);
  switch (call.code) {
    case kFnExposedGetValue:
      // An entry that is not a value list has a single value, so a given index must round to 1.
      if (!dialogs::IsServerCudValueList(kq, entry)) {
        if (args.count >= 2 && j != 1) return OutOfRange(error);
        result = dialogs::ServerCudEntryText(kq, entry);
        return true;
      }
      // Without an index a value list answers with the text of the whole entry.
      if (args.count < 2) {
        result = dialogs::ServerCudEntryText(kq, entry);
        return true;
      }
      if (j < 1 || j > dialogs::ServerCudValueCount(kq, entry)) return OutOfRange(error);
      result = dialogs::ServerCudValueName(kq, entry, j);
      return true;
    case kFnExposedPropName:
    case kFnExposedGetPropValue: {
      const int32_t props = dialogs::ServerCudPropCount(kq, entry);
      if (j < 1 || j > props) return OutOfRange(error);
      if (call.code == kFnExposedPropName) {
        result = dialogs::ServerCudPropName(kq, entry, j);
        return true;
      }
      // The j-th property supplies the name to look for and remains the result when no property of
      // that name has the requested instance.
      int32_t prop = j;
      if (args.count >= 3) {
        // The last property of the same name with that instance number.
        const int32_t n = RoundToInt(args.numbers[3]);
        const std::string name = dialogs::ServerCudPropName(kq, entry, j);
        for (int32_t k = 1; k <= props; ++k)
          if (dialogs::ServerCudPropName(kq, entry, k) == name &&
              dialogs::ServerCudPropInstance(kq, entry, k) == n)
            prop = k;
      }
      result = dialogs::ServerCudPropText(kq, entry, prop);
      return true;
    }
    default:
      return FailWith(error, nullptr, 0, kMsgInvalidType, kErrInvalidType);
  }
}

// ---- HIERARCHY ----------------------------------------------------------

// The log entry that `index` designates (nearest integer); 0 when out of range.
int32_t LogEntry(tKqinstance& kq, double index) {
  const int32_t i = RoundToInt(index);
  return (i < 1 || i > inference::HierarchyLogCount(kq)) ? 0 : i;
}

// A property logged for several values has a record for each value number. Accepting 0 and 1 but
// not 2 and up makes values 1, 2 and 3 of one property count once.
bool IsNamedObjectRecord(tKqinstance& kq, int32_t entry, int32_t record) {
  const int32_t valueNumber = inference::HierarchyLogRecordValueNumber(kq, entry, record);
  return !inference::HierarchyLogRecordName(kq, entry, record).empty() &&
         (valueNumber == 0 || valueNumber == 1);
}

// The j-th record that has a name and value number 0 or 1; 0 when none.
int32_t NthLoggedProperty(tKqinstance& kq, int32_t entry, int32_t j) {
  const int32_t records = inference::HierarchyLogRecordCount(kq, entry);
  int32_t seen = 0;
  // `seen` advances only for records that pass the test, because && stops early. With records A/1,
  // A/2 and B/0, a `j` of 2 gives record 3. A `j` below 1 equals no count and gives 0.
  for (int32_t k = 1; k <= records; ++k)
    if (IsNamedObjectRecord(kq, entry, k) && ++seen == j) return k;
  return 0;
}

std::string BaseClassName(tKqinstance& kq, int32_t entry) {
  kb::TItemRef ref;
  // An item that cannot be found by its id falls back on the name kept in the log. An item that is
  // found answers with its present base class, or with an empty text when it has no data or no
  // base class.
  if (!kb::FindItemById(kq, inference::HierarchyLogNodeItem(kq, entry), ref))
    return inference::HierarchyLogBaseClassName(kq, entry);
  kb::ScopedObjectData obj(kq, ref);
  if (!obj || kb::IsEmptyItemId(obj->baseClass)) return {};
  std::string name;
  kb::GetItemNameById(kq, obj->baseClass, name);
  return name;
}

bool HierarchyText(tKqinstance& kq, const TFunctionCall& call, const TFunctionArgs& args,
                   std::string& result, kb::tError& error) {
  const int32_t entry = LogEntry(kq, args.numbers[1]);
  if (!entry) return OutOfRange(error);
  const int32_t records = inference::HierarchyLogRecordCount(kq, entry);
  const int32_t j = RoundToInt(args.numbers[2]);
  switch (call.code) {
    case kFnHierarchyName:
      result = inference::HierarchyLogNodeName(kq, entry);
      return true;
    case kFnHierarchyHierarchyName:
      result = inference::HierarchyLogHierarchyName(kq, entry);
      return true;
    case kFnHierarchyBaseClass:
      result = BaseClassName(kq, entry);
      return true;
    case kFnHierarchyGetValue: {
      // Records without a name carry the values' own texts.
      std::string text;
      if (args.count < 2) {
        // A flag, not a test for empty text, decides about the comma, so an empty first value
        // keeps its place: "" and "B" give ",B".
        bool first = true;
        for (int32_t k = 1; k <= records; ++k) {
          if (!inference::HierarchyLogRecordName(kq, entry, k).empty()) continue;
          if (!first) text += ',';
          text += inference::HierarchyLogRecordText(kq, entry, k);
          first = false;
        }
      } else {
        // The last matching record wins. No match leaves the text empty without an error, whereas
        // EXPOSED.GETVALUE reports an index out of range.
        for (int32_t k = 1; k <= records; ++k)
          if (inference::HierarchyLogRecordName(kq, entry, k).empty() &&
              inference::HierarchyLogRecordValueNumber(kq, entry, k) == j)
            text = inference::HierarchyLogRecordText(kq, entry, k);
      }
      result = text;
      return true;
    }
    case kFnHierarchyPropName: {
      // No separate range check is needed, since 0 comes back for an index below 1 or beyond the
      // last property.
      const int32_t p = NthLoggedProperty(kq, entry, j);
      if (!p) return OutOfRange(error);
      result = inference::HierarchyLogRecordName(kq, entry, p);
      return true;
    }
    case kFnHierarchyGetPropValue: {
      int32_t p = 0;
      // There cannot be more properties than records, so a larger `j` is refused without a walk.
      if (j >= 1 && j <= records) p = NthLoggedProperty(kq, entry, j);
      if (!p) return OutOfRange(error);
      if (args.count >= 3) {
        // The last record of the same name for that value number.
        const int32_t v = RoundToInt(args.numbers[3]);
        const std::string name = inference::HierarchyLogRecordName(kq, entry, p);
        for (int32_t k = 1; k <= records; ++k)
          if (inference::HierarchyLogRecordName(kq, entry, k) == name &&
              inference::HierarchyLogRecordValueNumber(kq, entry, k) == v)
            p = k;
      }
      result = inference::HierarchyLogRecordText(kq, entry, p);
      return true;
    }
    default:
      return FailWith(error, nullptr, 0, kMsgInvalidType, kErrInvalidType);
  }
}

// ---- ROLLUP -------------------------------------------------------------

std::string UpperTrimmed(std::string_view s) {
  // Function names and rollup property names are compared in this form, so case and surrounding
  // blanks do not matter.
  return platform::UpperCase(kb::TrimBlanks(s));
}

// A property that is neither integer nor float counts as 0. Used as a quantity, that 0 cancels the
// node's whole sum, children included.
double ObjectPropertyNumber(kb::TUSCObject& obj, const kb::TUSCProperty& p) {
  if (p.propType == kb::kPropInteger) return kb::GetUSCInt(kb::ObjectBlock(obj), p);
  if (p.propType == kb::kPropFloat) return kb::GetUSCFloat(kb::ObjectBlock(obj), p);
  return 0;
}

// kStored reads the record of the value. kCurrent prefers the runtime number and turns to the
// record when none is known.
enum class PropertyMode { kStored, kCurrent };

double ValuePropertyNumber(kb::TUSCObject& obj, const kb::TUSCProperty& p, int32_t j,
                           PropertyMode mode) {
  if (mode == PropertyMode::kCurrent) {
    // A date can contribute through its runtime number only; the record reads below handle integer
    // and float.
    if (p.propType != kb::kPropInteger && p.propType != kb::kPropFloat &&
        p.propType != kb::kPropDate)
      return 0;
    if (p.runtime.known) return p.runtime.number;
  }
  // Value records count from 1, and a number outside the list yields 0 without a record being
  // fetched.
  if (j < 1 || j > obj.valueCount) return 0;
  kb::TValueBlock record = kb::GetUSCValueRecord(obj, j);
  if (p.propType == kb::kPropInteger) return kb::GetUSCInt(record, p);
  if (p.propType == kb::kPropFloat) return kb::GetUSCFloat(record, p);
  return 0;
}

// EvaluateRollup trims and upper-cases both names once for the whole tree. An empty `quantity`
// means that no quantity property is looked up.
struct RollupNames {
  std::string property;
  std::string quantity;
};

// Adds the results of the children to the node's own value and multiplies the total by the node's
// quantity, so a quantity scales everything below it as well. A value of 10, a quantity of 2 and
// children returning 3 and 4 give (10 + 3 + 4) * 2 = 34. A node that is not an object returns 0
// before its children are visited, so its subtree adds nothing.
double RollupNode(tKqinstance& kq, const kb::TItemId& hierarchyId, const kb::THierarchyNode& node,
                  const RollupNames& names) {
  kb::TItemRef ref;
  if (!kb::MakeHierarchyNodeRef(kq, hierarchyId, node, ref) ||
      !(kb::GetItemTypeFlags(kq, ref) & kb::kTypeObject))
    return 0;
  // These defaults let a node without the named properties pass on the sum of its children
  // unchanged.
  double value = 0, quantity = 1;
  {
    // The enclosing block ends before the recursion, so a parent's object data is not held while
    // its children are worked through.
    kb::ScopedObjectData data(kq, ref);
    if (!data) return 0;
    kb::TUSCObject& obj = *data.get();
    // The loop runs on after a match, so the last property of that name decides.
    for (const kb::TUSCProperty& p : obj.objectProps)
      if (UpperTrimmed(p.name) == names.property) value = ObjectPropertyNumber(obj, p);
    if (!names.quantity.empty())
      for (const kb::TUSCProperty& p : obj.objectProps)
        if (UpperTrimmed(p.name) == names.quantity) quantity = ObjectPropertyNumber(obj, p);
    if (obj.valueKind == kb::kValueList || obj.valueKind == kb::kValueBoolean) {
      // Gathers the chosen value numbers in ascending order and once each, leaving out numbers
      // beyond `valueCount`. How many there are decides below how the quantity is applied.
      std::vector<int32_t> selected;
      kb::TValueList list;
      if (kb::GetSelectedValues(kq, ref, list))
        for (int32_t j = 1; j <= obj.valueCount; ++j)
          for (const kb::TValueListEntry& e : list.entries)
            if (e.number == j) {
              selected.push_back(j);
              break;
            }
      // Points into `obj` and is therefore valid only while `data` is in scope.
      const kb::TUSCProperty* quantityProp = nullptr;
      if (!names.quantity.empty())
        for (const kb::TUSCProperty& p : obj.valueProps)
          if (UpperTrimmed(p.name) == names.quantity) quantityProp = &p;
      for (const kb::TUSCProperty& p : obj.valueProps) {
        if (UpperTrimmed(p.name) != names.property) continue;
        for (int32_t j : selected) {
          // A single chosen value replaces the object's own figure, and its quantity becomes the
          // factor for the whole node, children included.
          if (selected.size() == 1) {
            value = ValuePropertyNumber(obj, p, j, PropertyMode::kStored);
            if (quantityProp)
              quantity = ValuePropertyNumber(obj, *quantityProp, j, PropertyMode::kCurrent);
          } else {
            // With several values each figure is multiplied by its own quantity here, and the
            // node's factor goes back to 1 so that the sum is not scaled twice. Figures 5 and 8
            // with quantities 2 and 3 add 5 * 2 + 8 * 3 = 34.
            quantity = 1;
            const double q = quantityProp
                                 ? ValuePropertyNumber(obj, *quantityProp, j, PropertyMode::kStored)
                                 : 1;
            value += ValuePropertyNumber(obj, p, j, PropertyMode::kStored) * q;
          }
        }
      }
    }
  }
  double sum = value;
  for (const kb::THierarchyNode& child : node.children)
    sum += RollupNode(kq, hierarchyId, child, names);
  return sum * quantity;
}

bool EvaluateRollup(tKqinstance& kq, const char* term, uint16_t termLength,
                    const TFunctionArgs& args, double& value, kb::tError& error) {
  // The third text is read only when it was given, because parsing does not clear unused slots.
  const RollupNames names{UpperTrimmed(args.texts[2]),
                          args.count >= 3 ? UpperTrimmed(args.texts[3]) : std::string()};
  const kb::TItemRef& ref = args.refs[1];
  const uint32_t flags = kb::GetItemTypeFlags(kq, ref);
  kb::TItemId hierarchyId;
  kb::THierarchyNode* node = nullptr;
  // A hierarchy is summed from its top node, and a reference through a node from that node down.
  // Any other reference is an error, while a node that cannot be found gives 0.
  if (flags & kb::kTypeHierarchy) {
    kb::GetRefItemId(kq, ref, hierarchyId);
    node = kb::GetHierarchyById(kq, hierarchyId);
  } else if (flags & kb::kTypeViaHierarchyNode) {
    int32_t serial = 0;
    kb::GetRefHierarchyNode(ref, hierarchyId, serial);
    node = kb::FindHierarchyNode(kq, kb::GetHierarchyById(kq, hierarchyId), serial);
  } else {
    return FailWith(error, term, termLength, kMsgFullNode, kErrOutOfRange);
  }
  value = node ? RollupNode(kq, hierarchyId, *node, names) : 0;
  return true;
}

}  // namespace

int32_t RecogniseBuiltinFunction(const char* term, uint16_t length, TFunctionCall& call) {
  // Cleared first, so that nothing of an earlier call remains when no function is recognised.
  call = TFunctionCall();
  if (!term) return kFnNone;
  const int32_t open = FindOutside(term, length, "(");
  std::string_view name(term, length);
  if (open >= 0) {
    // The longest name in the table, HIERARCHY.HIERARCHYNAME, has 23 characters, so 40 leaves room
    // for blanks.
    if (open > 40) return kFnNone;
    name = std::string_view(term, static_cast<size_t>(open));
  }
  std::string upper = UpperTrimmed(name);
  std::string member;
  const size_t dot = upper.find('.');
  if (dot != std::string::npos) {
    // Both halves are trimmed again after the split, so "Exposed . Count" finds EXPOSED with
    // COUNT.
    member = std::string(kb::TrimBlanks(std::string_view(upper).substr(dot + 1)));
    upper = std::string(kb::TrimBlanks(std::string_view(upper).substr(0, dot)));
  }
  for (const TFunctionEntry& entry : kFunctions) {
    if (upper != entry.name) continue;
    if (entry.member && member != entry.member) continue;
    call.code = entry.code;
    call.argCount = entry.argCount;
    call.minArgs = entry.minArgs < 0 ? entry.argCount : entry.minArgs;
    for (int32_t i = 0; i < kFunctionArgsMax; ++i) call.argTypes[i] = entry.argTypes[i];
    call.resultType = entry.resultType;
    if (open >= 0) {
      // `args` points into `term`, which must outlive `call`. The last character is taken as the
      // closing bracket: SIN(X) has length 6 and its bracket at 3, so the arguments begin at 4
      // with length 6 - 3 - 2 = 1.
      call.args = term + open + 1;
      call.argsLength = length >= open + 2 ? static_cast<uint16_t>(length - open - 2) : 0;
    }
    return call.code;
  }
  return kFnNone;
}

bool ParseFunctionArguments(tKqinstance& kq, tProcContext& context, const char* term,
                            uint16_t termLength, const TFunctionCall& call, TFunctionArgs& args,
                            kb::tError& error) {
  args.count = 0;
  const char* rest = call.args;
  uint16_t restLength = call.argsLength;
  // With no brackets or nothing between them the loop is skipped and the count stays 0.
  bool more = rest && restLength > 0;
  while (more) {
    // Tested before the count rises, which keeps the index into `argTypes` within its bounds.
    if (args.count == kFunctionArgsMax)
      return FailWith(error, term, termLength, kMsgSyntax, kErrSyntax);
    const char* argument = nullptr;
    uint16_t argumentLength = 0;
    // When no further comma separates an argument, the remaining text is the last one.
    if (!NextArgument(rest, restLength, ",", argument, argumentLength)) {
      argument = rest;
      argumentLength = restLength;
      more = false;
    }
    const int32_t n = ++args.count;
    // The declared types count from 0, the value slots from 1.
    switch (call.argTypes[n - 1]) {
      case kFnTypeInteger:
      case kFnTypeNumber:
      case kFnTypeDate:
        if (!EvaluateNumericExpression(kq, argument, argumentLength, context, args.numbers[n],
                                       false, error))
          return false;
        break;
      case kFnTypeText:
        if (!EvaluateStringExpression(kq, argument, argumentLength, context, args.texts[n], 65530,
                                      error))
          return false;
        break;
      case kFnTypeObject:
        if (!ResolveItemName(kq, argument, argumentLength, context, args.refs[n])) return false;
        break;
      case kFnTypeRaw:
        // Kept as written apart from the blanks around it; nothing is evaluated.
        args.texts[n] = std::string(kb::TrimBlanks(std::string_view(argument, argumentLength)));
        break;
      default:
        break;
    }
  }
  // Fewer arguments than `argCount` are accepted down to `minArgs`: ROLLUP passes with two, COPY
  // needs its three.
  if (args.count != call.argCount && args.count < call.minArgs)
    return FailWith(error, term, termLength, kMsgSyntax, kErrSyntax);
  return true;
}

bool EvaluateTextFunction(tKqinstance& kq, const TFunctionCall& call, const TFunctionArgs& args,
                          std::string& result, kb::tError& error) {
  switch (call.code) {
    case kFnCopy: {
      const std::string& s = args.texts[1];
      int64_t start = RoundToInt(args.numbers[2]);
      const int64_t count = RoundToInt(args.numbers[3]);
      // A start below 1 moves to 1 without shortening the count, so COPY of "HELLO" from 0 for 2
      // gives "HE".
      if (start < 1) start = 1;
      // Keeps the position within what substr accepts; beyond the end it would throw. Too large a
      // count needs no test, as substr stops at the end: "HELLO" from 4 for 10 gives "LO".
      if (start > static_cast<int64_t>(s.size()) || count < 0) {
        result.clear();
        return true;
      }
      result = s.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count));
      return true;
    }
    case kFnExposedName:
    case kFnExposedGetValue:
    case kFnExposedPropName:
    case kFnExposedGetPropValue:
      return ExposedText(kq, call, args, result, error);
    case kFnHierarchyName:
    case kFnHierarchyGetValue:
    case kFnHierarchyPropName:
    case kFnHierarchyGetPropValue:
    case kFnHierarchyBaseClass:
    case kFnHierarchyHierarchyName:
      return HierarchyText(kq, call, args, result, error);
    // A function with a numeric result, such as LENGTH, ends here when it is asked for text.
    default:
      return FailWith(error, nullptr, 0, kMsgInvalidType, kErrInvalidType);
  }
}

bool EvaluateNumericFunction(tKqinstance& kq, const char* term, uint16_t termLength,
                             const TFunctionCall& call, const TFunctionArgs& args, double& value,
                             kb::tError& error) {
  // Read up front for the cases with one numeric argument; functions without one must not rely on
  // it.
  const double x = args.numbers[1];
  // Errors of the table are placed on the function's argument text.
  auto outOfRange = [&]() {
    return FailWith(error, call.args, call.argsLength, kMsgOutOfRange, kErrOutOfRange);
  };
  double v = 0;
  switch (call.code) {
    case kFnPi:
      v = std::numbers::pi;
      break;
    case kFnSin:
      v = std::sin(x);
      break;
    case kFnCos:
      v = std::cos(x);
      break;
    case kFnInt:
      // Cuts towards zero, so -2.7 gives -2, and FRAC keeps the sign and gives -0.7.
      v = std::trunc(x);
      break;
    case kFnFrac:
      v = x - std::trunc(x);
      break;
    case kFnSqrt:
      if (x < 0) return outOfRange();
      v = std::sqrt(x);
      break;
    case kFnRnd:
      v = x * NextRandom(kq);
      break;
    case kFnAbs:
      v = std::fabs(x);
      break;
    case kFnArctan:
      v = std::atan(x);
      break;
    case kFnExp:
      // Refuses arguments long before a double would overflow, which happens a little above 709.
      if (x > 88.02) return outOfRange();
      v = std::exp(x);
      break;
    case kFnLn:
      // Zero is refused too, since its logarithm is minus infinity.
      if (x <= 0) return outOfRange();
      v = std::log(x);
      break;
    case kFnSqr:
      v = x * x;
      break;
    case kFnRound: {
      // Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3. Testing the fraction avoids
      // adding 0.5 first, which could lift a number just below a half to the next integer.
      const double whole = std::trunc(x), fraction = x - whole;
      v = fraction >= 0.5 ? whole + 1 : fraction <= -0.5 ? whole - 1 : whole;
      break;
    }
    case kFnEncodeDate: {
      // The arguments come in the order day, month, year.
      const int32_t d = RoundToInt(args.numbers[1]), m = RoundToInt(args.numbers[2]);
      int64_t y = RoundToInt(args.numbers[3]);
      // Two-digit years are split at 20: 19 becomes 2019, 20 becomes 1920 and 99 becomes 1999,
      // while 100 and above stay as given.
      if (y < 20)
        y += 2000;
      else if (y < 100)
        y += 1900;
      // An impossible date is an error of the procedure, as an overflow is:
      // the application's error handler must see it; an exception would end
      // the whole run.
      if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 ||
          d > static_cast<int32_t>(platform::DaysInMonth(y, static_cast<unsigned>(m)))) {
        SetError(error, call.args, call.argsLength, "Invalid argument to date encode",
                 kErrOutOfRange);
        return false;
      }
      v = platform::EncodeOleDate(static_cast<int>(y), m, d);
      break;
    }
    case kFnDate:
      v = platform::Today();
      break;
    case kFnExposedCount:
      dialogs::RefreshServerCudList(kq);
      v = dialogs::ServerCudCount(kq);
      break;
    case kFnExposedIndexOf:
      dialogs::RefreshServerCudList(kq);
      v = dialogs::FindServerCudEntry(kq, args.texts[1]);
      break;
    case kFnExposedNSelected:
    case kFnExposedNProps: {
      dialogs::RefreshServerCudList(kq);
      const int32_t entry = ExposedEntry(kq, x);
      if (!entry) return outOfRange();
      if (call.code == kFnExposedNSelected) {
        // An entry that is not a value list counts as one selected value.
        v = dialogs::IsServerCudValueList(kq, entry) ? dialogs::ServerCudValueCount(kq, entry) : 1;
      } else {
        const int32_t props = dialogs::ServerCudPropCount(kq, entry);
        for (int32_t k = 1; k <= props; ++k) {
          const int32_t instance = dialogs::ServerCudPropInstance(kq, entry, k);
          // Instances 2 and up are not counted, so a property listed with instances 1, 2 and 3
          // adds 1.
          if (instance == 0 || instance == 1) ++v;
        }
      }
      break;
    }
    case kFnHierarchyCount:
      v = inference::HierarchyLogCount(kq);
      break;
    case kFnHierarchyNSelected:
    case kFnHierarchyNProps:
    case kFnHierarchyIndent: {
      const int32_t entry = LogEntry(kq, x);
      if (!entry) return outOfRange();
      const int32_t records = inference::HierarchyLogRecordCount(kq, entry);
      if (call.code == kFnHierarchyIndent) {
        v = inference::HierarchyLogDepth(kq, entry);
      } else if (call.code == kFnHierarchyNSelected) {
        // Takes the highest value number instead of counting records, so a value that also has
        // property records is not counted twice. Without numbered records the result is 0.
        for (int32_t k = 1; k <= records; ++k)
          v = std::max<double>(v, inference::HierarchyLogRecordValueNumber(kq, entry, k));
      } else {
        // Uses the same test as NthLoggedProperty, so the indexes PROPNAME accepts run from 1 to
        // this count.
        for (int32_t k = 1; k <= records; ++k)
          if (IsNamedObjectRecord(kq, entry, k)) ++v;
      }
      break;
    }
    case kFnRollup:
      if (!EvaluateRollup(kq, term, termLength, args, v, error)) return false;
      break;
    case kFnRgb:
      // The first argument lands in the lowest byte: 255, 128, 0 gives 255 + 128 * 256 = 33023.
      // The masks keep the low 8 bits, so 256 becomes 0 and -1 becomes 255.
      v = (RoundToInt(args.numbers[1]) & 0xFF) + 256.0 * (RoundToInt(args.numbers[2]) & 0xFF) +
          65536.0 * (RoundToInt(args.numbers[3]) & 0xFF);
      break;
    case kFnLength:
      // Counts bytes, the same unit in which COPY measures its start and count.
      v = static_cast<double>(args.texts[1].size());
      break;
    default:
      return FailWith(error, term, termLength, kMsgInvalidType, kErrInvalidType);
  }
  // An overflow or invalid operation must not reach an item as a number.
  if (!std::isfinite(v)) return outOfRange();
  // Written only on success, so a failing call leaves the caller's number alone.
  value = v;
  return true;
}

}  // namespace kq::proclang
