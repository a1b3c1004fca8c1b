// kqrun call: the Loan example run by its main agenda "@DO Loan", which
// derives Loan goal-driven. The client answers Income at the dialog the tree
// asks for, and reads the outcome from Loan's tied report and from the
// object report. Job Title, asked one level down while Employment is
// inferred, cannot be answered with Execute: a command cannot write a name
// with a space. The com tests answer it and check the explanation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/class_registry.h"
#include "tests/support/loan_app.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/kqrun_runner.h"

namespace kq::testing {
namespace {

class KqrunLoan : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KQ_REGISTRY", dir_.File("registry.ini").c_str(), 1);
    ASSERT_EQ(platform::RegisterServerLibrary(KQ_SERVER_LIBRARY), platform::S_OK);
    app_ = dir_.Write("loan.kqa", LoanRunApplication().Build().Build());
  }
  void TearDown() override { unsetenv("KQ_REGISTRY"); }

  TempDir dir_;
  std::string app_;
};

std::string Report(const std::string& name) {
  return "GetReportInfo\t\"" + name + "\"\t&\"\"\t&\"\"\t&\"\"";
}

TEST_F(KqrunLoan, GoalDrivenConsultationsTranscript) {
  const std::vector<std::string> script = {
      "put\tClientVersion\t10",
      "LoadApplication\t\"BREMO\"\t\"" + app_ + "\"\tfalse",
      // A low income decides Loan at once.
      "Run\t\"\"\t&\"\"",
      "Execute\t\"@ASSIGN Income = 20000\"",
      "Run\t\"ACTION=OK\"\t&\"\"",
      Report("LoanDecision"),
      Report("Loan"),
      Report("Employment"),
      "Run\t\"ACTION=OK\"\t&\"\"",
      // A high one needs Employment, which asks for Job Title.
      "ResetApplication",
      "Run\t\"\"\t&\"\"",
      "Execute\t\"@ASSIGN Income = 45000\"",
      "Run\t\"ACTION=OK\"\t&\"\"",
      "Run\t\"ACTION=EXIT\"\t&\"\"",
      Report("Loan"),
      Report("Income"),
  };
  std::string text;
  for (const std::string& line : script) text += line + "\n";
  KqrunResult r = RunKqrun("call " + dir_.Write("script.txt", text));
  EXPECT_EQ(r.exitCode, 0);
  const std::string buttons = "\"OK,BACK,EXIT,HOW,PRINT,COPY,SAVE,HELP:0\"";
  const std::vector<std::vector<std::string>> golden = {
      {"ClientVersion", "ok", "null"},
      {"LoadApplication", "ok", "0"},
      {"Run", "ok", "0", "\"DIALOG,1,Income,Income,NORMAL,\""},
      {"Execute", "ok", "0"},
      {"Run", "ok", "0", "\"REPORT,LoanDecision\""},
      {"GetReportInfo", "ok", "0", "\"Loan: Decline\\r\\n\"", "\"Report\"", buttons},
      {"GetReportInfo", "ok", "0", "\"\\r\\nThe outcome of Loan is Decline\"", "\"Report\"",
       "\"OK,BACK,EXIT\""},
      {"GetReportInfo", "ok", "-1", "\"\"", "\"Report\"", "\"\""},
      {"Run", "ok", "0", "\"END,1\""},
      {"ResetApplication", "ok", "0"},
      {"Run", "ok", "0", "\"DIALOG,2,Income,Income,NORMAL,\""},
      {"Execute", "ok", "0"},
      {"Run", "ok", "0", "\"DIALOG,3,Job Title,Job Title,NORMAL,\""},
      {"Run", "ok", "0", "\"END,0,ACTION=EXIT\""},
      {"GetReportInfo", "ok", "-1", "\"\"", "\"Report\"", "\"\""},
      // The pass has ended: it offers no step to go back to.
      {"GetReportInfo", "ok", "0", "\"\\r\\nThe outcome of Income is 45000\"", "\"Report\"",
       "\"OK,EXIT\""},
  };
  ASSERT_EQ(r.lines.size(), golden.size()) << r.out;
  for (size_t i = 0; i < golden.size(); ++i) EXPECT_EQ(r.lines[i], golden[i]) << i << "\n" << r.out;
}

}  // namespace
}  // namespace kq::testing
