// Procedure records: one definition block per procedure of either language,
// held as a tCommands record with its kind, name, source text and the items
// whose values the procedure constrains.
#pragma once

#include <cstdint>
#include <string>

#include "server/kb/items/item_id.h"
#include "server/kb/store/compiled_program.h"
#include "server/kb/store/record_reader.h"

namespace kq {
struct tKqinstance;
}

namespace kq::kb {

// Procedure kinds; any kind other than Basic is a command procedure.
enum : uint8_t {
  kProcedureCommands = 0,
  kProcedureBasic = 1,
};

struct tCommands {
  uint16_t version = 259;
  uint8_t byte1 = 0;
  uint8_t constraintFlag = 0;
  uint8_t kind = kProcedureCommands;
  TItemIdList constraintItems;  // each 0, id, 0
  std::string name;             // at most 40
  std::string text100;          // at most 100
  std::string source;           // exactly the stored bytes
  // The compiled form of a Basic-like procedure (kind 1); a record read from
  // a file starts uncompiled.
  CompiledProgram tokenisation;
};

void InitProcedureRecord(tCommands& record);
// False at the first short read; the record then holds what was read so far.
bool ReadProcedureRecord(TRecordSource& src, tCommands& record);
// False when the id has no directory entry.
bool LoadProcedureRecord(tKqinstance& kq, int32_t id, tCommands& record);
void FreeProcedureRecord(tCommands& record);

}  // namespace kq::kb
