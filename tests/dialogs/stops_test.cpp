// The stops of the run protocol as the client sees them, what each sender
// makes of the reply, the callback route, the watchdog and report files.
#include "server/dialogs/stops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/dispatch.h"
#include "platform/whole_files.h"
#include "server/com/app_loader.h"
#include "server/dialogs/watchdog.h"
#include "server/engine/instance.h"
#include "server/kb/items/item_table.h"
#include "server/kb/runtime/callback_stack.h"
#include "server/kb/runtime/engine_thread.h"
#include "server/kb/store/report_block.h"
#include "tests/support/fake_client.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/temp_dir.h"

namespace kq::dialogs {
namespace {

using namespace kq::testing;

// The items of the fixture application that the senders are called with. The stops carry names and
// not ids: kCar appears as "Car", kProcedure as "Recalculate".
constexpr kb::TItemId kCar{0, kFxCar, 0};
constexpr kb::TItemId kSize{0, kFxSize, 0};
constexpr kb::TItemId kProcedure{0, kFxProcedure, 0};
constexpr kb::TItemId kOrder{0, kFxDialog, 0};
constexpr kb::TItemId kSummary{0, kFxReport, 0};
// Stands for no item. In a stop it leaves its field empty but keeps the comma, as in
// "SINGLESTEP,Car,,Recalculate,".
constexpr kb::TItemId kNone{};

// A client callback object that records its RunCallBack calls.
struct CallbackCall {
  int32_t kind;
  std::string text;
  // Tells whether the text came by reference, which lets the callback write a new text back to the
  // sender.
  bool byReference;
};

// The calls are kept in a shared vector outside the object, because the object itself is handed
// over to the engine inside a Variant. The method holds its own share, so the vector lives as long
// as either side needs it.
class RecordingCallback : public platform::DispatchObject {
 public:
  explicit RecordingCallback(std::shared_ptr<std::vector<CallbackCall>> calls) {
    AddMethod("RunCallBack", [calls](std::vector<platform::Variant>& args) {
      if (args.size() != 2) throw platform::OleException(platform::DISP_E_BADPARAMCOUNT, "two");
      // Recorded before the write-back below, which replaces the argument with "x". In the other
      // order each text passed by reference would be noted as "x".
      calls->push_back({static_cast<int32_t>(platform::VariantToDouble(args[0])),
                        platform::VariantToString(args[1]), args[1].IsByRef()});
      if (args[1].IsByRef()) platform::AssignByRef(args[1], platform::Variant::FromString("x"));
      return platform::Variant();
    });
  }
};

// Loads a small application for each test and gives the tests a way to run senders on the engine
// thread with scripted replies.
class StopsTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps gtest from running the test body, so no test works on an
  // application that did not load.
  void SetUp() override { ASSERT_EQ(app_.status(), com::kLoadOk); }
  // Also runs after a failed test, so callback objects that a test left on the stack are removed
  // here. The engine thread is stopped while app_ still exists, since members are destroyed only
  // after TearDown.
  void TearDown() override {
    kb::EmptyCallbackStack(kq());
    kb::StopEngineThread(kq());
  }
  kq::tKqinstance& kq() { return app_.kq(); }

  // Runs body as one pass of the engine, answers its stops from replies and returns the stops as
  // the client saw them. The pass has to finish with "END,1". By then body has returned, so
  // variables that it captured by reference can be read safely afterwards by the caller.
  std::vector<std::string> StopsOf(const std::function<void(kq::tKqinstance&)>& body,
                                   std::vector<std::string> replies = {}) {
    PassOutcome pass = RunOnEngine(kq(), body, std::move(replies));
    EXPECT_EQ(pass.end, "END,1");
    return pass.stops;
  }

  // Refers to the definition that the application itself uses, so changes made through it are seen
  // by the next SendReportStop.
  kb::TReportBlock& SummaryDefinition() {
    kb::TReportBlock* block = kb::GetDefinitionBlockById(kq(), kSummary);
    EXPECT_NE(block, nullptr);
    return *block;
  }
  void RenameSummary(const std::string& name) {
    // Changes the item's name and not its id, so kSummary still finds the report afterwards.
    for (kb::TItemEntry& entry : kb::Items(kq()).items)
      if (entry.id.b == kFxReport) entry.name = name;
  }

