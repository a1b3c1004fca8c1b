#include "server/proclang/expression_common.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/locale_settings.h"
#include "server/kb/items/item_id.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/store/messages.h"
#include "server/kb/store/procedure_record.h"
#include "server/proclang/error_reporting.h"

namespace kq::proclang {

bool FailWith(kb::tError& error, const char* start, uint16_t length, int message, int32_t number) {
  SetError(error, start, length, std::string(kb::Message(message)), number);
  return false;
}

int32_t FindOutside(const char* text, uint16_t length, std::string_view delimiters) {
  if (!text || length == 0) return -1;
  const char* p = kb::ScanToDelimiter(text, kb::kScanMatchEqual, delimiters, length);
  if (!p || *p == '\0' || p >= text + length) return -1;
  return static_cast<int32_t>(p - text);
}

bool ParseStandardNumber(std::string_view text, double& value) {
  if (text.empty() || text.size() > 400) return false;
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-' || text.front() == '+') return false;
  }
  for (char c : text)
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
      return false;
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

int32_t RoundToInt(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::nearbyint(value);
  if (r >= 2147483647.0) return 2147483647;
  if (r <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(r);
}

double RoundTo9(double value) {
  if (!std::isfinite(value)) return value;
  char buffer[400];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 9);
  if (ec != std::errc()) return value;
  double back = value;
  std::from_chars(buffer, end, back);
  return back;
}

namespace {

std::string WithSeparator(std::string text) {
  const char separator = platform::CurrentLocale().decimalSeparator;
  if (separator != '.') {
    size_t dot = text.find('.');
    if (dot != std::string::npos) text[dot] = separator;
  }
  return text;
}

}  // namespace

std::string FormatGeneral(double value) {
  char buffer[64];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  return WithSeparator(ec == std::errc() ? std::string(buffer, end) : std::string("0"));
}

std::string FormatFixed(double value, int32_t width, int32_t decimals) {
  char buffer[512];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  std::string text = ec == std::errc() ? std::string(buffer, end) : FormatGeneral(value);
  if (width > 0 && static_cast<int32_t>(text.size()) < width)
    text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
  return WithSeparator(std::move(text));
}

std::string_view ProcedureHeaderLine(const kb::tCommands& procedure) {
  std::string_view s = procedure.source;
  const size_t end = procedure.kind == kb::kProcedureBasic ? s.find_first_of("\r\n") : s.find('@');
  return end == std::string_view::npos ? s : s.substr(0, end);
}

}  // namespace kq::proclang
