// The instance values of a list object as the object methods ADDINSTANCE,
// DELINSTANCE and CLEARINSTANCES change them at run time, in either
// procedure language. Each takes the object's data for the call and marks the
// item changed, so that a reset reads the values from the file again.
#pragma once

#include <cstdint>
#include <string_view>

#include "server/kb/items/item_ref.h"

namespace kq {
struct tKqinstance;
}

namespace kq::kb {

enum class TInstanceEdit : uint8_t {
  kDone,
  kNotList,        // the object is not a list object (or has no data)
  kEmptyName,      // ADDINSTANCE with a blank name, when names are checked
  kDuplicateName,  // a value of that name exists (exact comparison), when checked
  kOutOfRange,     // DELINSTANCE outside 1 to the number of values
};

// The object that a method reference (kind 11) belongs to: the same item,
// instance and hierarchy node.
TItemRef MethodOwner(const TItemRef& method);

// Appends a value named `name` with the smallest unused value id. With
// `checkName` the name is trimmed, and a blank name or one that a value
// already has is refused.
TInstanceEdit AddInstanceValue(tKqinstance& kq, const TItemRef& object, std::string_view name,
                               bool checkName);
// Deletes value `n` (1-based).
TInstanceEdit DeleteInstanceValue(tKqinstance& kq, const TItemRef& object, int32_t n);
// Deletes every value, the first one until none is left.
TInstanceEdit DeleteAllInstanceValues(tKqinstance& kq, const TItemRef& object);

}  // namespace kq::kb
