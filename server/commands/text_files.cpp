#include "server/commands/text_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>

#include "platform/paths.h"
#include "server/commands/backend_state.h"
#include "server/kb/store/error_log.h"

namespace kq::commands {

namespace {

constexpr size_t kBufferSize = 64 * 1024;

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

const char* FindLineEnd(const char* from, const char* to) {
  for (const char* p = from; p < to; ++p)
    if (*p == '\r' || *p == '\n') return p;
  return nullptr;
}

}  // namespace

// ---- TextFile -------------------------------------------------------------------

TextFile::~TextFile() {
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
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case kTextFileAppend:
      flags |= O_WRONLY | O_APPEND;  // the file must exist
      break;
    default:
      return false;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  mode_ = mode;
  path_ = path;
  buffer_ = std::make_unique<char[]>(kBufferSize);
  begin_ = end_ = 0;
  eof_ = pendingLineFeed_ = failed_ = false;
  return true;
}

bool TextFile::Fill() {
  if (begin_ == end_) begin_ = end_ = 0;
  if (end_ == kBufferSize) return true;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_.get() + end_, kBufferSize - end_);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) eof_ = true;
    end_ += static_cast<size_t>(n);
    return true;
  }
}

bool TextFile::SkipPendingLineFeed() {
  if (!pendingLineFeed_) return true;
  if (begin_ == end_ && !eof_ && !Fill()) return false;
  if (begin_ < end_ && buffer_[begin_] == '\n') ++begin_;
  pendingLineFeed_ = false;
  return true;
}

bool TextFile::AtEnd(bool& atEnd) {
  atEnd = true;
  if (fd_ < 0 || mode_ != kTextFileRead) return false;
  if (!SkipPendingLineFeed()) return false;
  if (begin_ == end_ && !eof_ && !Fill()) return false;
  atEnd = begin_ == end_;
  return true;
}

bool TextFile::ReadRecord(std::string& record, size_t max, bool* cut) {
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

bool TextFile::Write(std::string_view text) {
  if (fd_ < 0 || mode_ == kTextFileRead || failed_) return false;
  if (text.size() > kBufferSize - end_ && !Flush()) return false;
  if (text.size() >= kBufferSize) {
    if (!WriteAll(fd_, text.data(), text.size())) failed_ = true;
    return !failed_;
  }
  std::memcpy(buffer_.get() + end_, text.data(), text.size());
  end_ += text.size();
  return true;
}

bool TextFile::Flush() {
  if (fd_ < 0 || mode_ == kTextFileRead) return false;
  if (failed_) return false;
  if (end_ > 0 && !WriteAll(fd_, buffer_.get(), end_)) failed_ = true;
  end_ = 0;
  return !failed_;
}

bool TextFile::Rewind() {
  if (fd_ < 0) return false;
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

tTextFileNode* FindNode(tKqinstance& kq, uint16_t number) {
  for (tTextFileNode& node : Files(kq))
    if (node.number == number) return &node;
  return nullptr;
}

void LogCloseFailure(const tTextFileNode& node) {
  try {
    kb::AppendErrorLog("Text file " + std::to_string(node.number) + " (" + node.file->path() +
                       ") : File write error");
  } catch (const std::exception&) {
    // The log itself failed; nothing is left to tell.
  }
}

}  // namespace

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
  std::vector<tTextFileNode>& files = Files(kq);
  while (!files.empty()) {
    tTextFileNode node = std::move(files.back());
    files.pop_back();
    if (!node.file->Close()) LogCloseFailure(node);
  }
}

TextFile* FindTextFile(tKqinstance& kq, uint16_t number) {
  tTextFileNode* node = FindNode(kq, number);
  return node ? node->file.get() : nullptr;
}

uint16_t OpenTextFile(tKqinstance& kq, std::string_view name, uint16_t mode, uint16_t& number) {
  if (mode < kTextFileRead || mode > kTextFileAppend) return kTextFileWrongMode;
  uint16_t free = 1;
  while (FindNode(kq, free)) {
    if (free == 65535) return kTextFileOpenFailed;
    ++free;
  }
  std::string path;
  if (!platform::ApplicationFilePath(name, path)) return kTextFileOpenFailed;
  auto file = std::make_unique<TextFile>();
  if (!file->Open(path, mode)) return kTextFileOpenFailed;
  Files(kq).push_back(tTextFileNode{std::move(file), mode, free});
  number = free;
  return kTextFileDone;
}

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
  if (node->mode == kTextFileAppend) return kTextFileWrongMode;
  return node->file->Rewind() ? kTextFileDone : kTextFileIoError;
}

uint16_t CloseTextFile(tKqinstance& kq, uint16_t number) {
  std::vector<tTextFileNode>& files = Files(kq);
  for (auto it = files.begin(); it != files.end(); ++it) {
    if (it->number != number) continue;
    tTextFileNode node = std::move(*it);
    files.erase(it);
    return node.file->Close() ? kTextFileDone : kTextFileIoError;
  }
  return kTextFileUnknown;
}

}  // namespace kq::commands
