// The writers of item values, the counterparts of the readers: select a named
// value, assign a list of values, store a number, a boolean, a text or a
// Variant. Each writer reports the change to the change journal before it
// looks at the reference. Selecting an object's value carries that value's
// property values into the object's value-level properties.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/variant.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/model/value_list.h"
#include "server/kb/upcalls.h"
#include "server/kb/values/local_variables.h"

namespace kq {
struct tKqinstance;
}

namespace kq::kb {

struct TUSCObject;

// While objects are held, every writer below passes over them (the selecting
// ones answer as if they had written): a trial run keeps the value it imposes,
// and the objects it reports on as they were, whatever the application
// assigns on the way. The holder releases them with an empty list; rebuilding
// the item table releases them too.
void HoldItemValues(tKqinstance& kq, std::vector<int32_t> positions);
bool IsItemValueHeld(tKqinstance& kq, const TItemRef& ref);

// Selects one value by id (when not 0) or by name (cut to 40). An empty name
// with id 0 clears an object. Raises "Unknown logical ID (n)" and, without a
// not-found flag, "Unknown logical value \"name\"".
bool SetUSCValue(tKqinstance& kq, const TItemRef& ref, std::string_view name, int32_t id,
                 bool clearPromptFor, bool* notFound);
// The same without raising.
bool TrySetUSCValue(tKqinstance& kq, const TItemRef& ref, std::string_view name, int32_t id,
                    bool clearPromptFor, bool* notFound);
// For configuration data: an unknown name of a single-selection list sets
// `errorText` to the object's name, TAB and the name instead of raising.
void SetUSCValueWithErrors(tKqinstance& kq, const TItemRef& ref, std::string_view name, int32_t id,
                           bool clearPromptFor, bool* notFound, std::string& errorText);
void AssignUSCValues(tKqinstance& kq, const TItemRef& ref, const TValueList& list,
                     bool clearPromptFor);
// Unknown names of a multi-select object are collected into `errorText`
// (object name, TAB, names joined by TAB) instead of raising. Not journalled.
void AssignUSCValuesWithErrors(tKqinstance& kq, const TItemRef& ref, const TValueList& list,
                               bool clearPromptFor, std::string& errorText);
// A date item refuses a day outside the calendar: nothing is stored (the
// entries that can report it check IsDayInCalendar first).
void SetNumericValue(tKqinstance& kq, const TItemRef& ref, bool clearPromptFor, bool leaveUnknown,
                     double value);

// SetNumericValue(a reference to `variable`, clearPromptFor set) for a number
// variable of a running procedure, for a writer that stores many (a command
// procedure's run): the same journal work (hook 9's line while the switch is
// on, the change counted always) and the same write, with the journal's
// places fetched once and no calls while the switch is off.
class tNumberVariableWriter {
 public:
  explicit tNumberVariableWriter(tKqinstance& kq)
      : kq_(kq),
        changes_(inference::JournalChangeCounter(kq)),
        journalOn_(inference::JournalSwitch()) {}
  // `ref`, when given, is the reference the journal line names (one to
  // `variable`); else a fresh one, as the name resolver makes it.
  void Write(tLocalVariable& variable, double value, const TItemRef* ref = nullptr) const {
    if (journalOn_.load(std::memory_order_relaxed)) return WriteJournalled(variable, value, ref);
    ++changes_;
    SetNumberVariable(variable, value);
  }

 private:
  void WriteJournalled(tLocalVariable& variable, double value, const TItemRef* ref) const;
  tKqinstance& kq_;
  uint64_t& changes_;
  const std::atomic<bool>& journalOn_;
};

void SetBooleanValue(tKqinstance& kq, const TItemRef& ref, bool value, bool clearPromptFor);
void SetValueFromText(tKqinstance& kq, const TItemRef& ref, std::string_view text,
                      bool clearPromptFor);
void SetVariantValue(tKqinstance& kq, const TItemRef& ref, const platform::Variant& value);
void ReleaseVariantValue(tKqinstance& kq, const TItemRef& ref);

// Carries the property values of value `n` into the runtime values of the
// object's value-level properties (system properties excepted).
void ApplyValueProperties(tKqinstance& kq, const TItemRef& ref, TUSCObject& obj, int32_t n);

// `x` rounded to `d` decimal places, halves away from zero for either sign,
// decided on its decimal digits (15 significant): 1.005 gives 1.01. Zero
// comes back without a sign. A value with no more than `d` places among its
// 15 digits is returned unchanged.
double RoundToDecimals(int32_t d, double x);
// A typed decimal number (leading blanks, a sign, digits with at most one
// ".") rounded to `d` places on its own digits, halves away from zero, so
// that no binary neighbour decides a half; zero without a sign. False when
// the text is no such number or `d` is outside 0..12.
bool RoundDecimalText(int32_t d, std::string_view text, double& value);
// Whether a date's day number (a time of day as its fraction) lies in the
// calendar dates are written in: 1 January 1 to 31 December 9999.
bool IsDayInCalendar(double day);
// The number a numeric item holds once `value` is stored in it: rounded to
// its decimal places unless decimal precision is for display only.
double NumberAsStored(tKqinstance& kq, const TItemRef& ref, double value);
// `value` as an integer, halves to even; false when it does not fit.
bool NearestInt32(double value, int32_t& out);

}  // namespace kq::kb
