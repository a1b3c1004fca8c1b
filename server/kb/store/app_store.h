// The application file store: a read-only block store of numbered records.
//
// Layout (little-endian): an optional 512-byte module-directory header whose
// text holds "RKM:", an optional 1000-byte debug header whose text holds
// "DBG:", the 9-byte store header (magic 01 4A 43 FF, version byte, index
// block number), 1024-byte blocks, and an index block: 8193 bytes of block
// map, a record count and sorted 12-byte entries (id, first block, unused).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/whole_files.h"
#include "server/kb/items/item_id.h"

namespace kq::kb {

inline constexpr uint32_t kStoreMagic = 0xFF434A01;
inline constexpr int64_t kStoreBlockSize = 1024;
inline constexpr int64_t kStoreHeaderSize = 9;
inline constexpr int64_t kModuleHeaderSize = 512;
inline constexpr int64_t kDebugHeaderSize = 1000;
inline constexpr int64_t kIndexBlockMapSize = 8193;
inline constexpr size_t kModuleNameMax = 40;
// The largest file that whole-file mode holds in memory; a larger one is read
// from the file as in the other mode.
inline constexpr int64_t kWholeFileCopyMax = int64_t{256} << 20;

// Results of OpenAppStore.
enum : int {
  kStoreOpened = 0,
  kStoreBadMagic = 2,
  kStoreBadIndex = 3,
  kStoreCannotOpen = 4,
  kStoreVersionRefused = 5,
};

struct TStoreIndexEntry {
  int32_t id = 0;
  uint32_t firstBlock = 0;
  uint32_t unused = 0;
};

struct TModuleEntry {
  TItemId id;
  std::string name;  // at most 40 characters
};

class TAppStore {
 public:
  TAppStore() = default;
  ~TAppStore();
  TAppStore(const TAppStore&) = delete;
  TAppStore& operator=(const TAppStore&) = delete;

  bool isOpen = false;
  uint8_t version = 0;  // the store header's version byte
  std::vector<TStoreIndexEntry> index;
  std::string fileName;  // native path of the open file
  std::FILE* file = nullptr;
  int64_t fileSize = 0;
  // The file as it was opened: a record read later from a file rewritten
  // meanwhile would be another application's bytes.
  platform::FileStamp stamp;
  // Set when a record was wanted from a file that no longer matches `stamp`;
  // no record is read from it then.
  bool changedSinceOpen = false;
  int64_t headerOffset = 0;  // H
  bool wholeFile = false;
  std::vector<uint8_t> copy;  // whole-file copy
  bool hasCopy = false;
  int64_t copyPosition = 0;
  std::vector<TModuleEntry> modules;
  std::string debugText;
  bool hasDebugHeader = false;
};

std::unique_ptr<TAppStore> CreateAppStore();
void DestroyAppStore(std::unique_ptr<TAppStore>& store);

// Opens and checks the store; see the result codes above. An open store is
// closed first. Every failure leaves the store closed. A module-directory
// header whose count is not a number raises std::invalid_argument.
int OpenAppStore(TAppStore& store, const std::string& fileName, bool acceptVersion1,
                 bool wholeFile);
bool CloseAppStore(TAppStore& store);
// Positions the store at the first block of the record; false when the store
// is closed or no entry has that id.
bool SeekRecord(TAppStore& store, int32_t recordId);
// Reads up to `count` bytes at the current position; returns the number read.
size_t ReadStoreBytes(TAppStore& store, void* destination, size_t count);
void SeekStore(TAppStore& store, int64_t offset);
int64_t StorePosition(const TAppStore& store);
// Bytes from the current position to the end of the file.
int64_t StoreRemaining(const TAppStore& store);
// Closes the file and frees the whole-file copy; the index stays.
void CloseStoreFile(TAppStore& store);
// Opens the file again (and reloads the copy in whole-file mode): 0, the
// system error code, or 99 when reading the copy failed.
int ReopenAppStore(TAppStore& store);

// A short English text for an OpenAppStore result code.
const char* AppStoreResultText(int code);

// True when the file name's extension, upper-cased, is ".KQAM": such files are
// read wholly into memory.
bool IsWholeFileName(const std::string& fileName);

// Parses the text of a module-directory header into module entries.
std::vector<TModuleEntry> ParseModuleDirectory(const std::string& text);

}  // namespace kq::kb
