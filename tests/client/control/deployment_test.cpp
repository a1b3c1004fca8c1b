// The control deploying its application: the version check through a second
// server object, the download from a scripted HTTP server, the signature
// check, the panel, and cancellation. Application files here are plain text
// whose first line is their version, as the fake engine reads them.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "client/control/run/active_kq_client.h"
#include "client/control/windows/download_panel.h"
#include "tests/client/client_test_env.h"
#include "tests/client/control/control_fixture.h"
#include "tests/support/cab_writer.h"
#include "tests/support/http_test_server.h"
#include "tests/support/minisign_signer.h"

namespace bremox::control {
namespace {

namespace fs = std::filesystem;
using bremox::testing::ControlTest;
using kq::testing::HttpAnswer;
using namespace std::chrono_literals;

// Drives TActiveKqClient through whole deployments and judges them by what they leave: the
// application file, the label and panel, the requests the HTTP server saw and the calls the fake
// engine recorded. Typically a test publishes an archive, calls Show with its location, waits in
// Settled and then checks. The fixture shares one server, one trusted key and one application
// folder between these steps. Show replaces the loadFailed spy that Settled reads, so Settled
// speaks for the control shown last.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  // A file that can't be opened adds nothing, so a missing file reads as empty text; tests that
  // need to know it is absent ask fs::exists.
  ss << f.rdbuf();
  return ss.str();
}

// Replaces whatever the file held. The folder must exist already, and the stream closes on return,
// so the control sees the complete bytes.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

// Also used to overwrite an answer that an earlier case registered for the same path.
HttpAnswer NotFound() {
  HttpAnswer a;
  a.status = 404;
  return a;
}

class ControlDeploymentTest : public ControlTest {
 protected:
  void SetUp() override {
    // The base goes first: it makes the temporary folder behind Path() and registers the services
    // a control uses.
    ControlTest::SetUp();
    model().versionFromFile = true;
    // A fresh key pair for each test; its public half becomes the one trusted key, so an archive
    // passes the signature check only when signed with this key.
    key = kq::testing::GenerateMinisignKey();
    WriteFile(Path("trusted.pub"), kq::testing::MinisignPublicKeyFile(key));
    // Copied before setenv, which may invalidate the pointer from getenv. A variable that was
    // unset or empty is unset again in TearDown.
    if (const char* k = std::getenv("KQ_TRUSTED_KEYS")) previousKeys = k;
    setenv("KQ_TRUSTED_KEYS", Path("trusted.pub").c_str(), 1);
    fs::create_directory(AppDir());
  }
  void TearDown() override {
    if (previousKeys.empty())
      unsetenv("KQ_TRUSTED_KEYS");
    else
      setenv("KQ_TRUSTED_KEYS", previousKeys.c_str(), 1);
    ControlTest::TearDown();
  }
  std::string AppDir() const { return Path("apps"); }
  std::string AppFile() const { return AppDir() + "/plan.kqa"; }