  LoadedApplication app_;
};

// Each sender's stop and what it makes of the client's reply.
TEST_F(StopsTest, EverySenderWritesItsStopAndReadsItsReply) {
  // The help stop takes its file name from here: "HELP,app.hlp,42".
  kq().dialogs.helpFile = "app.hlp";
  // One sender with one scripted reply. Results of different types are turned into text so that a
  // single table can hold them all.
  struct Case {
    std::string name;
    std::function<std::string(kq::tKqinstance&)> send;  // the sender's result as text
    std::string reply;
    std::string stop;
    std::string result;
  };
  auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
  auto chosen = [](kq::tKqinstance& k, uint8_t mode, std::string_view file) {
    // Starts with a text that must not survive: the expected "false:" has nothing behind the
    // colon, so a sender that gives no choice must also empty the name.
    std::string name = "stale";
    const bool ok = SendFileSelectStop(k, mode, file, "Pick \"one\"", "c:\\docs\\", "*.txt", name);
    return std::string(ok ? "true:" : "false:") + name;
  };
  auto step = [](kq::tKqinstance& k, std::string_view line, size_t length) {
    // Starts as true, so the result "run" shows that the sender itself cleared it.
    bool single = true;
    SendSingleStepStop(k, kCar, kNone, kProcedure, line, length, single);
    return std::string(single ? "step" : "run");
  };
  // A reply is a word or a number: BACK reads as 5, EXIT as 11 and OK as 0, while 256 and 267 come
  // through whole and so need more than 8 bits. In a file choice only the first comma separates,
  // so "c:\a,b.txt" stays one name. File and single step stops put their texts in quotes and
  // double the quotes inside; a pause text is written as it is, commas included.
  const std::vector<Case> cases = {
      {"pause back", [&](auto& k) { return flag(SendPauseStop(k, "Wait, please")); }, "ACTION=BACK",
       "PAUSE,Wait, please", "true"},
      {"pause exit", [&](auto& k) { return flag(SendPauseStop(k, "x")); }, "ACTION=EXIT", "PAUSE,x",
       "false"},
      {"report", [](auto& k) { return std::to_string(SendReportStop(k, kSummary)); }, "ACTION=BACK",
       "REPORT,Summary", "5"},
      {"report 16 bits", [](auto& k) { return std::to_string(SendReportStop(k, kSummary)); },
       "ACTION=256", "REPORT,Summary", "256"},
      {"dialog", [](auto& k) { return std::to_string(SendDialogStop(k, kOrder, kSize, kNone)); },
       "ACTION=267", "DIALOG,Order,Size,NORMAL,", "267"},
      {"dialog for one item",
       [](auto& k) { return std::to_string(SendDialogStop(k, kOrder, kNone, kSize)); }, "ACTION=OK",
       "DIALOG,Order,,SINGLE,Size", "0"},
      {"display hierarchy",
       [](auto& k) {
         // An item is passed, yet the expected stop has nothing after its comma.
         return std::to_string(SendDispConfigStop(k, {0, kFxHierarchy, 0}));
       },
       "ACTION=EXIT", "DISPCONFIG,", "11"},
      {"display exposed", [](auto& k) { return std::to_string(SendDispExposedStop(k)); },
       "ACTION=OK", "DISPEXPOSED,", "0"},
      {"help", [&](auto& k) { return flag(SendHelpStop(k, 42)); }, "ACTION=OK", "HELP,app.hlp,42",
       "true"},
      {"help cancelled", [&](auto& k) { return flag(SendHelpStop(k, -1)); }, "ACTION=EXIT",
       "HELP,app.hlp,-1", "false"},
      {"file chosen", [&](auto& k) { return chosen(k, 1, "old \"a\".txt"); },
       "ACTION=FSELECT_OK,c:\\a,b.txt",
       "FSELECT,1,\"old \"\"a\"\".txt\",\"Pick \"\"one\"\"\",\"c:\\docs\\\",\"*.txt\"",
       "true:c:\\a,b.txt"},
      {"file: OK is no choice", [&](auto& k) { return chosen(k, 2, ""); }, "ACTION=OK",
       "FSELECT,2,\"\",\"Pick \"\"one\"\"\",\"c:\\docs\\\",\"*.txt\"", "false:"},
      {"file: empty choice", [&](auto& k) { return chosen(k, 2, ""); }, "ACTION=FSELECT_OK",
       "FSELECT,2,\"\",\"Pick \"\"one\"\"\",\"c:\\docs\\\",\"*.txt\"", "false:"},
      {"file cancelled", [&](auto& k) { return chosen(k, 2, ""); }, "ACTION=EXIT",
       "FSELECT,2,\"\",\"Pick \"\"one\"\"\",\"c:\\docs\\\",\"*.txt\"", "false:"},
      {"single step with a line", [&](auto& k) { return step(k, "Size = \"1\"", 10); },
       "ACTION=STEP", "SINGLESTEP,Car,,Recalculate,\"Size = \"\"1\"\"\"", "step"},
      {"single step, part of a line", [&](auto& k) { return step(k, "Size = 1", 4); }, "ACTION=17",
       "SINGLESTEP,Car,,Recalculate,\"Size\"", "step"},
      {"single step, length past the line", [&](auto& k) { return step(k, "ab", 500); },
       "ACTION=RUN", "SINGLESTEP,Car,,Recalculate,\"ab\"", "run"},
      {"single step without a line", [&](auto& k) { return step(k, "", 0); }, "ACTION=OK",
       "SINGLESTEP,Car,,Recalculate,", "run"},
      {"single step, zero length", [&](auto& k) { return step(k, "abc", 0); }, "ACTION=STEP",
       "SINGLESTEP,Car,,Recalculate,", "step"},
      {"debug, blank caption", [](auto& k) { return SendDebugStop(k, "x = 1", "  "), ""; },
       "ACTION=EXIT", "DEBUG,x = 1", ""},
      {"debug, no caption", [](auto& k) { return SendDebugStop(k, "x = 1"), ""; }, "",
       "DEBUG,x = 1", ""},
      {"debug with a caption", [](auto& k) { return SendDebugStop(k, "x = 1", "Info"), ""; }, "",
       "DEBUG,x = 1\x07Info", ""},
      {"message", [](auto& k) { return SendMessageStop(k, "Done, 3 left"), ""; }, "",
       "MESSAGE,Done, 3 left", ""},
      {"error", [](auto& k) { return SendErrorStop(k, "Bad value"), ""; }, "", "Error,Bad value",
       ""},
      {"runtime error", [](auto& k) { return SendRuntimeErrorStop(k, "Bad value"), ""; }, "",
       "ERROR,Bad value", ""},
      {"watchdog", [&](auto& k) { return flag(SendWatchdogStop(k)); }, "ACTION=OK", "WATCHDOG",
       "true"},
      {"watchdog ended", [&](auto& k) { return flag(SendWatchdogStop(k)); }, "ACTION=EXIT",
       "WATCHDOG", "false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string result;
    const std::vector<std::string> stops =
        StopsOf([&](kq::tKqinstance& k) { result = c.send(k); }, {c.reply});
    // Compared as a list, so a sender that stops twice, or not at all, fails as well as one that
    // writes a wrong text.
    EXPECT_EQ(stops, std::vector<std::string>{c.stop});
    EXPECT_EQ(result, c.result);
  }
}

// Without a client to ask (no pass running) nothing is sent and the empty
// reply reads as OK, or as EXIT from client version 4.
TEST_F(StopsTest, WithoutAClientTheReplyIsEmpty) {
  // The two versions on either side of the change: 3 still reads the empty reply as OK, 4 reads it
  // as EXIT.
  for (int32_t version : {3, 4}) {
    SCOPED_TRACE(version);
    kq().server.clientVersion = version;
    const bool exit = version >= 4;
    // A pause returns true to go on, so EXIT turns into false. The watchdog below follows the same
    // rule.
    EXPECT_EQ(SendPauseStop(kq(), "x"), !exit);
    EXPECT_EQ(SendReportStop(kq(), kSummary), exit ? kActionExit : kActionOk);
    EXPECT_EQ(SendDialogStop(kq(), kOrder, kNone, kNone), exit ? kActionExit : kActionOk);
    EXPECT_EQ(SendWatchdogStop(kq()), !exit);
    std::string file = "stale";
    // Gives false for both versions, since neither OK nor EXIT is a choice of a file. The old name
    // is cleared here too.
    EXPECT_FALSE(SendFileSelectStop(kq(), 1, "a", "b", "c", "d", file));
    EXPECT_EQ(file, "");
    bool single = true;
    SendSingleStepStop(kq(), kNone, kNone, kNone, "", 0, single);
    EXPECT_FALSE(single);
  }
}

// A stop raised while another is waiting for the client reaches nobody: it
// is not answered in the client's name.
TEST_F(StopsTest, AStopRaisedWhileAnotherWaitsIsNotConfirmed) {
  // From version 4 an empty reply reads as EXIT, which is why the inner pause below returns false.
  kq().server.clientVersion = 10;
  // Set by hand because the test has to act while the pass is halted at its stop; StopsOf would
  // return only at the end of the pass. Returning true leads to the "END,1" expected below.
  kq().thread.enginePass = [](kq::tKqinstance& k) {
    SendPauseStop(k, "outer");
    k.thread.ipc.text.clear();
    return true;
  };
  // The first step starts the pass and comes back with its first stop. From here until the next
  // step the engine waits for the answer to "outer".
  ASSERT_EQ(kb::RunEngineStep(kq(), ""), "PAUSE,outer");
  // A procedure run on the caller's thread meanwhile asks for a file.
  std::string file = "stale";
  EXPECT_FALSE(SendFileSelectStop(kq(), 1, "a", "b", "c", "d", file));
  EXPECT_EQ(file, "");
  EXPECT_FALSE(SendPauseStop(kq(), "inner"));  // EXIT: no client saw it
  // The answer still belongs to the outer pause, which lets the pass finish. The two inner stops
  // have neither used it up nor sent anything of their own.
  EXPECT_EQ(kb::RunEngineStep(kq(), "ACTION=OK"), "END,1");
  // Removes the test's pass, so a later step on this instance would not run it again.
  kq().thread.enginePass = nullptr;
}

// While a callback object is registered the dialog, debug and error stops
// call its RunCallBack; every other stop goes to the client as usual.
TEST_F(StopsTest, TheCallbackRouteTakesDialogDebugAndErrors) {
  auto calls = std::make_shared<std::vector<CallbackCall>>();
  // A plain text at the bottom of the stack, which could not be called. The object pushed after it
  // is on top and receives the calls.
  kb::PushCallbackVariant(kq(), platform::Variant::FromString("below"));
  kb::PushCallbackVariant(kq(), platform::Variant::FromDispatch(new RecordingCallback(calls)));
  // A value that is neither OK nor EXIT, so the check below shows that the sender's result was
  // stored.
  uint16_t dialogAction = 99;
  const std::vector<std::string> stops = StopsOf(
      [&](kq::tKqinstance& k) {
        dialogAction = SendDialogStop(k, kOrder, kSize, kNone);
        SendDebugStop(k, "x = 1", "Info");
        SendDebugStop(k, "y = 2", " ");
        SendErrorStop(k, "Bad value");
        SendRuntimeErrorStop(k, "Bad line");
        SendMessageStop(k, "still a stop");
        SendPauseStop(k, "so is this");
      },
      {"ACTION=EXIT"});
  // The dialog, the two debug and the two error stops are missing here because the callback took
  // them.
  EXPECT_EQ(stops, (std::vector<std::string>{"MESSAGE,still a stop", "PAUSE,so is this"}));
  // The callback returns an empty Variant, and the dialog's action then reads as OK.
  EXPECT_EQ(dialogAction, kActionOk);
  struct Expected {
    int32_t kind;
    std::string text;
    bool byReference;
  };
  // The dialog passes only its name, without the item kSize. A caption is joined to the debug text
  // by the character 7, and a blank one is dropped together with that character. Both error
  // senders use the same kind but differ in how they pass the text: by reference for
  // SendErrorStop, by value for SendRuntimeErrorStop. A caption beginning with a hex digit could
  // not follow \x07 directly in such a literal.
  const std::vector<Expected> expected = {
      {kCallbackDialog, "Order", false},   {kCallbackDebug, "x = 1\x07Info", true},
      {kCallbackDebug, "y = 2", true},     {kCallbackError, "Bad value", true},
      {kCallbackError, "Bad line", false},
  };
  // Fatal, because the loop below indexes calls by the size of expected.
  ASSERT_EQ(calls->size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ((*calls)[i].kind, expected[i].kind);
    EXPECT_EQ((*calls)[i].text, expected[i].text);
    EXPECT_EQ((*calls)[i].byReference, expected[i].byReference);
  }
  // The top object is the one called; once it is gone the stops go out again.
  kb::PopCallbackVariant(kq());
  // One pop for each push. Only with the stack empty does the error stop below go to the client
  // again.
  kb::PopCallbackVariant(kq());
  EXPECT_EQ(StopsOf([](kq::tKqinstance& k) { SendErrorStop(k, "back"); }),
            std::vector<std::string>{"Error,back"});
}

TEST_F(StopsTest, ACallbackWithoutTheMethodRaisesToTheSender) {
  kb::PushCallbackVariant(kq(), platform::Variant::FromDispatch(new platform::DispatchObject()));
  // Called directly and not through StopsOf, because EXPECT_THROW catches only what is thrown on
  // its own thread. The object stays on the stack and is removed in TearDown.
  EXPECT_THROW(SendErrorStop(kq(), "x"), platform::OleException);
}

// The watchdog over a clock the test sets.
TEST_F(StopsTest, TheWatchdogAsksAfter5000MsWithoutAnExchange) {
  struct FakeClock : platform::Clock {
    uint32_t TickCount() const override { return tick; }
    double Now() const override { return 0; }
    // Atomic because the time is set inside the passes on the engine thread but belongs to an
    // object of the test's thread.
    std::atomic<uint32_t> tick{0};
  } clock;
  // The clock is set for the whole process and points to a local object, so it has to be taken
  // back before this test returns.
  platform::SetClock(&clock);
  struct Case {
    std::string name;
    uint32_t start;
    uint32_t elapsed;
    bool stateLog;
    std::string reply;
    size_t stopsExpected;
    bool goOn;
  };
  // The limit is reached at exactly 5000 ms and not just after it. The last two cases start 4096
  // ms before the 32-bit counter wraps: 5000 ms later it shows 904, and only an unsigned
  // difference still yields 5000. Where no stop is expected the reply is EXIT, so a stop sent by
  // mistake would also change the result.
  const std::vector<Case> cases = {
      {"4999 ms", 1000, 4999, false, "ACTION=EXIT", 0, true},
      {"5000 ms", 1000, 5000, false, "ACTION=OK", 1, true},
      {"5000 ms, ended", 1000, 5000, false, "ACTION=EXIT", 1, false},
      {"an hour, state log on", 1000, 3600000, true, "ACTION=EXIT", 0, true},
      {"across the wrap, 4999", 0xFFFFF000u, 4999, false, "ACTION=EXIT", 0, true},
      {"across the wrap, 5000", 0xFFFFF000u, 5000, false, "ACTION=OK", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kq().server.stateLogOn = c.stateLog;
    std::vector<bool> results;
    std::vector<uint32_t> ticks;
    const std::vector<std::string> stops = StopsOf(
        [&](kq::tKqinstance& k) {
          // The clock is set before the reset, since the reset takes the current tick as the start
          // of the timer.
          clock.tick = c.start;
          ResetWatchdogTimer(k);
          clock.tick = c.start + c.elapsed;
          results.push_back(SendWatchdog(k));
          ticks.push_back(k.dialogs.watchdogTick);
          results.push_back(SendWatchdog(k));  // at once again: never a second stop
        },
        {c.reply});
    EXPECT_EQ(stops, std::vector<std::string>(c.stopsExpected, "WATCHDOG"));
    // The second call returns true in every case. After a stop the timer has just started again,
    // even when the answer was EXIT; without one the limit is still not reached or the state log
    // keeps the watchdog quiet.
    EXPECT_EQ(results, (std::vector<bool>{c.goOn, true}));
    // After a stop the timer starts again from the answer.
    EXPECT_EQ(ticks[0], c.stopsExpected ? c.start + c.elapsed : c.start);
  }
  // Any answered stop restarts the timer.
  const std::vector<std::string> stops = StopsOf([&](kq::tKqinstance& k) {
    clock.tick = 10;
    ResetWatchdogTimer(k);
    clock.tick = 4000;
    SendMessageStop(k, "hello");
    // 8989 ms after the reset but only 4999 ms after the message, so the missing watchdog stop
    // shows that the message restarted the timer.
    clock.tick = 8999;
    SendWatchdog(k);
  });
  EXPECT_EQ(stops, std::vector<std::string>{"MESSAGE,hello"});
  kq().server.stateLogOn = false;
  // Takes back the clock while the local object still exists.
  platform::SetClock(nullptr);
}

// A report file that cannot be written says why in its error stop.
TEST_F(StopsTest, AReportFileThatCannotBeWrittenSaysWhy) {
  TempDir dir;
  kq().server.kqaPath = dir.path() + "/";
  // A folder with the name of the report file makes the writing fail, whatever rights the test
  // runs with.
  ASSERT_EQ(::mkdir(dir.File("Summary.htm").c_str(), 0700), 0);
  kb::TReportBlock& summary = SummaryDefinition();
  summary.reportText = "<html><b>Hello</b></html>";
  summary.reportLength = static_cast<uint32_t>(summary.reportText.size());
  // The value 1 switches a button off, so filling the options leaves the report without buttons.
  // That is one of the conditions for writing it to a file.
  summary.options.fill(1);
  const std::vector<std::string> stops =
      StopsOf([&](kq::tKqinstance& k) { SendReportStop(k, kSummary); });
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_NE(stops[0].find("could not be written (is a folder)"), std::string::npos) << stops[0];
}

// A report without buttons whose text is HTML goes to a file instead.
TEST_F(StopsTest, AnHtmlReportWithoutButtonsIsWrittenToAFile) {
  TempDir dir;
  kq().server.kqaPath = dir.path() + "/";
  kb::TReportBlock& summary = SummaryDefinition();
  summary.reportText = "<html><b>Hello</b></html>";
  // Has to be set along with the text: a report with a stored length of 0 goes to the client, as a
  // case below shows.
  summary.reportLength = static_cast<uint32_t>(summary.reportText.size());
  summary.options.fill(1);

  uint16_t action = 99;
  std::vector<std::string> stops =
      StopsOf([&](kq::tKqinstance& k) { action = SendReportStop(k, kSummary); });
  EXPECT_TRUE(stops.empty());
  EXPECT_EQ(action, kActionOk);
  std::string written;
  ASSERT_TRUE(platform::ReadWholeFile(dir.File("Summary.htm"), written));
  // The file holds the report's text followed by one CR LF.
  EXPECT_EQ(written, "<html><b>Hello</b></html>\r\n");
  // The values in it are text, not markup.
  summary.reportText = "<html><b>{'a < b & c'}</b></html>";
  // Only the value in braces is escaped, while the tags around it stay markup. The stored length
  // is still the 25 of the first text although this one has 33 characters, and yet the whole text
  // is written.
  EXPECT_TRUE(StopsOf([](kq::tKqinstance& k) { SendReportStop(k, kSummary); }).empty());
  ASSERT_TRUE(platform::ReadWholeFile(dir.File("Summary.htm"), written));
  EXPECT_EQ(written, "<html><b>a &lt; b &amp; c</b></html>\r\n");

  struct Case {
    std::string name;
    std::function<void(kb::TReportBlock&)> change;
    std::string stop;
  };
  // Each case breaks one condition for the file, and the report then goes to the client as an
  // ordinary stop. The tag alone is not enough: something has to follow it.
  const std::vector<Case> toClient = {
      {"one button on", [](kb::TReportBlock& r) { r.options[3] = 0; }, "REPORT,Summary"},
      {"not HTML", [](kb::TReportBlock& r) { r.reportText = "<body>Hello</body>"; },
       "REPORT,Summary"},
      {"only the tag", [](kb::TReportBlock& r) { r.reportText = "<HTML>"; }, "REPORT,Summary"},
      {"no stored length", [](kb::TReportBlock& r) { r.reportLength = 0; }, "REPORT,Summary"},
  };
  for (const Case& c : toClient) {
    SCOPED_TRACE(c.name);
    // The change is made on the application's own definition, so a copy is kept and put back after
    // the case. Otherwise the next case would start with two conditions broken.
    kb::TReportBlock saved = summary;
    c.change(summary);
    EXPECT_EQ(StopsOf([](kq::tKqinstance& k) { SendReportStop(k, kSummary); }),
              std::vector<std::string>{c.stop});
    summary = saved;
  }

  // A name that could leave the application's folder is refused with an
  // error stop; nothing is written.
  for (const std::string bad : {"..", "a/b", "a\\b", "c:x"}) {
    SCOPED_TRACE(bad);
    // The report's name becomes the file name, as in "Summary.htm", so a separator, a drive or
    // ".." in it would lead elsewhere. The name is not put back, since each test gets a new
    // application.
    RenameSummary(bad);
    stops = StopsOf([&](kq::tKqinstance& k) { action = SendReportStop(k, kSummary); });
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].substr(0, 6), "Error,");
    // The sender returns its own code for this, so its caller can tell a refused file from an
    // answer of the client.
    EXPECT_EQ(action, kReportFileFailed);
  }
}

}  // namespace
}  // namespace kq::dialogs
