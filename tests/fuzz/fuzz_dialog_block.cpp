// Fuzz target: bytes read as one dialog definition block, then walked the way
// the engine uses a loaded dialog: every control found by id and by name, the
// definition copied. Nothing may crash, throw, hang or allocate without bound.
#include <cstdint>
#include <string>
#include <vector>

#include "server/dialogs/dialog_block.h"
#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_props.h"
#include "tests/support/dialog_writer.h"

using namespace kq;

std::vector<std::string> FuzzSeeds() {
  std::vector<std::string> seeds;
  for (uint32_t version : {256u, 257u, 258u, 259u, 260u})
    seeds.push_back(testing::DialogBlockBytes(testing::SampleDialog(), version));
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dialogs::TDialogDef def;
  auto src = kb::TRecordSource::FromMemory(data, size);
  if (dialogs::LoadDialogBlock(def, src)) {
    if (auto* controls = dialogs::GetControlListProp(def.props, dialogs::kKeyControls)) {
      for (int32_t id = 1; id <= 16; ++id) dialogs::GetControlProps(def, id);
      dialogs::FindControlIdByNameInList(*controls, "control1");
      dialogs::AddControl(&def.props, *controls, 0, "", 1);
    }
    std::string text;
    dialogs::ChoiceText(def.props, dialogs::kKeyBorderStyle, text);
    dialogs::TDialogDef copy;
    dialogs::CopyDialogDefinition(def, copy);
  }
  return 0;
}
