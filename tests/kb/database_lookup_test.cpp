// The database lookup of object instances and cases, against a real SQLite
// data source: the statement it builds, the rows it reads into values and
// case rows, and the sources it cannot reach at load.
#include "server/kb/runtime/database_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/locale_settings.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "server/engine/instance.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/case_table.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_object.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/runtime/odbc_binding.h"
#include "server/kb/store/db_table.h"
#include "server/kb/store/error_log.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/sqlite_dsn.h"

namespace kq::kb {
namespace {

using testing::ApplicationWriter;

TEST(LookupStatementTest, SelectsTheColumnsThatTakePart) {
  TDBTable parts;
  parts.tableName = "PARTS";
  parts.quoteOpen = '[';
  parts.quoteClose = ']';
  parts.sql = "  TYPE = 1 ";
  TDBTable plain;
  plain.tableName = "stock";
  plain.sql = " \t ";
  TDBTable whole = parts;
  whole.completeStatement = true;
  whole.sql = "SELECT a FROM b";
  struct Case {
    const TDBTable* table;
    std::vector<std::string> columns;
    std::string where, statement;
  };
  const Case cases[] = {
      {&parts,
       {"NAME", "COL"},
       " WHERE ( TYPE = 1 )",
       "SELECT [NAME] , [COL] FROM [PARTS] WHERE ( TYPE = 1 )"},
      // No quote characters: none written (a zero byte would end the text).
      {&plain, {"name"}, "", "SELECT name FROM stock"},
      {&whole, {"NAME", "COL"}, " WHERE ( SELECT a FROM b )", "SELECT a FROM b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildWhereClause(*c.table), c.where);
    EXPECT_EQ(BuildLookupStatement(*c.table, c.columns), c.statement);
  }
}

TEST(LookupTextTest, DatesAndBooleansAreNormalised) {
  const platform::LocaleSettings saved = platform::CurrentLocale();
  platform::LocaleSettings locale;
  locale.shortDateFormat = "dd/MM/yyyy";
  platform::SetCurrentLocale(locale);
  struct DateCase {
    const char* text;
    const char* date;  // nullptr: raises
  };
  const DateCase dates[] = {
      {"2021-03-04", "04/03/2021"},
      {" 2020 - 2 - 29 10:00:00", "29/02/2020"},
      {"2020-12-31 23:59", "31/12/2020"},
      {"no dashes", "01/01/2000"},
      {"", "01/01/2000"},
      {"2021-02-30", nullptr},
      {"2021-13-01", nullptr},
      {"2021-x-01", nullptr},
      {"2021-05", nullptr},
      {"-05-01", nullptr},
  };
  for (const DateCase& c : dates) {
    if (c.date) {
      EXPECT_EQ(NormaliseDateText(c.text), c.date) << c.text;
    } else {
      EXPECT_THROW(NormaliseDateText(c.text), std::invalid_argument) << c.text;
    }
  }
  platform::SetCurrentLocale(saved);

  const std::pair<const char*, const char*> flags[] = {
      {" off ", "FALSE"}, {"0", "FALSE"}, {"No", "FALSE"}, {"false", "FALSE"},
      {"yes", "TRUE"},    {"1", "TRUE"},  {"", "TRUE"},    {"offish", "TRUE"},
  };
  for (const auto& [text, flag] : flags) EXPECT_EQ(NormaliseBooleanText(text), flag) << text;
}

TEST(LookupTextTest, ColumnValuesTakeTheSmallestFreeId) {
  TCaseColumn column;
  column.columnValues = {{1, "Red"}, {3, "Blue"}};
  EXPECT_EQ(FindOrAddColumnValue(column, "Blue"), 3);
  EXPECT_EQ(FindOrAddColumnValue(column, "red"), 2);  // names compare exactly
  EXPECT_EQ(FindOrAddColumnValue(column, "Teal"), 4);
  EXPECT_EQ(column.columnValues.size(), 4u);
}

// Items added to the item-table fixture.
enum : int32_t {
  kPartsSource = 70,    // PARTS, quoted in [ ], rows of TYPE 1
  kParts = 71,          // list with Live instances from kPartsSource
  kDeadSource = 72,     // a data source that does not exist, with a password
  kOrphan = 73,         // Live instances and cases from kDeadSource
  kBadSqlSource = 74,   // a table that does not exist
  kBroken = 75,         // Live instances from kBadSqlSource
  kFinishSource = 76,   // FINISHES, unquoted, every row
  kFinish = 77,         // list with Live cases from kFinishSource
  kLateSource = 78,     // PARTS of TYPE 2, not read at load
  kLate = 79,           // Live instances from kLateSource
  kNameless = 80,       // Live instances, but the name has no column
  kNamesSource = 81,    // NAMES of KIND 'Straße': accented texts
  kNames = 82,          // list with Live instances from kNamesSource
  kImportsSource = 83,  // IMPORTS: a name with no Windows-1252 form
  kImports = 84,        // list with Live instances from kImportsSource
};

constexpr char kPassword[] = "s3cr;et";

TDBTable Source(const std::string& name, const std::string& connection,
                const std::string& tableName, const std::string& sql, bool quoted) {
  TDBTable t;
  t.version = 260;
  t.name = name;
  t.connection = connection;
  t.tableName = tableName;
  t.sql = sql;
  if (quoted) {
    t.quoteOpen = '[';
    t.quoteClose = ']';
  }
  return t;
}

void AddSource(ApplicationWriter& app, int32_t id, const TDBTable& table) {
  app.AddBlock(id, kBlockDBTable, table.name, testing::DBTableBytes(table));
}

void AddLiveObject(ApplicationWriter& app, int32_t id, const TUSCObject& obj) {
  app.AddBlock(id, kBlockObject, obj.name, testing::ObjectRecordBytes(obj),
               testing::ObjectSubKind(obj.valueKind));
}

// A list whose name property reads column NAME, with the values given.
TUSCObject InstanceObject(const std::string& name, int32_t source,
                          const std::vector<std::pair<std::string, int32_t>>& values) {
  TUSCObject obj = testing::NewObject(name, kValueList);
  FindUSCValueProperty(obj, kPropValueName)->altName = "NAME";
  for (const auto& [value, id] : values) AddUSCValue(obj, value, id);
  obj.instanceTable = {0, source, 0};
  testing::SetObjectEnum(obj, kPropInstanceDBMode, kDBModeLive);
  return obj;
}

ApplicationWriter LookupApplication() {
  ApplicationWriter app = testing::ItemTableApplication();
  const std::string dsn = std::string("DSN=") + testing::kSqliteDsn;
  AddSource(app, kPartsSource, Source("PartsSource", dsn, "PARTS", "TYPE = 1", true));
  AddSource(app, kDeadSource,
            Source("DeadSource", std::string("DSN=NoSuchKqSource;UID=me;PWD={") + kPassword + "}",
                   "PARTS", "", true));
  AddSource(app, kBadSqlSource, Source("BadSql", dsn, "MISSING", "", false));
  AddSource(app, kFinishSource, Source("FinishSource", dsn, "FINISHES", "", false));
  TDBTable late = Source("LateSource", dsn, "PARTS", "TYPE = 2", true);
  late.notAtLoad = true;
  AddSource(app, kLateSource, late);

  TUSCObject parts = InstanceObject("Parts", kPartsSource, {{"Bolt", 3}, {"Old", 5}});
  AddUSCValueProperty(parts, "Colour", "", 0, 0, 0, 0, kPropEnum, EnumType({{1, "Red"}}), 0, 0,
                      false, 1)
      .altName = "COL";
  AddUSCValueProperty(parts, "Weight", "", 0, 0, 0, 0, kPropFloat, FloatType(2), 0, 0, false, 1)
      .altName = "WEIGHT";
  AddUSCValueProperty(parts, "Made", "", 0, 0, 0, 0, kPropDate, {}, 0, 0, false, 1).altName =
      "MADE";
  AddUSCValueProperty(parts, "Stock", "", 0, 0, 0, 0, kPropBoolean, {}, 0, 0, false, 1).altName =
      "STOCK";
  AddUSCValueProperty(parts, "Note", "", 0, 0, 0, 0, kPropString, StringType(20), 0, 0, false, 1);
  AddLiveObject(app, kParts, parts);

  TUSCObject orphan = InstanceObject("Orphan", kDeadSource, {{"Kept", 1}});
  orphan.caseTable = {0, kDeadSource, 0};
  testing::SetObjectEnum(orphan, kPropCaseDBMode, kDBModeLive);
  AddLiveObject(app, kOrphan, orphan);
  AddLiveObject(app, kBroken, InstanceObject("Broken", kBadSqlSource, {{"Kept", 1}}));
  AddLiveObject(app, kLate, InstanceObject("Late", kLateSource, {{"Kept", 1}}));
  // The WHERE text and the value names are engine text (Windows-1252).
  AddSource(app, kNamesSource,
            Source("NamesSource", dsn, "NAMES",
                   "KIND = 'Stra\xDF"
                   "e'",
                   false));
  AddLiveObject(app, kNames, InstanceObject("Names", kNamesSource, {{"M\xFCller", 21}}));
  AddSource(app, kImportsSource, Source("ImportsSource", dsn, "IMPORTS", "", false));
  AddLiveObject(app, kImports, InstanceObject("Imports", kImportsSource, {{"Kept", 1}}));
  TUSCObject nameless = InstanceObject("Nameless", kPartsSource, {});
  FindUSCValueProperty(nameless, kPropValueName)->altName.clear();
  AddLiveObject(app, kNameless, nameless);

  TUSCObject finish = testing::NewObject("Finish", kValueList, true);
  AddUSCValue(finish, "Gloss", 1);
  finish.columns[0].columnName = "EXAMPLE";
  AddCaseColumn(finish, {0, testing::kFxColour, 0}, kValueList, 0).columnName = "COLOURS";
  finish.columns.back().columnValues = {{1, "Red"}};
  AddCaseColumn(finish, {0, testing::kFxExtras, 0}, kValueList, 0);  // takes no part
  AddCaseColumn(finish, {0, testing::kFxSize, 0}, kValueNumeric, 0).columnName = "SIZE";
  AddCaseColumn(finish, {0, testing::kFxFlag, 0}, kValueBoolean, 0).columnName = "ELEC";
  AddCaseColumn(finish, {0, testing::kFxDate, 0}, kValueDate, 0).columnName = "DUE";
  SyncCaseColumnValues(finish, MakePropertyColumnId(), finish);
  const int32_t stored = AddCaseRow(finish);  // replaced by the table's rows
  WriteCaseCellFlag(finish, 5, stored, TCaseFlagCell{false, 1}, false);
  finish.caseTable = {0, kFinishSource, 0};
  testing::SetObjectEnum(finish, kPropCaseDBMode, kDBModeLive);
  AddLiveObject(app, kFinish, finish);
  return app;
}

class RecordingNotifier : public platform::Notifier {
 public:
  int MessageBox(std::string_view text, std::string_view, uint32_t) override {
    texts.emplace_back(text);
    return platform::IDOK;
  }
  std::vector<std::string> texts;
};

class DatabaseLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!testing::SqliteDsnAvailable(why)) GTEST_SKIP() << why;
    testing::FreshDatabase();
    savedRoot_ = platform::DriveRoot();
    platform::SetDriveRoot(logDir_.path());
    savedLocale_ = platform::CurrentLocale();
    platform::LocaleSettings locale;
    platform::SetCurrentLocale(locale);
    platform::SetNotifier(&notifier_);
  }
  void TearDown() override {
    if (app_) UnbindOdbc(kq());
    app_.reset();
    platform::SetNotifier(nullptr);
    platform::SetCurrentLocale(savedLocale_);
    if (!savedRoot_.empty()) platform::SetDriveRoot(savedRoot_);
  }

