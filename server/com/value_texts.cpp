#include "server/com/value_texts.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/calendar.h"
#include "platform/locale_settings.h"
#include "platform/text_case.h"
#include "server/dialogs/stops.h"
#include "server/dialogs/upcalls.h"
#include "server/inference/back_stack.h"
#include "server/kb/items/item_table.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/model/value_list.h"
#include "server/kb/store/error_record.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/arguments.h"
#include "server/proclang/embedded_text.h"
#include "server/proclang/proc_context.h"
#include "server/proclang/upcalls.h"

namespace kq::com {
namespace {

// The serial day number of 30 December 1899 + n, as dates are stored.
constexpr int64_t kUnixEpochDay = 25569;

// A client's name as the procedure language resolves it, with its type
// flags. `indexGiven` tells whether the name carried array indices.
bool ResolveClientVariable(tKqinstance& kq, const std::string& name, kb::TItemRef& ref,
                           uint32_t& flags, bool* indexGiven = nullptr) {
  if (name.empty() || name.size() > UINT16_MAX) return false;
  proclang::tProcContext context;
  proclang::InitProcContext(context, kb::TItemId{});
  kb::tError error;
  return proclang::ResolveVariable(kq, name.c_str(), static_cast<uint16_t>(name.size()), context,
                                   ref, flags, error, indexGiven);
}

kb::TItemId IdOf(tKqinstance& kq, const kb::TItemRef& ref) {
  kb::TItemId id;
  kb::GetRefItemId(kq, ref, id);
  return id;
}

// Numbers as clients write them: the locale's decimal separator (its first
// occurrence) stands for ".".
std::string WithPointSeparator(std::string text) {
  const char separator = platform::CurrentLocale().decimalSeparator;
  if (separator != '.') {
    const size_t at = text.find(separator);
    if (at != std::string::npos) text[at] = '.';
  }
  return text;
}

// The whole text as a decimal number: digits with at most one "."; leading
// blanks and a sign allowed. The words from_chars also reads ("inf", "nan")
// are no numbers a client can mean.
bool ReadWholeNumber(std::string_view text, double& value) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::string_view digits = text.substr(i);
  if (digits.find_first_not_of("0123456789.") != std::string_view::npos ||
      digits.find_first_of("0123456789") == std::string_view::npos)
    return false;
  double x = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data() + i, end, x, std::chars_format::fixed);
  if (ec != std::errc() || ptr != end || !std::isfinite(x)) return false;
  value = negative && x != 0 ? -x : x;  // "-0" is zero, without a sign
  return true;
}

// A client's number text as the item will hold it; false when it is no
// number. Where the store rounds to the item's decimals (`rounded`: numeric
// objects and array cells), the rounding is decided on the digits as typed,
// so that no binary neighbour of a half (1.005 is held as 1.00499999...)
// decides it; the store's own rounding then leaves the number as it is.
bool ReadClientNumber(tKqinstance& kq, const kb::TItemRef& ref, bool rounded, std::string_view text,
                      double& value) {
  const std::string number = WithPointSeparator(std::string(text));
  double x = 0;
  if (!ReadWholeNumber(number, x)) return false;
  double typed = 0;
  if (rounded && kb::NumberAsStored(kq, ref, x) != x &&
      kb::RoundDecimalText(kb::GetDecimalPlaces(kq, ref), number, typed))
    x = typed;
  value = x;
  return true;
}

// Year, month and day between exactly two non-digits ("2024/05/17",
// "2024-5-17"); false when the text has another shape or names no day.
bool ReadClientDate(std::string_view text, double& dayNumber) {
  std::vector<size_t> separators;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') separators.push_back(i);
  if (separators.size() != 2) return false;
  auto part = [&](size_t from, size_t to, int64_t& out) {
    if (to <= from || to - from > 9) return false;
    out = 0;
    for (size_t i = from; i < to; ++i) out = out * 10 + (text[i] - '0');
    return true;
  };
  int64_t y = 0, m = 0, d = 0;
  if (!part(0, separators[0], y) || !part(separators[0] + 1, separators[1], m) ||
      !part(separators[1] + 1, text.size(), d))
    return false;
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 ||
      d > platform::DaysInMonth(y, static_cast<unsigned>(m)))
    return false;
  dayNumber = static_cast<double>(
      platform::DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) +
      kUnixEpochDay);
  return true;
}

