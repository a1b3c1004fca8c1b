// One value of a list or drop-down: the name written to the server and what
// the widget keeps beside it.
#pragma once

#include <QtCore/qnamespace.h>

#include <string>
#include <vector>

#include "client/widgets/reply_fields.h"

namespace bremox::widgets {

// A field added here is also set where the model reuses a dropped entry for
// a new value (TValueListModel::AddValue).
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

// Item data roles of the value lists: how a row is coloured (kPaint*), whether
// it carries the marker, whether the server holds it valid, whether it is
// chosen (the list draws its choice from this, not from Qt's selection).
inline constexpr int kRoleRefused = Qt::UserRole + 1;
inline constexpr int kRoleMarker = Qt::UserRole + 2;
inline constexpr int kRoleValid = Qt::UserRole + 3;
inline constexpr int kRoleChosen = Qt::UserRole + 4;

}  // namespace bremox::widgets
