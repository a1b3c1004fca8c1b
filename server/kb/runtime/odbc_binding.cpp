#include "server/kb/runtime/odbc_binding.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/native_calls.h"
#include "platform/text_encoding.h"
#include "server/kb/runtime/odbc_api.h"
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

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC's SQLWCHAR is UTF-16");

std::string OdbcNarrowText(std::string_view engineText) {
  return platform::Cp1252ToUtf8(engineText);
}

SQLRETURN OdbcExecDirectText(const OdbcApi& api, SQLHSTMT stmt, std::string_view sql) {
  if (!api.SQLExecDirect) return SQL_ERROR;
  std::string text = OdbcNarrowText(sql);
  return api.SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(text.data()),
                           static_cast<SQLINTEGER>(text.size()));
}

SQLRETURN OdbcSetTextParam(const OdbcApi& api, SQLHSTMT stmt, SQLUSMALLINT number,
                           std::string_view text, std::u16string& wide, SQLLEN& length) {
  if (!api.SQLSetParam) return SQL_ERROR;
  platform::StringToWide(text, wide);
  length = static_cast<SQLLEN>(wide.size() * sizeof(char16_t));
  // The column size counts characters; a driver may refuse 0 for an empty
  // text.
  return api.SQLSetParam(stmt, number, SQL_C_WCHAR, SQL_WLONGVARCHAR,
                         std::max<SQLULEN>(wide.size(), 1), 0, wide.data(), &length);
}

namespace {
OdbcTextRead ToEngine(std::u16string_view wide, std::string& text, char32_t& refused) {
  return platform::WideToEngineText(wide, text, refused) ? OdbcTextRead::kText
                                                         : OdbcTextRead::kRefused;
}
}  // namespace

OdbcTextRead OdbcGetText(const OdbcApi& api, SQLHSTMT stmt, SQLUSMALLINT column, size_t limit,
                         std::string& text, char32_t& refused, bool* longer) {
  text.clear();
  refused = 0;
  if (longer) *longer = false;
  if (!api.SQLGetData) return OdbcTextRead::kFailed;
  std::u16string wide;
  // A part of the value at a time: its length is known only once read.
  std::u16string chunk(std::min<size_t>(limit + 1, 4096), u'\0');
  const auto bytes = static_cast<SQLLEN>(chunk.size() * sizeof(char16_t));
  for (;;) {
    SQLLEN indicator = 0;
    const SQLRETURN rc = api.SQLGetData(stmt, column, SQL_C_WCHAR, chunk.data(), bytes, &indicator);
    if (rc == SQL_NO_DATA) break;  // the whole value was read
    if (!SQL_SUCCEEDED(rc)) return OdbcTextRead::kFailed;
    if (indicator == SQL_NULL_DATA) return OdbcTextRead::kNull;
    // A part that fills the buffer ends with the terminator.
    const size_t got = indicator == SQL_NO_TOTAL || indicator < 0 || indicator >= bytes
                           ? chunk.size() - 1
                           : static_cast<size_t>(indicator) / sizeof(char16_t);
    wide.append(chunk.data(), got);
    if (wide.size() >= limit) {
      if (longer) *longer = wide.size() > limit || rc == SQL_SUCCESS_WITH_INFO;
      if (wide.size() > limit) wide.resize(limit);
      if (!wide.empty() && wide.back() >= 0xD800 && wide.back() <= 0xDBFF) wide.pop_back();
      break;
    }
    if (rc == SQL_SUCCESS) break;
  }
  return ToEngine(wide, text, refused);
}

OdbcTextRead OdbcBoundText(const char16_t* buffer, size_t units, SQLLEN indicator,
                           std::string& text, char32_t& refused) {
  text.clear();
  refused = 0;
  if (indicator == SQL_NULL_DATA) return OdbcTextRead::kNull;
  const size_t whole = units - 1;
  size_t length = 0;
  if (indicator == SQL_NO_TOTAL ||
      indicator / static_cast<SQLLEN>(sizeof(char16_t)) > static_cast<SQLLEN>(whole))
    length = whole;  // cut to what the buffer holds
  else if (indicator > 0)
    length = static_cast<size_t>(indicator) / sizeof(char16_t);
  std::u16string_view wide(buffer, length);
  if (length == whole && !wide.empty() && wide.back() >= 0xD800 && wide.back() <= 0xDBFF)
    wide.remove_suffix(1);  // half a character cut by the buffer's end
  return ToEngine(wide, text, refused);
}

std::string OdbcMessageText(const SQLCHAR* message, size_t size) {
  const char* text = reinterpret_cast<const char*>(message);
  return platform::MessageTextToEngine(std::string_view(text, strnlen(text, size)));
}

std::string OdbcRefusedText(char32_t refused) {
  return platform::CharacterName(refused) + ", which has no Windows-1252 form";
}

}  // namespace kq::kb
