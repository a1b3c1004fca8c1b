// kqrun call: the server object driven by member name from a script, as
// golden transcripts with exit codes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/class_registry.h"
#include "tests/com/run_app.h"
#include "tests/support/example_app.h"
#include "tests/support/full_disk.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/kqrun_runner.h"

namespace kq::testing {
namespace {

using namespace kq::platform;

// Each test has a registry file of its own with the fresh engine library in it.
class KqrunCall : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KQ_REGISTRY", dir_.File("registry.ini").c_str(), 1);
    ASSERT_EQ(RegisterServerLibrary(KQ_SERVER_LIBRARY), S_OK);
    app_ = dir_.Write("skeleton.kqa", RunApplicationWriter("@DO D1\r\n").Build().Build());
  }
  void TearDown() override { unsetenv("KQ_REGISTRY"); }

  KqrunResult Call(const std::string& script) {
    return RunKqrun("call " + dir_.Write("script.txt", script));
  }

  TempDir dir_;
  std::string app_;
};

const std::string kWalkingSkeleton =
    "# The walking skeleton, by name through late binding.\n"
    "get\tInterfaceVersion\t# the engine's interface\r\n"
    "put\tClientVersion\t10\n"
    "\n"
    " \t \t\n"
    "\t# a comment after white space\n"
    "LoadApplication\t\"BREMO\"\t\"APP\"\tfalse\n"
    "Run\t\"\"\t&\"\"\n"
    "GetDialogInfo2\t\"D1\"\tfalse\tfalse\t& \"\"\n"
    "Run\t\"ACTION=OK\"\t&\"\"\n"
    "NoSuchMember\t1\n"
    "put\tInterfaceVersion\t9\n"
    "get\tClientVersion\n"
    "put\tWebSessionID\t\"caf\\u00e9\\t\\\"x\\\"\"\n"
    "get\twebsessionid\n"
    "UnloadApplication\n"
    "emb_Load\t\"APP\"\n"
    "emb_Go\n"
    "emb_Go\n"
    "emb_UnLoad\n";

std::string WithApp(std::string script, const std::string& app) {
  for (size_t at; (at = script.find("APP")) != std::string::npos;) script.replace(at, 3, app);
  return script;
}

TEST_F(KqrunCall, WalkingSkeletonTranscript) {
  KqrunResult r = Call(WithApp(kWalkingSkeleton, app_));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const std::vector<std::vector<std::string>> golden = {
      {"InterfaceVersion", "ok", "10"},
      {"ClientVersion", "ok", "null"},
      {"LoadApplication", "ok", "0"},
      {"Run", "ok", "0", "\"DIALOG,1,D1,,NORMAL,\""},
      {"GetDialogInfo2", "ok", "0", "DESIGN"},
      {"Run", "ok", "0", "\"END,1\""},
      {"NoSuchMember", "error", "\"0x80020006\"", "\"Unknown name.\""},
      {"InterfaceVersion", "error", "\"0x80020003\"", "\"Member not found.\""},
      {"ClientVersion", "ok", "10"},
      {"WebSessionID", "ok", "null"},
      {"websessionid", "ok", "\"caf\xC3\xA9\\t\\\"x\\\"\""},
      {"UnloadApplication", "ok", "0"},
      {"emb_Load", "ok", "\"OK\""},
      {"emb_Go", "ok", "\"DIALOG:D1\""},
      {"emb_Go", "ok", "\"END:1\""},
      {"emb_UnLoad", "ok", "\"OK\""},
  };
  ASSERT_EQ(r.lines.size(), golden.size()) << r.out;
  for (size_t i = 0; i < golden.size(); ++i) {
    SCOPED_TRACE(r.out);
    ASSERT_EQ(r.lines[i].size(), golden[i].size()) << i;
    for (size_t f = 0; f < golden[i].size(); ++f) {
      if (golden[i][f] == "DESIGN") {  // the dialog's description, by reference
        EXPECT_TRUE(r.lines[i][f].starts_with("\"V,0,")) << r.lines[i][f];
      } else {
        EXPECT_EQ(r.lines[i][f], golden[i][f]) << i;
      }
    }
  }
}

