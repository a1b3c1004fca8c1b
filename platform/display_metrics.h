// What the dialog layout and the description writers ask of the display:
// screen size, caption height, scroll-bar sizes, the system colours and the
// default user-interface font. The engine runs without a screen, so these are
// the values of a classic 1024 x 768 desktop unless a host (the client) or a
// test sets its own.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kq::platform {

// Windows system colour indices (GetSysColor) 0-30.
inline constexpr int kSystemColourCount = 31;
inline constexpr int kColourWindow = 5;
inline constexpr int kColourWindowText = 8;
inline constexpr int kColourButtonFace = 15;

// The fields of a Windows LOGFONT, in its order (60 bytes when stored).
struct LogFont {
  int32_t height = 0;  // negative: character height in pixels
  int32_t width = 0;
  int32_t escapement = 0;
  int32_t orientation = 0;
  int32_t weight = 0;
  uint8_t italic = 0;
  uint8_t underline = 0;
  uint8_t strikeOut = 0;
  uint8_t charSet = 0;
  uint8_t outPrecision = 0;
  uint8_t clipPrecision = 0;
  uint8_t quality = 0;
  uint8_t pitchAndFamily = 0;
  std::string faceName;  // at most 31 characters count

  bool operator==(const LogFont&) const = default;
};

// The default GUI font: "MS Shell Dlg", 11 pixels, normal weight.
LogFont DefaultGuiFont();

// Colours are 0x00BBGGRR.
std::array<uint32_t, kSystemColourCount> DefaultSystemColours();

struct DisplayMetrics {
  int32_t screenWidth = 1024;
  int32_t screenHeight = 768;
  int32_t captionHeight = 18;
  int32_t horizontalScrollBarHeight = 16;
  int32_t verticalScrollBarWidth = 16;
  std::array<uint32_t, kSystemColourCount> systemColours = DefaultSystemColours();
  LogFont defaultGuiFont = DefaultGuiFont();

  bool operator==(const DisplayMetrics&) const = default;
};

// Process-wide current metrics (guarded; copies are handed out).
DisplayMetrics CurrentDisplayMetrics();
void SetDisplayMetrics(const DisplayMetrics& metrics);

// The current colour of a system colour index; 0 outside 0-30, as Windows.
uint32_t SystemColour(int index);

// A stored colour as RGB: a value whose top byte is set (0xFF0000nn, or the
// 0x800000nn form) names the system colour whose index is its low byte;
// others are already 0x00BBGGRR and come back unchanged.
uint32_t ResolveColour(uint32_t colour);

// Installs metrics for its lifetime and restores the ones before it, so that
// scopes nest. For tests.
class ScopedDisplayMetrics {
 public:
  explicit ScopedDisplayMetrics(const DisplayMetrics& metrics);
  ~ScopedDisplayMetrics();
  ScopedDisplayMetrics(const ScopedDisplayMetrics&) = delete;
  ScopedDisplayMetrics& operator=(const ScopedDisplayMetrics&) = delete;

 private:
  DisplayMetrics previous_;
};

}  // namespace kq::platform
