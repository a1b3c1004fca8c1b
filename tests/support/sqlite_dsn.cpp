#include "tests/support/sqlite_dsn.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

// unixODBC and the SQLite driver keep some allocations (configuration
// caches) for the life of the process; they are not the engine's.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libodbc.so\nleak:libodbcinst.so\nleak:libsqlite3odbc\n";
}

namespace kq::testing {

namespace {

constexpr char kDriver[] = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

struct Dsn {
  TempDir dir;
  std::string why;  // empty when usable
  Dsn() {
    if (!std::filesystem::exists(kDriver)) {
      why = "run scripts/setup.sh: no SQLite ODBC driver";
      return;
    }
    // Kept loaded for the life of the process, so that the leak report can
    // name them.
    if (!dlopen("libodbc.so.2", RTLD_NOW) || !dlopen("libodbcinst.so.2", RTLD_NOW)) {
      why = "run scripts/setup.sh: unixODBC is missing";
      return;
    }
    dlopen(kDriver, RTLD_NOW);
    dir.Write("odbcinst.ini", std::string("[KqSQLite3]\nDriver=") + kDriver + "\n");
    dir.Write("odbc.ini", std::string("[") + kSqliteDsn +
                              "]\nDriver=KqSQLite3\nDatabase=" + dir.File("test.db") + "\n");
    setenv("ODBCSYSINI", dir.path().c_str(), 1);
    setenv("ODBCINI", dir.File("odbc.ini").c_str(), 1);
  }
};

Dsn& TheDsn() {
  static Dsn dsn;
  return dsn;
}

}  // namespace

bool SqliteDsnAvailable(std::string& why) {
  why = TheDsn().why;
  return why.empty();
}

std::string SqliteDsnDatabase() {
  return TheDsn().dir.File("test.db");
}

void FreshDatabase() {
  std::error_code ec;
  std::filesystem::remove(SqliteDsnDatabase(), ec);
}

}  // namespace kq::testing
