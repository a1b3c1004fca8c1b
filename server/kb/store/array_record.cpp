/*
 * Reads the definition block of an array record. LoadArrayRecord looks up the directory entry,
 * wraps the application store as a record source and hands it to ReadArrayRecord, which resets the
 * record to its defaults and then reads the fields in stored order. The version word, read first,
 * decides how the texts are stored and whether an event list follows. A failed read leaves the
 * record partly filled, so its contents count only when the result is true.
 */
#include "server/kb/store/array_record.h"

#include "server/kb/store/app_directory.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/store/block_fields.h"

namespace kq::kb {
namespace {

constexpr uint8_t kOnUpdateEvent = 2;

bool ReadArrayEvent(TRecordSource& src, TEventEntry& event) {
  return ReadShortText(src, event.name, 40) && ReadU8(src, event.eventNumber) &&
         ReadU8(src, event.language) && ReadLongText(src, event.eventText) &&
         ReadLongText(src, event.code);
}

}  // namespace

void AddDefaultArrayEvent(TArrayRecord& record) {
  TEventEntry& event = record.events.emplace_back();
  event.name = "OnUpdate";
  event.eventNumber = kOnUpdateEvent;
  event.language = 0;
  event.code = "@REM This code is executed when the Object selection is changed via a dialog";
}

void InitArrayRecord(TArrayRecord& record) {
  record = TArrayRecord();
  AddDefaultArrayEvent(record);
}

bool ReadArrayRecord(TRecordSource& src, TArrayRecord& record) {
  InitArrayRecord(record);
  TArrayRecord& r = record;
  if (!ReadU16(src, r.version) || !ReadU8(src, r.byte1) || !ReadU8(src, r.byte2)) return false;
  // Up to version 256 both texts have a fixed width, 41 and 101 bytes whatever their length.
  // Reading them in the wrong form would shift every later field.
  if (r.version <= 256) {
    if (!ReadCountedText(src, r.name, 40) || !ReadCountedText(src, r.text100, 100)) return false;
  } else {
    if (!ReadShortText(src, r.name, 40) || !ReadShortText(src, r.text100, 100)) return false;
  }
  if (!ReadU16(src, r.rows) || !ReadU16(src, r.columns) || !ReadU8(src, r.elementType) ||
      !ReadU8(src, r.decimals) || !ReadU16(src, r.textLength))
    return false;
  // Version 257 ends here and keeps the default event; from 258 the stored list replaces it, so a
  // count of 0 leaves no events.
  if (r.version < 258) return true;
  uint32_t count;
  if (!ReadU32(src, count)) return false;
  r.events.clear();
  // No reservation by the stored count: each event is read before it is kept.
  for (uint32_t i = 0; i < count; ++i) {
    TEventEntry event;
    if (!ReadArrayEvent(src, event)) return false;
    r.events.push_back(std::move(event));
  }
  return true;
}

bool LoadArrayRecord(tKqinstance& kq, int32_t id, TArrayRecord& record) {
  if (!FindDirectoryEntry(kq, id, true)) return false;
  TRecordSource src = TRecordSource::FromStore(*AppFile(kq).store);
  return ReadArrayRecord(src, record);
}

void FreeArrayRecord(TArrayRecord& record) {
  // The texts and events go with the old value; the non-zero defaults are then cleared, so a freed
  // record differs from an initialised one.
  record = TArrayRecord();
  record.version = 0;
  record.rows = 0;
  record.columns = 0;
  record.textLength = 0;
}

}  // namespace kq::kb
