/*
 * Fetches an archive, and optionally its signature, from an HTTP address or a local path into
 * newly created files. RunDownload calls FetchInto once per file; that picks FetchHttp or
 * CopyLocal, and both push their bytes through TTransfer::Write, which enforces the cap, writes,
 * hashes and reports progress. The two transfers share one deadline and one stop token, which the
 * loops check between steps. TDownloadWorker runs the same sequence on its own thread and clears
 * away the files when it was stopped.
 */
#include "client/control/deploy/download_worker.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "client/control/deploy/deploy_files.h"
#include "platform/paths.h"

namespace bremox::control {

namespace {

using Clock = std::chrono::steady_clock;

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

enum class TSourceKind { kHttp, kLocal, kRefused };

// "scheme://..." names an address; anything else is a path.
TSourceKind ClassifySource(const std::string& source) {
  // A Windows path such as "C:\apps\a.kqa" has no "://" and stays local. Text before "://" that is
  // not a well-formed scheme, such as "1a", also makes the source a path, while a well-formed
  // scheme other than http or https is refused.
  size_t colon = source.find("://");
  if (colon == std::string::npos || colon == 0) return TSourceKind::kLocal;
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    char c = source[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return TSourceKind::kLocal;
    scheme += LowerAscii(c);
  }
  return scheme == "http" || scheme == "https" ? TSourceKind::kHttp : TSourceKind::kRefused;
}

// One file being fetched: where it goes, its cap and what has arrived.
struct TTransfer {
  const TDownloadCallbacks* callbacks = nullptr;  // null: no progress reports
  CURL* easy = nullptr;                           // for the announced length
  std::stop_token stop;
  std::chrono::milliseconds interval{50};
  int fd = -1;
  uint64_t cap = 0;
  uint64_t received = 0;
  int64_t total = -1;
  bool tooLarge = false;
  bool writeFailed = false;
  int writeErrno = 0;
  bool badStatus = false;
  long status = 0;
  bool overDeadline = false;
  Clock::time_point start = Clock::now();
  Clock::time_point deadline = Clock::time_point::max();
  Clock::time_point lastReport{};
  TArchiveHasher* hasher = nullptr;  // the archive is hashed as it arrives

  // Drops reports that come sooner than `interval` after the last one. `force` skips that wait,
  // but not the stop test, so a stopped transfer stays silent.
  void Report(bool force) {
    if (!callbacks || !callbacks->progress || stop.stop_requested()) return;
    Clock::time_point now = Clock::now();
    if (!force && now - lastReport < interval) return;
    lastReport = now;
    callbacks->progress({static_cast<int64_t>(received), total, now - start});
  }

  // The order matters: the cap is tested before anything reaches the disk, and the hash and the
  // count advance only after the write succeeded, so both describe exactly what the file holds.
  bool Write(const char* data, size_t n) {
    if (easy && total < 0) {
      // The headers are complete once the body arrives.
      curl_off_t length = -1;
      if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
        total = length;
      // Cleared so that the length is asked for once, even when the server announced none and
      // `total` stays -1.
      easy = nullptr;
    }
    if (received + n > cap) {
      tooLarge = true;
      return false;
    }
    if (!WriteAll(fd, data, n)) {
      writeFailed = true;
      // Saved at once, since later calls, such as libcurl's cleanup, may change errno before the
      // message is built.
      writeErrno = errno;
      return false;
    }
    if (hasher) hasher->Update(data, n);
    received += n;
    Report(false);
    return true;
  }
};

size_t CurlWrite(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<TTransfer*>(user);
  // Returning fewer bytes than were offered makes libcurl end the transfer with a write error.
  return t->Write(data, size * count) ? size * count : 0;
}

int CurlProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero result makes libcurl abort, so a stop also takes effect while curl_multi_perform is
  // busy.
  return static_cast<TTransfer*>(user)->stop.stop_requested() ? 1 : 0;
}

// At most a second, so that a stop or the deadline is seen in time.
int PollMilliseconds(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // The cast drops the fraction of a millisecond, and adding one keeps the wait from ending just
  // short of the deadline and spinning. With 400 ms left it waits 401, with 5 s left 1000, and
  // past the deadline 1.
  return static_cast<int>(std::clamp<int64_t>(left.count() + 1, 1, 1000));
}

std::string DeadlineText(const TDownloadSettings& s) {
  return "not complete within the allowed " +
         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(s.deadline).count()) +
         " seconds";
}

