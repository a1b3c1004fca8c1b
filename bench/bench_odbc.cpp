// Executing a query and fetching 10,000 SQLite rows of three columns: through
// ODBCEXECSQL and ODBCGETRESULT into procedure variables, and through plain
// ODBC calls (bound text columns) on the same data source in the same run.
#include <benchmark/benchmark.h>

#include <string>

#include "server/commands/command_router.h"
#include "server/commands/lock_and_odbc_commands.h"
#include "server/commands/odbc_connections.h"
#include "server/kb/runtime/odbc_api.h"
#include "server/kb/runtime/odbc_binding.h"
#include "server/kb/values/local_variables.h"
#include "server/proclang/proc_context.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/sqlite_dsn.h"

namespace {

using namespace kq;

// Sets both how many rows the constructor inserts and how many each benchmark must fetch.
constexpr int kRows = 10000;
// The column order is relied on twice: by the variables named after `found` in
// BM_OdbcThroughCommands and by the three buffers in BM_OdbcPlainCalls.
constexpr char kQuery[] = "SELECT n, price, name FROM rows";

struct Setup {
  kq::testing::LoadedApplication app{kq::testing::ItemTableApplication()};
  kb::tVariableList variables = nullptr;
  proclang::tProcContext context;
  bool ok = false;

  // Each early end leaves `ok` false, which both benchmarks answer by skipping.
  Setup() {
    std::string why;
    if (!kq::testing::SqliteDsnAvailable(why)) return;
    kq::testing::FreshDatabase();
    kb::BindOdbc(app.kq());
    kb::BindOdbcExtensions(app.kq());
    for (const char* name : {"c", "found", "n", "price"})
      kb::AddVariable(variables, name, kb::kVarNumber);
    kb::AddVariable(variables, "name", kb::kVarText);
    proclang::InitProcContext(context, kb::TItemId{});
    context.variables = variables;
    // The chain stops at the first failure: connecting fills c, which the other two commands name,
    // and the table must exist before rows go in. The recursive query counts i from 1 to kRows, so
    // row 10000 gets price 2500 and name "part 10000". Quotes are doubled because the statement
    // itself stands inside a quoted argument.
    ok = Run(commands::OdbcConnectCommand, "'KqTest', '', '', c") &&
         Run(commands::OdbcExecSqlCommand,
             "c, 'CREATE TABLE rows (n INTEGER, price REAL, name TEXT)'") &&
         Run(commands::OdbcExecSqlCommand,
             "c, 'WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " +
                 std::to_string(kRows) +
                 ") INSERT INTO rows SELECT i, i * 0.25, ''part '' || i FROM k'");
  }
  // The body runs before the members are destroyed, so the application is still there to
  // disconnect from and to free the list with.
  ~Setup() {
    commands::DisconnectAllOdbc(app.kq());
    kb::FreeVariableList(app.kq(), variables);
  }
  // Calls a command handler as a procedure would, with its argument text and a 16-bit length,
  // which limits the text to 65,535 characters. Only success or failure is passed on; the error
  // details are dropped.
  bool Run(commands::TCommandHandler handler, const std::string& arguments) {
    kb::tError error;
    return handler(app.kq(), arguments.data(), static_cast<uint16_t>(arguments.size()), context,
                   error);
  }
  // Valid only after the constructor has added the variable "found".
  double Found() {
    kb::tLocalVariable* v = nullptr;
    kb::FindVariable(variables, "found", v);
    return v->number;
  }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

void BM_OdbcThroughCommands(benchmark::State& state) {
  Setup& s = TheSetup();
  if (!s.ok) {
    state.SkipWithError("no SQLite data source");
    return;
  }
  const std::string exec = std::string("c, '") + kQuery + "'";
  for (auto _ : state) {
    s.Run(commands::OdbcExecSqlCommand, exec);
    int rows = 0;
    // A round takes one call more than there are rows: the last one succeeds but leaves `found`
    // other than 1. A failing call ends the loop too, and the row count then shows it.
    while (s.Run(commands::OdbcGetResultCommand, "c, found, n, price, name") && s.Found() == 1)
      ++rows;
    if (rows != kRows) state.SkipWithError("wrong row count");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_OdbcThroughCommands)->Unit(benchmark::kMillisecond);

void BM_OdbcPlainCalls(benchmark::State& state) {
  Setup& s = TheSetup();
  if (!s.ok) {
    state.SkipWithError("no SQLite data source");
    return;
  }
  const kb::OdbcApi api = kb::OdbcEntryPoints(s.app.kq());
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = nullptr;
  // Each handle is allocated from the one before, and the statement needs an open connection, so
  // this order is fixed; the release at the end runs backwards.
  api.SQLAllocEnv(&env);
  api.SQLAllocConnect(env, &dbc);
  SQLCHAR out[513];
  SQLSMALLINT outLength = 0;
  api.SQLDriverConnect(dbc, nullptr, (SQLCHAR*)"DSN=KqTest", SQL_NTS, out, sizeof out, &outLength,
                       SQL_DRIVER_NOPROMPT);
  api.SQLAllocStmt(dbc, &stmt);
  static char buffers[3][256];
  SQLLEN lengths[3];
  for (auto _ : state) {
    // Closes the cursor left by the previous round, without which the statement could not be
    // executed again. In the first round there is none and the call has no effect.
    api.SQLFreeStmt(stmt, SQL_CLOSE);
    api.SQLExecDirect(stmt, (SQLCHAR*)kQuery, SQL_NTS);
    // ODBC numbers result columns from 1, hence i + 1: buffers[0] receives n, buffers[1] price and
    // buffers[2] name.
    for (SQLUSMALLINT i = 0; i < 3; ++i)
      api.SQLBindCol(stmt, i + 1, SQL_C_CHAR, buffers[i], sizeof buffers[i], &lengths[i]);
    int rows = 0;
    while (SQL_SUCCEEDED(api.SQLFetch(stmt))) {
      benchmark::DoNotOptimize(buffers);
      ++rows;
    }
    if (rows != kRows) state.SkipWithError("wrong row count");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  api.SQLFreeStmt(stmt, SQL_DROP);
  api.SQLDisconnect(dbc);
  api.SQLFreeConnect(dbc);
  api.SQLFreeEnv(env);
}
BENCHMARK(BM_OdbcPlainCalls)->Unit(benchmark::kMillisecond);

}  // namespace
