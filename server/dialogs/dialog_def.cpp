#include "server/dialogs/dialog_def.h"

#include <utility>

#include "platform/text_case.h"
#include "server/dialogs/testing.h"

namespace kq::dialogs {
namespace {

// The reader a test installed; empty in production, where no definition is
// read until the dialog block reader exists.
kb::TestSeam<testing::DialogDefinitionReader>& FakeReader() {
  static kb::TestSeam<testing::DialogDefinitionReader> seam;
  return seam;
}

// Visits every control of the dialog, tab pages included, until `visit`
// returns true; gives that control back.
template <typename Visit>
TDialogControl* WalkControls(std::vector<TDialogControl>& controls, Visit& visit, int depth) {
  if (depth > 32) return nullptr;  // nesting of tab pages is shallow in practice
  for (TDialogControl& c : controls) {
    if (visit(c)) return &c;
    for (TDialogProp& p : c.props) {
      if (p.type != kDlgPropTabPages) continue;
      for (TDialogTabPage& page : p.pages)
        if (TDialogControl* found = WalkControls(page.controls, visit, depth + 1)) return found;
    }
  }
  return nullptr;
}

template <typename Visit>
TDialogControl* FindControlWhere(TDialogDef& def, Visit visit) {
  TDialogProp* list = FindProperty(def.props, kKeyControls);
  if (!list || list->type != kDlgPropControlList) return nullptr;
  return WalkControls(list->controls, visit, 0);
}

}  // namespace

namespace testing {

ScopedDialogDefinitions::ScopedDialogDefinitions(DialogDefinitionReader reader)
    : scope_(FakeReader(), std::move(reader)) {}

}  // namespace testing

bool LoadDialogDefinition(tKqinstance& kq, const kb::TItemId& id, TDialogDef& def) {
  const testing::DialogDefinitionReader reader = FakeReader().Get();
  return reader && reader(kq, id, def);
}

void FreeDialogDefinition(TDialogDef& def) {
  def = TDialogDef{};
}

TDialogProp* FindProperty(TDialogPropList& list, uint8_t key) {
  for (TDialogProp& p : list)
    if (p.key == key) return &p;
  return nullptr;
}

TDialogControl* FindControl(TDialogDef& def, int32_t controlId) {
  return FindControlWhere(def, [&](TDialogControl& c) { return c.id == controlId; });
}

TDialogPropList* GetControlProps(TDialogDef& def, int32_t controlId) {
  if (controlId == 0) return &def.props;
  TDialogControl* c = FindControl(def, controlId);
  return c ? &c->props : nullptr;
}

int32_t FindControlIdByName(TDialogDef& def, std::string_view name) {
  std::string_view wanted = name.substr(0, 40);
  TDialogControl* c = FindControlWhere(def, [&](TDialogControl& control) {
    return platform::EqualsNoCase(std::string_view(control.name).substr(0, 40), wanted);
  });
  return c ? c->id : -1;
}

void MarkControlChanged(TDialogDef& def, int32_t controlId) {
  if (TDialogControl* c = FindControl(def, controlId)) c->changed = true;
}

}  // namespace kq::dialogs
