// The state log: its text form byte for byte, the recording of every call
// kind by the members that change state, and the replay into a fresh or a
// loaded server object, including texts that must change nothing.
#include "server/com/state_log.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "server/com/server_state.h"
#include "server/com/state_log_recording.h"
#include "server/com/wrapped_file.h"
#include "server/com/xserver.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/values/item_values_read.h"
#include "tests/com/dispatch_client.h"
#include "tests/com/run_app.h"
#include "tests/support/temp_dir.h"

namespace kq::com {
namespace {

using namespace kq::testing;

// Builds one call from literals, keeping the arguments in the order given. The C++ type of an
// argument picks the parameter type, so integers are written as int32_t{...} and flags as bool.
// Nothing is checked against the signature of the kind, which lets the tests below build calls
// with missing, extra or wrongly typed parameters.
TStateLogCall Call(StateLogKind kind, std::initializer_list<StateLogArg> args = {}) {
  TStateLogCall call;
  call.kind = kind;
  for (const StateLogArg& arg : args) arg.AddTo(call);
  return call;
}

StateLog Log(std::vector<TStateLogCall> calls) {
  StateLog log;
  log.calls = std::move(calls);
  return log;
}

// --- The text form ---

TEST(StateLogTextTest, EncodesEachFieldAsTheTextFormSays) {
  // In each expected text a call is two hex digits for the kind, two for the parameter count, then
  // the parameters. A parameter opens with a type digit: 0 is text, with a four-digit length and
  // the characters; 1 is a flag of one digit; 2 is an integer of eight digits. So
  // 080200001C20000001A reads as kind 08, 02 parameters, text of length 0001 "C", integer
  // 0000001A, which is 26.
  struct Case {
    const char* what;
    StateLog log;
    std::string text;
  } cases[] = {
      {"empty log", Log({}), ""},
      {"a reply", Log({Call(kLogRun, {"ACTION=OK"})}), "020100009ACTION=OK"},
      {"no parameters", Log({Call(kLogUnloadApplication)}), "0100"},
      {"minus one", Log({Call(kLogClientVersion, {int32_t{-1}})}), "0E012FFFFFFFF"},
      {"an integer", Log({Call(kLogSetUSCselection, {"C", int32_t{26}})}), "080200001C20000001A"},
      {"load", Log({Call(kLogLoadApplication, {"THINCLI", "a.kqa", true})}),
       "000300007THINCLI00005a.kqa11"},
      {"false, empty text", Log({Call(kLogLoadApplication, {"", "", false})}), "0003000000000010"},
      {"two calls", Log({Call(kLogUnloadApplication), Call(kLogKQApath, {"/x"})}),
       "0100090100002/x"},
      {"text cut at a zero", Log({Call(kLogExecute, {std::string("ab\0cd", 5)})}), "0D0100002ab"},
  };
  // Goes both ways: the log must give the text, and the text decoded and encoded again must give
  // itself. The decoded log is compared through its text, which also suits the entry whose
  // characters after the zero are lost on the way out.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(EncodeStateLog(c.log), c.text);
    StateLog back;
    DecodeStateLog(c.text, back);
    EXPECT_EQ(EncodeStateLog(back), c.text);
  }
}

TEST(StateLogTextTest, DecodesEitherCaseAndAnyNonZeroDigitAsTrue) {
  StateLog log;
  // Four calls run together without separators, so each one is found only by reading the one
  // before it to its exact end. In the load, 00001a is a text of length 1 holding "a", and the 1a
  // after it is a flag whose digit is a.
  DecodeStateLog(
      "0e012ffffffff"
      "000300007THINCLI00001a1a"
      "080100001X"
      "1301"
      "3",
      log);
  // Stops the test here on a wrong count, because the checks below index into the calls.
  ASSERT_EQ(log.calls.size(), 4u);
  EXPECT_EQ(log.calls[0].kind, kLogClientVersion);
  EXPECT_EQ(log.calls[0].params[0].number, -1);
  EXPECT_EQ(log.calls[1].params[1].text, "a");
  EXPECT_TRUE(log.calls[1].params[2].flag);  // "a" is non-zero
  // This kind takes a text and an integer, yet the call with the text alone is decoded without
  // complaint. The decoder reads what the count announces; comparing with the signature is a
  // separate step.
  EXPECT_EQ(log.calls[2].params[0].text, "X");
  // A parameter of an unknown type adds nothing and reads nothing more.
  EXPECT_EQ(log.calls[3].kind, 0x13);
  EXPECT_TRUE(log.calls[3].params.empty());
}

TEST(StateLogTextTest, RejectsBadTextsAndKeepsNothingOfThem) {
  // A bad digit is reported with the whole field it stands in: in 020100x09 the kind, count and
  // type digit are read first, so the message names the four-digit length 0x09. The entry 0001100
  // is one complete call, kind 00 with a single false flag, followed by a lone 0 that is only half
  // of the next kind.
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"0G00", "Not a valid hex number : 0G"},
      {"020100x09ACTION=OK", "Not a valid hex number : 0x09"},
      {"0E012FFFFFFFZ", "Not a valid hex number : FFFFFFFZ"},
      {"0", "The state log ends inside a call"},
      {"0201", "The state log ends inside a call"},
      {"020100009ACTION=O", "The state log ends inside a call"},
      {"0201000", "The state log ends inside a call"},
      {"0E012FFFF", "The state log ends inside a call"},
      {"0001100", "The state log ends inside a call"},
      {std::string(kStateLogEncodedMax + 1, '0'), "The state log is too long"},
  };
  for (const Case& c : cases) {
    // The cut keeps the over-long text from flooding the failure message.
    SCOPED_TRACE(c.text.substr(0, 40));
    // The log starts with a call in it, so the check for an empty log after the error shows that
    // the old content goes as well as whatever was decoded before the bad spot.
    StateLog log = Log({Call(kLogUnloadApplication)});
    try {
      DecodeStateLog(c.text, log);
      ADD_FAILURE() << "accepted";
    } catch (const StateLogError& e) {
      EXPECT_EQ(e.what(), c.error);
    }
    EXPECT_TRUE(log.calls.empty());
  }
}

