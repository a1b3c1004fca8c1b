// Command errors: the application's error handler or an error stop.
#include "server/proclang/error_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/com/app_loader.h"
#include "server/engine/instance.h"
#include "server/kb/items/item_table.h"
#include "server/kb/runtime/engine_thread.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/store/app_store.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/argument_lists.h"
#include "server/proclang/arguments.h"
#include "server/proclang/error_numbers.h"
#include "server/proclang/proc_context.h"
#include "tests/support/block_writer.h"
#include "tests/support/fake_client.h"
#include "tests/support/handler_log.h"
#include "tests/support/item_table_fixture.h"

namespace kq::proclang {
namespace {

using namespace kq::testing;

enum : int32_t {
  kHandler = 201,      // logs its call and answers the number in One
  kTextHandler = 202,  // answers a text
  kSilent = 203,       // leaves no value
  kProbe = 204,        // answers 0, then fails itself
  kRearm = 205,        // answers 0 and sets another handler
};

ApplicationWriter HandlerApplication() {
  ApplicationWriter app = ItemTableApplication();
  AddCommandProcedure(app, kHandler, "Handler", LoggingHandlerSource("@RETURN One\r\n"));
  AddCommandProcedure(app, kTextHandler, "TextHandler",
                      LoggingHandlerSource("@RETURN '0'\r\n", "S"));
  AddCommandProcedure(app, kSilent, "Silent", LoggingHandlerSource("@REM no value\r\n"));
  AddCommandProcedure(app, kProbe, "Probe",
                      LoggingHandlerSource("@RETURN 0\r\n@FOO 1\r\n@ASSIGN One = 99\r\n"));
  AddCommandProcedure(
      app, kRearm, "Rearm",
      LoggingHandlerSource("@RETURN 0\r\n@SETERRORHANDLER Handler\r\n@ASSIGN One = 5\r\n"));
  return app;
}

class ErrorHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(app_.status(), com::kLoadOk);
    ClearHandlerLog(kq());
    SetOne(0);
  }
  void TearDown() override { kb::StopEngineThread(kq()); }

  kq::tKqinstance& kq() { return app_.kq(); }
  void SetHandler(int32_t id = kHandler) { kq().language.errorHandlerId = {0, id, 0}; }
  kb::TItemRef OneRef() {
    kb::TItemRef ref;
    EXPECT_TRUE(kb::FindItemByName(kq(), nullptr, "One", ref));
    return ref;
  }
  void SetOne(double n) { kb::SetNumericValue(kq(), OneRef(), true, false, n); }
  double One() {
    double n = -1;
    EXPECT_TRUE(kb::GetNumericValue(kq(), OneRef(), n));
    return n;
  }

  LoadedApplication app_{HandlerApplication()};
};

TEST_F(ErrorHandlerTest, TheHandlersResultDecidesHowTheProcedureGoesOn) {
  struct Case {
    int32_t handler;  // the procedure
    double one;       // what Handler answers
    int32_t answer;
    int16_t report;
  };
  const Case cases[] = {
      {kHandler, 0, kHandlerResume, kReportNextLine},
      {kHandler, 1, kHandlerAbandon, kReportEndRun},
      {kHandler, 2, kHandlerLeave, kReportEndProcedure},
      {kHandler, 0.5, kHandlerResume, kReportNextLine},  // halves go to the even number
      {kHandler, 1.5, kHandlerLeave, kReportEndProcedure},
      {kHandler, 2.5, kHandlerLeave, kReportEndProcedure},
      {kHandler, 7, kHandlerAbandon, kReportEndRun},
      {kHandler, -1, kHandlerAbandon, kReportEndRun},
      {kTextHandler, 0, kHandlerAbandon, kReportEndRun},
      {kSilent, 0, kHandlerAbandon, kReportEndRun},  // no value left
  };
  const std::string line = "@ASSIGN Y = 1";
  kb::tError error;
  error.isSet = true;
  error.errorStart = line.c_str() + 8;
  error.errorEnd = error.errorStart;
  error.message = "Unknown variable";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.handler) + " " + std::to_string(c.one));
    SetOne(c.one);
    SetHandler(c.handler);
    EXPECT_EQ(CallErrorHandler(kq(), "P", "M", "T"), c.answer);
    SetHandler(c.handler);
    EXPECT_EQ(ReportCommandError(kq(), "P", error), c.report);
  }
  const auto calls = HandlerLog(kq());
  ASSERT_EQ(calls.size(), 2 * std::size(cases));
  EXPECT_EQ(calls[0], (std::vector<std::string>{"P", "M", "T"}));
  EXPECT_EQ(calls[1], (std::vector<std::string>{"P", "Unknown variable", "Y"}));
}

