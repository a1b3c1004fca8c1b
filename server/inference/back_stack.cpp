#include "server/inference/back_stack.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>

#include "server/inference/inference_state.h"
#include "server/inference/testing.h"
#include "server/inference/upcalls.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/items/item_table.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/store/app_options.h"
#include "server/kb/store/error_log.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/proc_context.h"
#include "server/proclang/upcalls.h"

namespace kq::inference {
namespace {

std::atomic<size_t> g_limit{kBackStackLimit};

tBackStack& Stack(tKqinstance& kq) {
  return Inference(kq).backStack;
}

// The first answer after a pass's end belongs to the next pass: the ended
// pass's answers go before it is recorded.
void StartAfterEnd(tBackStack& s) {
  if (!s.passEnded) return;
  s = tBackStack{};
}

bool IsCell(const tBackStackEntry& e) {
  return e.valueType == kBackNumericCell || e.valueType == kBackTextCell;
}

// Whether `later` answers what `earlier` answered: the same item, or the same
// cell of an array.
bool Replaces(const tBackStackEntry& later, const tBackStackEntry& earlier) {
  if (later.kind != kBackValue || earlier.kind != kBackValue ||
      !kb::SameItemId(later.item, earlier.item) || IsCell(later) != IsCell(earlier))
    return false;
  return !IsCell(later) || (later.row == earlier.row && later.column == earlier.column);
}

void Append(tBackStack& s, tBackStackEntry entry) {
  if (s.entries.size() >= g_limit) {
    if (!s.full) {
      s.full = true;
      kb::AppendErrorLog("Back stack full: further answers are not recorded (" +
                         std::to_string(g_limit) + " entries)");
    }
    return;
  }
  s.entries.push_back(std::move(entry));
}

void Push(tKqinstance& kq, tBackStackEntry entry) {
  tBackStack& s = Stack(kq);
  StartAfterEnd(s);
  // An answer kept for a later step gives way to this later answer.
  for (std::vector<tBackStackEntry>& step : s.pending)
    step.erase(std::remove_if(step.begin(), step.end(),
                              [&](const tBackStackEntry& e) { return Replaces(entry, e); }),
               step.end());
  Append(s, std::move(entry));
}

std::string FixedNumber(double value, int decimals) {
  if (!std::isfinite(value)) return "0";
  char buffer[400];
  const auto r =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return "0";
  std::string text(buffer, r.ptr);
  // A number that shows as zero is written without a sign.
  if (text.front() == '-' && text.find_first_of("123456789") == std::string::npos) text.erase(0, 1);
  return text;
}

// A recorded number as the item holds it: the answer is kept as given, the
// store rounds it (halves away from zero), and a string that rounded the
// answer its own way would decode to another value. Where the store keeps
// more places than the item shows, all that it keeps is written.
std::string StoredNumber(tKqinstance& kq, double answer, int decimals) {
  const double stored = kb::IsDisplayOnlyPrecision(kb::AppFile(kq).header.options)
                            ? answer
                            : kb::RoundToDecimals(decimals, answer);
  std::string text = FixedNumber(stored, decimals);
  double back = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), back);
  if (std::isfinite(stored) && (r.ec != std::errc() || back != stored)) {
    char buffer[400];
    const auto shortest =
        std::to_chars(buffer, buffer + sizeof buffer, stored, std::chars_format::fixed);
    if (shortest.ec == std::errc()) text.assign(buffer, shortest.ptr);
  }
  return text;
}

std::string NameOf(tKqinstance& kq, const kb::TItemRef& ref) {
  std::string name;
  kb::GetItemName(kq, ref, name);
  return name;
}

