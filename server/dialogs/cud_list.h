// Configuration-data lists: the values of a set of items as name and value
// entries, with the property values of objects as sub-entries. The server
// object keeps one for the application's exposed items; the EXPOSED
// functions of the command language read it. Names are found through an
// index, so adding and finding stay linear over a whole list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/kb/items/item_id.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/model/value_list.h"
#include "server/proclang/upcalls.h"

namespace kq {
struct tKqinstance;
}

namespace kq::dialogs {

// TCudValueType: what an entry holds.
enum : uint8_t {
  cvValue = 0,        // text: the selected value's name
  cvValues = 1,       // values: the selected values' names
  cvBoolean = 2,      // boolean; text keeps a value that could not be read
  cvNumber = 3,       // number; text keeps a value that could not be read
  cvText = 4,         // text
  cvDate = 5,         // number (days since 1899-12-30); text as for numbers
  cvNumberArray = 6,  // numberCells
  cvTextArray = 7,    // textCells
  cvKeepType = 8,     // handed to AddCudEntry: the stored type stays
};

inline constexpr size_t kCudNameMax = 40;
// textLength of a text array that is one text of any length.
inline constexpr uint32_t kCudWholeText = 1000000;
// The most a data file (text or XML) read into a list may hold.
inline constexpr size_t kCudFileMax = size_t{16} << 20;
// Arrays larger than this hold no cells in a list.
inline constexpr uint64_t kCudMaxCells = 1u << 24;

struct TCudEntry;

struct TCudList {
  // entries[0] is entry 1. Changed only through the functions below, which
  // keep the name index.
  std::vector<TCudEntry> entries;
  // Positions (1-based, ascending) of the entries of each name.
  std::unordered_map<std::string, std::vector<int32_t>> positionsByName;
  int32_t count() const;
};

struct TCudEntry {
  uint8_t hasValue = 0;
  uint8_t valueType = cvValue;
  std::string name;         // at most 40
  uint32_t textLength = 0;  // see the value types; kCudWholeText for one text
  uint32_t dim1 = 0;        // array rows
  uint32_t dim2 = 0;        // array columns
  int32_t instance = 0;     // sub-entries: 0 object level, k the k-th selected value
  TCudList properties;
  double number = 0;
  uint8_t boolean = 0;
  kb::TValueList values;
  std::string text;
  // Array cells, column by column: cell (i, j) is (j - 1) * dim1 + (i - 1).
  std::vector<double> numberCells;
  std::vector<std::string> textCells;
  uint8_t emptyNumber = 0;  // read from an empty CUD text value
};

// Defined here, where the entry type is complete.
inline int32_t TCudList::count() const {
  return static_cast<int32_t>(entries.size());
}

// The value handed to AddCudEntry; copied into the entry.
struct TCudValue {
  uint8_t valueType = cvKeepType;
  std::optional<uint32_t> textLength;
  std::string text;
  kb::TValueList values;
  bool boolean = false;
  double number = 0;
  std::optional<uint32_t> dim1;
  std::optional<uint32_t> dim2;
  // Cells: copied when given, zero or empty cells otherwise.
  const std::vector<double>* numberCells = nullptr;
  const std::vector<std::string>* textCells = nullptr;
  bool hasValue = true;
};

void InitCudList(TCudList& list);
// Adds or replaces the entry of that name (cut to 40) and instance; a
// replaced entry keeps its position and its sub-entries. Returns the
// 1-based position.
int32_t AddCudEntry(TCudList& list, std::string_view name, int32_t instance,
                    const TCudValue& value);
// Releases the entry's value parts.
void FreeCudEntry(TCudEntry& entry);
void FreeCudList(TCudList& list);
// The first entry of the name (cut to 40) and instance (-1: any); nullptr
// when there is none. Valid until the list changes.
const TCudEntry* GetCudEntry(const TCudList& list, std::string_view name, int32_t instance);
// 1-based position of the first entry of that name (exactly); 0 when absent.
int32_t FindCudEntry(const TCudList& list, std::string_view name);
// Whether another entry of the list has the same name.
bool HasCudNameTwice(const TCudList& list, std::string_view name);
// Empty when the index is out of range.
std::string GetCudEntryName(const TCudList& list, int32_t index);
// Number of cells an entry of these dimensions holds: 0 when too large.
uint64_t CudCellCount(uint32_t dim1, uint32_t dim2);

// The value type, textLength and dimensions an item takes in a list and,
// with `withValue`, its current value (array cells go to `numbers` or
// `texts`, which `v` then points at). False for an item that cannot be listed.
bool CudValueOfItem(tKqinstance& kq, const kb::TItemRef& ref, TCudValue& v,
                    std::vector<double>& numbers, std::vector<std::string>& texts, bool withValue);
// Empties the list and adds an entry for each listed item that is found and
// can be listed, with its current value and its exposed properties.
void BuildCudList(tKqinstance& kq, TCudList& list, const kb::TItemIdList& itemIds);
// The server object's list. RefreshServerCudList, which rebuilds it, and the
// readers of the EXPOSED functions are declared in server/proclang/upcalls.h.
TCudList& ServerCudList(tKqinstance& kq);

}  // namespace kq::dialogs