// Several workers may start at the same time, and call_once lets one of them do the global setup
// while the others wait for it.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Fetches an address into t.fd. False with `error` set on any failure.
bool FetchHttp(const std::string& url, const TDownloadSettings& s, TTransfer& t,
               std::string& error) {
  InitCurlOnce();
  CURL* easy = curl_easy_init();
  CURLM* multi = curl_multi_init();
  curl_slist* headers = curl_slist_append(nullptr, "Accept: *");
  if (!easy || !multi || !headers) {
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
    error = "the transfer library cannot start";
    return false;
  }
  // Starts out empty because libcurl may fail without writing a text; the error branch below then
  // falls back to curl_easy_strerror. The buffer has to outlive the handle's use of it.
  char errbuf[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "KqClient");
  // libcurl keeps a pointer to this list rather than a copy, so the list is freed only after the
  // handle.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  // Statuses of 400 and above end the transfer as an error, so an error page is not stored as the
  // archive.
  curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
  // Keeps libcurl from using signals for timeouts, which is unsuitable in a program with several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.connectTimeout.count()));
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, s.lowSpeedBytesPerSecond);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(s.lowSpeedTime.count()));
  // Lets libcurl turn down an announced length above the cap early. A body of unannounced length
  // is held to the cap by Write.
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.cap));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, CurlWrite);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  t.easy = easy;
  // libcurl calls the progress function only when NOPROGRESS is off.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, CurlProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  curl_multi_add_handle(multi, easy);

  // The multi interface lets a stop request wake the wait at once.
  CURLcode result = CURLE_OK;
  bool done = false;
  {
    // The callback runs on the thread that asks for the stop. Its destructor waits for a call in
    // progress, so the enclosing block must end before `multi` is cleaned up; otherwise the wakeup
    // could reach a freed handle.
    std::stop_callback wake(t.stop, [multi] { curl_multi_wakeup(multi); });
    while (!done && !t.stop.stop_requested()) {
      if (Clock::now() >= t.deadline) {
        t.overDeadline = true;
        break;
      }
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg == CURLMSG_DONE) {
          result = msg->data.result;
          done = true;
        }
      }
      // Ends the loop when nothing is running although no completion message came. `result` is
      // then still CURLE_OK, and the status range test below rejects the transfer if no response
      // arrived.
      if (!done && running == 0) done = true;
      if (!done) curl_multi_poll(multi, nullptr, 0, PollMilliseconds(t.deadline), nullptr);
    }
  }
  curl_off_t length = -1;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &t.status);
  curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  // Write must not query the handle once it is gone. The cleanup then follows libcurl's order:
  // detach the easy handle, free it, then free the multi handle.
  t.easy = nullptr;
  curl_multi_remove_handle(multi, easy);
  curl_easy_cleanup(easy);
  curl_multi_cleanup(multi);
  curl_slist_free_all(headers);

  // The causes are tested from the most specific to the most general. A stop, a full cap or a
  // failed write also shows up as a libcurl error, so testing `result` first would hide the real
  // reason.
  if (t.stop.stop_requested()) {
    error = "cancelled";
    return false;
  }
  if (t.overDeadline) {
    error = DeadlineText(s);
    return false;
  }
  if (t.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
    error = "larger than the allowed " + std::to_string(t.cap) + " bytes";
    return false;
  }
  if (t.writeFailed) {
    error = "cannot write the file: " + ErrnoText(t.writeErrno);
    return false;
  }
  // The range also catches answers below 400 that are not a success, such as a 304, which libcurl
  // does not count as errors.
  if (result == CURLE_HTTP_RETURNED_ERROR ||
      (result == CURLE_OK && (t.status < 200 || t.status > 299))) {
    error = "the server answered with status " + std::to_string(t.status);
    return false;
  }
  if (result != CURLE_OK) {
    error = *errbuf ? errbuf : curl_easy_strerror(result);
    return false;
  }
  if (length >= 0 && static_cast<uint64_t>(length) != t.received) {
    error = "received " + std::to_string(t.received) + " of " + std::to_string(length) +
            " announced bytes";
    return false;
  }
  return true;
}

