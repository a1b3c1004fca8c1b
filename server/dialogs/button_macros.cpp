/*
 * Searches a dialog's controls depth-first for a button that runs the given procedure, going down
 * through tab pages and stopping at the first match. A dialog without a control list has no match.
 */
#include "server/dialogs/button_macros.h"

#include <vector>

#include "server/dialogs/control_kinds.h"
#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_info.h"
#include "server/dialogs/dialog_props.h"

namespace kq::dialogs {
namespace {

bool InControls(std::vector<TDialogControl>& controls, const kb::TItemId& procedure, int depth) {
  // The dialog's own controls are depth 0, so lists at depth kMaxControlNesting are still searched
  // and deeper ones count as no match.
  if (depth > kMaxControlNesting) return false;
  for (TDialogControl& c : controls) {
    if (c.kind == kControlKindButton) {
      const uint32_t type = GetChoiceIndex(c.props, kKeyButtonType);
      kb::TItemId macro;
      GetTiedItemProp(c.props, kKeyMacro, macro);
      // A macro tied to a button of another type does not count.
      if ((type == kButtonNone || type == kButtonMacro) && IsTiedItem(macro) &&
          kb::SameItemId(macro, procedure))
        return true;
    }
    if (std::vector<TDialogTabPage>* pages = TabPagesOf(c))
      for (TDialogTabPage& page : *pages)
        if (InControls(page.controls, procedure, depth + 1)) return true;
  }
  return false;
}

}  // namespace

bool IsButtonMacroOf(TDialogDef& def, const kb::TItemId& procedure) {
  std::vector<TDialogControl>* controls = GetControlListProp(def.props, kKeyControls);
  return controls && InControls(*controls, procedure, 0);
}

}  // namespace kq::dialogs
