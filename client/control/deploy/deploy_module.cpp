// The module's side of the control's deployment interfaces.
#include "client/control/deploy/deploy_module.h"

#include "client/control/deploy/application_deployment.h"
#include "client/control/deploy/signature_check.h"

namespace bremox::control {
namespace {

class TJob final : public TDeployJob {
 public:
  // Takes sole ownership; the methods use the deployment without a null test, so it must not be
  // null.
  explicit TJob(std::unique_ptr<TApplicationDeployment> deployment)
      : deployment_(std::move(deployment)) {}

  void StartDownload(const std::string& source, TDownloadCallbacks callbacks) override {
    worker_ = std::make_unique<TDownloadWorker>(
        TDownloadRequest{source, deployment_->ArchivePath(), deployment_->SignaturePath(),
                         TDownloadSettings::FromEnvironment()},
        std::move(callbacks));
  }
  // Stays true after the transfer has finished, until EndDownload drops the worker.
  bool Downloading() const override { return worker_ != nullptr; }
  void EndDownload() override { worker_.reset(); }

  void StartUnpack(const TDownloadResult& download,
                   std::function<void(bool ok, const std::string& error)> finished) override {
    // Both are handed over before the worker exists, since its thread reads the deployment as soon
    // as it runs. A cap of 100 MB on the archive then allows 400 MB of output and as much
    // decompression.
    deployment_->SetSignatureDownloadError(download.signatureError);
    deployment_->SetArchiveDigest(download.digest);
    // Bounded by the archive's size cap.
    unpacker_ = std::make_unique<TUnpackWorker>(
        *deployment_, TrustedKeysPathFromEnvironment(),
        TCabinetLimits::ForArchiveCap(TDownloadSettings::FromEnvironment().maxBytes),
        std::move(finished));
  }
  // Waits for the unpacking thread, so it must not be called from `finished`, which runs on that
  // thread. Call it before Install, as the deployment may not be touched while the worker lives.
  void EndUnpack() override { unpacker_.reset(); }

  const std::string& StagedAppFile() const override { return deployment_->StagedAppFile(); }
  bool Install(std::string& error) override { return deployment_->Install(error); }

 private:
  // The workers go before the deployment they write into.
  std::unique_ptr<TApplicationDeployment> deployment_;
  std::unique_ptr<TDownloadWorker> worker_;
  std::unique_ptr<TUnpackWorker> unpacker_;
};

class TModule final : public TDeployModule {
 public:
  bool ResolveApplicationFile(const std::string& appFile, std::string& resolved,
                              std::string& error) override {
    // The qualified name is needed: unqualified, the call would find this method and recurse.
    return bremox::control::ResolveApplicationFile(appFile, resolved, error);
  }
  std::unique_ptr<TDeployJob> Prepare(const std::string& appFile, std::string& error) override {
    std::unique_ptr<TApplicationDeployment> d = TApplicationDeployment::Prepare(appFile, error);
    // `error` already holds the reason from the deployment's own Prepare.
    if (!d) return nullptr;
    return std::make_unique<TJob>(std::move(d));
  }
};

}  // namespace
}  // namespace bremox::control

// C linkage keeps the symbol name unmangled for lookup by name, and default visibility exports it
// even when the build hides symbols.
extern "C" __attribute__((visibility("default"))) bremox::control::TDeployModule*
BremoxDeployModule() {
  // Built on the first call and shared by later ones; the caller must not delete it.
  static bremox::control::TModule module;
  return &module;
}
