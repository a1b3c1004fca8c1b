/*
 * Runs the download worker against a local HTTP server and local files, and checks what it reports
 * and what it leaves on disk. A worker starts on construction, reports its start, its progress and
 * one final result through callbacks, and stops when destroyed. The fixture turns the final
 * callback into a future, so a test can wait for the end of the transfer. A finished download
 * leaves the archive, and its signature if there was one; a failed or cancelled one has to leave
 * an empty folder. The last tests read the limits from the environment.
 */
#include "client/control/deploy/download_worker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>

#include "platform/paths.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"

namespace bremox::control {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kq::testing::HttpAnswer;
using kq::testing::HttpTestServer;

std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Bytes that depend on their position: i * 131 alone would repeat every 256 bytes, and i / 7
// breaks that up, so a block that is lost, doubled or misplaced shows up in the comparison.
std::string Payload(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 131 + i / 7);
  return s;
}

// Runs one worker and records what it reported.
class Download : public ::testing::Test {
 protected:
  // The promise is declared before the worker and so destroyed after it, which keeps the pointer
  // held by the callback valid for as long as the worker lives. The worker is gone when this
  // returns, so tests read started_ and progress_ without the lock.
  TDownloadResult Fetch(const std::string& source, TDownloadSettings settings = {}) {
    std::promise<TDownloadResult> done;
    TDownloadWorker worker(Request(source, settings), Callbacks(&done));
    auto f = done.get_future();
    EXPECT_EQ(f.wait_for(20s), std::future_status::ready);
    return f.get();
  }
  TDownloadRequest Request(const std::string& source, TDownloadSettings settings = {}) {
    return {source, Archive(), Signature(), settings};
  }
  // The callbacks run on the worker's side while the test's own thread may be looking at the
  // lists, hence the lock. A promise takes one value only, so a second final report would throw.
  TDownloadCallbacks Callbacks(std::promise<TDownloadResult>* done) {
    return {[this](const std::string& s) {
              std::lock_guard<std::mutex> lock(mutex_);
              started_.push_back(s);
            },
            [this](const TDownloadProgress& p) {
              std::lock_guard<std::mutex> lock(mutex_);
              progress_.push_back(p);
            },
            [done](const TDownloadResult& r) { done->set_value(r); }};
  }
  std::string Archive() const { return dir_.File("car.CAB"); }
  std::string Signature() const { return dir_.File("car.CAB.minisig"); }
  // Looks at the whole folder and not just the two target names, so a leftover temporary file
  // counts as well.
  bool NothingLeft() const { return fs::is_empty(dir_.path()); }

  kq::testing::TempDir dir_;
  HttpTestServer server_;
  std::mutex mutex_;
  std::vector<std::string> started_;
  std::vector<TDownloadProgress> progress_;
};

TEST_F(Download, FetchesArchiveAndSignatureWithProgress) {
  std::string body = Payload(300000);
  server_.Answer("/car.cab", HttpAnswer::Body(body));
  server_.Answer("/car.cab.minisig", HttpAnswer::Body("signature"));
  TDownloadResult r = Fetch(server_.Url("/car.cab"));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.bytes, body.size());
  EXPECT_EQ(ReadFile(Archive()), body);
  EXPECT_EQ(ReadFile(Signature()), "signature");
  EXPECT_EQ(started_, std::vector<std::string>{server_.Url("/car.cab")});
  ASSERT_FALSE(progress_.empty());
  // The last report has to cover the whole body, so a display driven by it ends at 100 percent.
  EXPECT_EQ(progress_.back().received, static_cast<int64_t>(body.size()));
  EXPECT_EQ(progress_.back().total, static_cast<int64_t>(body.size()));
  // Neither the byte count nor the time may run backwards from one report to the next.
  for (size_t i = 1; i < progress_.size(); ++i) {
    EXPECT_GE(progress_[i].received, progress_[i - 1].received);
    EXPECT_GE(progress_[i].elapsed, progress_[i - 1].elapsed);
  }
  std::string headers = server_.LastRequestHeaders();
  EXPECT_NE(headers.find("User-Agent: KqClient"), std::string::npos) << headers;
  EXPECT_NE(headers.find("Accept: *\r\n"), std::string::npos) << headers;
}

