// Fuzz target: CUD XML read into a configuration-data list over an
// application whose exposed items have every value type, then written back
// and applied. Malformed documents and conversion errors are results.
#include <cstdint>
#include <string>
#include <vector>

#include "server/dialogs/cud_apply.h"
#include "server/dialogs/cud_list.h"
#include "server/dialogs/cud_text.h"
#include "server/dialogs/cud_xml.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/values/item_operations.h"
#include "tests/support/cud_fixture.h"
#include "tests/support/item_table_fixture.h"

using namespace kq;

// Two seeds come from the writer itself, over a filled local application: one without a cell
// selection, one with the three names in cells. Only the strings outlive the call.
std::vector<std::string> FuzzSeeds() {
  testing::LoadedApplication app(testing::CudApplication());
  testing::FillCudValues(app.kq());
  dialogs::TCudList list;
  dialogs::BuildCudList(app.kq(), list, kb::AppFile(app.kq()).header.exposedItems);
  std::string xml;
  dialogs::WriteCudXml("", list, nullptr, xml);
  const std::vector<std::string> cells = {"Grid[2,1]", "Labels", "Row[1,2]"};
  std::string chosen;
  dialogs::WriteCudXml("", list, &cells, chosen);
  // The typed seeds vary the markup as well as the values: lower-case tags, an entity declared in
  // the document, an escaped quote that is never closed, and 30 February.
  return {
      xml,
      chosen,
      "<cud><item name='Row' value='((&apos;a),(b))'/><ITEM NAME='Due' VALUE='2024-02-30'/></cud>",
      "<!DOCTYPE CUD [<!ENTITY e 'x'>]><CUD><ITEM NAME='Qty' VALUE='&e;'/></CUD>",
      "<CUD><ITEM NAME='Grid[1,2]' VALUE='(5)'/><ITEM NAME='One' VALUE='7'/></CUD>",
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One application serves every input, which spares building it each time but makes the reset at
  // the end necessary.
  static testing::LoadedApplication* app =
      new testing::LoadedApplication(testing::CudApplication());
  if (size > 8000) return 0;
  tKqinstance& kq = app->kq();
  const kb::TItemIdList& exposed = kb::AppFile(kq).header.exposedItems;
  // Built with an explicit length, so NUL bytes in the input reach the reader.
  const std::string text(reinterpret_cast<const char*>(data), size);
  dialogs::TCudList list;
  std::string unknown;
  // An even length passes true as the last flag and an odd one false, so one added byte switches
  // it.
  dialogs::ReadCudXml(kq, list, exposed, text, false, unknown, size % 2 == 0);
  std::string out;
  dialogs::WriteCudXml("", list, nullptr, out);
  dialogs::WriteCudText("", list, 0, nullptr, out);
  dialogs::ApplyCudList(kq, list, {}, false);
  // Clears what the apply step changed, so a failure does not depend on earlier inputs' values.
  kb::ResetAllItems(kq);
  return 0;
}