bool ApplyValue(tKqinstance& kq, const tBackStackEntry& e) {
  kb::TItemRef ref;
  if (!kb::FindItemById(kq, e.item, ref)) return true;  // the item is gone: nothing to apply
  switch (e.valueType) {
    case kBackSingleValue: {
      const std::string name = e.text.value_or("").substr(0, 255);
      return kb::TrySetUSCValue(kq, ref, name, static_cast<int32_t>(e.valueNumber), true, nullptr);
    }
    case kBackList: {
      if (e.valueNumber == 0 && !e.text) {
        kb::ClearItemValue(kq, ref);
        return true;
      }
      // The current selection by value id, with the recorded member added.
      kb::TValueList selected;
      kb::InitValueList(selected);
      kb::GetSelectedValues(kq, ref, selected);
      kb::TValueList list;
      kb::InitValueList(list);
      list.mode = kb::kValueListIds;
      for (const kb::TValueListEntry& v : selected.entries) kb::AddToValueList(list, v.id, "", 0);
      kb::AddToValueList(list, static_cast<int32_t>(e.valueNumber), "", 0);
      kb::AssignUSCValues(kq, ref, list, true);
      return true;
    }
    case kBackNumber:
      kb::SetNumericValue(kq, ref, true, false, e.number);
      return true;
    case kBackNumericCell:
      kb::SetRefArrayCell(ref, static_cast<int32_t>(e.row), static_cast<int32_t>(e.column));
      kb::SetNumericValue(kq, ref, true, false, e.number);
      return true;
    case kBackTextCell:
      kb::SetRefArrayCell(ref, static_cast<int32_t>(e.row), static_cast<int32_t>(e.column));
      kb::SetValueFromText(kq, ref, e.text.value_or(""), true);
      return true;
    default:
      return false;
  }
}

// The answers an item holds, each as the entries that record it: a list is
// its header with its members, an array one entry per cell.
std::vector<std::vector<tBackStackEntry>> HeldAnswers(tKqinstance& kq, const kb::TItemRef& ref,
                                                      const kb::TItemId& item) {
  std::vector<std::vector<tBackStackEntry>> answers;
  const uint32_t flags = kb::GetItemTypeFlags(kq, ref);
  tBackStackEntry e;
  e.item = item;
  if (flags & kb::kTypeArray) {
    int32_t rows = 0, columns = 0;
    if (!kb::GetRefArrayDims(kq, ref, rows, columns)) return answers;
    e.numeric = (flags & kb::kTypeNumericArray) != 0;
    e.valueType = e.numeric ? kBackNumericCell : kBackTextCell;
    for (int32_t row = 1; row <= rows; ++row)
      for (int32_t column = 1; column <= columns; ++column) {
        kb::TItemRef cell = ref;
        kb::SetRefArrayCell(cell, row, column);
        e.row = static_cast<uint32_t>(row);
        e.column = static_cast<uint32_t>(column);
        if (e.numeric) {
          if (!kb::GetNumericValue(kq, cell, e.number)) continue;
        } else {
          std::string text;
          if (!kb::GetValueText(kq, cell, text)) continue;
          e.text = std::move(text);
        }
        answers.push_back({e});
      }
    return answers;
  }
  if (flags & kb::kTypeObject) {
    if (!kb::IsItemKnown(kq, ref)) return answers;
    if (flags & kb::kTypeMultiSelect) {
      kb::TValueList list;
      if (!kb::GetSelectedValues(kq, ref, list)) return answers;
      e.valueType = kBackList;
      std::vector<tBackStackEntry> entries{e};  // the header: the list is cleared first
      for (const kb::TValueListEntry& v : list.entries) {
        e.text = v.name;
        e.valueNumber = static_cast<uint32_t>(v.id);
        entries.push_back(e);
      }
      answers.push_back(std::move(entries));
    } else if (flags & (kb::kTypeList | kb::kTypeBoolean)) {
      std::string name;
      int32_t id = 0;
      if (!kb::GetSelectedValue(kq, ref, name, id)) return answers;
      e.valueType = kBackSingleValue;
      e.text = name.substr(0, kb::kItemNameMax);
      e.valueNumber = static_cast<uint32_t>(id);
      answers.push_back({e});
    } else if ((flags & (kb::kTypeNumeric | kb::kTypeDate)) &&
               kb::GetNumericValue(kq, ref, e.number)) {
      e.valueType = kBackNumber;
      answers.push_back({e});
    }
  } else if ((flags & kb::kTypeNumericScalar) && kb::GetNumericValue(kq, ref, e.number)) {
    e.valueType = kBackNumber;
    answers.push_back({e});
  }
  return answers;
}