// Item values of the example configurator by name, as a late-binding client
// reads and writes them, the indexed items property included.
TEST_F(KqrunCall, ItemValuesOfTheExample) {
  const std::string bike = dir_.Write("bike.kqa", ExampleApplication().Build());
  KqrunResult r =
      Call(WithApp("LoadApplication\t\"BREMO\"\t\"APP\"\tfalse\n"
                   "SetValue\t\"BikeType\"\t\"Mountain\"\n"
                   "GetValue\t\"BikeType\"\t&\"\"\n"
                   "EvaluateAttribute\t\"FrameSize\"\t# inferred from the type\n"
                   "get\titems\t\"FrameSize\"\n"
                   "put\titems\t\"FrameSize\"\t\"fifty\"\t# not a number: unchanged\n"
                   "put\titems\t\"FrameSize\"\t\"50\"\n"
                   "get\titems\t\"FrameSize\"\n"
                   "get\titems\t\"Nope\"\n"
                   "SetValue\t\"WheelSize\"\t\"26 inch\"\n"
                   "CalcValidValues\t\"BikeType, WheelSize\"\n"
                   "GetValidValues\t\"BikeType\"\t&\"\"\n"
                   "CalcValidValues\t\"BikeType,Nope\"\n"
                   "GetItemType\t\"FrameSize\"\t&7\t&7\n"
                   "GetItemType\t\"FrameSizes[2,1]\"\t&7\t&7\n"
                   "GetDictionaryItem\t0\t&\"x\"\n"
                   "SetValue\t\"FrameSizes[2,1]\"\t\"1.25,2\"\n"
                   "GetValue\t\"FrameSizes\"\t&\"\"\n"
                   "SetValue\t\"\"\t\"1\"\n",
                   bike));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out,
            "LoadApplication\tok\t0\n"
            "SetValue\tok\t0\n"
            "GetValue\tok\t0\t\"\\\"Mountain\\\"\"\n"
            "EvaluateAttribute\tok\t0\n"
            "items\tok\t\"\\\"48\\\"\"\n"
            "items\tok\tnull\n"
            "items\tok\tnull\n"
            "items\tok\t\"\\\"50\\\"\"\n"
            "items\tok\t\"ERROR:Unknown item\"\n"
            "SetValue\tok\t0\n"
            "CalcValidValues\tok\t0\n"
            "GetValidValues\tok\t0\t\"\\\"Mountain\\\"\"\n"
            "CalcValidValues\tok\t-20\n"
            "GetItemType\tok\t0\t3\t0\n"
            "GetItemType\tok\t0\t11\t1\n"
            "GetDictionaryItem\tok\t-16\t\"\"\n"
            "SetValue\tok\t0\n"
            "GetValue\tok\t0\t\"\\\"0.0\\\",\\\"0.0\\\",\\\"1.3\\\",\\\"2.0\\\",\\\"0.0\\\",\\\"0."
            "0\\\"\"\n"
            "SetValue\tok\t-1\n");
}

