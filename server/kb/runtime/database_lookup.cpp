#include "server/kb/runtime/database_lookup.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/calendar.h"
#include "platform/notifier.h"
#include "platform/text_case.h"
#include "server/kb/items/item_table.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/model/case_table.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_object.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/runtime/odbc_api.h"
#include "server/kb/runtime/odbc_text.h"
#include "server/kb/store/db_table.h"
#include "server/kb/store/error_log.h"

namespace kq::kb {

namespace {

// Characters of the buffer each column is read into, the terminator
// included.
constexpr size_t kColumnBuffer = 255;
// Day numbers count from 30 December 1899, 25569 days before 1970.
constexpr int64_t kUnixEpochDay = 25569;

// A failure that ends a lookup. `detail` holds the driver's diagnostic (the
// password hidden) for the error log; the message is the engine's own.
class LookupError : public std::runtime_error {
 public:
  explicit LookupError(const std::string& message, std::string detail = {})
      : std::runtime_error(message), detail_(std::move(detail)) {}
  const std::string& detail() const { return detail_; }

 private:
  std::string detail_;
};

bool Succeeded(SQLRETURN rc) {
  return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// Why a column could not be read, when it holds a character that engine
// text cannot: the row's text is never stored with another in its place.
std::string RefusedDetail(char32_t refused) {
  return refused ? "the database text holds " + OdbcRefusedText(refused) : std::string();
}

void ShowMessage(const std::string& text) {
  platform::CurrentNotifier().MessageBox(text, "", platform::MB_OK);
}

// One read-only, forward-only statement on its own connection; every handle
// is released when the session ends, whichever way it ends.
class LookupSession {
 public:
  LookupSession(tKqinstance& kq, const TDBTable& table)
      : api_(OdbcEntryPoints(kq)), password_(OdbcConnectionPassword(table.connection)) {}
  ~LookupSession() { Release(); }
  LookupSession(const LookupSession&) = delete;
  LookupSession& operator=(const LookupSession&) = delete;

  // `showError`: the driver's diagnostic is shown in a message box too.
  void Connect(const std::string& connectionText, SQLUSMALLINT mode, bool showError) {
    if (!api_.SQLAllocEnv || !api_.SQLAllocConnect || !api_.SQLFreeEnv || !api_.SQLFreeConnect ||
        api_.SQLAllocEnv(&env_) != SQL_SUCCESS) {
      env_ = nullptr;
      throw LookupError("Error allocating environment", OdbcUnavailableText());
    }
    if (api_.SQLAllocConnect(env_, &dbc_) != SQL_SUCCESS) {
      dbc_ = nullptr;
      throw LookupError("Error allocating connection", Diagnostic());
    }
    if (!api_.SQLDriverConnect || !api_.SQLDisconnect) throw LookupError("Error connecting");
    // Writable and terminated, as the driver manager wants it; UTF-8, as its
    // files and the drivers name data sources.
    std::string text = OdbcNarrowText(connectionText);
    SQLCHAR completed[512];
    SQLSMALLINT completedLength = 0;
    auto connect = [&](SQLUSMALLINT m) {
      return DriverConnectAlone(api_, dbc_, text, completed, sizeof completed, &completedLength, m);
    };
    SQLRETURN rc = connect(mode);
    // No window exists to prompt in: a driver manager that refuses to
    // complete without one gets the text as it is, without prompting.
    if (!Succeeded(rc) && mode != SQL_DRIVER_NOPROMPT) rc = connect(SQL_DRIVER_NOPROMPT);
    if (!Succeeded(rc)) {
      const std::string diagnostic = Diagnostic();
      if (showError) ShowMessage(diagnostic);
      throw LookupError("Error connecting", diagnostic);
    }
    connected_ = true;
    if (api_.SQLSetConnectOption)
      api_.SQLSetConnectOption(dbc_, SQL_ACCESS_MODE, SQL_MODE_READ_ONLY);
    if (!api_.SQLAllocStmt || !api_.SQLFreeStmt || api_.SQLAllocStmt(dbc_, &stmt_) != SQL_SUCCESS) {
      stmt_ = nullptr;
      throw LookupError("Error allocating statement", Diagnostic());
    }
    // Drivers that cannot set these keep their defaults, which read as well.
    if (api_.SQLSetScrollOptions)
      api_.SQLSetScrollOptions(stmt_, SQL_CONCUR_READ_ONLY, SQL_SCROLL_FORWARD_ONLY, 1);
  }

  void Execute(const std::string& sql, const std::string& failure) {
    if (!api_.SQLExecDirect || !api_.SQLFetch || !api_.SQLGetData ||
        !Succeeded(OdbcExecDirectText(api_, stmt_, sql)))
      throw LookupError(failure, Diagnostic());
  }

  bool Fetch() { return Succeeded(api_.SQLFetch(stmt_)); }

  // The trimmed text of a column of the current row (what the buffer holds,
  // up to a NUL); a null reads as "". False when it cannot be read; a
  // character with no Windows-1252 form is named in `refused`.
  bool Column(SQLUSMALLINT column, std::string& text, char32_t& refused) {
    // Text for every column: a driver's own conversion of a numeric column
    // would hand binary bytes to a text. UTF-16, which the driver converts
    // from the database's encoding.
    switch (OdbcGetText(api_, stmt_, column, kColumnBuffer - 1, text, refused)) {
      case OdbcTextRead::kText:
        text.resize(strnlen(text.data(), text.size()));
        text = std::string(TrimBlanks(text));
        return true;
      case OdbcTextRead::kNull:
        return true;
      default:
        return false;
    }
  }

  // Unbinds and closes the cursor; the handles go with the session.
  void Finish() {
    api_.SQLFreeStmt(stmt_, SQL_UNBIND);
    api_.SQLFreeStmt(stmt_, SQL_CLOSE);
  }

 private:
  // The driver's state, message and native error, as the message box shows
  // them; the password never appears in it.
  std::string Diagnostic() {
    if (!api_.SQLError) return {};
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[SQL_MAX_MESSAGE_LENGTH] = {};
    SQLSMALLINT length = 0;
    if (!Succeeded(
            api_.SQLError(env_, dbc_, stmt_, state, &native, message, sizeof message, &length)))
      return {};
    std::string text(reinterpret_cast<char*>(state), strnlen(reinterpret_cast<char*>(state), 5));
    text += " : ";
    text += OdbcMessageText(message, sizeof message - 1);
    text += " : " + std::to_string(native);
    HideOdbcPassword(text, password_);
    return text;
  }

  void Release() {
    if (stmt_) api_.SQLFreeStmt(stmt_, SQL_DROP);
    if (dbc_) {
      if (connected_) api_.SQLDisconnect(dbc_);
      api_.SQLFreeConnect(dbc_);
    }
    if (env_) api_.SQLFreeEnv(env_);
    stmt_ = dbc_ = env_ = nullptr;
  }

  const OdbcApi api_;
  const std::string password_;
  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  SQLHSTMT stmt_ = nullptr;
  bool connected_ = false;
};

void AppendQuoted(std::string& text, const TDBTable& table, std::string_view name) {
  // A quote byte of 0 means none: written, it would end the statement early.
  if (table.quoteOpen) text += static_cast<char>(table.quoteOpen);
  text += name;
  if (table.quoteClose) text += static_cast<char>(table.quoteClose);
}

int64_t DatePart(std::string_view part) {
  part = TrimBlanks(part);
  int64_t n = 0;
  const char* first = part.data();
  const char* last = part.data() + part.size();
  if (first != last && *first == '+') ++first;
  auto [end, ec] = std::from_chars(first, last, n);
  if (part.empty() || ec != std::errc() || end != last || n < -99999 || n > 99999)
    throw std::invalid_argument("'" + std::string(part) + "' is not a valid integer value");
  return n;
}

// The value number of each name, kept as values are appended: the names of a
// large table are not searched row by row.
std::unordered_map<std::string, int32_t> ValueNumbers(TUSCObject& obj) {
  std::unordered_map<std::string, int32_t> numbers;
  for (int32_t n = 1; n <= obj.valueCount; ++n) numbers.emplace(GetUSCValueName(obj, n), n);
  return numbers;
}

// Keeps only the values that a row of the object's own value-id column
// names: the others come back from the table with their new data.
void DeleteValuesNoCaseNames(TUSCObject& obj) {
  int32_t c = 0;
  TCaseColumn* own = FindCaseColumn(obj, MakePropertyColumnId(), &c);
  if (!own || own->cellKind != kValueList) return;
  std::unordered_set<int32_t> named;
  for (int32_t r = 1; r <= obj.rowCount; ++r) {
    TCaseValueCell cell;
    ReadCaseCellValues(obj, c, r, cell);
    named.insert(cell.ids.begin(), cell.ids.end());
  }
  for (int32_t n = obj.valueCount; n >= 1; --n)
    if (!named.count(GetUSCValueId(obj, n))) DeleteUSCValue(obj, n);
}

std::vector<std::string> SplitNames(std::string_view text) {
  std::vector<std::string> names;
  for (size_t at = 0;;) {
    const size_t comma = text.find(',', at);
    std::string_view name =
        TrimBlanks(text.substr(at, comma == std::string_view::npos ? text.npos : comma - at));
    if (!name.empty()) names.emplace_back(name);
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  return names;
}

// Database text carries "." as its decimal point whatever the locale.
bool ParseDatabaseNumber(std::string_view text, double& value) {
  text = TrimBlanks(text);
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  if (first == last) return false;
  auto [end, ec] = std::from_chars(first, last, value);
  return ec == std::errc() && end == last && std::isfinite(value);
}

// Fills cell (c, r) from its text; false when the text does not convert.
bool FillCaseCell(TUSCObject& obj, int32_t c, int32_t r, const std::string& text) {
  if (text.empty() || text == "*") return true;
  TCaseColumn& column = obj.columns[c - 1];
  switch (column.cellKind) {
    case kValueList: {
      TCaseValueCell cell;
      cell.isNull = false;
      for (const std::string& name : SplitNames(text))
        cell.ids.push_back(FindOrAddColumnValue(column, name));
      WriteCaseCellValues(obj, c, r, cell, false);
      return true;
    }
    case kValueNumeric:
    case kValueDate: {
      TCaseNumberCell cell;
      cell.isNull = false;
      cell.compareKind = kCompareEqual;
      if (column.cellKind == kValueNumeric) {
        if (!ParseDatabaseNumber(text, cell.first)) return false;
      } else {
        try {
          if (!ParseShortDate(NormaliseDateText(text), cell.first)) return false;
        } catch (const std::invalid_argument&) {
          return false;
        }
      }
      WriteCaseCellNumber(obj, c, r, cell, false);
      return true;
    }
    default: {
      TCaseFlagCell cell;
      cell.isNull = false;
      cell.value = NormaliseBooleanText(text) == "TRUE" ? 1 : 0;
      WriteCaseCellFlag(obj, c, r, cell, false);
      return true;
    }
  }
}

void AddExampleValueIfMissing(TUSCObject& obj, const std::string& example,
                              std::unordered_map<std::string, int32_t>& numbers) {
  if (numbers.count(example)) return;
  const int32_t n = AddUSCValue(obj, example, -1);
  numbers.emplace(GetUSCValueName(obj, n), n);
  SyncCaseColumnValues(obj, MakePropertyColumnId(), obj);
}

void LogLookupFailure(const TUSCObject& obj, const std::exception& e) {
  std::string line = "Database lookup of " + obj.name + ": " + e.what();
  if (const auto* lookup = dynamic_cast<const LookupError*>(&e);
      lookup && !lookup->detail().empty())
    line += " (" + lookup->detail() + ")";
  line += "; its Live database modes are now Manual";
  try {
    AppendErrorLog(line);
  } catch (const std::exception&) {
    // The log is a courtesy: a full disk does not fail the lookup's result.
  }
}

}  // namespace

std::string BuildWhereClause(const TDBTable& table) {
  const std::string_view condition = TrimBlanks(table.sql);
  if (condition.empty()) return {};
  return " WHERE ( " + std::string(condition) + " )";
}

std::string BuildLookupStatement(const TDBTable& table, const std::vector<std::string>& columns) {
  if (table.completeStatement) return table.sql;
  std::string sql = "SELECT ";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) sql += " , ";
    AppendQuoted(sql, table, columns[i]);
  }
  sql += " FROM ";
  AppendQuoted(sql, table, table.tableName);
  return sql + BuildWhereClause(table);
}

std::string NormaliseDateText(std::string_view text) {
  int64_t year = 2000, month = 1, day = 1;
  const size_t first = text.find('-');
  if (first != std::string_view::npos) {
    year = DatePart(text.substr(0, first));
    std::string_view rest = text.substr(first + 1);
    const size_t second = rest.find('-');
    month = DatePart(rest.substr(0, second));
    std::string_view dayText =
        second == std::string_view::npos ? std::string_view() : TrimBlanks(rest.substr(second + 1));
    day = DatePart(dayText.substr(0, dayText.find(' ')));
  }
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > platform::DaysInMonth(year, static_cast<unsigned>(month)))
    throw std::invalid_argument("'" + std::string(text) + "' is not a valid date");
  return FormatShortDate(static_cast<double>(
      platform::DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
      kUnixEpochDay));
}

