/*
 * Reads a procedure's definition from a record source into a tCommands, following the layout that
 * the record's own version number selects. Loading by id first looks up the directory entry and
 * then reads from the store at its current position. Reading starts from a reset record, so fields
 * absent from older layouts keep their defaults.
 */
#include "server/kb/store/procedure_record.h"

#include "server/kb/store/app_directory.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/store/block_fields.h"

namespace kq::kb {

void InitProcedureRecord(tCommands& record) {
  record = tCommands();
}

bool ReadProcedureRecord(TRecordSource& src, tCommands& record) {
  InitProcedureRecord(record);
  tCommands& r = record;
  if (!ReadU16(src, r.version) || !ReadU8(src, r.byte1)) return false;
  if (r.version < 257) {
    uint8_t dropped;
    if (!ReadU8(src, dropped)) return false;
  } else {
    if (!ReadU8(src, r.constraintFlag)) return false;
    // Version 257 has the flag and the item list but no kind byte, so its kind stays
    // kProcedureCommands.
    if (r.version >= 258 && !ReadU8(src, r.kind)) return false;
    uint16_t count;
    if (!ReadU16(src, count)) return false;
    for (uint16_t i = 0; i < count; ++i) {
      int32_t id;
      if (!ReadI32(src, id)) return false;
      AddItemId(r.constraintItems, TItemId{0, id, 0}, true);
    }
  }
  // The text encoding changes at 259, later than the fields above, so a version 258 record has a
  // kind byte but still counted texts.
  if (r.version < 259) {
    if (!ReadCountedText(src, r.name, 40) || !ReadCountedText(src, r.text100, 100)) return false;
  } else {
    if (!ReadShortText(src, r.name, 40) || !ReadShortText(src, r.text100, 100)) return false;
  }
  return ReadSizedBytes(src, r.source);
}

bool LoadProcedureRecord(tKqinstance& kq, int32_t id, tCommands& record) {
  if (!FindDirectoryEntry(kq, id, true)) return false;
  // The source reads from wherever the store stands after the lookup, so no other store access may
  // come between the two.
  TRecordSource src = TRecordSource::FromStore(*AppFile(kq).store);
  return ReadProcedureRecord(src, record);
}

void FreeProcedureRecord(tCommands& record) {
  FreeItemIdList(record.constraintItems);
  record.source.clear();
  record.source.shrink_to_fit();
  InitProcedureRecord(record);
}

}  // namespace kq::kb
