// Fuzz target: Basic-like expressions compiled and run. The input, with its
// line breaks removed so that it stays one statement and cannot form a loop,
// is assigned to a variable and returned, once as a text function and once
// as a numeric one. Built-in functions get arbitrary arguments this way; every
// failure must be a reported compile or run error, never a crash.
#include <cstdint>
#include <string>
#include <vector>

#include "server/com/checking_report.h"
#include "server/com/server_state.h"
#include "server/engine/instance.h"
#include "server/proclang/basic_compile.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/proc_result.h"

using namespace kq;

std::vector<std::string> FuzzSeeds() {
  return {
      "MID(\"abcdef\", 2, 3) & LEFT(\"xy\", 5) & RIGHT(\"xy\", -1)",
      "INSTR(3, \"banana\", \"an\") + ASC(\"A\") + LEN(HEX(-1))",
      "FORMAT$(1234.5678, \"#,##0.00\") & FORMAT(WEEKDAY(45000), \"000\")",
      "INT(-2.5) + FIX(-2.5) + SGN(-3) + SQR(16) + 7 \\ 2 + 7 MOD 3",
      "CHR(65) & STR$(1.5) & VAL(\"12abc\")",
      "\"1\" + \"2\" = \"12\" AND NOT (3 < 2 OR 1 <> 1)",
  };
}

namespace {

void CompileAndRun(kq::tKqinstance& kq, const std::string& source) {
  proclang::tTokenisation rec;
  proclang::InitTokenisation(rec);
  if (proclang::CompileProcedure(kq, 1, rec, source, "Fuzz")) {
    proclang::tProcResult result;
    proclang::ExecuteCompiledProcedure(kq, rec, "Fuzz", &result, proclang::kRunNormal);
    proclang::FreeProcResultText(result);
  }

  proclang::FreeTokenisation(rec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::unique_ptr<kq::tKqinstance> kq = com::ConstructEngineRecord(nullptr);
  if (size > 2000) return 0;
  std::string expression;
  for (size_t i = 0; i < size; ++i)
    if (data[i] != '\r' && data[i] != '\n') expression += static_cast<char>(data[i]);
  com::SetCheckingReportActive(*kq, true);  // errors are collected there, not sent to a client
  CompileAndRun(*kq, "FUNCTION ():S\r\nDIMENSIONALL\r\nX = " + expression + "\r\nRETURN X\r\n");
  CompileAndRun(*kq, "FUNCTION ():N\r\nDIMENSIONALL\r\nRETURN " + expression + "\r\n");
  com::SetCheckingReportActive(*kq, false);
  return 0;
}
