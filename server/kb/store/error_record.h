// The record a command handler fills when a command fails.
#pragma once

#include <cstdint>
#include <string>

namespace kq::kb {

struct tError {
  bool isSet = false;
  const char* errorStart = nullptr;  // first offending character of the command text
  const char* errorEnd = nullptr;    // last offending character
  int32_t errorNumber = 0;
  int32_t errorCode = 0;  // a second code given with the error
  std::string message;
};

}  // namespace kq::kb
