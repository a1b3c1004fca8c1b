// The procedure languages' slice of the engine record.
#pragma once

#include <string>

#include "server/kb/items/item_id.h"

namespace kq {
struct tKqinstance;
}

namespace kq::proclang {

struct LanguageState {
  kb::TItemId errorHandlerId;    // procedure that handles command errors; empty when none
  std::string stringResult;      // result of the last string-expression evaluation
  std::string commandText;       // working text of command handlers
  bool raiseUnassigned = false;  // copy of option 7 "RaiseUnassignedErrors"
};

void InitLanguageState(tKqinstance& kq);
void ResetLanguageState(tKqinstance& kq);
void FreeLanguageState(tKqinstance& kq);

}  // namespace kq::proclang
