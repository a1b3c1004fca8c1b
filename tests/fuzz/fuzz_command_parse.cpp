// Fuzz target: the input is the text of a command procedure, run twice over
// two copies of one application, once walking the text and once walking its
// parsed form. Both runs must show the client the same stops and end the same
// way, with the same status, result and variables. A budget of commands ends
// an endless loop at the same command in both runs; the text ends at the
// first NUL.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/item_table_fixture.h"
#include "tests/support/runner_differential.h"

using namespace kq;

std::vector<std::string> FuzzSeeds() {
  std::vector<std::string> seeds = testing::CommandFuzzSeeds();
  // Blocks that do not close, and closing commands in places the scans pass over.
  seeds.push_back("@IF 1 = 2\r\n@REM @ENDIF\r\n@ASSIGN Car = 'x'\r\n@ELSE\r\n@RETURN 3\r\n");
  seeds.push_back(
      "@DIM s:S\r\n@SELECTCASE 2\r\n@CASE 1\r\n@SELECTCASE 1\r\n@CASE 1\r\n"
      "@ENDSELECT\r\n@CASE (2)\r\n@ASSIGN s = '@ENDSELECT'\r\n@ENDSELECT\r\n@RETURN 1\r\n");
  seeds.push_back("@DIM i:N\r\n@WHILE i < 3\r\n@ASSIGN i = i + 1\r\n@IF i = 2\r\n@WEND\r\n");
  // Assignments whose target a variable answers, one declared in front later,
  // an item, an array cell, and a split that quotes and brackets hide.
  seeds.push_back(
      "@SETERRORHANDLER Handler\r\n@DIM i:N, s:S\r\n@WHILE i < 3\r\n@ASSIGN i = i + 1\r\n"
      "@ASSIGN k = i\r\n@DIM k:N\r\n@ASSIGN s = s + i\r\n@WEND\r\n@ASSIGN Grid[i, 1] = i\r\n"
      "@ASSIGN Car = 'Saloon'\r\n@ASSIGN Size = Sum(k, 2)\r\n@ASSIGN 'x=' = 1\r\n"
      "@ASSIGN s[1 = 2] = 3\r\n@RETURN k\r\n");
  return seeds;
}

namespace {

// Enough for every finite seed; small enough that the replay of thousands of
// inputs, endless loops among them, stays quick.
constexpr int64_t kCommandBudget = 400;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Two copies of the application: each input changes both the same way.
  static testing::LoadedApplication* byText =
      new testing::LoadedApplication(testing::CommandFuzzApplication());
  static testing::LoadedApplication* parsed =
      new testing::LoadedApplication(testing::CommandFuzzApplication());
  testing::ForbidDllOpenForFuzzing();
  if (size > 4000) return 0;
  if (byText->status() != 0 || parsed->status() != 0) __builtin_trap();
  const std::string text(reinterpret_cast<const char*>(data), size);
  const testing::CommandRunRecord reference =
      testing::RecordCommandRun(byText->kq(), text, true, kCommandBudget);
  const testing::CommandRunRecord walked =
      testing::RecordCommandRun(parsed->kq(), text, false, kCommandBudget);
  if (!(reference == walked)) {
    std::fprintf(stderr, "by text:\n%s\nparsed:\n%s\n", testing::Describe(reference).c_str(),
                 testing::Describe(walked).c_str());
    __builtin_trap();
  }
  return 0;
}
