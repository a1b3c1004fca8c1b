#include "server/kb/runtime/odbc_binding.h"

#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/native_calls.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/store/app_options.h"

namespace kq::kb {

const std::array<const char*, kOdbcCoreCount> kOdbcCoreNames = {
    "SQLAllocConnect",  "SQLAllocEnv",      "SQLAllocStmt",     "SQLBindCol",     "SQLCancel",
    "SQLColAttributes", "SQLConnect",       "SQLDescribeCol",   "SQLDisconnect",  "SQLError",
    "SQLExecDirect",    "SQLExecute",       "SQLFetch",         "SQLFreeConnect", "SQLFreeEnv",
    "SQLFreeStmt",      "SQLGetCursorName", "SQLNumResultCols", "SQLPrepare",     "SQLRowCount",
    "SQLSetCursorName", "SQLSetParam",      "SQLTransact"};

const std::array<const char*, kOdbcExtCount> kOdbcExtNames = {
    "SQLColumns",          "SQLDriverConnect",    "SQLGetConnectOption", "SQLGetData",
    "SQLGetFunctions",     "SQLGetInfo",          "SQLGetStmtOption",    "SQLGetTypeInfo",
    "SQLParamData",        "SQLPutData",          "SQLSetConnectOption", "SQLSetStmtOption",
    "SQLSpecialColumns",   "SQLStatistics",       "SQLTables",           "SQLBrowseConnect",
    "SQLColumnPrivileges", "SQLDataSources",      "SQLDescribeParam",    "SQLExtendedFetch",
    "SQLForeignKeys",      "SQLMoreResults",      "SQLNativeSql",        "SQLNumParams",
    "SQLParamOptions",     "SQLPrimaryKeys",      "SQLProcedureColumns", "SQLProcedures",
    "SQLSetPos",           "SQLSetScrollOptions", "SQLTablePrivileges"};

namespace {
std::mutex g_mutex;
std::string g_libraryName;  // empty: not chosen yet
// Driver managers loaded so far, by name, shared by every server object and
// never closed: a host creating and releasing one object per user would
// otherwise map, relocate and unmap the library and its dependencies each
// time, which cost more than a short consultation and serialised the
// objects on the loader's lock. Guarded by g_mutex.
std::map<std::string, void*> g_loaded;
// Why the last try to load each library failed, by name. Guarded by g_mutex.
std::map<std::string, std::string> g_failures;

void* LoadDriverManager() {
  const std::string name = OdbcLibraryName();
  std::lock_guard lock(g_mutex);
  void*& library = g_loaded[name];
  // A library that failed to load is tried again by the next object.
  if (!library) {
    // A setting that names a FIFO or a device is refused, never waited on.
    std::string why;
    library = platform::OpenSharedLibrary(name, &why);
    if (library)
      g_failures.erase(name);
    else
      g_failures[name] = why;
  }
  return library;
}

template <size_t N>
void Lookup(void* library, const std::array<const char*, N>& names, std::array<void*, N>& entries) {
  for (size_t i = 0; i < N; ++i) entries[i] = library ? dlsym(library, names[i]) : nullptr;
}
}  // namespace

void SetOdbcLibraryName(std::string name) {
  std::lock_guard lock(g_mutex);
  g_libraryName = std::move(name);
}

std::string OdbcLibraryName() {
  std::lock_guard lock(g_mutex);
  if (!g_libraryName.empty()) return g_libraryName;
  if (const char* env = std::getenv("KQ_ODBC_LIBRARY"); env && *env) return env;
  return "libodbc.so.2";
}

std::string OdbcUnavailableText() {
  const std::string name = OdbcLibraryName();
  std::string text = "the ODBC driver manager " + name + " is not available";
  std::lock_guard lock(g_mutex);
  if (auto it = g_failures.find(name); it != g_failures.end()) text += " (" + it->second + ")";
  return text;
}

void ResetDatabaseState(tKqinstance& kq) {
  Database(kq).odbcCompletion = kOdbcCompleteRequired;
}

void ApplyDatabaseOptions(tKqinstance& kq) {
  if (const tAppOption* silent =
          FindAppOption(AppFile(kq).header.options, kOptSilentODBCconnections))
    Database(kq).odbcCompletion = GetOptionBoolean(*silent) ? kOdbcNoPrompt : kOdbcCompleteRequired;
}

void ChainOdbcBinding(tKqinstance& to, const tKqinstance& from) {
  Odbc(to) = Odbc(from);
}

void BindOdbc(tKqinstance& kq) {
  OdbcBinding& b = Odbc(kq);
  if (!b.odbcLibrary) b.odbcLibrary = LoadDriverManager();
  Lookup(b.odbcLibrary, kOdbcCoreNames, b.odbcCore);
}

void BindOdbcExtensions(tKqinstance& kq) {
  OdbcBinding& b = Odbc(kq);
  Lookup(b.odbcLibrary, kOdbcExtNames, b.odbcExt);
}

void UnbindOdbc(tKqinstance& kq) {
  // The library itself stays loaded for the next object (see g_loaded).
  Odbc(kq) = OdbcBinding{};
}

}  // namespace kq::kb