  // Loads the application over the filled data source. Loading reads every
  // object (the constraint network's build), so the lookups at load run
  // here; `driverManager` false leaves the record without ODBC, as a server
  // on a machine without a driver manager.
  void Load(bool driverManager = true) {
    app_ = std::make_unique<testing::LoadedApplication>(
        LookupApplication(), [driverManager](tKqinstance& kq) {
          BindOdbc(kq);
          BindOdbcExtensions(kq);
          std::string error;
          ASSERT_TRUE(testing::RunSql(kq, kTables, error)) << error;
          if (!driverManager) UnbindOdbc(kq);
        });
    ASSERT_EQ(app_->status(), 0);
  }

  static inline const std::vector<std::string> kTables = {
      "CREATE TABLE PARTS (NAME TEXT, COL TEXT, WEIGHT TEXT, MADE TEXT, STOCK TEXT, "
      "TYPE INTEGER)",
      "INSERT INTO PARTS VALUES ('Bolt', 'Red', '1.5', '2021-03-04', 'yes', 1)",
      "INSERT INTO PARTS VALUES (NULL, 'Blue', '9', '2021-01-01', '1', 1)",
      "INSERT INTO PARTS VALUES ('Nut', 'Green', '2.25', '2020-02-29 10:00:00', ' off ', 1)",
      "INSERT INTO PARTS VALUES ('   ', 'Blue', '9', '2021-01-01', '1', 1)",
      "INSERT INTO PARTS VALUES ('Washer', 'Red', '3', '2021-02-30', '0', 1)",
      "INSERT INTO PARTS VALUES ('Pin', 'Red', '1', '2021-01-01', '1', 2)",
      "CREATE TABLE FINISHES (EXAMPLE TEXT, COLOURS TEXT, SIZE TEXT, ELEC TEXT, DUE TEXT)",
      "INSERT INTO FINISHES VALUES ('Gloss', 'red,blue', '3.5', 'yes', '2020-01-02')",
      "INSERT INTO FINISHES VALUES (NULL, 'Red', '1', '1', '2020-01-01')",
      "INSERT INTO FINISHES VALUES ('Matt', '*', NULL, ' off ', '')",
      "INSERT INTO FINISHES VALUES ('Satin', 'Red, Teal', 'abc', 'no', '2020-13-01')",
      // As other programs store text: UTF-8.
      "CREATE TABLE NAMES (NAME TEXT, KIND TEXT)",
      "INSERT INTO NAMES VALUES ('\xC3\xA9', 'Stra\xC3\x9F"
      "e')",
      "INSERT INTO NAMES VALUES ('\xE2\x82\xAC', 'Stra\xC3\x9F"
      "e')",
      "INSERT INTO NAMES VALUES ('Bolt', 'Strasse')",
      "INSERT INTO NAMES VALUES ('M\xC3\xBCller', 'Stra\xC3\x9F"
      "e')",
      "INSERT INTO NAMES VALUES ('Caf\xC3\xA9 \xE2\x82\xAC', 'Stra\xC3\x9F"
      "e')",
      "CREATE TABLE IMPORTS (NAME TEXT)", "INSERT INTO IMPORTS VALUES ('Bolt')",
      "INSERT INTO IMPORTS VALUES ('\xE6\x97\xA5\xE6\x9C\xAC')",  // U+65E5 U+672C
      "INSERT INTO IMPORTS VALUES ('Nut')"};

