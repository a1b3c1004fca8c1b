#include "server/kb/store/app_store.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/paths.h"
#include "platform/text_case.h"
#include "platform/whole_files.h"
#include "server/kb/items/text_scan.h"

namespace kq::kb {
namespace {

std::string TextUpToNul(const char* data, size_t size) {
  return std::string(data, strnlen(data, size));
}

bool ReadExact(TAppStore& store, void* dest, size_t count) {
  return ReadStoreBytes(store, dest, count) == count;
}

bool ReadLE32(TAppStore& store, uint32_t& value) {
  uint8_t b[4];
  if (!ReadExact(store, b, 4)) return false;
  value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return true;
}

bool LoadWholeFile(TAppStore& store) {
  if (std::fseek(store.file, 0, SEEK_END) != 0) return false;
  long size = std::ftell(store.file);
  if (size < 0 || std::fseek(store.file, 0, SEEK_SET) != 0) return false;
  // Memory is only a faster way to the same records: a file too large to
  // hold is read from the file, as a .KQA is.
  if (size > kWholeFileCopyMax) return true;
  store.copy.assign(static_cast<size_t>(size), 0);
  size_t done = 0;
  while (done < store.copy.size()) {
    size_t n = std::fread(store.copy.data() + done, 1, store.copy.size() - done, store.file);
    if (n == 0) {
      store.copy.clear();
      store.copy.shrink_to_fit();
      return false;
    }
    done += n;
  }
  store.hasCopy = true;
  store.copyPosition = 0;
  return true;
}

// Opens the file read-only and, in whole-file mode when `loadCopy`, loads
// the copy.
int OpenFile(TAppStore& store, bool loadCopy = true) {
  // Only a regular file is an application; a FIFO under its name refuses at
  // once instead of holding the loading thread.
  const int fd = platform::OpenRegularFile(store.fileName);
  if (fd < 0) return errno ? errno : 2;
  if (!(store.file = ::fdopen(fd, "rb"))) {
    const int error = errno;
    ::close(fd);
    return error ? error : EINVAL;
  }
  platform::StampOf(fd, store.stamp);
  store.changedSinceOpen = false;
  // Records are read field by field; the stream's own lock would be taken
  // for every field. One engine record owns the store, and its engine and
  // caller threads hand it over through the baton, never at once.
  __fsetlocking(store.file, FSETLOCKING_BYCALLER);
  struct stat st {};
  store.fileSize = fstat(fileno(store.file), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  if (loadCopy && store.wholeFile && !LoadWholeFile(store)) return 99;
  return 0;
}

}  // namespace

TAppStore::~TAppStore() {
  if (file) std::fclose(file);
}

const char* AppStoreResultText(int code) {
  switch (code) {
    case kStoreOpened:
      return "opened";
    case kStoreBadMagic:
      return "not an application file (the store magic is missing or wrong)";
    case kStoreBadIndex:
      return "the store's version byte or record index cannot be read";
    case kStoreCannotOpen:
      return "the file cannot be opened or read";
    case kStoreVersionRefused:
      return "store version 1 is not accepted";
    default:
      return "unknown store error";
  }
}

bool IsWholeFileName(const std::string& fileName) {
  size_t dot = fileName.find_last_of("./\\");
  if (dot == std::string::npos || fileName[dot] != '.') return false;
  return platform::EqualsNoCase(std::string_view(fileName).substr(dot), ".KQAM");
}

std::unique_ptr<TAppStore> CreateAppStore() {
  return std::make_unique<TAppStore>();
}

void DestroyAppStore(std::unique_ptr<TAppStore>& store) {
  if (store && store->isOpen) CloseAppStore(*store);
  store.reset();
}

std::vector<TModuleEntry> ParseModuleDirectory(const std::string& text) {
  std::vector<TModuleEntry> modules;
  std::string rest = text.size() > 4 ? text.substr(4) : std::string();
  size_t semi = rest.find(';');
  std::string countText = rest.substr(0, semi);
  int32_t count = 0;
  if (!TryParseInt32(countText, count))
    throw std::invalid_argument("'" + countText + "' is not a valid integer value");
  size_t drop = std::to_string(count).size() + 1;
  rest.erase(0, std::min(drop, rest.size()));
  while (!IsBlank(rest) && static_cast<int32_t>(modules.size()) < count) {
    size_t open = rest.find('(');
    size_t close = open == std::string::npos ? open : rest.find(')', open + 1);
    if (close == std::string::npos) break;  // a damaged entry ends the table
    TModuleEntry entry;
    entry.name = rest.substr(0, std::min(open, kModuleNameMax));
    ParseItemId(std::string_view(rest).substr(open + 1, close - open - 1), entry.id);
    rest.erase(0, std::min(close + 2, rest.size()));
    modules.push_back(std::move(entry));
  }
  return modules;
}

int OpenAppStore(TAppStore& store, const std::string& fileName, bool acceptVersion1,
                 bool wholeFile) {
  if (store.isOpen) CloseAppStore(store);
  CloseStoreFile(store);
  store.index.clear();
  store.modules.clear();
  store.debugText.clear();
  store.hasDebugHeader = false;
  store.headerOffset = 0;
  store.wholeFile = wholeFile;
  // An application's own name: the exact file first, as it was given.
  platform::GivenFilePath(fileName, store.fileName);
  // The headers and the index are checked on the file itself, and only then
  // is a whole-file copy read: a file that is no application (a 2 GB sparse
  // file) is refused at once, not after reading it into memory.
  const bool openFailed = OpenFile(store, false) != 0;

  auto fail = [&](int code) {
    CloseStoreFile(store);
    store.index.clear();
    store.modules.clear();
    return code;
  };
  if (openFailed) return fail(kStoreCannotOpen);

  // The optional headers are probed through the same reader as the records, so
  // a whole-file store with headers opens like a streamed one.
  try {
    char probe[kDebugHeaderSize];
    SeekStore(store, 0);
    size_t got = ReadStoreBytes(store, probe, kModuleHeaderSize);
    std::string text = TextUpToNul(probe, got);
    if (text.find("RKM:") != std::string::npos) {
      store.headerOffset = kModuleHeaderSize;
      store.modules = ParseModuleDirectory(text);
    } else {
      SeekStore(store, 0);
    }
    got = ReadStoreBytes(store, probe, kDebugHeaderSize);
    text = TextUpToNul(probe, got);
    if (text.find("DBG:") != std::string::npos) {
      store.debugText = std::move(text);
      store.hasDebugHeader = true;
      store.headerOffset += kDebugHeaderSize;
    }
  } catch (...) {
    fail(0);
    throw;
  }
  SeekStore(store, store.headerOffset);

  uint32_t magic = 0;
  if (!ReadLE32(store, magic) || magic != kStoreMagic) return fail(kStoreBadMagic);
  uint8_t version = 0;
  if (!ReadExact(store, &version, 1)) return fail(kStoreBadIndex);
  if (version == 1 && !acceptVersion1) return fail(kStoreVersionRefused);
  store.version = version;

  SeekStore(store, store.headerOffset);
  uint32_t indexBlock = 0;
  uint8_t header[5];
  if (!ReadExact(store, header, 5) || !ReadLE32(store, indexBlock)) return fail(kStoreBadIndex);
  SeekStore(store, store.headerOffset + kStoreHeaderSize + int64_t(indexBlock) * kStoreBlockSize);
  if (StoreRemaining(store) < kIndexBlockMapSize + 4) return fail(kStoreBadIndex);
  SeekStore(store, StorePosition(store) + kIndexBlockMapSize);
  uint32_t count = 0;
  if (!ReadLE32(store, count)) return fail(kStoreBadIndex);
  // The count is checked against the bytes left before anything is allocated.
  if (uint64_t(count) * 12 > uint64_t(StoreRemaining(store))) return fail(kStoreBadIndex);
  std::vector<uint8_t> raw(size_t(count) * 12);
  if (!ReadExact(store, raw.data(), raw.size())) return fail(kStoreBadIndex);
  store.index.resize(count);
  auto le32 = [&](size_t at) {
    return uint32_t(raw[at]) | uint32_t(raw[at + 1]) << 8 | uint32_t(raw[at + 2]) << 16 |
           uint32_t(raw[at + 3]) << 24;
  };
  for (uint32_t i = 0; i < count; ++i) {
    store.index[i].id = static_cast<int32_t>(le32(i * 12));
    store.index[i].firstBlock = le32(i * 12 + 4);
    store.index[i].unused = le32(i * 12 + 8);
  }
  if (store.wholeFile && !LoadWholeFile(store)) return fail(kStoreCannotOpen);
  store.isOpen = true;
  return kStoreOpened;
}

bool CloseAppStore(TAppStore& store) {
  if (!store.isOpen) return false;
  CloseStoreFile(store);
  store.index.clear();
  store.index.shrink_to_fit();
  store.isOpen = false;
  return true;
}

bool SeekRecord(TAppStore& store, int32_t recordId) {
  if (!store.isOpen || store.index.empty()) return false;
  // Records are read when first wanted: a file rewritten in place since it
  // was opened would hand out another file's bytes at the old offsets.
  if (!store.hasCopy && store.file) {
    platform::FileStamp now;
    if (store.changedSinceOpen || !platform::StampOf(fileno(store.file), now) ||
        now != store.stamp) {
      store.changedSinceOpen = true;
      return false;
    }
  }
  int64_t lower = 0, upper = static_cast<int64_t>(store.index.size()) - 1;
  while (lower <= upper) {
    int64_t middle = lower + (upper - lower) / 2;
    const TStoreIndexEntry& e = store.index[middle];
    if (e.id == recordId) {
      SeekStore(store,
                store.headerOffset + kStoreHeaderSize + int64_t(e.firstBlock) * kStoreBlockSize);
      return true;
    }
    if (e.id > recordId)
      upper = middle - 1;
    else
      lower = middle + 1;
  }
  return false;
}

size_t ReadStoreBytes(TAppStore& store, void* destination, size_t count) {
  if (count == 0) return 0;  // an empty index has no buffer to copy into
  if (store.hasCopy) {
    int64_t size = static_cast<int64_t>(store.copy.size());
    if (store.copyPosition >= size) return 0;
    size_t n = static_cast<size_t>(std::min<int64_t>(count, size - store.copyPosition));
    std::memcpy(destination, store.copy.data() + store.copyPosition, n);
    store.copyPosition += static_cast<int64_t>(n);
    return n;
  }
  if (!store.file) return 0;
  return std::fread(destination, 1, count, store.file);
}

void SeekStore(TAppStore& store, int64_t offset) {
  if (offset < 0) offset = 0;
  if (store.hasCopy) {
    store.copyPosition = offset;
  } else if (store.file) {
    fseeko(store.file, static_cast<off_t>(offset), SEEK_SET);
  }
}

int64_t StorePosition(const TAppStore& store) {
  if (store.hasCopy) return store.copyPosition;
  if (store.file) return static_cast<int64_t>(ftello(store.file));
  return 0;
}

int64_t StoreRemaining(const TAppStore& store) {
  int64_t size = store.hasCopy ? static_cast<int64_t>(store.copy.size()) : store.fileSize;
  return std::max<int64_t>(0, size - StorePosition(store));
}

void CloseStoreFile(TAppStore& store) {
  if (store.file) {
    std::fclose(store.file);
    store.file = nullptr;
  }
  store.copy.clear();
  store.copy.shrink_to_fit();
  store.hasCopy = false;
  store.copyPosition = 0;
}

int ReopenAppStore(TAppStore& store) {
  CloseStoreFile(store);
  int code = OpenFile(store);
  if (code != 0) CloseStoreFile(store);
  return code;
}

}  // namespace kq::kb
