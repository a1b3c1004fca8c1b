// The Loan example through the server object: the main agenda "@DO Loan"
// derives Loan goal-driven, the dialogs of the attributes its trees test are
// answered stop by stop, and the explanation of the outcome is built from
// what the run recorded. (The client reads that text through a member of its
// own, which does not exist yet; here the engine builds it directly.)
#include <gtest/gtest.h>

#include <string>

#include "platform/locale_settings.h"
#include "server/com/app_loader.h"
#include "server/com/server_state.h"
#include "server/com/xserver.h"
#include "server/dialogs/testing.h"
#include "server/engine/instance.h"
#include "server/inference/how_records.h"
#include "server/inference/how_text.h"
#include "server/kb/items/item_table.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "tests/support/loan_app.h"
#include "tests/support/temp_dir.h"

namespace kq::com {
namespace {

using namespace kq::testing;

class LoanConsultationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedLocale_ = platform::CurrentLocale();
    platform::SetCurrentLocale(platform::LocaleSettings{});
    ASSERT_EQ(
        LoadApplicationFile(kq(), dir_.Write("loan.kqa", LoanRunApplication().Build().Build())),
        kLoadOk);
    Server(kq()).clientVersion = 10;
    dialogs::testing::ResetDialogSequence();
  }
  void TearDown() override {
    server_.UnloadApplication();
    UnloadApplicationCore(kq());
    platform::SetCurrentLocale(savedLocale_);
  }
  tKqinstance& kq() { return server_.engine(); }

  std::string Run(const std::string& reply) {
    std::string out = "untouched";
    EXPECT_EQ(server_.Run(reply, out), 0) << out;
    return out;
  }
  kb::TItemRef Ref(int32_t id) {
    kb::TItemRef ref;
    EXPECT_TRUE(kb::FindItemById(kq(), {0, id, 0}, ref)) << id;
    return ref;
  }
  // What the client's list control writes when the user picks a value: the
  // engine waits at the stop, so the caller may touch its values.
  void Answer(int32_t id, int32_t valueId) {
    kb::SetUSCValue(kq(), Ref(id), {}, valueId, true, nullptr);
  }
  int32_t Selected(int32_t id) {
    std::string name;
    int32_t value = 0;
    return kb::GetSelectedValue(kq(), Ref(id), name, value) ? value : 0;
  }
  std::string How(bool brief) {
    std::string text = "unchanged";
    inference::BuildHowText(kq(), brief, text, inference::HowRecordsShown::kHeldValues);
    return text;
  }

  TempDir dir_;
  XServer server_;
  platform::LocaleSettings savedLocale_;
};

// Each consultation answers Income at its dialog, and Job Title when the
// income is high enough for Employment to matter; the explanation is read
// while the tied report shows the outcome.
TEST_F(LoanConsultationTest, ConsultationsAndTheirExplanations) {
  struct Case {
    const char* name;
    const char* income;
    int32_t jobTitle;  // 0: never asked
    int32_t loan;
    int32_t employment;
    std::string how;
  };
  const Case cases[] = {
      {"approved", "45000", kEngineer, kApprove, kEmployed,
       "Given that Income >= 30000\r\n"
       "     Given that Job Title is Engineer\r\n"
       "     The outcome of Employment is Employed\r\n"
       "And Employment is Employed or Self-employed\r\n"
       "The outcome of Loan is Approve"},
      {"self-employed at the limit", "30000", kTeacher, kApprove, kSelfEmployed,
       "Given that Income >= 30000\r\n"
       "     Given that Job Title is Teacher\r\n"
       "     The outcome of Employment is Self-employed\r\n"
       "And Employment is Employed or Self-employed\r\n"
       "The outcome of Loan is Approve"},
      {"unemployed", "50000", kStudent, kDecline, kUnemployed,
       "Given that Income >= 30000\r\n"
       "     Given that Job Title is Student\r\n"
       "     The outcome of Employment is Unemployed\r\n"
       "And Employment is Unemployed\r\n"
       "The outcome of Loan is Decline"},
      // A low income decides without Employment: Job Title is never asked.
      {"low income", "20000", 0, kDecline, 0,
       "Given that Income < 30000\r\n"
       "The outcome of Loan is Decline"},
  };
  int dialog = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(server_.ResetApplication(), 0);
    EXPECT_EQ(Run(""), "DIALOG," + std::to_string(++dialog) + ",Income,Income,NORMAL,");
    EXPECT_EQ(server_.Execute(std::string("@ASSIGN Income = ") + c.income), 0);
    if (c.jobTitle != 0) {
      // Employment is inferred one level down, and its tree asks for Job Title.
      EXPECT_EQ(Run("ACTION=OK"),
                "DIALOG," + std::to_string(++dialog) + ",Job Title,Job Title,NORMAL,");
      Answer(kLoanJobTitle, c.jobTitle);
    }
    EXPECT_EQ(Run("ACTION=OK"), "REPORT,LoanDecision");
    EXPECT_EQ(Selected(kLoanLoan), c.loan);
    EXPECT_EQ(Selected(kLoanEmployment), c.employment);
    EXPECT_EQ(How(false), c.how);
    // No step of the Loan example is one that the brief form leaves out.
    EXPECT_EQ(How(true), c.how);
    EXPECT_EQ(Run("ACTION=OK"), "END,1");
    // The run's records go with the run.
    EXPECT_EQ(How(false), "");
  }
}

// Leaving at the nested question ends the run without a Loan. The values and
// the records stay until a reset: the next run goes on with the consultation,
// walking Loan's tree again from its root, and its explanation goes on too.
TEST_F(LoanConsultationTest, ExitAtTheNestedQuestionKeepsTheRecordsUntilAReset) {
  EXPECT_EQ(Run(""), "DIALOG,1,Income,Income,NORMAL,");
  EXPECT_EQ(server_.Execute("@ASSIGN Income = 45000"), 0);
  EXPECT_EQ(Run("ACTION=OK"), "DIALOG,2,Job Title,Job Title,NORMAL,");
  EXPECT_EQ(How(false), "Given that Income >= 30000");
  EXPECT_EQ(Run("ACTION=EXIT"), "END,0,ACTION=EXIT");
  EXPECT_EQ(Selected(kLoanLoan), 0);
  EXPECT_EQ(How(false), "Given that Income >= 30000");

  EXPECT_EQ(Run(""), "DIALOG,3,Job Title,Job Title,NORMAL,");
  EXPECT_EQ(How(false), "Given that Income >= 30000\r\nAnd Income >= 30000");
  EXPECT_EQ(Run("ACTION=EXIT"), "END,0,ACTION=EXIT");

  EXPECT_EQ(server_.ResetApplication(), 0);
  EXPECT_EQ(How(false), "");
  EXPECT_EQ(Run(""), "DIALOG,4,Income,Income,NORMAL,");
  EXPECT_EQ(How(false), "");
}

}  // namespace
}  // namespace kq::com
