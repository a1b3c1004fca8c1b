// Fuzz target: procedure text from an application file is compiled as a
// Basic-like procedure. Compiling arbitrary text must end with a compiled
// form or a reported error, never a crash, a hang or unbounded memory.
// Errors go to the checking report, so no client is needed.
#include <cstdint>
#include <string>
#include <vector>

#include "server/com/checking_report.h"
#include "server/com/server_state.h"
#include "server/engine/instance.h"
#include "server/proclang/basic_compile.h"

using namespace kq;

std::vector<std::string> FuzzSeeds() {
  return {
      "DIMENSIONALL\r\nS = 0\r\nFOR I = 1 TO 10 STEP 2\r\nIF I > 3 THEN\r\nS = S + I\r\n"
      "ELSEIF I = 1 THEN\r\nS = 1\r\nELSE\r\nS = S - 1\r\nENDIF\r\nNEXT I\r\nRETURN S\r\n",
      "FUNCTION (X:N, Y:S):S\r\nDIM A(1 TO 3, 2)\r\nA(1, 1) = LEFT$(Y, 2) & \"x\"\"y\"\r\n"
      "WHILE X < 3\r\nX = X + 1\r\nWEND\r\nRETURN FORMAT$(X, \"0.00\")\r\n",
      "DIMENSIONALL\r\nX = ((1 + 2) * -3) / 4 ^ 2\r\nY = INSTR(2, \"abc\", \"c\")\r\n"
      "SELECT CASE X\r\nCASE 1\r\nY = 2\r\nEND SELECT\r\nMSGBOX(\"hi\", 1)\r\n",
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::unique_ptr<kq::tKqinstance> kq = com::ConstructEngineRecord(nullptr);
  com::SetCheckingReportActive(*kq, true);  // also empties the lines of the last input
  proclang::tTokenisation rec;
  std::string source(reinterpret_cast<const char*>(data), size);
  proclang::CompileProcedure(*kq, 1, rec, source, "Fuzz");
  com::SetCheckingReportActive(*kq, false);
  return 0;
}