  // Serves an archive holding plan.kqa with `content`, signed by `signer`
  // (no signature when null).
  std::string Publish(const std::string& content, const kq::testing::MinisignKey* signer) {
    // The second entry lies in a subfolder, which lets a test see that folders in the archive are
    // recreated beside the application.
    std::string cab =
        kq::testing::WriteCabinet({{"plan.kqa", content, {}}, {"pics/logo.bmp", "BM", {}}});
    http.Answer("/plan.cab", HttpAnswer::Body(cab));
    // With no signer this path is left alone, so an answer from an earlier Publish would still be
    // served; loops over several cases set it themselves.
    if (signer)
      http.Answer("/plan.cab.minisig", HttpAnswer::Body(kq::testing::MinisignSign(*signer, cab)));
    // The signed bytes go back to the caller, which can alter them and serve them again under the
    // old signature.
    return cab;
  }
  std::unique_ptr<TActiveKqClient> Show(const std::string& location) {
    auto c = std::make_unique<TActiveKqClient>();
    c->resize(640, 480);
    // File name and location are set before show(), because the first show starts the deployment.
    c->SetFileName(AppFile());
    c->SetLocation(location);
    // Connected before show(), so that a failure raised during it is counted too.
    failed = std::make_unique<QSignalSpy>(c.get(), &TActiveKqClient::loadFailed);
    c->show();
    return c;
  }
  // "2,1,1,0" gives the archive's address followed by #version=2,1,1,0; an empty version gives the
  // address alone, which demands no particular version.
  std::string Location(const std::string& version) const {
    return http.Url("/plan.cab") + (version.empty() ? "" : "#version=" + version);
  }
  // Whether the control has loaded its application, or given up.
  bool Settled(TActiveKqClient& c) {
    // Giving up counts as settled, so callers still check isLoaded(). False means that neither
    // happened within 10 seconds.
    return ProcessUntil([&] { return c.isLoaded() || failed->count() > 0; }, 10000);
  }
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    // Only direct entries of the application folder count. Searching backwards from position 0 can
    // match nowhere but at the start, which makes rfind a prefix test.
    for (const auto& e : fs::directory_iterator(AppDir()))
      if (e.path().filename().string().rfind(".kqdeploy-", 0) == 0)
        names.push_back(e.path().filename().string());
    return names;
  }
  // The loads of the control's own server object (the last one of the calls).
  std::vector<std::string> Loads() { return model().CallsOf("LoadApplication"); }

  kq::testing::HttpTestServer http;
  kq::testing::MinisignKey key;
  std::string previousKeys;
  // Counts loadFailed of the control shown last; a test that builds its control without Show must
  // set this before calling Settled.
  std::unique_ptr<QSignalSpy> failed;
};

// The first differing number decides: 2,1,0,7 against 2,1,1,0 differs at the third, 0 below 1, and
// downloads; 2,2,0,0 against 2,1,9,9 is settled at the second, whatever follows. Equal versions
// keep the installed file. With no version required, only a missing file is fetched.
TEST_F(ControlDeploymentTest, VersionTableDecidesWhetherToDownload) {
  struct Case {
    std::string installed;  // empty: no file
    std::string required;   // empty: a location without "#"
    bool downloads;
  };
  const Case cases[] = {
      {"2,1,0,7", "2,1,1,0", true}, {"2,2,0,0", "2,1,9,9", false}, {"2,1,1,0", "2,1,1,0", false},
      {"", "2,1,1,0", true},        {"2,1,0,7", "", false},        {"", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.installed + " against " + c.required);
    // Removes what the previous case installed; removing a file that isn't there is no error.
    fs::remove(AppFile());
    if (!c.installed.empty()) WriteFile(AppFile(), c.installed + "\nold");
    // 9,9,9,9 meets each requirement in the table, so the unpacked file isn't refused as too old,
    // and "new" or "old" in the content tells which file is in place.
    Publish("9,9,9,9\nnew", &key);
    model().calls.clear();
    // The server's list grows over the whole test, so a download shows as growth since this point.
    size_t before = http.Requests().size();
    auto control = Show(Location(c.required));
    ASSERT_TRUE(Settled(*control));
    EXPECT_TRUE(control->isLoaded());
    EXPECT_EQ(http.Requests().size() > before, c.downloads);
    EXPECT_EQ(ReadFile(AppFile()), c.downloads ? "9,9,9,9\nnew" : c.installed + "\nold");
    // The application is loaded as a web page's control loads it.
    EXPECT_EQ(Loads().back(), "LoadApplication(ACTIVEX, " + AppFile() + ", false)");
    EXPECT_TRUE(Leftovers().empty());
  }
}