// The value number of the value with this id; 0 when none.
int32_t ValueNumberById(kb::TUSCObject& obj, int32_t id) {
  for (int32_t n = 1; n <= obj.valueCount; ++n)
    if (kb::GetUSCValueId(obj, n) == id) return n;
  return 0;
}

void AssignAndRecord(tKqinstance& kq, const kb::TItemRef& ref, const kb::TValueList& list) {
  kb::AssignUSCValues(kq, ref, list, true);
  inference::PushBackStackList(kq, IdOf(kq, ref), list);
}

void SelectAndRecord(tKqinstance& kq, const kb::TItemRef& ref, kb::TUSCObject& obj, int32_t n) {
  const std::string name = kb::GetUSCValueName(obj, n);
  const int32_t id = kb::GetUSCValueId(obj, n);
  kb::SetUSCValue(kq, ref, name, id, true, nullptr);
  inference::PushBackStackValue(kq, IdOf(kq, ref), name, static_cast<uint32_t>(id));
}

// "+[name" adds a value to the selection, "-[name" removes one.
void AddOrRemoveValue(tKqinstance& kq, const kb::TItemRef& ref, kb::TUSCObject& obj, uint32_t flags,
                      const std::string& v) {
  const bool multi = (flags & kb::kTypeMultiSelect) != 0;
  kb::TValueList list;
  if (!kb::GetSelectedValues(kq, ref, list)) {
    list = {};
    list.mode = kb::kValueListAll;
  }
  const int32_t before = list.count();
  const std::string name = v.substr(2);
  const int32_t n = kb::FindUSCValueByName(obj, name);
  const int32_t id = n > 0 ? kb::GetUSCValueId(obj, n) : 0;
  if (id != 0 && (list.mode & kb::kValueListIds)) {
    if (v[0] == '-')
      kb::RemoveFromValueListById(list, id);
    else
      kb::AddToValueList(list, id, kb::GetUSCValueName(obj, n), n);
  }
  if (list.count() != before) {
    if (multi || list.count() <= 1)
      AssignAndRecord(kq, ref, list);
    else
      SelectAndRecord(kq, ref, obj, n);  // a single selection takes the added value alone
  } else if (multi && list.count() == 0 && !kb::IsItemKnown(kq, ref)) {
    AssignAndRecord(kq, ref, list);  // known now, with nothing selected
  }
}

// A list of names, bracketed or not, replaces a multi-selection.
void ReplaceSelection(tKqinstance& kq, const kb::TItemRef& ref, kb::TUSCObject& obj,
                      std::string_view text) {
  if (text.size() > 1 && text.front() == '[' && text.back() == ']')
    text = text.substr(1, text.size() - 2);
  kb::TValueList list;
  list.mode = kb::kValueListAll;
  for (;;) {
    const size_t at = PosOutsideQuotes(",", text);
    const std::string piece = UnquoteValue(at ? text.substr(0, at - 1) : text);
    const int32_t n = kb::FindUSCValueByName(obj, piece);
    if (n > 0) kb::AddToValueList(list, kb::GetUSCValueId(obj, n), kb::GetUSCValueName(obj, n), n);
    if (!at) break;
    text = text.substr(at);
  }
  AssignAndRecord(kq, ref, list);
}

