// Field readers shared by the definition-block readers: the fixed-width
// counted strings of the older record layouts and the two stored forms of an
// identity.
#pragma once

#include <cstddef>
#include <string>

#include "server/kb/items/item_id.h"
#include "server/kb/store/record_reader.h"

namespace kq::kb {

// A counted string (n) as it sits in older records: one length byte and n
// character bytes, n + 1 bytes in all. A length byte above n is cut to n.
bool ReadCountedText(TRecordSource& src, std::string& text, size_t n);

// The old 10-byte identity: five 16-bit words w0..w4 give
// A = w0 + w1 * 65536, B = w2 * 65536 and C = w3 + w4 * 65536.
bool ReadOldItemId(TRecordSource& src, TItemId& id);

// A 32-bit length L and L raw bytes kept exactly (NULs included), as procedure
// sources are held.
bool ReadSizedBytes(TRecordSource& src, std::string& bytes);

// A 32-bit count c and c stored 12-byte identities.
bool ReadItemIdArray(TRecordSource& src, TItemIdList& list);

}  // namespace kq::kb
