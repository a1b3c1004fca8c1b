#include "client/control/deploy/download_progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/locale_settings.h"
#include "platform/variant.h"

namespace bremox::control {

namespace {

// Below a second the rate says more about the connection's start than about
// its speed.
constexpr std::chrono::seconds kRateAfter{1};
constexpr double kSecondsPerDay = 86400.0;

std::string FormatRate(double kiloBytesPerSecond) {
  char buf[64];
  kq::platform::SnprintfC(buf, sizeof buf, "%.2f", kiloBytesPerSecond);
  std::string s = buf;
  char sep = kq::platform::CurrentLocale().decimalSeparator;
  for (char& c : s)
    if (c == '.') c = sep;
  return s;
}

// A duration shown in the long time format, with the whole days before it
// when it is a day or more ("1 day 13:00:00").
std::string FormatRemaining(double seconds) {
  double whole = std::max(0.0, std::floor(seconds));
  double days = std::floor(whole / kSecondsPerDay);
  double rest = (whole - days * kSecondsPerDay) / kSecondsPerDay;
  std::string time = kq::platform::VariantToString(kq::platform::Variant::FromDate(rest));
  if (days < 1) return time;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f %s ", days, days < 2 ? "day" : "days");
  return buf + time;
}

}  // namespace

TProgressTexts DownloadProgressTexts(const TDownloadProgress& p) {
  TProgressTexts t;
  bool lengthKnown = p.total > 0;
  if (lengthKnown) {
    int64_t got = p.received < p.total ? p.received : p.total;
    t.position = static_cast<int>(got * 100 / p.total);
  } else if (p.total == 0) {
    t.position = 100;
  }
  t.line1 = "Bytes Received " + std::to_string(p.received);
  double seconds = std::chrono::duration<double>(p.elapsed).count();
  bool rateKnown = p.elapsed >= kRateAfter && p.received > 0;
  double bytesPerSecond = rateKnown ? static_cast<double>(p.received) / seconds : 0;
  if (rateKnown) t.line1 += "(" + FormatRate(bytesPerSecond / 1024) + "K per Second)";
  if (p.total >= 0) {
    t.line2 = "File Size " + std::to_string(p.total);
    if (rateKnown && p.total >= p.received)
      t.line2 += " Time Remaining " +
                 FormatRemaining(static_cast<double>(p.total - p.received) / bytesPerSecond);
  }
  return t;
}

}  // namespace bremox::control
