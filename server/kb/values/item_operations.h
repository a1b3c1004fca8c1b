// Operations on an item's value as a whole or on all items at once (clearing,
// resetting for a new run, prompt-for flags), and the small questions that
// inference and the command library ask about an object: its knowledge, its
// inference method, its constraint sources, its pause and tied-dialog
// properties, and where its values are by name or id.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "server/kb/items/item_id.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/model/usc_types.h"

namespace kq {
struct tKqinstance;
}

namespace kq::kb {

// Clearing and resetting; every clear is journalled item by item.
void ClearItemValue(tKqinstance& kq, const TItemRef& ref);
void ClearAllValues(tKqinstance& kq, bool objectsOnly);
void ClearAllArrays(tKqinstance& kq);
// Discards the data of changed items so they are read again; clears the rest.
void ResetAllItems(tKqinstance& kq);
void ClearTreeDerivedValues(tKqinstance& kq);
void SetAllPromptForFlags(tKqinstance& kq, bool value);

// Questions about an object record.
bool HasCases(TUSCObject& obj);
bool HasTree(TUSCObject& obj);
bool HasEvents(TUSCObject& obj);

// Inference methods.
enum : int32_t {
  kInferNone = 0,
  kInferPatternMatch = 2,
  kInferTree = 3,
  kInferCases = 4,
};
int32_t GetInferenceMethod(TUSCObject& obj);

// Constraint sources.
enum : uint8_t {
  kConstraintInstanceProps = 1,
  kConstraintTree = 2,
  kConstraintCases = 4,
};
uint8_t GetUSCConstraintSources(TUSCObject& obj);
bool IsOneWayConstraint(TUSCObject& obj);
void GetUSCTiedDialog(TUSCObject& obj, TItemId& id);
// The first value whose name equals `name` (cut to 40) exactly; 0 when none.
int32_t FindUSCValueByName(TUSCObject& obj, std::string_view name);
int32_t FindUSCValueById(TUSCObject& obj, int32_t id);
// GetUSCValueId and GetUSCValueName live with the object's values.

struct TNumberList {
  std::vector<double> numbers;
  int32_t count() const { return static_cast<int32_t>(numbers.size()); }
};
// The distinct numbers of an integer, float or date value-level property over
// the object's values, in value order.
bool CollectPropertyNumbers(TUSCObject& obj, int32_t propertyId, TNumberList& list);
void FreeNumberList(TNumberList& list);

// Questions about a reference.
// The runtime value of an object (kind 1) or value-level property (kind 15);
// valid while the object's data stay loaded.
tRuntimeValue* GetRuntimeValue(tKqinstance& kq, const TItemRef& ref);
bool IsPauseItem(tKqinstance& kq, const TItemRef& ref);
void SetPauseItem(tKqinstance& kq, const TItemRef& ref, bool value);

}  // namespace kq::kb