TEST_F(ControlDeploymentTest, TheInstalledVersionIsReadThroughASecondServerObject) {
  WriteFile(AppFile(), "2,1,0,7\nold");
  Publish("2,1,1,0\nnew", &key);
  auto control = Show(Location("2,1,1,0"));
  ASSERT_TRUE(Settled(*control));
  ASSERT_TRUE(control->isLoaded());
  // The archive is asked for first and its signature second, once each.
  EXPECT_EQ(http.Requests(), (std::vector<std::string>{"/plan.cab", "/plan.cab.minisig"}));
  EXPECT_EQ(ReadFile(AppDir() + "/pics/logo.bmp"), "BM");
  // Installed file, then the unpacked one, each on an object of its own that
  // is released; then the control's own.
  std::vector<std::string> calls = model().calls;
  // Guards the fixed positions read below.
  ASSERT_GE(calls.size(), 10u);
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4),
            (std::vector<std::string>{"ClientVersion(= 10)",
                                      "LoadApplication(ACTIVEX, " + AppFile() + ", false)",
                                      "GetSystemItem(VERSION, )", "UnloadApplication()"}));
  EXPECT_EQ(calls[4], "ClientVersion(= 10)");
  // The test knows only the prefix of the staging folder's name, so it looks for that part of the
  // path instead of comparing the whole call.
  EXPECT_NE(calls[5].find("/.kqdeploy-"), std::string::npos) << calls[5];
  EXPECT_EQ(calls[6], "GetSystemItem(VERSION, )");
  EXPECT_EQ(calls[7], "UnloadApplication()");
  // The first call that belongs to the control's own object: both version readers began with
  // ClientVersion and ended with UnloadApplication.
  EXPECT_EQ(calls[8], "InterfaceVersion()");
  EXPECT_EQ(model().liveObjects, 1);
}

TEST_F(ControlDeploymentTest, RefusedArchivesHaltWithTheStopNoticeAndStartNothing) {
  // Signs correctly but is missing from the trusted keys, which separates an unknown signer from a
  // signature that doesn't match.
  kq::testing::MinisignKey stranger = kq::testing::GenerateMinisignKey();
  struct Case {
    std::string name;
    std::string content;
    const kq::testing::MinisignKey* signer;
    bool damage;
  };
  // The first three fail at the signature, before anything is loaded. The last is properly signed
  // and is refused only once its version is read: 2,0,0,0 is below the 2,1,0,0 asked for in Show.
  const Case cases[] = {
      {"unsigned", "3,0,0,0", nullptr, false},
      {"unknown key", "3,0,0,0", &stranger, false},
      {"bad signature", "3,0,0,0", &key, true},
      {"older than required", "2,0,0,0", &key, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(AppFile());
    // Clears the signature of the case before, since Publish registers none for the unsigned
    // archive.
    http.Answer("/plan.cab.minisig", NotFound());
    std::string cab = Publish(c.content, c.signer);
    if (c.damage) {
      // One bit flipped after signing: the length and the signer stay right, and only the signed
      // content no longer matches.
      cab[cab.size() - 1] ^= 1;
      http.Answer("/plan.cab", HttpAnswer::Body(cab));
    }
    // Engine calls add up across the cases, so the check below counts from here.
    size_t loads = Loads().size();
    auto control = Show(Location("2,1,0,0"));
    ASSERT_TRUE(Settled(*control));
    EXPECT_FALSE(control->isLoaded());
    EXPECT_EQ(control->statusLabel()->text(), "Application Halted");
    EXPECT_TRUE(control->statusLabel()->isVisible());
    TDownloadPanel* panel = control->downloadPanel();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->stopInfo()->isVisible());
    EXPECT_FALSE(panel->progress()->isVisible());
    // The stop notice covers the control's whole area.
    EXPECT_EQ(panel->geometry(), control->rect());
    EXPECT_NE(control->LastError().indexOf("Application Halted"), -1);
    // Halting asks nothing; the older archive was only loaded to read its version.
    EXPECT_TRUE(notifier.messages.empty());
    EXPECT_EQ(Loads().size() - loads, c.name == "older than required" ? 1u : 0u);
    EXPECT_FALSE(fs::exists(AppFile()));
    EXPECT_TRUE(Leftovers().empty());
    bremox::testing::SaveScreenshot(control.get(), "deploy_halted");
  }
}

