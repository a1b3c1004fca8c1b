// A state log restores what the live object did, on any object: a reset and
// InitConfig in the log replay as they acted, a restore starts from what a
// fresh object holds whatever the object did before, and a call that failed
// live neither stays in the log nor stops a restore.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "server/com/server_state.h"
#include "server/com/state_log.h"
#include "server/com/xserver.h"
#include "server/kb/model/usc_values.h"
#include "tests/com/run_app.h"
#include "tests/support/temp_dir.h"

namespace kq::com {
namespace {

using namespace kq::testing;

enum : int32_t { kColour = 40, kExtras = 41, kNotes = 45 };

// The run application with Colour (single-select) and Extras
// (multi-select), whose values have ids that are not their positions, and a
// text array Notes.
std::string AppBytes(const std::string& agenda) {
  ApplicationWriter app = RunApplicationWriter(agenda);
  AddColourAndExtras(app, kColour, kExtras, 20);
  AddArrayBlock(app, kNotes, "Notes", 2, 2, 2, 0, 8);
  return app.Build().Build();
}

TStateLogCall Call(StateLogKind kind, std::initializer_list<std::string> texts) {
  TStateLogCall call;
  call.kind = kind;
  for (const std::string& text : texts) AddStateLogString(call, text);
  return call;
}

std::vector<TStateLogCall> CallsOf(const std::string& text) {
  StateLog log;
  DecodeStateLog(text, log);
  return log.calls;
}

// What a test compares between the live object and the restored one.
std::string StateOf(XServer& server) {
  std::string state;
  for (const char* item : {"Colour", "Extras", "Size", "Notes[1,2]"})
    state += std::string(item) + "=" + StatusAndValue(server, item) + "; ";
  state += server.engine().thread.passActive ? "pass active" : "no pass";
  return state;
}

class StateLogRestoreTest : public ::testing::Test {
 protected:
  std::string File(const std::string& agenda) {
    return dir_.Write("app" + std::to_string(++files_) + ".kqa", AppBytes(agenda));
  }

