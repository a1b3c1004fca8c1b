#include "platform/host_info.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kq::platform {
namespace {
std::atomic<HostInfo*> g_host{nullptr};
}

std::vector<std::string> HostInfo::CommandLine() const {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  std::string all = buf.str();
  std::vector<std::string> out;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    out.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string HostInfo::ProgramFolder() const {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

std::optional<VersionResource> HostInfo::Version() const {
  return std::nullopt;
}

void SetHostInfo(HostInfo* host) {
  g_host.store(host, std::memory_order_release);
}

HostInfo& CurrentHost() {
  static HostInfo real;
  HostInfo* h = g_host.load(std::memory_order_acquire);
  return h ? *h : real;
}

}  // namespace kq::platform
