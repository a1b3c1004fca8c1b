#include "server/inference/how_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "server/inference/how_records.h"
#include "server/kb/items/item_table.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/model/value_list.h"
#include "server/kb/store/messages.h"
#include "server/kb/values/item_values_read.h"
#include "server/proclang/expression_common.h"

namespace kq::inference {

namespace {

// Catalogue entries of the explanation.
enum : int {
  kMsgOr = 65136,
  kMsgIs = 65137,
  kMsgNot = 65138,
  kMsgEqualTo = 65139,
  kMsgSubsetOf = 65140,
  kMsgSupersetOf = 65141,
  kMsgOverlaps = 65142,
  kMsgNone = 65143,
  kMsgEqual = 65144,
  kMsgNotEqual = 65145,
  kMsgLess = 65146,
  kMsgLessEqual = 65147,
  kMsgGreater = 65148,
  kMsgGreaterEqual = 65149,
  kMsgExecuted = 65150,
  kMsgDisplayed = 65151,
  kMsgOutcomeOf = 65163,
  kMsgIsValue = 65164,
  kMsgGivenThat = 65165,
  kMsgAnd = 65166,
  kMsgProcessed = 65167,
};

// The object-level "howText" property.
constexpr int32_t kPropHowText = -2;

// Levels whose blocks are told apart; deeper levels share the last slot.
constexpr int kLevelSlots = 30;

constexpr size_t kIndentPerLevel = 5;

// The word of a comparison code in number, date and object tests; empty for
// a code those tests never carry.
std::string_view OperatorWord(uint32_t code) {
  switch (code) {
    case 1:
      return kb::Message(kMsgLessEqual);
    case 2:
      return kb::Message(kMsgEqual);
    case 3:
      return kb::Message(kMsgGreater);
    case 4:
      return kb::Message(kMsgLess);
    case 5:
      return kb::Message(kMsgGreaterEqual);
    case 6:
      return kb::Message(kMsgNotEqual);
    default:
      return {};
  }
}

// The word of a set comparison in condition lines.
std::string_view SetComparisonWord(uint32_t code) {
  switch (code) {
    case 2:
      return kb::Message(kMsgEqualTo);
    case 8:
      return kb::Message(kMsgSubsetOf);
    case 9:
      return kb::Message(kMsgSupersetOf);
    case 10:
      return kb::Message(kMsgOverlaps);
    default:
      return {};
  }
}

// One line while it is built: pieces beyond kHowLineMax characters are cut.
class HowLine {
 public:
  void Add(std::string_view piece) {
    if (text_.size() >= kHowLineMax) return;
    text_.append(piece.substr(0, kHowLineMax - text_.size()));
  }
  void Word(int message) { Add(kb::Message(message)); }
  void Blank() { Add(" "); }
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

using HowTextLines = std::vector<std::string>;

void AppendHowLine(HowTextLines& lines, std::string line) {
  lines.push_back(std::move(line));
}

std::string MakeHowIndent(int level) {
  const size_t depth = level > 0 ? static_cast<size_t>(level) : 0;
  return std::string(std::min(depth * kIndentPerLevel, kHowLineMax), ' ');
}

// The object itself (valueNumber 0) or its value valueNumber, as the
// application words it for explanations, else by name.
std::string GetHowPhrase(kb::TUSCObject& obj, bool withVerb, int32_t valueNumber) {
  if (valueNumber == 0) {
    if (kb::TUSCProperty* p = kb::FindUSCProperty(obj, kPropHowText);
        p && p->propType == kb::kPropString) {
      std::string text = kb::GetUSCString(kb::ObjectBlock(obj), *p);
      if (!kb::IsBlank(text)) return text;
    }
    return withVerb ? kb::FillMessageParams(kb::Message(kMsgOutcomeOf), obj.name) : obj.name;
  }
  if (kb::TUSCProperty* p = kb::FindUSCValueProperty(obj, kb::kHowTextPropertyAlias);
      p && p->propType == kb::kPropString) {
    std::string text = kb::GetUSCString(kb::GetUSCValueRecord(obj, valueNumber), *p);
    if (!kb::IsBlank(text)) return text;
  }
  std::string name = kb::GetUSCValueName(obj, valueNumber);
  return withVerb ? kb::FillMessageParams(kb::Message(kMsgIsValue), name) : name;
}

// A number as a ValueID; 0 (no value has it) when it is not one.
int32_t NumberAsValueId(double number) {
  if (!std::isfinite(number) || number < INT32_MIN || number > INT32_MAX) return 0;
  return static_cast<int32_t>(number);
}

// What the line builders work from: the record, its item and, for objects,
// the object data with its values indexed by ValueID.
struct HowStep {
  tKqinstance& kq;
  const tHowRecord& record;
  kb::TItemRef ref;
  kb::TUSCObject* obj = nullptr;  // null for kinds 12, 13
  const std::unordered_map<int32_t, int32_t>* numberById = nullptr;
  std::string indent;
  int blockWord = kMsgAnd;  // "Given that" or "And"

