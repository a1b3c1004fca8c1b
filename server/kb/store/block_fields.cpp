/*
 * Decodes compound fields for the definition-block readers, each returning false when the source
 * runs short. The two readers led by a 32-bit length or count check it against the bytes remaining
 * before they allocate, so a damaged value cannot ask for more memory than the record justifies.
 */
#include "server/kb/store/block_fields.h"

#include <algorithm>

namespace kq::kb {

bool ReadCountedText(TRecordSource& src, std::string& text, size_t n) {
  // The full n + 1 bytes are consumed even for a short text, which leaves the source at the next
  // field.
  std::string raw(n + 1, '\0');
  if (!ReadRaw(src, raw.data(), raw.size())) return false;
  size_t length = std::min<size_t>(static_cast<uint8_t>(raw[0]), n);
  text.assign(raw, 1, length);
  return true;
}

bool ReadOldItemId(TRecordSource& src, TItemId& id) {
  uint16_t w[5];
  for (uint16_t& word : w)
    if (!ReadU16(src, word)) return false;
  id.a = static_cast<int32_t>(uint32_t(w[0]) | uint32_t(w[1]) << 16);
  // Only the high half is stored: w[2] = 3 gives 196608.
  id.b = static_cast<int32_t>(uint32_t(w[2]) << 16);
  id.c = static_cast<int32_t>(uint32_t(w[3]) | uint32_t(w[4]) << 16);
  return true;
}

bool ReadSizedBytes(TRecordSource& src, std::string& bytes) {
  uint32_t length;
  if (!ReadU32(src, length)) return false;
  if (length > src.Remaining()) return false;
  std::string data(length, '\0');
  if (!ReadRaw(src, data.data(), data.size())) return false;
  bytes = std::move(data);
  return true;
}

bool ReadItemIdArray(TRecordSource& src, TItemIdList& list) {
  uint32_t count;
  if (!ReadU32(src, count)) return false;
  // The product needs 64 bits: in 32 bits a count of 1073741824 would wrap to 0 and pass.
  if (uint64_t(count) * 12 > src.Remaining()) return false;
  list.clear();
  list.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    TItemId id;
    if (!ReadItemId(src, id)) return false;
    list.push_back(id);
  }
  return true;
}

}  // namespace kq::kb
