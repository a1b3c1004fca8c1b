/*
 * Edits a TValueList in place by linear scans over its entries. Adding and removing leave the mode
 * alone, so whoever fills the list must set it.
 */
#include "server/kb/model/value_list.h"

#include <algorithm>

namespace kq::kb {

void InitValueList(TValueList& list) {
  list.mode = 0;
  list.entries.clear();
}

void AddToValueList(TValueList& list, int32_t id, std::string_view name, int32_t number) {
  // Cut before the comparison, so names that differ only after 255 bytes count as duplicates.
  name = name.substr(0, kValueListNameMax);
  for (const TValueListEntry& e : list.entries) {
    // One matching key is enough to drop the whole entry: with {5, "A", 1} listed, adding {5, "B",
    // 2} changes nothing. Zero and empty keys never match.
    if (id != 0 && e.id == id) return;
    if (!name.empty() && e.name == name) return;
    if (number != 0 && e.number == number) return;
  }
  list.entries.push_back({id, std::string(name), number});
}

void RemoveFromValueListById(TValueList& list, int32_t id) {
  // Erases the first match only; id 0 takes the first entry without an id.
  auto it = std::find_if(list.entries.begin(), list.entries.end(),
                         [id](const TValueListEntry& e) { return e.id == id; });
  if (it != list.entries.end()) list.entries.erase(it);
}

void RemoveFromValueListByName(TValueList& list, std::string_view name) {
  auto it = std::find_if(list.entries.begin(), list.entries.end(),
                         [name](const TValueListEntry& e) { return e.name == name; });
  if (it != list.entries.end()) list.entries.erase(it);
}

bool ValueListHasId(const TValueList& list, int32_t id) {
  return std::any_of(list.entries.begin(), list.entries.end(),
                     [id](const TValueListEntry& e) { return e.id == id; });
}

void CopyValueList(const TValueList& list, TValueList& copy) {
  copy.mode = list.mode;
  copy.entries = list.entries;
}

void FreeValueList(TValueList& list) {
  list.entries.clear();
  list.entries.shrink_to_fit();
  list.mode = 0;
}

}  // namespace kq::kb
