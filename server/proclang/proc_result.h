// The result record of a called procedure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kq::proclang {

enum : int16_t {
  kResultBoolean = 4,
  kResultNumber = 100,
  kResultText = 101,
};

struct tProcResult {
  bool hasValue = false;
  int16_t type = kResultNumber;
  double number = 0;
  bool boolean = false;
  // The text of a type-101 result; its holder releases it with FreeProcResultText.
  std::optional<std::string> text;
};

}  // namespace kq::proclang