bool CopyLocal(const std::string& source, const TDownloadSettings& s, TTransfer& t,
               std::string& error) {
  std::string path;
  if (!kq::platform::ApplicationFilePath(source, path)) {
    error = "invalid source path";
    return false;
  }
  // O_NONBLOCK keeps the open from hanging on a pipe without a writer. The type and size are then
  // read from the open descriptor, so they belong to the very file that is copied, even if the
  // path is changed meanwhile.
  TUniqueFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (!in.Valid() || ::fstat(in.Get(), &st) != 0) {
    error = ShortenForMessage(path) + ": " + ErrnoText(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = ShortenForMessage(path) + ": not a regular file";
    return false;
  }
  // An early answer from the size at opening; Write counts again, which covers a file that grows
  // during the copy.
  if (static_cast<uint64_t>(st.st_size) > t.cap) {
    error = "larger than the allowed " + std::to_string(t.cap) + " bytes";
    return false;
  }
  t.total = st.st_size;
  std::string buf(256 * 1024, '\0');
  for (;;) {
    if (t.stop.stop_requested()) {
      error = "cancelled";
      return false;
    }
    if (Clock::now() >= t.deadline) {
      error = DeadlineText(s);
      return false;
    }
    ssize_t n = ::read(in.Get(), buf.data(), buf.size());
    // An interrupted read goes back to the top of the loop, where the stop and the deadline are
    // looked at again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = ShortenForMessage(path) + ": " + ErrnoText(errno);
      return false;
    }
    if (n == 0) break;
    if (!t.Write(buf.data(), static_cast<size_t>(n))) {
      error = t.tooLarge ? "larger than the allowed " + std::to_string(t.cap) + " bytes"
                         : "cannot write the file: " + ErrnoText(t.writeErrno);
      return false;
    }
  }
  return true;
}

// Fetches `source` into a new file at `target`; the file is removed on any
// failure.
bool FetchInto(const std::string& source, const std::string& target, uint64_t cap,
               const TDownloadSettings& s, TTransfer& t, std::string& error,
               TArchiveDigest* digest = nullptr) {
  TSourceKind kind = ClassifySource(source);
  if (kind == TSourceKind::kRefused) {
    error = "only http, https and local paths can be downloaded: " + ShortenForMessage(source);
    return false;
  }
  // O_EXCL makes an existing file an error, and this path returns before the unlink below, so a
  // file that was already there is left alone.
  TUniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.Valid()) {
    error = "cannot create the download file: " + ErrnoText(errno);  // a private path
    return false;
  }
  t.fd = out.Get();
  t.cap = cap;
  t.start = Clock::now();
  std::optional<TArchiveHasher> hasher;
  if (digest) t.hasher = &hasher.emplace();
  bool ok =
      kind == TSourceKind::kHttp ? FetchHttp(source, s, t, error) : CopyLocal(source, s, t, error);
  // The hasher is local to this call, while the transfer outlives it, so the pointer must not
  // remain.
  t.hasher = nullptr;
  // Finish needs the descriptor still open, after the last write, to record the file's identity,
  // size and modification time along with the hash.
  if (ok && digest) *digest = hasher->Finish(out.Get());
  out.Reset();
  if (!ok) ::unlink(target.c_str());
  return ok;
}

}  // namespace