  tKqinstance& kq() { return app_->kq(); }

  TItemRef Ref(int32_t id) {
    TItemRef ref;
    EXPECT_TRUE(FindItemById(kq(), {0, id, 0}, ref)) << id;
    return ref;
  }
  static std::string Text(TUSCObject& obj, const std::string& property, int32_t n) {
    for (const TUSCProperty& p : obj.valueProps)
      if (p.name == property) return GetUSCValueText(obj, p.id, n);
    return "<no such property>";
  }
  static std::vector<std::string> Values(TUSCObject& obj) {
    std::vector<std::string> values;
    for (int32_t n = 1; n <= obj.valueCount; ++n)
      values.push_back(std::to_string(GetUSCValueId(obj, n)) + ":" + GetUSCValueName(obj, n));
    return values;
  }
  std::string ErrorLog() {
    std::ifstream f(ErrorLogPath(), std::ios::binary);
    std::stringstream content;
    content << f.rdbuf();
    return content.str();
  }
  // The error log's line that begins with `start`; empty when there is none.
  std::string LoggedLine(const std::string& start) {
    std::istringstream log(ErrorLog());
    for (std::string line; std::getline(log, line);)
      if (line.rfind(start, 0) == 0) return line;
    return {};
  }
  // The message boxes of values or cells of these names that could not be
  // set (the load shows those of every object it reads).
  std::vector<std::string> SettingErrors(const std::vector<std::string>& names) const {
    std::vector<std::string> shown;
    for (const std::string& text : notifier_.texts)
      for (const std::string& name : names)
        if (text.rfind("Error setting : " + name + " to ", 0) == 0) shown.push_back(text);
    return shown;
  }

