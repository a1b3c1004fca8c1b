// The argument lists of procedure calls. They keep the order in which the
// caller added the arguments; a parameter declared by reference links a
// variable to its argument's storage (local_variables.h).
#pragma once

#include <cstdint>
#include <string>

#include "server/kb/values/local_variables.h"

namespace kq::proclang {

enum : int16_t {
  kArgBoolean = 4,
  kArgNumber = 100,
  kArgText = 101,
};

struct tArgument {
  tArgument* next = nullptr;
  int16_t argType = kArgNumber;
  double number = 0;
  kb::OptionalText text;  // a copy owned by the argument; nullopt for none
  bool boolean = false;
  bool byReference = false;  // set by the parameter binding
};

struct tArgumentList {
  bool mismatch = false;          // an argument's type does not fit its parameter
  uint16_t mismatchPosition = 0;  // 1-based number of that argument
  tArgument* first = nullptr;

  tArgumentList() = default;
  tArgumentList(const tArgumentList&) = delete;
  tArgumentList& operator=(const tArgumentList&) = delete;
  ~tArgumentList();
};

void InitArgList(tArgumentList& list);
void AddStringArg(tArgumentList& list, const std::string* text);  // nullptr: no text
void AddNumberArg(tArgumentList& list, double value);
void AddBooleanArg(tArgumentList& list, bool value);
// Frees every argument; the mismatch fields are kept.
void FreeArgList(tArgumentList& list);

}  // namespace kq::proclang