std::string NormaliseBooleanText(std::string_view text) {
  const std::string upper = platform::UpperCase(TrimBlanks(text));
  return upper == "0" || upper == "NO" || upper == "FALSE" || upper == "OFF" ? "FALSE" : "TRUE";
}

std::string CaseColumnLabel(tKqinstance& kq, TUSCObject& obj, const TCaseColumn& column) {
  if (IsPropertyColumn(column)) {
    if (column.item.c == 0) return obj.name;
    if (const TUSCProperty* p = FindUSCValueProperty(obj, column.item.c)) return p->name;
  } else {
    TItemRef ref;
    if (FindItemById(kq, column.item, ref))
      if (const TItemEntry* entry = GetItemEntry(kq, ref.item)) return entry->name;
  }
  return column.columnName;
}

int32_t FindOrAddColumnValue(TCaseColumn& column, std::string_view name) {
  const std::string_view stored = name.substr(0, 40);
  for (const TColumnValue& value : column.columnValues)
    if (value.name == stored) return value.id;
  std::unordered_set<int32_t> used;
  for (const TColumnValue& value : column.columnValues) used.insert(value.id);
  int32_t id = 1;
  while (used.count(id)) ++id;
  column.columnValues.push_back(TColumnValue{id, std::string(stored)});
  return id;
}

