// HOW records: the steps by which inference reached values, kept in order for
// the explanations. The tree walk of goal-driven evaluation records its steps
// and outcomes through the recorders below; the condition test records
// through RecordHowCondition (declared with the command library's calls in
// server/commands/upcalls.h). The explanation text is built on
// request from them (how_text.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "server/commands/upcalls.h"
#include "server/kb/items/item_id.h"
#include "server/kb/model/usc_types.h"

namespace kq {
struct tKqinstance;
}

namespace kq::inference {

// A memory guard, not a design limit: the latest goals are the ones users ask
// about, so records are kept far beyond what a consultation normally makes.
inline constexpr size_t kHowRecordMax = 1'000'000;

// Bits of tHowRecord::flags: the record kind in the low byte.
enum : uint32_t {
  kHowKindProcessed = 1,
  kHowKindBranchValues = 2,
  kHowKindCondition = 3,
  kHowKindItemEqual = 4,
  kHowKindNumberTest = 5,
  kHowKindItemCompare = 6,
  kHowKindDateTest = 7,
  kHowKindOutcomeValue = 8,
  kHowKindOutcomeValues = 9,
  kHowKindOutcomeNumber = 10,
  kHowKindOutcomeDate = 11,
  kHowKindExecuted = 12,
  kHowKindDisplayed = 13,

  // The negation bit, and the comparison code in bits 16-19: 1 "<=", 2 "=",
  // 3 ">", 4 "<", 5 ">=", 6 "<>", 8 subset, 9 superset, 10 overlaps.
  kHowNegated = 0x1000,
  kHowEqualSet = 0x20000,
  kHowSubset = 0x80000,
  kHowSuperset = 0x90000,
  kHowOverlaps = 0xA0000,
};
inline constexpr uint32_t HowKind(uint32_t flags) {
  return flags & 0xFF;
}
inline constexpr uint32_t HowComparison(uint32_t flags) {
  return (flags >> 16) & 0xF;
}

struct tHowRecord {
  int16_t level = 0;  // inference depth of the step
  kb::TItemId item;  // the tested or assigned object; kinds 12, 13: the procedure, dialog or report
  uint32_t flags = 0;
  std::vector<uint32_t> values;  // value ids, in order
  double number = 0;  // kinds 5, 7: compared with; 10, 11: assigned; 8: the value id assigned
};

// The records in recording order.
const std::vector<tHowRecord>& HowRecords(const tKqinstance& kq);

// Lifecycle row: empty at load; a reset and the unload free them.
void InitHowRecords(tKqinstance& kq);
void FreeHowRecords(tKqinstance& kq);

// Appends one record; nothing once kHowRecordMax records exist, which the
// engine's error log tells once until the records are freed.
void PushHowRecord(tKqinstance& kq, int16_t level, const kb::TItemId& item, uint32_t flags,
                   std::vector<uint32_t> values, double number);

// Maps a tree branch's or case cell's operator code (0 "<", 1 ">=", 2 "<=",
// 3 ">", 4 "=", 5 "<>") to its comparison code.
uint32_t HowOperatorCode(uint8_t op);

// The recorders, one per kind. `comparison` is a list branch's comparison
// byte (4 equality, anything else its negation); `op` an operator code.
void RecordHowProcessed(tKqinstance& kq, const kb::TItemId& item, int16_t level);
// An any-branch of `node` was taken: the values are those of every value-list
// branch of the node.
void RecordHowOtherwise(tKqinstance& kq, const kb::TItemId& item, int16_t level,
                        const kb::TTreeNode& node, uint8_t comparison);
void RecordHowBranchValues(tKqinstance& kq, const kb::TItemId& item, int16_t level,
                           const kb::TTreeBranch& branch, uint8_t comparison);
void RecordHowItemEqual(tKqinstance& kq, const kb::TItemId& item, int16_t level,
                        const kb::TItemId& other, uint8_t comparison);
void RecordHowNumberTest(tKqinstance& kq, const kb::TItemId& item, int16_t level, uint8_t op,
                         double number);
void RecordHowItemCompare(tKqinstance& kq, const kb::TItemId& item, int16_t level,
                          const kb::TItemId& other, uint8_t op);
void RecordHowDateTest(tKqinstance& kq, const kb::TItemId& item, int16_t level, uint8_t op,
                       double date);
void RecordHowOutcomeValue(tKqinstance& kq, const kb::TItemId& item, int16_t level,
                           int32_t valueId);
void RecordHowOutcomeValues(tKqinstance& kq, const kb::TItemId& item, int16_t level,
                            const std::vector<kb::TOutcome>& outcome);
void RecordHowOutcomeNumber(tKqinstance& kq, const kb::TItemId& item, int16_t level, double number);
void RecordHowOutcomeDate(tKqinstance& kq, const kb::TItemId& item, int16_t level, double date);
void RecordHowExecuted(tKqinstance& kq, const kb::TItemId& procedure, int16_t level);
void RecordHowDisplayed(tKqinstance& kq, const kb::TItemId& dialogOrReport, int16_t level);

}  // namespace kq::inference