// The example run to its end on one object, then unloaded and loaded again:
// the load brings back the run's frame size and no delivery date that nobody
// gave, and after InitConfig the consultation runs as on a fresh object. Then
// given another session's log (one that only loads it), the object starts as
// a fresh one.
TEST_F(KqrunCall, AUsedObjectCarriesItsRunsValuesUntilItStartsAfresh) {
  const std::string bike = dir_.Write("bike.kqa", ExampleApplication().Build());
  const auto hex = [](size_t n, int digits) {
    char text[9];
    std::snprintf(text, sizeof text, "%0*zX", digits, n);
    return std::string(text);
  };
  // Session B's state log: its client's version (10), then one
  // LoadApplication call ("BREMO", the file, false). A restore starts at
  // version 0, as a fresh object does, so the log carries the version.
  const std::string sessionB =
      "0E0120000000A"
      "0003"
      "00005BREMO"
      "0" +
      hex(bike.size(), 4) + bike + "10";
  const std::string values =
      "GetValue\t\"FrameSize\"\t&\"\"\n"
      "GetValue\t\"DeliveryDate\"\t&\"\"\n";
  // Frame, Parts, Look, Delivery and When, the price and the parts list.
  std::string consultation = values + "Run\t\"\"\t&\"\"\n";
  for (int stop = 0; stop < 7; ++stop) consultation += "Run\t\"ACTION=OK\"\t&\"\"\n";
  consultation += values;
  const std::string load = "LoadApplication\t\"BREMO\"\t\"APP\"\tfalse\n";
  KqrunResult r = Call(
      WithApp("put\tClientVersion\t10\n"
              "put\tStateLogging\ttrue\n" +
                  load + consultation + "UnloadApplication\n" + load + values + "InitConfig\n" +
                  consultation + "RestoreStateLog\t\"" + sessionB + "\"\n" + consultation,
              bike));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // Three consultations of 12 lines, each after its load or restore (the
  // second after the carried values and InitConfig).
  ASSERT_EQ(r.lines.size(), 2u + 1 + 12 + 2 + 3 + 12 + 1 + 12) << r.out;
  const size_t first = 3;
  const size_t starts[] = {first, first + 12 + 2 + 3, first + 12 + 2 + 3 + 12 + 1};
  EXPECT_EQ(r.lines[first - 1], (std::vector<std::string>{"LoadApplication", "ok", "0"}));
  EXPECT_EQ(r.lines[starts[1] - 4], (std::vector<std::string>{"LoadApplication", "ok", "0"}));
  // The run's frame size came back with the load; the open date stayed open.
  EXPECT_EQ(r.lines[starts[1] - 3], r.lines[first + 10]) << r.out;
  EXPECT_EQ(r.lines[starts[1] - 2][2], "-1") << r.out;
  EXPECT_EQ(r.lines[starts[1] - 1], (std::vector<std::string>{"InitConfig", "ok", "0"}));
  EXPECT_EQ(r.lines[starts[2] - 1], (std::vector<std::string>{"RestoreStateLog", "ok", "0"}));
  // A fresh object's: nothing known before the run, the run ends, a frame
  // size and still no delivery date after it.
  EXPECT_EQ(r.lines[first][2], "-1") << r.out;
  EXPECT_EQ(r.lines[first + 1][2], "-1") << r.out;
  EXPECT_EQ(r.lines[first + 9], (std::vector<std::string>{"Run", "ok", "0", "\"END,1\""}));
  EXPECT_EQ(r.lines[first + 10][2], "0") << r.out;
  EXPECT_EQ(r.lines[first + 11][2], "-1") << r.out;
  // Dialog stops differ only in their sequence numbers.
  const auto unnumbered = [](std::vector<std::string> line) {
    for (std::string& field : line)
      if (field.starts_with("\"DIALOG,"))
        field = field.substr(0, 8) + field.substr(field.find(',', 8));
    return line;
  };
  for (const size_t again : {starts[1], starts[2]})
    for (size_t i = 0; i < 12; ++i) {
      SCOPED_TRACE(r.out);
      EXPECT_EQ(unnumbered(r.lines[again + i]), unnumbered(r.lines[first + i])) << again + i;
    }
}

