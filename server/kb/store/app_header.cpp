/*
 * Reads and frees the application header, a run of fields taken in stored order, where the version
 * read near the start decides which later fields are present. ReadAppHeader first resets the
 * header through FreeAppHeader, so a field that the version lacks keeps its default. The options
 * come from the stored list from version 265 on, and before that from the defaults, coloured by a
 * preferences record elsewhere in the same store. A false result can leave the header partly
 * filled.
 */
#include "server/kb/store/app_header.h"

#include "server/kb/store/app_file_state.h"
#include "server/kb/store/block_fields.h"
#include "server/kb/store/record_reader.h"

namespace kq::kb {
namespace {

bool ReadIdentity(TRecordSource& src, uint16_t version, TItemId& id) {
  return version < 260 ? ReadOldItemId(src, id) : ReadItemId(src, id);
}

// Entries read before a failure stay in the table. The size check multiplies in 64 bits: in 32
// bits a count of 0x10000000 times 16 would wrap to 0 and pass.
bool ReadModuleLists(TRecordSource& src, TItemIdListTable& table) {
  uint32_t count;
  if (!ReadU32(src, count)) return false;
  // Each entry holds at least a key and a count.
  if (uint64_t(count) * 16 > src.Remaining()) return false;
  for (uint32_t i = 0; i < count; ++i) {
    TItemIdListEntry entry;
    if (!ReadItemId(src, entry.key) || !ReadItemIdArray(src, entry.list)) return false;
    table.push_back(std::move(entry));
  }
  return true;
}

// Options of headers that predate the stored list: the defaults with the
// colours of the old preferences record. That record lies elsewhere in the
// store, so the position is put back for the fields that follow the header.
void OldHeaderOptions(tKqinstance& kq, tAppHeader& header) {
  SetDefaultAppOptions(header.options);
  TAppStore& store = *AppFile(kq).store;
  const int64_t resume = StorePosition(store);
  tAppPreferences preferences;
  // Record id 0, which headers below version 257 still have here, succeeds without a seek and
  // yields 255 and 0xFF0000, the same as the defaults. After a failed read the record may be half
  // filled, so the default colours stay.
  if (ReadAppPreferences(kq, header.preferencesRecord, preferences)) {
    SetOptionColor(*FindAppOption(header.options, kOptInvalidColor), preferences.colors[0]);
    SetOptionColor(*FindAppOption(header.options, kOptIncompleteColor), preferences.colors[1]);
  }
  SeekStore(store, resume);
}

}  // namespace

bool ReadAppHeader(tKqinstance& kq, tAppHeader& header) {
  FreeAppHeader(header);
  if (!AppFile(kq).store) return false;
  TRecordSource src = TRecordSource::FromStore(*AppFile(kq).store);
  tAppHeader& h = header;
  uint16_t dropped;
  // The first 16-bit value is not kept, but it must be consumed to reach the version behind it.
  if (!ReadU16(src, dropped) || !ReadU16(src, h.version)) return false;
  const uint16_t v = h.version;
  if (!ReadCountedText(src, h.text24, 24) || !ReadRaw(src, h.twoBytes.data(), 2) ||
      !ReadCountedText(src, h.title, 40) || !ReadCountedText(src, h.text100, 100) ||
      !ReadCountedText(src, h.text30, 30) || !ReadIdentity(src, v, h.identity1) ||
      !ReadIdentity(src, v, h.identity2) || !ReadRaw(src, h.block80.data(), h.block80.size()) ||
      !ReadI32(src, h.defaultItemRecord) || !ReadI32(src, h.record2))
    return false;
  // The stored order is not the order of the versions: a version 257 header skips value3 and goes
  // straight on to preferencesRecord.
  if (v >= 258 && !ReadU32(src, h.value3)) return false;
  if (v >= 257 && !ReadI32(src, h.preferencesRecord)) return false;
  if (v >= 259 && !ReadU32(src, h.value4)) return false;
  if (v >= 261 &&
      !(ReadU8(src, h.flagByte) && ReadU16(src, h.value5[0]) && ReadU16(src, h.value5[1])))
    return false;
  if (v >= 262 && !ReadRaw(src, h.block8.data(), h.block8.size())) return false;
  if (v >= 263 && !(ReadCountedText(src, h.names[0], 40) && ReadCountedText(src, h.names[1], 40)))
    return false;
  if (v >= 264 && !ReadLongText(src, h.mainAgendaText)) return false;
  if (v >= 265) {
    if (!LoadAppOptions(src, h.options)) return false;
  } else {
    OldHeaderOptions(kq, h);
  }
  if (v >= 272 && !(ReadItemIdArray(src, h.exposedItems) && ReadU8(src, h.exposedFlag)))
    return false;
  if (v >= 273 && !ReadItemIdArray(src, h.modules)) return false;
  if (v >= 274 && !(ReadU8(src, h.mainAgendaKind) && ReadModuleLists(src, h.moduleLists)))
    return false;
  if (v >= 275 && !(ReadCountedText(src, h.name40, 40) && ReadU32(src, h.tailValues[0]) &&
                    ReadU32(src, h.tailValues[1])))
    return false;
  return true;
}

void FreeAppHeader(tAppHeader& header) {
  FreeAppOptions(header.options);
  FreeItemIdList(header.exposedItems);
  FreeItemIdList(header.modules);
  FreeItemIdListTable(header.moduleLists);
  header = tAppHeader();
}

}  // namespace kq::kb
