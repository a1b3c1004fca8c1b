// Test seams of dialogs: only tests and dialog_def.cpp, which holds the
// seam, include this header.
#pragma once

#include <functional>

#include "server/dialogs/dialog_definition_model.h"
#include "server/kb/items/item_id.h"
#include "server/kb/runtime/test_seam.h"

namespace kq {
struct tKqinstance;
}

namespace kq::dialogs::testing {

using DialogDefinitionReader =
    std::function<bool(tKqinstance& kq, const kb::TItemId& id, TDialogDef& def)>;

// Reads dialog definitions with `reader` for the life of the object, then
// restores the reader that was there before (none outside tests).
class ScopedDialogDefinitions {
 public:
  explicit ScopedDialogDefinitions(DialogDefinitionReader reader);

 private:
  kb::ScopedTestSeam<DialogDefinitionReader> scope_;
};

}  // namespace kq::dialogs::testing