  TempDir dir_;
  int files_ = 0;
};

// --- A reset and InitConfig in the log ---

// Each case drives a live object with logging on; its log, restored on a
// fresh object, gives the same values, the same pass and the same next stop.
TEST_F(StateLogRestoreTest, AResetOrInitConfigInTheLogReplaysAsItActed) {
  const std::string dialogs = File("@DO D1\r\n@DO D2\r\n");
  const std::string message = File("@MESSAGE 'Hello'\r\n@ASSIGN Size = 9\r\n@DO D2\r\n");
  // Size is exposed: a finished run carries it to the next load.
  const std::string finishing = File("@ASSIGN Size = 4\r\n@DO D1\r\n");
  const auto run = [](XServer& s, const std::string& reply) {
    std::string stop;
    s.Run(reply, stop);
    return stop;
  };
  struct Case {
    const char* what;
    const std::string& file;
    std::function<void(XServer&)> live;
    std::string state;  // the live object's, after `live`
  } cases[] = {
      {"reset at a dialog", dialogs,
       [&](XServer& s) {
         s.SetValue("Colour", "Blue");
         EXPECT_TRUE(run(s, "").starts_with("DIALOG,D1,"));
         EXPECT_EQ(s.ResetApplication(), 0);
       },
       "Colour=-1 \"\"; Extras=0 ; Size=-1 \"\"; Notes[1,2]=0 \"\"; no pass"},
      // The reset's end of the pass is no reply: an EXIT reply would be taken
      // by the message and the old pass would run on.
      {"reset at a message", message,
       [&](XServer& s) {
         EXPECT_EQ(run(s, ""), "MESSAGE,Hello");
         EXPECT_EQ(s.ResetApplication(), 0);
       },
       "Colour=-1 \"\"; Extras=0 ; Size=-1 \"\"; Notes[1,2]=0 \"\"; no pass"},
      {"reset without a pass", dialogs,
       [&](XServer& s) {
         s.SetValue("Colour", "Green");
         s.SetValue("Notes[1,2]", "two");
         EXPECT_EQ(s.ResetApplication(), 0);
       },
       "Colour=-1 \"\"; Extras=0 ; Size=-1 \"\"; Notes[1,2]=0 \"\"; no pass"},
      // A reset applies none of the values a finished run carries; a reload
      // applies them, and still does so replayed.
      {"reset after a finished run", finishing,
       [&](XServer& s) {
         run(s, "");
         EXPECT_EQ(run(s, "ACTION=OK"), "END");
         EXPECT_EQ(s.ResetApplication(), 0);
       },
       "Colour=-1 \"\"; Extras=0 ; Size=-1 \"\"; Notes[1,2]=0 \"\"; no pass"},
      {"reload after a finished run", finishing,
       [&](XServer& s) {
         run(s, "");
         EXPECT_EQ(run(s, "ACTION=OK"), "END");
         EXPECT_EQ(s.LoadApplication("RICH", finishing, false), 0);
       },
       "Colour=-1 \"\"; Extras=0 ; Size=0 \"4\"; Notes[1,2]=0 \"\"; no pass"},
      {"InitConfig", dialogs,
       [&](XServer& s) {
         s.SetValue("Colour", "Blue");
         s.SetUSCselections("Extras", "1,3");
         s.SetValue("Notes[1,2]", "two");
         EXPECT_EQ(s.InitConfig(), 0);
       },
       "Colour=-1 \"\"; Extras=0 ; Size=-1 \"\"; Notes[1,2]=0 \"\"; no pass"},
      // The pass goes on after InitConfig, with the values cleared.
      {"InitConfig at a dialog", dialogs,
       [&](XServer& s) {
         EXPECT_TRUE(run(s, "").starts_with("DIALOG,D1,"));
         s.SetValue("Colour", "Blue");
         EXPECT_EQ(s.InitConfig(), 0);
       },
       "Colour=-1 \"\"; Extras=0 ; Size=-1 \"\"; Notes[1,2]=0 \"\"; pass active"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XServer live;
    live.SetStateLogging(true);
    ASSERT_EQ(live.LoadApplication("RICH", c.file, false), 0);
    c.live(live);
    ASSERT_EQ(StateOf(live), c.state);
    const std::string text = StateLogOf(live);
    for (const TStateLogCall& call : CallsOf(text))
      EXPECT_FALSE(call.kind == kLogRun && call.params[0].text == "ACTION=EXIT") << text;

    // On a fresh object, and on one that holds the same application with
    // other answers (which a reset then stands for the first load).
    XServer restored, used;
    restored.SetStateLogging(true);
    ASSERT_EQ(used.LoadApplication("RICH", c.file, false), 0);
    used.SetValue("Colour", "Red");
    used.SetValue("Size", "7");
    used.SetStateLogging(true);
    for (XServer* server : {&restored, &used}) {
      SCOPED_TRACE(server == &used ? "used object" : "fresh object");
      ASSERT_EQ(server->RestoreStateLog(text), 0);
      EXPECT_EQ(StateOf(*server), c.state);
      EXPECT_EQ(StateLogOf(*server), text);
    }
    // And the consultation goes on alike.
    const std::string next = run(live, "ACTION=OK");
    for (XServer* server : {&restored, &used}) {
      SCOPED_TRACE(server == &used ? "used object" : "fresh object");
      EXPECT_EQ(run(*server, "ACTION=OK"), next);
      EXPECT_EQ(StateOf(*server), StateOf(live));
    }
  }
}

// A reset is recorded as the application unloaded and loaded again with
// what it was loaded with and every value cleared (the load applies the
// values a finished run carries), InitConfig as commands that clear every
// value; with no application loaded neither records anything.
TEST_F(StateLogRestoreTest, TheFormsAResetAndInitConfigAreRecordedIn) {
  const std::string file = File("@DO D1\r\n");
  XServer server;
  server.SetStateLogging(true);
  EXPECT_EQ(server.ResetApplication(), -2);
  EXPECT_EQ(server.InitConfig(), -2);
  EXPECT_EQ(StateLogOf(server), "");
  ASSERT_EQ(server.LoadApplication("THINCLI", file, true), 0);
  const std::string load = StateLogOf(server);
  ASSERT_EQ(server.ResetApplication(), 0);
  ASSERT_EQ(server.InitConfig(), 0);
  StateLog expected;
  DecodeStateLog(load, expected);
  AddStateLogCall(expected, kLogUnloadApplication);
  expected.calls.push_back(expected.calls.front());
  expected.calls.push_back(Call(kLogExecute, {"@CLEAR\r\n@INITARRAY\r\n"}));
  expected.calls.push_back(Call(kLogExecute, {"@CLEAR\r\n@INITARRAY\r\n"}));
  EXPECT_EQ(StateLogOf(server), EncodeStateLog(expected));
}

// The clearing InitConfig records covers hierarchies by name, and runs.
TEST_F(StateLogRestoreTest, TheRecordedClearingOfAnApplicationWithAHierarchyRuns) {
  const std::string file = dir_.Write("items.kqa", ItemTableApplication().Build().Build());
  XServer server;
  ASSERT_EQ(server.LoadApplication("RICH", file, false), 0);
  server.SetStateLogging(true);
  ASSERT_EQ(server.InitConfig(), 0);
  const std::vector<TStateLogCall> calls = CallsOf(StateLogOf(server));
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].kind, kLogExecute);
  const std::string& text = calls[0].params[0].text;
  EXPECT_TRUE(text.starts_with("@CLEAR\r\n@INITARRAY\r\n")) << text;
  EXPECT_NE(text.find("\r\n@CLEAR "), std::string::npos) << text;
  server.SetStateLogging(false);
  EXPECT_EQ(server.Execute(text), 0);
}

// --- A restore starts from what a fresh object holds ---

// The log of a fresh object: load, Run "", Run "" (ClientVersion 0 reads an
// empty reply as OK), which stops at D2. Restored on an object that a client
// used before, with logging on or off, it gives the same state and the same
// next stop as on a fresh object.
TEST_F(StateLogRestoreTest, ARestoreGivesTheStateAFreshObjectGets) {
  const std::string file = File("@DO D1\r\n@DO D2\r\n@DO D3\r\n");
  const std::string other = File("@DO D3\r\n");
  std::string text;
  {
    XServer fresh;
    fresh.SetStateLogging(true);
    ASSERT_EQ(fresh.LoadApplication("THINCLI", file, false), 0);
    std::string stop;
    fresh.Run("", stop);
    fresh.Run("", stop);
    ASSERT_TRUE(stop.starts_with("DIALOG,D2,")) << stop;
    text = StateLogOf(fresh);
  }
  XServer reference;
  reference.SetStateLogging(true);
  ASSERT_EQ(reference.RestoreStateLog(text), 0);
  std::string expectedStop;
  reference.Run("ACTION=OK", expectedStop);

  struct Case {
    const char* what;
    bool logging;  // while the object was used
    std::function<void(XServer&)> use;
  } cases[] = {
      {"a thin client at version 4, logging off", false,
       [&](XServer& s) { s.SetClientVersion(4); }},
      {"a thin client at version 4, logging on", true, [&](XServer& s) { s.SetClientVersion(4); }},
      {"the same application, a value and a finished run", true,
       [&](XServer& s) {
         ASSERT_EQ(s.LoadApplication("THINCLI", file, false), 0);
         s.SetValue("Colour", "Red");
         std::string stop;
         for (int i = 0; i < 4; ++i) s.Run("ACTION=OK", stop);
         ASSERT_EQ(stop, "END");
       }},
      {"the same application at a dialog, logging off", false,
       [&](XServer& s) {
         ASSERT_EQ(s.LoadApplication("THINCLI", file, false), 0);
         std::string stop;
         s.Run("", stop);
         s.SetValue("Extras", "Green");
       }},
      {"another application", true,
       [&](XServer& s) { ASSERT_EQ(s.LoadApplication("THINCLI", other, false), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XServer used;
    used.SetStateLogging(c.logging);
    c.use(used);
    used.SetStateLogging(true);
    ASSERT_EQ(used.RestoreStateLog(text), 0);
    EXPECT_EQ(used.ClientVersion(), 0);
    EXPECT_EQ(StateLogOf(used), text);
    EXPECT_EQ(StateOf(used), StateOf(reference));
    std::string stop;
    used.Run("ACTION=OK", stop);
    EXPECT_EQ(stop, expectedStop);
    EXPECT_EQ(StateOf(used), StateOf(reference));
  }
}

// Restoring the text the log holds does nothing only while the log tells
// everything the object did; otherwise it rebuilds the state the text
// records. The empty text on a used object leaves no application.
TEST_F(StateLogRestoreTest, TheOwnTextStandsForTheStateOnlyWhenTheLogTellsEverything) {
  const std::string file = File("@DO D1\r\n");
  {
    XServer server;
    server.SetStateLogging(true);
    ASSERT_EQ(server.LoadApplication("RICH", file, false), 0);
    server.SetValue("Colour", "Red");
    const std::string text = StateLogOf(server);
    server.SetStateLogging(false);
    server.SetValue("Colour", "Blue");
    server.SetClientVersion(4);
    server.SetStateLogging(true);
    ASSERT_EQ(server.RestoreStateLog(text), 0);
    EXPECT_EQ(StatusAndValue(server, "Colour"), "0 \"Red\"");
    EXPECT_EQ(server.ClientVersion(), 0);
    EXPECT_EQ(StateLogOf(server), text);
  }
  {
    // Loaded and answered before logging was switched on: the log is empty
    // and the object is not.
    XServer server;
    ASSERT_EQ(server.LoadApplication("RICH", file, false), 0);
    server.SetValue("Colour", "Red");
    server.SetStateLogging(true);
    ASSERT_EQ(StateLogOf(server), "");
    ASSERT_EQ(server.RestoreStateLog(""), 0);
    EXPECT_EQ(StatusAndValue(server, "Colour"), "-2 ");
    EXPECT_EQ(StateLogOf(server), "");
  }
}

// --- A call that failed live ---

// SetUSCselections of two values on the single-select Colour is refused
// with an error and leaves no record; a log that holds such a call (as
// earlier versions recorded it) restores everything around it.
TEST_F(StateLogRestoreTest, ACallThatFailedLiveNeitherStaysInTheLogNorStopsARestore) {
  const std::string file = File("@DO D1\r\n");
  XServer live;
  live.SetStateLogging(true);
  ASSERT_EQ(live.LoadApplication("RICH", file, false), 0);
  const std::string load = StateLogOf(live);
  EXPECT_THROW(live.SetUSCselections("Colour", "1,2"), std::exception);
  EXPECT_EQ(StateLogOf(live), load);
  EXPECT_EQ(live.SetUSCselections("Colour", "2"), 0);
  EXPECT_EQ(live.SetUSCselection("Extras", 2), 0);
  live.SetValue("Size", "5");
  const std::string text = StateLogOf(live);
  ASSERT_EQ(CallsOf(text).size(), 4u);

  StateLog withFailure;
  DecodeStateLog(text, withFailure);
  withFailure.calls.insert(withFailure.calls.begin() + 1,
                           Call(kLogSetUSCselections, {"Colour", "1,3"}));
  XServer restored;
  restored.SetStateLogging(true);
  ASSERT_EQ(restored.RestoreStateLog(EncodeStateLog(withFailure)), 0);
  EXPECT_EQ(StateOf(restored), StateOf(live));
  EXPECT_EQ(StatusAndValue(restored, "Size"), "0 \"5\"");
  EXPECT_EQ(StateLogOf(restored), text);
}

}  // namespace
}  // namespace kq::com
