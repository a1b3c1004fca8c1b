// The one explicit locale through which numbers and dates are parsed and
// formatted; the process locale is never consulted. Tests set it.
#pragma once

#include <string>

namespace kq::platform {

struct LocaleSettings {
  char decimalSeparator = '.';
  char thousandSeparator = ',';
  std::string shortDateFormat = "dd/MM/yyyy";
  std::string longTimeFormat = "hh:nn:ss";
};

// Process-wide current settings (guarded; copies are handed out).
LocaleSettings CurrentLocale();
void SetCurrentLocale(const LocaleSettings& settings);

}  // namespace kq::platform