void AddEnumChoiceIfMissing(TEnumeration& enumeration, std::string_view name) {
  if (name.empty()) return;
  for (const TEnumEntry& entry : enumeration.entries)
    if (entry.name == name) return;
  AddEnumEntry(enumeration, name, 0, 0);
}

int32_t HighestValueId(TUSCObject& obj) {
  int32_t highest = 0;
  for (int32_t n = 1; n <= obj.valueCount; ++n) highest = std::max(highest, GetUSCValueId(obj, n));
  return highest;
}

bool FillInstancesFromDatabase(tKqinstance& kq, TUSCObject& obj, bool atLoad) {
  if (IsEmptyItemId(obj.instanceTable)) return true;
  const TUSCProperty* nameProperty = FindUSCValueProperty(obj, kPropValueName);
  if (!nameProperty || nameProperty->altName.empty()) return false;
  const TDBTable* table = GetDBTableById(kq, obj.instanceTable);
  if (!table) return false;
  if (table->notAtLoad && atLoad) return true;

  DeleteValuesNoCaseNames(obj);

  // The properties that take part, by index: entering enumeration entries
  // changes the properties, not their number.
  std::vector<size_t> parts;
  std::vector<std::string> columns;
  size_t nameColumn = 0;
  for (size_t i = 0; i < obj.valueProps.size(); ++i) {
    if (obj.valueProps[i].altName.empty()) continue;
    if (obj.valueProps[i].id == kPropValueName) nameColumn = parts.size();
    parts.push_back(i);
    columns.push_back(obj.valueProps[i].altName);
  }
  const std::string sql = BuildLookupStatement(*table, columns);
  LookupSession session(kq, *table);
  session.Connect(table->connection, SQL_DRIVER_NOPROMPT, true);
  session.Execute(sql, "Error executing SQL : " + sql);

  std::unordered_map<std::string, int32_t> numbers = ValueNumbers(obj);
  bool firstNew = true;
  std::vector<std::string> texts(parts.size());
  while (session.Fetch()) {
    // Every column in order, as drivers without any-order reads need.
    for (size_t k = 0; k < parts.size(); ++k) {
      char32_t refused = 0;
      if (!session.Column(static_cast<SQLUSMALLINT>(k + 1), texts[k], refused))
        throw LookupError(" Error getting data for propery (" + obj.valueProps[parts[k]].name + ")",
                          RefusedDetail(refused));
    }
    const std::string& name = texts[nameColumn];
    if (name.empty()) continue;
    int32_t n = 0;
    if (auto found = numbers.find(name); found != numbers.end()) {
      n = found->second;
    } else {
      const int32_t id =
          firstNew ? HighestValueId(obj) + 1 : GetUSCValueId(obj, obj.valueCount) + 1;
      firstNew = false;
      n = AddUSCValue(obj, name, id);
      numbers.emplace(GetUSCValueName(obj, n), n);
    }
    for (size_t k = 0; k < parts.size(); ++k) {
      TUSCProperty& p = obj.valueProps[parts[k]];
      std::string text = k == nameColumn ? name : texts[k];
      bool stored = false;
      try {
        if (p.propType == kPropDate)
          text = NormaliseDateText(text);
        else if (p.propType == kPropBoolean)
          text = NormaliseBooleanText(text);
        else if (p.propType == kPropEnum)
          AddEnumChoiceIfMissing(p.enumeration, text);
        stored = SetUSCValueFromText(obj, text, n, p.id);
      } catch (const std::invalid_argument&) {
        // A date that does not convert is one value not stored, as any other.
      }
      if (!stored) ShowMessage("Error setting : " + p.name + " to " + texts[k]);
    }
  }
  session.Finish();
  SyncCaseColumnValues(obj, MakePropertyColumnId(), obj);
  return true;
}