TEST(StateLogTextTest, SignaturesAndWhatDoesNotFitTheFields) {
  EXPECT_STREQ(StateLogSignature(kLogLoadApplication), "SSB");
  EXPECT_STREQ(StateLogSignature(kLogUnloadApplication), "");
  EXPECT_STREQ(StateLogSignature(kLogOutcomeExplanation), "SSS");
  EXPECT_EQ(StateLogSignature(kLogLastKind + 1), nullptr);
  // A match needs the same number of parameters and the same type in each place; the three calls
  // after this one fail on a type, a missing parameter and a surplus one.
  EXPECT_TRUE(MatchesSignature(Call(kLogDoProcedure, {"P", int32_t{2}}), "SI"));
  EXPECT_FALSE(MatchesSignature(Call(kLogDoProcedure, {"P", true}), "SI"));
  EXPECT_FALSE(MatchesSignature(Call(kLogDoProcedure, {"P"}), "SI"));
  EXPECT_FALSE(MatchesSignature(Call(kLogDoProcedure, {"P", int32_t{2}, "x"}), "SI"));

  StateLog log;
  // Adding the over-long text succeeds; it is the encoding that refuses it. One character less
  // fits.
  AddStateLogString(AddStateLogCall(log, kLogExecute), std::string(kStateLogTextMax + 1, 'a'));
  EXPECT_THROW(EncodeStateLog(log), StateLogError);
  log.calls.front().params.front().text.resize(kStateLogTextMax);
  // The 9 is what surrounds a single text parameter: 2 digits of kind, 2 of count, 1 of type and 4
  // of length.
  EXPECT_EQ(EncodeStateLog(log).size(), 9 + kStateLogTextMax);
}

// --- Recording and replay on the server object ---

enum : int32_t { kColour = 40, kExtras = 41 };

// The application behind all the server tests. Its run stops at the dialog D1 and ends once that
// is answered, SetSize gives Size the value 3, and Colour accepts the selections 0 to 2, of which
// 0 is Red and 1 is Green.
std::string AppBytes() {
  ApplicationWriter app = RunApplicationWriter("@DO D1\r\n", {{"SetSize", "@ASSIGN Size = 3\r\n"}});
  AddColourAndExtras(app, kColour, kExtras, 0);
  return app.Build().Build();
}

std::string Wrapped(const std::string& app) {
  std::string header = std::string(kWrappedMarker) + "\r\n";
  // Pads the header with zero bytes to its fixed size, so that the application starts right behind
  // it.
  header.resize(kWrappedHeaderSize, '\0');
  return header + app;
}

