/*
 * Turns in-memory definitions of an application's blocks, its header and its directory into record
 * bytes, and gathers these into a file for tests. In most layouts the version stored in the
 * definition decides which fields are written, and the order of the statements is the order of the
 * bytes. ApplicationWriter stores each block as a record of its own and keeps a directory entry
 * pointing to it; the Add helpers above it fill a definition and hand it to AddBlock. Build adds
 * the directory, once the entries are known.
 */
#include "tests/support/block_writer.h"

#include <algorithm>
#include <stdexcept>

namespace kq::testing {
namespace {

void WriteIdentity(ByteWriter& w, uint16_t version, const kb::TItemId& id) {
  // The older form takes ten bytes and the newer one twelve, so a wrong choice would shift all
  // that follows.
  if (version < 260)
    WriteOldItemId(w, id);
  else
    w.Id(id);
}

void WriteIdArray(ByteWriter& w, const kb::TItemIdList& list) {
  w.U32(static_cast<uint32_t>(list.size()));
  for (const kb::TItemId& id : list) w.Id(id);
}

void WriteName40And100(ByteWriter& w, bool counted, const std::string& name,
                       const std::string& text100) {
  // The counted form has a fixed size and cuts long texts; the other has a 32-bit length and keeps
  // them whole. The name "ab" takes 41 bytes in the first and 6 in the second.
  if (counted) {
    WriteCounted(w, name, 40);
    WriteCounted(w, text100, 100);
  } else {
    w.Text(name).Text(text100);
  }
}

// An entry carries neither its length nor its version, so a reader can step to the next one only
// by knowing the directory's version.
void WriteEntry(ByteWriter& w, uint16_t version, const kb::tDirEntry& e) {
  w.I32(e.id).U16(e.kind);
  WriteCounted(w, e.name, 40);
  w.U16(e.subKind).I32(e.record);
  if (version >= 257) w.U32(e.value1).U8(e.flagByte);
  // flag1 goes to bit 0 and flag2 to bit 1, as the shift binds tighter than the |: flag2 alone
  // gives 2, both give 3.
  if (version >= 258) w.U8(static_cast<uint8_t>((e.flag1 & 1) | (e.flag2 & 1) << 1));
  // Exactly 259, since earlier versions have no linked id at all.
  if (version == 259) WriteOldItemId(w, e.linkedId);
  if (version >= 260) w.Id(e.linkedId);
  if (version >= 263) w.U32(e.value2);
}

}  // namespace

void WriteCounted(ByteWriter& w, const std::string& text, size_t n) {
  std::string cut = text.substr(0, n);
  // The length is taken before the zero fill, so it counts the text alone: "abc" with n = 5 gives
  // 03, the three letters and two zeros. The field is always n + 1 bytes, and n must not exceed
  // 255 to fit the length byte.
  w.U8(static_cast<uint8_t>(cut.size()));
  cut.resize(n, '\0');
  w.Raw(cut);
}

void WriteOldItemId(ByteWriter& w, const kb::TItemId& id) {
  uint32_t a = static_cast<uint32_t>(id.a), b = static_cast<uint32_t>(id.b),
           c = static_cast<uint32_t>(id.c);
  // Five 16-bit words: a and c with both halves, low half first, but b with its upper half only.
  // For b = 0x00050000 the word written is 5.
  w.U16(a & 0xFFFF).U16(a >> 16).U16(b >> 16).U16(c & 0xFFFF).U16(c >> 16);
}

std::string AppOptionsBytes(const kb::tAppOptions& options) {
  ByteWriter w;
  w.U32(static_cast<uint32_t>(options.size()));
  for (const kb::tAppOption& o : options) {
    w.I32(o.id).Text(o.name).U32(o.type);
    // The value has no length of its own, so its shape follows from the type just written; a type
    // not listed here gets no value.
    switch (o.type) {
      case kb::kOptionString:
        w.Text(o.text);
        break;
      case kb::kOptionInteger:
      case kb::kOptionColor:
        w.I32(o.number);
        break;
      case kb::kOptionBoolean:
        w.Bool32(o.flag);
        break;
      case kb::kOptionEnum:
        w.I32(o.enumValue.current).U32(static_cast<uint32_t>(o.enumValue.choices.size()));
        for (const kb::tEnumChoice& c : o.enumValue.choices) w.I32(c.id).Text(c.text);
        break;
    }
  }
  return w.bytes();
}

std::string PreferencesBytes(const kb::tAppPreferences& p) {
  ByteWriter w;
  w.U16(p.version);
  for (uint32_t v : p.values) w.U32(v);
  if (p.version >= 257) WriteCounted(w, p.name, 40);
  if (p.version >= 258) w.U8(p.flag);
  // The first two colours came with 259 and the third with 260, so they cannot be written as one
  // array.
  if (p.version >= 259) w.I32(p.colors[0]).I32(p.colors[1]);
  if (p.version >= 260) w.I32(p.colors[2]);
  return w.bytes();
}

std::string AppHeaderBytes(const kb::tAppHeader& h) {
  const uint16_t v = h.version;
  ByteWriter w;
  // The version is the second word of the record, after a zero.
  w.U16(0).U16(v);
  WriteCounted(w, h.text24, 24);
  w.Raw(std::string(h.twoBytes.begin(), h.twoBytes.end()));
  WriteCounted(w, h.title, 40);
  WriteCounted(w, h.text100, 100);
  WriteCounted(w, h.text30, 30);
  WriteIdentity(w, v, h.identity1);
  WriteIdentity(w, v, h.identity2);
  w.Raw(std::string(h.block80.begin(), h.block80.end()));
  w.I32(h.defaultItemRecord).I32(h.record2);
  if (v >= 258) w.U32(h.value3);
  if (v >= 257) w.I32(h.preferencesRecord);
  if (v >= 259) w.U32(h.value4);
  if (v >= 261) w.U8(h.flagByte).U16(h.value5[0]).U16(h.value5[1]);
  if (v >= 262) w.Raw(std::string(h.block8.begin(), h.block8.end()));
  if (v >= 263) {
    WriteCounted(w, h.names[0], 40);
    WriteCounted(w, h.names[1], 40);
  }
  if (v >= 264) w.Text(h.mainAgendaText);
  if (v >= 265) w.Raw(AppOptionsBytes(h.options));
  // Versions 266 to 271 have the same fields as 265.
  if (v >= 272) {
    WriteIdArray(w, h.exposedItems);
    w.U8(h.exposedFlag);
  }
  if (v >= 273) WriteIdArray(w, h.modules);
  if (v >= 274) {
    w.U8(h.mainAgendaKind).U32(static_cast<uint32_t>(h.moduleLists.size()));
    for (const kb::TItemIdListEntry& e : h.moduleLists) {
      w.Id(e.key);
      WriteIdArray(w, e.list);
    }
  }
  if (v >= 275) {
    WriteCounted(w, h.name40, 40);
    w.U32(h.tailValues[0]).U32(h.tailValues[1]);
  }
  return w.bytes();
}

std::string DirectoryBytes(uint16_t version, const kb::tAppHeader& header, uint32_t value,
                           const std::vector<kb::tDirEntry>& entries) {
  // The count is 16 bits wide: more entries would write a directory that
  // silently loses the rest.
  if (entries.size() > 0xFFFF) throw std::length_error("a directory holds at most 65535 entries");
  ByteWriter w;
  // The header inside carries its own version and is laid out by it; the version given here
  // governs only the entries.
  w.U16(version).Raw(AppHeaderBytes(header)).U32(value).U16(static_cast<uint16_t>(entries.size()));
  for (const kb::tDirEntry& e : entries) WriteEntry(w, version, e);
  return w.bytes();
}

void AddProcedureBlock(ApplicationWriter& app, int32_t id, const std::string& name, uint8_t kind,
                       const std::string& source) {
  // The version keeps its default from tCommands, and ProcedureBytes writes the kind only from 258
  // on.
  kb::tCommands p;
  p.name = name;
  p.kind = kind;
  p.source = source;
  app.AddBlock(id, kb::kBlockProcedure, p.name, ProcedureBytes(p));
}

void AddCommandProcedure(ApplicationWriter& app, int32_t id, const std::string& name,
                         const std::string& source) {
  AddProcedureBlock(app, id, name, kb::kProcedureCommands, source);
}

void AddArrayBlock(ApplicationWriter& app, int32_t id, const std::string& name, uint16_t rows,
                   uint16_t columns, uint16_t subKind, uint8_t decimals, uint16_t textLength) {
  kb::TArrayRecord record;
  // Comes first, so that the caller's values replace the defaults and not the other way round.
  kb::InitArrayRecord(record);
  record.name = name;
  record.rows = rows;
  record.columns = columns;
  record.decimals = decimals;
  record.textLength = textLength;
  // subKind is no part of the record; it is stored in the directory entry.
  app.AddBlock(id, kb::kBlockArray, name, ArrayBytes(record), subKind);
}

std::string ProcedureBytes(const kb::tCommands& r) {
  ByteWriter w;
  w.U16(r.version).U8(r.byte1);
  if (r.version < 257) {
    // One zero byte stands in place of the flag, the kind and the item list.
    w.U8(0);
  } else {
    w.U8(r.constraintFlag);
    if (r.version >= 258) w.U8(r.kind);
    w.U16(static_cast<uint16_t>(r.constraintItems.size()));
    // Only part b of each id is kept here, unlike the lists of full ids in the application header.
    for (const kb::TItemId& id : r.constraintItems) w.I32(id.b);
  }
  WriteName40And100(w, r.version < 259, r.name, r.text100);
  w.Text(r.source);
  return w.bytes();
}

std::string ArrayBytes(const kb::TArrayRecord& r) {
  ByteWriter w;
  w.U16(r.version).U8(r.byte1).U8(r.byte2);
  // Arrays leave the fixed-size names after 256, procedures only after 258.
  WriteName40And100(w, r.version <= 256, r.name, r.text100);
  w.U16(r.rows).U16(r.columns).U8(r.elementType).U8(r.decimals).U16(r.textLength);
  if (r.version >= 258) {
    w.U32(static_cast<uint32_t>(r.events.size()));
    for (const kb::TEventEntry& e : r.events)
      w.Text(e.name).U8(e.eventNumber).U8(e.language).Text(e.eventText).Text(e.code);
  }
  return w.bytes();
}

std::string DBTableBytes(const kb::TDBTable& t) {
  ByteWriter w;
  w.U16(t.version).Text(t.name).Text(t.text100).U64(t.value1).Text(t.name2).U64(t.value2);
  w.Text(t.name3).Text(t.tableName);
  // No length is written: the text is cut to its maximum and then zero-filled, so the field has
  // the same size for any connection.
  std::string connection = t.connection.substr(0, kb::kDBConnectionMax);
  connection.resize(kb::kDBConnectionBytes, '\0');
  w.Raw(connection).U8(t.quoteOpen).U8(t.quoteClose);
  if (t.version >= 257) w.U32(t.dsnFlag);
  if (t.version >= 258) w.Bool32(t.notAtLoad);
  if (t.version >= 259) w.Text(t.sql);
  if (t.version >= 260) w.Bool32(t.completeStatement);
  return w.bytes();
}

std::string HierarchyBytes(const kb::THierarchyDefinition& d) {
  ByteWriter w;
  w.U16(d.version).Text(d.name).Text(d.text100).U64(d.value1).Text(d.name1).U64(d.value2);
  w.Text(d.name2).Id(d.root).U8(d.flag);
  return w.bytes();
}

std::string ReportBytes(const kb::TReportBlock& b) {
  ByteWriter w;
  w.U16(b.version).U8(b.byte1).U8(b.byte2);
  WriteName40And100(w, b.version <= 256, b.name, b.text100);
  w.Text(b.reportText).U32(b.value1);
  w.Raw(std::string(b.options.begin(), b.options.end())).U32(b.value2);
  return w.bytes();
}

std::string Kind32Bytes(const kb::TKind32Definition& d) {
  ByteWriter w;
  w.U16(d.version).Text(d.name).Text(d.text100).U64(d.value1).Text(d.name1).U64(d.value2);
  w.Text(d.name2).U32(static_cast<uint32_t>(d.listA.size()));
  for (const kb::TKind32EntryA& e : d.listA) {
    // The kind tells a reader what follows: a flag and a text for 0, the same with a list of
    // sub-entries for 1, a text alone for 2. Any other kind ends the entry here.
    w.U32(e.kind);
    if (e.kind == 0) w.Bool32(e.flag).Text(e.text);
    if (e.kind == 1) {
      w.Bool32(e.flag).Text(e.text100).U32(static_cast<uint32_t>(e.subEntries.size()));
      for (const kb::TKind32SubEntry& s : e.subEntries) {
        w.Text(s.text100).U32(s.kind);
        if (s.kind == 0) w.Text(s.text);
        if (s.kind == 1) w.I32(s.triple[0]).I32(s.triple[1]).I32(s.triple[2]);
      }
    }
    if (e.kind == 2) w.Text(e.text100);
  }
  w.U32(static_cast<uint32_t>(d.listB.size()));
  for (const kb::TKind32EntryB& e : d.listB) {
    w.U32(e.values[0]).U32(e.values[1]).U32(e.kind);
    if (e.kind == 0) w.Text(e.text);
    if (e.kind == 1) {
      w.Text(e.name);
      // The number of operands is not written, unlike that of the sub-entries above, so a reader
      // has to know it. An operand of kind 0 has one value, one of kind 1 has three.
      for (const kb::TKind32Operand& op : e.operands) {
        w.U32(op.kind);
        if (op.kind == 0) w.I32(op.values[0]);
        if (op.kind == 1) w.I32(op.values[0]).I32(op.values[1]).I32(op.values[2]);
      }
    }
  }
  return w.bytes();
}

ApplicationWriter::ApplicationWriter() {
  // With the last version, the header is written with all its fields unless a test lowers it.
  header_.version = kb::kAppHeaderLastVersion;
  kb::SetDefaultAppOptions(header_.options);
}

int32_t ApplicationWriter::AddRecord(std::string bytes) {
  // Record numbers are handed out in order and are independent of block ids; the directory entry
  // joins the two. They must not meet kDirectoryRecord, because a record added under a used number
  // replaces the earlier one.
  int32_t record = nextRecord_++;
  store_.AddRecord(record, std::move(bytes));
  return record;
}

kb::tDirEntry& ApplicationWriter::AddBlock(int32_t id, uint16_t kind, const std::string& name,
                                           std::string bytes, uint16_t subKind) {
  // The caller may set further fields through the returned reference, but only until the next
  // AddBlock, which can move the entries.
  kb::tDirEntry& e = entries_.emplace_back();
  e.id = id;
  e.kind = kind;
  e.name = name;
  e.subKind = subKind;
  e.record = AddRecord(std::move(bytes));
  return e;
}

AppFileWriter ApplicationWriter::Build() const {
  // Works on a copy, so more blocks can be added and Build called again without an old directory
  // left in the store.
  AppFileWriter out = store_;
  out.AddRecord(kb::kDirectoryRecord, DirectoryBytes(directoryVersion_, header_, 0, entries_));
  return out;
}

}  // namespace kq::testing
