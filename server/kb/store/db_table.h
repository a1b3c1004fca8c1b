// Database-table definitions: an ODBC data source and an SQL statement that
// procedures use, and the table that object lookups read.
#pragma once

#include <cstdint>
#include <string>

#include "server/kb/store/record_reader.h"

namespace kq {
struct tKqinstance;
}

namespace kq::kb {

// The connection text is held in 1024 bytes with its terminator.
inline constexpr size_t kDBConnectionBytes = 1024;
inline constexpr size_t kDBConnectionMax = kDBConnectionBytes - 1;

struct TDBTable {
  uint16_t version = 256;
  std::string name;     // at most 40
  std::string text100;  // at most 100
  uint64_t value1 = 0;
  std::string name2;  // at most 40
  uint64_t value2 = 0;
  std::string name3;      // at most 40
  std::string tableName;  // at most 255
  uint8_t quoteOpen = 0;
  uint8_t quoteClose = 0;
  std::string connection;          // at most 1023: the DSN member
  std::string sql;                 // the SQL member
  uint8_t dsnFlag = 0;             // the connection text is a data-source name
  bool notAtLoad = false;          // from 258
  bool completeStatement = false;  // from 260
};

// False at the first short read.
bool ReadDBTableBlock(TRecordSource& src, TDBTable& table);
// False when the id has no directory entry.
bool LoadDBTableBlock(tKqinstance& kq, int32_t id, TDBTable& table);
void FreeDBTableBlock(TDBTable& table);

// The SQL and DSN members as procedures read and write them.
const std::string& GetDBTableSQL(const TDBTable& table);
void SetDBTableSQL(TDBTable& table, const std::string& sql);
const std::string& GetDBTableDSN(const TDBTable& table);
// Stores "DSN=" and the value when the DSN flag is set, else the value; the
// result is cut to 1023 characters.
void SetDBTableDSN(TDBTable& table, const std::string& value);

}  // namespace kq::kb
