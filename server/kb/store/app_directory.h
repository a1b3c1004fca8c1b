// The application directory (record 1 of an application file): its version,
// the application header and one entry per definition block, each naming the
// store record that holds the block. Opening an application file reads both
// into the engine record; every definition-block loader finds its record
// through FindDirectoryEntry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/kb/items/item_id.h"

namespace kq {
struct tKqinstance;
}

namespace kq::kb {

// Block kinds of directory entries.
enum : uint16_t {
  kBlockProcedure = 7,
  kBlockDialog = 8,
  kBlockReport = 10,
  kBlockArray = 11,
  kBlockHierarchy = 22,
  kBlockObject = 27,
  kBlockDBTable = 28,
  kBlockKind32 = 32,
};

// Results of OpenApplicationFile besides the store's own codes (2, 3, 4, 5).
enum : int {
  kAppFileOpened = 0,
  kAppFileBadDirectory = 3,
  kAppFileNoStore = 6,
};

inline constexpr int32_t kDirectoryRecord = 1;

struct tDirEntry {
  int32_t id = 0;  // B of the block's identity
  uint16_t kind = 0;
  std::string name;      // at most 40
  uint16_t subKind = 0;  // interpreted by the item table
  int32_t record = 0;    // store record of the block
  uint32_t value1 = 0;   // from directory version 257
  uint8_t flagByte = 0;  // from 257
  uint8_t flag1 = 0;     // from 258: bit 0 of one byte
  uint8_t flag2 = 0;     // from 258: bit 1 of that byte
  TItemId linkedId;      // from 259
  uint32_t value2 = 0;   // from 263
};

// Opens the file as an application: the store (whole-file mode for ".KQAM"),
// then the directory and header. 0 opened; 6 no store object; 3 the directory
// record is missing or cannot be read; else the store's open code. On failure
// the instance keeps no store, directory or header data. Exceptions of the
// store (a module count that is not a number) and of the option reader (an
// unknown option type) pass through after the same clean-up.
int OpenApplicationFile(tKqinstance& kq, const std::string& fileName, bool acceptVersion1);
// False when no store is open; else closes and frees the store, the
// directory and the header's owned data.
bool CloseApplicationFile(tKqinstance& kq);
// The name that trace lines give the loaded application; empty before a load.
void SetAppFileName(tKqinstance& kq, const std::string& name);
// Reads record 1 into the instance; false on any short read, with no entry kept.
bool ReadDirectory(tKqinstance& kq);
// The first entry with the id in file order, or nullptr. With `seek` the store
// is positioned at the entry's record; an entry whose record is missing from
// the store's index then counts as not found.
const tDirEntry* FindDirectoryEntry(tKqinstance& kq, int32_t id, bool seek);
void FreeDirectory(tKqinstance& kq);

// A short English text for an OpenApplicationFile result code.
const char* AppFileResultText(int code);

}  // namespace kq::kb
