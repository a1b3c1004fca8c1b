// Array records: the definition block of a one- or two-dimensional table of
// numbers or texts, with its shape, decimals, text length and events.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/kb/model/usc_types.h"
#include "server/kb/store/record_reader.h"

namespace kq {
struct tKqinstance;
}

namespace kq::kb {

struct TArrayRecord {
  uint16_t version = 258;
  uint8_t byte1 = 0;
  uint8_t byte2 = 0;
  std::string name;     // at most 40
  std::string text100;  // at most 100
  uint16_t rows = 1;
  uint16_t columns = 1;
  uint8_t elementType = 0;  // kept; the directory entry's subKind decides
  uint8_t decimals = 0;
  uint16_t textLength = 80;  // characters of a cell of a text array
  std::vector<TEventEntry> events;
};

// The "OnUpdate" event that every array has until its record says otherwise.
void AddDefaultArrayEvent(TArrayRecord& record);
void InitArrayRecord(TArrayRecord& record);
// False at the first short read.
bool ReadArrayRecord(TRecordSource& src, TArrayRecord& record);
// False when the id has no directory entry.
bool LoadArrayRecord(tKqinstance& kq, int32_t id, TArrayRecord& record);
void FreeArrayRecord(TArrayRecord& record);

}  // namespace kq::kb