TDownloadSettings TDownloadSettings::FromEnvironment() {
  TDownloadSettings s;
  if (const char* v = std::getenv("KQ_DOWNLOAD_MAX_BYTES")) {
    char* end = nullptr;
    unsigned long long n = std::strtoull(v, &end, 10);
    if (end && *end == '\0' && end != v && n > 0) s.maxBytes = n;
  }
  if (const char* v = std::getenv("KQ_DOWNLOAD_TIMEOUT")) {
    char* end = nullptr;
    errno = 0;
    unsigned long long n = std::strtoull(v, &end, 10);
    // Days at most: larger counts would overflow the clock's arithmetic.
    constexpr unsigned long long kLongest = 365ull * 24 * 3600;
    // The first character must be a digit because strtoull would skip blanks and accept a minus
    // sign, turning "-5" into a huge number. An overflowing value sets errno, which is why it is
    // cleared beforehand.
    if (*v >= '0' && *v <= '9' && end && *end == '\0' && errno == 0 && n > 0)
      s.deadline = std::chrono::seconds(std::min(n, kLongest));
  }
  return s;
}

TDownloadResult RunDownload(const TDownloadRequest& request, const TDownloadCallbacks& callbacks,
                            std::stop_token stop) {
  TDownloadResult r;
  if (callbacks.started && !stop.stop_requested()) callbacks.started(request.source);

  // Fixed once for both files: if the archive takes 50 minutes of a one-hour limit, the signature
  // has 10 left.
  Clock::time_point deadline = Clock::now() + request.settings.deadline;
  TTransfer archive;
  archive.callbacks = &callbacks;
  archive.stop = stop;
  archive.deadline = deadline;
  archive.interval = request.settings.progressInterval;
  if (!FetchInto(request.source, request.archivePath, request.settings.maxBytes, request.settings,
                 archive, r.error, &r.digest))
    return r;
  // The last block may have fallen within the report interval, so the final count is sent
  // regardless.
  archive.Report(true);
  r.bytes = archive.received;

  if (!request.signaturePath.empty()) {
    // Has no callbacks, so the signature's few bytes do not restart the progress shown for the
    // archive.
    TTransfer sig;
    sig.stop = stop;
    sig.deadline = deadline;
    std::string error;
    // A signature that cannot be fetched does not fail the download: the reason goes into
    // signatureError and `ok` can still become true. Running out of time is different and discards
    // both files.
    if (!FetchInto(request.source + ".minisig", request.signaturePath,
                   request.settings.maxSignatureBytes, request.settings, sig, error))
      r.signatureError = error;
    if (Clock::now() >= deadline) {
      ::unlink(request.archivePath.c_str());
      ::unlink(request.signaturePath.c_str());
      r.error = DeadlineText(request.settings);
      return r;
    }
    if (stop.stop_requested()) {
      ::unlink(request.archivePath.c_str());
      r.error = "cancelled";
      return r;
    }
  }
  r.ok = true;
  return r;
}

// The lambda owns the request and the callbacks, so the caller's copies may go away. jthread
// passes its own stop token as the argument, the one that Cancel and the destructor signal.
TDownloadWorker::TDownloadWorker(TDownloadRequest request, TDownloadCallbacks callbacks)
    : thread_(
          [request = std::move(request), callbacks = std::move(callbacks)](std::stop_token stop) {
            TDownloadResult r = RunDownload(request, callbacks, stop);
            // A stop can arrive after RunDownload has succeeded, so the files are removed here
            // whatever the result says.
            if (stop.stop_requested()) {
              // Whatever is left is removed; the control no longer listens.
              ::unlink(request.archivePath.c_str());
              if (!request.signaturePath.empty()) ::unlink(request.signaturePath.c_str());
              return;
            }
            if (callbacks.finished) callbacks.finished(r);
          }) {}

// Blocks until the thread has ended. It must not run from one of the callbacks, since a thread
// cannot join itself.
TDownloadWorker::~TDownloadWorker() {
  thread_.request_stop();
  // jthread joins on destruction.
}

void TDownloadWorker::Cancel() {
  thread_.request_stop();
}

}  // namespace bremox::control