TEST_F(ControlDeploymentTest, FailedDownloadsSayWhyAndLeaveNothing) {
  struct Case {
    std::string name;
    HttpAnswer answer;
  };
  HttpAnswer cut = HttpAnswer::Body(std::string(4000, 'x'));
  // 1000 of 4000 bytes arrive, so a transfer that began well must still count as failed when it
  // ends early.
  cut.cutAfter = 1000;
  const Case cases[] = {{"not found", NotFound()}, {"cut short", cut}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    http.Answer("/plan.cab", c.answer);
    auto control = Show(Location("1,0,0,0"));
    ASSERT_TRUE(Settled(*control));
    EXPECT_FALSE(control->isLoaded());
    EXPECT_EQ(control->statusLabel()->text(), "Application file download failed.");
    // Unlike a refused archive, which keeps the panel up with its stop notice, a failed transfer
    // hides the panel and leaves only the label.
    EXPECT_FALSE(control->downloadPanel()->isVisible());
    EXPECT_TRUE(Loads().empty());
    EXPECT_TRUE(Leftovers().empty());
  }
}

// An installed file is present, so the control could start it; the empty load list shows that it
// is neither started nor even opened for its version.
TEST_F(ControlDeploymentTest, AMalformedVersionIsRefusedWithoutDownloading) {
  WriteFile(AppFile(), "1,0,0,0");
  auto control = Show(http.Url("/plan.cab") + "#version=1,x,0,0");
  ASSERT_TRUE(Settled(*control));
  EXPECT_FALSE(control->isLoaded());
  EXPECT_TRUE(http.Requests().empty());
  EXPECT_TRUE(control->statusLabel()->isVisible());
  EXPECT_FALSE(control->statusLabel()->text().isEmpty());
  EXPECT_TRUE(Loads().empty());
}

