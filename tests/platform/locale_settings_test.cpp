// The locale settings: process-wide, with a per-thread override that other
// threads never see.
#include "platform/locale_settings.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "platform/variant.h"
#include "tests/support/comma_process_locale.h"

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

// A GUI library in the same process sets LC_NUMERIC from the environment;
// number texts are read and written the same under it, and Variants
// convert through the settings' separator alone.
TEST(LocaleSettings, NumberTextsIgnoreTheProcessLocale) {
  kq::testing::CommaProcessLocale comma;
  if (!comma.available()) GTEST_SKIP() << "no locale with a decimal comma is installed";
  char* end = nullptr;
  const char* text = "12.5e1x";
  EXPECT_EQ(StrToDoubleC(text, &end), 125.0);
  EXPECT_EQ(end, text + 6);
  char buffer[64];
  SnprintfC(buffer, sizeof buffer, "%.2f|%.15G|%.17E", 2.5, 0.1, 1e18);
  EXPECT_STREQ(buffer, "2.50|0.1|1.00000000000000000E+18");
  // The thread's locale comes back after the call.
  std::snprintf(buffer, sizeof buffer, "%.1f", 2.5);
  EXPECT_STREQ(buffer, "2,5");

  const LocaleSettings saved = CurrentLocale();
  for (char separator : {'.', ','}) {
    SCOPED_TRACE(separator);
    LocaleSettings settings;
    settings.decimalSeparator = separator;
    settings.thousandSeparator = separator == '.' ? ',' : '.';
    SetCurrentLocale(settings);
    const std::string two = separator == '.' ? "2.5" : "2,5";
    EXPECT_EQ(VariantToString(Variant::FromDouble(2.5)), two);
    Variant number;
    ASSERT_EQ(VariantChangeType(number, Variant::FromString(two), 0, VT_R8), S_OK);
    EXPECT_EQ(number.dbl(), 2.5);
  }
  SetCurrentLocale(saved);
}

}  // namespace
}  // namespace kq::platform
