/*
 * Writes down the steps of inference as compact records and hands them back for the explanation
 * text. Each recorder packs its kind into the low byte of the flags and, where it has a
 * comparison, that code into bits 16-19, then passes the record to PushHowRecord, which appends it
 * to the instance's inference state. The order of calls is the order of the explanation. Init and
 * Free empty the list and rearm the one-time message about a full list.
 */
#include "server/inference/how_records.h"

#include <atomic>
#include <string>
#include <utility>

#include "server/inference/inference_state.h"
#include "server/inference/testing.h"
#include "server/kb/model/value_list.h"
#include "server/kb/store/error_log.h"

namespace kq::inference {

namespace {

// One limit for all instances in the process; ScopedHowRecordLimit replaces it for the length of a
// test.
std::atomic<size_t> g_limit{kHowRecordMax};

// The results are already shifted into bits 16-19: comparison 7 gives 0x80000, which HowComparison
// reads back as 8, subset. An unlisted byte gives 0, for which the text adds no comparison word.
uint32_t ConditionComparisonBits(uint8_t comparison) {
  switch (comparison) {
    case 4:
      return kHowEqualSet;
    case 7:
      return kHowSubset;
    case 8:
      return kHowSuperset;
    case 9:
      return kHowOverlaps;
    default:
      return 0;
  }
}

// A list branch's comparison byte: 4 is equality, anything else its negation.
uint32_t ListComparisonBits(uint8_t comparison) {
  // Equality gives 0x20000 and negation 0x60000; the line builders write "not" when they read back
  // 6.
  return (comparison == 4 ? 2u : 6u) << 16;
}

// A branch of another kind adds nothing, so the list can stay empty. The cast to unsigned is
// undone when the text looks the ids up.
void AppendBranchIds(const kb::TTreeBranch& branch, std::vector<uint32_t>& values) {
  if (branch.conditionKind != 3) return;
  for (int32_t id : branch.conditionValues) values.push_back(static_cast<uint32_t>(id));
}

}  // namespace

void PushHowRecord(tKqinstance& kq, int16_t level, const kb::TItemId& item, uint32_t flags,
                   std::vector<uint32_t> values, double number) {
  InferenceState& state = Inference(kq);
  std::vector<tHowRecord>& records = state.howRecords;
  // With >=, a limit lowered below the current size also stops further records.
  if (records.size() >= g_limit) {
    if (!state.howRecordsFull) {
      state.howRecordsFull = true;
      kb::AppendErrorLog("HOW records full: further steps are not explained (" +
                         std::to_string(g_limit) + " records)");
    }
    return;
  }
  // Growing the vector may move the records, so a reference or iterator into HowRecords must not
  // be kept across a push.
  tHowRecord& r = records.emplace_back();
  r.level = level;
  r.item = item;
  r.flags = flags;
  r.values = std::move(values);
  r.number = number;
}

uint32_t HowOperatorCode(uint8_t op) {
  static constexpr uint32_t kCodes[] = {4, 5, 1, 3, 2, 6};
  // An operator outside the table gives 0, which the text words as nothing; operator 1 (">=")
  // gives 5.
  return op < 6 ? kCodes[op] : 0;
}

// Ids keep the order of the entries, and an empty list is worded as "none". A superset test (8)
// that is not met gets the flags 3 | 0x90000 | 0x1000 = 0x91003.
void RecordHowCondition(tKqinstance& kq, const kb::TItemId& item, const kb::TValueList& values,
                        int16_t level, bool notMet, uint8_t comparison) {
  std::vector<uint32_t> ids;
  ids.reserve(values.entries.size());
  for (const kb::TValueListEntry& e : values.entries) ids.push_back(static_cast<uint32_t>(e.id));
  PushHowRecord(kq, level, item,
                kHowKindCondition | ConditionComparisonBits(comparison) |
                    (notMet ? uint32_t{kHowNegated} : 0u),
                std::move(ids), 0);
}

void RecordHowProcessed(tKqinstance& kq, const kb::TItemId& item, int16_t level) {
  PushHowRecord(kq, level, item, kHowKindProcessed, {}, 0);
}

// The negation bit makes the text list the values missing from the ids: if the branches name
// values 1 and 2 of four, the line names 3 and 4.
void RecordHowOtherwise(tKqinstance& kq, const kb::TItemId& item, int16_t level,
                        const kb::TTreeNode& node, uint8_t comparison) {
  std::vector<uint32_t> ids;
  for (const kb::TTreeBranch& branch : node.branches) AppendBranchIds(branch, ids);
  PushHowRecord(kq, level, item,
                kHowKindBranchValues | kHowNegated | ListComparisonBits(comparison), std::move(ids),
                0);
}

void RecordHowBranchValues(tKqinstance& kq, const kb::TItemId& item, int16_t level,
                           const kb::TTreeBranch& branch, uint8_t comparison) {
  std::vector<uint32_t> ids;
  AppendBranchIds(branch, ids);
  PushHowRecord(kq, level, item, kHowKindBranchValues | ListComparisonBits(comparison),
                std::move(ids), 0);
}

void RecordHowItemEqual(tKqinstance& kq, const kb::TItemId& item, int16_t level,
                        const kb::TItemId& /*other*/, uint8_t comparison) {
  PushHowRecord(kq, level, item, kHowKindItemEqual | ListComparisonBits(comparison), {}, 0);
}

void RecordHowNumberTest(tKqinstance& kq, const kb::TItemId& item, int16_t level, uint8_t op,
                         double number) {
  PushHowRecord(kq, level, item, kHowKindNumberTest | (HowOperatorCode(op) << 16), {}, number);
}

void RecordHowItemCompare(tKqinstance& kq, const kb::TItemId& item, int16_t level,
                          const kb::TItemId& /*other*/, uint8_t op) {
  PushHowRecord(kq, level, item, kHowKindItemCompare | (HowOperatorCode(op) << 16), {}, 0);
}

void RecordHowDateTest(tKqinstance& kq, const kb::TItemId& item, int16_t level, uint8_t op,
                       double date) {
  PushHowRecord(kq, level, item, kHowKindDateTest | (HowOperatorCode(op) << 16), {}, date);
}

// The id travels in `number`, not in `values`; a double holds every int32_t exactly, so the text
// can cast it back.
void RecordHowOutcomeValue(tKqinstance& kq, const kb::TItemId& item, int16_t level,
                           int32_t valueId) {
  PushHowRecord(kq, level, item, kHowKindOutcomeValue, {}, static_cast<double>(valueId));
}

// Order and duplicates are kept here; the text sorts the values and drops repeats.
void RecordHowOutcomeValues(tKqinstance& kq, const kb::TItemId& item, int16_t level,
                            const std::vector<kb::TOutcome>& outcome) {
  std::vector<uint32_t> ids;
  ids.reserve(outcome.size());
  for (const kb::TOutcome& o : outcome) ids.push_back(static_cast<uint32_t>(o.valueId));
  PushHowRecord(kq, level, item, kHowKindOutcomeValues, std::move(ids), 0);
}

// The number is stored unrounded because the text later tests it for exact equality with the
// item's current value.
void RecordHowOutcomeNumber(tKqinstance& kq, const kb::TItemId& item, int16_t level,
                            double number) {
  PushHowRecord(kq, level, item, kHowKindOutcomeNumber, {}, number);
}

void RecordHowOutcomeDate(tKqinstance& kq, const kb::TItemId& item, int16_t level, double date) {
  PushHowRecord(kq, level, item, kHowKindOutcomeDate, {}, date);
}

void RecordHowExecuted(tKqinstance& kq, const kb::TItemId& procedure, int16_t level) {
  PushHowRecord(kq, level, procedure, kHowKindExecuted, {}, 0);
}

void RecordHowDisplayed(tKqinstance& kq, const kb::TItemId& dialogOrReport, int16_t level) {
  PushHowRecord(kq, level, dialogOrReport, kHowKindDisplayed, {}, 0);
}

const std::vector<tHowRecord>& HowRecords(const tKqinstance& kq) {
  return Inference(kq).howRecords;
}

void InitHowRecords(tKqinstance& kq) {
  Inference(kq).howRecords.clear();
  Inference(kq).howRecordsFull = false;
}

// Swapping with an empty vector gives the memory back, whereas the clear() in InitHowRecords would
// normally keep the capacity.
void FreeHowRecords(tKqinstance& kq) {
  std::vector<tHowRecord>().swap(Inference(kq).howRecords);
  Inference(kq).howRecordsFull = false;
}

namespace testing {

// The exchange sets the new limit and returns the old one for the destructor, so nested scopes
// must end in reverse order.
ScopedHowRecordLimit::ScopedHowRecordLimit(size_t limit) : previous_(g_limit.exchange(limit)) {}
ScopedHowRecordLimit::~ScopedHowRecordLimit() {
  g_limit = previous_;
}

}  // namespace testing

}  // namespace kq::inference
