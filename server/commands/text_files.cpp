/*
 * Keeps an instance's open text files in a table under numbers from 1 to 65535 and reads or writes
 * each through one 64 KiB buffer. OpenTextFile hands out a number, CheckTextFile turns it into a
 * file after testing direction and end, and the file's own methods then move the records. Reading
 * splits at CR, LF or CR LF and converts the text; writing gathers text until the buffer is full
 * or the file is closed. Beside the table lies a list of key indexes, tied to their files by
 * stamps. Emptying a file or closing a written one drops its indexes.
 */
#include "server/commands/text_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <exception>

#include "platform/paths.h"
#include "platform/text_encoding.h"
#include "platform/whole_files.h"
#include "server/commands/backend_state.h"
#include "server/kb/store/error_log.h"

namespace kq::commands {

namespace {

constexpr size_t kBufferSize = 64 * 1024;
// The first read after a jump: one record is usually wanted, not 64 KiB.
constexpr size_t kJumpReadSize = 4 * 1024;

// A single write may take only part of the data, so the rest is offered again until nothing is
// left. After false, some of the data may already be in the file.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

const char* FindLineEnd(const char* from, const char* to) {
  for (const char* p = from; p < to; ++p)
    if (*p == '\r' || *p == '\n') return p;
  return nullptr;
}

}  // namespace

// ---- TextFile -------------------------------------------------------------------

TextFile::~TextFile() {
  // Close sets fd_ to -1, so a file closed before is not closed twice. A failed flush goes
  // unreported here; call Close first to learn of it.
  if (fd_ < 0) return;
  if (mode_ != kTextFileRead) Flush();
  ::close(fd_);
}

bool TextFile::Open(const std::string& path, uint16_t mode) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case kTextFileRead:
      flags |= O_RDONLY;
      break;
    case kTextFileWrite:
      // O_TRUNC empties an existing file during the open itself, before the checks below.
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case kTextFileAppend:
      flags |= O_WRONLY | O_APPEND;  // the file must exist
      break;
    default:
      return false;
  }
  int fd;
  // O_NONBLOCK: a FIFO nobody writes (or reads) refuses at once instead of
  // holding the engine thread; it is cleared again for the reads and writes.
  do {
    fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    openFailure_ = errno == EISDIR ? "is a folder" : platform::ErrnoText(errno);
    return false;
  }
  struct stat info {};
  // Only a regular file is read: /dev/zero would give records without end.
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode) ||
      (mode == kTextFileRead && !S_ISREG(info.st_mode)) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    // Opening a folder for reading succeeds, so it is caught here and not by EISDIR above. The
    // text is made before the close, which could change errno.
    openFailure_ = S_ISDIR(info.st_mode)   ? "is a folder"
                   : S_ISREG(info.st_mode) ? platform::ErrnoText(errno)
                                           : "not a regular file";
    ::close(fd);
    return false;
  }
  openFailure_.clear();
  fd_ = fd;
  mode_ = mode;
  path_ = path;
  // Device and inode are kept because ForgetTextKeyIndexes still needs them after Close.
  device_ = static_cast<uint64_t>(info.st_dev);
  inode_ = static_cast<uint64_t>(info.st_ino);
  buffer_.reset(new char[kBufferSize]);  // not cleared: only what is read is looked at
  bufferAt_ = 0;
  readSize_ = kBufferSize;
  begin_ = end_ = 0;
  eof_ = pendingLineFeed_ = failed_ = false;
  return true;
}

// Reads once and adds the bytes behind end_. False means a read error; the end of the file is true
// with eof_ set and nothing added. bufferAt_ is the file offset of buffer_[0], so it advances only
// when the whole buffer has been used up.
bool TextFile::Fill() {
  if (begin_ == end_) {
    bufferAt_ += end_;
    begin_ = end_ = 0;
  }
  if (end_ == kBufferSize) return true;
  const size_t size = std::min(kBufferSize - end_, readSize_);
  // After a jump the reads grow from 4 to 16 to 64 KiB, so a long scan soon runs at full size.
  readSize_ = std::min(kBufferSize, readSize_ * 4);
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_.get() + end_, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) eof_ = true;
    end_ += static_cast<size_t>(n);
    return true;
  }
}