bool IsClearedEntry(const tBackStackEntry& e) {
  return e.kind == kBackValue && e.valueType == kBackList && e.valueNumber == 0 && !e.text;
}

// Whether the last answer recorded for the item (not an array) leaves it
// with a value: false when there is none or it cleared the item.
bool LastAnswerGaveAValue(const std::vector<tBackStackEntry>& entries, const kb::TItemId& item) {
  for (size_t i = entries.size(); i > 0; --i) {
    const tBackStackEntry& e = entries[i - 1];
    if (e.kind == kBackValue && kb::SameItemId(e.item, item)) return !IsClearedEntry(e);
  }
  return false;
}

bool SameEntry(const tBackStackEntry& a, const tBackStackEntry& b) {
  return a.kind == b.kind && a.valueType == b.valueType && kb::SameItemId(a.item, b.item) &&
         a.text == b.text && a.number == b.number && a.numeric == b.numeric &&
         a.valueNumber == b.valueNumber && a.row == b.row && a.column == b.column;
}

// Whether the last answer recorded from `first` on for the answer's item (its
// cell, for an array) is this answer already.
bool LastAnswerIs(const std::vector<tBackStackEntry>& entries, size_t first,
                  const std::vector<tBackStackEntry>& answer) {
  const tBackStackEntry& a = answer.front();
  for (size_t i = entries.size(); i > first; --i) {
    const tBackStackEntry& e = entries[i - 1];
    if (e.kind != kBackValue || !kb::SameItemId(e.item, a.item) || IsCell(e) != IsCell(a) ||
        (IsCell(a) && (e.row != a.row || e.column != a.column)))
      continue;
    size_t start = i - 1;
    if (e.valueType == kBackList)  // back to the list's header
      while (start > first && (entries[start].valueNumber != 0 || entries[start].text) &&
             entries[start - 1].kind == kBackValue && entries[start - 1].valueType == kBackList &&
             kb::SameItemId(entries[start - 1].item, a.item))
        --start;
    if (i - start != answer.size()) return false;
    for (size_t k = 0; k < answer.size(); ++k)
      if (!SameEntry(entries[start + k], answer[k])) return false;
    return true;
  }
  return false;
}

bool RunRecordedProcedure(tKqinstance& kq, const tBackStackEntry& e) {
  bool replaying = true;
  proclang::tProcContext context;
  proclang::InitProcContext(context, e.item, proclang::kPlainCallEvent, &replaying);
  return commands::RunProcedureByNode(kq, e.item, nullptr, context) == 0;
}

}  // namespace

void InitBackStack(tKqinstance& kq) {
  Stack(kq) = tBackStack{};
}

void FreeBackStack(tKqinstance& kq) {
  Stack(kq) = tBackStack{};
}

const tBackStack& BackStackOf(const tKqinstance& kq) {
  return Inference(kq).backStack;
}

bool IsBackStackEmpty(const tKqinstance& kq) {
  // BACK returns to a confirmed step of this pass: answers alone (the first
  // step's, kept through BACK) give none, nor do an ended pass's.
  const tBackStack& s = BackStackOf(kq);
  return s.passEnded || std::none_of(s.entries.rbegin(), s.entries.rend(),
                                     [](const tBackStackEntry& e) { return e.kind == kBackOK; });
}

void BeginBackStackPass(tKqinstance& kq) {
  StartAfterEnd(Stack(kq));
}

void EndBackStackPass(tKqinstance& kq) {
  tBackStack& s = Stack(kq);
  s.cursor.reset();
  s.passEnded = true;
}

void PushBackStackValue(tKqinstance& kq, const kb::TItemId& item, const std::string& name,
                        uint32_t number) {
  tBackStackEntry e;
  e.valueType = kBackSingleValue;
  e.item = item;
  e.text = name.substr(0, kb::kItemNameMax);
  e.valueNumber = number;
  Push(kq, std::move(e));
}

