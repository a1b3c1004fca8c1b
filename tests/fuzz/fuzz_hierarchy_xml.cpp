// Fuzz target: a hierarchy log read from XML (as a file's bytes or as engine
// text, with and without the extended reading) over the item table fixture,
// then written in all three forms. Malformed documents, deep nesting and
// values that cannot be converted are results.
#include <cstdint>
#include <string>
#include <vector>

#include "server/inference/hierarchy_exchange.h"
#include "tests/support/item_table_fixture.h"

using namespace kq;

std::vector<std::string> FuzzSeeds() {
  return {
      "<?xml version=\"1.0\"?>\r\n<log>\r\n"
      "  <node name=\"Car\" hierarchy=\"CarParts\" type=\"list\" baseClass=\"Vehicle\">\r\n"
      "    <prop name=\"Weight\" type=\"float\" value=\"9.50\"/>\r\n"
      "    <value name=\"Saloon\">\r\n"
      "      <prop name=\"Due\" type=\"date\" value=\"2024-03-07\"/>\r\n"
      "    </value>\r\n"
      "    <node name=\"Size\" hierarchy=\"CarParts\" type=\"numeric\">\r\n"
      "      <value name=\"54.0\">\r\n      </value>\r\n    </node>\r\n"
      "    <node name=\"Flag\" hierarchy=\"CarParts\" type=\"boolean\">\r\n"
      "      <value name=\"TRUE\"><prop name=\"A&amp;B\" type=\"int\" value=\"7\"/></value>\r\n"
      "    </node>\r\n  </node>\r\n</log>",
      "<LOG><NODE NAME='Unknown' BASECLASS='Seat' TYPE='date'><VALUE NAME='2023-02-29'/></NODE>"
      "</LOG>",
      "<log><node type='numeric'><value name='1,5'/></node><node><node><node/></node></node></log>",
      "<!DOCTYPE log [<!ENTITY e 'x'>]><log><node name='&e;&amp;lt;&#176;'/></log>",
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testing::LoadedApplication* app = new testing::LoadedApplication();
  if (size > 16000) return 0;
  tKqinstance& kq = app->kq();
  const std::string text(reinterpret_cast<const char*>(data), size);
  inference::ReadHierarchyXml(kq, text, size % 2 == 0, size % 3 == 0);
  for (const char* hierarchy : {"", "CarParts"})
    for (int form = 0; form < 3; ++form)
      inference::HierarchyLogText(kq, form == 0, form == 1, hierarchy);
  inference::FreeHierarchyLog(inference::GetHierarchyLog(kq));
  return 0;
}
