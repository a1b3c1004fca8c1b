#include "server/commands/odbc_connections.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "server/commands/backend_state.h"
#include "server/kb/runtime/odbc_api.h"
#include "server/kb/runtime/odbc_text.h"

namespace kq::commands {

static_assert(std::is_same_v<SQLLEN, long>, "the length indicators are SQLLEN");

namespace {

using kb::OdbcApi;

// The connection's diagnostics come back through SQLError; a connection can
// only exist when these were bound.
bool HasEntryPoints(const OdbcApi& api) {
  return api.SQLAllocEnv && api.SQLAllocConnect && api.SQLAllocStmt && api.SQLDriverConnect &&
         api.SQLExecDirect && api.SQLNumResultCols && api.SQLBindCol && api.SQLFetch &&
         api.SQLError && api.SQLFreeStmt && api.SQLDisconnect && api.SQLFreeConnect &&
         api.SQLFreeEnv;
}

bool Succeeded(SQLRETURN rc) {
  return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// State, CR LF, message of the first diagnostic of the handles; empty when
// there is none.
std::string Diagnostic(const OdbcApi& api, void* env, void* dbc, void* stmt, size_t bufferSize) {
  if (!api.SQLError) return {};
  SQLCHAR state[6] = {};
  SQLINTEGER native = 0;
  std::string message(bufferSize, '\0');
  SQLSMALLINT length = 0;
  const SQLRETURN rc =
      api.SQLError(env, dbc, stmt, state, &native, reinterpret_cast<SQLCHAR*>(message.data()),
                   static_cast<SQLSMALLINT>(bufferSize), &length);
  if (!Succeeded(rc)) return {};
  return std::string(reinterpret_cast<char*>(state), strnlen(reinterpret_cast<char*>(state), 5)) +
         "\r\n" +
         kb::OdbcMessageText(reinterpret_cast<const SQLCHAR*>(message.data()), bufferSize - 1);
}

void ReleaseHandles(const OdbcApi& api, void* env, void* dbc, void* stmt, bool connected) {
  if (!HasEntryPoints(api)) return;  // the library went; so did its handles
  if (stmt) {
    api.SQLFreeStmt(stmt, SQL_UNBIND);
    api.SQLFreeStmt(stmt, SQL_DROP);
  }
  if (dbc) {
    if (connected) api.SQLDisconnect(dbc);
    api.SQLFreeConnect(dbc);
  }
  if (env) api.SQLFreeEnv(env);
}

// Unbinds and closes the cursor; with `freeBuffers` the memory goes too.
void CloseResult(const OdbcApi& api, tOdbcConnection& c, bool freeBuffers) {
  if (HasEntryPoints(api)) {
    api.SQLFreeStmt(c.statement, SQL_UNBIND);
    api.SQLFreeStmt(c.statement, SQL_CLOSE);
  }
  c.resultOpen = false;
  c.columnCount = 0;
  if (freeBuffers) {
    c.buffers.clear();
    c.buffers.shrink_to_fit();
  }
}

}  // namespace

void InitOdbcConnections(tKqinstance& kq) {
  // Nothing is open at load; a record never keeps connections across loads.
  DisconnectAllOdbc(kq);
}

int16_t OdbcConnect(tKqinstance& kq, std::string_view dataSource, std::string_view password,
                    std::string_view user, int32_t& number, std::string& errorText) {
  number = 0;
  errorText.clear();
  std::string text;
  if (!kb::OdbcConnectionText(dataSource, password, user, text)) {
    errorText = "IM002\r\nThe data source name holds a character that ODBC does not allow";
    return kOdbcFailed;
  }
  const OdbcApi api = kb::OdbcEntryPoints(kq);
  if (!HasEntryPoints(api)) {
    std::string why = kb::OdbcUnavailableText();
    why[0] = 'T';  // it starts the message
    errorText = "IM003\r\n" + why;
    return kOdbcFailed;
  }
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = nullptr;
  bool connected = false;
  auto fail = [&] {
    errorText = Diagnostic(api, env, dbc, stmt, 513);
    if (errorText.empty()) errorText = "HY000\r\nThe connection failed";
    kb::HideOdbcPassword(errorText, password);
    ReleaseHandles(api, env, dbc, stmt, connected);
    return kOdbcFailed;
  };
  if (api.SQLAllocEnv(&env) != SQL_SUCCESS) return fail();
  if (api.SQLAllocConnect(env, &dbc) != SQL_SUCCESS) return fail();

  SQLCHAR out[513];
  SQLSMALLINT outLength = 0;
  // A data source, user or password with letters past ASCII is named as the
  // driver manager's files and the driver write it: UTF-8.
  std::string narrow = kb::OdbcNarrowText(text);
  auto connect = [&](SQLUSMALLINT mode) {
    return api.SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(narrow.data()),
                                static_cast<SQLSMALLINT>(narrow.size()), out, sizeof out,
                                &outLength, mode);
  };
  const auto mode = static_cast<SQLUSMALLINT>(kb::Database(kq).odbcCompletion);
  SQLRETURN rc = connect(mode);
  // No window exists to prompt in: a driver manager that refuses to complete
  // without one gets the full text without prompting; the stored mode stays.
  if (!Succeeded(rc) && mode != SQL_DRIVER_NOPROMPT) rc = connect(SQL_DRIVER_NOPROMPT);
  if (!Succeeded(rc)) return fail();
  connected = true;
  if (api.SQLAllocStmt(dbc, &stmt) != SQL_SUCCESS) return fail();