void PushBackStackHeldAnswer(tKqinstance& kq, const kb::TItemId& item) {
  kb::TItemRef ref;
  if (!kb::FindItemById(kq, item, ref)) return;
  kb::TItemId id;
  kb::GetRefItemId(kq, ref, id);
  StartAfterEnd(Stack(kq));
  const std::vector<tBackStackEntry>& entries = Stack(kq).entries;
  size_t step = entries.size();
  while (step > 0 && entries[step - 1].kind != kBackOK) --step;
  std::vector<std::vector<tBackStackEntry>> held = HeldAnswers(kq, ref, id);
  if (held.empty()) {
    // Confirmed without a value: a value recorded before would come back
    // with the replay unless the clearing is recorded too.
    if (!(kb::GetItemTypeFlags(kq, ref) & kb::kTypeArray)) PushBackStackCleared(kq, id, false);
    return;
  }
  // Decided before anything is pushed: the answers compare with what the
  // client recorded, not with one another.
  std::vector<std::vector<tBackStackEntry>> missing;
  for (std::vector<tBackStackEntry>& answer : held)
    if (!LastAnswerIs(entries, step, answer)) missing.push_back(std::move(answer));
  for (std::vector<tBackStackEntry>& answer : missing)
    for (tBackStackEntry& e : answer) Push(kq, std::move(e));
}

void PushBackStackList(tKqinstance& kq, const kb::TItemId& item, const kb::TValueList& list) {
  tBackStackEntry header;
  header.valueType = kBackList;
  header.item = item;
  Push(kq, std::move(header));
  for (const kb::TValueListEntry& v : list.entries) {
    tBackStackEntry e;
    e.valueType = kBackList;
    e.item = item;
    e.text = v.name;
    e.valueNumber = static_cast<uint32_t>(v.id);
    Push(kq, std::move(e));
  }
}

void PushBackStackCleared(tKqinstance& kq, const kb::TItemId& item, bool heldAValue) {
  StartAfterEnd(Stack(kq));
  if (!heldAValue && !LastAnswerGaveAValue(Stack(kq).entries, item)) return;
  tBackStackEntry e;
  e.valueType = kBackList;
  e.item = item;
  Push(kq, std::move(e));
}

void PushBackStackProcedure(tKqinstance& kq, const kb::TItemId& procedure) {
  tBackStackEntry e;
  e.kind = kBackProcedure1;
  e.item = procedure;
  Push(kq, std::move(e));
}

void PushBackStackNumber(tKqinstance& kq, const kb::TItemId& item, double number) {
  tBackStackEntry e;
  e.valueType = kBackNumber;
  e.item = item;
  e.number = number;
  Push(kq, std::move(e));
}

void PushBackStackArrayCell(tKqinstance& kq, const kb::TItemId& item, bool numeric, double number,
                            const std::string& text, uint32_t row, uint32_t column) {
  tBackStackEntry e;
  e.item = item;
  e.numeric = numeric;
  e.row = row;
  e.column = column;
  if (numeric) {
    e.valueType = kBackNumericCell;
    e.number = number;
  } else {
    e.valueType = kBackTextCell;
    e.text = text;
  }
  Push(kq, std::move(e));
}

void PushBackStackOK(tKqinstance& kq) {
  tBackStackEntry e;
  e.kind = kBackOK;
  Push(kq, std::move(e));
}

void BackStackBack(tKqinstance& kq) {
  tBackStack& s = Stack(kq);
  size_t marker = s.entries.size();
  while (marker > 0 && s.entries[marker - 1].kind != kBackOK) --marker;
  if (marker > 0) {
    const size_t ok = marker - 1;
    size_t step = ok;
    while (step > 0 && s.entries[step - 1].kind != kBackOK) --step;
    // What was answered after the confirmation belongs to the step that
    // followed it: kept aside, it comes back when that step is shown again.
    s.pending.emplace_front(
        std::make_move_iterator(s.entries.begin() + static_cast<std::ptrdiff_t>(marker)),
        std::make_move_iterator(s.entries.end()));
    s.entries.resize(ok);
    // The step's procedure entries ran as it was confirmed (its exit
    // procedure): they run again when it is confirmed anew, not before it
    // is shown.
    s.entries.erase(
        std::remove_if(s.entries.begin() + static_cast<std::ptrdiff_t>(step), s.entries.end(),
                       [](const tBackStackEntry& e) {
                         return e.kind == kBackProcedure1 || e.kind == kBackProcedure2;
                       }),
        s.entries.end());
    s.full = false;
  }
  s.cursor = 0;
}

