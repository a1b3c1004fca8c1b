#include "platform/display_metrics.h"

#include <mutex>

namespace kq::platform {

LogFont DefaultGuiFont() {
  LogFont font;
  font.height = -11;
  font.weight = 400;
  font.faceName = "MS Shell Dlg";
  return font;
}

namespace {

constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) {
  return r | (g << 8) | (b << 16);
}

std::mutex& MetricsMutex() {
  static std::mutex mutex;
  return mutex;
}

DisplayMetrics& Metrics() {
  static DisplayMetrics metrics;
  return metrics;
}

}  // namespace

std::array<uint32_t, kSystemColourCount> DefaultSystemColours() {
  // The "Windows Standard" scheme of the classic desktop.
  return {
      Rgb(212, 208, 200),  // 0 scroll bar
      Rgb(58, 110, 165),   // 1 desktop
      Rgb(10, 36, 106),    // 2 active caption
      Rgb(128, 128, 128),  // 3 inactive caption
      Rgb(212, 208, 200),  // 4 menu
      Rgb(255, 255, 255),  // 5 window
      Rgb(0, 0, 0),        // 6 window frame
      Rgb(0, 0, 0),        // 7 menu text
      Rgb(0, 0, 0),        // 8 window text
      Rgb(255, 255, 255),  // 9 caption text
      Rgb(212, 208, 200),  // 10 active border
      Rgb(212, 208, 200),  // 11 inactive border
      Rgb(128, 128, 128),  // 12 application workspace
      Rgb(10, 36, 106),    // 13 highlight
      Rgb(255, 255, 255),  // 14 highlight text
      Rgb(212, 208, 200),  // 15 button face
      Rgb(128, 128, 128),  // 16 button shadow
      Rgb(128, 128, 128),  // 17 grey text
      Rgb(0, 0, 0),        // 18 button text
      Rgb(212, 208, 200),  // 19 inactive caption text
      Rgb(255, 255, 255),  // 20 button highlight
      Rgb(64, 64, 64),     // 21 3-D dark shadow
      Rgb(212, 208, 200),  // 22 3-D light
      Rgb(0, 0, 0),        // 23 tooltip text
      Rgb(255, 255, 225),  // 24 tooltip background
      Rgb(181, 181, 181),  // 25 (no name)
      Rgb(0, 0, 128),      // 26 hot-tracked item
      Rgb(166, 202, 240),  // 27 active caption gradient
      Rgb(192, 192, 192),  // 28 inactive caption gradient
      Rgb(10, 36, 106),    // 29 menu highlight
      Rgb(212, 208, 200),  // 30 menu bar
  };
}

DisplayMetrics CurrentDisplayMetrics() {
  std::lock_guard<std::mutex> lock(MetricsMutex());
  return Metrics();
}

void SetDisplayMetrics(const DisplayMetrics& metrics) {
  std::lock_guard<std::mutex> lock(MetricsMutex());
  Metrics() = metrics;
}

uint32_t SystemColour(int index) {
  if (index < 0 || index >= kSystemColourCount) return 0;
  std::lock_guard<std::mutex> lock(MetricsMutex());
  return Metrics().systemColours[index];
}

uint32_t ResolveColour(uint32_t colour) {
  if ((colour >> 24) == 0) return colour;
  return SystemColour(static_cast<int>(colour & 0xFF));
}

ScopedDisplayMetrics::ScopedDisplayMetrics(const DisplayMetrics& metrics)
    : previous_(CurrentDisplayMetrics()) {
  SetDisplayMetrics(metrics);
}

ScopedDisplayMetrics::~ScopedDisplayMetrics() {
  SetDisplayMetrics(previous_);
}

}  // namespace kq::platform
