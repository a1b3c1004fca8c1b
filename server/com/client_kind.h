// The client kind word a client gives LoadApplication, and what the engine
// derives from it: the kind code (RUNMODE reads it) and the web-client and
// ActiveX flags.
#pragma once

#include <cstdint>
#include <string_view>

namespace kq::com {

// Kind codes, from the word compared without regard to letter case.
enum : uint8_t {
  kClientBremo = 0,    // "BREMO"
  kClientActiveX = 1,  // "ACTIVEX" or "EMBEDDED"
  kClientThin = 2,     // "THINCLI"
  kClientCtrl = 3,     // "CTRL"
  kClientOther = 4,    // any other word
};

uint8_t ClientKindCode(std::string_view word);
// The word is exactly "ACTIVEX", "EMBEDDED" or "THINCLI" (letter case counts).
bool IsWebClientKind(std::string_view word);
// The word is exactly "ACTIVEX".
bool IsActiveXClientKind(std::string_view word);

}  // namespace kq::com