bool FillCasesFromDatabase(tKqinstance& kq, TUSCObject& obj, bool atLoad) {
  if (IsEmptyItemId(obj.caseTable)) return true;
  int32_t ownColumn = 0;
  const TCaseColumn* own = FindCaseColumn(obj, MakePropertyColumnId(), &ownColumn);
  if (!own || own->columnName.empty()) return false;
  const TDBTable* table = GetDBTableById(kq, obj.caseTable);
  if (!table) return false;
  if (table->notAtLoad && atLoad) return true;

  std::vector<int32_t> parts;  // 1-based column numbers of the case table
  std::vector<std::string> columns;
  size_t exampleColumn = 0;
  for (size_t c = 0; c < obj.columns.size(); ++c) {
    if (obj.columns[c].columnName.empty()) continue;
    if (static_cast<int32_t>(c + 1) == ownColumn) exampleColumn = parts.size();
    parts.push_back(static_cast<int32_t>(c + 1));
    columns.push_back(obj.columns[c].columnName);
  }
  const std::string sql = BuildLookupStatement(*table, columns);
  LookupSession session(kq, *table);
  session.Connect(table->connection, static_cast<SQLUSMALLINT>(Database(kq).odbcCompletion), false);
  session.Execute(sql, "Error executing SQL (" + sql + ")");
  FreeCaseTable(obj, true);

  std::unordered_map<std::string, int32_t> numbers = ValueNumbers(obj);
  std::vector<std::string> texts(parts.size());
  while (session.Fetch()) {
    for (size_t k = 0; k < parts.size(); ++k) {
      char32_t refused = 0;
      if (session.Column(static_cast<SQLUSMALLINT>(k + 1), texts[k], refused)) continue;
      const std::string label = CaseColumnLabel(kq, obj, obj.columns[parts[k] - 1]);
      throw LookupError(k == exampleColumn
                            ? "Error getting data for example propery (" + label + ")"
                            : " Error getting data for propery (" + label + ")",
                        RefusedDetail(refused));
    }
    const std::string& example = texts[exampleColumn];
    if (example.empty()) continue;
    if (obj.valueKind == kValueList) AddExampleValueIfMissing(obj, example, numbers);
    const int32_t r = AddCaseRow(obj);
    for (size_t k = 0; k < parts.size(); ++k) {
      if (FillCaseCell(obj, parts[k], r, texts[k])) continue;
      ShowMessage("Error setting : " + CaseColumnLabel(kq, obj, obj.columns[parts[k] - 1]) +
                  " to " + texts[k]);
    }
  }
  session.Finish();
  return true;
}

bool LookupObjectsInDatabase(tKqinstance& kq, TUSCObject& obj, bool instances, bool cases,
                             bool atLoad) {
  // The caller prepares again the trees of the objects whose values this
  // changes (DO's LOAD prunes them all; the loader prepares the object).
  try {
    if (instances && !FillInstancesFromDatabase(kq, obj, atLoad)) return false;
    if (cases && !FillCasesFromDatabase(kq, obj, atLoad)) return false;
    return true;
  } catch (const std::exception& e) {
    if (GetInstanceDBMode(obj) == kDBModeLive) SetInstanceDBMode(obj, kDBModeManual);
    if (GetCaseDBMode(obj) == kDBModeLive) SetCaseDBMode(obj, kDBModeManual);
    LogLookupFailure(obj, e);
    return true;
  }
}

}  // namespace kq::kb
