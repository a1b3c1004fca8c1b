// The reason codes of the entry check combined over the widgets, and the
// lines of the selection-status text.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace bremox::control {

inline int32_t Combine(int32_t reason, int32_t s) {
  if (reason == 0) return s;
  if ((reason == 1 && s == 2) || (reason == 2 && s == 1) || s == 3) return 3;
  return reason;
}

// Complete and valid of a status line from a reason code and an obligatory flag.
inline std::pair<int, int> StatusFlags(int32_t r, bool obligatory) {
  switch (r) {
    case 0:
      return {1, 1};
    case 1:
      return {1, 0};
    case 2:
      return {obligatory ? 0 : 1, 1};
    default:
      return {0, 0};
  }
}

inline std::string Line(const std::string& head, int complete, int valid) {
  return head + "\t" + std::to_string(complete) + "\t" + std::to_string(valid);
}

}  // namespace bremox::control
