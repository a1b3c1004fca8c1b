// The runtime menu an application gives the configuration window
// (GetRuntimeMenu): entries of ","-ended fields, submenus up to their own
// end entry. The text comes from outside: nesting is bounded, and a field
// that cannot be read ends the reading, keeping what was read before.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bremox::control {

inline constexpr uint8_t kMenuCommand = 0;
inline constexpr uint8_t kMenuSubmenu = 1;
inline constexpr uint8_t kMenuSeparator = 2;
inline constexpr int32_t kNoDefaultCommand = -999;
inline constexpr int32_t kMaxMenuNesting = 64;

struct TRuntimeMenuNode {
  std::string name;
  int32_t id = 0;
  uint8_t kind = kMenuCommand;
  bool popup = false;  // also offered in the node context menu
  std::vector<TRuntimeMenuNode> children;
};

struct RuntimeMenu {
  std::vector<TRuntimeMenuNode> entries;
  int32_t defaultId = kNoDefaultCommand;
};

RuntimeMenu ParseRuntimeMenu(const std::string& text);

}  // namespace bremox::control
