// The server object's loading members: load statuses, client kinds, the
// application folder, wrapped files and their copies, read-only files, the
// host's trace switches, configuration data carried from one load to the
// next, and the small configuration members.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "platform/host_info.h"
#include "server/com/app_loader.h"
#include "server/com/client_kind.h"
#include "server/com/wrapped_file.h"
#include "server/com/xserver.h"
#include "server/engine/instance.h"
#include "server/kb/items/item_table.h"
#include "server/kb/runtime/trace_log.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/upcalls.h"
#include "tests/com/com_test_app.h"
#include "tests/support/temp_dir.h"

namespace kq::com {
namespace {

using testing::TestAppBytes;
using testing::TestAppOptions;

// Binary mode keeps CR LF pairs and NUL bytes as they are, so results can be compared byte for
// byte. A file that can't be opened gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The error_code overload turns a file system error into false instead of an exception that would
// abort the test.
bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// The mask drops the file type bits and keeps the permissions. A file that can't be examined gives
// 0, which can't pass for the 0600 or 0444 the tests expect.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Builds a wrapped file: marker, a line of text, then NUL padding up to kWrappedHeaderSize, so
// that the application's own bytes start exactly at that offset. The header text has to be shorter
// than that size, or resize would cut it.
std::string Wrapped(const std::string& app) {
  std::string header = std::string(kWrappedMarker) + "\r\nwrapped by the packager";
  header.resize(kWrappedHeaderSize, '\0');
  return header + app;
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty folder and a
// server object that has loaded nothing.
class LoadApplicationTest : public ::testing::Test {
 protected:
  tKqinstance& kq() { return server_.engine(); }
  // Returned by reference into the engine instance: a test can change the state as well as read
  // it, as the reset test does with clientVersion.
  ServerObjectState& state() { return Server(kq()); }

  // Declared before server_ and therefore destroyed after it, so the files are still there while
  // the server object shuts down.
  kq::testing::TempDir dir_;
  XServer server_;
};

TEST_F(LoadApplicationTest, Statuses) {
  std::string app = TestAppBytes();
  // The folder carries the application extension, so its refusal can't be put down to the name.
  std::filesystem::create_directory(dir_.File("folder.kqa"));
  // Opening a FIFO for reading normally blocks until a writer appears, so a loader that opened it
  // would hang this test instead of failing it.
  ASSERT_EQ(::mkfifo(dir_.File("fifo.kqa").c_str(), 0600), 0);
  const struct {
    const char* what;
    std::string name;
    int16_t status;
  } cases[] = {
      {"missing file", dir_.File("missing.kqa"), kLoadNoSuchFile},
      {"a folder", dir_.File("folder.kqa"), kLoadNoSuchFile},
      // Refused at once: neither is read, nor waited on.
      {"a FIFO", dir_.File("fifo.kqa"), kLoadNoSuchFile},
      {"a device", "/dev/zero", kLoadNoSuchFile},
      {"a name holding a NUL", dir_.File("app.kqa") + std::string(1, '\0') + "x", kLoadNoSuchFile},
      {"empty name", "", kLoadNoFileName},
      {"text file", dir_.Write("notes.txt", "just some text\r\n"), kLoadNotApplication},
      {"damaged index", dir_.Write("cut.kqa", app.substr(0, app.size() - 5)), kLoadDamaged},
      {"application", dir_.Write("app.kqa", app), kLoadOk},
  };
  for (const auto& c : cases) {
    // Each load first unloads what the one before loaded.
    EXPECT_EQ(server_.LoadApplication("BREMO", c.name, false), c.status) << c.what;
    // A refused load must also clear the loaded flag, not just return its status.
    EXPECT_EQ(state().loaded, c.status == kLoadOk) << c.what;
  }
  // This relies on the table's last row being the one that loads: the first call has an
  // application to unload and returns 0, the second finds none and returns -2.
  EXPECT_EQ(server_.UnloadApplication(), 0);
  EXPECT_EQ(server_.UnloadApplication(), -2);
}

// A refusal takes both the exact upper-case word ACTIVEX and a file without the internet mark.
// Changing either one, as the other rows do, lets the load through.
TEST_F(LoadApplicationTest, ActiveXNeedsAnApplicationMarkedForInternetUse) {
  const std::string plain = dir_.Write("plain.kqa", TestAppBytes());
  const std::string web = dir_.Write("web.kqa", TestAppBytes({.internet = true}));
  const struct {
    const char* kind;
    // A reference to one of the two strings above, which outlive the table.
    const std::string& file;
    int16_t status;
  } cases[] = {
      {"ACTIVEX", plain, kLoadNotForInternet},
      {"activex", plain, kLoadOk},  // kind code 1, but neither flag
      {"ACTIVEX", web, kLoadOk},
      {"EMBEDDED", plain, kLoadOk},  // a web client, not ActiveX
      {"THINCLI", plain, kLoadOk},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(server_.LoadApplication(c.kind, c.file, false), c.status) << c.kind << " " << c.file;
    EXPECT_EQ(state().loaded, c.status == kLoadOk);
  }
  // The refused load left the item table and the file closed.
  ASSERT_EQ(server_.LoadApplication("ACTIVEX", plain, false), kLoadNotForInternet);
  // The loop's last row left an application loaded, so a count of 0 also shows that the refused
  // load dropped the earlier item table rather than keeping it.
  EXPECT_EQ(kb::GetItemCount(kq()), 0);
  EXPECT_EQ(kq().app.store, nullptr);
}

// The code ignores case, but the two flags need the exact upper-case word: "EMBEDDED" gives
// kClientActiveX with the web flag set, "Embedded" the same code with no flag. Words aren't
// trimmed, so "ACTIVEX " with its trailing blank falls to kClientOther.
TEST(ClientKindTest, CodesAndFlags) {
  const struct {
    const char* word;
    uint8_t code;
    bool web;
    bool activeX;
  } cases[] = {
      {"BREMO", kClientBremo, false, false},     {"bremo", kClientBremo, false, false},
      {"ACTIVEX", kClientActiveX, true, true},   {"activex", kClientActiveX, false, false},
      {"EMBEDDED", kClientActiveX, true, false}, {"Embedded", kClientActiveX, false, false},
      {"THINCLI", kClientThin, true, false},     {"thincli", kClientThin, false, false},
      {"CTRL", kClientCtrl, false, false},       {"Ctrl", kClientCtrl, false, false},
      {"EMBEDHOST", kClientOther, false, false}, {"", kClientOther, false, false},
      {"ACTIVEX ", kClientOther, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClientKindCode(c.word), c.code) << c.word;
    EXPECT_EQ(IsWebClientKind(c.word), c.web) << c.word;
    EXPECT_EQ(IsActiveXClientKind(c.word), c.activeX) << c.word;
  }
}

TEST_F(LoadApplicationTest, ALoadSetsTheClientKindTheFoldersAndTheFlags) {
  struct FixedClock : platform::Clock {
    // A fixed tick lets the recorded load time be compared with an exact number below.
    uint32_t TickCount() const override { return 31337; }
    double Now() const override { return 45000; }
  } clock;
  platform::SetClock(&clock);
  const std::string file = dir_.Write("app.kqa", TestAppBytes());
  ASSERT_EQ(server_.LoadApplication("Embedded", file, true), kLoadOk);
  platform::SetClock(nullptr);
  EXPECT_EQ(state().clientKindText, "Embedded");
  EXPECT_EQ(state().clientKind, kClientActiveX);
  // The mixed-case "Embedded" gets the client code but not the web flag, which only the upper-case
  // spelling sets.
  EXPECT_FALSE(state().webClient);
  EXPECT_FALSE(state().activeX);
  // The loader is expected to store the folder as an absolute path ending in a slash, while
  // appFileName below keeps the name just as it was passed.
  const std::string folder = std::filesystem::absolute(dir_.path()).string() + "/";
  EXPECT_EQ(state().kqaPath, folder);
  EXPECT_EQ(kq().app.mapPath, folder);
  EXPECT_EQ(kq().app.appFileName, file);
  EXPECT_EQ(state().saveExtension, "SAV");
  EXPECT_EQ(state().fstExtension, "FST");
  EXPECT_EQ(state().loadTick, 31337u);
  // The third argument of LoadApplication, true here, turns on both debugging and single stepping.
  EXPECT_TRUE(kq().inference.debugging);
  EXPECT_TRUE(kq().inference.singleStep);
  // Loading again with false shows that single stepping is decided by each load and doesn't stick
  // from the one before.
  ASSERT_EQ(server_.LoadApplication("BREMO", file, false), kLoadOk);
  EXPECT_FALSE(kq().inference.singleStep);
}

TEST_F(LoadApplicationTest, AWrappedFileLoadsFromAPrivateCopyDeletedAtUnload) {
  const std::string app = TestAppBytes();
  const std::string first = dir_.Write("first.kqa", Wrapped(app));
  const std::string second = dir_.Write("second.kqa", Wrapped(app));
  // Checks the helper's output first: if the file weren't recognised as wrapped, the copy checks
  // below would fail for a misleading reason.
  ASSERT_TRUE(IsWrappedApplicationFile(first));

  ASSERT_EQ(server_.LoadApplication("BREMO", first, false), kLoadOk);
  const std::string copy1 = server_.UnwrappedCopy();
  ASSERT_FALSE(copy1.empty());
  std::filesystem::path copyPath(copy1);
  EXPECT_TRUE(copyPath.filename().string().starts_with("DF"));
  EXPECT_EQ(copyPath.parent_path(), std::filesystem::temp_directory_path());
  // Only the owner may read or write the copy, which lies in the shared temporary folder.
  EXPECT_EQ(ModeOf(copy1), 0600u);
  EXPECT_EQ(ReadAll(copy1), app);  // the file minus its 2000-byte header
  // The engine works on the copy, so its file name is the copy's and not that of the wrapped file.
  EXPECT_EQ(kq().app.appFileName, copy1);

  // A second wrapped load keeps its own copy and deletes the first.
  ASSERT_EQ(server_.LoadApplication("BREMO", second, false), kLoadOk);
  const std::string copy2 = server_.UnwrappedCopy();
  EXPECT_NE(copy2, copy1);
  EXPECT_FALSE(Exists(copy1));
  EXPECT_TRUE(Exists(copy2));
  // The count takes no object and covers the copies of all of them, so this exact 1 also depends
  // on earlier tests having left none behind.
  EXPECT_EQ(LiveUnwrappedCopyCount(), 1u);

  EXPECT_EQ(server_.UnloadApplication(), 0);
  EXPECT_FALSE(Exists(copy2));
  EXPECT_TRUE(server_.UnwrappedCopy().empty());
  EXPECT_EQ(LiveUnwrappedCopyCount(), 0u);
}

TEST_F(LoadApplicationTest, CopiesOfTwoObjectsAreKeptApartAndSweptAtLibraryUnload) {
  const std::string file = dir_.Write("w.kqa", Wrapped(TestAppBytes()));
  XServer other;
  ASSERT_EQ(server_.LoadApplication("BREMO", file, false), kLoadOk);
  ASSERT_EQ(other.LoadApplication("BREMO", file, false), kLoadOk);
  ASSERT_NE(server_.UnwrappedCopy(), other.UnwrappedCopy());
  EXPECT_EQ(other.UnloadApplication(), 0);
  EXPECT_TRUE(Exists(server_.UnwrappedCopy()));  // the other object's unload left it alone

  // Saved as a string of its own, so the path can still be checked after the sweep whatever the
  // object then reports.
  const std::string leftover = server_.UnwrappedCopy();
  // Two copies were made and the other object's unload deleted its own, so the sweep finds exactly
  // one.
  EXPECT_EQ(RemoveLeftoverUnwrappedCopies(), 1u);
  EXPECT_FALSE(Exists(leftover));
  EXPECT_EQ(server_.UnloadApplication(), 0);  // nothing left to delete: no harm
}

TEST_F(LoadApplicationTest, AFailedWrappedLoadLeavesNoCopy) {
  const struct {
    const char* what;
    std::string bytes;
    int16_t status;
  } cases[] = {
      {"wrapped text", Wrapped("not an application"), kLoadNotApplication},
      {"wrapped nothing", Wrapped(""), kLoadNotApplication},
      // Shorter than the header: not wrapped, and not an application either.
      {"marker only", std::string(kWrappedMarker), kLoadNotApplication},
      // The marker must be the first 15 characters after trimming.
      {"marker after a blank", " " + Wrapped(TestAppBytes()), kLoadNotApplication},
  };
  for (const auto& c : cases) {
    // Each row overwrites the same file, so a row can't be affected by the contents of the one
    // before.
    std::string file = dir_.Write("bad.kqa", c.bytes);
    EXPECT_EQ(server_.LoadApplication("BREMO", file, false), c.status) << c.what;
    EXPECT_TRUE(server_.UnwrappedCopy().empty()) << c.what;
    EXPECT_EQ(LiveUnwrappedCopyCount(), 0u) << c.what;
  }
  // Leading control characters inside the first 15 are trimmed away with
  // the rest, so the marker cut short no longer matches.
  EXPECT_FALSE(IsWrappedApplicationFile(dir_.Write("t.kqa", "\t" + Wrapped(""))));
  // Recognition looks at the header alone: this file has nothing after it and still counts as
  // wrapped, although loading the same bytes fails in the table above.
  EXPECT_TRUE(IsWrappedApplicationFile(dir_.Write("u.kqa", Wrapped(""))));
  EXPECT_FALSE(IsWrappedApplicationFile(dir_.File("none.kqa")));
}

TEST_F(LoadApplicationTest, AReadOnlyFileIsLoadedAndLeftUntouched) {
  // The unwrapped file is opened directly and the wrapped one is read to make a copy, so both
  // routes have to respect the read-only original.
  for (bool wrapped : {false, true}) {
    const std::string bytes = wrapped ? Wrapped(TestAppBytes()) : TestAppBytes();
    const std::string file = dir_.Write(wrapped ? "ro-wrapped.kqa" : "ro.kqa", bytes);
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    EXPECT_EQ(server_.LoadApplication("BREMO", file, false), kLoadOk) << wrapped;
    // The mode is checked while the file is loaded and again after the unload, so a change made by
    // either step would show.
    EXPECT_EQ(ModeOf(file), 0444u) << wrapped;
    EXPECT_EQ(server_.UnloadApplication(), 0);
    EXPECT_EQ(ModeOf(file), 0444u) << wrapped;
    EXPECT_EQ(ReadAll(file), bytes) << wrapped;
  }
}

// The host's command line as the engine reads it.
class FakeHost : public platform::HostInfo {
 public:
  // Installs itself on construction. The arguments are moved into args_ before the constructor
  // body runs, so the object is complete once the engine can see it.
  explicit FakeHost(std::vector<std::string> args) : args_(std::move(args)) {
    platform::SetHostInfo(this);
  }
  // Sets the host back to none rather than to a previous one, so two of these must not overlap:
  // the end of the inner one would also remove the outer one.
  ~FakeHost() override { platform::SetHostInfo(nullptr); }
  std::vector<std::string> CommandLine() const override { return args_; }

 private:
  std::vector<std::string> args_;
};

TEST_F(LoadApplicationTest, TraceSwitchesOfTheHostCommandLine) {
  struct FixedClock : platform::Clock {
    // The tick becomes part of the trace file's name, so fixing it makes the name predictable:
    // Trace_4242.log.
    uint32_t TickCount() const override { return 4242; }
    double Now() const override { return 45000; }
  } clock;
  platform::SetClock(&clock);
  kq::testing::TempDir traces, others;
  const std::string app = dir_.Write("Shop.kqa", TestAppBytes());
  const std::string besideApp = dir_.File("Trace_4242.log");
  const std::string inTraces = traces.File("Trace_4242.log");
  const std::string inOthers = others.File("Trace_4242.log");
  const struct {
    const char* what;
    // The first entry is the host program itself, so the "second" switch is the entry at index 2.
    // In {"host", "/TRACE"} it stands at index 1 and starts no trace.
    std::vector<std::string> args;
    std::string traceFile;  // empty: no trace
    std::string module;     // the module name trace lines give the application
  } cases[] = {
      {"no switch", {"host", app}, "", "Shop"},
      {"/TRACE second", {"host", app, "/TRACE"}, besideApp, "Shop"},
      {"/trace in any case", {"host", app, "/trace"}, besideApp, "Shop"},
      {"/TRACE wins over the others",
       {"host", app, "/Trace", "-TRACEDIR" + traces.path(), "-KMShop2000"},
       besideApp,
       "Shop"},
      {"/TRACE not second", {"host", "/TRACE"}, "", "Shop"},
      {"-TRACEDIR and -KM",
       {"host", "-KMShop2000", "-TRACEDIR" + traces.path()},
       inTraces,
       "Shop2000"},
      {"the last -TRACEDIR wins",
       {"host", "-TRACEDIR" + others.path(), "-TRACEDIR" + traces.path()},
       inTraces,
       "Shop"},
      {"switches are exact",
       {"host", "-tracedir" + traces.path(), "-km" + std::string("X")},
       "",
       "Shop"},
  };
  for (const auto& c : cases) {
    // Trace settings belong to the process, not to a server object, so without this a trace
    // started by one row would still be on in the next.
    kb::ClearTraceSettings();
    // The fixed tick gives every row the same file name, so a file left by an earlier row would
    // look like this row's trace.
    for (const std::string& f : {besideApp, inTraces, inOthers}) std::filesystem::remove(f);
    // Has to be in place before the load, which is when the switches take effect.
    FakeHost host(c.args);
    XServer server;
    ASSERT_EQ(server.LoadApplication("BREMO", app, false), kLoadOk) << c.what;
    EXPECT_EQ(kb::TraceWanted(), !c.traceFile.empty()) << c.what;
    // Checks all three places, so a trace in the wrong folder fails as well as a missing one. With
    // an empty traceFile no path matches and none of the files may exist.
    for (const std::string& f : {besideApp, inTraces, inOthers})
      EXPECT_EQ(Exists(f), f == c.traceFile) << c.what << ": " << f;
    kb::NoteTraceMainFile(app);
    EXPECT_EQ(kb::TraceModuleName(app), c.module) << c.what;
  }
  // Once on, a trace stays on for the process: a later load without a switch
  // keeps it.
  kb::ClearTraceSettings();
  {
    // Scoped in its own block so that this host is removed before the next one is installed.
    FakeHost host({"host", app, "/TRACE"});
    ASSERT_EQ(server_.LoadApplication("BREMO", app, false), kLoadOk);
  }
  FakeHost plain({"host", app});
  ASSERT_EQ(server_.LoadApplication("BREMO", app, false), kLoadOk);
  EXPECT_TRUE(kb::TraceWanted());
  EXPECT_TRUE(kb::TraceOn());
  kb::ClearTraceSettings();
  platform::SetClock(nullptr);
}

TEST_F(LoadApplicationTest, ConfigurationDataCarryOverToTheNextLoad) {
  const std::string file = dir_.Write("app.kqa", TestAppBytes({.exposeFrame = true}));
  ASSERT_EQ(server_.LoadApplication("BREMO", file, false), kLoadOk);
  // The exposed dialog stands for the items its controls are tied to, in
  // control order: BikeType, WheelSize, Brakes (not in this file), FrameSize
  // and Electric.
  std::vector<int32_t> exposed;
  for (const kb::TItemId& id : kq().app.header.exposedItems) exposed.push_back(id.b);
  EXPECT_EQ(exposed, (std::vector<int32_t>{21, 22, 26, 20, 23}));

  // Looks the item up again on each call, so no reference obtained before the second load is used
  // after it.
  auto find = [&](const char* name) {
    kb::TItemRef ref;
    EXPECT_TRUE(kb::FindItemByName(kq(), nullptr, name, ref)) << name;
    return ref;
  };
  kb::SetUSCValue(kq(), find("BikeType"), "Mountain", 0, true, nullptr);
  kb::SetNumericValue(kq(), find("FrameSize"), true, false, 58);
  kb::SetBooleanValue(kq(), find("Electric"), true, true);
  // No run takes place in this test, so the list is refreshed by hand before the next load.
  dialogs::RefreshServerCudList(kq());  // what a finished run stores

  ASSERT_EQ(server_.LoadApplication("BREMO", file, false), kLoadOk);
  std::string name;
  int32_t id = 0;
  ASSERT_TRUE(kb::GetSelectedValue(kq(), find("BikeType"), name, id));
  EXPECT_EQ(name, "Mountain");
  double size = 0;
  ASSERT_TRUE(kb::GetNumericValue(kq(), find("FrameSize"), size));
  EXPECT_EQ(size, 58);
  bool electric = false;
  ASSERT_TRUE(kb::GetBooleanValue(kq(), find("Electric"), electric));
  EXPECT_TRUE(electric);

  // Another object's load starts without them.
  XServer other;
  ASSERT_EQ(other.LoadApplication("BREMO", file, false), kLoadOk);
  kb::TItemRef fresh;
  ASSERT_TRUE(kb::FindItemByName(other.engine(), nullptr, "BikeType", fresh));
  EXPECT_FALSE(kb::IsItemKnown(other.engine(), fresh));
}

TEST_F(LoadApplicationTest, EveryMemberAnswersMinusTwoWithNothingLoaded) {
  // Passed by reference to GetPostString, which must leave it alone when it refuses.
  std::string post = "kept";
  const struct {
    const char* member;
    std::function<int16_t()> call;
  } cases[] = {
      {"UnloadApplication", [&] { return server_.UnloadApplication(); }},
      {"ResetApplication", [&] { return server_.ResetApplication(); }},
      {"InitConfig", [&] { return server_.InitConfig(); }},
      {"LoadConfig", [&] { return server_.LoadConfig("a.sav"); }},
      {"SaveConfig", [&] { return server_.SaveConfig("a.sav"); }},
      {"DoConfig", [&] { return server_.DoConfig(1); }},
      {"GetPostString", [&] { return server_.GetPostString(post); }},
      {"SetPostString", [&] { return server_.SetPostString("x"); }},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(), -2) << c.member;
  EXPECT_EQ(post, "kept");
  // LoadConfig and SaveConfig were both called with a name, and a refused call must not record it.
  EXPECT_TRUE(state().configFileName.empty());
}

TEST_F(LoadApplicationTest, ConfigurationMembers) {
  ASSERT_EQ(server_.LoadApplication("BREMO", dir_.Write("app.kqa", TestAppBytes()), false),
            kLoadOk);
  // An argument outside the accepted range gives -1, distinct from the -2 that means nothing is
  // loaded.
  EXPECT_EQ(server_.DoConfig(0), -1);
  EXPECT_EQ(server_.DoConfig(7), -1);
  std::string post = "something";
  EXPECT_EQ(server_.GetPostString(post), 0);
  // A successful call replaces the caller's old text, here with an empty string.
  EXPECT_EQ(post, "");
  EXPECT_EQ(server_.SetPostString("field=1"), 0);

  EXPECT_EQ(server_.LoadConfig("c:\\configs\\one.sav"), 0);
  // The name is kept exactly as passed, with its folder and backslashes. SaveConfig below replaces
  // it in the same way.
  EXPECT_EQ(state().configFileName, "c:\\configs\\one.sav");
  EXPECT_EQ(server_.SaveConfig("two.sav"), 0);
  EXPECT_EQ(state().configFileName, "two.sav");

  kb::TItemRef bikeType;
  ASSERT_TRUE(kb::FindItemByName(kq(), nullptr, "BikeType", bikeType));
  kb::SetUSCValue(kq(), bikeType, "City", 0, true, nullptr);
  ASSERT_TRUE(kb::IsItemKnown(kq(), bikeType));
  // Clears the item values and the remembered file name but leaves the application loaded, so the
  // same item reference still serves for the check that follows.
  EXPECT_EQ(server_.InitConfig(), 0);
  EXPECT_FALSE(kb::IsItemKnown(kq(), bikeType));
  EXPECT_TRUE(state().configFileName.empty());
}

TEST_F(LoadApplicationTest, ResetEndsAPassWaitingAtAStop) {
  ASSERT_EQ(server_.LoadApplication("BREMO", dir_.Write("app.kqa", TestAppBytes()), false),
            kLoadOk);
  state().clientVersion = 10;
  std::string stop;
  server_.Run("", stop);
  ASSERT_TRUE(stop.starts_with("DIALOG,")) << stop;
  // Run has returned to the caller, but the pass is still open and waiting for a reply. That is
  // the state the reset has to end.
  ASSERT_TRUE(kq().thread.passActive);
  EXPECT_EQ(server_.ResetApplication(), 0);
  EXPECT_FALSE(kq().thread.passActive);
  // Unlike an unload, a reset keeps the application, so the next run needs no new load.
  EXPECT_TRUE(state().loaded);
  // The next run starts afresh.
  server_.Run("", stop);
  EXPECT_TRUE(stop.starts_with("DIALOG,")) << stop;
}

TEST_F(LoadApplicationTest, DestroyingAnObjectWaitingAtAStopEndsItsRun) {
  // Held by pointer so that the test decides when the object is destroyed.
  auto server = std::make_unique<XServer>();
  // A wrapped file gives the destructor two jobs: ending the waiting run and deleting the private
  // copy.
  const std::string file = dir_.Write("w.kqa", Wrapped(TestAppBytes()));
  ASSERT_EQ(server->LoadApplication("BREMO", file, false), kLoadOk);
  const std::string copy = server->UnwrappedCopy();
  std::string stop;
  server->Run("", stop);
  ASSERT_TRUE(stop.starts_with("DIALOG,")) << stop;
  server.reset();  // no reply: must neither hang nor leave the copy behind
  EXPECT_FALSE(Exists(copy));
}

}  // namespace
}  // namespace kq::com
