/*
 * Reads database-table definitions and gives access to their SQL and connection texts.
 * LoadDBTableBlock finds the directory entry and passes the store to ReadDBTableBlock, which
 * resets the table, reads the fields common to all versions and then the ones that later versions
 * append. The setters change only the table in memory.
 */
#include "server/kb/store/db_table.h"

#include <cstring>

#include "server/kb/store/app_directory.h"
#include "server/kb/store/app_file_state.h"

namespace kq::kb {

bool ReadDBTableBlock(TRecordSource& src, TDBTable& table) {
  table = TDBTable();
  TDBTable& t = table;
  if (!ReadU16(src, t.version) || !ReadShortText(src, t.name, 40) ||
      !ReadShortText(src, t.text100, 100) || !ReadU64(src, t.value1) ||
      !ReadShortText(src, t.name2, 40) || !ReadU64(src, t.value2) ||
      !ReadShortText(src, t.name3, 40) || !ReadShortText(src, t.tableName, 255))
    return false;
  // The field always takes 1024 bytes in the record, however short the text is.
  char connection[kDBConnectionBytes];
  if (!ReadRaw(src, connection, sizeof connection)) return false;
  // Stored without a terminator the text still ends at 1023 characters.
  t.connection.assign(connection, strnlen(connection, kDBConnectionMax));
  if (!ReadU8(src, t.quoteOpen) || !ReadU8(src, t.quoteClose)) return false;
  // Each version from 257 to 260 adds one field at the end, so the tests must stay in ascending
  // order. A version 258 block stops after notAtLoad, and sql and completeStatement keep their
  // defaults.
  if (t.version >= 257) {
    uint32_t dsn;
    if (!ReadU32(src, dsn)) return false;
    t.dsnFlag = static_cast<uint8_t>(dsn & 0xFF);
  }
  if (t.version >= 258 && !ReadBool32(src, t.notAtLoad)) return false;
  if (t.version >= 259 && !ReadLongText(src, t.sql)) return false;
  if (t.version >= 260 && !ReadBool32(src, t.completeStatement)) return false;
  return true;
}

bool LoadDBTableBlock(tKqinstance& kq, int32_t id, TDBTable& table) {
  if (!FindDirectoryEntry(kq, id, true)) return false;
  TRecordSource src = TRecordSource::FromStore(*AppFile(kq).store);
  return ReadDBTableBlock(src, table);
}

void FreeDBTableBlock(TDBTable& table) {
  // Only the SQL text is released; the other fields stay readable.
  table.sql.clear();
  table.sql.shrink_to_fit();
}

const std::string& GetDBTableSQL(const TDBTable& table) {
  return table.sql;
}

void SetDBTableSQL(TDBTable& table, const std::string& sql) {
  table.sql = sql;
}

const std::string& GetDBTableDSN(const TDBTable& table) {
  return table.connection;
}

void SetDBTableDSN(TDBTable& table, const std::string& value) {
  std::string text = table.dsnFlag ? "DSN=" + value : value;
  // The cut counts the prefix, so with the flag set at most 1019 characters of the value remain.
  if (text.size() > kDBConnectionMax) text.resize(kDBConnectionMax);
  table.connection = std::move(text);
}

}  // namespace kq::kb
