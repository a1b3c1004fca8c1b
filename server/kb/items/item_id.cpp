/*
 * Handles identities made of three numbers, and lists of them. Comparing, keying and the empty
 * test look at b and c alone, so identities that differ just in a are the same to list search and
 * removal too. Parsing clears its result first and fills it in one step at the end.
 */
#include "server/kb/items/item_id.h"

#include <algorithm>

#include "server/kb/items/text_scan.h"

namespace kq::kb {

void SetItemId(int32_t a, int32_t b, int32_t c, TItemId& id) {
  id = {a, b, c};
}
void ClearItemId(TItemId& id) {
  id = {};
}
bool SameItemId(const TItemId& x, const TItemId& y) {
  return x.b == y.b && x.c == y.c;
}
uint64_t ItemIdKey(const TItemId& id) {
  // Both halves pass through uint32_t before widening; a negative c would otherwise sign-extend
  // over b. For b = 1, c = -1 the key is 0x00000001FFFFFFFF.
  return (uint64_t{static_cast<uint32_t>(id.b)} << 32) | static_cast<uint32_t>(id.c);
}
bool IsEmptyItemId(const TItemId& x) {
  return x.b == 0 && x.c == 0;
}
bool IsFullItemId(const TItemId& x) {
  return x.a == 0 && x.b != 0 && x.c != 0;
}
void CopyItemId(TItemId& dest, const TItemId& source) {
  dest = source;
}

std::string ItemIdToText(const TItemId& id) {
  return std::to_string(id.a) + "," + std::to_string(id.b) + "," + std::to_string(id.c);
}

void InitItemIdList(TItemIdList& list) {
  list.clear();
}

void AddItemId(TItemIdList& list, const TItemId& id, bool unique) {
  if (unique &&
      std::any_of(list.begin(), list.end(), [&](const TItemId& e) { return SameItemId(e, id); }))
    return;
  list.push_back(id);
}

void RemoveItemId(TItemIdList& list, const TItemId& id) {
  auto it =
      std::find_if(list.begin(), list.end(), [&](const TItemId& e) { return SameItemId(e, id); });
  if (it != list.end()) list.erase(it);
}

void FreeItemIdList(TItemIdList& list) {
  list.clear();
  // clear() keeps the capacity; this asks for the memory back as well.
  list.shrink_to_fit();
}

void InitItemIdListTable(TItemIdListTable& table) {
  table.clear();
}

void FreeItemIdListTable(TItemIdListTable& table) {
  table.clear();
  table.shrink_to_fit();
}

void ParseItemId(std::string_view text, TItemId& id) {
  ClearItemId(id);
  std::string_view s = TrimBlanks(text);
  size_t comma = s.find(',');
  if (comma == std::string_view::npos) return;
  std::string_view a = s.substr(0, comma);
  s = TrimBlanks(s.substr(comma + 1));
  comma = s.find(',');
  if (comma == std::string_view::npos) return;
  std::string_view b = s.substr(0, comma);
  std::string_view c = TrimBlanks(s.substr(comma + 1));
  int32_t va, vb, vc;
  // Nothing is stored until the three numbers have parsed, so "5,x,7" leaves 0,0,0 and not 5,0,0.
  if (!TryParseInt32(a, va) || !TryParseInt32(b, vb) || !TryParseInt32(c, vc)) return;
  SetItemId(va, vb, vc, id);
}

}  // namespace kq::kb