TEST_F(Download, BodyWithoutLengthReportsNoTotal) {
  HttpAnswer a = HttpAnswer::Body(Payload(50000));
  a.sendLength = false;
  server_.Answer("/car.cab", a);
  TDownloadResult r = Fetch(server_.Url("/car.cab"));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(ReadFile(Archive()), *a.body);
  ASSERT_FALSE(progress_.empty());
  EXPECT_EQ(progress_.back().total, -1);
  // No signature there: the download stands, the check will refuse it.
  EXPECT_FALSE(fs::exists(Signature()));
  EXPECT_NE(r.signatureError.find("404"), std::string::npos) << r.signatureError;
}

TEST_F(Download, FailuresLeaveNoPartialFile) {
  HttpAnswer cut = HttpAnswer::Body(Payload(100000));
  // The connection ends after 40000 of 100000 bytes, so a body shorter than announced must not
  // pass for a complete archive.
  cut.cutAfter = 40000;
  HttpAnswer serverError = HttpAnswer::Body("oops");
  serverError.status = 500;
  HttpAnswer big = HttpAnswer::Body(Payload(5000));
  HttpAnswer bigNoLength = big;
  // Without a length the size is not known beforehand, so the cap has to be applied to the bytes
  // as they arrive.
  bigNoLength.sendLength = false;
  server_.Answer("/cut", cut);
  server_.Answer("/error", serverError);
  server_.Answer("/big", big);
  server_.Answer("/big-no-length", bigNoLength);
  // The first address is plain http; the limit on schemes has to hold for the redirect target too,
  // or a server could make the client copy a local file.
  server_.Answer("/to-file", HttpAnswer::Redirect("file:///etc/passwd"));
  TDownloadSettings small;
  small.maxBytes = 4000;
  struct Case {
    const char* name;
    std::string source;
    TDownloadSettings settings;
    const char* error;
  } cases[] = {
      {"404", server_.Url("/missing"), {}, "status 404"},
      {"500", server_.Url("/error"), {}, "status 500"},
      {"cut body", server_.Url("/cut"), {}, "remaining"},
      {"over the cap", server_.Url("/big"), small, "larger than the allowed 4000"},
      {"over the cap without length", server_.Url("/big-no-length"), small,
       "larger than the allowed 4000"},
      {"redirect to file", server_.Url("/to-file"), {}, "file"},
      {"file scheme", "file:///etc/passwd", {}, "only http, https and local paths"},
      {"ftp scheme", "ftp://127.0.0.1/car.cab", {}, "only http, https and local paths"},
      {"missing local file", dir_.File("absent.cab"), {}, "No such file"},
  };
  for (const Case& c : cases) {
    TDownloadResult r = Fetch(c.source, c.settings);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_FALSE(r.error.empty()) << c.name;
    EXPECT_NE(r.error.find(c.error), std::string::npos) << c.name << ": " << r.error;
    // The cases share one folder, so each has to clean up after itself before the next one runs.
    EXPECT_TRUE(NothingLeft()) << c.name;
  }
}

TEST_F(Download, FollowsRedirectsAmongHttpAddresses) {
  server_.Answer("/old.cab", HttpAnswer::Redirect(server_.Url("/new.cab"), 301));
  server_.Answer("/new.cab", HttpAnswer::Body("cabinet"));
  TDownloadResult r = Fetch(server_.Url("/old.cab"));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(ReadFile(Archive()), "cabinet");
}

