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

}  // namespace kq::platform
