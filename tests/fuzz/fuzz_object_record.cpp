// Fuzz target: bytes read as one object record (with the upgrade of old
// versions), then walked the way the engine uses a loaded object: every
// property formatted, every case cell decoded, the tree copied and its items
// collected. Nothing may crash, hang or allocate without bound.
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/kb/model/case_table.h"
#include "server/kb/model/decision_tree.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_object.h"
#include "server/kb/model/usc_values.h"
#include "tests/support/object_writer.h"

using namespace kq;

std::vector<std::string> FuzzSeeds() {
  std::vector<std::string> seeds;
  for (auto& e : testing::ExampleObjects()) {
    seeds.push_back(testing::ObjectRecordBytes(e.object));
    seeds.push_back(testing::ObjectRecordBytes(e.object, 263));
    seeds.push_back(testing::ObjectRecordBytes(e.object, 256, 256));
  }
  return seeds;
}

namespace {

void Walk(kb::TUSCObject& obj) {
  for (auto& p : obj.objectProps) kb::FormatUSCProperty(obj, kb::ObjectBlock(obj), p);
  for (int32_t n = 1; n <= obj.valueCount && n <= 64; ++n)
    for (auto& p : obj.valueProps) kb::FormatUSCProperty(obj, kb::GetUSCValueRecord(obj, n), p);
  for (int32_t r = 1; r <= obj.rowCount && r <= 64; ++r) {
    for (int32_t c = 1; c <= static_cast<int32_t>(obj.columns.size()); ++c) {
      kb::TCaseValueCell v;
      kb::TCaseNumberCell x;
      kb::ReadCaseCellValues(obj, c, r, v);
      kb::ReadCaseCellNumber(obj, c, r, x);
    }
  }
  kb::TTreeNode copy;
  kb::CopyTreeNode(obj.tree, copy);
  std::vector<kb::TItemId> items;
  kb::CollectTreeItems(copy, items);
  if (obj.valueCount < 1000) kb::AddUSCValue(obj, "", -1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kb::TUSCObject obj;
  auto src = kb::TRecordSource::FromMemory(data, size);
  try {
    if (kb::ReadUSCObject(src, obj)) Walk(obj);
  } catch (const std::runtime_error&) {
    // the upgrade of an old record that lacks a group, or a property of the
    // wrong type where the upgrade expects another: reported, not a crash
  }
  kb::FreeUSCObject(obj);
  return 0;
}
