// The download panel's texts, and the progress lines as a pure function of
// what the worker reports, so the panel only shows them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace bremox::control {

// Fixed texts of the download panel and the control's label.
inline constexpr const char* kLabelDownloading = "Downloading KQA file from the Internet";
inline constexpr const char* kLabelDownloadFailed = "Application file download failed.";
inline constexpr const char* kLabelHalted = "Application Halted";
inline constexpr const char* kInfoLines[] = {"Downloading application", "", "from the Internet."};
inline constexpr const char* kDecomInfoLines[] = {"Decompressing application", "",
                                                  "from cab file."};
inline constexpr const char* kStopInfoLines[] = {
    "Execution terminated by User Choice.", "", "To Restart and Download the application ",
    "file again, press the Refresh button in your ", "web browser."};

// One report of the worker. `total` is the announced length, -1 when the
// server gave none; `elapsed` is measured on a monotonic clock from the start
// of the transfer.
struct TDownloadProgress {
  int64_t received = 0;
  int64_t total = -1;
  std::chrono::nanoseconds elapsed{0};
};

struct TProgressTexts {
  int position = -1;  // 0..100, or -1: no length known, show an indeterminate bar
  std::string line1;  // "Bytes Received ..." with the rate once a second has passed
  std::string line2;  // "File Size ..." with the time remaining once it can be estimated
};

// Numbers use the platform's current locale settings (decimal separator, long
// time format).
TProgressTexts DownloadProgressTexts(const TDownloadProgress& progress);

}  // namespace bremox::control
