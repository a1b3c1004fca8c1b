// DDEINITIATE, DDETERMINATE, DDETIMEOUT, DDEEXEC, DDEPOKE and DDEREQUEST over
// the handler fixture, against a scripted DDE server: the argument syntax,
// connecting (and the default client, which has no DDE service), the
// time-out, what unknown conversations and refused transactions give, how
// requested text is stored, and what a reset and an unload leave.
#include "server/commands/dde_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "server/commands/backend_state.h"
#include "server/commands/dde_conversations.h"
#include "server/engine/lifecycle.h"
#include "server/proclang/expression_common.h"
#include "tests/commands/command_handler_fixture.h"
#include "tests/support/fake_dde.h"
#include "tests/support/object_writer.h"

namespace kq::commands {
namespace {

using testing::CommandHandlerTest;
using testing::Expect;
using Calls = std::vector<std::string>;

constexpr int32_t kDue = 160;

// Extends the shared handler application with one more object, a date, because the request tests
// need a date item as a target. The finished writer goes to the base fixture's constructor, so the
// object is in place before any test declares variables or runs a command.
kq::testing::ApplicationWriter DdeApplication() {
  kq::testing::ApplicationWriter app = testing::HandlerApplication();
  kb::TUSCObject due = kq::testing::NewObject("Due", kb::kValueDate);
  app.AddBlock(kDue, kb::kBlockObject, due.name, kq::testing::ObjectRecordBytes(due),
               kq::testing::ObjectSubKind(kb::kValueDate));
  return app;
}

// Runs each command through the handler fixture while dde_ stands in for the server. No line of
// SetUp installs the fake: constructing the member already makes it the process's DDE client. The
// declared variables c, n, s and b cover a number, a text and a boolean as argument targets.
class DdeCommandsTest : public CommandHandlerTest {
 protected:
  DdeCommandsTest() : CommandHandlerTest(DdeApplication()) {}
  void SetUp() override {
    CommandHandlerTest::SetUp();
    Declare("c", kb::kVarNumber);
    Declare("n", kb::kVarNumber);
    Declare("s", kb::kVarText);
    Declare("b", kb::kVarBoolean);
  }
  void TearDown() override {
    // Conversations are released first, while dde_ still exists, since ending one calls the DDE
    // client. The member is destroyed only after TearDown.
    FreeDdeConversations(kq());
    CommandHandlerTest::TearDown();
  }

  // Opens a conversation with Excel about Sheet1; its handle is in c.
  uint32_t Initiate() {
    // Each call opens a further conversation on the same topic and overwrites c, so a test that
    // needs an earlier handle must keep the returned value. A failed run is only recorded as a
    // test failure; the function then still returns whatever c holds.
    dde_.AddTopic("Excel", "Sheet1");
    EXPECT_TRUE(Run(DdeInitiateCommand, "'Excel', 'Sheet1', c")) << error_.message;
    return static_cast<uint32_t>(Number("c"));
  }
  size_t OpenCount() {
    // Counts the engine's own records by walking the list. The server's view is held separately in
    // dde_.open, and the two need checking apart when a disconnect fails.
    const auto& list = Backends(kq()).ddeConversations;
    return static_cast<size_t>(std::distance(list.begin(), list.end()));
  }