// The XML entry points of the example configurator by name: a run that ends
// on the parts-list report, one left loaded and then reset, and
// configurations checked in both forms.
TEST_F(KqrunCall, XmlEntryPointsOfTheExample) {
  const std::string bike = dir_.Write("bike.kqa", ExampleApplication().Build());
  std::string script =
      "RunXML\t\"<KqKB><APPLICATION NAME=\\\"BIKE\\\"/><INPUTS><ITEM NAME=\\\"FrameSize\\\" "
      "VALUE=\\\"50\\\"/></INPUTS><OUTPUTS><ITEM "
      "NAME=\\\"BikeType\\\"/></OUTPUTS></KqKB>\"\t&\"\"\n"
      "ValidateConfig\t\"<CUD><ITEM NAME=\\\"FrameSize\\\" VALUE=\\\"50\\\"/></CUD>\"\t\"BIKE\"\t"
      "\"XML\"\t&\"\"\n"
      "ValidateConfig\t\"WheelSize='26 inch',FrameSize=50\"\t\"BIKE\"\t\"txt\"\t&\"\"\n"
      "ValidateConfig\t\"\"\t\"BIKE\"\t\"CSV\"\t&\"\"\n"
      "ValidateConfig\t\"<CUD><ITEM NAME=\\\"FrameSize\\\" VALUE=\\\"50\\\"/></CUD>\"\t\"\"\t"
      "\"XML\"\t&\"\"\n";
  for (size_t at; (at = script.find("BIKE")) != std::string::npos;) script.replace(at, 4, bike);
  KqrunResult r = Call(script);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // The run ends on the parts-list report; a racing bicycle (the agenda makes
  // every bicycle one) has no 26 inch wheels.
  std::string golden =
      "RunXML\tok\t0\t\"<?xml version=\\\"1.0\\\" ?>\\r\\n<KqKB>\\r\\n  <APPLICATION "
      "NAME=\\\"BIKE\\\"/>\\r\\n  <INPUTS>\\r\\n    <ITEM NAME=\\\"FrameSize\\\" "
      "VALUE=\\\"50\\\"/>\\r\\n  </INPUTS>\\r\\n  <ERROR DESCRIPTION=\\\"Error running "
      "application. Stopped on : REPORT:PARTSLIST\\\"/>\\r\\n</KqKB>\"\n"
      "ValidateConfig\tok\t0\t\"\"\n"
      "ValidateConfig\tok\t0\t\"<?xml version=\\\"1.0\\\"?>\\r\\n <ValidConfig>\\r\\n <ITEM "
      "NAME=\\\"WheelSize\\\" VALUE=\\\"26 inch\\\" STATUS=\\\"Invalid\\\"/>\\r\\n <ITEM "
      "NAME=\\\"FrameSize\\\" VALUE=\\\"50\\\" STATUS=\\\"Valid\\\"/>\\r\\n  "
      "</ValidConfig>\\r\\n\"\n"
      "ValidateConfig\tok\t0\t\"<?xml version=\\\"1.0\\\"?>\\r\\n<CUD>\\r\\n  <ERROR "
      "DESCRIPTION=\\\"Unknown file type [CSV]\\\"/>\\r\\n</CUD>\\r\\n\"\n"
      "ValidateConfig\tok\t0\t\"<?xml version=\\\"1.0\\\"?>\\r\\n<CUD>\\r\\n    <ITEM "
      "NAME=\\\"FrameSize\\\" VALUE=\\\"50\\\"/>\\r\\n  <ERROR DESCRIPTION=\\\"No application "
      "filename supplied\\\"/>\\r\\n</CUD>\\r\\n\"\n";
  for (size_t at; (at = golden.find("BIKE")) != std::string::npos;) golden.replace(at, 4, bike);
  EXPECT_EQ(r.out, golden);
}

// System items and the inert configuration members from a script; the pixel
// copy is refused with its own status, and the script goes on.
TEST_F(KqrunCall, SystemItemsAndTheRefusedPixelCopy) {
  KqrunResult r =
      Call(WithApp("GetSystemItem\t\"app_type\"\t&\"\"\n"
                   "GetSystemItem\t\"version\"\t&\"x\"\n"
                   "LoadApplication\t\"BREMO\"\t\"APP\"\tfalse\n"
                   "GetSystemItem\t\" Version \"\t&\"\"\n"
                   "GetSystemItem\t\"app_desc\"\t&\"\"\n"
                   "GetConfigLines\ttrue\t&5\n"
                   "GetConfigLineName\ttrue\t1\t&\"x\"\n"
                   "GetBitmapNT\t1\t0\t0\t&0\t&0\t&0\n"
                   "CallProcedure\t\"D1\"\n",
                   app_));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const std::vector<std::vector<std::string>> golden = {
      {"GetSystemItem", "ok", "0", "\"CONFIGURATOR\""},
      {"GetSystemItem", "ok", "-2", "\"\""},
      {"LoadApplication", "ok", "0"},
      {"GetSystemItem", "ok", "0", "\"1,0,0,0\""},
      {"GetSystemItem", "ok", "0", "\"skeleton.kqa\""},
      {"GetConfigLines", "ok", "0", "5"},
      {"GetConfigLineName", "ok", "-1", "\"x\""},
      {"GetBitmapNT", "error", "\"0x80004001\"", "TEXT"},
      {"CallProcedure", "ok", "-17"},
  };
  ASSERT_EQ(r.lines.size(), golden.size()) << r.out;
  for (size_t i = 0; i < golden.size(); ++i) {
    SCOPED_TRACE(r.out);
    ASSERT_EQ(r.lines[i].size(), golden[i].size()) << i;
    for (size_t f = 0; f < golden[i].size(); ++f)
      if (golden[i][f] != "TEXT") {
        EXPECT_EQ(r.lines[i][f], golden[i][f]) << i;
      }
  }
}

