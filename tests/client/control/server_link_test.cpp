#include "client/control/base/server_link.h"

#include <gtest/gtest.h>

#include "platform/dispatch.h"
#include "tests/client/control/control_fixture.h"

namespace bremox::control {
namespace {

using bremox::testing::ControlTest;
using kq::platform::OleException;

class ServerLinkTest : public ControlTest {};

TEST_F(ServerLinkTest, CallsTheEngineByNameWithInOutArguments) {
  model().values["Colour"] = "\"Red\"";
  model().reports["Summary"] = {"text", "Title", "OK"};
  ServerLink link = ServerLink::CreateByProgId();
  EXPECT_EQ(link.InterfaceVersion(), 10);
  link.SetClientVersion(10);
  EXPECT_EQ(model().clientVersion, 10);
  std::string value = "old";
  EXPECT_EQ(link.GetValue("Colour", value), 0);
  EXPECT_EQ(value, "\"Red\"");
  EXPECT_EQ(link.GetValue("Missing", value), -20);
  std::string text, title, params;
  EXPECT_EQ(link.GetReportInfo("Summary", text, title, params), 0);
  EXPECT_EQ(title, "Title");
  int32_t count = -1;
  model().configLines = {"a", "b", "c"};
  EXPECT_EQ(link.GetConfigLines(false, count), 0);
  EXPECT_EQ(count, 3);
  std::string reply;
  EXPECT_EQ(link.Run("ACTION=OK", reply), 0);
  EXPECT_EQ(reply, "END,1");
  // Text is Windows-1252 on both sides: the euro sign survives the trip.
  EXPECT_EQ(link.SetValue("Price", "\"\x80 5\""), 0);
  EXPECT_EQ(model().values["Price"], "\"\x80 5\"");
  EXPECT_EQ(model().calls,
            (std::vector<std::string>{"InterfaceVersion()", "ClientVersion(= 10)",
                                      "GetValue(Colour, old)", "GetValue(Missing, \"Red\")",
                                      "GetReportInfo(Summary, , , )", "GetConfigLines(false, -1)",
                                      "Run(ACTION=OK, )", "SetValue(Price, \"\x80 5\")"}));
}

TEST_F(ServerLinkTest, CountsCallsAcrossCopies) {
  ServerLink link = ServerLink::CreateByProgId();
  ServerLink copy = link;
  std::string v;
  link.GetSystemItem("VERSION", v);
  copy.GetSystemItem("VERSION", v);
  copy.UnloadApplication();
  EXPECT_EQ(link.CallCount(), 3u);
  EXPECT_EQ(link.CallCount("GetSystemItem"), 2u);
  EXPECT_EQ(copy.CallCount("Run"), 0u);
}

TEST_F(ServerLinkTest, ScriptedStatusesAndFailures) {
  ServerLink link = ServerLink::CreateByProgId();
  model().status["DoProcedure2"] = -17;
  EXPECT_EQ(link.DoProcedure2("@x"), -17);
  model().failure["Run"] = kq::platform::E_FAIL;
  std::string reply;
  try {
    link.Run("ACTION=OK", reply);
    FAIL() << "no error";
  } catch (const OleException& e) {
    EXPECT_EQ(e.code(), kq::platform::E_FAIL);
    EXPECT_STREQ(e.what(), "Run failed");
  }
}

TEST_F(ServerLinkTest, AnUnassignedLinkRaises) {
  ServerLink none;
  std::string v;
  EXPECT_FALSE(none.IsAssigned());
  EXPECT_THROW(none.GetValue("x", v), OleException);
}

// The fake refuses what the engine's interface refuses, so a misspelt member
// or a by-value in-out argument fails a test.
TEST_F(ServerLinkTest, TheFakeChecksCallsAgainstTheInterface) {
  ServerLink link = ServerLink::CreateByProgId();
  kq::platform::IDispatch* engine = link.object();
  EXPECT_THROW(kq::platform::InvokeByName(engine, "GetValu", kq::platform::DISPATCH_METHOD, {}),
               OleException);
  using kq::platform::Variant;
  EXPECT_THROW(kq::platform::InvokeByName(engine, "GetValue", kq::platform::DISPATCH_METHOD,
                                          {Variant::FromString("a"), Variant::FromString("b")}),
               OleException);
  EXPECT_THROW(kq::platform::InvokeByName(engine, "SetValue", kq::platform::DISPATCH_METHOD,
                                          {Variant::FromString("a")}),
               OleException);
  EXPECT_EQ(model().violations,
            (std::vector<std::string>{"unknown member GetValu",
                                      "GetValue: Value must be passed by reference",
                                      "SetValue: expected 2 arguments, got 1"}));
  model().violations.clear();
}

}  // namespace
}  // namespace bremox::control