// Each refusal says its own reason, in a text short enough to read, never a
// path of the private staging folder, and the control keeps its width.
TEST_F(ControlDeploymentTest, RefusalsSayWhyInBoundedTexts) {
  // An empty label means that the label's text isn't compared, only the reason inside LastError().
  struct Case {
    std::string name;
    std::string location;
    std::string signature;  // served beside the archive; empty: none
    std::string label;
    std::string reason;
    bool requested;
  };
  // Each input is far too long in its own way: a version of 2000 digits, a location padded with
  // 9000 spaces past the 8192 limit, and a signature of 5242880 bytes against 65536 allowed. The
  // first two are refused before any request is made.
  const Case cases[] = {
      {"long version", Location(std::string(2000, '7')), "", "",
       "' is not a valid application version", false},
      {"long location", Location("1,0,0,0" + std::string(9000, ' ')), "",
       "The download location is longer than 8192 characters", "", false},
      {"huge signature", Location("1,0,0,0"), std::string(5 << 20, 'x'), "Application Halted",
       "signature could not be downloaded: larger than the allowed 65536 bytes", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(AppFile());
    size_t requests = http.Requests().size();
    Publish("1,0,0,0", nullptr);
    // Set in each case, so no signature from the case before is served.
    http.Answer("/plan.cab.minisig",
                c.signature.empty() ? NotFound() : HttpAnswer::Body(c.signature));
    auto control = Show(c.location);
    ASSERT_TRUE(Settled(*control));
    EXPECT_FALSE(control->isLoaded());
    std::string error = control->LastError().toStdString();
    if (!c.label.empty()) EXPECT_EQ(control->statusLabel()->text().toStdString(), c.label);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // The offending input is many times longer than this, so a message that quoted it in full
    // would fail here.
    EXPECT_LE(error.size(), 300u) << error;
    EXPECT_EQ(error.find(".kqdeploy-"), std::string::npos) << error;
    EXPECT_LE(control->statusLabel()->text().size(), 300);
    // A label holding a long text on one line would push up the width the control asks for.
    EXPECT_LE(control->sizeHint().width(), 1000);
    EXPECT_LE(control->minimumSizeHint().width(), 1000);
    EXPECT_EQ(http.Requests().size() > requests, c.requested);
    EXPECT_TRUE(Leftovers().empty());
  }
}

// A body that takes long: the panel shows the transfer while it runs.
HttpAnswer SlowBody() {
  // 200 chunks of 1000 bytes, 100 ms apart, take about 20 seconds. That outlasts the waits in
  // these tests, so the transfer is still running when a test cancels it or its deadline passes.
  HttpAnswer slow = HttpAnswer::Body(std::string(200000, 'x'));
  slow.chunk = 1000;
  slow.chunkDelay = 100ms;
  return slow;
}

TEST_F(ControlDeploymentTest, DestroyingTheControlCancelsTheDownloadPromptly) {
  http.Answer("/plan.cab", SlowBody());
  auto control = Show(Location("1,0,0,0"));
  ASSERT_TRUE(ProcessUntil([&] { return control->downloadPanel()->isVisible(); }));
  EXPECT_EQ(control->statusLabel()->text(), "Downloading KQA file from the Internet");
  EXPECT_TRUE(control->downloadPanel()->info()->text().contains("plan.kqa"));
  // The panel appears before the first progress report, so the byte line needs a wait of its own.
  ASSERT_TRUE(
      ProcessUntil([&] { return !control->downloadPanel()->progLine1()->text().isEmpty(); }));
  EXPECT_TRUE(control->downloadPanel()->progLine1()->text().startsWith("Bytes Received "));
  bremox::testing::SaveScreenshot(control.get(), "deploy_progress");
  auto start = std::chrono::steady_clock::now();
  control.reset();
  // The whole body would need about 20 seconds, so finishing within 2 shows that the destructor
  // breaks the transfer off instead of waiting for its end.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  ProcessEvents();  // reports queued before the end are dropped with the control
  EXPECT_TRUE(Leftovers().empty());
  EXPECT_FALSE(fs::exists(AppFile()));
  EXPECT_TRUE(Loads().empty());
}

TEST_F(ControlDeploymentTest, TheCancelButtonHaltsTheDownloadAndLeavesNothing) {
  http.Answer("/plan.cab", SlowBody());
  auto control = Show(Location("1,0,0,0"));
  TDownloadPanel* panel = control->downloadPanel();
  ASSERT_TRUE(ProcessUntil([&] { return !panel->progLine1()->text().isEmpty(); }));
  ASSERT_TRUE(panel->cancelButton()->isVisible());
  bremox::testing::SaveScreenshot(control.get(), "deploy_cancel");
  // click() runs the handler before it returns, so the checks that follow see the halted state
  // without processing events.
  panel->cancelButton()->click();
  EXPECT_EQ(control->statusLabel()->text(), "Application Halted");
  EXPECT_TRUE(panel->stopInfo()->isVisible());
  EXPECT_FALSE(panel->cancelButton()->isVisible());
  EXPECT_FALSE(panel->progress()->isVisible());
  EXPECT_FALSE(control->downloadPending());
  // Cancelling reports the failure exactly once.
  EXPECT_EQ(failed->count(), 1);
  EXPECT_NE(control->LastError().indexOf("cancelled"), -1);
  ProcessEvents();  // reports queued before the stop change nothing
  EXPECT_EQ(control->statusLabel()->text(), "Application Halted");
  EXPECT_TRUE(Leftovers().empty());
  EXPECT_FALSE(fs::exists(AppFile()));
  EXPECT_TRUE(Loads().empty());
  EXPECT_TRUE(notifier.messages.empty());
}

// Sets an environment variable while it lives.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied, because setenv may invalidate the pointer. The optional keeps an unset variable
    // apart from an empty one, and the destructor restores either as it was.
    if (const char* v = std::getenv(name)) previous_ = v;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (previous_)
      setenv(name_, previous_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
  const char* name_;
  std::optional<std::string> previous_;
};

TEST_F(ControlDeploymentTest, ADownloadPastTheDeadlineFails) {
  // Declared before the control and so destroyed after it: the limit holds for the control's whole
  // life. Data keeps arriving every 100 ms, so it is the total time that runs out, not a wait for
  // the next bytes.
  ScopedEnv deadline("KQ_DOWNLOAD_TIMEOUT", "1");
  http.Answer("/plan.cab", SlowBody());
  auto control = Show(Location("1,0,0,0"));
  ASSERT_TRUE(Settled(*control));
  EXPECT_EQ(control->statusLabel()->text(), "Application file download failed.");
  EXPECT_NE(control->LastError().indexOf("not complete within the allowed 1 seconds"), -1)
      << control->LastError().toStdString();
  EXPECT_TRUE(Leftovers().empty());
  EXPECT_FALSE(fs::exists(AppFile()));
}

// Small files that overlap behind a run of zeros: little to write, much to
// decompress. The work is bounded by the archive cap and refused before any.
TEST_F(ControlDeploymentTest, AnArchiveThatTakesTooMuchWorkIsRefused) {
  ScopedEnv cap("KQ_DOWNLOAD_MAX_BYTES", "1048576");
  std::vector<kq::testing::CabEntry> entries = {{"plan.kqa", "3,0,0,0", {}},
                                                {"", std::string(1 << 20, '\0'), {}, {}, true}};
  // plan.kqa takes 7 bytes and the zeros 1048576, so offset 1048583 puts each of these one-byte
  // files right behind both. Reaching that offset anew for each file means about 40 MiB of
  // decompression for 40 bytes of output.
  for (int k = 0; k < 40; ++k)
    entries.push_back({"f" + std::to_string(k), "x", {}, (1u << 20) + 7u, false});
  std::string cab = kq::testing::WriteCabinet(entries);
  http.Answer("/plan.cab", HttpAnswer::Body(cab));
  // A valid signature, so that the refusal can only come from the amount of work.
  http.Answer("/plan.cab.minisig", HttpAnswer::Body(kq::testing::MinisignSign(key, cab)));
  auto control = Show(Location("2,0,0,0"));
  ASSERT_TRUE(Settled(*control));
  EXPECT_EQ(control->statusLabel()->text(), "Application Halted");
  // The allowance is four times the cap set above: 4 x 1048576 = 4194304.
  EXPECT_NE(control->LastError().indexOf("allowed 4194304 bytes of decompression"), -1)
      << control->LastError().toStdString();
  EXPECT_FALSE(fs::exists(AppFile()));
  EXPECT_TRUE(Leftovers().empty());
  EXPECT_TRUE(Loads().empty());
}

// A long unpacking runs beside the window, which keeps answering; Cancel
// stops it and leaves nothing.
TEST_F(ControlDeploymentTest, UnpackingRunsOffTheWindowThreadAndCanBeCancelled) {
  // The 16 MiB of zeros come before plan.kqa and keep the unpacking busy long enough for the event
  // loop to catch it at work.
  std::string cab = kq::testing::WriteCabinet(
      {{"", std::string(size_t{16} << 20, '\0'), {}, {}, true}, {"plan.kqa", "3,0,0,0", {}}});
  http.Answer("/plan.cab", HttpAnswer::Body(cab));
  http.Answer("/plan.cab.minisig", HttpAnswer::Body(kq::testing::MinisignSign(key, cab)));
  auto control = Show(Location("2,0,0,0"));
  TDownloadPanel* panel = control->downloadPanel();
  // The unpacking folder is seen from the event loop only when the work runs
  // beside it.
  auto unpacking = [&] {
    for (const std::string& staging : Leftovers())
      if (fs::exists(fs::path(AppDir()) / staging / "unpacked")) return true;
    return false;
  };
  QElapsedTimer clock;
  clock.start();
  qint64 last = 0, longestStall = 0;
  ASSERT_TRUE(ProcessUntil(
      [&] {
        // ProcessUntil asks this between rounds of event processing, so the gap between two calls
        // is how long one round held the window thread.
        qint64 now = clock.elapsed();
        longestStall = std::max(longestStall, now - last);
        last = now;
        return unpacking();
      },
      10000));
  // Written to the test report without a limit, since the value depends on the machine.
  RecordProperty("longest_stall_ms", static_cast<int>(longestStall));
  EXPECT_TRUE(panel->decomInfo()->isVisible());
  ASSERT_TRUE(panel->cancelButton()->isVisible());
  bremox::testing::SaveScreenshot(control.get(), "deploy_unpacking");
  panel->cancelButton()->click();
  EXPECT_EQ(control->statusLabel()->text(), "Application Halted");
  EXPECT_TRUE(panel->stopInfo()->isVisible());
  ProcessEvents();
  EXPECT_EQ(control->statusLabel()->text(), "Application Halted");
  EXPECT_FALSE(control->isLoaded());
  EXPECT_FALSE(fs::exists(AppFile()));
  // ProcessEvents makes five rounds and waits for no worker, so the staging folder has to be gone
  // by now.
  EXPECT_TRUE(Leftovers().empty());
  EXPECT_TRUE(Loads().empty());
}

TEST_F(ControlDeploymentTest, ChangingTheLocationCancelsAndDeploysTheNewOne) {
  http.Answer("/slow.cab", SlowBody());
  Publish("1,0,0,0\nnew", &key);
  // The short form #v= is accepted as well as #version=.
  auto control = Show(http.Url("/slow.cab") + "#v=1,0,0,0");
  ASSERT_TRUE(ProcessUntil([&] { return control->downloadPanel()->isVisible(); }));
  control->SetLocation(Location("1,0,0,0"));
  // A loadFailed for the abandoned transfer would settle this before the new file is in place, and
  // the next assertion would catch it.
  ASSERT_TRUE(Settled(*control));
  ASSERT_TRUE(control->isLoaded());
  EXPECT_EQ(ReadFile(AppFile()), "1,0,0,0\nnew");
  EXPECT_TRUE(Leftovers().empty());
  EXPECT_EQ(Loads().size(), 2u);  // the unpacked file's version, then the start
}

TEST_F(ControlDeploymentTest, DeploysAtTheFirstShowAndAfterAChangeNotOnEveryShow) {
  WriteFile(AppFile(), "1,0,0,0\nold");
  Publish("1,1,0,0\nnew", &key);
  auto control = Show(Location("1,0,0,0"));
  ASSERT_TRUE(Settled(*control));
  // Taken after the first deployment, which reads the installed version once; hiding and showing
  // must not add to it.
  size_t versionChecks = model().CallsOf("GetSystemItem").size();
  control->hide();
  control->show();
  ProcessEvents();
  EXPECT_EQ(model().CallsOf("GetSystemItem").size(), versionChecks);
  EXPECT_TRUE(http.Requests().empty());

  // A newer requirement, given to the running control, fetches and restarts.
  control->SetLocation(Location("1,1,0,0"));
  // Waits for the new content as well, because isLoaded() alone may still be true for the
  // application that is being replaced. Settled would return at once in that case.
  ASSERT_TRUE(ProcessUntil(
      [&] { return ReadFile(AppFile()) == "1,1,0,0\nnew" && control->isLoaded(); }, 10000));
  EXPECT_EQ(http.Requests(), (std::vector<std::string>{"/plan.cab", "/plan.cab.minisig"}));
  // Two checks of the installed file, one of the unpacked file, and the
  // running application unloaded for the new one.
  EXPECT_EQ(model().CallsOf("UnloadApplication").size(), 4u);
}

TEST_F(ControlDeploymentTest, AMissingFolderDeploysIntoThePrivateUserFolder) {
  std::string fallback = Path("tmp");
  fs::create_directory(fallback);
  const char* previous = std::getenv("TMPDIR");
  std::string keep = previous ? previous : "";
  // Points the temporary folder into the test's own, so the fallback folder is created there and
  // disappears with it.
  setenv("TMPDIR", fallback.c_str(), 1);
  Publish("1,0,0,0\nnew", &key);
  auto c = std::make_unique<TActiveKqClient>();
  c->SetFileName(Path("gone/plan.kqa"));
  c->SetLocation(Location("1,0,0,0"));
  // Show isn't used, as it would set AppFile(), whose folder exists; the spy is therefore
  // installed by hand for Settled.
  failed = std::make_unique<QSignalSpy>(c.get(), &TActiveKqClient::loadFailed);
  c->show();
  bool settled = Settled(*c);
  // Restored before the assertions: a failing ASSERT leaves the test at once and would keep TMPDIR
  // redirected for the tests after it.
  if (keep.empty())
    unsetenv("TMPDIR");
  else
    setenv("TMPDIR", keep.c_str(), 1);
  ASSERT_TRUE(settled);
  ASSERT_TRUE(c->isLoaded());
  // The folder's name carries the user id, so users who share a temporary folder don't meet in one
  // place.
  std::string folder = fallback + "/kqclient-" + std::to_string(::getuid());
  EXPECT_EQ(c->fileName(), folder + "/plan.kqa");
  EXPECT_EQ(ReadFile(folder + "/plan.kqa"), "1,0,0,0\nnew");
  // Exactly read, write and search for the owner, and nothing for group or others.
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  // The folder named by the caller is not created on the way.
  EXPECT_FALSE(fs::exists(Path("gone")));
}

TEST_F(ControlDeploymentTest, OnlyALocalLogoIsShown) {
  QImage image(40, 20, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(QString::fromStdString(Path("logo.png"))));
  TActiveKqClient control;
  TDownloadPanel* panel = control.downloadPanel();
  panel->SetLogo(Path("logo.png"));
  EXPECT_FALSE(panel->logo()->pixmap().isNull());
  // The local picture from before must go too: an empty pixmap shows that it was cleared, not just
  // left unreplaced.
  panel->SetLogo(http.Url("/logo.png"));
  EXPECT_TRUE(panel->logo()->pixmap().isNull());
  EXPECT_TRUE(http.Requests().empty());
}

}  // namespace
}  // namespace bremox::control

