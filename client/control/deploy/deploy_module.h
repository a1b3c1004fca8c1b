// The deployment as the control drives it. The code lives in a module of its
// own (libbremox-deploy.so, with libcurl, libsodium and libmspack), loaded the
// first time a download location is given: a start without one loads none of
// them. The control reaches it only through these two interfaces.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "client/control/deploy/download_worker.h"

namespace bremox::control {

// One deployment from the staging folder to the installed files; destroying
// it stops its workers, waits for them and removes the staging folder.
class TDeployJob {
 public:
  virtual ~TDeployJob() = default;

  // Fetches `source` and its signature on a thread of its own, with the
  // settings of the environment; the callbacks run on that thread.
  virtual void StartDownload(const std::string& source, TDownloadCallbacks callbacks) = 0;
  // Whether the download worker is still held: the application waits for it.
  virtual bool Downloading() const = 0;
  virtual void EndDownload() = 0;
  // Checks the signature of what `download` brought (with the trusted keys of
  // the environment) and unpacks it on a thread of its own; `finished` runs
  // there, and not at all once the job is going.
  virtual void StartUnpack(const TDownloadResult& download,
                           std::function<void(bool ok, const std::string& error)> finished) = 0;
  virtual void EndUnpack() = 0;
  // The unpacked application file, for the version check before Install.
  virtual const std::string& StagedAppFile() const = 0;
  virtual bool Install(std::string& error) = 0;
};

class TDeployModule {
 public:
  virtual ~TDeployModule() = default;
  // The application file as deployment uses it (see ResolveApplicationFile).
  virtual bool ResolveApplicationFile(const std::string& appFile, std::string& resolved,
                                      std::string& error) = 0;
  // A private staging folder beside `appFile`; null with `error` when none.
  virtual std::unique_ptr<TDeployJob> Prepare(const std::string& appFile, std::string& error) = 0;
};

// The module, loaded on the first call (from the folder of the client
// library, else as the loader searches); null with `error` when it cannot be.
TDeployModule* LoadDeployModule(std::string& error);

}  // namespace bremox::control

// The module's one entry point.
extern "C" bremox::control::TDeployModule* BremoxDeployModule();