// The handler is unset while it runs: an error inside it goes the ordinary
// way (an error stop that ends the handler's run) instead of calling it
// again, and the handler setting another does not stick.
TEST_F(ErrorHandlerTest, TheHandlerIsNotReenteredAndIsSetAgainAfterwards) {
  SetHandler(kProbe);
  int32_t answer = -1;
  const PassOutcome pass =
      RunOnEngine(kq(), [&](kq::tKqinstance& k) { answer = CallErrorHandler(k, "P", "M", ""); });
  EXPECT_EQ(pass.end, "END,1");
  EXPECT_EQ(answer, kHandlerResume);  // its RETURN 0 came before the error
  ASSERT_EQ(pass.stops.size(), 1u);
  EXPECT_EQ(pass.stops[0].rfind("ERROR,Command error in procedure : Probe\r\n", 0), 0u)
      << pass.stops[0];
  EXPECT_EQ(HandlerLog(kq()), (std::vector<std::vector<std::string>>{{"P", "M", ""}}));
  EXPECT_EQ(One(), 0);  // the error stop ended the handler's run
  EXPECT_EQ(kq().language.errorHandlerId.b, kProbe);

  SetHandler(kRearm);
  EXPECT_EQ(CallErrorHandler(kq(), "P", "M", ""), kHandlerResume);
  EXPECT_EQ(HandlerLog(kq()).size(), 2u);
  EXPECT_EQ(One(), 5);  // it ran to its end
  EXPECT_EQ(kq().language.errorHandlerId.b, kRearm);
}

TEST_F(ErrorHandlerTest, AHandlerThatIsNoProcedureAbandons) {
  kq().language.errorHandlerId = {0, kFxCar, 0};
  EXPECT_EQ(CallErrorHandler(kq(), "P", "M", "T"), kHandlerAbandon);
  EXPECT_TRUE(HandlerLog(kq()).empty());
  EXPECT_EQ(kq().language.errorHandlerId.b, kFxCar);
}

// Runs ReportCommandError inside an engine pass and gives what the client saw.
std::string ErrorStopOf(kq::tKqinstance& kq, const kb::tError& error, int16_t& status) {
  const PassOutcome pass =
      RunOnEngine(kq, [&](kq::tKqinstance& k) { status = ReportCommandError(k, "P", error); });
  EXPECT_EQ(pass.end, "END,1");  // the pass goes on after the answer
  EXPECT_EQ(pass.stops.size(), 1u);
  return pass.stops.empty() ? std::string() : pass.stops.front();
}

TEST_F(ErrorHandlerTest, WithoutAHandlerTheClientGetsOneErrorStop) {
  const std::string text = "@ASSIGN Y = 1\r\n@REM next";
  kb::tError error;
  error.isSet = true;
  error.errorStart = text.c_str() + 8;  // Y
  error.errorEnd = error.errorStart;
  error.errorNumber = kErrUnknownVariable;
  error.message = "Unknown variable";
  int16_t status = -1;
  EXPECT_EQ(ErrorStopOf(kq(), error, status),
            "ERROR,Command error in procedure : P\r\nError : Unknown variable\r\nY");
  EXPECT_EQ(status, kReportEndRun);

  // Without a place of its own the error shows the whole command line the
  // runner placed it on.
  error.errorStart = text.c_str();
  error.errorEnd = text.c_str() + 12;
  EXPECT_EQ(ErrorStopOf(kq(), error, status),
            "ERROR,Command error in procedure : P\r\nError : Unknown variable\r\n@ASSIGN Y = 1");
  EXPECT_TRUE(HandlerLog(kq()).empty());
}

// An application file rewritten since it was loaded gives errors it never
// had: the error stop says so, so that the person loads it again.
TEST_F(ErrorHandlerTest, AnErrorAfterTheApplicationFileChangedSaysSo) {
  kb::TAppStore* store = kb::AppFile(kq()).store.get();
  ASSERT_NE(store, nullptr);
  kb::tError error;
  error.isSet = true;
  error.message = "Invalid return value";
  int16_t status = -1;
  EXPECT_EQ(ErrorStopOf(kq(), error, status).find("changed"), std::string::npos);
  store->changedSinceOpen = true;
  EXPECT_EQ(ErrorStopOf(kq(), error, status),
            "ERROR,Command error in procedure : P\r\nError : Invalid return value\r\n\r\n"
            "The application file " +
                store->fileName + " has changed since it was loaded: load it again");
  store->changedSinceOpen = false;
}

TEST_F(ErrorHandlerTest, AnErrorStopNeverCarriesAPassword) {
  const std::string text = "@ODBCCONNECT 'Sales', 'admin', 'S3cret,x', Conn, Status";
  kb::tError error;
  error.isSet = true;
  error.errorStart = text.c_str();
  error.errorEnd = text.c_str() + text.size() - 1;
  error.message = "Unknown variable";
  int16_t status = -1;
  std::string stop = ErrorStopOf(kq(), error, status);
  EXPECT_EQ(stop.find("S3cret"), std::string::npos) << stop;
  EXPECT_NE(stop.find("@ODBCCONNECT 'Sales', 'admin', ****, Conn, Status"), std::string::npos)
      << stop;

  const std::pair<std::string, std::string> cases[] = {
      {"@odbcconnect Dsn, User, Pw", "@odbcconnect Dsn, User, ****"},
      {"@ODBCCONNECT Dsn, User", "@ODBCCONNECT Dsn, User"},
      {"@ODBCCONNECTMODE 1, 2, 3", "@ODBCCONNECTMODE 1, 2, 3"},
      {"x='DSN=a;PWD=top;UID=u'", "x='DSN=a;PWD=****;UID=u'"},
      {"pwd=abc", "pwd=****"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(MaskPasswords(in), out) << in;
}

}  // namespace
}  // namespace kq::proclang