namespace bremox::control {
namespace {

TEST_F(ControlDeploymentTest, ThePanelShowsAnIndeterminateBarUntilALengthIsKnown) {
  TActiveKqClient control;
  control.setDesignMode(true);  // shown, and nothing starts
  control.resize(640, 480);
  control.show();
  TDownloadPanel* panel = control.downloadPanel();
  panel->ShowStarted(AppFile());
  // Qt draws a bar whose minimum and maximum are both 0 as a busy indicator.
  EXPECT_EQ(panel->progress()->maximum(), 0);
  // A length of -1 stands for unknown: the bytes are shown, but there is no share to compute, so
  // the bar stays busy.
  panel->ShowProgress({5000, -1, std::chrono::nanoseconds(0)});
  EXPECT_EQ(panel->progress()->maximum(), 0);
  EXPECT_TRUE(panel->progLine1()->text().startsWith("Bytes Received 5000"));
  // Once the length is known the bar counts in percent: 5000 of 20000 is 25.
  panel->ShowProgress({5000, 20000, std::chrono::seconds(2)});
  EXPECT_EQ(panel->progress()->maximum(), 100);
  EXPECT_EQ(panel->progress()->value(), 25);
  EXPECT_TRUE(panel->progLine2()->text().startsWith("File Size 20000"));
  // Centred in the control, also after it changed size.
  EXPECT_EQ(panel->geometry().center().x(), control.rect().center().x());
  control.resize(900, 700);
  EXPECT_EQ(panel->geometry().center().x(), control.rect().center().x());
}

}  // namespace
}  // namespace bremox::control

namespace bremox::control {
namespace {

// The location is a plain path with no scheme, yet the same rules hold: the signature is expected
// beside the archive as plan.cab.minisig, and the version follows the "#".
TEST_F(ControlDeploymentTest, ALocalPathIsASourceToo) {
  fs::create_directory(Path("pub"));
  std::string cab = kq::testing::WriteCabinet({{"plan.kqa", "1,0,0,0\nlocal", {}}});
  WriteFile(Path("pub/plan.cab"), cab);
  WriteFile(Path("pub/plan.cab.minisig"), kq::testing::MinisignSign(key, cab));
  auto control = Show(Path("pub/plan.cab") + "#v=1,0,0,0");
  ASSERT_TRUE(Settled(*control));
  ASSERT_TRUE(control->isLoaded());
  EXPECT_EQ(ReadFile(AppFile()), "1,0,0,0\nlocal");
  EXPECT_TRUE(fs::exists(Path("pub/plan.cab")));  // the source stays as it was
}

}  // namespace
}  // namespace bremox::control
