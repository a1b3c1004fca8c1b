/*
 * Opens an application file and loads its header and directory into the instance, where later
 * lookups find an entry by id and can place the store at its record. The open store, header and
 * entries live together in the state AppFile(kq) returns. Opening first closes the file before it,
 * and a failed open leaves none of the three behind. Lookups therefore need a successful open
 * first.
 */
#include "server/kb/store/app_directory.h"

#include "server/kb/store/app_file_state.h"
#include "server/kb/store/app_store.h"
#include "server/kb/store/block_fields.h"
#include "server/kb/store/record_reader.h"

namespace kq::kb {
namespace {

// Reads one entry; every field is attempted even after a short read, as the
// entry is dropped as a whole then.
bool ReadDirEntry(TRecordSource& src, uint16_t version, tDirEntry& e) {
  bool ok = ReadI32(src, e.id);
  // The read stands left of "&& ok" so that an earlier failure can't short-circuit it.
  ok = ReadU16(src, e.kind) && ok;
  ok = ReadCountedText(src, e.name, 40) && ok;
  ok = ReadU16(src, e.subKind) && ok;
  ok = ReadI32(src, e.record) && ok;
  if (version >= 257) {
    ok = ReadU32(src, e.value1) && ok;
    ok = ReadU8(src, e.flagByte) && ok;
  }
  if (version >= 258) {
    uint8_t flags = 0;
    ok = ReadU8(src, flags) && ok;
    e.flag1 = flags & 1;
    e.flag2 = (flags >> 1) & 1;
  }
  // Version 259 alone has the old id form: 258 has no linked id, 260 and later use the present
  // form.
  if (version == 259) ok = ReadOldItemId(src, e.linkedId) && ok;
  if (version >= 260) ok = ReadItemId(src, e.linkedId) && ok;
  if (version >= 263) ok = ReadU32(src, e.value2) && ok;
  return ok;
}

// Leaves the instance without store, directory or header data.
void DiscardApplicationFile(tKqinstance& kq) {
  DestroyAppStore(AppFile(kq).store);
  FreeDirectory(kq);
  FreeAppHeader(AppFile(kq).header);
}

}  // namespace

// Own codes and store codes share one int, so the two sets must not overlap.
const char* AppFileResultText(int code) {
  switch (code) {
    case kAppFileOpened:
      return "opened";
    case kAppFileBadDirectory:
      return "the application directory or header cannot be read";
    case kAppFileNoStore:
      return "the file store cannot be created";
    default:
      return AppStoreResultText(code);
  }
}

void SetAppFileName(tKqinstance& kq, const std::string& name) {
  AppFile(kq).appFileName = name;
}

int OpenApplicationFile(tKqinstance& kq, const std::string& fileName, bool acceptVersion1) {
  CloseApplicationFile(kq);
  std::unique_ptr<TAppStore> store = CreateAppStore();
  if (!store) return kAppFileNoStore;
  int code = OpenAppStore(*store, fileName, acceptVersion1, IsWholeFileName(fileName));
  if (code != kStoreOpened) return code;
  // ReadDirectory reads through the instance's store, so the store moves in before the directory
  // is read.
  AppFile(kq).store = std::move(store);
  try {
    if (!SeekRecord(*AppFile(kq).store, kDirectoryRecord) || !ReadDirectory(kq))
      code = kAppFileBadDirectory;
  } catch (...) {
    DiscardApplicationFile(kq);
    throw;
  }
  // After success the code is still kStoreOpened, so kAppFileOpened must have the same value.
  if (code != kAppFileOpened) DiscardApplicationFile(kq);
  return code;
}

bool CloseApplicationFile(tKqinstance& kq) {
  if (!AppFile(kq).store) return false;
  DiscardApplicationFile(kq);
  return true;
}

bool ReadDirectory(tKqinstance& kq) {
  FreeDirectory(kq);
  if (!AppFile(kq).store || !SeekRecord(*AppFile(kq).store, kDirectoryRecord)) return false;
  TRecordSource src = TRecordSource::FromStore(*AppFile(kq).store);
  uint16_t count;
  if (!ReadU16(src, AppFile(kq).directoryVersion) || !ReadAppHeader(kq, AppFile(kq).header) ||
      !ReadU32(src, AppFile(kq).directoryValue) || !ReadU16(src, count))
    return false;
  for (uint16_t i = 0; i < count; ++i) {
    // A new entry each round keeps fields that an older version lacks from carrying over.
    tDirEntry entry;
    if (!ReadDirEntry(src, AppFile(kq).directoryVersion, entry)) {
      FreeDirectory(kq);
      return false;
    }
    AppFile(kq).directory.push_back(std::move(entry));
  }
  return true;
}

// The first entry with the id wins. With `seek`, null can also mean that its record could not be
// reached. The pointer lasts only until the directory is freed or reread.
const tDirEntry* FindDirectoryEntry(tKqinstance& kq, int32_t id, bool seek) {
  for (const tDirEntry& e : AppFile(kq).directory) {
    if (e.id != id) continue;
    if (seek && !(AppFile(kq).store && SeekRecord(*AppFile(kq).store, e.record))) return nullptr;
    return &e;
  }
  return nullptr;
}

void FreeDirectory(tKqinstance& kq) {
  AppFile(kq).directory.clear();
  AppFile(kq).directory.shrink_to_fit();
  AppFile(kq).directoryVersion = 0;
  AppFile(kq).directoryValue = 0;
}

}  // namespace kq::kb
