// The names both dialog descriptions write for the items and values a
// control refers to.
#pragma once

#include <cstdint>
#include <string>

#include "server/kb/items/item_id.h"

namespace kq {
struct tKqinstance;
}

namespace kq::dialogs {

// The name of the item an identity names; empty for an empty identity or one
// that names nothing.
std::string ItemNameOf(tKqinstance& kq, const kb::TItemId& id);
// An item id as the records hold it (the identity 0, id, 0).
std::string ItemNameOf(tKqinstance& kq, uint32_t itemId);

// The name of the value of `object` whose value id is `valueId`; empty when
// the object or such a value does not exist.
std::string TiedValueName(tKqinstance& kq, const kb::TItemId& object, int32_t valueId);

}  // namespace kq::dialogs