// Must run before any look at the next record. A CR ends a record at once, and whether a LF
// belongs to it is settled only here, since that LF may lie in the next block.
bool TextFile::SkipPendingLineFeed() {
  if (bufferAt_ + begin_ == 0) {
    // At the file's start: a UTF-8 byte order mark marks the encoding and is
    // no text of the first record.
    if (end_ < 3 && !eof_ && !Fill()) return false;
    if (end_ >= 3 && std::memcmp(buffer_.get(), "\xEF\xBB\xBF", 3) == 0) begin_ = 3;
  }
  if (!pendingLineFeed_) return true;
  if (begin_ == end_ && !eof_ && !Fill()) return false;
  if (begin_ < end_ && buffer_[begin_] == '\n') ++begin_;
  pendingLineFeed_ = false;
  return true;
}

// Has to read ahead to know. After the last record of "abc\r\n" the LF is skipped first; otherwise
// it would pass for one more, empty record. On failure atEnd stays true.
bool TextFile::AtEnd(bool& atEnd) {
  atEnd = true;
  if (fd_ < 0 || mode_ != kTextFileRead) return false;
  if (!SkipPendingLineFeed()) return false;
  if (begin_ == end_ && !eof_ && !Fill()) return false;
  atEnd = begin_ == end_;
  return true;
}