// A thin-client session by name: start, a posted field, continue to the end.
TEST_F(KqrunCall, ThinClientSession) {
  const std::string app =
      dir_.Write("thin.kqa", RunApplicationWriter("@DO D1\r\n@DO D2\r\n").Build().Build());
  KqrunResult r =
      Call(WithApp("Start\t\"APP\"\n"
                   "Request\t\"1\\tSize\\t12\"\n"
                   "GetValue2\t\"Size\"\n"
                   "GetItemData\t\"Size\"\n"
                   "Request\t\"1\\t!MACRO\\tD2\"\n"
                   "Continue\t\"ok\"\n"
                   "Continue\t\"back\"\n"
                   "Continue\t\"ok\"\n"
                   "Continue\t\"ok\"\n",
                   app));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out,
            "Start\tok\t\"D1\"\n"
            "Request\tok\t\"\"\n"
            "GetValue2\tok\t\"12\"\n"
            "GetItemData\tok\t\"N\\t\\t0\\t12\\ttrue\\t\"\n"
            "Request\tok\t\"0\\tNot a macro of the page D1 : D2\"\n"
            "Continue\tok\t\"D2\"\n"
            "Continue\tok\t\"D1\"\n"
            "Continue\tok\t\"D2\"\n"
            "Continue\tok\t\"!DONE\"\n");
}

// A client that puts its version below 1 after the start gets dialog stops
// without a sequence number: each Continue still answers one dialog. A NUL
// in the file name is refused as such.
TEST_F(KqrunCall, ThinClientBelowVersionOneAndANulInTheFileName) {
  const std::string bike = dir_.Write("bike.kqa", ExampleApplication().Build());
  KqrunResult r =
      Call(WithApp("Start\t\"APP\"\n"
                   "put\tClientVersion\t0\n"
                   "Continue\t\"ok\"\n"
                   "Continue\t\"ok\"\n"
                   "Continue\t\"back\"\n"
                   "Start\t\"APP\\u0000x\"\n",
                   bike));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out,
            "Start\tok\t\"Frame\"\n"
            "ClientVersion\tok\tnull\n"
            "Continue\tok\t\"Parts\"\n"
            "Continue\tok\t\"Look\"\n"
            "Continue\tok\t\"Parts\"\n"
            "Start\terror\t\"0x80070057\"\t\"The file name holds a NUL character, which no "
            "file name can hold: " +
                bike + "\\\\0x\"\n");
}

TEST_F(KqrunCall, ReadsStandardInput) {
  const std::string script = dir_.Write("stdin.txt",
                                        "get\tInterfaceVersion\n"
                                        "Run\t\"\"\t&0\n"
                                        "put\tClientVersion\t\"ten\"\n"
                                        "LoadApplication\t1\n"
                                        "get\tClientVersion\n");
  KqrunResult r = RunKqrun("call - < " + script);
  EXPECT_EQ(r.exitCode, 0);
  // Run before a load: the stop replaces the caller's number. Failed calls
  // give their status and text, and the script goes on.
  EXPECT_EQ(r.out,
            "InterfaceVersion\tok\t10\n"
            "Run\tok\t-1\t\"ERROR,Application not loaded\"\n"
            "ClientVersion\terror\t\"0x80020005\"\t\"Type mismatch.\"\n"
            "LoadApplication\terror\t\"0x8002000E\"\t\"Invalid number of parameters.\"\n"
            "ClientVersion\tok\t0\n");
}

