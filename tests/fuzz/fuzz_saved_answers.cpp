// Fuzz target: the line of a saved configuration, which anyone can edit,
// applied to an application whose items have every value type as a run from
// the saved file applies it. A line is applied whole or not at all: when it
// is refused, every item keeps its value and the refusal says why.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "server/com/saved_configuration.h"
#include "server/dialogs/cud_list.h"
#include "server/dialogs/cud_text.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/values/item_operations.h"
#include "tests/support/cud_fixture.h"
#include "tests/support/item_table_fixture.h"

using namespace kq;

std::vector<std::string> FuzzSeeds() {
  return {
      "Colour=\"Red\":OK:Qty=4.5:OK",
      "Options=\"A\",\"C\":Rush=True:Delivery=2024/01/31",
      "Grid[1,2]=2.5:Labels[2,3]=\"x\":Row[1,1]=\"it's\"",
      "Memo=\"a \"\"quoted\"\" text\":One=-7:Options=",
      "Colour=\"Blue\":Qty=3:Qty=Evil()",
      "PROC=Evil:Colour=\"It's (a),[b]=&<>%\xB0\"",
      "Grid[9,9]=1:Colour=\"Red\"",
  };
}

namespace {

// The exposed items' values as configuration data.
std::string Values(tKqinstance& kq) {
  dialogs::TCudList list;
  dialogs::BuildCudList(kq, list, kb::AppFile(kq).header.exposedItems);
  std::string text;
  dialogs::WriteCudText("", list, 0, nullptr, text);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testing::LoadedApplication* app =
      new testing::LoadedApplication(testing::CudApplication());
  // A client sends no line longer than 64 KiB.
  if (size > 70000) return 0;
  tKqinstance& kq = app->kq();
  kb::ResetAllItems(kq);
  if (size % 2 == 0) testing::FillCudValues(kq);
  const std::string before = Values(kq);
  const std::string line(reinterpret_cast<const char*>(data), size);
  std::string problem;
  if (!com::ApplySavedAnswers(kq, line, problem) && (problem.empty() || Values(kq) != before))
    std::abort();
  return 0;
}
