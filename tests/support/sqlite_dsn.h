// A real ODBC data source for the tests: the SQLite ODBC driver registered
// in a temporary odbcinst.ini, and the data source "KqTest" in a temporary
// odbc.ini naming a database file in the same folder; the environment of the
// process points unixODBC at both. Set up once per process (unixODBC reads
// the files by the environment's names); each test starts from an empty
// database with FreshDatabase.
#pragma once

#include <string>
#include <vector>

namespace kq {
struct tKqinstance;
}

namespace kq::testing {

inline constexpr char kSqliteDsn[] = "KqTest";
// The same database under a name with an accent, as odbc.ini holds it
// (UTF-8); here in engine text (Windows-1252).
inline constexpr char kSqliteAccentedDsn[] = "KqT\xE9st";

// False (with the reason) when the driver or the driver manager is missing:
// tests then skip with that reason (scripts/setup.sh installs both).
bool SqliteDsnAvailable(std::string& why);

// The database file behind "KqTest".
std::string SqliteDsnDatabase();

// Deletes the database file, so that the next connection creates it empty.
// No connection may be open.
void FreshDatabase();

// Runs the statements on "KqTest" through the ODBC entry points bound into
// the record, on a connection of its own; false with the driver's message
// at the first that fails.
bool RunSql(kq::tKqinstance& kq, const std::vector<std::string>& statements, std::string& error);

}  // namespace kq::testing
