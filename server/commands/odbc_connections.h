// ODBC connections of procedures: numbered connections to ODBC data sources,
// one statement each, whose result rows are read column by column as text.
// Every ODBC call goes through the entry points bound into the engine record
// (server/kb/runtime/odbc_api.h); nothing here links against ODBC. The
// statements ODBCCONNECT, ODBCEXECSQL, ODBCGETRESULT and ODBCDISCONNECT are
// the callers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/kb/upcalls.h"

namespace kq::commands {

inline constexpr uint16_t kOdbcMaxColumns = 100;
// Characters of one column's buffer, the terminating NUL included: a column
// reads as UTF-16, so that a text of 65,529 characters still fits.
inline constexpr size_t kOdbcColumnBuffer = 65530;

// Statuses of OdbcConnect and OdbcExecute.
enum : int16_t { kOdbcOk = 0, kOdbcFailed = 1 };
// Statuses of OdbcFetchRow.
enum : int16_t { kOdbcRow = 0, kOdbcNoResult = 1, kOdbcNoMoreRows = 2, kOdbcRefused = 3 };

struct tOdbcConnection {
  uint16_t number = 0;  // the lowest from 1 that no other open connection has
  void* environment = nullptr;
  void* connection = nullptr;
  void* statement = nullptr;  // reused by every execution
  bool resultOpen = false;    // the last statement's columns are bound
  uint16_t columnCount = 0;   // of the open result, at most 100
  // One buffer per column of the widest result so far, kept for the next
  // execution on this connection: allocating (let alone zero-filling) 128 KB
  // per column at every statement would dominate short queries. The driver
  // writes UTF-16 (SQL_C_WCHAR) into them.
  std::vector<std::unique_ptr<char16_t[]>> buffers;
  std::array<long, kOdbcMaxColumns> lengths{};  // SQLLEN indicators, written by the driver
  // The fetched row's columns in engine text, which the row points into.
  std::array<std::string, kOdbcMaxColumns> texts;
  std::string lastError;  // the diagnostic of the last failed execution
  std::unique_ptr<tOdbcConnection> next;
};

// The ODBC handles of the session store, which no operation opens yet.
struct tOdbcSessionHandles {
  void* environment = nullptr;
  void* connection = nullptr;
  void* statement = nullptr;
  bool connected = false;
};

// A fetched row: the column texts stay in the connection's buffers until its
// next execution or its disconnection. A null column reads as "".
struct tOdbcRow {
  uint32_t count = 0;
  std::array<std::string_view, kOdbcMaxColumns> columns;
};

// Connection texts are built by kb::OdbcConnectionText
// (server/kb/runtime/odbc_text.h).

void InitOdbcConnections(tKqinstance& kq);

// kOdbcOk with the new connection's number, or kOdbcFailed with number 0 and
// the driver's state, CR LF and message in `errorText` (the password never
// appears in it). Uses the record's completion mode; where no prompt is
// possible and the driver manager refuses to complete, connects without
// prompting (the stored mode stays).
int16_t OdbcConnect(tKqinstance& kq, std::string_view dataSource, std::string_view password,
                    std::string_view user, int32_t& number, std::string& errorText);

tOdbcConnection* FindOdbcConnection(tKqinstance& kq, int32_t number);

// Discards the previous result, runs the statement directly and, when it has
// columns, binds the first 100 as text. The driver's success with information
// and no data (a statement that touched no row) are successes. A failure
// frees the old result's buffers.
int16_t OdbcExecute(tKqinstance& kq, int32_t number, std::string_view sql);

// kOdbcRow with the row; kOdbcNoResult without such a connection or an open
// result; kOdbcNoMoreRows after the last row or when the fetch fails;
// kOdbcRefused for a row whose text holds a character with no Windows-1252
// form (the error text names the column and the character; the next fetch
// goes on with the next row).
int16_t OdbcFetchRow(tKqinstance& kq, int32_t number, tOdbcRow& row);

// The diagnostic of the connection's last failed call: state, CR LF, message.
// Empty without such a connection or without a diagnostic.
void OdbcErrorText(tKqinstance& kq, int32_t number, std::string& text);

bool OdbcDisconnect(tKqinstance& kq, int32_t number);
// DisconnectAllOdbc (reset, unload and the end of every engine pass) is
// declared in server/kb/upcalls.h.

// Load and unload: the session handles start empty; unload releases whatever
// they hold.
void InitOdbcHandles(tKqinstance& kq);
void FreeOdbcHandles(tKqinstance& kq);

}  // namespace kq::commands