// Keeps three files for the tests to load. The first two have identical bytes under different
// names, so a test that sees them treated differently knows that the name made the difference. The
// third is the same application in a wrapper, which the server unpacks into a copy whose name the
// tests can watch.
class StateLogServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_.Write("app.kqa", AppBytes());
    other_ = dir_.Write("other.kqa", AppBytes());
    wrapped_ = dir_.Write("wrapped.kqa", Wrapped(AppBytes()));
  }

  // The calls the object's log holds now.
  static std::vector<TStateLogCall> Logged(XServer& server) {
    // Reads the log through the public text and decodes it, so the tests see what a client would
    // be able to restore.
    std::string text;
    EXPECT_EQ(server.GetStateLog(text), 0);
    StateLog log;
    DecodeStateLog(text, log);
    return log.calls;
  }
  static std::string Text(XServer& server) {
    std::string text;
    EXPECT_EQ(server.GetStateLog(text), 0);
    return text;
  }
  // Switching logging off keeps the recorded calls, so emptying the log means reaching into the
  // server state behind the engine.
  static void ClearLog(XServer& server) { FreeStateLog(*Server(server.engine()).stateLog); }
  // False both for a name that is not found and for an item without a value.
  static bool Known(XServer& server, const std::string& name) {
    kb::TItemRef ref;
    return kb::FindItemByName(server.engine(), nullptr, name, ref) &&
           kb::IsItemKnown(server.engine(), ref);
  }
  // Drops the status of the read. A text value comes back in double quotes, so Size set to 7 reads
  // as "7" with the quotes included.
  static std::string Value(XServer& server, const std::string& name) {
    std::string value;
    server.GetValue(name, value);
    return value;
  }
  // Loads `file` with logging off and leaves the log empty and logging on.
  void LoadQuietly(XServer& server, const std::string& file) {
    // Logging goes off first so that neither the load nor the client version is recorded. Calls
    // left from earlier use of the same object are still there at this point and are removed
    // before logging goes on again.
    server.SetStateLogging(false);
    // A failure here leaves only this helper, not the calling test, which then goes on with
    // logging still off.
    ASSERT_EQ(server.LoadApplication("THINCLI", file, false), 0);
    server.SetClientVersion(10);
    ClearLog(server);
    server.SetStateLogging(true);
  }

  TempDir dir_;
  std::string file_, other_, wrapped_;
};

// Compares the encoded texts, so kinds, parameter types, values and order all have to agree.
bool SameCalls(const std::vector<TStateLogCall>& a, const std::vector<TStateLogCall>& b) {
  return EncodeStateLog(Log(a)) == EncodeStateLog(Log(b));
}

TEST_F(StateLogServerTest, LoggingPropertyAndGetStateLog) {
  XServer server;
  EXPECT_FALSE(server.StateLogging());
  std::string text = "untouched";
  // Until logging has been switched on once there is no log to hand out: the member returns -1 and
  // leaves the caller's string alone. A restore is refused in the same way, even with an empty
  // text.
  EXPECT_EQ(server.GetStateLog(text), -1);
  EXPECT_EQ(text, "untouched");
  EXPECT_EQ(server.RestoreStateLog(""), -1);
  server.SetKQApath("/not/recorded");  // logging is off
  server.SetStateLogging(true);
  EXPECT_TRUE(server.StateLogging());
  EXPECT_EQ(Text(server), "");
  server.SetClientVersion(10);
  server.SetStateLogging(false);  // keeps the log
  server.SetClientVersion(11);
  server.SetStateLogging(true);  // and appends to it
  server.SetClientVersion(12);
  // Versions 10 and 12 appear as 0000000A and 0000000C. Version 11, set while logging was off, is
  // missing.
  EXPECT_EQ(Text(server),
            "0E0120000000A"
            "0E0120000000C");
}

