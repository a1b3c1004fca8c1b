// The description reader's table: one entry per kind of control record,
// registered by group.
#include "client/control/dialog/x_dialog.h"

namespace bremox::control {

void TXDialog::RegisterKinds() {
  RegisterPictureKinds();
  RegisterValueKinds();
  RegisterGridAndButtonKinds();
}

}  // namespace bremox::control
