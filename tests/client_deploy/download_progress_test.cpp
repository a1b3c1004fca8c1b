/*
 * Feeds byte counts and elapsed times into the progress texts and compares the bar position and
 * both lines with fixed results. The rows cover unknown and zero lengths, the first second without
 * a rate, and remaining times from zero to many days.
 */
#include "client/control/deploy/download_progress.h"

#include <gtest/gtest.h>

#include "platform/locale_settings.h"

namespace bremox::control {
namespace {

using namespace std::chrono_literals;

struct ProgressCase {
  const char* name;
  TDownloadProgress progress;
  // Percent received, rounded down and held at 100, or -1 when the total is unknown.
  int position;
  const char* line1;
  const char* line2;
};

class DownloadProgressTable : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(DownloadProgressTable, Texts) {
  // The texts follow the thread's locale, so the test sets its own separator and time format;
  // otherwise "5,00K" would depend on the machine's settings.
  kq::platform::LocaleSettings loc;
  loc.decimalSeparator = ',';
  loc.longTimeFormat = "hh:nn:ss";
  kq::platform::ScopedThreadLocale scope(loc);
  const ProgressCase& c = GetParam();
  TProgressTexts t = DownloadProgressTexts(c.progress);
  EXPECT_EQ(t.position, c.position);
  EXPECT_EQ(t.line1, c.line1);
  EXPECT_EQ(t.line2, c.line2);
}

// In "full", 102400 bytes in 10 s are 10240 a second, shown as 10,00K. The 3686400 bytes left need
// 360 s, hence 00:06:00, and 1/37 of the file is 2.7 percent, cut to 2. In "years", 999999999 s
// are 11574 whole days and 6399 s, which gives 01:46:39. A rate and a remaining time appear only
// from one full second on, so 999ms still shows neither.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadProgressTable,
    ::testing::Values(
        // Nothing to divide by: no length, no time.
        ProgressCase{"no_length_no_time", {0, -1, 0ns}, -1, "Bytes Received 0", ""},
        ProgressCase{"no_length_after_a_while",
                     {10240, -1, 2s},
                     -1,
                     "Bytes Received 10240(5,00K per Second)",
                     ""},
        ProgressCase{
            "length_but_no_time_yet", {500, 1000, 0ns}, 50, "Bytes Received 500", "File Size 1000"},
        ProgressCase{
            "rate_waits_a_second", {500, 1000, 999ms}, 50, "Bytes Received 500", "File Size 1000"},
        ProgressCase{"full",
                     {1024 * 100, 1024 * 100 * 37, 10s},
                     2,
                     "Bytes Received 102400(10,00K per Second)",
                     "File Size 3788800 Time Remaining 00:06:00"},
        ProgressCase{"done",
                     {2048, 2048, 2s},
                     100,
                     "Bytes Received 2048(1,00K per Second)",
                     "File Size 2048 Time Remaining 00:00:00"},
        ProgressCase{"more_than_announced_stays_at_100",
                     {4096, 2048, 0ns},
                     100,
                     "Bytes Received 4096",
                     "File Size 2048"},
        ProgressCase{"just_under_a_day",
                     {1, 86400, 1s},
                     0,
                     "Bytes Received 1(0,00K per Second)",
                     "File Size 86400 Time Remaining 23:59:59"},
        // A trickle of a byte a second: the days are shown, never wrapped.
        ProgressCase{"a_day_and_a_half",
                     {1, 1 + 37 * 3600, 1s},
                     0,
                     "Bytes Received 1(0,00K per Second)",
                     "File Size 133201 Time Remaining 1 day 13:00:00"},
        ProgressCase{"years",
                     {1, 1000000000, 1s},
                     0,
                     "Bytes Received 1(0,00K per Second)",
                     "File Size 1000000000 Time Remaining 11574 days 01:46:39"},
        ProgressCase{"empty_file", {0, 0, 0ns}, 100, "Bytes Received 0", "File Size 0"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bremox::control