ApplyResult ApplyToObject(tKqinstance& kq, const kb::TItemRef& ref, uint32_t flags,
                          const std::string& text) {
  kb::ScopedObjectData obj(kq, ref);
  if (!obj) return ApplyResult::kRefused;
  const std::string v = UnquoteValue(text);
  const bool multi = (flags & kb::kTypeMultiSelect) != 0;
  const bool listOrBoolean = (flags & (kb::kTypeList | kb::kTypeBoolean)) != 0;
  if (kb::TrimBlanks(v).empty()) {
    if (multi) {
      kb::TValueList empty;
      empty.mode = kb::kValueListNumbers;
      kb::AssignUSCValues(kq, ref, empty, true);
      if (kb::tRuntimeValue* runtime = kb::GetRuntimeValue(kq, ref)) runtime->known = 0;
      inference::PushBackStackList(kq, IdOf(kq, ref), empty);
    } else {
      // A cleared answer is an answer: BACK must not bring the old value back.
      const bool held = kb::IsItemKnown(kq, ref);
      kb::ClearItemValue(kq, ref);
      inference::PushBackStackCleared(kq, IdOf(kq, ref), held);
    }
  } else if (listOrBoolean && (v.starts_with("-[") || v.starts_with("+["))) {
    AddOrRemoveValue(kq, ref, *obj.get(), flags, v);
  } else if (multi) {
    ReplaceSelection(kq, ref, *obj.get(), text);
  } else if (listOrBoolean) {
    int32_t n = kb::FindUSCValueByName(*obj.get(), v);
    if (n == 0 && (flags & kb::kTypeBoolean)) {
      const std::string word = platform::UpperCase(kb::TrimBlanks(v));
      if (word == "TRUE") n = ValueNumberById(*obj.get(), 1);
      if (word == "FALSE") n = ValueNumberById(*obj.get(), 2);
    }
    if (n > 0) SelectAndRecord(kq, ref, *obj.get(), n);
  } else if (flags & kb::kTypeNumeric) {
    // A text that is no number is refused: answered with success, it would
    // tell the client its answer stands.
    double x = 0;
    if (!ReadClientNumber(kq, ref, true, v, x)) return ApplyResult::kUnreadable;
    kb::SetNumericValue(kq, ref, true, false, x);
    inference::PushBackStackNumber(kq, IdOf(kq, ref), x);
  } else if (flags & kb::kTypeDate) {
    // Stored as the zero date, a malformed date would read as a real answer.
    double day = 0;
    if (!ReadClientDate(v, day)) return ApplyResult::kUnreadable;
    kb::SetNumericValue(kq, ref, true, false, day);
    inference::PushBackStackNumber(kq, IdOf(kq, ref), day);
  }
  return ApplyResult::kApplied;
}

// Pieces fill cells from the named one, row by row, back to the starting
// column on each next row; pieces below the last row are dropped. A bare
// array name starts at row 1, column 1; a cell named outside the array is
// refused with nothing written, as moving it in would write another cell.
// A piece of a numeric array that is no number (an empty one is 0) refuses
// the whole text with nothing written.
ApplyResult FillArray(tKqinstance& kq, const kb::TItemRef& ref, uint32_t flags, bool indexGiven,
                      std::string_view text) {
  const kb::TItemEntry* entry = kb::GetItemEntry(kq, ref.item);
  if (!entry) return ApplyResult::kRefused;
  if (indexGiven &&
      (ref.row < 1 || ref.row > entry->rows || ref.column < 1 || ref.column > entry->columns))
    return ApplyResult::kRefused;
  const bool numeric = (flags & kb::kTypeNumericArray) != 0;
  const kb::TItemId id = entry->id;
  const int32_t startColumn = indexGiven ? ref.column : 1;
  // Each stored piece with its cell; the numbers are all read before any is
  // written.
  auto walk = [&](bool write) {
    std::string_view rest = text;
    kb::TItemRef cell = ref;
    cell.row = indexGiven ? ref.row : 1;
    cell.column = startColumn;
    for (;;) {
      if (cell.row > entry->rows) break;
      const size_t at = PosOutsideQuotes(",", rest);
      const std::string piece = UnquoteValue(at ? rest.substr(0, at - 1) : rest);
      if (cell.column <= entry->columns) {
        if (numeric) {
          double x = 0;
          if (!piece.empty() && !ReadClientNumber(kq, cell, true, piece, x)) return false;
          if (write) {
            kb::SetNumericValue(kq, cell, true, false, x);
            inference::PushBackStackArrayCell(kq, id, true, x, "", static_cast<uint32_t>(cell.row),
                                              static_cast<uint32_t>(cell.column));
          }
        } else if (write) {
          kb::SetValueFromText(kq, cell, piece, true);
          inference::PushBackStackArrayCell(kq, id, false, 0, piece,
                                            static_cast<uint32_t>(cell.row),
                                            static_cast<uint32_t>(cell.column));
        }
      }
      if (!at) break;
      rest = rest.substr(at);
      if (++cell.column > entry->columns) {
        cell.column = startColumn;
        ++cell.row;
      }
    }
    return true;
  };
  if (!walk(false)) return ApplyResult::kUnreadable;
  walk(true);
  return ApplyResult::kApplied;
}

}  // namespace

