// Fuzz target: CUD text read into a configuration-data list over an
// application whose exposed items have every value type, then written back
// in both forms and applied. Conversion errors are results, not faults.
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

// The first seed is generated: a filled application's exposed items are listed and written out, so
// that seed follows whatever form the writer produces.
std::vector<std::string> FuzzSeeds() {
  testing::LoadedApplication app(testing::CudApplication());
  testing::FillCudValues(app.kq());
  dialogs::TCudList list;
  dialogs::BuildCudList(app.kq(), list, kb::AppFile(app.kq()).header.exposedItems);
  std::string text;
  dialogs::WriteCudText("", list, 0, nullptr, text);
  // The typed seeds lean on edge cases: empty cells, 30 February, 'A' twice in one list, a stray
  // double quote.
  return {
      text,
      "Grid[2,1]=(7),Labels[1,3]=('x'),Row=(,,),Memo=,One=",
      "Qty=,Rush=maybe,Delivery=2024/02/30,Options=['A','B','A']",
      "Colour='It''s red'\",Nope=1,Hidden=2",
      "Labels=((('a'),'b'),'c',[d],'e''',)",
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built on the first input and kept for the process, so the reference to its exposed items below
  // stays valid.
  static testing::LoadedApplication* app =
      new testing::LoadedApplication(testing::CudApplication());
  if (size > 8000) return 0;
  tKqinstance& kq = app->kq();
  const kb::TItemIdList& exposed = kb::AppFile(kq).header.exposedItems;
  const std::string text(reinterpret_cast<const char*>(data), size);
  dialogs::TCudList list;
  std::string unknown;
  // The parity of the length picks the last flag: 8000 bytes pass true, 7999 pass false.
  dialogs::ReadCudText(kq, list, exposed, text, unknown, size % 2 == 0);
  std::string out;
  dialogs::WriteCudText("", list, 0, nullptr, out);
  dialogs::WriteCudXml("", list, nullptr, out);
  // Runs past the end on purpose: a list of 3 is written with 0, 1, 2, 3 and 4.
  for (int32_t k = 0; k <= list.count() + 1; ++k) dialogs::WriteCudText("", list, k, nullptr, out);
  dialogs::ApplyCudList(kq, list, exposed, true);
  dialogs::ApplyCudListToItem(kq, list, {}, "", kb::TItemRef(), false);
  // The next input uses the same application, so values applied here must not carry over.
  kb::ResetAllItems(kq);
  return 0;
}
