// The invalid marks of runtime values: which values of an object (or of a
// value-level property) are currently ruled out. Valid-value computation,
// propagation and pattern matching change them only through these routines,
// each of which writes its change-journal line before it changes anything.
//
// A list object keeps value numbers (1-based positions in its values) in its
// invalid array, a boolean object one flag per value (value id 1 true, 2
// false), a numeric or date object one flag. A value whose own InvalidOutcome
// property is set counts as invalid whatever the marks say.
#pragma once

#include <cstdint>

#include "server/kb/items/item_id.h"
#include "server/proclang/upcalls.h"

namespace kq {
struct tKqinstance;
}

namespace kq::kb {
struct TUSCObject;
struct tRuntimeValue;
}  // namespace kq::kb

namespace kq::inference {

// Clears every mark of the item's runtime value (`id` with a property id as
// its third integer names a value-level property). Nothing when the item has
// no runtime value, or when its data are not loaded: data read afresh carry no
// marks.
void ResetRuntimeValue(tKqinstance& kq, const kb::TItemId& id);
// The same; the name valid-value computation uses.
void ResetRuntimeValueById(tKqinstance& kq, const kb::TItemId& id);
// Every item of the table from the last to the first, and the value-level
// properties of each loaded object: a fresh run starts with no marks.
void ClearAllRuntimeInvalids(tKqinstance& kq);

// Marks one value invalid. A list object takes `value` as a value number when
// `byIndex` is set, else as a value id; a value the object does not have, or
// one already marked, adds nothing. A boolean object takes value id 1 or 2;
// `byIndex` on a boolean raises std::runtime_error
// "RuntimeValue_AddLogicalInvalid : Index invalids not allowed on booleans".
// Numeric and date objects: nothing.
void RuntimeValue_AddLogicalInvalid(tKqinstance& kq, const kb::TItemId& id, int32_t value,
                                    bool byIndex);
// Takes the mark off the value with that id. A value invalid through its
// InvalidOutcome property stays invalid.
void RuntimeValue_RemoveInvalid(tKqinstance& kq, const kb::TItemId& id, int32_t valueId);

// By value number (1-based): list objects only; false without a runtime value.
bool IsIndexInvalid(kb::TUSCObject& obj, const kb::tRuntimeValue* runtime, int32_t index);
// IsValueInvalid, by value id, is declared with proclang's calls upward
// (server/proclang/upcalls.h).

}  // namespace kq::inference
