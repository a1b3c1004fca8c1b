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

#include "server/commands/upcalls.h"
#include "server/kb/items/item_id.h"
#include "server/kb/upcalls.h"
#include "server/proclang/upcalls.h"

namespace kq {
struct tKqinstance;
}

namespace kq::kb {
struct TUSCObject;
struct tRuntimeValue;
}  // namespace kq::kb

namespace kq::inference {

// ResetRuntimeValue and RuntimeValue_AddLogicalInvalid are declared with the
// command library's calls (server/commands/upcalls.h).
// The same; the name valid-value computation uses.
void ResetRuntimeValueById(tKqinstance& kq, const kb::TItemId& id);
// Every item of the table from the last to the first, and the value-level
// properties of each loaded object: a fresh run starts with no marks.
void ClearAllRuntimeInvalids(tKqinstance& kq);

// RuntimeValue_RemoveInvalid is declared with kb's calls upward
// (server/kb/upcalls.h).

// RuntimeValue_AddLogicalInvalid by value number for a caller that holds the
// list object and its runtime value already.
void AddInvalidIndex(tKqinstance& kq, const kb::TItemId& id, const kb::TUSCObject& obj,
                     kb::tRuntimeValue& runtime, int32_t index);

// By value number (1-based): list objects only; false without a runtime value.
bool IsIndexInvalid(kb::TUSCObject& obj, const kb::tRuntimeValue* runtime, int32_t index);
// IsValueInvalid, by value id, is declared with proclang's calls upward
// (server/proclang/upcalls.h).

}  // namespace kq::inference
