// Fuzz target: a variable file read by READVARIABLES into an application with
// lists, a multi-selection, numbers, dates and arrays, with and without a
// status item; each line is also taken apart directly, and a text's escapes
// must come back unchanged. Bad lines are results, not faults.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "server/commands/variable_files.h"
#include "server/kb/values/item_operations.h"
#include "server/proclang/proc_context.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/value_fixture.h"

using namespace kq;

std::vector<std::string> FuzzSeeds() {
  return {
      "Size,3.00,(NUMERIC)\r\nCar,\"Red\",(LIST)\r\nExtras,\"Roof\",\"Rack\"\r\n",
      "Labels[1,2],\"a\\\\b\\nc\\rd\\l\",(STRING_ARRAY)\r\nGrid[2,1],1.5,(NUMERIC_ARRAY)\n",
      "Electric,\"Yes\",(BOOLEAN)\rNope,1\r\rSize\r\nGrid[9,9],1\r\n",
      "Car,'Blue',(DATE)\nExtras,\"a,(b)\",'c\",(LIST)\nSize,(NUMERIC)\nSize,1e999,()\n",
      "Labels[2,3],\"(\",()\r\nLabels[0,0],x\r\n,\r\n[,],(\r\n",
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testing::LoadedApplication* app =
      new testing::LoadedApplication(testing::ValueApplication());
  static testing::TempDir* dir = new testing::TempDir();
  if (size > 20000) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  for (size_t start = 0; start <= bytes.size();) {
    size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    const std::string_view line(bytes.data() + start, end - start);
    commands::VariableLine parts;
    if (commands::SplitVariableLine(line, parts))
      for (std::string_view v : commands::SplitSelectedValues(parts.value))
        commands::UnescapeVariableText(commands::UnquoteVariableValue(v));
    if (commands::UnescapeVariableText(commands::EscapeVariableText(line)) != line) std::abort();
    start = end + 1;
  }

  tKqinstance& kq = app->kq();
  dir->Write("vars.txt", bytes);
  const std::string withStatus = "'" + dir->File("vars.txt") + "', Size";
  const std::string without = "'" + dir->File("vars.txt") + "'";
  for (const std::string* arguments : {&withStatus, &without}) {
    proclang::tProcContext context;
    proclang::InitProcContext(context, kb::TItemId{});
    kb::tError error;
    commands::ReadVariablesCommand(kq, arguments->data(), static_cast<uint16_t>(arguments->size()),
                                   context, error);
  }
  kb::ResetAllItems(kq);
  return 0;
}
