// Reading and writing a whole small file. The descriptor is close-on-exec,
// like every file the engine opens, so a program started meanwhile inherits
// none of them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kq::platform {

// A descriptor that closes itself; Close() closes now so that the close's own
// error is seen (NFS reports a full disk there).
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  // Hands the descriptor over; this no longer closes it.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  bool Close();

 private:
  int fd_;
};

// Opens a regular file for reading, its reads blocking as usual. A FIFO, a
// device or a folder is refused at once, never waited on. The descriptor, or
// -1 with errno set (EISDIR for a folder, EINVAL for anything else that is
// not a regular file).
int OpenRegularFile(const std::string& path);

// Writes all of text; false with errno set when the system takes less.
bool WriteAll(int fd, std::string_view text);

// The most a whole-file reader takes when its caller names no bound of its own.
inline constexpr size_t kWholeFileMax = size_t{64} << 20;

// Reads a regular file of at most maxBytes. A FIFO, a device or a folder is
// refused without waiting on it (the name comes from outside and could be
// /dev/zero or a pipe nobody writes). False when the file cannot be opened,
// is not a regular file, is larger than maxBytes or cannot be read; `why`,
// when given, then says which in a few words ("no such file or directory").
bool ReadWholeFile(const std::string& path, std::string& text, size_t maxBytes = kWholeFileMax,
                   std::string* why = nullptr);

// Creates or replaces the file so that a reader, a full disk or a kill in the
// middle never leaves half of it: the text goes to a temporary file in the
// same folder, is synced and renamed over the old one. A replaced file keeps
// its permissions and, where the system allows, its owner; a file this
// process may not write is refused ("permission denied"). A symbolic link is
// followed to the file it names (as FollowLinksForWriting says), which is
// created when missing; a hard link
// is split (the other names keep the old text). The temporary file's name
// fits the system's limit whatever the target's length, and what a killed
// writer left is removed by the next write of the same file. The temporary
// file replacing a file is created private (0600), so that nobody the old
// file kept out can open it meanwhile. On failure the old file is left whole, the temporary file is
// removed and `why` says why ("no space left on device"); a folder where the
// temporary file cannot be made is named.
bool WriteWholeFile(const std::string& path, std::string_view text, std::string* why = nullptr);

// The name WriteWholeFile writes for `path`: symbolic links followed to
// what they name, even when that does not exist yet. A link is followed only
// where the kernel would follow it (protected_symlinks): in a sticky folder
// that everybody may write, only a link of the folder's owner or of this
// process's user. False with the error number for a chain of links that
// loops or cannot be read, and with EACCES for a link not followed, which
// `why`, when given, names.
bool FollowLinksForWriting(const std::string& path, std::string& target, int& error,
                           std::string* why = nullptr);

// Removes the entry `name` of the folder `dirFd`, and everything below it
// when it is a folder; links are removed, never followed.
void RemoveTreeAt(int dirFd, const char* name);

// Removes the folders in `parentFd` that a killed process of this user left:
// those whose names `isOurs` takes, that are this user's own folders (not
// links), that no process holds (HoldFolder) and in which nothing, down to
// `depth` levels, has changed for `staleSeconds`. A running process keeps
// changing its folder or holds it.
void RemoveAbandonedFolders(int parentFd, const std::function<bool(std::string_view)>& isOurs,
                            long long staleSeconds, int depth);

// Opens the folder and holds it against RemoveAbandonedFolders for as long
// as the descriptor stays open (a shared lock, which the system drops when
// the process ends however it ends); -1 when it cannot.
int HoldFolder(const std::string& path);

// The system's text for an error number, starting lower case so that it
// reads inside a sentence: "no space left on device".
std::string ErrnoText(int error);

// What identifies the stored state of a file: its device, inode, size and
// modification time. A reader that comes back to a file later compares them
// to learn that it was replaced or rewritten meanwhile.
struct FileStamp {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  long long size = -1;
  long long modifiedNs = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of an open descriptor; false when it cannot be taken.
bool StampOf(int fd, FileStamp& stamp);
bool StampOf(const std::string& path, FileStamp& stamp);

}  // namespace kq::platform
