// Identities of knowledge items, values and members, and their lists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kq::kb {

// A: carried (may name a module), never compared. B: the item's id.
// C: 0, a value or property id inside an object, or a negative member code.
struct TItemId {
  int32_t a = 0;
  int32_t b = 0;
  int32_t c = 0;
};

void SetItemId(int32_t a, int32_t b, int32_t c, TItemId& id);
void ClearItemId(TItemId& id);
bool SameItemId(const TItemId& x, const TItemId& y);
// A hash key that is equal exactly when SameItemId is (B and C).
uint64_t ItemIdKey(const TItemId& id);
// An identity with only A set counts as empty.
bool IsEmptyItemId(const TItemId& x);
bool IsFullItemId(const TItemId& x);
void CopyItemId(TItemId& dest, const TItemId& source);
std::string ItemIdToText(const TItemId& id);  // "a,b,c"

// A growable list of identities; positions are 1-based where the engine counts.
using TItemIdList = std::vector<TItemId>;

void InitItemIdList(TItemIdList& list);
// With `unique`, nothing is added when an element SameItemId to id exists.
void AddItemId(TItemIdList& list, const TItemId& id, bool unique);
// Removes the first element SameItemId to id; nothing when absent.
void RemoveItemId(TItemIdList& list, const TItemId& id);
void FreeItemIdList(TItemIdList& list);

// The application header's table of identity lists, keyed by an identity.
struct TItemIdListEntry {
  TItemId key;
  TItemIdList list;
};
using TItemIdListTable = std::vector<TItemIdListEntry>;

void InitItemIdListTable(TItemIdListTable& table);
void FreeItemIdListTable(TItemIdListTable& table);

// "a,b,c" with blanks around the numbers -> id; any failure leaves 0,0,0.
void ParseItemId(std::string_view text, TItemId& id);

}  // namespace kq::kb
