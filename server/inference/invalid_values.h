// Invalid-value propagation: which values of one object can no longer be an
// outcome of its decision tree or case table, given what is known now. Every
// outcome the known values still allow is valid, every other value is marked
// invalid in the object's runtime value. Tested items without a value that
// have knowledge of their own are worked out first, so their invalid values
// narrow the paths in turn. ComputeInvalidValues is declared with the command
// library's calls (server/commands/upcalls.h), for DOCBR.
#pragma once

#include <cstdint>
#include <string>

#include "server/commands/upcalls.h"
#include "server/inference/upcalls.h"

namespace kq::inference {

// The reason text a DOCBRWHY holder keeps. Propagation collects no reasons:
// nothing fills it.
struct tReasonBuffer {
  int32_t count = 0;
  std::string text;
};

void InitReasonBuffer(tReasonBuffer& reasons);
void FreeReasonBuffer(tReasonBuffer& reasons);

}  // namespace kq::inference