// A plain path is copied without the server, yet it reports progress with a total and brings along
// the ".minisig" file lying beside it.
TEST_F(Download, CopiesALocalFileAndItsSignature) {
  kq::testing::TempDir source;
  std::string body = Payload(600000);
  std::string path = source.Write("car.cab", body);
  source.Write("car.cab.minisig", "sig");
  TDownloadResult r = Fetch(path);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(ReadFile(Archive()), body);
  EXPECT_EQ(ReadFile(Signature()), "sig");
  ASSERT_FALSE(progress_.empty());
  EXPECT_EQ(progress_.back().total, static_cast<int64_t>(body.size()));
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(Download, AWindowsPathGoesThroughThePathLayer) {
  kq::testing::TempDir drive;
  drive.Write("car.cab", "from the drive");
  std::string saved = kq::platform::DriveRoot();
  kq::platform::SetDriveRoot(drive.path());
  TDownloadResult r = Fetch("C:\\CAR.CAB");
  // The drive root is shared by the whole process, so it is put back before the assertion, which
  // may leave the test early.
  kq::platform::SetDriveRoot(saved);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(ReadFile(Archive()), "from the drive");
}

// Each worker carries its own source and target: two controls do not mix.
TEST_F(Download, TwoWorkersAtOnceKeepTheirOwnFiles) {
  HttpAnswer a = HttpAnswer::Body(Payload(200000));
  // Bodies of four and three chunks with a pause between them, so that the two transfers overlap
  // in time.
  a.chunk = 50000;
  a.chunkDelay = 20ms;
  HttpAnswer b = HttpAnswer::Body(std::string(150000, 'b'));
  b.chunk = 50000;
  b.chunkDelay = 20ms;
  server_.Answer("/a.cab", a);
  server_.Answer("/b.cab", b);
  std::promise<TDownloadResult> doneA, doneB;
  std::string pathB = dir_.File("b.CAB");
  {
    // The start and progress callbacks are optional and may be null. The inner block ends both
    // workers before the files are compared and before the promises go away.
    TDownloadWorker first(
        {server_.Url("/a.cab"), Archive(), "", {}},
        {nullptr, nullptr, [&](const TDownloadResult& r) { doneA.set_value(r); }});
    TDownloadWorker second(
        {server_.Url("/b.cab"), pathB, "", {}},
        {nullptr, nullptr, [&](const TDownloadResult& r) { doneB.set_value(r); }});
    EXPECT_TRUE(doneA.get_future().get().ok);
    EXPECT_TRUE(doneB.get_future().get().ok);
  }
  EXPECT_EQ(ReadFile(Archive()), *a.body);
  EXPECT_EQ(ReadFile(pathB), *b.body);
}

TEST_F(Download, DestroyingTheWorkerCancelsASlowBodyPromptly) {
  HttpAnswer slow = HttpAnswer::Body(Payload(1000000));
  // 1000 chunks 200 ms apart would take over three minutes, so the body cannot end by itself
  // during the test.
  slow.chunk = 1000;
  slow.chunkDelay = 200ms;
  server_.Answer("/slow", slow);
  std::promise<TDownloadResult> done;
  // Held by pointer so that the destructor can be run, and timed, at a chosen moment.
  auto worker = std::make_unique<TDownloadWorker>(Request(server_.Url("/slow")), Callbacks(&done));
  // Wait until bytes arrive, so the transfer is really under way.
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!progress_.empty()) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  auto start = std::chrono::steady_clock::now();
  worker.reset();
  // The limit has to leave room for a chunk pause of 200 ms but not for the rest of the body. The
  // future that stays unset below shows that a cancelled worker makes no final report.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_EQ(done.get_future().wait_for(0s), std::future_status::timeout);  // never finished
  EXPECT_TRUE(NothingLeft());
  // The server sees the connection go.
  for (int i = 0; i < 200 && server_.Finished() == 0; ++i) std::this_thread::sleep_for(10ms);
  // The server may notice the closed connection a little later, so the loop above gives it up to
  // two seconds.
  EXPECT_EQ(server_.Finished(), 1);
}

