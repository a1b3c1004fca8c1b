#include "platform/locale_settings.h"

#include <mutex>

namespace kq::platform {
namespace {
std::mutex g_mutex;
LocaleSettings g_locale;
thread_local const LocaleSettings* t_override = nullptr;
}  // namespace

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