// max counts the bytes in the file, before conversion. A record that cannot be converted comes
// back empty with false, but its bytes are used up, so the next call goes on behind it.
bool TextFile::ReadRecord(std::string& record, size_t max, bool* cut) {
  refused_ = 0;
  if (!ReadBytes(record, max, cut)) return false;
  // Each record is judged by itself: text in Windows-1252 beyond ASCII is
  // hardly ever well-formed UTF-8, and a file needs no whole-file pass before
  // its first record (READLN opens the file for every look-up).
  const bool ascii = std::all_of(record.begin(), record.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return true;
  std::string text;
  if (platform::ReadTextToEngine(record, text, refused_) == platform::ReadText::kUnmappable) {
    record.clear();
    return false;
  }
  record = std::move(text);
  return true;
}

// At the end of the file this gives an empty record and true, just as for an empty line, so ask
// AtEnd first. With max 3, "abcdef\n" gives "abc" with cut set, then "def" with cut clear and the
// line end consumed.
bool TextFile::ReadBytes(std::string& record, size_t max, bool* cut) {
  record.clear();
  if (cut) *cut = false;
  if (fd_ < 0 || mode_ != kTextFileRead) return false;
  if (!SkipPendingLineFeed()) return false;
  for (;;) {
    if (begin_ == end_) {
      if (eof_) return true;
      if (!Fill()) return false;
      if (begin_ == end_) return true;
    }
    const char* from = buffer_.get() + begin_;
    const size_t take = std::min(end_ - begin_, max - record.size());
    if (const char* stop = FindLineEnd(from, from + take)) {
      record.append(from, stop);
      begin_ += static_cast<size_t>(stop - from) + 1;
      pendingLineFeed_ = *stop == '\r';
      return true;
    }
    record.append(from, take);
    begin_ += take;
    // Still short of max means the buffer ran dry, so the loop refills it and the record continues
    // across blocks.
    if (record.size() < max) continue;
    // Full: a line end right after it still belongs to this record.
    if (begin_ == end_ && !eof_ && !Fill()) return false;
    if (begin_ < end_) {
      const char next = buffer_[begin_];
      if (next == '\r' || next == '\n') {
        ++begin_;
        pendingLineFeed_ = next == '\r';
      } else if (cut) {
        *cut = true;
      }
    }
    return true;
  }
}

// Skipping the LF first matters: Seek clears pendingLineFeed_, so an offset pointing at that LF
// would later give an empty record.
bool TextFile::RecordOffset(uint64_t& offset) {
  if (fd_ < 0 || mode_ != kTextFileRead || !SkipPendingLineFeed()) return false;
  offset = bufferAt_ + begin_;
  return true;
}

// With bufferAt_ 65536 and end_ 1000, offset 66036 only sets begin_ to 500. An offset right at the
// buffer's end also needs no lseek, because the descriptor already stands there.
bool TextFile::Seek(uint64_t offset) {
  if (fd_ < 0 || mode_ != kTextFileRead) return false;
  refused_ = 0;
  if (offset >= bufferAt_ && offset <= bufferAt_ + end_) {
    begin_ = static_cast<size_t>(offset - bufferAt_);  // still in the buffer
  } else {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return false;
    bufferAt_ = offset;
    begin_ = end_ = 0;
    eof_ = false;
    readSize_ = kJumpReadSize;
  }
  pendingLineFeed_ = false;
  return true;
}

// Asks the open descriptor, not the path, so a file renamed or replaced meanwhile is still the one
// described. Text waiting in the write buffer is not in the size.
bool TextFile::Stamp(TextFileStamp& stamp) const {
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  stamp.device = static_cast<uint64_t>(info.st_dev);
  stamp.inode = static_cast<uint64_t>(info.st_ino);
  stamp.size = static_cast<int64_t>(info.st_size);
  stamp.modifiedNs = Nanoseconds(info.st_mtim);
  stamp.changedNs = Nanoseconds(info.st_ctim);
  return true;
}

bool TextFile::Write(std::string_view text) {
  if (fd_ < 0 || mode_ == kTextFileRead || failed_) return false;
  // With 60000 bytes waiting, 5536 are free, so a text of 6000 flushes first. A text as long as
  // the whole buffer also finds it empty after this line, which keeps the order when it is written
  // directly below.
  if (text.size() > kBufferSize - end_ && !Flush()) return false;
  if (text.size() >= kBufferSize) {
    if (!WriteAll(fd_, text.data(), text.size())) failed_ = true;
    return !failed_;
  }
  std::memcpy(buffer_.get() + end_, text.data(), text.size());
  end_ += text.size();
  return true;
}

// A failed write leaves an unknown part in the file, so failed_ stays set and later writes are
// refused until Rewind empties the file. The buffer is dropped either way, and nothing is forced
// to disk.
bool TextFile::Flush() {
  if (fd_ < 0 || mode_ == kTextFileRead) return false;
  if (failed_) return false;
  if (end_ > 0 && !WriteAll(fd_, buffer_.get(), end_)) failed_ = true;
  end_ = 0;
  return !failed_;
}

// When writing, the waiting text is thrown away rather than flushed, since the file is cut to
// nothing anyway. When reading, the buffer is dropped and the content is read afresh.
bool TextFile::Rewind() {
  if (fd_ < 0) return false;
  bufferAt_ = 0;
  readSize_ = kBufferSize;
  begin_ = end_ = 0;
  eof_ = pendingLineFeed_ = false;
  if (mode_ == kTextFileRead) return ::lseek(fd_, 0, SEEK_SET) == 0;
  if (mode_ != kTextFileWrite) return false;
  failed_ = false;
  return ::ftruncate(fd_, 0) == 0 && ::lseek(fd_, 0, SEEK_SET) == 0;
}

bool TextFile::Close() {
  if (fd_ < 0) return true;
  bool ok = mode_ == kTextFileRead || Flush();
  // Some file systems report a failed write only at close, so its result counts. The descriptor is
  // given up even then and must not be closed again.
  if (::close(fd_) != 0) ok = false;
  fd_ = -1;
  buffer_.reset();
  return ok;
}

// ---- The table -------------------------------------------------------------------

namespace {

std::vector<tTextFileNode>& Files(tKqinstance& kq) {
  return Backends(kq).textFiles.files;
}

// The node pointer holds only until the table next grows or shrinks. The TextFile behind it is
// owned through a pointer and keeps its address until it is closed.
tTextFileNode* FindNode(tKqinstance& kq, uint16_t number) {
  for (tTextFileNode& node : Files(kq))
    if (node.number == number) return &node;
  return nullptr;
}

// Swallows the log's exceptions so that CloseAllTextFiles goes on to the remaining files.
void LogCloseFailure(const tTextFileNode& node) {
  try {
    kb::AppendErrorLog("Text file " + std::to_string(node.number) + " (" + node.file->path() +
                       ") : File write error");
  } catch (const std::exception&) {
    // The log itself failed; nothing is left to tell.
  }
}

}  // namespace

// The fraction is cut off before the range test: 3.9 gives 3, 65535.9 gives 65535, and 0.5 is
// refused. On false, number is unchanged.
bool TextFileNumber(double value, uint16_t& number) {
  if (!std::isfinite(value)) return false;
  const double whole = std::trunc(value);
  if (whole < 1 || whole > 65535) return false;
  number = static_cast<uint16_t>(whole);
  return true;
}

void InitTextFiles(tKqinstance& kq) {
  CloseAllTextFiles(kq);
}

void CloseAllTextFiles(tKqinstance& kq) {
  TextKeyIndexes& keyIndexes = Backends(kq).textFiles.keyIndexes;
  keyIndexes.indexes.clear();
  keyIndexes.indexes.shrink_to_fit();
  std::vector<tTextFileNode>& files = Files(kq);
  while (!files.empty()) {
    // The node leaves the table before its file is closed, so no closed file can be found under a
    // number.
    tTextFileNode node = std::move(files.back());
    files.pop_back();
    if (!node.file->Close()) LogCloseFailure(node);
  }
}

TextFile* FindTextFile(tKqinstance& kq, uint16_t number) {
  tTextFileNode* node = FindNode(kq, number);
  return node ? node->file.get() : nullptr;
}

uint16_t OpenTextFile(tKqinstance& kq, std::string_view name, uint16_t mode, uint16_t& number,
                      std::string* why) {
  if (mode < kTextFileRead || mode > kTextFileAppend) return kTextFileWrongMode;
  // Takes the lowest free number: with 1 and 3 in use it is 2. This comes before the open, so a
  // full table refuses without emptying a file.
  uint16_t free = 1;
  while (FindNode(kq, free)) {
    if (free == 65535) return kTextFileOpenFailed;
    ++free;
  }
  std::string path;
  if (!platform::ApplicationFilePath(name, path)) return kTextFileOpenFailed;
  auto file = std::make_unique<TextFile>();
  if (!file->Open(path, mode)) {
    if (why) *why = file->openFailure();
    return kTextFileOpenFailed;
  }
  if (mode == kTextFileWrite) ForgetTextKeyIndexes(kq, *file);  // emptied
  Files(kq).push_back(tTextFileNode{std::move(file), mode, free});
  number = free;
  return kTextFileDone;
}

// Append counts as writing. At the end of the file the result is kTextFileAtEnd, yet file is
// already set, so the caller can still use it.
uint16_t CheckTextFile(tKqinstance& kq, uint16_t number, uint16_t direction, TextFile*& file) {
  tTextFileNode* node = FindNode(kq, number);
  if (!node) return kTextFileUnknown;
  const bool reading = node->mode == kTextFileRead;
  if (reading != (direction == kTextFileRead)) return kTextFileWrongMode;
  file = node->file.get();
  if (!reading) return kTextFileDone;
  bool atEnd = false;
  if (!file->AtEnd(atEnd)) return kTextFileIoError;
  return atEnd ? kTextFileAtEnd : kTextFileDone;
}

uint16_t ResetTextFile(tKqinstance& kq, uint16_t number) {
  tTextFileNode* node = FindNode(kq, number);
  if (!node) return kTextFileUnknown;
  // Refused before Rewind is reached, because Rewind drops the waiting text before it looks at the
  // mode.
  if (node->mode == kTextFileAppend) return kTextFileWrongMode;
  if (node->mode == kTextFileWrite) ForgetTextKeyIndexes(kq, *node->file);
  return node->file->Rewind() ? kTextFileDone : kTextFileIoError;
}

uint16_t CloseTextFile(tKqinstance& kq, uint16_t number) {
  std::vector<tTextFileNode>& files = Files(kq);
  for (auto it = files.begin(); it != files.end(); ++it) {
    if (it->number != number) continue;
    tTextFileNode node = std::move(*it);
    files.erase(it);
    const bool closed = node.file->Close();
    // Must follow Close, which flushes the last text and so changes the file. The number is free
    // again even when closing failed.
    if (node.mode != kTextFileRead) ForgetTextKeyIndexes(kq, *node.file);  // the rest is written
    return closed ? kTextFileDone : kTextFileIoError;
  }
  return kTextFileUnknown;
}

// ---- Key indexes ----------------------------------------------------------------

TextKeyIndex* FindTextKeyIndex(tKqinstance& kq, const TextFileStamp& stamp, uint16_t field,
                               bool numeric) {
  TextKeyIndexes& all = Backends(kq).textFiles.keyIndexes;
  // The same file under another stamp has changed since it was indexed, so those indexes go,
  // whatever their field. This moves the list's elements: pointers from earlier calls no longer
  // hold.
  std::erase_if(all.indexes, [&stamp](const TextKeyIndex& index) {
    return index.stamp.device == stamp.device && index.stamp.inode == stamp.inode &&
           index.stamp != stamp;
  });
  for (TextKeyIndex& index : all.indexes) {
    if (index.stamp == stamp && index.field == field && index.numeric == numeric) {
      index.lastUse = ++all.uses;
      return &index;
    }
  }
  return nullptr;
}

// Makes room by dropping the least recently used indexes. One that exceeds the key limit alone
// pushes out all others and is still kept. It does not look for a duplicate, and the returned
// reference holds only until the list changes.
TextKeyIndex& KeepTextKeyIndex(tKqinstance& kq, TextKeyIndex index) {
  TextKeyIndexes& all = Backends(kq).textFiles.keyIndexes;
  auto keysOf = [&all] {
    size_t keys = 0;
    for (const TextKeyIndex& kept : all.indexes) keys += kept.keys.size();
    return keys;
  };
  while (!all.indexes.empty() && (all.indexes.size() >= kTextKeyIndexMaxFiles ||
                                  keysOf() + index.keys.size() > kTextKeyIndexMaxKeys)) {
    auto oldest = std::min_element(
        all.indexes.begin(), all.indexes.end(),
        [](const TextKeyIndex& a, const TextKeyIndex& b) { return a.lastUse < b.lastUse; });
    all.indexes.erase(oldest);
  }
  index.lastUse = ++all.uses;
  all.indexes.push_back(std::move(index));
  return all.indexes.back();
}

// A second change within the same clock tick could leave the times alike, so a fresh stamp proves
// little. With a settle time of 2 s and now at 10 s, a change at 7.9 s is settled, one at 8 s is
// not. The change time counts too, since the modification time can be set back.
bool TextFileSettled(tKqinstance& kq, const TextFileStamp& stamp, int64_t nowNs) {
  const int64_t settle = Backends(kq).textFiles.keyIndexes.settleNs;
  const int64_t last = std::max(stamp.modifiedNs, stamp.changedNs);
  return last < nowNs - settle;
}

int64_t TextFileClockNs() {
  // The clock file systems stamp files with, not the application's clock.
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now);
}

// Compares device and inode only, so indexes of every stamp and field go, including those made
// through another path to the same file.
void ForgetTextKeyIndexes(tKqinstance& kq, const TextFile& file) {
  std::vector<TextKeyIndex>& indexes = Backends(kq).textFiles.keyIndexes.indexes;
  std::erase_if(indexes, [&file](const TextKeyIndex& index) {
    return index.stamp.device == file.device() && index.stamp.inode == file.inode();
  });
}

void ForgetTextKeyIndex(tKqinstance& kq, const TextKeyIndex& index) {
  std::vector<TextKeyIndex>& indexes = Backends(kq).textFiles.keyIndexes.indexes;
  // Compares addresses, so index must be the element in the list itself; a copy removes nothing.
  // The reference must not be used afterwards.
  std::erase_if(indexes, [&index](const TextKeyIndex& kept) { return &kept == &index; });
}

}  // namespace kq::commands
