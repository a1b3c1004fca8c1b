// Our writer of the application directory, header, options and the simple
// definition blocks, the twin of the engine's block readers. Each writer takes
// the engine's in-memory record and writes the fields that the record's own
// version holds, so tests can write the old layouts as well as the newest.
//
// Choices where the layout does not say everything (the reader follows them):
// - A 12-byte identity is written A, B, C, in the header's identity fields,
//   exposed items, modules and module lists, and in the directory's linked id.
// - The old 10-byte identity is the words A low, A high, B high, C low,
//   C high; B's low half does not survive it (the reader makes B = w2 * 65536).
// - A counted string (n) longer than n is cut to n; the rest of its n bytes
//   are zeros.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/kb/store/app_directory.h"
#include "server/kb/store/app_header.h"
#include "server/kb/store/app_options.h"
#include "server/kb/store/array_record.h"
#include "server/kb/store/db_table.h"
#include "server/kb/store/hierarchy_def.h"
#include "server/kb/store/kind32_def.h"
#include "server/kb/store/procedure_record.h"
#include "server/kb/store/report_block.h"
#include "tests/support/app_writer.h"

namespace kq::testing {

// A length byte and n character bytes.
void WriteCounted(ByteWriter& w, const std::string& text, size_t n);
void WriteOldItemId(ByteWriter& w, const kb::TItemId& id);

std::string AppOptionsBytes(const kb::tAppOptions& options);
std::string PreferencesBytes(const kb::tAppPreferences& preferences);
std::string AppHeaderBytes(const kb::tAppHeader& header);
std::string DirectoryBytes(uint16_t version, const kb::tAppHeader& header, uint32_t value,
                           const std::vector<kb::tDirEntry>& entries);
std::string ProcedureBytes(const kb::tCommands& record);
std::string ArrayBytes(const kb::TArrayRecord& record);
std::string DBTableBytes(const kb::TDBTable& table);
std::string HierarchyBytes(const kb::THierarchyDefinition& def);
std::string ReportBytes(const kb::TReportBlock& block);
std::string Kind32Bytes(const kb::TKind32Definition& def);

// A whole application file: record 1 holds the directory with the header,
// and each added block gets its own record, numbered from 2 upwards.
class ApplicationWriter {
 public:
  ApplicationWriter();

  kb::tAppHeader& header() { return header_; }
  void SetDirectoryVersion(uint16_t version) { directoryVersion_ = version; }
  // The store underneath, for module and debug headers or raw records.
  AppFileWriter& store() { return store_; }

  // Adds a record that no directory entry names (a preferences record);
  // returns its record id.
  int32_t AddRecord(std::string bytes);
  // Adds a block and its directory entry; returns the entry.
  kb::tDirEntry& AddBlock(int32_t id, uint16_t kind, const std::string& name, std::string bytes,
                          uint16_t subKind = 0);
  std::vector<kb::tDirEntry>& entries() { return entries_; }

  AppFileWriter Build() const;

 private:
  kb::tAppHeader header_;
  uint16_t directoryVersion_ = 263;
  std::vector<kb::tDirEntry> entries_;
  AppFileWriter store_;
  int32_t nextRecord_ = 2;
};

// A procedure block of that name, kind and text.
void AddProcedureBlock(ApplicationWriter& app, int32_t id, const std::string& name, uint8_t kind,
                       const std::string& source);
// A command procedure block of that name and text.
void AddCommandProcedure(ApplicationWriter& app, int32_t id, const std::string& name,
                         const std::string& source);
// An array block of that shape, decimals and text length (a cell's
// characters), with its directory sub-kind.
void AddArrayBlock(ApplicationWriter& app, int32_t id, const std::string& name, uint16_t rows,
                   uint16_t columns, uint16_t subKind, uint8_t decimals = 0,
                   uint16_t textLength = kb::TArrayRecord{}.textLength);

}  // namespace kq::testing
