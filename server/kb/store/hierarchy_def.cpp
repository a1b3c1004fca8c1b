/*
 * Reads a hierarchy definition from the application store: the directory lookup comes first, then
 * the block is read into a freshly reset definition.
 */
#include "server/kb/store/hierarchy_def.h"

#include "server/kb/store/app_directory.h"
#include "server/kb/store/app_file_state.h"

namespace kq::kb {

void InitHierarchyDefinition(THierarchyDefinition& def) {
  def = THierarchyDefinition();
}

bool ReadHierarchyDefinition(TRecordSource& src, THierarchyDefinition& def) {
  InitHierarchyDefinition(def);
  // The && chain fixes the stored order and stops at the first failed read; fields after that
  // point keep their defaults, so a false result means a partly filled definition.
  return ReadU16(src, def.version) && ReadShortText(src, def.name, 40) &&
         ReadShortText(src, def.text100, 100) && ReadU64(src, def.value1) &&
         ReadShortText(src, def.name1, 40) && ReadU64(src, def.value2) &&
         ReadShortText(src, def.name2, 40) && ReadItemId(src, def.root) && ReadU8(src, def.flag);
}

bool LoadHierarchyDefinition(tKqinstance& kq, int32_t id, THierarchyDefinition& def) {
  if (!FindDirectoryEntry(kq, id, true)) return false;
  TRecordSource src = TRecordSource::FromStore(*AppFile(kq).store);
  return ReadHierarchyDefinition(src, def);
}

}  // namespace kq::kb
