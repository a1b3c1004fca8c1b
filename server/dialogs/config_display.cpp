#include "server/dialogs/config_display.h"

namespace kq::dialogs {

std::string HierarchyDisplayText(tKqinstance&, const kb::TItemId&) {
  return {};
}

std::string ExposedDisplayText(tKqinstance&, const TCudList&) {
  return {};
}

}  // namespace kq::dialogs