  // The value number of a recorded ValueID; 0 when no value has it.
  int32_t ValueNumber(int32_t valueId) const {
    auto it = numberById->find(valueId);
    return it == numberById->end() ? 0 : it->second;
  }
  std::string ObjectPhrase() const { return GetHowPhrase(*obj, false, 0); }
  std::string ObjectPhraseWithVerb() const { return GetHowPhrase(*obj, true, 0); }
};

// Indentation, "Given that" or "And", and the object: how every condition
// line begins.
void ConditionStart(const HowStep& s, HowLine& line) {
  line.Add(s.indent);
  line.Word(s.blockWord);
  line.Blank();
  line.Add(s.ObjectPhrase());
  line.Blank();
}

void FormatHowProcessed(const HowStep& s, HowLine& line) {
  ConditionStart(s, line);
  line.Word(kMsgProcessed);
}

void FormatHowValues(const HowStep& s, HowLine& line) {
  ConditionStart(s, line);
  const tHowRecord& r = s.record;
  bool first = true;
  auto list = [&](int32_t j) {
    if (first) {
      line.Word(kMsgIs);
      line.Blank();
      if (HowComparison(r.flags) == 6) {
        line.Word(kMsgNot);
        line.Blank();
      }
      first = false;
    } else {
      line.Blank();
      line.Word(kMsgOr);
      line.Blank();
    }
    line.Add(GetHowPhrase(*s.obj, false, j));
  };
  if (!(r.flags & kHowNegated)) {
    for (uint32_t id : r.values)
      if (int32_t j = s.ValueNumber(static_cast<int32_t>(id))) list(j);
    return;
  }
  // An any-branch: the values that none of the listed branches names.
  const std::unordered_set<uint32_t> listed(r.values.begin(), r.values.end());
  for (int32_t j = 1; j <= s.obj->valueCount; ++j)
    if (!listed.count(static_cast<uint32_t>(kb::GetUSCValueId(*s.obj, j)))) list(j);
}

void FormatHowCondition(const HowStep& s, HowLine& line) {
  const tHowRecord& r = s.record;
  line.Add(s.indent);
  line.Word(s.blockWord);
  line.Blank();
  line.Add(s.ObjectPhrase());
  line.Blank();
  line.Word(kMsgIs);
  if (r.flags & kHowNegated) {
    line.Blank();
    line.Word(kMsgNot);
  }
  if (std::string_view word = SetComparisonWord(HowComparison(r.flags)); !word.empty()) {
    line.Blank();
    line.Add(word);
  }
  if (r.values.empty()) {
    line.Blank();
    line.Word(kMsgNone);
    return;
  }
  bool first = true;
  for (uint32_t id : r.values) {
    const int32_t j = s.ValueNumber(static_cast<int32_t>(id));
    if (!j) continue;
    if (!first) {
      line.Blank();
      line.Word(kMsgAnd);
    }
    first = false;
    line.Blank();
    line.Add(GetHowPhrase(*s.obj, false, j));
  }
}

void FormatHowItemEqual(const HowStep& s, HowLine& line) {
  ConditionStart(s, line);
  line.Word(kMsgIs);
  line.Blank();
  if (HowComparison(s.record.flags) == 6) {
    line.Word(kMsgNot);
    line.Blank();
  }
  line.Word(kMsgEqualTo);
  line.Blank();
}

std::string HowNumber(const HowStep& s) {
  return proclang::FormatFixed(s.record.number, 0, kb::GetDecimalPlaces(s.kq, s.ref));
}

void FormatHowNumberTest(const HowStep& s, HowLine& line) {
  ConditionStart(s, line);
  line.Add(OperatorWord(HowComparison(s.record.flags)));
  line.Blank();
  line.Add(HowNumber(s));
}

void FormatHowItemCompare(const HowStep& s, HowLine& line) {
  ConditionStart(s, line);
  line.Add(OperatorWord(HowComparison(s.record.flags)));
  line.Blank();
}

void FormatHowDateTest(const HowStep& s, HowLine& line) {
  ConditionStart(s, line);
  line.Add(OperatorWord(HowComparison(s.record.flags)));
  line.Blank();
  line.Add(kb::FormatShortDate(s.record.number));
}

void OutcomeStart(const HowStep& s, HowLine& line) {
  line.Add(s.indent);
  line.Add(s.ObjectPhraseWithVerb());
  line.Blank();
}

void FormatHowOutcomeValue(const HowStep& s, HowLine& line) {
  OutcomeStart(s, line);
  if (int32_t j = s.ValueNumber(NumberAsValueId(s.record.number)))
    line.Add(GetHowPhrase(*s.obj, true, j));
}

void FormatHowOutcomeValues(const HowStep& s, HowLine& line) {
  OutcomeStart(s, line);
  line.Word(kMsgIs);
  line.Blank();
  // In value order, each value once, however the outcome listed them.
  std::vector<int32_t> numbers;
  numbers.reserve(s.record.values.size());
  for (uint32_t id : s.record.values)
    if (int32_t j = s.ValueNumber(static_cast<int32_t>(id))) numbers.push_back(j);
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  for (size_t k = 0; k < numbers.size(); ++k) {
    if (k) {
      line.Blank();
      line.Word(kMsgAnd);
      line.Blank();
    }
    line.Add(GetHowPhrase(*s.obj, false, numbers[k]));
  }
}

void FormatHowOutcomeNumber(const HowStep& s, HowLine& line) {
  OutcomeStart(s, line);
  line.Add(kb::FillMessageParams(kb::Message(kMsgIsValue), HowNumber(s)));
}

void FormatHowOutcomeDate(const HowStep& s, HowLine& line) {
  OutcomeStart(s, line);
  line.Add(kb::FillMessageParams(kb::Message(kMsgIsValue), kb::FormatShortDate(s.record.number)));
}

void RanOrShown(const HowStep& s, HowLine& line, int message) {
  line.Add(s.indent);
  line.Word(s.blockWord);
  line.Blank();
  std::string name;
  kb::GetItemName(s.kq, s.ref, name);
  line.Add(kb::FillMessageParams(kb::Message(message), name.substr(0, kb::kItemNameMax)));
}

void FormatHowExecuted(const HowStep& s, HowLine& line) {
  RanOrShown(s, line, kMsgExecuted);
}

void FormatHowDisplayed(const HowStep& s, HowLine& line) {
  RanOrShown(s, line, kMsgDisplayed);
}

using LineBuilder = void (*)(const HowStep&, HowLine&);

// The line builder of a record kind; null for a kind no recorder makes.
LineBuilder LineBuilderOf(uint32_t kind) {
  static constexpr LineBuilder kBuilders[] = {
      nullptr,
      FormatHowProcessed,
      FormatHowValues,
      FormatHowCondition,
      FormatHowItemEqual,
      FormatHowNumberTest,
      FormatHowItemCompare,
      FormatHowDateTest,
      FormatHowOutcomeValue,
      FormatHowOutcomeValues,
      FormatHowOutcomeNumber,
      FormatHowOutcomeDate,
      FormatHowExecuted,
      FormatHowDisplayed,
  };
  return kind < std::size(kBuilders) ? kBuilders[kind] : nullptr;
}

bool IsOutcomeKind(uint32_t kind) {
  return kind >= kHowKindOutcomeValue && kind <= kHowKindOutcomeDate;
}

// Whether the item still holds the value an outcome record assigned. An
// answer or a later step may have replaced it since: the record then no
// longer explains anything the run holds (nor does it once the item has no
// value). Records of other kinds, and items of a kind whose values cannot be
// read here, count as held.
bool OutcomeStillHeld(tKqinstance& kq, const tHowRecord& r) {
  const uint32_t kind = HowKind(r.flags);
  if (!IsOutcomeKind(kind)) return true;
  kb::TItemRef ref;
  if (!kb::FindItemById(kq, r.item, ref)) return true;
  try {
    if (kind == kHowKindOutcomeNumber || kind == kHowKindOutcomeDate) {
      double number = 0;
      return kb::GetNumericValue(kq, ref, number) && number == r.number;
    }
    kb::TValueList held;
    if (!kb::GetSelectedValues(kq, ref, held)) return false;
    std::vector<int32_t> heldIds;
    for (const kb::TValueListEntry& e : held.entries) heldIds.push_back(e.id);
    std::vector<int32_t> assigned;
    if (kind == kHowKindOutcomeValue) {
      assigned.push_back(NumberAsValueId(r.number));
    } else {
      // Only the ids that name a value: the outcome may list an invalid one.
      kb::ScopedObjectData obj(kq, ref);
      if (!obj) return true;
      for (uint32_t id : r.values)
        for (int32_t j = 1; j <= obj->valueCount; ++j)
          if (kb::GetUSCValueId(*obj.get(), j) == static_cast<int32_t>(id))
            assigned.push_back(static_cast<int32_t>(id));
    }
    for (std::vector<int32_t>* ids : {&heldIds, &assigned}) {
      std::sort(ids->begin(), ids->end());
      ids->erase(std::unique(ids->begin(), ids->end()), ids->end());
    }
    return heldIds == assigned;
  } catch (const std::exception&) {
    return true;  // an item kind whose values cannot be read here
  }
}

// The records left out of the explanation: each outcome whose value the item
// no longer holds, with the steps that led to it (the records before it at
// its level and deeper, back to the previous outcome at its level or a step
// of a shallower one). Dropping the whole goal keeps the text from naming
// tests of values that were answered differently later, as after a BACK.
std::vector<bool> ReplacedOutcomeSteps(tKqinstance& kq, const std::vector<tHowRecord>& records) {
  std::vector<bool> left(records.size(), false);
  for (size_t i = records.size(); i-- > 0;) {
    if (left[i] || OutcomeStillHeld(kq, records[i])) continue;
    left[i] = true;
    const int16_t level = records[i].level;
    for (size_t j = i; j-- > 0;) {
      const tHowRecord& r = records[j];
      if (r.level < level || (r.level == level && IsOutcomeKind(HowKind(r.flags)))) break;
      left[j] = true;
    }
  }
  return left;
}

// The walk over the records. Value numbers are looked up by ValueID through
// an index made once per object, so the text grows linearly with the records.
HowTextLines GetHowTextLines(tKqinstance& kq, bool brief, HowRecordsShown shown) {
  HowTextLines lines;
  std::unordered_map<uint64_t, std::unordered_map<int32_t, int32_t>> indexes;
  bool levelSeen[kLevelSlots] = {};
  int prevLevel = -1;
  bool prevWasOutcome = true;
  const std::vector<tHowRecord>& records = HowRecords(kq);
  const std::vector<bool> replaced = shown == HowRecordsShown::kHeldValues
                                         ? ReplacedOutcomeSteps(kq, records)
                                         : std::vector<bool>(records.size(), false);
  for (size_t i = 0; i < records.size(); ++i) {
    if (replaced[i]) continue;
    const tHowRecord& r = records[i];
    const uint32_t kind = HowKind(r.flags);
    const LineBuilder build = LineBuilderOf(kind);
    if (!build) continue;
    const bool ranOrShown = kind == kHowKindExecuted || kind == kHowKindDisplayed;
    if (brief && (kind == kHowKindProcessed || ranOrShown)) continue;
    kb::TItemRef ref;
    if (!kb::FindItemById(kq, r.item, ref)) continue;
    kb::ScopedObjectData obj(kq, ref);
    if (!ranOrShown && (!(kb::GetItemTypeFlags(kq, ref) & kb::kTypeObject) || !obj)) continue;

    const int level = std::max<int>(r.level, 0);
    const int slot = std::min(level, kLevelSlots - 1);
    bool newBlock = !levelSeen[slot];
    std::fill(levelSeen + slot + 1, levelSeen + kLevelSlots, false);
    levelSeen[slot] = true;
    if (level == prevLevel && prevWasOutcome) newBlock = true;

    HowStep step{
        kq, r, ref, nullptr, nullptr, MakeHowIndent(level), newBlock ? kMsgGivenThat : kMsgAnd};
    if (!ranOrShown) {
      step.obj = obj.get();
      auto [it, added] = indexes.try_emplace(kb::ItemIdKey(r.item));
      if (added)
        for (int32_t j = 1; j <= obj->valueCount; ++j)
          it->second.emplace(kb::GetUSCValueId(*obj.get(), j), j);
      step.numberById = &it->second;
    }
    HowLine line;
    build(step, line);
    AppendHowLine(lines, line.Take());
    prevWasOutcome = IsOutcomeKind(kind);
    prevLevel = level;
  }
  return lines;
}

std::string JoinHowTextLines(const HowTextLines& lines) {
  size_t size = 0;
  for (const std::string& l : lines) size += l.size() + 2;
  std::string text;
  text.reserve(size);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) text += "\r\n";
    text += lines[i];
  }
  return text;
}

}  // namespace

void BuildHowText(tKqinstance& kq, bool brief, std::string& text, HowRecordsShown shown) {
  text = JoinHowTextLines(GetHowTextLines(kq, brief, shown));
}

}  // namespace kq::inference
