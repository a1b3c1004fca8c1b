// Item names that clients hand to the server object's queries, resolved as a
// procedure resolves them (member paths, instances, array indices). A name
// longer than any item name the engine keeps is refused whole: cutting it
// could make it name another item.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "server/kb/items/item_ref.h"

namespace kq {
struct tKqinstance;
}

namespace kq::com {

inline constexpr size_t kClientNameMax = 255;

// Status codes of the queries: 0, kFailed for a name that is too long,
// kItemNotFound for one that does not resolve.
inline constexpr int16_t kStatusNotLoaded = -2;
inline constexpr int16_t kStatusFailed = -1;
inline constexpr int16_t kStatusItemNotFound = -20;

int16_t ResolveClientItem(tKqinstance& kq, const std::string& name, kb::TItemRef& ref);

}  // namespace kq::com