  BackendState& backends = Backends(kq);
  uint16_t free = 1;
  while (FindOdbcConnection(kq, free)) ++free;
  auto c = std::make_unique<tOdbcConnection>();
  c->number = free;
  c->environment = env;
  c->connection = dbc;
  c->statement = stmt;
  c->next = std::move(backends.odbcConnections);
  backends.odbcConnections = std::move(c);
  number = free;
  return kOdbcOk;
}

tOdbcConnection* FindOdbcConnection(tKqinstance& kq, int32_t number) {
  for (tOdbcConnection* c = Backends(kq).odbcConnections.get(); c; c = c->next.get())
    if (c->number == number) return c;
  return nullptr;
}

int16_t OdbcExecute(tKqinstance& kq, int32_t number, std::string_view sql) {
  tOdbcConnection* c = FindOdbcConnection(kq, number);
  if (!c) return kOdbcFailed;
  const OdbcApi api = kb::OdbcEntryPoints(kq);
  if (!HasEntryPoints(api)) return kOdbcFailed;
  // Always closed: a cursor left open would refuse the next statement.
  CloseResult(api, *c, false);
  c->lastError.clear();
  // The diagnostic is kept before anything else is called on the statement:
  // every ODBC call clears the handle's diagnostics.
  auto fail = [&] {
    c->lastError = Diagnostic(api, c->environment, c->connection, c->statement, 256);
    CloseResult(api, *c, true);
    return kOdbcFailed;
  };
  const SQLRETURN rc = kb::OdbcExecDirectText(api, c->statement, sql);
  if (rc == SQL_NO_DATA) return kOdbcOk;  // ran, touched no row, no result set
  if (!Succeeded(rc)) return fail();
  SQLSMALLINT columns = 0;
  if (!Succeeded(api.SQLNumResultCols(c->statement, &columns))) return fail();
  if (columns <= 0) return kOdbcOk;
  const uint16_t count = std::min<uint16_t>(static_cast<uint16_t>(columns), kOdbcMaxColumns);
  // Not zero-filled: the driver writes each column before it is read.
  while (c->buffers.size() < count)
    c->buffers.push_back(std::unique_ptr<char16_t[]>(new char16_t[kOdbcColumnBuffer]));
  c->resultOpen = true;
  c->columnCount = count;
  for (uint16_t i = 0; i < count; ++i) {
    c->buffers[i][0] = u'\0';
    c->lengths[i] = SQL_NULL_DATA;
    // As UTF-16, which the driver converts from the database's encoding.
    if (!Succeeded(api.SQLBindCol(c->statement, static_cast<SQLUSMALLINT>(i + 1), SQL_C_WCHAR,
                                  c->buffers[i].get(), kOdbcColumnBuffer * sizeof(char16_t),
                                  &c->lengths[i])))
      return fail();
  }
  return kOdbcOk;
}

int16_t OdbcFetchRow(tKqinstance& kq, int32_t number, tOdbcRow& row) {
  row.count = 0;
  tOdbcConnection* c = FindOdbcConnection(kq, number);
  if (!c || !c->resultOpen) return kOdbcNoResult;
  const OdbcApi api = kb::OdbcEntryPoints(kq);
  if (!HasEntryPoints(api)) return kOdbcNoMoreRows;
  if (!Succeeded(api.SQLFetch(c->statement))) return kOdbcNoMoreRows;
  c->lastError.clear();
  for (uint16_t i = 0; i < c->columnCount; ++i) {
    char32_t refused = 0;
    // A null reads as "", a text longer than the buffer as what it holds.
    if (kb::OdbcBoundText(c->buffers[i].get(), kOdbcColumnBuffer, c->lengths[i], c->texts[i],
                          refused) == kb::OdbcTextRead::kRefused) {
      // The row is not handed out in part: the items stay as they were.
      c->lastError = "22018\r\nColumn " + std::to_string(i + 1) + " of the row holds " +
                     kb::OdbcRefusedText(refused);
      return kOdbcRefused;
    }
    row.columns[i] = c->texts[i];
  }
  row.count = c->columnCount;
  return kOdbcRow;
}

void OdbcErrorText(tKqinstance& kq, int32_t number, std::string& text) {
  text.clear();
  tOdbcConnection* c = FindOdbcConnection(kq, number);
  if (!c) return;
  text = !c->lastError.empty() ? c->lastError
                               : Diagnostic(kb::OdbcEntryPoints(kq), c->environment, c->connection,
                                            c->statement, 256);
}

bool OdbcDisconnect(tKqinstance& kq, int32_t number) {
  std::unique_ptr<tOdbcConnection>* link = &Backends(kq).odbcConnections;
  while (*link && (*link)->number != number) link = &(*link)->next;
  if (!*link) return false;
  std::unique_ptr<tOdbcConnection> c = std::move(*link);
  *link = std::move(c->next);
  ReleaseHandles(kb::OdbcEntryPoints(kq), c->environment, c->connection, c->statement, true);
  return true;
}

void DisconnectAllOdbc(tKqinstance& kq) {
  while (const tOdbcConnection* head = Backends(kq).odbcConnections.get())
    OdbcDisconnect(kq, head->number);
}

void InitOdbcHandles(tKqinstance& kq) {
  Backends(kq).sessionHandles = tOdbcSessionHandles{};
}

void FreeOdbcHandles(tKqinstance& kq) {
  tOdbcSessionHandles& h = Backends(kq).sessionHandles;
  if (h.statement || h.connection || h.environment)
    ReleaseHandles(kb::OdbcEntryPoints(kq), h.environment, h.connection, h.statement, h.connected);
  h = tOdbcSessionHandles{};
}

}  // namespace kq::commands