  testing::TempDir logDir_;
  std::unique_ptr<testing::LoadedApplication> app_;
  std::string savedRoot_;
  platform::LocaleSettings savedLocale_;
  RecordingNotifier notifier_;
};

using V = std::vector<std::string>;

TEST_F(DatabaseLookupTest, LiveInstancesAreReadWhenTheObjectLoads) {
  Load();
  ScopedObjectData parts(kq(), Ref(kParts));
  ASSERT_TRUE(parts);
  // Bolt keeps its id; the rows without a name are skipped and those after
  // them read; new values count on from the highest id.
  EXPECT_EQ(Values(*parts.get()), (V{"3:Bolt", "5:Old", "6:Nut", "7:Washer"}));
  struct Row {
    int32_t n;
    const char *colour, *weight, *made, *stock;
  };
  const Row rows[] = {
      {1, "Red", "1.50", "04/03/2021", "True"},
      {3, "Green", "2.25", "29/02/2020", "False"},
      // Its date did not convert: the new value keeps the day it was made.
      {4, "Red", "3.00", nullptr, "False"},
  };
  const std::string today = FormatShortDate(std::trunc(CurrentDateTime()));
  for (const Row& r : rows) {
    EXPECT_EQ(Text(*parts.get(), "Colour", r.n), r.colour) << r.n;
    EXPECT_EQ(Text(*parts.get(), "Weight", r.n), r.weight) << r.n;
    EXPECT_EQ(Text(*parts.get(), "Made", r.n), r.made ? r.made : today) << r.n;
    EXPECT_EQ(Text(*parts.get(), "Stock", r.n), r.stock) << r.n;
  }
  const TUSCProperty* colour = nullptr;
  for (const TUSCProperty& p : parts->valueProps)
    if (p.name == "Colour") colour = &p;
  ASSERT_NE(colour, nullptr);
  V entries;
  for (const TEnumEntry& e : colour->enumeration.entries) entries.push_back(e.name);
  EXPECT_EQ(entries, (V{"Red", "Green"}));
  EXPECT_EQ(SettingErrors({"Colour", "Weight", "Made", "Stock"}),
            (V{"Error setting : Made to 2021-02-30"}));
  EXPECT_EQ(GetInstanceDBMode(*parts.get()), kDBModeLive);
  EXPECT_EQ(LoggedLine("Database lookup of Parts"), "");

  // Read again (as DO's LOAD does): the same rows find their values.
  ASSERT_TRUE(LookupObjectsInDatabase(kq(), *parts.get(), true, false, false));
  EXPECT_EQ(Values(*parts.get()), (V{"3:Bolt", "5:Old", "6:Nut", "7:Washer"}));
}

