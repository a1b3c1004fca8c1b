// The definition record of directory kind 32: named, with two lists of
// tagged entries whose data depend on each entry's kind.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "server/kb/store/record_reader.h"

namespace kq {
struct tKqinstance;
}

namespace kq::kb {

struct TKind32SubEntry {
  std::string text100;
  uint8_t kind = 0;
  std::string text;                 // kind 0
  std::array<int32_t, 3> triple{};  // kind 1
};

struct TKind32EntryA {
  uint8_t kind = 0;
  bool flag = false;                        // kinds 0 and 1
  std::string text;                         // kind 0
  std::string text100;                      // kinds 1 and 2
  std::vector<TKind32SubEntry> subEntries;  // kind 1
};

struct TKind32Operand {
  uint8_t kind = 0;
  std::array<int32_t, 3> values{};  // kind 0 uses the first, kind 1 all three
};

struct TKind32EntryB {
  std::array<uint32_t, 2> values{};
  uint8_t kind = 0;
  std::string text;                        // kind 0
  std::string name;                        // kind 1, at most 40
  std::array<TKind32Operand, 2> operands;  // kind 1
};

struct TKind32Definition {
  uint16_t version = 256;
  std::string name;     // at most 40
  std::string text100;  // at most 100
  uint64_t value1 = 0;
  std::string name1;  // at most 40
  uint64_t value2 = 0;
  std::string name2;  // at most 40
  std::vector<TKind32EntryA> listA;
  std::vector<TKind32EntryB> listB;
};

void InitKind32Definition(TKind32Definition& def);
// False at the first short read.
bool ReadKind32Definition(TRecordSource& src, TKind32Definition& def);
// False when the id has no directory entry.
bool LoadKind32Definition(tKqinstance& kq, int32_t id, TKind32Definition& def);
void FreeKind32Definition(TKind32Definition& def);

}  // namespace kq::kb
