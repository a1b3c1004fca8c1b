// Fuzz target: each input is evaluated as every kind of command-language
// expression twice, from its parsed form and by walking its text; the two
// must agree on the result, the error and its place.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "server/kb/values/local_variables.h"
#include "server/proclang/proc_context.h"
#include "tests/support/expression_differential.h"
#include "tests/support/item_table_fixture.h"

using namespace kq;

std::vector<std::string> FuzzSeeds() {
  return {
      "(Size * 2 + Grid[2,1]) / 4 - ROUND(Size) ^ 2",
      "i * 2 + 1 > 0",
      "x / 3 > 0",
      "1 / 0 * 2 + -i",
      "'Size: ' + Size:8:2 + ' for the ' & Car + ' car' + #33",
      "Car = 'Saloon' AND NOT Size > 3 OR 'a' IN ['a', 'b']",
      "['Roof'] + Extras - ['x'] * Wheel",
      "((((i)))) ^ 2 ^ -1",
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testing::LoadedApplication* app = new testing::LoadedApplication();
  static kb::tVariableList variables = [] {
    kb::tVariableList list = kb::NewVariableList();
    kb::AddVariable(list, "i", kb::kVarNumber);
    kb::AddVariable(list, "x", kb::kVarNumber);
    kb::AddVariable(list, "t", kb::kVarText);
    kb::tLocalVariable* v = nullptr;
    if (kb::FindVariable(list, "i", v)) v->number = 3;
    if (kb::FindVariable(list, "x", v)) v->number = 0.5;
    return list;
  }();
  if (size > 4000) return 0;  // keep runs short
  const std::string text(reinterpret_cast<const char*>(data), size);
  proclang::tProcContext context;
  proclang::InitProcContext(context, {0, testing::kFxCar, 0}, proclang::kPlainCallEvent, nullptr);
  context.variables = variables;
  const std::string difference = testing::CompareExpressionEvaluators(app->kq(), context, text);
  if (!difference.empty()) {
    std::fprintf(stderr, "%s\n", difference.c_str());
    std::abort();
  }
  return 0;
}
