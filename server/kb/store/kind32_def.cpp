/*
 * Reads a definition block that ends in two lists of variant entries. After the fixed fields,
 * ReadList runs once with ReadEntryA and once with ReadEntryB, and these call the readers for
 * sub-entries and operands. At each level a kind selects which fields follow, so a kind read
 * wrongly would misplace everything behind it. A short read at any depth returns false up to the
 * caller and leaves the definition partly filled.
 */
#include "server/kb/store/kind32_def.h"

#include "server/kb/store/app_directory.h"
#include "server/kb/store/app_file_state.h"

namespace kq::kb {
namespace {

// Kind bytes are stored as 32-bit values; the kind is the low byte.
bool ReadKind(TRecordSource& src, uint8_t& kind) {
  uint32_t value;
  if (!ReadU32(src, value)) return false;
  // The upper 24 bits are dropped: a stored 257 gives kind 1.
  kind = static_cast<uint8_t>(value & 0xFF);
  return true;
}

bool ReadTriple(TRecordSource& src, std::array<int32_t, 3>& triple) {
  return ReadI32(src, triple[0]) && ReadI32(src, triple[1]) && ReadI32(src, triple[2]);
}

bool ReadSubEntry(TRecordSource& src, TKind32SubEntry& e) {
  if (!ReadShortText(src, e.text100, 100) || !ReadKind(src, e.kind)) return false;
  if (e.kind == 0) return ReadLongText(src, e.text);
  if (e.kind == 1) return ReadTriple(src, e.triple);
  // Any other kind has no further bytes here, and reading goes on with the next sub-entry.
  return true;
}

bool ReadEntryA(TRecordSource& src, TKind32EntryA& e) {
  if (!ReadKind(src, e.kind)) return false;
  switch (e.kind) {
    case 0:
      return ReadBool32(src, e.flag) && ReadLongText(src, e.text);
    case 1: {
      uint32_t count;
      if (!ReadBool32(src, e.flag) || !ReadShortText(src, e.text100, 100) || !ReadU32(src, count))
        return false;
      // No reservation by the stored count: each sub-entry is read before it is kept.
      for (uint32_t i = 0; i < count; ++i) {
        TKind32SubEntry sub;
        if (!ReadSubEntry(src, sub)) return false;
        e.subEntries.push_back(std::move(sub));
      }
      return true;
    }
    case 2:
      return ReadShortText(src, e.text100, 100);
  }
  // An unlisted kind is accepted as an entry that consists of its kind alone.
  return true;
}

bool ReadOperand(TRecordSource& src, TKind32Operand& op) {
  if (!ReadKind(src, op.kind)) return false;
  // Kind 0 stores one number and leaves the other two values untouched; kind 1 stores all three.
  if (op.kind == 0) return ReadI32(src, op.values[0]);
  if (op.kind == 1) return ReadTriple(src, op.values);
  return true;
}

bool ReadEntryB(TRecordSource& src, TKind32EntryB& e) {
  // Here two 32-bit values come before the kind, while ReadEntryA starts with the kind.
  if (!ReadU32(src, e.values[0]) || !ReadU32(src, e.values[1]) || !ReadKind(src, e.kind))
    return false;
  if (e.kind == 0) return ReadLongText(src, e.text);
  if (e.kind == 1)
    return ReadShortText(src, e.name, 40) && ReadOperand(src, e.operands[0]) &&
           ReadOperand(src, e.operands[1]);
  return true;
}

// Appends to the list without clearing it, so the caller must pass an empty one;
// ReadKind32Definition does so by resetting first. With a count of 5 and data for only 2 entries,
// the list keeps those 2 and the result is false.
template <typename Entry, typename ReadEntry>
bool ReadList(TRecordSource& src, std::vector<Entry>& list, ReadEntry read) {
  uint32_t count;
  if (!ReadU32(src, count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    Entry e;
    if (!read(src, e)) return false;
    list.push_back(std::move(e));
  }
  return true;
}

}  // namespace

void InitKind32Definition(TKind32Definition& def) {
  def = TKind32Definition();
}

bool ReadKind32Definition(TRecordSource& src, TKind32Definition& def) {
  InitKind32Definition(def);
  // Neither list stores its byte length, so listB can be found only by reading listA to its end.
  return ReadU16(src, def.version) && ReadShortText(src, def.name, 40) &&
         ReadShortText(src, def.text100, 100) && ReadU64(src, def.value1) &&
         ReadShortText(src, def.name1, 40) && ReadU64(src, def.value2) &&
         ReadShortText(src, def.name2, 40) && ReadList(src, def.listA, ReadEntryA) &&
         ReadList(src, def.listB, ReadEntryB);
}

bool LoadKind32Definition(tKqinstance& kq, int32_t id, TKind32Definition& def) {
  if (!FindDirectoryEntry(kq, id, true)) return false;
  TRecordSource src = TRecordSource::FromStore(*AppFile(kq).store);
  return ReadKind32Definition(src, def);
}

void FreeKind32Definition(TKind32Definition& def) {
  InitKind32Definition(def);
}

}  // namespace kq::kb
