/*
 * Answers questions about the running program from /proc and lets a host put its own answers in
 * their place. Callers go through CurrentHost, which gives the installed object or else a built-in
 * HostInfo. The built-in one has no version information, so GetHostVersionString finds something
 * only where an override supplies it.
 */
#include "platform/host_info.h"

#include <atomic>
#include <cstdio>
#include <filesystem>

#include "platform/text_encoding.h"
#include "platform/whole_files.h"

namespace kq::platform {
namespace {
std::atomic<HostInfo*> g_host{nullptr};
}

std::vector<std::string> HostInfo::CommandLine() const {
  std::string all;
  ReadWholeFile("/proc/self/cmdline", all);
  std::vector<std::string> out;
  size_t start = 0;
  // Each argument ends in a NUL, and an empty one is kept so that later indices hold:
  // "prog\0\0x\0" gives "prog", "" and "x".
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    out.push_back(Utf8ToCp1252(std::string_view(all).substr(start, end - start)));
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
  // Release pairs with the acquire in CurrentHost: a thread that sees the pointer also sees the
  // object as built before this call.
  g_host.store(host, std::memory_order_release);
}

HostInfo& CurrentHost() {
  static HostInfo real;
  HostInfo* h = g_host.load(std::memory_order_acquire);
  return h ? *h : real;
}

size_t LastPos(std::string_view sub, std::string_view s) {
  if (sub.empty()) return 0;
  size_t p = s.rfind(sub);
  return p == std::string_view::npos ? 0 : p + 1;
}

void GetHostVersionString(bool cutAtLastDot, std::string& text) {
  std::optional<VersionResource> res = CurrentHost().Version();
  if (!res || res->translations.empty()) return;
  char lang[16];
  // Four hex digits each: 0x0409 and 0x04E4 give "040904E4".
  std::snprintf(lang, sizeof lang, "%04X%04X", res->translations[0].first,
                res->translations[0].second);
  static const char* const kKeys[] = {
      "FileVersion",    "CompanyName",     "FileDescription",       "InternalName",
      "LegalCopyright", "LegalTradeMarks", "OriginalFileName",      "ProductName",
      "ProductVersion", "Comments",        "CurrentProgramVersion", "CurrentDatabaseVersion",
      "VersionDetails"};
  for (const char* key : kKeys) {
    auto it = res->strings.find(std::string("StringFileInfo\\") + lang + "\\" + key);
    // The first key present decides, even when its value is empty.
    if (it == res->strings.end()) continue;
    const std::string& value = it->second;
    if (!cutAtLastDot) {
      text = value;
    } else {
      // "1.2.3" has its last dot at position 4, so 3 characters, "1.2", remain; a value without a
      // dot becomes empty.
      size_t p = LastPos(".", value);
      text = p == 0 ? std::string() : value.substr(0, p - 1);
    }
    return;
  }
}

}  // namespace kq::platform
