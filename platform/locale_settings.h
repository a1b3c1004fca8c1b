// The one explicit locale through which numbers and dates are parsed and
// formatted; the process locale is never consulted. Tests set it.
#pragma once

#include <cstddef>
#include <string>

namespace kq::platform {

struct LocaleSettings {
  char decimalSeparator = '.';
  char thousandSeparator = ',';
  std::string shortDateFormat = "dd/MM/yyyy";
  std::string longTimeFormat = "hh:nn:ss";
};

// The calling thread's override while one is in force, else the
// process-wide settings (guarded; copies are handed out).
LocaleSettings CurrentLocale();
void SetCurrentLocale(const LocaleSettings& settings);

// Replaces the settings for the calling thread only, for the life of the
// object (overrides nest): a server method formats with fixed patterns while
// other threads and server objects keep seeing theirs.
class ScopedThreadLocale {
 public:
  explicit ScopedThreadLocale(const LocaleSettings& settings);
  ~ScopedThreadLocale();
  ScopedThreadLocale(const ScopedThreadLocale&) = delete;
  ScopedThreadLocale& operator=(const ScopedThreadLocale&) = delete;

 private:
  LocaleSettings settings_;
  const LocaleSettings* previous_;
};

// Number texts in the C locale's form ("." as the decimal point), whatever
// the process locale is: a GUI library in the same process sets LC_NUMERIC
// from the environment, and strtod and printf would follow it. Callers put
// the settings' separator in themselves where a text is shown.
double StrToDoubleC(const char* text, char** end);
int SnprintfC(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace kq::platform