  // A new fake comes with each test, so the call log starts empty and the first handle it gives is
  // 7 again.
  kq::testing::FakeDde dde_;
};

TEST(DdeDefaultClientTest, WithoutADdeServiceNoConversationStarts) {
  tKqinstance kq;
  InitDdeConversations(kq);
  // Starts at a value that is no result, so the later check for 0 proves that a failed connect
  // clears its output.
  uint32_t conversation = 99;
  EXPECT_FALSE(DdeConnectTo(kq, conversation, "Excel", "Sheet1"));
  EXPECT_EQ(conversation, 0u);
  EXPECT_EQ(Backends(kq).ddeInstance, 0u);
  EXPECT_TRUE(Backends(kq).ddeConversations.empty());
  FreeDdeConversations(kq);
}

TEST_F(DdeCommandsTest, TheDefaultClientGives239) {
  // Without the fixture's fake the process's own client serves, which has no
  // DDE service.
  platform::SetDdeClient(nullptr);
  // The 5 must survive the failure: DdeConnectTo sets its own output to 0, but the command stores
  // a handle in the target only after a successful connect.
  SetNumber("c", 5);
  Check(DdeInitiateCommand, {"'Excel','Sheet1',c", kErrDdeInitiate, ""});
  EXPECT_EQ(error_.message, "Cannot initiate DDE conversation");
  EXPECT_EQ(Number("c"), 5);
  EXPECT_EQ(OpenCount(), 0u);
  // The fake goes back before its log is read, and teardown then runs with it installed. The empty
  // log shows that not even an Initialize reached it meanwhile.
  platform::SetDdeClient(&dde_);
  EXPECT_TRUE(dde_.calls.empty());
}

TEST_F(DdeCommandsTest, InitiateArguments) {
  dde_.AddTopic("Excel", "Sheet1");
  // The third value is the place the error points at: for a missing argument that is the last one
  // present. Names are evaluated as expressions, so 'Sheet' + 9 asks for Sheet9 and fails, while
  // 'Sheet' + 1 matches the topic. The order of the rows matters, because the last three open
  // conversations whose handles are checked below.
  const Expect cases[] = {
      {"'Excel'", proclang::kErrSyntax, "'Excel'"},
      {" 'Excel', 'Sheet1' ", proclang::kErrSyntax, "'Sheet1'"},
      {"'Excel', 'Sheet1', Nowhere", proclang::kErrUnknownVariable, "Nowhere"},
      {"'Excel', 'Sheet1', s", proclang::kErrInvalidType, "s"},
      {"'Excel', 'Sheet1', Car", proclang::kErrInvalidType, "Car"},
      {"'Excel', 'Sheet' + 9, c", kErrDdeInitiate, ""},  // no such topic
      {"'Ex' + 'cel', 'Sheet' + 1, c", 0, ""},
      {"'Excel', 'Sheet1', Size", 0, ""},
      {"'Excel', 'Sheet1', Nums[2]", 0, ""},
  };
  for (const Expect& c : cases) Check(DdeInitiateCommand, c);
  // The three successful rows get 7, 8 and 9 in order; the refused Sheet9 before them used up no
  // handle. An object and an array element take a handle just as a variable does.
  EXPECT_EQ(Number("c"), 7);
  EXPECT_EQ(Number("Size"), 8);
  EXPECT_EQ(Number("Nums[2]"), 9);
  EXPECT_EQ(OpenCount(), 3u);
  EXPECT_EQ(Backends(kq()).ddeConversations.front().handle, 9u);  // newest first
}

TEST_F(DdeCommandsTest, AServiceIsAskedUpToFiftyTimes) {
  struct Case {
    const char* service;
    int answerFrom;
    bool connects;
    int attempts;
  };
  // answerFrom is the attempt at which the fake begins to accept. Success at 50 and failure at 51
  // fix the limit from both sides: Late is asked 50 times and its conversation stays 0.
  const Case cases[] = {{"First", 1, true, 1},
                        {"Third", 3, true, 3},
                        {"Fiftieth", 50, true, 50},
                        {"Late", 51, false, 50}};
  for (const Case& c : cases) {
    dde_.AddTopic(c.service, "T", c.answerFrom);
    // The fake's counter runs on across connects, so it is cleared to count this row alone.
    dde_.connectAttempts = 0;
    uint32_t conversation = 0;
    EXPECT_EQ(DdeConnectTo(kq(), conversation, c.service, "T"), c.connects) << c.service;
    EXPECT_EQ(dde_.connectAttempts, c.attempts) << c.service;
    EXPECT_EQ(conversation != 0, c.connects) << c.service;
  }
  // One client instance serves every conversation; a name holding a zero
  // byte would reach the service cut short and is refused.
  uint32_t conversation = 0;
  dde_.connectAttempts = 0;
  // The explicit length 7 keeps the zero byte and the x. Cut at the zero the name would be First,
  // a service that answers at once, so the refusal can only come from the check on the name.
  EXPECT_FALSE(DdeConnectTo(kq(), conversation, std::string("First\0x", 7), "T"));
  EXPECT_EQ(dde_.connectAttempts, 0);
  EXPECT_EQ(std::count(dde_.calls.begin(), dde_.calls.end(), "Initialize"), 1);
}

TEST_F(DdeCommandsTest, TimeoutIsTruncatedAndHeldToItsRange) {
  const uint32_t c = Initiate();
  dde_.items["R1C1"] = "1";
  ASSERT_TRUE(Run(DdeRequestCommand, "c, 'R1C1', n"));
  // The log entry carries handle, item and time-out, which makes the default of 5000 visible
  // before any DDETIMEOUT has run.
  EXPECT_EQ(dde_.calls.back(), "Request " + std::to_string(c) + " R1C1 5000");

  struct Case {
    const char* arguments;
    uint32_t timeout;
  };
  // Fractions are cut towards zero, so 2500.9 gives 2500 and -0.5 gives 0. Negative values are
  // held at 0 and large ones at kMaxDdeTimeoutMs, which 4294967295 therefore never passes. The
  // last row must leave 3000, because the failing command after the loop is checked against it.
  const Case cases[] = {
      {"2500", 2500},
      {"2500.9", 2500},
      {"0", 0},
      {"-0.5", 0},
      {"-1", 0},
      {"4294967294", kMaxDdeTimeoutMs},
      {"1E12", kMaxDdeTimeoutMs},
      {"4294967295", kMaxDdeTimeoutMs},
      {"1000 * 3 + 0.5", 3000},
  };
  for (const Case& k : cases) {
    ASSERT_TRUE(Run(DdeTimeoutCommand, k.arguments)) << k.arguments << ": " << error_.message;
    EXPECT_EQ(Backends(kq()).ddeTimeout, k.timeout) << k.arguments;
  }
  EXPECT_FALSE(Run(DdeTimeoutCommand, "'soon' +"));  // the evaluator's error
  EXPECT_EQ(Backends(kq()).ddeTimeout, 3000u);

  // The conversation was opened while 5000 was in force. All three kinds of transaction now carry
  // 2500, so the time-out is read at each transaction and not fixed at connecting.
  ASSERT_TRUE(Run(DdeTimeoutCommand, "2500"));
  ASSERT_TRUE(Run(DdeRequestCommand, "c, 'R1C1', n"));
  ASSERT_TRUE(Run(DdePokeCommand, "c, 'R1C1', 'x'"));
  ASSERT_TRUE(Run(DdeExecCommand, "c, '[Calc]'"));
  const std::string h = std::to_string(c);
  EXPECT_EQ(Calls(dde_.calls.end() - 3, dde_.calls.end()),
            (Calls{"Request " + h + " R1C1 2500", "Poke " + h + " R1C1 2500 x",
                   "Execute " + h + " 2500 [Calc]"}));

  // A reset keeps the time-out; a new load starts again from 5000.
  ResetEngineModules(kq());
  EXPECT_EQ(Backends(kq()).ddeTimeout, 2500u);
  InitDdeConversations(kq());
  EXPECT_EQ(Backends(kq()).ddeTimeout, 5000u);
}

TEST_F(DdeCommandsTest, ConversationsNeverOpenedReachNoServer) {
  const uint32_t c = Initiate();
  dde_.items["R1C1"] = "1";
  // Drops the entries made by Initiate, so that the empty log at the end speaks for the loop
  // alone.
  dde_.calls.clear();
  // Covers a plausible number, zero, a negative, one far beyond 32 bits and the handle right after
  // the open one. None may be mistaken for the open conversation, and terminating any of them is
  // no error.
  for (const std::string& handle :
       std::vector<std::string>{"12345", "0", "-7", "1E20", std::to_string(c + 1)}) {
    Check(DdeExecCommand, {(handle + ", 'cmd'").c_str(), kErrDdeExec, ""});
    EXPECT_EQ(error_.message, "Error during DDEexec");
    Check(DdePokeCommand, {(handle + ", 'R1C1', 'x'").c_str(), kErrDdePoke, ""});
    EXPECT_EQ(error_.message, "Error during DDEpoke");
    Check(DdeRequestCommand, {(handle + ", 'R1C1', n").c_str(), kErrDdeRequest, ""});
    EXPECT_EQ(error_.message, "Error during DDErequest");
    Check(DdeTerminateCommand, {handle.c_str(), 0, ""});
  }
  EXPECT_TRUE(dde_.calls.empty()) << ::testing::PrintToString(dde_.calls);
  EXPECT_EQ(OpenCount(), 1u);
  // The handle's fraction is cut off.
  ASSERT_TRUE(Run(DdeExecCommand, std::to_string(c) + ".9, 'cmd'"));
}

TEST_F(DdeCommandsTest, PokeAndExecuteReportWhatTheServerDid) {
  const uint32_t c = Initiate();
  dde_.readOnlyItems = {"Total"};
  dde_.refusedCommands = {"[Crash]"};
  // A refused transaction reports the command's own error with no place, whereas a missing
  // argument is a syntax error that points at the last argument given.
  const Expect pokes[] = {
      {"c, 'R1C1', 'a' + 'b'", 0, ""},
      {"c, 'Total', '9'", kErrDdePoke, ""},
      {"c, 'R1C1'", proclang::kErrSyntax, "'R1C1'"},
      {"c", proclang::kErrSyntax, "c"},
  };
  for (const Expect& p : pokes) Check(DdePokeCommand, p);
  EXPECT_EQ(dde_.items["R1C1"], std::string("ab", 3));  // sent with its zero byte
  EXPECT_EQ(dde_.items.count("Total"), 0u);

  // The comma inside the quoted command does not split the arguments. Without the separating comma
  // the place is the whole argument text.
  const Expect commands[] = {
      {"c, '[Open(\"a,b\")]'", 0, ""},
      {"c, '[Crash]'", kErrDdeExec, ""},
      {"c '[Calc]'", proclang::kErrSyntax, "c '[Calc]'"},
  };
  for (const Expect& e : commands) Check(DdeExecCommand, e);
  // The syntax error in the last row sent nothing, so the refused command is still the newest
  // entry.
  EXPECT_EQ(dde_.calls.back(), "Execute " + std::to_string(c) + " 5000 [Crash]");
  EXPECT_EQ(OpenCount(), 1u);  // a failed command leaves the conversation open
}

TEST_F(DdeCommandsTest, TerminatingTwice) {
  const uint32_t c = Initiate();
  ASSERT_TRUE(Run(DdeTerminateCommand, "c"));
  EXPECT_EQ(OpenCount(), 0u);
  EXPECT_EQ(dde_.calls.back(), "Disconnect " + std::to_string(c));
  const size_t calls = dde_.calls.size();
  ASSERT_TRUE(Run(DdeTerminateCommand, "c"));  // not open any more: nothing happens
  EXPECT_EQ(dde_.calls.size(), calls);
  // The function underneath returns false for a handle that is not open; the command treats the
  // same case as success.
  EXPECT_FALSE(DdeDisconnectConversation(kq(), c));
  EXPECT_FALSE(Run(DdeTerminateCommand, "7 +"));

  // A disconnection the server fails still ends the conversation here.
  const uint32_t d = Initiate();
  dde_.failDisconnects = true;
  EXPECT_FALSE(DdeDisconnectConversation(kq(), d));
  EXPECT_FALSE(IsDdeConversation(kq(), d));
}

TEST_F(DdeCommandsTest, RequestedTextIsStoredAsTheTargetAsks) {
  Initiate();
  struct Case {
    const char* target;
    std::string data;
    int32_t error;
    std::string text;  // the target's text afterwards ("" none expected)
    double number;     // or its number (-999 when none)
  };
  // For a number a trailing line end is ignored, but empty data, a lone line end or a decimal
  // comma is an error. Text is kept as sent up to the first zero byte, so ab, zero, cd gives ab. A
  // list object drops the line end and must know the value: Blue is selected, Purple refused.
  const Case cases[] = {
      {"n", "12.5\r\n", 0, "", 12.5},
      {"n", "12,5", kErrDdeReturnedData, "", -999},
      {"n", "", kErrDdeReturnedData, "", -999},
      {"n", "\r\n", kErrDdeReturnedData, "", -999},
      {"n", "1e3", 0, "", 1000},
      {"s", "abc\r\n", 0, "abc\r\n", -999},  // text keeps its line end
      {"s", std::string("ab\0cd", 5), 0, "ab", -999},
      {"Note", "memo\r\n", 0, "memo\r\n", -999},
      {"Size", "7\r\n", 0, "", 7},
      {"Size", "seven", kErrDdeReturnedData, "", -999},
      {"Nums[3]", "3.5\n", 0, "", 3.5},
      {"Car", "Blue\r\n", 0, "Blue", -999},
      {"Car", "Purple", kErrDdeReturnedData, "", -999},
      // A date item is numeric first: it takes a day number, not a date text.
      {"Due", "45650\r\n", 0, "", 45650},
      {"Due", "24/12/2024", kErrDdeReturnedData, "", -999},
      {"b", "yes", 0, "", -999},         // neither text, number, list nor date
      {"Electric", "yes", 0, "", -999},  // nor this
  };
  for (const Case& c : cases) {
    dde_.items["Cell"] = c.data;
    // Resets n so that a request that stored nothing cannot pass on the number left by an earlier
    // row.
    if (std::string(c.target) == "n") SetNumber("n", -999);
    const std::string arguments = std::string("c, 'Cell', ") + c.target;
    const bool ok = Run(DdeRequestCommand, arguments);
    SCOPED_TRACE(arguments + " <- " + ::testing::PrintToString(c.data));
    if (c.error != 0) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error_.errorNumber, c.error);
      EXPECT_EQ(error_.message, "Error in returned data");
      EXPECT_EQ(Place(), c.target);
      continue;
    }
    EXPECT_TRUE(ok) << error_.message;
    // Rows with neither text nor number, such as those for b and Electric, check only that the
    // command succeeds.
    if (!c.text.empty()) {
      EXPECT_EQ(Text(c.target), c.text);
    }
    if (c.number != -999) {
      EXPECT_EQ(Number(c.target), c.number);
    }
  }
}