TEST_F(DatabaseLookupTest, LiveCasesReplaceTheStoredRows) {
  Load();
  ScopedObjectData finish(kq(), Ref(kFinish));
  ASSERT_TRUE(finish);
  TUSCObject& obj = *finish.get();
  EXPECT_EQ(Values(obj), (V{"1:Gloss", "2:Matt", "3:Satin"}));
  ASSERT_EQ(obj.rowCount, 3);
  auto ids = [&](int32_t c, int32_t r) {
    TCaseValueCell cell;
    ReadCaseCellValues(obj, c, r, cell);
    if (cell.isNull) return V{"*"};
    V out;
    for (int32_t id : cell.ids) out.push_back(std::to_string(id));
    return out;
  };
  auto number = [&](int32_t c, int32_t r) {
    TCaseNumberCell cell;
    ReadCaseCellNumber(obj, c, r, cell);
    return cell.isNull ? std::string("*")
                       : std::to_string(cell.compareKind) + ":" + std::to_string(cell.first);
  };
  auto flag = [&](int32_t r) {
    TCaseFlagCell cell;
    ReadCaseCellFlag(obj, 5, r, cell);
    return cell.isNull ? std::string("*") : std::to_string(cell.value);
  };
  // Columns: 1 own value, 2 Colour, 3 Extras (no column name), 4 Size,
  // 5 Electric, 6 Delivery.
  EXPECT_EQ(ids(1, 1), (V{"1"}));
  EXPECT_EQ(ids(1, 2), (V{"2"}));
  EXPECT_EQ(ids(1, 3), (V{"3"}));
  EXPECT_EQ(ids(2, 1), (V{"2", "3"}));
  EXPECT_EQ(ids(2, 2), (V{"*"}));
  EXPECT_EQ(ids(2, 3), (V{"1", "4"}));
  for (int32_t r = 1; r <= 3; ++r) EXPECT_EQ(ids(3, r), (V{"*"})) << r;
  EXPECT_EQ(number(4, 1), "4:3.500000");
  EXPECT_EQ(number(4, 2), "*");
  EXPECT_EQ(number(4, 3), "*");
  EXPECT_EQ(flag(1), "1");
  EXPECT_EQ(flag(2), "0");
  EXPECT_EQ(flag(3), "0");
  EXPECT_EQ(number(6, 1), "4:43832.000000");  // 2 January 2020
  EXPECT_EQ(number(6, 2), "*");
  EXPECT_EQ(number(6, 3), "*");
  V colours, own;
  for (const TColumnValue& v : obj.columns[1].columnValues)
    colours.push_back(std::to_string(v.id) + ":" + v.name);
  for (const TColumnValue& v : obj.columns[0].columnValues)
    own.push_back(std::to_string(v.id) + ":" + v.name);
  EXPECT_EQ(colours, (V{"1:Red", "2:red", "3:blue", "4:Teal"}));
  EXPECT_EQ(own, (V{"1:Gloss", "2:Matt", "3:Satin"}));
  EXPECT_EQ(SettingErrors({"Finish", "Colour", "Size", "Electric", "Delivery"}),
            (V{"Error setting : Size to abc", "Error setting : Delivery to 2020-13-01"}));
  EXPECT_EQ(GetCaseDBMode(obj), kDBModeLive);
  EXPECT_EQ(LoggedLine("Database lookup of Finish"), "");
}

