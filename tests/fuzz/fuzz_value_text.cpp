// Fuzz target: values given as text, as clients and configuration data give
// them. The input's first line is an item name (any form the command
// language allows), the rest the text written to it; the value is then read
// back in every form. The writers raise their documented errors as
// exceptions; anything else (a crash, a read outside a value) is a fault.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/kb/model/value_list.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/name_resolution.h"
#include "server/proclang/proc_context.h"
#include "tests/support/item_table_fixture.h"

using namespace kq;

std::vector<std::string> FuzzSeeds() {
  return {
      "Size\n12.75",
      "Car\nSaloon",
      "Extras\n[Roof, Bars ,Roof]",
      "Wheel.Note\nhi",
      "Wheel.Tags[2]\nA",
      "Grid[3,2]\n-1e308",
      "Labels[2,1]\nabcdefgh",
      "Date\n1/31/2024",
      "Flag\nTrue",
      "Car.Colour[3]\nRed",
      "Note[1]\n" + std::string(300, 'x'),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testing::LoadedApplication* app = new testing::LoadedApplication();
  if (size > 4000) return 0;
  kq::tKqinstance& kq = app->kq();
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  const std::string name = input.substr(0, newline);
  const std::string text = newline == std::string::npos ? "" : input.substr(newline + 1);

  proclang::tProcContext context;
  proclang::InitProcContext(context, {0, testing::kFxCar, 0}, proclang::kPlainCallEvent, nullptr);
  kb::TItemRef ref;
  if (!proclang::ResolveItemName(kq, name.c_str(), static_cast<uint16_t>(name.size()), context, ref,
                                 nullptr))
    return 0;
  try {
    kb::SetValueFromText(kq, ref, text, true);
  } catch (const std::runtime_error&) {
    // an unknown value name, a text that is no number: reported errors
  }
  try {
    std::string out;
    double number;
    bool flag;
    kb::TValueList list;
    kb::GetValueText(kq, ref, out);
    kb::GetNumericValue(kq, ref, number);
    kb::GetBooleanValue(kq, ref, flag);
    kb::GetSelectedValues(kq, ref, list);
    kb::GetItemName(kq, ref, out);
  } catch (const std::runtime_error&) {
    // reading a kind that has no such form is a reported error
  }
  kb::ResetAllItems(kq);
  return 0;
}