TEST_F(DdeCommandsTest, RequestArgumentsAndFailures) {
  Initiate();
  dde_.items["Cell"] = "1";
  const Expect cases[] = {
      {"c", proclang::kErrSyntax, "c"},
      {"c, 'Cell'", proclang::kErrSyntax, "'Cell'"},
      {"c, 'Cell', Nowhere", proclang::kErrUnknownVariable, "Nowhere"},
      {"c, 'Empty', n", kErrDdeRequest, ""},  // no data
      {"c, 'Cell', n", 0, ""},
  };
  for (const Expect& c : cases) Check(DdeRequestCommand, c);
  // An unknown target is found out before anything is asked of the server.
  EXPECT_EQ(std::count_if(dde_.calls.begin(), dde_.calls.end(),
                          [](const std::string& call) { return call.starts_with("Request"); }),
            2);
}

TEST_F(DdeCommandsTest, DataWithoutAZeroByteAreReadToTheRoomGiven) {
  Initiate();
  dde_.items["Big"] = std::string(70000, 'x');  // no terminator anywhere
  ASSERT_TRUE(Run(DdeRequestCommand, "c, 'Big', s"));
  EXPECT_EQ(Text("s"), std::string(kDdeRequestMax, 'x'));

  std::string text;
  dde_.items["Tiny"] = "abcdef";
  // With room for 3 bytes abcdef comes back as abc, and being cut short still counts as success.
  EXPECT_TRUE(DdeRequestItem(kq(), static_cast<uint32_t>(Number("c")), "Tiny", 3, text));
  EXPECT_EQ(text, "abc");
  EXPECT_FALSE(
      DdeRequestItem(kq(), static_cast<uint32_t>(Number("c")), std::string("Ti\0ny", 5), 3, text));
}