std::string LastLine(const std::string& out) {
  if (out.empty()) return "";
  size_t end = out.back() == '\n' ? out.size() - 1 : out.size();
  size_t start = out.rfind('\n', end == 0 ? 0 : end - 1);
  start = start == std::string::npos ? 0 : start + 1;
  return out.substr(start, end - start);
}

TEST_F(KqrunCall, LinesThatCannotBeParsedStopTheScript) {
  struct Case {
    std::string script;
    std::string lastLine;
  };
  const std::vector<Case> cases = {
      {"Run\t[1]\n", "error\tline 1\targument 1: arrays and objects cannot be arguments"},
      {"get\tInterfaceVersion\nRun\t\"x\" y\n",
       "error\tline 2\targument 1: unexpected text after the value"},
      {"# comment\n\nget\n", "error\tline 3\tget needs a property name"},
      {"get\t\t1\n", "error\tline 1\tget needs a property name"},
      {"put\tClientVersion\n", "error\tline 1\tput needs a value"},
      {"put\tClientVersion\t# no value\n", "error\tline 1\tput needs a value"},
      {"\t1\n", "error\tline 1\tthe member name is missing"},
      {"Run\t\"\"\t\n", "error\tline 1\targument 2: a value is missing"},
      {"Run\t&\n", "error\tline 1\targument 1: a value is missing"},
      {"Run\t'x'\n", "error\tline 1\targument 1: not a JSON value"},
      {"Ru\xFFn\n", "error\tline 1\tthe member name is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // The line after the bad one never runs.
    KqrunResult r = Call(c.script + "get\tClientVersion\n");
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(LastLine(r.out), c.lastLine);
    EXPECT_EQ(r.out.find("ClientVersion\tok"), std::string::npos) << r.out;
  }
}

TEST_F(KqrunCall, ScriptsThatCannotBeReadFail) {
  const std::string missing = dir_.File("missing.txt");
  KqrunResult r = RunKqrun("call " + missing);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out.rfind("error\tscript\tcannot read the script " + missing, 0), 0u) << r.out;
  r = RunKqrun("call " + dir_.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out.rfind("error\tscript\t", 0), 0u) << r.out;
  EXPECT_EQ(RunKqrun("call").exitCode, 2);
  EXPECT_EQ(RunKqrun("call a b").exitCode, 2);
}

// The script reader takes what the engine's readers take: /dev/zero, a FIFO
// nobody writes, a folder and a 2 GB sparse file are refused at once, with
// the reason; from standard input, reading stops at the same bound.
TEST_F(KqrunCall, ScriptsThatAreNoFileOfAScriptsSizeAreRefusedAtOnce) {
  const std::vector<StrangeSource> sources = MakeStrangeSources(dir_.path(), 2LL << 30);
  ASSERT_EQ(sources.size(), 4u);
  for (const StrangeSource& s : sources) {
    SCOPED_TRACE(s.path);
    const auto start = std::chrono::steady_clock::now();
    KqrunResult r = RunKqrun("call " + s.path);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out.rfind("error\tscript\tcannot read the script " + s.path + ": " + s.reason, 0),
              0u)
        << r.out;
  }
  KqrunResult r = RunKqrun("call - < /dev/zero");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("\tthe script is larger than"), std::string::npos) << r.out;
}

TEST_F(KqrunCall, UnregisteredProgIdNamesTheRegisterCommand) {
  const std::string empty = dir_.Write("empty.ini", "");
  const std::string script = dir_.Write("script.txt", "get\tInterfaceVersion\n");
  KqrunResult r = RunKqrun("call - < /dev/null");  // registered: an empty script runs
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  setenv("KQ_REGISTRY", empty.c_str(), 1);
  r = RunKqrun("call " + script);
  EXPECT_EQ(r.exitCode, 1);
  ASSERT_EQ(r.lines.size(), 1u) << r.out;
  EXPECT_EQ(r.lines[0][0], "error");
  EXPECT_EQ(r.lines[0][1], "0x800401F3");
  EXPECT_NE(r.out.find("kqrun register"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(empty), std::string::npos) << r.out;
}

}  // namespace
}  // namespace kq::testing
