#include "server/inference/how_records.h"

#include "server/inference/inference_state.h"
#include "server/kb/model/value_list.h"

namespace kq::inference {

namespace {

uint32_t ComparisonBits(uint8_t comparison) {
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

}  // namespace

void RecordHowCondition(tKqinstance& kq, const kb::TItemId& item, const kb::TValueList& values,
                        int16_t level, bool notMet, uint8_t comparison) {
  std::vector<tHowRecord>& records = Inference(kq).howRecords;
  if (records.size() >= kHowRecordMax) return;
  tHowRecord& r = records.emplace_back();
  r.level = level;
  r.item = item;
  r.flags = kHowKindCondition | ComparisonBits(comparison) | (notMet ? uint32_t{kHowNegated} : 0u);
  r.values.reserve(values.entries.size());
  for (const kb::TValueListEntry& e : values.entries)
    r.values.push_back(static_cast<uint16_t>(e.id));
}

const std::vector<tHowRecord>& HowRecords(const tKqinstance& kq) {
  return Inference(kq).howRecords;
}

void InitHowRecords(tKqinstance& kq) {
  Inference(kq).howRecords.clear();
}

void FreeHowRecords(tKqinstance& kq) {
  std::vector<tHowRecord>().swap(Inference(kq).howRecords);
}

}  // namespace kq::inference
