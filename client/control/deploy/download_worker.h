// The download worker: fetches the application archive and its detached
// signature on a thread of its own, with its own copies of its inputs.
//
//   TDownloadWorker worker(request, {started, progress, finished});
//
// The callbacks run on the worker thread: the control only posts them on to
// its own thread (queued invocations). Destroying the worker (the control
// goes, or its application file or location changes) cancels the transfer,
// waits for the thread and removes what it wrote; no callback runs after the
// destructor returns, and none at all once cancellation has been asked for.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "client/control/deploy/download_progress.h"
#include "client/control/deploy/signature_check.h"

namespace bremox::control {

struct TDownloadSettings {
  uint64_t maxBytes = uint64_t{512} << 20;  // the archive; larger is a failure
  uint64_t maxSignatureBytes = 64 << 10;
  std::chrono::milliseconds connectTimeout{30000};
  // Slower than this for that long ends the transfer.
  long lowSpeedBytesPerSecond = 1;
  std::chrono::seconds lowSpeedTime{60};
  // The archive and its signature together; a server that trickles just
  // above the slow limit still ends.
  std::chrono::milliseconds deadline{std::chrono::hours(1)};
  std::chrono::milliseconds progressInterval{50};

  // The defaults, with the size cap from the setting KQ_DOWNLOAD_MAX_BYTES
  // and the deadline in seconds from KQ_DOWNLOAD_TIMEOUT, each when it holds
  // a positive number.
  static TDownloadSettings FromEnvironment();
};

struct TDownloadRequest {
  // An "http://" or "https://" address, or a local path (Windows paths pass
  // through the path layer). Other schemes, "file://" among them, are refused;
  // redirects may lead to http and https only. Proxies come from libcurl's
  // usual environment variables.
  std::string source;
  std::string archivePath;    // created anew (O_EXCL, O_NOFOLLOW, 0600)
  std::string signaturePath;  // source + ".minisig" goes here; empty: not fetched
  TDownloadSettings settings;
};

struct TDownloadResult {
  bool ok = false;
  std::string error;           // why not; empty on success
  std::string signatureError;  // why no signature was stored (the check will refuse)
  uint64_t bytes = 0;          // size of the archive
  TArchiveDigest digest;       // the archive's hash, taken as it arrived
};

struct TDownloadCallbacks {
  std::function<void(const std::string& source)> started;
  std::function<void(const TDownloadProgress&)> progress;
  std::function<void(const TDownloadResult&)> finished;
};

class TDownloadWorker {
 public:
  TDownloadWorker(TDownloadRequest request, TDownloadCallbacks callbacks);
  ~TDownloadWorker();
  TDownloadWorker(const TDownloadWorker&) = delete;
  TDownloadWorker& operator=(const TDownloadWorker&) = delete;

  // Asks the transfer to end; the destructor still waits for the thread.
  void Cancel();

 private:
  std::jthread thread_;
};

// The whole download on the calling thread, for the worker and for tests that
// need no thread: fetches, reports, and removes its files on failure or stop.
TDownloadResult RunDownload(const TDownloadRequest& request, const TDownloadCallbacks& callbacks,
                            std::stop_token stop);

}  // namespace bremox::control
