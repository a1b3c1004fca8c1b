// Small file helpers of the deployment: an owned descriptor, bounded reads of
// small files and removal of a folder tree without following links.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bremox::control {

class TUniqueFd {
 public:
  TUniqueFd() = default;
  explicit TUniqueFd(int fd) : fd_(fd) {}
  ~TUniqueFd() { Reset(); }
  TUniqueFd(TUniqueFd&& o) noexcept : fd_(o.Release()) {}
  TUniqueFd& operator=(TUniqueFd&& o) noexcept;
  TUniqueFd(const TUniqueFd&) = delete;
  TUniqueFd& operator=(const TUniqueFd&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release();
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Reads a regular file of at most `maxBytes`; false with `error` set otherwise
// (the reason only: the caller decides whether the path may be shown).
bool ReadSmallFile(const std::string& path, size_t maxBytes, std::string& out, std::string& error);

// Writes everything, retrying short writes and interruptions.
bool WriteAll(int fd, const char* data, size_t size);

// Removes the entry `name` of the folder `dirFd`, and everything below it when
// it is a folder; links are removed, never followed.
void RemoveTreeAt(int dirFd, const char* name);

// Opens the folder that holds the last of `parts` below `dirFd`, walking
// each folder with O_NOFOLLOW so that no link is ever followed; with `create`
// missing folders are made with `createMode` (less the umask). Invalid on
// failure, errno set.
TUniqueFd OpenParentFolder(int dirFd, const std::vector<std::string>& parts, bool create,
                           unsigned createMode = 0700);

// The process's umask, read without changing it.
unsigned CurrentUmask();

// The text of errno for messages.
std::string ErrnoText(int err);

// A location, version or name as a message quotes it: a longer text keeps its
// beginning and its end around "...", so a hostile one cannot swamp the
// message or the window that shows it.
inline constexpr size_t kMessageQuoteLength = 120;
std::string ShortenForMessage(std::string_view text, size_t maxLength = kMessageQuoteLength);

}  // namespace bremox::control
