// The locale settings: process-wide, with a per-thread override that other
// threads never see.
#include "platform/locale_settings.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

namespace kq::platform {
namespace {

TEST(LocaleSettings, AThreadOverrideIsThatThreadsAloneAndNests) {
  const LocaleSettings saved = CurrentLocale();
  LocaleSettings process;
  process.shortDateFormat = "dd/MM/yyyy";
  SetCurrentLocale(process);
  auto otherThreadFormat = [] {
    return std::async(std::launch::async, [] { return CurrentLocale().shortDateFormat; }).get();
  };
  {
    LocaleSettings iso = process;
    iso.shortDateFormat = "yyyy-MM-dd";
    ScopedThreadLocale outer(iso);
    EXPECT_EQ(CurrentLocale().shortDateFormat, "yyyy-MM-dd");
    EXPECT_EQ(otherThreadFormat(), "dd/MM/yyyy");
    {
      LocaleSettings comma = iso;
      comma.decimalSeparator = ',';
      ScopedThreadLocale inner(comma);
      EXPECT_EQ(CurrentLocale().decimalSeparator, ',');
    }
    EXPECT_EQ(CurrentLocale().decimalSeparator, '.');
    EXPECT_EQ(CurrentLocale().shortDateFormat, "yyyy-MM-dd");
  }
  EXPECT_EQ(CurrentLocale().shortDateFormat, "dd/MM/yyyy");
  SetCurrentLocale(saved);
}

}  // namespace
}  // namespace kq::platform
