// TValueList: a list of values to select or assign, handed between the value
// writers, the readers of selected values, inference and the configuration
// data. Each entry may carry a value id, a name and a value number; `mode`
// says which of the three its producer filled in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kq::kb {

// Bits of TValueList::mode.
enum : uint8_t {
  kValueListIds = 1,
  kValueListNames = 2,
  kValueListNumbers = 4,
  kValueListAll = 7,
};

inline constexpr size_t kValueListNameMax = 255;

struct TValueListEntry {
  int32_t id = 0;      // value id
  std::string name;    // at most 255
  int32_t number = 0;  // 1-based value number, or an enumeration entry's position
};

struct TValueList {
  uint8_t mode = 0;
  std::vector<TValueListEntry> entries;  // entries[0] is entry 1
  int32_t count() const { return static_cast<int32_t>(entries.size()); }
};

void InitValueList(TValueList& list);
// Appends unless an entry already has the same non-zero id, the same non-empty
// name (exactly) or the same non-zero number. The name is cut to 255.
void AddToValueList(TValueList& list, int32_t id, std::string_view name, int32_t number);
void RemoveFromValueListById(TValueList& list, int32_t id);
void RemoveFromValueListByName(TValueList& list, std::string_view name);
bool ValueListHasId(const TValueList& list, int32_t id);
void CopyValueList(const TValueList& list, TValueList& copy);
void FreeValueList(TValueList& list);

}  // namespace kq::kb
