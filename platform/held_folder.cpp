/*
 * Keeps a directory open through a descriptor and spells it as a /proc path, so that a file inside
 * can be named in plain ASCII. ReachFromEngine decides whether a native path needs this: it splits
 * off the folder for Open to take, and the converted file name goes after name(). The descriptor
 * and the name change together, both set or both empty, which is why Holds and Where test the
 * descriptor alone. DescriptorFolderOf works the other way, recognising such a prefix by its text
 * without looking whether the descriptor is open.
 */
#include "platform/held_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/text_encoding.h"

namespace kq::platform {

HeldFolder::~HeldFolder() {
  Close();
}

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), name_(std::move(other.name_)) {
  // A moved-from string has an unspecified value, so it is cleared to match the descriptor of -1.
  other.name_.clear();
}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::move(other.name_);
    other.name_.clear();
  }
  return *this;
}

bool HeldFolder::Open(const std::string& native) {
  // O_PATH reads nothing: a folder the process may search but not list is
  // held all the same, as opening a file in it by its whole path would work.
  const int fd = ::open(native.empty() ? "." : native.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    // Close may change errno, so the reason open failed is carried across it.
    const int error = errno;
    Close();
    errno = error;
    return false;
  }
  // The old folder goes only after the new one is open, so `native` may lead through the name
  // still held.
  Close();
  fd_ = fd;
  name_ = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd) + "/";
  return true;
}

void HeldFolder::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  name_.clear();
}

bool HeldFolder::Holds(std::string_view path) const {
  // The name ends in "/", so descriptor 7 does not match a path through descriptor 71.
  return held() && path.starts_with(name_);
}

std::string HeldFolder::Where() const {
  if (!held()) return {};
  const std::string link = "/proc/self/fd/" + std::to_string(fd_);
  std::string target(4096, '\0');
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  // readlink cuts a long target without an error, so a completely filled buffer counts as failure.
  if (n <= 0 || static_cast<size_t>(n) >= target.size()) return {};
  target.resize(static_cast<size_t>(n));
  return target;
}

namespace {

// Digits, at least one, then '/': the length taken, 0 when not so.
size_t NumberThenSlash(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  return i > 0 && i < s.size() && s[i] == '/' ? i + 1 : 0;
}

}  // namespace

// For "/proc/123/fd/7/a.txt", `at` goes from 6 to 10 past "123/" and to 13 past "fd/"; "7/" adds
// 2, so the first 15 characters come back.
std::string DescriptorFolderOf(std::string_view path) {
  constexpr std::string_view kProc = "/proc/";
  constexpr std::string_view kSelf = "self/";
  constexpr std::string_view kFd = "fd/";
  if (!path.starts_with(kProc)) return {};
  size_t at = kProc.size();
  if (path.substr(at).starts_with(kSelf)) {
    at += kSelf.size();
  } else {
    const size_t pid = NumberThenSlash(path.substr(at));
    if (pid == 0) return {};
    at += pid;
  }
  if (!path.substr(at).starts_with(kFd)) return {};
  at += kFd.size();
  const size_t fd = NumberThenSlash(path.substr(at));
  if (fd == 0) return {};
  return std::string(path.substr(0, at + fd));
}

EngineReach ReachFromEngine(std::string_view native, std::string& text, std::string& folder) {
  text.clear();
  folder.clear();
  if (native.find('\0') != std::string_view::npos) return EngineReach::kUnfit;
  if (Utf8ToCp1252Exact(native, text)) return EngineReach::kWhole;
  text.clear();
  const size_t slash = native.rfind('/');
  // Without a slash the own name is the whole path, which has just failed to convert.
  if (slash == std::string_view::npos) return EngineReach::kUnfit;
  const std::string_view own = native.substr(slash + 1);
  if (own.empty() || !Utf8ToCp1252Exact(own, text)) {
    text.clear();
    return EngineReach::kUnfit;
  }
  // A folder at the root ("/Рабочий" has none left) keeps its slash.
  folder = slash == 0 ? std::string("/") : std::string(native.substr(0, slash));
  return EngineReach::kThroughFolder;
}

}  // namespace kq::platform
