#include "platform/locale_settings.h"

#include <locale.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <mutex>

namespace kq::platform {
namespace {
std::mutex g_mutex;
LocaleSettings g_locale;
thread_local const LocaleSettings* t_override = nullptr;

// Made once and never freed: it outlives every thread that formats.
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}
}  // namespace

double StrToDoubleC(const char* text, char** end) {
  return strtod_l(text, end, CLocale());
}

int SnprintfC(char* buffer, size_t size, const char* format, ...) {
  // The thread's own locale, for this call only: other threads keep theirs.
  const locale_t previous = uselocale(CLocale());
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(buffer, size, format, args);
  va_end(args);
  uselocale(previous);
  return n;
}

LocaleSettings CurrentLocale() {
  if (t_override) return *t_override;
  std::lock_guard lock(g_mutex);
  return g_locale;
}

void SetCurrentLocale(const LocaleSettings& settings) {
  std::lock_guard lock(g_mutex);
  g_locale = settings;
}

ScopedThreadLocale::ScopedThreadLocale(const LocaleSettings& settings)
    : settings_(settings), previous_(t_override) {
  t_override = &settings_;
}

ScopedThreadLocale::~ScopedThreadLocale() {
  t_override = previous_;
}

}  // namespace kq::platform
