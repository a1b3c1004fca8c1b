// The variable stack of a compiled Basic-like procedure. A variable whose
// name names a knowledge item is bound to it: loaded from the item before a
// normal run and after calls, and written through on assignment.
#pragma once

#include <cstdint>
#include <string_view>

#include "server/proclang/basic_types.h"

namespace kq::proclang {

// Elements one array variable may hold; larger declarations fail like
// impossible bounds, so that a DIM line cannot exhaust memory.
inline constexpr int64_t kMaxArrayElements = 1000000;

// The entry of the name (compared without regard to ASCII case), new or
// existing; an existing entry keeps its bounds and binding. Empty bound texts
// declare a plain variable. Raises eRuntimeError "Error creating variant or
// safe array" for bounds that cannot make an array.
bool AddStackVariable(tTokenisation& rec, std::string_view name, int32_t& index,
                      std::string_view low1 = {}, std::string_view high1 = {},
                      std::string_view low2 = {}, std::string_view high2 = {});
bool IsArrayVariable(const tTokenisation& rec, int32_t index);

// Binds a name as the tokeniser and the stack do: ResolveItemName with a
// fresh call context (no item, event number 3).
bool ResolveBasicName(tKqinstance& kq, std::string_view name, kb::TItemRef& ref,
                      bool* indexGiven = nullptr);

void ReadBoundItemValue(tKqinstance& kq, const kb::TItemRef& ref, BasicValue& value);
bool WriteBoundVariable(tKqinstance& kq, const kb::TItemRef& ref, const BasicValue& value,
                        tTokenisation& rec);
bool RefreshVariable(tKqinstance& kq, tVariableStack& entry, const kb::TItemRef& ref);
void RefreshBoundVariables(tTokenisation& rec, const kb::TItemId& id);
void LoadValuePropertyVariables(tKqinstance& kq, tTokenisation& rec, const kb::TItemId& objectId,
                                const BasicValue& value);
void FreeVariableStack(tTokenisation& rec);

// Element access of array values with their declared bounds; raises
// eRuntimeError "Variant or safe array index out of bounds".
BasicValue& ArrayElement(BasicArray& array, int32_t i);
BasicValue& ArrayElement(BasicArray& array, int32_t i, int32_t j);

}  // namespace kq::proclang
