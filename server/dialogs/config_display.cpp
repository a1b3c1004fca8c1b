/*
 * Turns the hierarchy log and the exposed items' CUD list into tab-separated display text. The log
 * is walked by 1-based entry number, and its tree shape is known only from each entry's depth: a
 * subtree is the run of deeper entries that follows. Exposed entries are flat, each written with
 * its properties on one line. In both, names and values are cleaned of tabs and line breaks before
 * they are joined, so the separators stay unambiguous.
 */
#include "server/dialogs/config_display.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/locale_settings.h"
#include "server/dialogs/cud_text.h"
#include "server/dialogs/upcalls.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/values/item_values_read.h"

namespace kq::dialogs {

namespace {

// Display type codes of the value types.
int32_t DisplayType(uint8_t valueType) {
  // Single and multiple values share one code; a type outside the cases gets 0.
  switch (valueType) {
    case cvValue:
    case cvValues:
      return 1;
    case cvBoolean:
      return 2;
    case cvNumber:
      return 3;
    case cvDate:
      return 4;
    default:
      return 0;
  }
}

std::string FixedPoint(double x, uint32_t decimals) {
  // Infinity and NaN have no fixed-point form and show as empty text.
  if (!std::isfinite(x)) return {};
  // The longest result fits: a sign, 309 digits, the point and 18 decimals make 329 characters.
  char buffer[400];
  const int precision = static_cast<int>(std::min<uint32_t>(decimals, 18));
  const auto r =
      std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, precision);
  if (r.ec != std::errc()) return {};
  std::string out(buffer, r.ptr);
  // std::to_chars writes "." whatever the locale, so the separator is put in afterwards.
  const char separator = platform::CurrentLocale().decimalSeparator;
  for (char& c : out)
    if (c == '.') c = separator;
  return out;
}

// Names and values stay on their line and in their field.
std::string Field(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return text;
}

// Display type codes of a log entry's value type.
int32_t LogDisplayType(int32_t valueType) {
  // The log numbers its value types differently from the cv constants, so DisplayType cannot serve
  // here; log type 1 gives 3, the code a cvNumber gets there.
  switch (valueType) {
    case 0:
      return 1;
    case 1:
      return 3;
    case 2:
      return 4;
    case 3:
      return 2;
    default:
      return 0;
  }
}

}  // namespace

int32_t CountDirectChildren(tKqinstance& kq, int32_t entry) {
  const int32_t count = inference::HierarchyLogCount(kq);
  const int32_t depth = inference::HierarchyLogDepth(kq, entry);
  int32_t children = 0;
  // With depths 1, 2, 3, 2, 1 the first entry has two children: the 3 is a grandchild and is
  // skipped, and the last 1 ends the scan.
  for (int32_t i = entry + 1; i <= count; ++i) {
    const int32_t d = inference::HierarchyLogDepth(kq, i);
    if (d <= depth) break;
    if (d == depth + 1) ++children;
  }
  return children;
}

void WriteHierarchyDisplayLine(tKqinstance& kq, int32_t entry, std::string& out) {
  const int32_t records = inference::HierarchyLogRecordCount(kq, entry);
  // Starts at 1 so that an entry without records still gets its line with the object's name.
  // Otherwise the highest value number counts: records numbered 0, 1 and 2 make two instances.
  int32_t instances = 1;
  for (int32_t r = 1; r <= records; ++r)
    instances = std::max(instances, inference::HierarchyLogRecordValueNumber(kq, entry, r));
  // The leading columns are written once per entry, so the line of a second or later instance
  // begins with the TAB before the object's name.
  out += std::to_string(entry) + "\t" + std::to_string(CountDirectChildren(kq, entry)) + "\t" +
         std::to_string(instances) + "\t" +
         std::to_string(LogDisplayType(inference::HierarchyLogValueType(kq, entry))) +
         "\tFALSE\tFALSE\tNA";
  const std::string object = Field(inference::HierarchyLogNodeName(kq, entry));
  for (int32_t j = 1; j <= instances; ++j) {
    // Collected apart so that unnamed values directly follow the object's name, whatever the order
    // of the records.
    std::string unnamed;
    std::string named;
    for (int32_t r = 1; r <= records; ++r) {
      const int32_t number = inference::HierarchyLogRecordValueNumber(kq, entry, r);
      if (number != 0 && number != j) continue;
      const std::string name = inference::HierarchyLogRecordName(kq, entry, r);
      const std::string value = Field(inference::HierarchyLogRecordDisplayText(kq, entry, r));
      if (name.empty())
        unnamed += "=" + value;
      else
        named += "\t" + Field(name) + "=" + value;
    }
    out += "\t" + object + unnamed + named + "\r\n";
  }
}

