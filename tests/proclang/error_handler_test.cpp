// Command errors: the application's error handler or an error stop.
#include "server/proclang/error_handler.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "server/com/app_loader.h"
#include "server/kb/runtime/engine_thread.h"
#include "server/commands/testing.h"
#include "server/engine/instance.h"
#include "server/kb/store/procedure_record.h"
#include "server/proclang/argument_lists.h"
#include "server/proclang/arguments.h"
#include "server/proclang/proc_context.h"
#include "tests/support/fake_client.h"
#include "tests/support/item_table_fixture.h"

namespace kq::proclang {
namespace {

using namespace kq::testing;

// The handler procedure as a test writes it: it sees its arguments and the
// engine record, and leaves a result.
struct FakeHandler {
  std::vector<std::vector<std::string>> calls;
  std::function<void(kq::tKqinstance&, tProcResult&)> body;
};

class ErrorHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(app_.status(), com::kLoadOk);
    runner_.emplace([this](kq::tKqinstance& kq, tProcContext& context, std::string_view name,
                           const char*, tArgumentList* arguments, bool) -> int16_t {
      EXPECT_EQ(name, "Recalculate");
      EXPECT_TRUE(kb::IsEmptyItemId(context.itemId));
      EXPECT_EQ(context.eventNumber, kPlainCallEvent);
      std::vector<std::string> texts;
      for (tArgument* a = arguments ? arguments->first : nullptr; a; a = a->next) {
        EXPECT_EQ(a->argType, kArgText);
        texts.push_back(a->text.value_or("<nil>"));
      }
      handler_.calls.push_back(texts);
      EXPECT_NE(context.result, nullptr);
      if (handler_.body && context.result) handler_.body(kq, *context.result);
      return 0;
    });
  }
  void TearDown() override {
    kb::StopEngineThread(kq());
    runner_.reset();
  }

  kq::tKqinstance& kq() { return app_.kq(); }
  void SetHandler() { kq().language.errorHandlerId = {0, kFxProcedure, 0}; }
  void Returns(tProcResult value) {
    handler_.body = [value](kq::tKqinstance&, tProcResult& r) { r = value; };
  }

  LoadedApplication app_;
  FakeHandler handler_;
  std::optional<commands::testing::ScopedCommandRunner> runner_;
};

tProcResult Number(double n) {
  tProcResult r;
  r.hasValue = true;
  r.type = kResultNumber;
  r.number = n;
  return r;
}

TEST_F(ErrorHandlerTest, TheHandlersResultDecidesHowTheProcedureGoesOn) {
  tProcResult text;
  text.hasValue = true;
  text.type = kResultText;
  text.text = "0";
  struct Case {
    tProcResult result;
    int32_t handler;
    int16_t report;
  };
  const Case cases[] = {
      {Number(0), kHandlerResume, kReportNextLine},
      {Number(1), kHandlerAbandon, kReportEndRun},
      {Number(2), kHandlerLeave, kReportEndProcedure},
      {Number(0.5), kHandlerResume, kReportNextLine},  // halves go to the even number
      {Number(1.5), kHandlerLeave, kReportEndProcedure},
      {Number(2.5), kHandlerLeave, kReportEndProcedure},
      {Number(7), kHandlerAbandon, kReportEndRun},
      {Number(-1), kHandlerAbandon, kReportEndRun},
      {text, kHandlerAbandon, kReportEndRun},
      {tProcResult{}, kHandlerAbandon, kReportEndRun},  // no value left
  };
  const std::string line = "@ASSIGN Y = 1";
  kb::tError error;
  error.isSet = true;
  error.errorStart = line.c_str() + 8;
  error.errorEnd = error.errorStart;
  error.message = "Unknown variable";
  for (const Case& c : cases) {
    Returns(c.result);
    SetHandler();
    EXPECT_EQ(CallErrorHandler(kq(), "P", "M", "T"), c.handler);
    SetHandler();
    EXPECT_EQ(ReportCommandError(kq(), "P", error), c.report);
  }
  ASSERT_EQ(handler_.calls.size(), 2 * std::size(cases));
  EXPECT_EQ(handler_.calls[0], (std::vector<std::string>{"P", "M", "T"}));
  EXPECT_EQ(handler_.calls[1], (std::vector<std::string>{"P", "Unknown variable", "Y"}));
}

TEST_F(ErrorHandlerTest, TheHandlerIsNotReenteredAndIsSetAgainAfterwards) {
  int16_t inner = -1;
  bool handlerClearedInside = false;
  handler_.body = [&](kq::tKqinstance& k, tProcResult& r) {
    handlerClearedInside = kb::IsEmptyItemId(k.language.errorHandlerId);
    // An error inside the handler goes the ordinary way (an error stop), and
    // the handler changing the field does not stick.
    kb::tError error;
    error.message = "Syntax error";
    inner = ReportCommandError(k, "Handler", error);
    k.language.errorHandlerId = {0, 999, 0};
    r = Number(0);
  };
  SetHandler();
  EXPECT_EQ(CallErrorHandler(kq(), "P", "M", ""), kHandlerResume);
  EXPECT_TRUE(handlerClearedInside);
  EXPECT_EQ(inner, kReportEndRun);
  EXPECT_EQ(handler_.calls.size(), 1u);
  EXPECT_EQ(kq().language.errorHandlerId.b, kFxProcedure);
}

TEST_F(ErrorHandlerTest, AHandlerThatIsNoProcedureAbandons) {
  kq().language.errorHandlerId = {0, kFxCar, 0};
  EXPECT_EQ(CallErrorHandler(kq(), "P", "M", "T"), kHandlerAbandon);
  EXPECT_TRUE(handler_.calls.empty());
  EXPECT_EQ(kq().language.errorHandlerId.b, kFxCar);
}

// Runs ReportCommandError inside an engine pass and gives what the client saw.
std::string ErrorStopOf(kq::tKqinstance& kq, const kb::tError& error, int16_t& status) {
  kq.thread.enginePass = [&](kq::tKqinstance& k) {
    status = ReportCommandError(k, "P", error);
    k.thread.ipc.text.clear();
    return true;
  };
  FakeClient client(kq);
  EXPECT_EQ(client.RunToEnd(), "END,1");  // the pass goes on after the answer
  kq.thread.enginePass = nullptr;
  EXPECT_EQ(client.stops().size(), 1u);
  return client.stops().empty() ? std::string() : client.stops().front();
}

TEST_F(ErrorHandlerTest, WithoutAHandlerTheClientGetsOneErrorStop) {
  const std::string text = "@ASSIGN Y = 1\r\n@REM next";
  kb::tError error;
  error.isSet = true;
  error.errorStart = text.c_str() + 8;  // Y
  error.errorEnd = error.errorStart;
  error.errorNumber = kErrorUnknownVariable;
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
  EXPECT_TRUE(handler_.calls.empty());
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