std::string UnquoteValue(std::string_view text) {
  if (text.size() > 1 && text.front() == '"' && text.back() == '"') {
    std::string out;
    const std::string_view inner = text.substr(1, text.size() - 2);
    for (size_t i = 0; i < inner.size(); ++i) {
      out += inner[i];
      if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') ++i;
    }
    return out;
  }
  if (text.size() > 1 && text.front() == '\'' && text.back() == '\'')
    return std::string(text.substr(1, text.size() - 2));
  return std::string(text);
}

size_t PosOutsideQuotes(std::string_view separator, std::string_view text) {
  if (separator.empty()) return 0;
  bool inQuotes = false;
  size_t matched = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') {
      inQuotes = !inQuotes;
      matched = 0;
      continue;
    }
    if (inQuotes) continue;
    if (text[i] == separator[matched]) {
      if (++matched == separator.size()) return i + 2 - separator.size();
    } else {
      matched = 0;
    }
  }
  return 0;
}

bool BuildAttributeValueList(tKqinstance& kq, const std::string& name, std::string& text,
                             bool withDescriptions) {
  kb::TItemRef ref;
  uint32_t flags = 0;
  if (!ResolveClientVariable(kq, name, ref, flags) || !(flags & kb::kTypeObjectWithValues))
    return false;
  kb::ScopedObjectData obj(kq, ref);
  if (!obj) return false;
  const kb::TUSCProperty* description =
      kb::FindUSCValueProperty(*obj.get(), kb::kFirstDisplayedStringAlias);
  std::string out;
  for (int32_t n = 1; n <= obj->valueCount; ++n) {
    if (n > 1) out += ',';
    const std::string valueName = kb::GetUSCValueName(*obj.get(), n);
    out += dialogs::QuoteText(valueName);
    if (!withDescriptions) continue;
    std::string expanded;
    if (description)
      proclang::ExpandEmbeddedShortString(
          kq, kb::GetUSCString(kb::GetUSCValueRecord(*obj.get(), n), *description), expanded);
    out += ',';
    out += dialogs::QuoteText(kb::TrimBlanks(expanded).empty() ? valueName : expanded);
  }
  text = std::move(out);
  return true;
}

bool BuildValidValueList(tKqinstance& kq, const std::string& name, std::string& text) {
  text.clear();
  kb::TItemRef ref;
  uint32_t flags = 0;
  if (!ResolveClientVariable(kq, name, ref, flags) || !(flags & kb::kTypeObjectWithValues))
    return false;
  kb::ScopedObjectData obj(kq, ref);
  if (!obj) return false;
  const kb::tRuntimeValue* runtime = kb::GetRuntimeValue(kq, ref);
  for (int32_t n = 1; n <= obj->valueCount; ++n) {
    if (inference::IsValueInvalid(*obj.get(), runtime, kb::GetUSCValueId(*obj.get(), n))) continue;
    if (!kb::TrimBlanks(text).empty()) text += ',';
    text += dialogs::QuoteText(kb::GetUSCValueName(*obj.get(), n));
  }
  return true;
}

