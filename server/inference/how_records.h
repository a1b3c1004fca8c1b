// HOW records: the steps by which inference reached values, kept in order for
// the explanations. So far only the condition tests of multi-select tree
// nodes are recorded (RecordHowCondition, declared with the command library's
// calls in server/commands/upcalls.h); the other steps and the explanation
// text come with goal-driven inference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "server/commands/upcalls.h"
#include "server/kb/items/item_id.h"

namespace kq {
struct tKqinstance;
}

namespace kq::inference {

// Further records are dropped once this many exist.
inline constexpr size_t kHowRecordMax = 3000;

// Bits of tHowRecord::flags: the kind in the low byte, the negation bit, the
// comparison code in bits 16-19.
enum : uint32_t {
  kHowKindCondition = 3,
  kHowNegated = 0x1000,
  kHowEqualSet = 0x20000,
  kHowSubset = 0x80000,
  kHowSuperset = 0x90000,
  kHowOverlaps = 0xA0000,
};

struct tHowRecord {
  int16_t level = 0;  // inference depth of the step
  kb::TItemId item;   // the tested object
  uint32_t flags = 0;
  std::vector<uint16_t> values;  // low 16 bits of the value ids, in order
};

// The records in recording order.
const std::vector<tHowRecord>& HowRecords(const tKqinstance& kq);

// Lifecycle row: empty at load; a reset and the unload free them.
void InitHowRecords(tKqinstance& kq);
void FreeHowRecords(tKqinstance& kq);

}  // namespace kq::inference