void ApplyPendingBackStackStep(tKqinstance& kq) {
  tBackStack& s = Stack(kq);
  if (s.pending.empty()) return;
  std::vector<tBackStackEntry> step = std::move(s.pending.front());
  s.pending.pop_front();
  for (tBackStackEntry& e : step)
    if (e.kind == kBackValue && ApplyValue(kq, e)) Append(s, std::move(e));
}

void RewindBackStack(tKqinstance& kq) {
  Stack(kq).cursor = 0;
}

bool ReplayBackStack(tKqinstance& kq) {
  tBackStack& s = Stack(kq);
  while (s.cursor && *s.cursor < s.entries.size()) {
    // A copy: a recorded procedure may record answers of its own.
    const tBackStackEntry e = s.entries[(*s.cursor)++];
    switch (e.kind) {
      case kBackValue:
        if (!ApplyValue(kq, e)) return false;
        break;
      case kBackProcedure1:
      case kBackProcedure2:
        if (!RunRecordedProcedure(kq, e)) return false;
        break;
      case kBackOK:
        return true;
      default:
        break;
    }
  }
  // Out of entries: the replay has caught up with the step now shown. Its
  // answers were applied and stay recorded, so that a later BACK brings them
  // again.
  s.cursor.reset();
  return false;
}

std::string GetBackStackCUD(tKqinstance& kq, bool shortForm) {
  const std::vector<tBackStackEntry>& entries = Stack(kq).entries;
  std::string out;
  bool first = true;
  auto part = [&](const std::string& text) {
    if (!first) out += ':';
    out += text;
    first = false;
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    const tBackStackEntry& e = entries[i];
    if (e.kind == kBackOK) {
      if (!shortForm) part("OK");
      continue;
    }
    kb::TItemRef ref;
    const bool found = kb::FindItemById(kq, e.item, ref);
    if (e.kind == kBackProcedure1 || e.kind == kBackProcedure2) {
      if (!shortForm && found) part("PROC=" + NameOf(kq, ref));
      continue;
    }
    const std::string name = found ? NameOf(kq, ref) : std::string();
    const auto decimals = [&] { return found ? kb::GetDecimalPlaces(kq, ref) : 0; };
    const std::string cell = "[" + std::to_string(e.row) + "," + std::to_string(e.column) + "]=";
    switch (e.valueType) {
      case kBackSingleValue:
        part(name + "=" + dialogs::QuoteString(kq, e.text.value_or("")));
        break;
      case kBackList: {
        // The header stands for the list; a member without its header (cut
        // off by the limit) is listed on its own.
        const bool header = e.valueNumber == 0 && !e.text;
        size_t j = header ? i + 1 : i;
        std::string text = name + "=";
        for (; j < entries.size(); ++j) {
          const tBackStackEntry& m = entries[j];
          if (m.kind != kBackValue || m.valueType != kBackList || !kb::SameItemId(m.item, e.item) ||
              m.valueNumber == 0 || !m.text)
            break;
          if (text.back() != '=') text += ',';
          text += dialogs::QuoteString(kq, *m.text);
        }
        i = j - 1;
        part(text);
        break;
      }
      case kBackNumber:
        part(name + "=" + StoredNumber(kq, e.number, decimals()));
        break;
      case kBackNumericCell:
        part(name + cell + StoredNumber(kq, e.number, decimals()));
        break;
      case kBackTextCell:
        part(name + cell + dialogs::QuoteString(kq, e.text.value_or("")));
        break;
      default:
        break;
    }
  }
  return out;
}

namespace testing {

ScopedBackStackLimit::ScopedBackStackLimit(size_t limit) : previous_(g_limit.exchange(limit)) {}
ScopedBackStackLimit::~ScopedBackStackLimit() {
  g_limit = previous_;
}

}  // namespace testing

}  // namespace kq::inference
