// Fuzz target: a damaged application file is loaded as the server object
// loads it (open, item table, default item), then every item's data is read
// on demand, hierarchy roots are expanded and every item's value is read.
// A damaged file must fail with its load status, never crash or hang.
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/com/app_loader.h"
#include "server/com/server_state.h"
#include "server/engine/instance.h"
#include "server/kb/items/hierarchy_tree.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/value_list.h"
#include "server/kb/values/item_values_read.h"
#include "tests/support/example_app.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/value_fixture.h"

using namespace kq;

std::vector<std::string> FuzzSeeds() {
  return {testing::ExampleApplication().Build(), testing::ItemTableApplication().Build().Build(),
          testing::ValueApplication().Build().Build()};
}

namespace {

void ReadEveryItem(kq::tKqinstance& kq) {
  for (int32_t pos = 1; pos <= kb::GetItemCount(kq); ++pos) {
    kb::TItemRef ref;
    if (!kb::MakeItemRef(kq, pos, ref)) continue;
    kb::TItemEntry& entry = *kb::GetItemEntry(kq, pos);
    kb::LoadInstanceData(kq, entry, entry.data);
    if (ref.kind == kb::kRefHierarchy) {
      if (kb::THierarchyNode* root = kb::GetHierarchyById(kq, entry.id))
        kb::ExpandHierarchyNode(kq, *root);
    }
    std::string text, name;
    double number;
    int32_t id;
    kb::IsItemKnown(kq, ref);
    kb::GetValueText(kq, ref, text);
    kb::GetNumericValue(kq, ref, number);
    if (ref.kind == kb::kRefObject) {
      kb::GetSelectedValue(kq, ref, name, id);
      kb::TValueList list;
      kb::GetSelectedValues(kq, ref, list);
    }
    kb::GetItemTypeFlags(kq, ref);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/kq_fuzz_load_" + std::to_string(getpid()) + ".kqa";
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto kq = com::ConstructEngineRecord(nullptr);
  int16_t status;
  try {
    status = com::LoadApplicationFile(*kq, path);
  } catch (const std::invalid_argument&) {
    return 0;  // a module count that is not a number
  } catch (const std::runtime_error&) {
    return 0;  // "Error loading array" or an unknown option type: the load's own errors
  }
  if (status != com::kLoadOk) return 0;
  ReadEveryItem(*kq);  // reading what loaded raises nothing
  com::UnloadApplicationCore(*kq);
  return 0;
}