std::string HierarchyDisplayText(tKqinstance& kq, const kb::TItemId& hierarchy) {
  // An empty name stands for the whole log: the first entry then opens a subtree, and each entry
  // that closes one opens the next.
  std::string wanted;
  if (!kb::IsEmptyItemId(hierarchy)) kb::GetItemNameById(kq, hierarchy, wanted);
  std::string out;
  bool inside = false;
  int32_t baseDepth = 0;
  const int32_t count = inference::HierarchyLogCount(kq);
  for (int32_t i = 1; i <= count; ++i) {
    const int32_t depth = inference::HierarchyLogDepth(kq, i);
    // Closing comes before the opening test, so an entry that ends one subtree can start another.
    // While inside, a nested entry of the same hierarchy leaves baseDepth alone, so the outer
    // subtree is not cut short.
    if (inside && depth <= baseDepth) inside = false;
    if (!inside && (wanted.empty() || inference::HierarchyLogHierarchyName(kq, i) == wanted)) {
      inside = true;
      baseDepth = depth;
    }
    if (inside) WriteHierarchyDisplayLine(kq, i, out);
  }
  return out;
}

std::string FormatCudEntryValue(const TCudEntry& e) {
  if (!e.hasValue) return {};
  switch (e.valueType) {
    case cvNumber:
      // For a number, textLength holds the decimal places.
      return FixedPoint(e.number, e.textLength);
    case cvDate:
      // The floor drops the time of day, so 100.75 is shown as day 100.
      return std::isfinite(e.number) ? kb::FormatShortDate(std::floor(e.number)) : std::string();
    default: {
      // A list of just this entry lets the CUD writer format the remaining types.
      TCudList one;
      std::string out;
      // The value as CUD text writes an entry alone: unquoted.
      TCudValue v;
      v.valueType = e.valueType;
      v.textLength = e.textLength;
      v.text = e.text;
      kb::CopyValueList(e.values, v.values);
      v.boolean = e.boolean != 0;
      v.number = e.number;
      v.dim1 = e.dim1;
      v.dim2 = e.dim2;
      v.numberCells = &e.numberCells;
      v.textCells = &e.textCells;
      AddCudEntry(one, e.name, 0, v);
      WriteCudText("", one, 1, nullptr, out);
      return out;
    }
  }
}

std::string BuildExposedDisplayText(tKqinstance&, const TCudList& list) {
  std::string out;
  for (int32_t i = 1; i <= list.count(); ++i) {
    const TCudEntry& e = list.entries[i - 1];
    // The shown index is 1-based, while the vector is read at i - 1.
    out += std::to_string(i) + "\t0\t1\t" + std::to_string(DisplayType(e.valueType)) +
           "\tFALSE\tFALSE\tNA";
    out += "\t" + Field(e.name) + "=" + Field(FormatCudEntryValue(e));
    for (const TCudEntry& p : e.properties.entries)
      out += "\t" + Field(p.name) + "=" + Field(FormatCudEntryValue(p));
    out += "\r\n";
  }
  return out;
}

}  // namespace kq::dialogs
