/*
 * Answers each DDE call with failure unless a host has installed a client of its own. The
 * installed pointer is atomic and null selects the built-in client, so callers get a usable
 * reference either way.
 */
#include "platform/dde_client.h"

#include <atomic>

namespace kq::platform {
namespace {

class NoService final : public DdeClient {
 public:
  // 0 is the answer for no instance, which leaves Uninitialize nothing to release.
  uint32_t Initialize() override { return 0; }
  void Uninitialize(uint32_t) override {}
  uint32_t Connect(uint32_t, std::string_view, std::string_view) override { return 0; }
  bool Disconnect(uint32_t, uint32_t) override { return false; }
  // The data string stays as the caller passed it.
  bool Request(uint32_t, uint32_t, std::string_view, uint32_t, size_t, std::string&) override {
    return false;
  }
  bool Poke(uint32_t, uint32_t, std::string_view, std::string_view, uint32_t) override {
    return false;
  }
  bool Execute(uint32_t, uint32_t, std::string_view, uint32_t) override { return false; }
};

// Read on the engine thread, set by the host or a test before a run.
std::atomic<DdeClient*> installed{nullptr};

}  // namespace

DdeClient& NoDdeClient() {
  static NoService client;
  return client;
}

void SetDdeClient(DdeClient* client) {
  installed.store(client);
}

DdeClient& CurrentDdeClient() {
  DdeClient* client = installed.load();
  return client ? *client : NoDdeClient();
}

}  // namespace kq::platform