// Every member that records, with the call it leaves in the log (none where
// the member fails before it records).
TEST_F(StateLogServerTest, EachMemberRecordsItsCallWithTheArgumentsAsReceived) {
  XServer server;
  // The expected calls hold the arguments exactly as passed: the blanks around Colour stay, and
  // results handed back through reference parameters are not part of a record. An empty list means
  // that the member must leave no trace.
  struct Case {
    const char* what;
    std::function<void(XServer&)> call;
    std::vector<TStateLogCall> logged;
  } cases[] = {
      {"load",
       [&](XServer& s) { s.LoadApplication("THINCLI", other_, true); },
       {Call(kLogLoadApplication, {"THINCLI", other_, true})}},
      {"load of a wrapped file records its name, not the copy's",
       [&](XServer& s) { s.LoadApplication("RICH", wrapped_, false); },
       {Call(kLogLoadApplication, {"RICH", wrapped_, false})}},
      {"unload", [](XServer& s) { s.UnloadApplication(); }, {Call(kLogUnloadApplication)}},
      {"run",
       [](XServer& s) {
         std::string out;
         s.Run("ACTION=OK", out);
       },
       {Call(kLogRun, {"ACTION=OK"})}},
      {"DoProcedure",
       [](XServer& s) {
         double v;
         s.DoProcedure("SetSize", 2, v);
       },
       {Call(kLogDoProcedure, {"SetSize", int32_t{2}})}},
      {"DoProcedure2",
       [](XServer& s) { s.DoProcedure2("SetSize"); },
       {Call(kLogDoProcedure2, {"SetSize"})}},
      {"CalcValidValues",
       [](XServer& s) { s.CalcValidValues(" Colour "); },
       {Call(kLogCalcValidValues, {" Colour "})}},
      {"EvaluateAttribute records before the lookup",
       [](XServer& s) { EXPECT_EQ(s.EvaluateAttribute("Nope"), -20); },
       {Call(kLogEvaluateAttribute, {"Nope"})}},
      {"SetValue",
       [](XServer& s) { s.SetValue("Size", std::string("5\0x", 3)); },
       {Call(kLogSetValue, {"Size", "5"})}},
      {"SetValue of an item that takes no text is still recorded",
       [](XServer& s) { EXPECT_EQ(s.SetValue("D1", "x"), -1); },
       {Call(kLogSetValue, {"D1", "x"})}},
      {"SetValue with a blank name", [](XServer& s) { EXPECT_EQ(s.SetValue("  ", "1"), -1); }, {}},
      {"the items setter records the write, then SetValue records it again",
       [](XServer& s) { s.SetItems("Size", "4"); },
       {Call(kLogSetValue, {"Size", "4"}), Call(kLogSetValue, {"Size", "4"})}},
      {"the items setter with a blank name: only its own record",
       [](XServer& s) { s.SetItems(" ", "4"); },
       {Call(kLogSetValue, {" ", "4"})}},
      {"SetUSCselection",
       [](XServer& s) { s.SetUSCselection("Colour", 1); },
       {Call(kLogSetUSCselection, {"Colour", int32_t{1}})}},
      {"SetUSCselection out of range is still recorded",
       [](XServer& s) { EXPECT_EQ(s.SetUSCselection("Colour", 3), -1); },
       {Call(kLogSetUSCselection, {"Colour", int32_t{3}})}},
      {"SetUSCselection of another kind", [](XServer& s) { s.SetUSCselection("Size", 0); }, {}},
      {"KQApath, also empty", [](XServer& s) { s.SetKQApath(""); }, {Call(kLogKQApath, {""})}},
      {"MapPath", [](XServer& s) { s.SetMapPath("/maps"); }, {Call(kLogMapPath, {"/maps"})}},
      {"CallProcedure",
       [](XServer& s) { s.CallProcedure("SetSize"); },
       {Call(kLogCallProcedure, {"SetSize"})}},
      {"CallProcedure of no item", [](XServer& s) { s.CallProcedure("Nope"); }, {}},
      {"MakeValid", [](XServer& s) { s.MakeValid("Colour"); }, {Call(kLogMakeValid, {"Colour"})}},
      {"MakeValid of no item", [](XServer& s) { s.MakeValid("Nope"); }, {}},
      {"Execute",
       [](XServer& s) { s.Execute("@ASSIGN Size = 9"); },
       {Call(kLogExecute, {"@ASSIGN Size = 9"})}},
      {"ClientVersion",
       [](XServer& s) { s.SetClientVersion(-1); },
       {Call(kLogClientVersion, {int32_t{-1}})}},
      {"SetUSCselections",
       [](XServer& s) { s.SetUSCselections("Extras", "1,3"); },
       {Call(kLogSetUSCselections, {"Extras", "1,3"})}},
      {"the thin client's page",
       [](XServer& s) { s.SetThinClientPage("D2"); },
       {Call(kLogThinClientPage, {"D2"})}},
      {"a query",
       [](XServer& s) {
         std::string v;
         s.GetValue("Size", v);
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The server is shared by all cases, and some of them unload or replace the application, so
    // each case starts from a fresh load and an empty log.
    LoadQuietly(server, file_);
    c.call(server);
    const std::vector<TStateLogCall> logged = Logged(server);
    EXPECT_TRUE(SameCalls(logged, c.logged)) << EncodeStateLog(Log(logged));
  }
  // Without an application the members that need one record nothing.
  server.SetStateLogging(false);
  // Done with logging off, so that the log checked below holds nothing from the preparation.
  server.UnloadApplication();
  server.SetStateLogging(true);
  ClearLog(server);
  std::string out;
  double v = 0;
  server.UnloadApplication();
  server.Run("ACTION=OK", out);
  server.DoProcedure("SetSize", 2, v);
  server.SetValue("Size", "1");
  server.Execute("@ASSIGN Size = 1");
  EXPECT_EQ(Text(server), "");
  // The items setter needs none to record its own call.
  server.SetItems("Size", "1");
  EXPECT_EQ(Text(server), EncodeStateLog(Log({Call(kLogSetValue, {"Size", "1"})})));
}

TEST_F(StateLogServerTest, ATextTooLongForTheLogIsRefusedWhileLogging) {
  XServer server;
  // The value 7 is put in place and its record cleared before the refused calls, so that any
  // change they make to the value or to the log would show.
  LoadQuietly(server, file_);
  server.SetValue("Size", "7");
  ClearLog(server);
  const std::string tooLong(kStateLogTextMax + 1, '1');
  EXPECT_THROW(server.SetValue("Size", tooLong), StateLogError);
  EXPECT_THROW(server.SetKQApath(tooLong), StateLogError);
  // The old value is still there, so the refusal comes before the write, not after it.
  EXPECT_EQ(Value(server, "Size"), "\"7\"");
  // The property adds a slash to the folder it is given, hence the slash in the comparison.
  EXPECT_NE(server.KQApath(), tooLong + "/");
  EXPECT_EQ(Text(server), "");
  // Only logging makes the length matter.
  server.SetStateLogging(false);
  EXPECT_NO_THROW(server.SetKQApath(tooLong));
}

// A long session fills the log up to what a restore reads and no further:
// the call that would pass the limit is refused, and the log handed out
// restores.
TEST_F(StateLogServerTest, ALogIsRefusedMoreThanARestoreReads) {
  XServer server;
  LoadQuietly(server, file_);
  // Kept below the limit for a single text, so that only the limit for the whole log can refuse
  // the call.
  const std::string path(kStateLogTextMax - 100, 'p');
  std::string refused;
  // Each round adds the path and 9 more characters. The loop bound is about twice the number of
  // rounds needed to fill the log; if no call is refused by then, the loop ends and the check on
  // the message fails.
  for (size_t calls = 0; refused.empty() && calls < 2 * (kStateLogEncodedMax / path.size());
       ++calls) {
    try {
      server.SetKQApath(path);
    } catch (const StateLogError& e) {
      refused = e.what();
    }
  }
  EXPECT_NE(refused.find("The state log is full"), std::string::npos) << refused;
  const std::string text = Text(server);
  EXPECT_LE(text.size(), kStateLogEncodedMax);
  // The refused call would have added the path plus 9 characters, so the log must have been closer
  // to the limit than that. The 20 leaves a little slack, and a log cut off much too early fails
  // here.
  EXPECT_GT(text.size(), kStateLogEncodedMax - path.size() - 20);
  StateLog decoded;
  EXPECT_NO_THROW(DecodeStateLog(text, decoded));
}

TEST_F(StateLogServerTest, RestoringItsOwnTextDoesNothing) {
  XServer server;
  server.SetStateLogging(true);
  // The wrapped file gives the object an unwrapped copy, whose unchanged name is checked at the
  // end along with the log. Had the restore added replayed calls to the log, the text would have
  // grown.
  ASSERT_EQ(server.LoadApplication("THINCLI", wrapped_, false), 0);
  server.SetValue("Size", "3");
  const std::string copy = server.UnwrappedCopy();
  const std::string text = Text(server);
  EXPECT_EQ(server.RestoreStateLog(text), 0);
  EXPECT_EQ(Text(server), text);
  EXPECT_EQ(server.UnwrappedCopy(), copy);
}

// A consultation rebuilt in a fresh object: the same values and the same log.
TEST_F(StateLogServerTest, AFreshObjectReplaysTheConsultation) {
  XServer first;
  first.SetStateLogging(true);
  first.SetClientVersion(10);
  ASSERT_EQ(first.LoadApplication("THINCLI", file_, false), 0);
  std::string stop;
  first.Run("ACTION=OK", stop);
  first.SetItems("Size", "4");  // two records, replayed as two writes
  first.SetUSCselection("Colour", 2);
  first.SetUSCselections("Extras", "1,2");
  const std::string text = Text(first);

  XServer second;
  // Needed before the restore, which returns -1 on an object that has not logged yet. It also
  // makes the replayed members record themselves, which is how the second log comes to equal the
  // first.
  second.SetStateLogging(true);
  EXPECT_EQ(second.RestoreStateLog(text), 0);
  // The items setter left two SetValue records. Each is replayed as a plain SetValue, which
  // records once, so two come out again; replaying them through the items setter would give four.
  EXPECT_EQ(Text(second), text);
  for (const char* name : {"Size", "Colour", "Extras"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Value(second, name), Value(first, name));
  }
  EXPECT_EQ(second.ClientVersion(), 10);
}

// Each kind replayed after a load rebuilds the log it came from (the
// replayed member records itself); kinds above the table are skipped.
TEST_F(StateLogServerTest, EveryKindReplaysThroughItsMember) {
  const TStateLogCall load = Call(kLogLoadApplication, {"THINCLI", file_, false});
  // The flag tells whether the call shows up in the log after the replay. For a false one the
  // restore still succeeds, and only the load is left in the log.
  struct Case {
    TStateLogCall call;
    bool rebuilt;
  } cases[] = {
      {Call(kLogUnloadApplication), true},
      {Call(kLogRun, {"ACTION=OK"}), true},
      {Call(kLogDoProcedure, {"SetSize", int32_t{2}}), true},
      {Call(kLogDoProcedure2, {"SetSize"}), true},
      {Call(kLogCalcValidValues, {"Colour"}), true},
      {Call(kLogEvaluateAttribute, {"Nope"}), true},
      {Call(kLogSetValue, {"Size", "6"}), true},
      {Call(kLogSetUSCselection, {"Colour", int32_t{0}}), true},
      {Call(kLogKQApath, {"/k/"}), true},
      {Call(kLogMapPath, {"/m/"}), true},
      {Call(kLogCallProcedure, {"SetSize"}), true},
      {Call(kLogMakeValid, {"Colour"}), true},
      {Call(kLogExecute, {"@ASSIGN Size = 2"}), true},
      {Call(kLogClientVersion, {int32_t{7}}), true},
      {Call(kLogThinClientPage, {"Page1"}), true},
      {Call(kLogSetUSCselections, {"Extras", "2"}), true},
      {Call(kLogOutcomeExplanation, {"D1", "Colour", "Red"}), false},
      // Kinds above 17 are skipped whatever their parameters, among them
      // kind 18 as earlier versions recorded a thin client's start data.
      {Call(static_cast<StateLogKind>(18), {"Size=3"}), false},
      {Call(static_cast<StateLogKind>(18)), false},
      {Call(static_cast<StateLogKind>(255), {int32_t{1}, "x"}), false},
      {Call(kLogLoadApplication, {"THINCLI", other_, false}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(EncodeStateLog(Log({c.call})));
    // A new object for each case, so the load in the text is really carried out and nothing from
    // an earlier case can help.
    XServer server;
    server.SetStateLogging(true);
    // The restore reports 0 even where the replayed member itself fails, as EvaluateAttribute does
    // for the unknown name Nope.
    EXPECT_EQ(server.RestoreStateLog(EncodeStateLog(Log({load, c.call}))), 0);
    const std::vector<TStateLogCall> expected =
        c.rebuilt ? std::vector<TStateLogCall>{load, c.call} : std::vector<TStateLogCall>{load};
    EXPECT_TRUE(SameCalls(Logged(server), expected)) << Text(server);
  }
  // What the replayed members did, for a few of them.
  XServer server;
  server.SetStateLogging(true);
  ASSERT_EQ(
      server.RestoreStateLog(EncodeStateLog(Log(
          {load, Call(kLogDoProcedure2, {"SetSize"}), Call(kLogKQApath, {"/k"}),
           Call(kLogSetUSCselection, {"Colour", int32_t{1}}), Call(kLogThinClientPage, {"D2"})}))),
      0);
  // Replay goes through the property, so the folder recorded as /k gets its slash just as in a
  // direct call.
  EXPECT_EQ(server.KQApath(), "/k/");
  EXPECT_EQ(server.ThinClientPage(), "D2");
  EXPECT_EQ(Value(server, "Colour"), "\"Green\"");
  EXPECT_TRUE(Known(server, "Size"));
}

TEST_F(StateLogServerTest, TheSameApplicationIsResetInsteadOfReloaded) {
  // The client version stands ahead of the load and the application is still only reset. In the
  // last case of this test a SetValue in the same place forces a reload.
  const std::string text =
      EncodeStateLog(Log({Call(kLogClientVersion, {int32_t{10}}),
                          Call(kLogLoadApplication, {"THINCLI", wrapped_, false}),
                          Call(kLogSetUSCselection, {"Colour", int32_t{0}})}));
  // A load sets the application folder and a reset keeps it, so a folder
  // set in between tells the two apart.
  const auto marked = [](XServer& server) {
    // Logging is off around the marker so that the folder does not enter the log.
    server.SetStateLogging(false);
    server.SetKQApath("/marker");
    server.SetStateLogging(true);
  };
  XServer server;
  LoadQuietly(server, wrapped_);
  server.SetValue("Size", "8");
  marked(server);
  const std::string copy = server.UnwrappedCopy();
  ASSERT_FALSE(copy.empty());
  EXPECT_EQ(server.RestoreStateLog(text), 0);
  EXPECT_EQ(server.KQApath(), "/marker/");
  EXPECT_EQ(server.UnwrappedCopy(), copy);
  // Size was set before the restore and is not in the text, so the reset has to take its value
  // away.
  EXPECT_FALSE(Known(server, "Size"));
  EXPECT_EQ(Value(server, "Colour"), "\"Red\"");
  // The SetValue recorded earlier is gone too: the log now holds the restored calls and no others.
  EXPECT_EQ(Text(server), text);

  // Another file, another client kind, or calls before the load: reloaded.
  const TStateLogCall reload = Call(kLogLoadApplication, {"THINCLI", wrapped_, false});
  // The rebuilt log can be shorter than the restored one. In the last case SetValue is replayed
  // with nothing loaded, where it records nothing, so only the load remains.
  struct Case {
    StateLog log;
    StateLog rebuilt;
  } cases[] = {
      {Log({Call(kLogLoadApplication, {"THINCLI", file_, false})}),
       Log({Call(kLogLoadApplication, {"THINCLI", file_, false})})},
      {Log({Call(kLogLoadApplication, {"RICH", wrapped_, false})}),
       Log({Call(kLogLoadApplication, {"RICH", wrapped_, false})})},
      // The value was set while nothing was loaded, so it sets nothing now.
      {Log({Call(kLogSetValue, {"Size", "1"}), reload}), Log({reload})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(EncodeStateLog(c.log));
    LoadQuietly(server, wrapped_);
    marked(server);
    EXPECT_EQ(server.RestoreStateLog(EncodeStateLog(c.log)), 0);
    // Loading replaces the folder, so a marker that is still there would mean that the object was
    // only reset.
    EXPECT_NE(server.KQApath(), "/marker/");
    EXPECT_FALSE(Known(server, "Size"));
    EXPECT_EQ(Text(server), EncodeStateLog(c.rebuilt));
  }
}

TEST_F(StateLogServerTest, ADamagedTextLeavesTheObjectAsItWas) {
  const std::string load =
      EncodeStateLog(Log({Call(kLogLoadApplication, {"THINCLI", other_, false})}));
  // The first four texts contain a complete load of another file. An object that replayed calls
  // while still reading, or before comparing parameter types, would already have switched
  // applications when it met the damage. In the first text the last call is kind 07 with two
  // parameters, a false flag and then a text type digit with no length behind it.
  const std::string damaged[] = {
      load + "0702100",              // ends inside a call
      load + "070200004Size0000Z1",  // a bad digit late in the text
      "0G" + load,                   // a bad digit first
      load + EncodeStateLog(Log({Call(kLogSetValue, {"Size", int32_t{1}})})),  // wrong types
      EncodeStateLog(Log({Call(kLogLoadApplication, {"THINCLI", other_})})),   // SS, not SSB
  };
  XServer server;
  LoadQuietly(server, wrapped_);
  server.SetValue("Size", "8");
  const std::string text = Text(server);
  const std::string copy = server.UnwrappedCopy();
  const std::string size = Value(server, "Size");
  for (const std::string& bad : damaged) {
    SCOPED_TRACE(bad);
    try {
      // Both ways of refusing are accepted, a status of -1 or an exception. What matters is the
      // state compared afterwards.
      EXPECT_EQ(server.RestoreStateLog(bad), -1);
    } catch (const StateLogError&) {
    }
    EXPECT_EQ(server.UnwrappedCopy(), copy);
    EXPECT_EQ(Value(server, "Size"), size);
    EXPECT_EQ(Text(server), text);
  }
}

// A log whose load cannot be done fails with the load's status, checked
// before anything is touched: the object keeps its application, its values,
// its unwrapped copy and its log. The ACTIVEX client is refused an
// application not marked for internet use.
TEST_F(StateLogServerTest, ALoadThatCannotBeDoneFailsTheRestoreAndKeepsTheObject) {
  const std::string app = AppBytes();
  // Without its last five bytes the file is still recognised as an application, but its index can
  // no longer be read, which gives -13 instead of the -12 for plain text.
  const std::string cut = dir_.Write("cut.kqa", app.substr(0, app.size() - 5));
  const std::string text = dir_.Write("notes.kqa", "just some text\r\n");
  const std::string wrappedText = dir_.Write("notes2.kqa", Wrapped("not an application"));
  const std::string missing = dir_.File("missing.kqa");
  const auto load = [](const std::string& kind, const std::string& file) {
    return Call(kLogLoadApplication, {kind, file, false});
  };
  // The last case has a first load that would succeed and a second that cannot. Its -10 with an
  // untouched object shows that every load in the text is checked before the first one is carried
  // out.
  const struct Case {
    const char* what;
    StateLog log;
    int16_t status;
  } cases[] = {
      {"missing file", Log({load("THINCLI", missing), Call(kLogSetValue, {"Size", "2"})}), -10},
      {"no name", Log({load("THINCLI", "")}), -11},
      {"text file", Log({load("THINCLI", text)}), -12},
      {"wrapped text", Log({load("THINCLI", wrappedText)}), -12},
      {"damaged index", Log({load("THINCLI", cut)}), -13},
      {"not for internet use", Log({load("ACTIVEX", other_)}), -19},
      {"a later load",
       Log({load("THINCLI", other_), Call(kLogUnloadApplication), load("THINCLI", missing)}), -10},
  };
  XServer server;
  LoadQuietly(server, wrapped_);
  server.SetValue("Size", "8");
  std::string stop;
  // Starts a run that stops at the dialog, so the object also has a waiting run to lose. The log
  // is read only after this, as the run is recorded too.
  server.Run("", stop);
  ASSERT_TRUE(stop.starts_with("DIALOG,")) << stop;
  const std::string log = Text(server);
  const std::string copy = server.UnwrappedCopy();
  ASSERT_FALSE(copy.empty());
  const std::string kqa = server.GetCurrentKQA();
  const std::string size = Value(server, "Size");
  ASSERT_EQ(size, "\"8\"");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(server.RestoreStateLog(EncodeStateLog(c.log)), c.status);
    EXPECT_EQ(server.GetCurrentKQA(), kqa);
    EXPECT_EQ(server.UnwrappedCopy(), copy);
    EXPECT_EQ(Value(server, "Size"), size);
    EXPECT_TRUE(server.engine().thread.passActive);  // the run waits where it was
    EXPECT_EQ(Text(server), log);
  }
  // The consultation goes on.
  server.Run("ACTION=OK", stop);
  // The dialog that was open before the refused restores still takes its answer and the run ends
  // normally.
  EXPECT_EQ(stop, "END,1");
}

// Through the dispatch interface: the property's VARIANT_BOOL, the text
// written back by reference, a bad text as a failed call with its message.
TEST_F(StateLogServerTest, MembersAtTheDispatchBoundary) {
  using platform::Variant;
  testing::DispatchClient client;
  auto* object = client.server.get();
  auto logging = [&] {
    return platform::InvokeByName(object, "StateLogging", platform::DISPATCH_PROPERTYGET);
  };
  EXPECT_EQ(logging().vt(), platform::VT_BOOL);
  // A VARIANT_BOOL is a 16-bit integer, 0 for false and -1 for true, which is why the check after
  // switching logging on expects -1.
  EXPECT_EQ(logging().int16(), 0);
  std::u16string text = u"kept";
  EXPECT_EQ(client.Call("GetStateLog", {Variant::RefText(&text)}).int16(), -1);
  EXPECT_EQ(text, u"kept");
  platform::PutByName(object, "StateLogging", Variant::FromBool(true));
  EXPECT_EQ(logging().int16(), -1);
  platform::PutByName(object, "ClientVersion", Variant::FromInt32(-1));
  EXPECT_EQ(client.Call("GetStateLog", {Variant::RefText(&text)}).int16(), 0);
  EXPECT_EQ(platform::WideToString(text), "0E012FFFFFFFF");
  EXPECT_EQ(client.Call("RestoreStateLog", {client.Text("0E012FFFFFFFF")}).int16(), 0);
  try {
    client.Call("RestoreStateLog", {client.Text("0E012FFFFFFFG")});
    ADD_FAILURE() << "accepted";
  } catch (const platform::OleException& e) {
    // The error raised while decoding reaches the client as an OleException that carries the same
    // message.
    EXPECT_EQ(std::string(e.what()), "Not a valid hex number : FFFFFFFG");
  }
}

}  // namespace
}  // namespace kq::com