bool FormatMultiValue(tKqinstance& kq, const std::string& name, std::string& text) {
  kb::TItemRef ref;
  uint32_t flags = 0;
  if (!ResolveClientVariable(kq, name, ref, flags)) return false;
  if (flags & kb::kTypeMultiSelect) {
    kb::TValueList list;
    std::string out;
    if (kb::GetSelectedValues(kq, ref, list))
      for (const kb::TValueListEntry& e : list.entries) {
        if (!out.empty()) out += ',';
        out += dialogs::QuoteText(e.name);
      }
    text = std::move(out);
    return true;
  }
  if (!(flags & kb::kTypeArray) || name.find('[') != std::string::npos) return false;
  const kb::TItemEntry* entry = kb::GetItemEntry(kq, ref.item);
  if (!entry) return false;
  const bool numeric = (flags & kb::kTypeNumericArray) != 0;
  const char separator = platform::CurrentLocale().decimalSeparator;
  std::string out;
  kb::TItemRef cell = ref;
  for (cell.row = 1; cell.row <= entry->rows; ++cell.row)
    for (cell.column = 1; cell.column <= entry->columns; ++cell.column) {
      std::string value;
      if (numeric) {
        double x = 0;
        kb::GetNumericValue(kq, cell, x);
        const int places = entry->decimals;
        value.resize(static_cast<size_t>(kq::platform::SnprintfC(nullptr, 0, "%.*f", places, x)));
        kq::platform::SnprintfC(value.data(), value.size() + 1, "%.*f", places, x);
        // A number that shows as zero is shown without a sign.
        if (value.front() == '-' && value.find_first_of("123456789") == std::string::npos)
          value.erase(0, 1);
        const size_t point = value.find('.');
        if (separator != '.' && point != std::string::npos) value[point] = separator;
      } else {
        kb::GetValueText(kq, cell, value);
      }
      if (!out.empty()) out += ',';
      out += dialogs::QuoteText(value);
    }
  text = std::move(out);
  return true;
}

std::string ClassifyNumOrDate(tKqinstance& kq, const std::string& name) {
  kb::TItemRef ref;
  uint32_t flags = 0;
  if (ResolveClientVariable(kq, name, ref, flags) &&
      (flags & (kb::kTypeNumeric | kb::kTypeNumericObject)))
    return "NUM_OR_DATE";
  return {};
}

ApplyResult ApplyValueText(tKqinstance& kq, const std::string& name, const std::string& text) {
  if (name.size() > kSetValueNameMax) return ApplyResult::kRefused;
  kb::TItemRef ref;
  uint32_t flags = 0;
  bool indexGiven = false;
  if (!ResolveClientVariable(kq, name, ref, flags, &indexGiven)) return ApplyResult::kRefused;
  if (flags & kb::kTypeObject) return ApplyToObject(kq, ref, flags, text);
  if (flags & kb::kTypeNumericScalar) {
    const std::string v = UnquoteValue(text);
    double x = 0;
    if (kb::TrimBlanks(v).empty()) {
      const bool held = kb::IsItemKnown(kq, ref);
      kb::ClearItemValue(kq, ref);
      const kb::TItemId id = IdOf(kq, ref);
      if (!kb::IsEmptyItemId(id)) inference::PushBackStackCleared(kq, id, held);
    } else if (ReadClientNumber(kq, ref, false, v, x)) {
      kb::SetNumericValue(kq, ref, true, false, x);
      const kb::TItemId id = IdOf(kq, ref);
      if (!kb::IsEmptyItemId(id)) inference::PushBackStackNumber(kq, id, x);
    } else {
      return ApplyResult::kUnreadable;
    }
    return ApplyResult::kApplied;
  }
  if (flags & kb::kTypeArray) return FillArray(kq, ref, flags, indexGiven, text);
  return ApplyResult::kRefused;
}

}  // namespace kq::com
