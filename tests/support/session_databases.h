// The databases the session store's tests and benchmark run on: the SQLite
// data source of sqlite_dsn.h, always there once scripts/setup.sh ran, and a
// PostgreSQL server when $KQ_TEST_POSTGRES holds an ODBC connection string to
// one (scripts/test.sh starts a private cluster and sets it). Each user makes
// a table of its own, so that test programs running side by side on one
// server never meet.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kq {
struct tKqinstance;
}

namespace kq::testing {

enum class SessionBackend { kSqlite, kPostgres };

struct SessionDatabase {
  SessionBackend backend = SessionBackend::kSqlite;
  std::string name;        // "SQLite", "PostgreSQL": for test names and reports
  std::string connection;  // the ODBC connection string
  // The statement that names the id of the row just inserted.
  std::string identityQuery;
  // Column definitions of an id that the database assigns, the first the
  // one the tests use.
  std::vector<std::string> idColumns;
};

// The backend's database, or false with the reason to skip. For SQLite the
// database file starts empty.
bool OpenSessionDatabase(SessionBackend backend, SessionDatabase& db, std::string& why);

// A table name no other process or earlier call of this process uses.
std::string UniqueSessionTable(const std::string& stem);

// "CREATE TABLE" for a session table with the id column "Id" and the text
// column "Data".
std::string CreateSessionTable(const SessionDatabase& db, const std::string& table);

// The settings file's text for `table`, its columns "Id" and "Data"; the
// database's identity query unless `identityQuery` gives another.
std::string SessionSettingsText(const SessionDatabase& db, const std::string& table,
                                const std::string& identityQuery = "");

// An SQL expression for the hex of the UTF-8 bytes the database holds for
// the text `column` ("C3A9" for "é"), upper case.
std::string Utf8HexOf(const SessionDatabase& db, const std::string& column);

// One connection of a test, through the ODBC entry points bound into a
// record; with `autocommit` false its statements stay in one transaction
// until Commit or Rollback (a rollback also when it closes).
class TestConnection {
 public:
  TestConnection(kq::tKqinstance& kq, const std::string& connection, bool autocommit = true);
  ~TestConnection();
  TestConnection(const TestConnection&) = delete;
  TestConnection& operator=(const TestConnection&) = delete;

  // Empty when connected; otherwise the driver's message.
  const std::string& error() const { return error_; }
  // Runs the statement with its `?` parameters bound to `texts`; false with
  // error() at a failure. A statement that finds no row to change succeeds.
  bool Run(const std::string& sql, const std::vector<std::string>& texts = {});
  // The first column of the first row as text; `found` false when there is
  // no row, and the text is "NULL" for an SQL NULL.
  bool Query(const std::string& sql, const std::vector<std::string>& texts, std::string& value,
             bool* found = nullptr);
  bool Commit();
  bool Rollback();

 private:
  struct Handles;
  std::unique_ptr<Handles> h_;
  std::string error_;
};

}  // namespace kq::testing