TEST_F(DatabaseLookupTest, UnreadableSourcesTurnLiveModesManual) {
  Load();
  struct Case {
    int32_t object;
    std::string logged;
  };
  const Case cases[] = {
      {kOrphan, "Database lookup of Orphan: Error connecting (IM002 : "},
      {kBroken, "Database lookup of Broken: Error executing SQL : SELECT NAME FROM MISSING ("},
  };
  for (const Case& c : cases) {
    ScopedObjectData obj(kq(), Ref(c.object));
    ASSERT_TRUE(obj) << c.logged;
    // Loaded with its stored values; the next lookup does not try again.
    EXPECT_EQ(Values(*obj.get()), (V{"1:Kept"}));
    EXPECT_EQ(GetInstanceDBMode(*obj.get()), kDBModeManual);
    const std::string line = LoggedLine(c.logged);
    ASSERT_FALSE(line.empty()) << ErrorLog();
    const std::string end = "; its Live database modes are now Manual\r";
    EXPECT_EQ(line.substr(line.size() - std::min(line.size(), end.size())), end) << line;
    EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
  }
  // The failure of the instances ends the lookup: the cases are not tried,
  // and their Live mode goes too.
  ScopedObjectData orphan(kq(), Ref(kOrphan));
  EXPECT_EQ(GetCaseDBMode(*orphan.get()), kDBModeManual);
  // The instance lookup shows the driver's error of its connection; the
  // failed execution of Broken shows nothing.
  V shown;
  for (const std::string& text : notifier_.texts)
    if (text.rfind("Error setting : ", 0) != 0) shown.push_back(text);
  ASSERT_EQ(shown.size(), 1u) << ::testing::PrintToString(shown);
  EXPECT_EQ(shown[0].rfind("IM002 : ", 0), 0u) << shown[0];
  EXPECT_EQ(shown[0].find(kPassword), std::string::npos) << shown[0];
  EXPECT_EQ(ErrorLog().find(kPassword), std::string::npos);

  // DO's LOAD of an object whose modes are now Manual reads nothing.
  ASSERT_TRUE(LookupObjectsInDatabase(kq(), *orphan.get(),
                                      GetInstanceDBMode(*orphan.get()) == kDBModeLive,
                                      GetCaseDBMode(*orphan.get()) == kDBModeLive, false));
  EXPECT_EQ(Values(*orphan.get()), (V{"1:Kept"}));
}

