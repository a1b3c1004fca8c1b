#include "server/com/session_store.h"

#include <sys/stat.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/config_folder.h"
#include "platform/ini_file.h"
#include "platform/text_case.h"
#include "platform/text_encoding.h"
#include "server/com/state_log.h"
#include "server/com/testing.h"
#include "server/kb/runtime/odbc_api.h"
#include "server/kb/store/error_log.h"

namespace kq::com {
namespace {

kb::TestSeam<std::string>& FakeSettingsPath() {
  static kb::TestSeam<std::string> seam;
  return seam;
}

// Sessions are created one at a time across every server object, so that
// the identity query sees the row its own insert made.
std::mutex& InsertMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string_view Trim(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// One connection with one statement, closed in reverse order of opening
// whatever happens.
class Connection {
 public:
  // With `oneTransaction` the statements stay uncommitted until Commit, and
  // are rolled back when the connection closes before it.
  Connection(tKqinstance& kq, const SessionSettings& settings, const char* method,
             bool oneTransaction = false)
      : handles_{kb::OdbcEntryPoints(kq)},
        method_(method),
        password_(ConnectionPassword(settings.connection)) {
    const kb::OdbcApi& api = handles_.api;
    if (settings.connection.size() > kSessionStatementMax)
      throw SessionError(method_ + ": the connection string is longer than 255 characters");
    if (!api.SQLAllocEnv || !api.SQLAllocConnect || !api.SQLDriverConnect || !api.SQLAllocStmt)
      Fail("Error allocating env", "allocating the ODBC environment", kb::OdbcUnavailableText());
    if (api.SQLAllocEnv(&handles_.env) != SQL_SUCCESS)
      Fail("Error allocating env", "allocating the ODBC environment");
    if (api.SQLAllocConnect(handles_.env, &handles_.dbc) != SQL_SUCCESS)
      Fail("Error allocating con", "allocating the connection");
    std::string text = settings.connection;
    SQLCHAR completed[256] = {};
    SQLSMALLINT completedLength = 0;
    if (!SQL_SUCCEEDED(kb::DriverConnectAlone(api, handles_.dbc, text, completed, sizeof completed,
                                              &completedLength, SQL_DRIVER_NOPROMPT)))
      Fail("", "connecting to the session database");
    handles_.connected = true;
    if (api.SQLSetConnectOption) api.SQLSetConnectOption(handles_.dbc, SQL_ACCESS_MODE, 0);
    if (oneTransaction) {
      if (!api.SQLSetConnectOption || !api.SQLTransact ||
          !SQL_SUCCEEDED(api.SQLSetConnectOption(handles_.dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF)))
        Fail("", "starting a transaction");
      handles_.open = true;
    }
    if (api.SQLAllocStmt(handles_.dbc, &handles_.stmt) != SQL_SUCCESS)
      Fail("Error allocating stmt", "allocating a statement");
    ForwardOnly();
  }

  const kb::OdbcApi& api() const { return handles_.api; }
  SQLHSTMT stmt() const { return handles_.stmt; }

  void ForwardOnly() {
    if (handles_.api.SQLSetScrollOptions)
      handles_.api.SQLSetScrollOptions(handles_.stmt, SQL_CONCUR_READ_ONLY, SQL_SCROLL_FORWARD_ONLY,
                                       1);
  }

  // Runs a statement; anything but SQL_SUCCESS fails, warnings included.
  void ExecDirect(const std::string& sql, const std::string& step) {
    std::string text = sql;
    if (!handles_.api.SQLExecDirect ||
        handles_.api.SQLExecDirect(handles_.stmt, reinterpret_cast<SQLCHAR*>(text.data()),
                                   SQL_NTS) != SQL_SUCCESS)
      Fail("SQL error \"" + sql + "\"", step);
  }

  void Commit(const std::string& step) {
    if (!handles_.api.SQLTransact ||
        handles_.api.SQLTransact(handles_.env, handles_.dbc, SQL_COMMIT) != SQL_SUCCESS)
      Fail("Error calling SQLtransact", step);
    handles_.open = false;
  }

  // The driver's message for the three handles, the password masked.
  void LogOdbcError() {
    if (!handles_.api.SQLError) return;
    FetchDriverMessage();
    kb::AppendErrorLog(std::to_string(native_) + " : " + driverMessage_);
  }

  // Logs the line (none when empty) and raises the step's error, which ends
  // with `detail`, else with the driver's message; the handles close as the
  // error leaves.
  [[noreturn]] void Fail(const std::string& logLine, const std::string& step,
                         const std::string& detail = "") {
    if (!logLine.empty()) kb::AppendErrorLog(logLine);
    std::string text = method_ + ": " + step + " failed";
    if (detail.empty()) FetchDriverMessage();
    if (const std::string& why = detail.empty() ? driverMessage_ : detail; !why.empty())
      text += ": " + why;
    throw SessionError(text);
  }

 private:
  struct Handles {
    kb::OdbcApi api;
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    bool connected = false;
    bool open = false;  // a transaction not committed
    SQLHSTMT stmt = nullptr;
    ~Handles() {
      if (stmt) api.SQLFreeStmt(stmt, SQL_DROP);
      if (open) api.SQLTransact(env, dbc, SQL_ROLLBACK);
      if (connected) api.SQLDisconnect(dbc);
      if (dbc) api.SQLFreeConnect(dbc);
      if (env) api.SQLFreeEnv(env);
    }
  };

  // The first diagnostic of the statement, else of the connection, else of
  // the environment, kept once fetched (fetching takes it from the driver).
  void FetchDriverMessage() {
    const kb::OdbcApi& api = handles_.api;
    if (fetched_ || !api.SQLError) return;
    fetched_ = true;
    const struct {
      SQLHENV env;
      SQLHDBC dbc;
      SQLHSTMT stmt;
    } scopes[] = {{nullptr, nullptr, handles_.stmt},
                  {nullptr, handles_.dbc, nullptr},
                  {handles_.env, nullptr, nullptr}};
    for (const auto& scope : scopes) {
      if (!scope.env && !scope.dbc && !scope.stmt) continue;
      SQLCHAR state[6] = {};
      SQLCHAR message[513] = {};
      SQLSMALLINT length = 0;
      if (!SQL_SUCCEEDED(api.SQLError(scope.env, scope.dbc, scope.stmt, state, &native_, message,
                                      512, &length)))
        continue;
      // Masked in the driver's own bytes, as the password is written in the
      // settings file; then made engine text.
      driverMessage_ = platform::MessageTextToEngine(
          MaskPassword(std::string(Trim(reinterpret_cast<const char*>(message))), password_));
      if (!driverMessage_.empty()) return;
    }
  }

  Handles handles_;
  std::string method_;
  std::string password_;
  bool fetched_ = false;
  SQLINTEGER native_ = 0;
  std::string driverMessage_;  // the password masked
};

// Refused before anything is opened: a cut statement would be another one.
void CheckLength(const std::string& sql, const char* method) {
  if (sql.size() > kSessionStatementMax)
    throw SessionError(std::string(method) + ": a statement is longer than 255 characters");
}

std::string Where(const SessionSettings& s, int32_t id) {
  return " WHERE ( " + s.idField + " = " + std::to_string(id) + " )";
}

}  // namespace

std::string SessionSettingsPath(const std::string& moduleFileName) {
  std::string fake = FakeSettingsPath().Get();
  if (!fake.empty()) return fake;
  const size_t slash = moduleFileName.find_last_of("/\\:");
  return platform::SettingsFilePath(
      kSessionSettingsFile,
      slash == std::string::npos ? std::string() : moduleFileName.substr(0, slash + 1));
}

bool ReadSessionSetting(const platform::IniFile& ini, std::string_view key, std::string& value) {
  value = ini.ReadString(kSessionSection, key, kSessionPlaceholder);
  return value != kSessionPlaceholder;
}

bool LoadSessionSettings(const std::string& path, SessionSettings& settings, const char* method) {
  settings.file = path;
  // The path is the file system's (UTF-8); the message is engine text.
  const std::string shown = platform::Utf8ToCp1252(path);
  const std::string file = std::string(method) + ": the session settings file " + shown;
  if (path.empty())
    throw SessionError(std::string(method) + ": no session settings file " + kSessionSettingsFile +
                       " was found");
  if (const std::string problem = platform::UnreadableFileProblem(path); !problem.empty())
    throw SessionError(std::string(method) + ": the session settings file " +
                       platform::Utf8ToCp1252(problem));
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw SessionError(file + " is missing");
  const platform::IniFile ini(path);
  if (!ini.readError().empty())
    throw SessionError(file + " cannot be read (" + ini.readError() + ")");
  const auto setting = [&](const char* key, std::string& value) {
    if (!ReadSessionSetting(ini, key, value))
      throw SessionError(file + " gives no " + key + " in its [" + kSessionSection + "] section");
  };
  setting("ConnectionString", settings.connection);
  // Its group may read it (0640), as the service's group reads files in /etc.
  if (!ConnectionPassword(settings.connection).empty() && (info.st_mode & 027) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    throw SessionError(file + " holds a password and is open to other users (mode " + mode +
                       "); make it private with: chmod 0640 " + shown);
  }
  setting("TableName", settings.table);
  setting("IdFieldName", settings.idField);
  setting("DataFieldName", settings.dataField);
  if (!ReadSessionSetting(ini, "IdentityQuery", settings.identityQuery))
    settings.identityQuery = "SELECT @@IDENTITY FROM " + settings.table;
  return true;
}

std::string ConnectionPassword(std::string_view connection) {
  size_t at = 0;
  while (at < connection.size()) {
    const size_t equals = connection.find('=', at);
    if (equals == std::string_view::npos) break;
    const std::string key =
        platform::UpperCase(std::string(Trim(connection.substr(at, equals - at))));
    size_t start = connection.find_first_not_of(' ', equals + 1);
    if (start == std::string_view::npos) start = connection.size();
    std::string_view value;
    size_t next;
    if (start < connection.size() && connection[start] == '{') {
      // A braced value may hold ";".
      const size_t close = connection.find('}', start + 1);
      value = connection.substr(
          start + 1, close == std::string_view::npos ? std::string_view::npos : close - start - 1);
      next = close == std::string_view::npos ? close : connection.find(';', close);
    } else {
      next = connection.find(';', start);
      value = Trim(connection.substr(start, next == std::string_view::npos ? next : next - start));
    }
    if (key == "PWD" || key == "PASSWORD") return std::string(value);
    if (next == std::string_view::npos) break;
    at = next + 1;
  }
  return {};
}

std::string MaskPassword(std::string text, std::string_view password) {
  if (password.empty()) return text;
  for (size_t at = text.find(password); at != std::string::npos; at = text.find(password, at + 3))
    text.replace(at, password.size(), kSessionPlaceholder);
  return text;
}

int32_t InsertSession(tKqinstance& kq, const SessionSettings& s) {
  const char* method = "StartSession";
  const std::string insert = "INSERT INTO " + s.table + " (" + s.dataField + ") VALUES ( '' )";
  CheckLength(insert, method);
  CheckLength(s.identityQuery, method);
  std::lock_guard lock(InsertMutex());
  // The row counts only once its id is known: a failed identity query, or a
  // process that dies before it, leaves no row that no session names.
  Connection c(kq, s, method, true);
  c.ExecDirect(insert, "inserting the session's row");
  c.api().SQLFreeStmt(c.stmt(), SQL_CLOSE);
  c.ForwardOnly();
  c.ExecDirect(s.identityQuery, "asking for the session's id");
  const SQLRETURN fetched = c.api().SQLFetch ? c.api().SQLFetch(c.stmt()) : SQL_ERROR;
  SQLINTEGER id = 0;
  SQLLEN indicator = SQL_NULL_DATA;
  if (!SQL_SUCCEEDED(fetched) || !c.api().SQLGetData ||
      !SQL_SUCCEEDED(c.api().SQLGetData(c.stmt(), 1, SQL_C_LONG, &id, sizeof id, &indicator)) ||
      indicator == SQL_NULL_DATA)
    c.Fail("Error getting result from DB", "reading the session's id");
  c.api().SQLFreeStmt(c.stmt(), SQL_CLOSE);
  c.Commit("committing the session's row");
  return id;
}

void DeleteSession(tKqinstance& kq, const SessionSettings& s, int32_t id) {
  const char* method = "EndSession";
  const std::string sql = "DELETE FROM " + s.table + Where(s, id);
  CheckLength(sql, method);
  Connection c(kq, s, method);
  c.ExecDirect(sql, "deleting the session's row");
  SQLLEN deleted = 0;
  if (!c.api().SQLRowCount || !SQL_SUCCEEDED(c.api().SQLRowCount(c.stmt(), &deleted)))
    c.Fail("", "counting the rows the deletion removed");
  // Ending a session that never was (or has ended) is the caller's mistake,
  // not a success.
  if (deleted == 0)
    throw SessionError(std::string(method) + ": session " + std::to_string(id) +
                       " has no row: it was never started or has ended");
  c.Commit("committing the deletion");
}

std::optional<StoredSessionLog> ReadSessionRow(tKqinstance& kq, const SessionSettings& s,
                                               int32_t id) {
  const char* method = "StartTransaction";
  const std::string sql = "SELECT " + s.dataField + " FROM " + s.table + Where(s, id);
  CheckLength(sql, method);
  Connection c(kq, s, method);
  c.ExecDirect(sql, "reading the session's row");
  const SQLRETURN fetched = c.api().SQLFetch ? c.api().SQLFetch(c.stmt()) : SQL_ERROR;
  if (fetched == SQL_NO_DATA) return std::nullopt;
  if (!SQL_SUCCEEDED(fetched)) c.Fail("", "reading the session's row");
  StoredSessionLog stored;
  // As UTF-16, which the driver converts from the database's encoding; the
  // log is engine text, and a character it cannot hold is refused by name.
  char32_t refused = 0;
  bool longer = false;
  switch (
      kb::OdbcGetText(c.api(), c.stmt(), 1, kStateLogEncodedMax, stored.text, refused, &longer)) {
    case kb::OdbcTextRead::kNull:
      stored.null = true;
      break;
    case kb::OdbcTextRead::kRefused:
      c.Fail("", "reading the session's state log",
             "the stored text holds " + kb::OdbcRefusedText(refused));
    case kb::OdbcTextRead::kFailed:
      c.Fail("", "reading the session's state log");
    case kb::OdbcTextRead::kText:
      if (longer) c.Fail("", "reading the session's state log");
      break;
  }
  return stored;
}

std::string SessionLogText(const StoredSessionLog& stored) {
  return std::string(Trim(stored.text));
}

std::string ReadSessionLog(tKqinstance& kq, const SessionSettings& s, int32_t id) {
  const std::optional<StoredSessionLog> stored = ReadSessionRow(kq, s, id);
  return stored ? SessionLogText(*stored) : std::string();
}

void StoreSessionLog(tKqinstance& kq, const SessionSettings& s, int32_t id, const std::string& log,
                     const StoredSessionLog& base) {
  const char* method = "EndTransaction";
  // The condition is the state the transaction started from, so two hosts
  // that serve one session at once cannot both store: the database checks
  // and writes the row in one statement.
  const std::string sql = "UPDATE " + s.table + " SET " + s.dataField + " = ?" + Where(s, id) +
                          " AND ( " + s.dataField + (base.null ? " IS NULL )" : " = ? )");
  const std::string exists = "SELECT " + s.idField + " FROM " + s.table + Where(s, id);
  CheckLength(sql, method);
  CheckLength(exists, method);
  Connection c(kq, s, method);
  std::string prepared = sql;
  if (!c.api().SQLPrepare || !SQL_SUCCEEDED(c.api().SQLPrepare(
                                 c.stmt(), reinterpret_cast<SQLCHAR*>(prepared.data()), SQL_NTS)))
    c.Fail("Error preparing stmt", "preparing the update");
  // The log and the state it replaces, as UTF-16 (the driver converts them
  // to the database's encoding), alive until the statement ran.
  const std::string* texts[2] = {&log, &base.text};
  std::u16string buffers[2];
  SQLLEN lengths[2] = {};
  for (SQLUSMALLINT i = 0; i < (base.null ? 1 : 2); ++i)
    if (!SQL_SUCCEEDED(
            kb::OdbcSetTextParam(c.api(), c.stmt(), i + 1, *texts[i], buffers[i], lengths[i]))) {
      c.LogOdbcError();
      c.Fail("Error calling SetParam", "binding the state log");
    }
  // Only a statement that ran has stored the log; a request for more data
  // means it did not.
  if (!c.api().SQLExecute || !SQL_SUCCEEDED(c.api().SQLExecute(c.stmt())))
    c.Fail("SQL error \"" + sql + "\"", "storing the state log");
  SQLLEN changed = 0;
  if (!c.api().SQLRowCount || !SQL_SUCCEEDED(c.api().SQLRowCount(c.stmt(), &changed)))
    c.Fail("", "counting the rows the update changed");
  if (changed > 0) {
    c.Commit("committing the state log");
    return;
  }
  // Nothing was written; which of the two reasons holds is only for the
  // message.
  c.api().SQLFreeStmt(c.stmt(), SQL_CLOSE);
  c.api().SQLFreeStmt(c.stmt(), SQL_RESET_PARAMS);
  c.ForwardOnly();
  c.ExecDirect(exists, "looking for the session's row");
  const std::string session = "session " + std::to_string(id);
  const SQLRETURN found = c.api().SQLFetch ? c.api().SQLFetch(c.stmt()) : SQL_ERROR;
  if (!SQL_SUCCEEDED(found) && found != SQL_NO_DATA) c.Fail("", "looking for the session's row");
  if (found == SQL_NO_DATA)
    throw SessionError(std::string(method) + ": " + session +
                       " has no row: it was never started or has ended");
  throw SessionError(std::string(method) + ": another request stored " + session +
                     " after this transaction started; this request's state was not stored");
}

}  // namespace kq::com

namespace kq::com::testing {

ScopedSessionSettingsFile::ScopedSessionSettingsFile(std::string path)
    : scope_(FakeSettingsPath(), std::move(path)) {}

}  // namespace kq::com::testing
