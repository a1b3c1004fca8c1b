// Configuration-data lists: the values of a set of items as name and value
// entries, with the property values of objects as sub-entries. The server
// object keeps one for the application's exposed items; the EXPOSED
// functions of the command language read it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/kb/items/item_id.h"
#include "server/proclang/upcalls.h"

namespace kq {
struct tKqinstance;
}

namespace kq::dialogs {

// Value types of an entry.
enum : uint8_t {
  kCudSingle = 0,
  kCudValueList = 1,
};

struct TCudValue {
  int32_t field = 0;
  std::string name;  // at most 40
};

struct TCudEntry {
  uint8_t kind = 0;
  uint8_t valueType = kCudSingle;
  std::string name;  // at most 40
  double number = 0;
  std::string text;  // a single value as configuration-data text
  int32_t instance = 0;
  std::vector<TCudEntry> props;
  std::vector<TCudValue> values;
};

struct TCudList {
  std::vector<TCudEntry> entries;  // entries[0] is entry 1
  int32_t count() const { return static_cast<int32_t>(entries.size()); }
};

void InitCudList(TCudList& list);
void FreeCudList(TCudList& list);
// 1-based position of the entry of that name (exactly); 0 when absent.
int32_t FindCudEntry(const TCudList& list, std::string_view name);
// Empty when the index is out of range.
std::string GetCudEntryName(const TCudList& list, int32_t index);

// One entry in the text form: name "=" value, a list of values in
// parentheses joined by ",".
std::string CudEntryText(std::string_view prefix, const TCudEntry& entry);
// Entry `index` (0: every entry, joined by ",") into `text`, cleared first.
void WriteCudText(std::string_view prefix, const TCudList& list, int32_t index, std::string& text);

// Empties the list and adds an entry for each listed item that is found,
// with its current value and the values of its object-level properties.
void BuildCudList(tKqinstance& kq, TCudList& list, const kb::TItemIdList& itemIds);
// The server object's list. RefreshServerCudList, which rebuilds it, and the
// readers of the EXPOSED functions are declared in server/proclang/upcalls.h.
TCudList& ServerCudList(tKqinstance& kq);

}  // namespace kq::dialogs
