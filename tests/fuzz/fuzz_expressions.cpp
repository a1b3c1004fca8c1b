// Fuzz target: command-language expressions are application text. Each input
// is evaluated as a numeric, boolean, string and list expression and expanded
// as embedded text over a loaded application with items of every kind.
// Failures must be reported errors, never crashes or hangs.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/kb/model/value_list.h"
#include "server/proclang/embedded_text.h"
#include "server/proclang/expression_evaluators.h"
#include "server/proclang/proc_context.h"
#include "tests/support/item_table_fixture.h"

using namespace kq;

std::vector<std::string> FuzzSeeds() {
  return {
      "(Size * 2 + Grid[2,1]) / 4 - ROUND(Size) ^ 2",
      "'Size: ' + Size:8:2 + ' for the ' & Car + ' car' + #33",
      "Car = 'Saloon' AND NOT Size > 3 OR 'a' IN ['a', 'b']",
      "['Roof'] + Extras - ['x'] * Wheel",
      "Total {@FOR I = 1 TO 3}{I}, {@NEXT} {Car.NAME} {{x}",
      "ENCODEDATE(2024, 2, 30) + HEX('FF') + LEN('abc') + Wheel.NVALUES",
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testing::LoadedApplication* app = new testing::LoadedApplication();
  if (size > 4000) return 0;  // one command line is at most 65,535 characters; keep runs short
  kq::tKqinstance& kq = app->kq();
  std::string text(reinterpret_cast<const char*>(data), size);
  proclang::tProcContext context;
  proclang::InitProcContext(context, {0, testing::kFxCar, 0}, proclang::kPlainCallEvent, nullptr);
  const uint16_t length = static_cast<uint16_t>(text.size());
  try {
    kb::tError error;
    double number;
    proclang::EvaluateNumericExpression(kq, text.c_str(), length, context, number, true, error);
    bool flag;
    proclang::EvaluateBooleanExpression(kq, text.c_str(), length, context, flag, error);
    std::string result;
    proclang::EvaluateStringExpression(kq, text.c_str(), length, context, result, 65530, error);
    kb::TValueList list;
    proclang::EvaluateListExpression(kq, text.c_str(), length, context, list, error);
    proclang::ExpandEmbeddedText(kq, text.c_str());
  } catch (const std::invalid_argument&) {
    // an impossible ENCODEDATE date raises the conversion error, as specified
  }
  return 0;
}
