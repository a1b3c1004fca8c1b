// One value of a list or drop-down: the name written to the server and what
// the widget keeps beside it.
#pragma once

#include <string>
#include <vector>

#include "client/widgets/reply_fields.h"

namespace bremox::widgets {

struct TListEntry {
  std::string name;
  TSelectStatus status;
  bool selected = false;

  // Invalid and excluded entries are drawn, sorted, counted and offered the
  // popup alike.
  bool Refused() const { return !status.Valid || status.ExcludeNonSel; }
};

// Exclude modes: invalid values shown and selectable, shown only, hidden.
inline constexpr int kExcludeShow = 0;
inline constexpr int kExcludeUnselectable = 1;
inline constexpr int kExcludeHide = 2;

// Item data roles the list delegates read.
inline constexpr int kRoleRefused = 0x0100 + 1;
inline constexpr int kRoleMarker = 0x0100 + 2;
inline constexpr int kRoleValid = 0x0100 + 3;

}  // namespace bremox::widgets
