// Report blocks: the definition of a report, a text template that the report
// stop expands, with eight option bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "server/kb/store/record_reader.h"

namespace kq {
struct tKqinstance;
}

namespace kq::kb {

struct TReportBlock {
  uint16_t version = 257;
  uint8_t byte1 = 0;
  uint8_t byte2 = 0;
  std::string name;           // at most 40
  std::string text100;        // at most 100
  uint32_t reportLength = 0;  // stored length of the report text
  std::string reportText;     // up to its first NUL; empty when none
  uint32_t value1 = 0;
  std::array<uint8_t, 8> options{};
  uint32_t value2 = 0;
};

void InitReportBlock(TReportBlock& block);
// False at the first short read.
bool ReadReportBlock(TRecordSource& src, TReportBlock& block);
// False when the id has no directory entry.
bool LoadReportBlock(tKqinstance& kq, int32_t id, TReportBlock& block);
void FreeReportBlock(TReportBlock& block);

}  // namespace kq::kb