TEST_F(DdeCommandsTest, ResetDisconnectsEveryConversationAndUnloadReleasesTheInstance) {
  const uint32_t first = Initiate();
  const uint32_t second = Initiate();
  ASSERT_NE(first, second);
  ResetEngineModules(kq());
  EXPECT_EQ(OpenCount(), 0u);
  EXPECT_TRUE(dde_.open.empty());
  // New conversations go to the front of the list and are ended from there, so the second is
  // disconnected before the first.
  EXPECT_EQ(Calls(dde_.calls.end() - 2, dde_.calls.end()),
            (Calls{"Disconnect " + std::to_string(second), "Disconnect " + std::to_string(first)}));
  EXPECT_EQ(Backends(kq()).ddeInstance, 1u);  // kept for the next run

  dde_.failDisconnects = true;
  Initiate();
  Initiate();
  // The result is false because the server fails the disconnects, yet the walk goes on and both
  // records are dropped.
  EXPECT_FALSE(DisconnectAllDde(kq()));
  EXPECT_EQ(OpenCount(), 0u);

  Initiate();
  // Disconnects still fail here, and the unload nevertheless empties the list, releases instance 1
  // as its last call and sets the stored instance to 0.
  FreeDdeConversations(kq());
  EXPECT_EQ(OpenCount(), 0u);
  EXPECT_EQ(dde_.calls.back(), "Uninitialize 1");
  EXPECT_EQ(Backends(kq()).ddeInstance, 0u);
}

}  // namespace
}  // namespace kq::commands