TEST_F(DatabaseLookupTest, WithoutTheDriverManagerTheLookupTurnsManual) {
  Load(false);
  ScopedObjectData parts(kq(), Ref(kParts));
  ASSERT_TRUE(parts);
  EXPECT_EQ(Values(*parts.get()), (V{"3:Bolt", "5:Old"}));
  EXPECT_EQ(GetInstanceDBMode(*parts.get()), kDBModeManual);
  EXPECT_NE(LoggedLine("Database lookup of Parts: Error allocating environment"), "") << ErrorLog();
}

// The database holds UTF-8; the engine reads its texts as Windows-1252, and
// the statement's literal reaches the database as UTF-8 too.
TEST_F(DatabaseLookupTest, AccentedTextsAreReadAsTheEngineHoldsThem) {
  Load();
  ScopedObjectData names(kq(), Ref(kNames));
  ASSERT_TRUE(names);
  // Müller finds its value; the others count on from its id.
  EXPECT_EQ(Values(*names.get()), (V{"21:M\xFCller", "22:\xE9", "23:\x80", "24:Caf\xE9 \x80"}));
  EXPECT_EQ(GetInstanceDBMode(*names.get()), kDBModeLive);
  EXPECT_EQ(LoggedLine("Database lookup of Names"), "") << ErrorLog();
}

// A name that engine text cannot hold is never stored as another: the lookup
// fails as a read that fails, naming the character in the error log, and the
// object keeps what was read before it.
TEST_F(DatabaseLookupTest, ATextWithoutAWindows1252FormFailsTheLookupNamingIt) {
  Load();
  ScopedObjectData imports(kq(), Ref(kImports));
  ASSERT_TRUE(imports);
  EXPECT_EQ(Values(*imports.get()), (V{"1:Kept", "2:Bolt"}));
  EXPECT_EQ(GetInstanceDBMode(*imports.get()), kDBModeManual);
  const std::string line = LoggedLine("Database lookup of Imports: ");
  EXPECT_NE(line.find("Error getting data for propery ("), std::string::npos) << ErrorLog();
  EXPECT_NE(line.find("the database text holds U+65E5, which has no Windows-1252 form"),
            std::string::npos)
      << line;
}

TEST_F(DatabaseLookupTest, NotAtLoadWaitsForAnExplicitLookup) {
  Load();
  ScopedObjectData late(kq(), Ref(kLate));
  ASSERT_TRUE(late);
  EXPECT_EQ(Values(*late.get()), (V{"1:Kept"}));
  ASSERT_TRUE(LookupObjectsInDatabase(kq(), *late.get(), true, true, false));
  EXPECT_EQ(Values(*late.get()), (V{"1:Kept", "2:Pin"}));

  // A lookup whose name property has no column cannot be made: the object
  // does not load.
  ScopedObjectData nameless(kq(), Ref(kNameless));
  EXPECT_FALSE(nameless);
}

}  // namespace
}  // namespace kq::kb