TEST_F(Download, AStalledTransferTimesOut) {
  HttpAnswer stalled = HttpAnswer::Body(Payload(100000));
  // 10 bytes every 300 ms are about 33 bytes a second, far below the 1000 demanded over one
  // second.
  stalled.chunk = 10;
  stalled.chunkDelay = 300ms;
  server_.Answer("/stalled", stalled);
  TDownloadSettings s;
  s.lowSpeedBytesPerSecond = 1000;
  s.lowSpeedTime = 1s;
  TDownloadResult r = Fetch(server_.Url("/stalled"), s);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("too slow"), std::string::npos) << r.error;
  EXPECT_TRUE(NothingLeft());
}

// A server that trickles just fast enough for the slow limit still ends at the
// deadline, whether it trickles the archive or its signature.
TEST_F(Download, ATrickleEndsAtTheDeadline) {
  HttpAnswer trickle = HttpAnswer::Body(Payload(100000));
  trickle.chunk = 10;
  trickle.chunkDelay = 100ms;
  server_.Answer("/trickle.cab", trickle);
  server_.Answer("/trickle.cab.minisig", HttpAnswer::Body("signature"));
  server_.Answer("/quick.cab", HttpAnswer::Body("cabinet"));
  HttpAnswer signatureTrickle = HttpAnswer::Body(Payload(2000));
  // At 10 bytes per 100 ms the 2000 bytes take about 20 s, well past the deadline of one second.
  signatureTrickle.chunk = 10;
  signatureTrickle.chunkDelay = 100ms;
  server_.Answer("/quick.cab.minisig", signatureTrickle);
  TDownloadSettings s;
  s.deadline = 1s;
  for (const char* path : {"/trickle.cab", "/quick.cab"}) {
    SCOPED_TRACE(path);
    TDownloadResult r = Fetch(server_.Url(path), s);
    // With /quick.cab the archive itself arrives in time, but the deadline spans both files, so
    // the whole download fails and the archive is removed. A signature that is simply absent, by
    // contrast, leaves the download standing.
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("not complete within the allowed 1 seconds"), std::string::npos)
        << r.error;
    EXPECT_TRUE(NothingLeft());
  }
}

// Only a positive number that can be represented replaces the default. Zero, negative,
// non-numeric, empty and overflowing values all fall back to it, so a wrong setting cannot switch
// the deadline off.
TEST(DownloadSettings, DeadlineComesFromTheSetting) {
  struct Case {
    const char* value;
    std::chrono::milliseconds deadline;
  } cases[] = {
      {"90", 90s},
      {"0", TDownloadSettings().deadline},
      {"-5", TDownloadSettings().deadline},
      {"lots", TDownloadSettings().deadline},
      {"", TDownloadSettings().deadline},
      {"99999999999999999999", TDownloadSettings().deadline},
  };
  for (const Case& c : cases) {
    ::setenv("KQ_DOWNLOAD_TIMEOUT", c.value, 1);
    EXPECT_EQ(TDownloadSettings::FromEnvironment().deadline, c.deadline) << c.value;
  }
  ::unsetenv("KQ_DOWNLOAD_TIMEOUT");
  // With the variable removed the default itself is pinned down: one hour.
  EXPECT_EQ(TDownloadSettings::FromEnvironment().deadline, std::chrono::hours(1));
}

TEST(DownloadSettings, SizeCapComesFromTheSetting) {
  ::setenv("KQ_DOWNLOAD_MAX_BYTES", "12345", 1);
  EXPECT_EQ(TDownloadSettings::FromEnvironment().maxBytes, 12345u);
  ::setenv("KQ_DOWNLOAD_MAX_BYTES", "lots", 1);
  // Text that is no number leaves the default cap in force rather than none or zero.
  EXPECT_EQ(TDownloadSettings::FromEnvironment().maxBytes, TDownloadSettings().maxBytes);
  ::unsetenv("KQ_DOWNLOAD_MAX_BYTES");
}

}  // namespace
}  // namespace bremox::control
