#include "platform/locale_settings.h"

#include <mutex>

namespace kq::platform {
namespace {
std::mutex g_mutex;
LocaleSettings g_locale;
}  // namespace

LocaleSettings CurrentLocale() {
  std::lock_guard lock(g_mutex);
  return g_locale;
}

void SetCurrentLocale(const LocaleSettings& settings) {
  std::lock_guard lock(g_mutex);
  g_locale = settings;
}

}  // namespace kq::platform
