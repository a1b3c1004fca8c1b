// Fuzz target: a hierarchy log read from the key-per-line form over the item
// table fixture, then written in all three forms. Texts without a version
// line, odd depths and values that cannot be converted are results.
#include <cstdint>
#include <string>
#include <vector>

#include "server/inference/hierarchy_exchange.h"
#include "tests/support/item_table_fixture.h"

using namespace kq;

std::vector<std::string> FuzzSeeds() {
  return {
      "*Version=1.0\r\n*****\r\nLineNo=1\r\nIndent=1\r\nHierarchy=CarParts\r\n"
      "BaseClass=Vehicle\r\nName=Car\r\nType=list\r\n1Prop_Value=Saloon\r\n"
      "Prop_Type=str,Colour=Red\r\nProp_Type=int,Count=3\r\n1Prop_Value=Estate\r\n"
      "Prop_Type=date,Due=2024-03-07\r\nProp_Type=bool,Lit=yes\r\n*****\r\n"
      "LineNo=2\r\nIndent=3\r\nName=Size\r\nType=numeric\r\n1Prop_Value=54.5\r\n*****\r\n"
      "LineNo=3\r\nIndent=2\r\nName=Flag\r\nType=boolean\r\n1Prop_Value=TRUE\r\n*****\r\n",
      "*version\nName=Orphan\nLineNo=1\nProp_Type=int,N=x\n",
      "*VERSION=\rLineNo=1\rIndent=256\rLineNo=2\rIndent=1\rType=date\r1Prop_Value=2023-02-29\r",
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testing::LoadedApplication* app = new testing::LoadedApplication();
  if (size > 16000) return 0;
  tKqinstance& kq = app->kq();
  const std::string text(reinterpret_cast<const char*>(data), size);
  inference::ReadHierarchyLines(kq, text);
  for (const char* hierarchy : {"", "CarParts"})
    for (int form = 0; form < 3; ++form)
      inference::HierarchyLogText(kq, form == 0, form == 1, hierarchy);
  inference::FreeHierarchyLog(inference::GetHierarchyLog(kq));
  return 0;
}
