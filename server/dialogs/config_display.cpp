#include "server/dialogs/config_display.h"

#include <charconv>
#include <cmath>

#include "platform/locale_settings.h"
#include "server/dialogs/cud_text.h"
#include "server/kb/model/usc_access.h"

namespace kq::dialogs {

namespace {

// Display type codes of the value types.
int32_t DisplayType(uint8_t valueType) {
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
  if (!std::isfinite(x)) return {};
  char buffer[400];
  const int precision = static_cast<int>(std::min<uint32_t>(decimals, 18));
  const auto r =
      std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, precision);
  if (r.ec != std::errc()) return {};
  std::string out(buffer, r.ptr);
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

}  // namespace

std::string HierarchyDisplayText(tKqinstance&, const kb::TItemId&) {
  return {};
}

std::string FormatCudEntryValue(const TCudEntry& e) {
  if (!e.hasValue) return {};
  switch (e.valueType) {
    case cvNumber:
      return FixedPoint(e.number, e.textLength);
    case cvDate:
      return std::isfinite(e.number) ? kb::FormatShortDate(std::floor(e.number)) : std::string();
    default: {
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
