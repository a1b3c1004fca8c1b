#include "server/com/wrapped_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include "platform/paths.h"
#include "platform/whole_files.h"

namespace kq::com {
namespace {

std::mutex g_copiesMutex;
// The library's start-up touches it first, so that it outlives the object
// whose destruction at the library's unload sweeps it.
std::set<std::string>& LiveCopies() {
  static std::set<std::string> copies;  // guarded by g_copiesMutex
  return copies;
}

bool IsTrimmed(unsigned char c) {
  return c <= ' ';
}

// Reads up to `size` bytes; the count read, or -1 on an error.
ssize_t ReadFully(int fd, char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t got = ::read(fd, buffer + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

// The copy's name is loaded as engine text: a temporary folder that engine
// text cannot hold gives way to /tmp.
std::string TemporaryFolder() {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  std::string text;
  return ec || !platform::FromNativePath(folder.string(), text) ? std::string("/tmp")
                                                                : folder.string();
}

}  // namespace

bool IsWrappedApplicationFile(const std::string& fileName) {
  platform::UniqueFd file(platform::OpenRegularFile(fileName));
  if (file.get() < 0) return false;
  std::vector<char> header(kWrappedHeaderSize);
  if (ReadFully(file.get(), header.data(), header.size()) !=
      static_cast<ssize_t>(kWrappedHeaderSize))
    return false;
  std::string_view text(header.data(), header.size());
  text = text.substr(0, text.find('\0'));
  text = text.substr(0, 15);
  while (!text.empty() && IsTrimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsTrimmed(text.back())) text.remove_suffix(1);
  return text == kWrappedMarker;
}

std::string LoadNameOf(const std::string& fileName, std::string& copyName) {
  std::string native;
  if (fileName.empty() || !platform::GivenFilePath(fileName, native) ||
      !IsWrappedApplicationFile(native))
    return fileName;
  copyName = CopyUnwrappedFile(native);
  return copyName;
}

std::string CopyUnwrappedFile(const std::string& fileName) {
  platform::UniqueFd source(platform::OpenRegularFile(fileName));
  if (source.get() < 0) return {};
  if (::lseek(source.get(), static_cast<off_t>(kWrappedHeaderSize), SEEK_SET) < 0) return {};

  std::string pattern = TemporaryFolder() + "/DFXXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkstemp creates the file with mode 0600 and opens it exclusively.
  platform::UniqueFd copy(::mkostemp(name.data(), O_CLOEXEC));
  if (copy.get() < 0) return {};
  std::string copyName(name.data());

  bool ok = true;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    ssize_t got = ReadFully(source.get(), buffer.data(), buffer.size());
    if (got < 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    if (!platform::WriteAll(copy.get(),
                            std::string_view(buffer.data(), static_cast<size_t>(got)))) {
      ok = false;
      break;
    }
  }
  if (!copy.Close()) ok = false;
  if (!ok) {
    ::unlink(copyName.c_str());
    return {};
  }
  std::string text;
  platform::FromNativePath(copyName, text);  // the folder and "DF..." fit engine text
  std::lock_guard lock(g_copiesMutex);
  LiveCopies().insert(copyName);
  return text;
}

void DeleteUnwrappedCopy(const std::string& copyName) {
  if (copyName.empty()) return;
  const std::string native = platform::ToNativePath(copyName);
  std::lock_guard lock(g_copiesMutex);
  // Only a file we made is ever deleted.
  if (LiveCopies().erase(native) > 0) ::unlink(native.c_str());
}

size_t RemoveLeftoverUnwrappedCopies() {
  std::lock_guard lock(g_copiesMutex);
  size_t removed = 0;
  for (const std::string& name : LiveCopies())
    if (::unlink(name.c_str()) == 0) ++removed;
  LiveCopies().clear();
  return removed;
}

size_t LiveUnwrappedCopyCount() {
  std::lock_guard lock(g_copiesMutex);
  return LiveCopies().size();
}

}  // namespace kq::com
