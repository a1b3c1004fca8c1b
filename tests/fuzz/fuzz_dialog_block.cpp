// Fuzz target: bytes read as one dialog definition block, then walked the way
// the engine uses a loaded dialog: every control found by id and by name, the
// definition copied, flattened and described for old and new clients.
// Nothing may crash, hang or allocate without bound; the only exceptions are
// the errors of embedded expressions in page captions, which the server
// object reports to its client.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/com/app_loader.h"
#include "server/com/server_state.h"
#include "server/dialogs/dialog_block.h"
#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_description.h"
#include "server/dialogs/dialog_info.h"
#include "server/dialogs/dialog_props.h"
#include "server/dialogs/old_dialog_info.h"
#include "server/engine/instance.h"
#include "tests/support/dialog_writer.h"
#include "tests/support/example_app.h"

using namespace kq;

std::vector<std::string> FuzzSeeds() {
  std::vector<std::string> seeds;
  for (uint32_t version : {256u, 257u, 258u, 259u, 260u})
    seeds.push_back(testing::DialogBlockBytes(testing::SampleDialog(), version));
  seeds.push_back(testing::DialogBlockBytes(testing::ExampleFrameDialog()));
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

    static std::unique_ptr<tKqinstance> kq = com::ConstructEngineRecord(nullptr);
    for (bool tabbed : {false, true}) {
      dialogs::TDialogInfoHeader header;
      dialogs::FlattenDialogControls(*kq, header, def, tabbed, false);
    }
    std::string old;
    dialogs::BuildOldDialogInfo(*kq, &def, old);
    for (int32_t version : {3, 10}) {
      com::Server(*kq).clientVersion = version;
      try {
        dialogs::BuildDialogInfo2(*kq, def, true, false);
      } catch (const std::runtime_error&) {
      }
    }
  }
  return 0;
}
