// The description reader's table: one entry per kind of control record,
// registered by group.
#include "client/control/dialog/x_dialog_kinds.h"

namespace bremox::control {

void RegisterKinds(std::map<int32_t, TControlKind>& table, TKindContext& dialog) {
  RegisterPictureKinds(table, dialog);
  RegisterValueKinds(table, dialog);
  RegisterGridAndButtonKinds(table, dialog);
}

}  // namespace bremox::control
