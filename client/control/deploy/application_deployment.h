// One deployment of an application archive, from the private staging folder
// to the installed files. The control drives it:
//
//   auto d = TApplicationDeployment::Prepare(appFile, error);
//   worker = std::make_unique<TDownloadWorker>(
//       TDownloadRequest{source, d->ArchivePath(), d->SignaturePath(), settings}, callbacks);
//   ... finished(ok) ...
//   d->VerifyAndExtract(TrustedKeysPathFromEnvironment(), limits, error);
//       (on the thread of a TUnpackWorker, so the window stays responsive)
//   read the version of d->StagedAppFile() with a second server object;
//   SatisfiesRequirement(...) ? d->Install(error) : refuse;
//
// Destroying the object removes the staging folder with whatever is left in
// it, so a refused archive leaves nothing behind. The control declares the
// deployment before the worker, so that the worker (and its thread) goes first.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

#include "client/control/deploy/cabinet_extract.h"
#include "client/control/deploy/deploy_files.h"
#include "client/control/deploy/signature_check.h"

namespace bremox::control {

// The per-user folder that takes an application whose own folder does not
// exist: $TMPDIR (else /tmp) and "kqclient-" with the user id, mode 0700.
// An existing entry of that name must be a folder of this user, not a link,
// that no one else may enter; otherwise false.
bool PrivateFallbackFolder(std::string& folder, std::string& error);

// The application file as deployment uses it (engine text in and out):
// unchanged when its folder exists, else the same name in the private
// fallback folder. A fallback folder that engine text cannot hold is refused.
bool ResolveApplicationFile(const std::string& appFile, std::string& resolved, std::string& error);

class TApplicationDeployment {
 public:
  // Opens the folder of `appFile` (which must exist) and makes a private
  // staging folder (0700) inside it, so the final renames stay on one file
  // system. Staging folders of this user that a killed client left there,
  // untouched for an hour, are removed first.
  // `appFile` is engine text, as ResolveApplicationFile gives it.
  static std::unique_ptr<TApplicationDeployment> Prepare(const std::string& appFile,
                                                         std::string& error);
  ~TApplicationDeployment();
  TApplicationDeployment(const TApplicationDeployment&) = delete;
  TApplicationDeployment& operator=(const TApplicationDeployment&) = delete;

  // Where the worker writes the archive and its signature.
  const std::string& ArchivePath() const { return archivePath_; }
  std::string SignaturePath() const { return archivePath_ + ".minisig"; }
  const std::string& StagingPath() const { return stagingPath_; }

  // Why the download stored no signature (a server error, too large): the
  // refusal then says so rather than that the file is missing.
  void SetSignatureDownloadError(std::string why) { signatureDownloadError_ = std::move(why); }
  // The archive's hash taken by the download: the check need not read the
  // archive again when it finds the same file unchanged.
  void SetArchiveDigest(const TArchiveDigest& digest) { digest_ = digest; }

  // Checks the downloaded archive's signature and unpacks exactly the bytes
  // checked into the staging folder; the archive must hold the application
  // file. The archive and its signature are deleted either way. A stop
  // request ends the unpacking ("cancelled").
  bool VerifyAndExtract(const std::string& trustedKeysPath, const TCabinetLimits& limits,
                        std::string& error, std::stop_token stop = {});

  // The unpacked application file (engine text), for the version check
  // before Install.
  const std::string& StagedAppFile() const { return stagedAppFile_; }

  // Moves every unpacked file into the application's folder, relative to the
  // folder opened by Prepare and never through a link. Refused before the
  // first move when a target is a folder or a link leads on the way. All or
  // nothing: should a move fail, the files already moved go back and the
  // files they replaced return, so the folder is left as it was. The
  // application file moves last.
  bool Install(std::string& error);

 private:
  TApplicationDeployment() = default;

  TUniqueFd appFolderFd_;
  TUniqueFd stagingFd_;
  std::string appFileName_;
  std::string stagingName_;
  std::string stagingPath_;
  std::string archivePath_;
  std::string stagedAppFile_;
  std::string signatureDownloadError_;
  TArchiveDigest digest_;
  std::vector<std::string> unpacked_;
};

// Checks and unpacks a downloaded archive on a thread of its own, so that
// the window stays responsive however long it takes. `finished` runs on that
// thread, and not at all once a stop has been asked for. Destroying the
// worker stops the work and waits for the thread; the deployment must
// outlive it and is not touched by anyone else meanwhile.
class TUnpackWorker {
 public:
  TUnpackWorker(TApplicationDeployment& deployment, std::string trustedKeysPath,
                TCabinetLimits limits,
                std::function<void(bool ok, const std::string& error)> finished);
  ~TUnpackWorker();
  TUnpackWorker(const TUnpackWorker&) = delete;
  TUnpackWorker& operator=(const TUnpackWorker&) = delete;

 private:
  std::jthread thread_;
};

}  // namespace bremox::control
