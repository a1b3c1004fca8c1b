// The DO statement over an application made by our writer: what each kind of
// name runs, the errors of its argument text, the object methods, argument
// passing with type mismatches and by-reference copy-back.
#include "server/commands/do_call.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/class_registry.h"
#include "platform/variant.h"
#include "server/inference/testing.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_events.h"
#include "server/kb/model/usc_object.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/runtime/engine_thread.h"
#include "server/kb/runtime/odbc_binding.h"
#include "server/kb/runtime/trace_log.h"
#include "server/kb/store/array_record.h"
#include "server/kb/store/procedure_record.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "server/kb/values/local_variables.h"
#include "server/proclang/argument_lists.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/name_resolution.h"
#include "server/proclang/proc_context.h"
#include "tests/support/block_writer.h"
#include "tests/support/fake_automation.h"
#include "tests/support/fake_client.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/sqlite_dsn.h"

namespace kq::commands {
namespace {

using namespace kq::testing;

enum : int32_t {
  kHalf = 201,    // FUNCTION (X:N):N, Basic-like
  kTwo = 202,     // FUNCTION (A:N, B:N):N, Basic-like
  kCount = 203,   // command procedures from here on: adds 1 + n to One
  kTypes = 204,   // takes a logical, a number, a text and a logical
  kDerive = 205,  // derives Size: its status is the inference's
  kPair = 206,    // sets its first, by-reference argument to 42
  kSetAll = 207,  // sets each of its eight by-reference arguments
  kByValue = 208,
  kEngine = 210,           // list with a command-language event, an own method and a tree
  kStock = 211,            // list whose instance and case database modes are Manual
  kSpeed = 212,            // dynamic number
  kMeter = 213,            // 1x1 numbers whose OnUpdate event counts up
  kCatalogueSource = 214,  // CATALOGUE on the SQLite data source, not read at load
  kCatalogue = 215,        // list with Live instances from kCatalogueSource
  kUnnamed = 216,          // instances from an item that is no database table, Live after load
};

ApplicationWriter DoApplication() {
  ApplicationWriter app = ItemTableApplication();
  AddProcedureBlock(app, kHalf, "Half", kb::kProcedureBasic,
                    "FUNCTION (X:N):N\r\nRETURN X / 2\r\n");
  AddProcedureBlock(app, kTwo, "Two", kb::kProcedureBasic,
                    "FUNCTION (A:N, B:N):N\r\nRETURN A + B\r\n");
  const std::pair<int32_t, const char*> commandProcedures[] = {
      {kCount, "FUNCTION Count (n:N)\r\n@ASSIGN One = One + 1 + n\r\n"},
      {kTypes,
       "FUNCTION Types (a:B, b:N, c:S, d:B)\r\n@IF a\r\n@ASSIGN One = b\r\n@ENDIF\r\n"
       "@ASSIGN Note = c\r\n"},
      {kDerive, "FUNCTION Derive (n:N)\r\n@DO Size\r\n@ASSIGN One = 99\r\n"},
      {kPair, "FUNCTION Pair (a:*N, b:N, c:N)\r\n@ASSIGN a = 42\r\n@ASSIGN One = One + 1\r\n"},
      {kSetAll,
       "FUNCTION SetAll (a:*N, b:*N, c:*N, d:*S, e:*B, f:*S, g:*B, h:*N)\r\n"
       "@ASSIGN a = 42\r\n@ASSIGN b = 43\r\n@ASSIGN c = 44\r\n@ASSIGN d = 'Alloy'\r\n"
       "@ASSIGN e = 1 = 1\r\n@ASSIGN f = 'Alloy'\r\n@ASSIGN g = 1 = 1\r\n@ASSIGN h = 49\r\n"},
      {kByValue, "FUNCTION ByValue (a:N)\r\n@ASSIGN a = 99\r\n"},
  };
  for (const auto& [id, source] : commandProcedures) {
    const std::string text = source;
    const std::string name = text.substr(9, text.find(' ', 9) - 9);
    AddProcedureBlock(app, id, name, kb::kProcedureCommands, text);
  }

  kb::TUSCObject engine = NewObject("Engine", kb::kValueList);
  kb::AddUSCValue(engine, "V6", 1);
  kb::TEventEntry started;
  started.name = "Started";
  started.eventNumber = kb::kEventOnUpdate;
  // SELF is the item the event belongs to.
  started.code = "@ASSIGN SELF = 'V6'\r\n@ASSIGN One = One + 1\r\n@DO Size\r\n";
  engine.events.push_back(started);
  kb::TEventEntry tuned;
  tuned.name = "Tuned";
  tuned.eventNumber = 7;
  tuned.language = kb::kProcedureBasic;
  tuned.code = "Size = Size + 1\r\n";
  engine.events.push_back(tuned);
  engine.methods.push_back({"Tune", "@REM tune"});
  SetObjectBool(engine, kb::kPropHasTree, true);
  app.AddBlock(kEngine, kb::kBlockObject, engine.name, ObjectRecordBytes(engine),
               ObjectSubKind(kb::kValueList));

  kb::TUSCObject stock = NewObject("Stock", kb::kValueList);
  SetObjectEnum(stock, kb::kPropInstanceDBMode, kb::kDBModeManual);
  SetObjectEnum(stock, kb::kPropCaseDBMode, kb::kDBModeManual);
  SetObjectBool(stock, kb::kPropHasTree, true);
  app.AddBlock(kStock, kb::kBlockObject, stock.name, ObjectRecordBytes(stock),
               ObjectSubKind(kb::kValueList));

  kb::TUSCObject speed = NewObject("Speed", kb::kValueNumeric);
  SetObjectBool(speed, -100, true);  // isDynamic
  app.AddBlock(kSpeed, kb::kBlockObject, speed.name, ObjectRecordBytes(speed),
               ObjectSubKind(kb::kValueNumeric));

  kb::TArrayRecord meter;
  kb::InitArrayRecord(meter);
  meter.name = "Meter";
  meter.rows = 1;
  meter.columns = 1;
  meter.events[0].code = "@ASSIGN SELF = SELF + 1\r\n@DO Size\r\n";
  app.AddBlock(kMeter, kb::kBlockArray, meter.name, ArrayBytes(meter), 1);

  kb::TDBTable source;
  source.version = 260;
  source.name = "CatalogueSource";
  source.connection = std::string("DSN=") + kSqliteDsn;
  source.tableName = "CATALOGUE";
  source.quoteOpen = source.quoteClose = '"';
  source.notAtLoad = true;
  app.AddBlock(kCatalogueSource, kb::kBlockDBTable, source.name, DBTableBytes(source));
  const struct {
    int32_t id;
    const char* name;
    int32_t table;
  } lists[] = {{kCatalogue, "Catalogue", kCatalogueSource}, {kUnnamed, "Unnamed", kFxProcedure}};
  for (const auto& [id, name, table] : lists) {
    kb::TUSCObject obj = NewObject(name, kb::kValueList);
    kb::FindUSCValueProperty(obj, kb::kPropValueName)->altName = "NAME";
    kb::AddUSCValue(obj, "Stored", 1);
    kb::AddUSCValueProperty(obj, "Price", "", 0, 0, 0, 0, kb::kPropFloat, kb::FloatType(1), 0, 0,
                            false, 1)
        .altName = "PRICE";
    obj.instanceTable = {0, table, 0};
    // Stored Live, Unnamed would not load: its lookup cannot be made.
    SetObjectEnum(obj, kb::kPropInstanceDBMode,
                  id == kCatalogue ? kb::kDBModeLive : kb::kDBModeManual);
    app.AddBlock(id, kb::kBlockObject, obj.name, ObjectRecordBytes(obj),
                 ObjectSubKind(kb::kValueList));
  }
  return app;
}

struct Outcome {
  int16_t status = -1;
  int32_t number = 0;
  std::string message;
  std::string marked;  // the text the error record places the error on
};

class DoCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(app_.status(), 0);
    ASSERT_TRUE(kb::AddVariable(variables_, "N", kb::kVarNumber));
    ASSERT_TRUE(kb::AddVariable(variables_, "T", kb::kVarText));
    ASSERT_TRUE(kb::AddVariable(variables_, "B", kb::kVarBoolean));
    ASSERT_TRUE(kb::AddVariable(variables_, "V", kb::kVarVariant));
    proclang::InitProcContext(context_, {}, proclang::kPlainCallEvent, &replay_);
    context_.variables = variables_;
    context_.result = &result_;
    SetNumber("One", 0);
    // Turned Live after the load, as a procedure may do.
    kb::ScopedObjectData unnamed(kq(), Ref("Unnamed"));
    ASSERT_TRUE(unnamed);
    kb::SetInstanceDBMode(*unnamed.get(), kb::kDBModeLive);
  }
  void TearDown() override {
    kb::StopEngineThread(kq());
    kb::FreeVariableList(kq(), variables_);
  }

  kq::tKqinstance& kq() { return app_.kq(); }

  Outcome Do(const std::string& text) {
    text_ = text;
    error_ = kb::tError();
    Outcome out;
    out.status = DoItem(kq(), text_.data(), static_cast<uint16_t>(text_.size()), context_, error_);
    out.number = error_.errorNumber;
    out.message = error_.message;
    if (error_.errorStart) out.marked.assign(error_.errorStart, error_.errorEnd + 1);
    return out;
  }

  kb::TItemRef Ref(const std::string& name) {
    kb::TItemRef ref;
    EXPECT_TRUE(proclang::ResolveItemName(kq(), name.data(), static_cast<uint16_t>(name.size()),
                                          context_, ref))
        << name;
    return ref;
  }
  std::vector<std::string> ValueNames(const std::string& name) {
    kb::ScopedObjectData data(kq(), Ref(name));
    std::vector<std::string> names;
    for (int32_t n = 1; data && n <= data->valueCount; ++n)
      names.push_back(kb::GetUSCValueName(*data.get(), n));
    return names;
  }
  double Number(const std::string& name) {
    double n = -1;
    EXPECT_TRUE(kb::GetNumericValue(kq(), Ref(name), n)) << name;
    return n;
  }
  void SetNumber(const std::string& name, double n) {
    kb::SetNumericValue(kq(), Ref(name), true, false, n);
  }
  std::string Text(const std::string& name) {
    std::string text;
    EXPECT_TRUE(kb::GetValueText(kq(), Ref(name), text)) << name;
    return text;
  }

  LoadedApplication app_{DoApplication()};
  kb::tVariableList variables_ = kb::NewVariableList();
  bool replay_ = false;
  proclang::tProcResult result_;
  proclang::tProcContext context_;
  std::string text_;
  kb::tError error_;
};

TEST_F(DoCallTest, FailuresCarryTheirNumberMessageAndPlace) {
  struct Case {
    const char* text;
    int32_t number;
    const char* message;
    const char* marked;
  };
  const Case cases[] = {
      // Arguments to what takes none.
      {"Order(1)", 339, "Invalid Parameter", "1"},
      {"Summary( 'x' )", 339, "Invalid Parameter", "'x'"},
      {"CarParts(a, b)", 339, "Invalid Parameter", "a, b"},
      {"Size(2)", 339, "Invalid Parameter", "2"},
      // "(" must close at the end.
      {"Half(4", 198, "Syntax error", "4"},
      {"Half(4) + 1", 198, "Syntax error", "4) + 1"},
      {"Half(", 198, "Syntax error", "("},
      // Names that do not run.
      {"N", 328, "Cannot run object", "N"},
      {"T", 328, "Cannot run object", "T"},
      {"Parts", 328, "Cannot run object", "Parts"},
      {"Grid", 328, "Cannot run object", "Grid"},
      {"Wheel.Note", 328, "Cannot run object", "Wheel.Note"},
      {"Nothing", 199, "Unknown variable", "Nothing"},
      // An object variable without a member, and one that holds nothing.
      {"V", 357, ". expected", "V"},
      {" V . Go(1) ", 358, "Uninitialised interface", "V"},
      // Methods.
      {"Car.ADD", 328, "Full node referencing required", "Car.ADD"},
      {"Car.DELETE", 328, "Full node referencing required", "Car.DELETE"},
      {"Engine.Tune", 328, "Unsupported command", "Engine.Tune"},
      {"Size.ADDINSTANCE('x')", 244, "Not a list knowledge object", "Size.ADDINSTANCE"},
      {"Size.DELINSTANCE(1)", 244, "Not a list knowledge object", "Size.DELINSTANCE"},
      {"Electric.CLEARINSTANCES", 244, "Not a list knowledge object", "Electric.CLEARINSTANCES"},
      {"Wheel.ADDINSTANCE('Steel')", 360, "Duplicate instance value name", "Wheel.ADDINSTANCE"},
      {"Wheel.ADDINSTANCE(' Steel ')", 360, "Duplicate instance value name", "Wheel.ADDINSTANCE"},
      {"Wheel.ADDINSTANCE('  ')", 359, "Invalid instance value name", "Wheel.ADDINSTANCE"},
      {"Wheel.ADDINSTANCE()", 359, "Invalid instance value name", "Wheel.ADDINSTANCE"},
      {"Wheel.DELINSTANCE(0)", 197, "Out of range", "Wheel.DELINSTANCE"},
      {"Wheel.DELINSTANCE(0.5)", 197, "Out of range", "Wheel.DELINSTANCE"},
      {"Wheel.DELINSTANCE(3)", 197, "Out of range", "Wheel.DELINSTANCE"},
      {"Wheel.DELINSTANCE(-1)", 197, "Out of range", "Wheel.DELINSTANCE"},
      // A Live mode whose lookup cannot be made.
      {"Unnamed.LOAD", 0, "Error reading from database", "Unnamed.LOAD"},
  };
  for (const Case& c : cases) {
    const Outcome out = Do(c.text);
    EXPECT_EQ(out.status, 1) << c.text;
    EXPECT_EQ(out.number, c.number) << c.text;
    EXPECT_EQ(out.message, c.message) << c.text;
    EXPECT_EQ(out.marked, c.marked) << c.text;
  }
  // Nothing of the failed methods changed a value.
  EXPECT_EQ(ValueNames("Wheel"), (std::vector<std::string>{"Steel", "Alloy"}));
}

// Half-way numbers go to the even neighbour, as everywhere in the language.
TEST_F(DoCallTest, DelInstanceRoundsHalvesToEven) {
  struct Case {
    const char* number;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"2.5", {"Steel", "A", "B"}},
      {"3.5", {"Steel", "Alloy", "A"}},
      {"1.4", {"Alloy", "A", "B"}},
      {"3 + 0.6", {"Steel", "Alloy", "A"}},
  };
  for (const Case& c : cases) {
    LoadedApplication app{DoApplication()};
    kq::tKqinstance& k = app.kq();
    auto run = [&](const std::string& text) {
      kb::tError error;
      return DoItem(k, text.data(), static_cast<uint16_t>(text.size()), context_, error);
    };
    ASSERT_EQ(run("Wheel.ADDINSTANCE('A')"), 0);
    ASSERT_EQ(run("Wheel.ADDINSTANCE('B')"), 0);
    EXPECT_EQ(run(std::string("Wheel.DELINSTANCE(") + c.number + ")"), 0) << c.number;
    kb::TItemRef wheel;
    ASSERT_TRUE(kb::FindItemById(k, {0, kFxWheel, 0}, wheel));
    kb::ScopedObjectData data(k, wheel);
    std::vector<std::string> names;
    for (int32_t n = 1; n <= data->valueCount; ++n)
      names.push_back(kb::GetUSCValueName(*data.get(), n));
    EXPECT_EQ(names, c.left) << c.number;
  }
}

TEST_F(DoCallTest, AddInstanceComparesNamesWithLetterCase) {
  EXPECT_EQ(Do("Wheel.ADDINSTANCE('steel')").status, 0);
  EXPECT_EQ(Do("Wheel.ADDINSTANCE(' Wire ' + 'Spoke')").status, 0);
  EXPECT_EQ(ValueNames("Wheel"),
            (std::vector<std::string>{"Steel", "Alloy", "steel", "Wire Spoke"}));
  kb::ScopedObjectData data(kq(), Ref("Wheel"));
  EXPECT_EQ(kb::GetUSCValueId(*data.get(), 3), 3);  // the smallest unused id
}

TEST_F(DoCallTest, ClearInstancesLeavesNoValuesAndAnUnknownValue) {
  const kb::TItemRef wheel = Ref("Wheel");
  kb::SetUSCValue(kq(), wheel, "Alloy", 0, true, nullptr);
  ASSERT_TRUE(kb::IsItemKnown(kq(), wheel));
  EXPECT_EQ(Do("Wheel.CLEARINSTANCES").status, 0);
  EXPECT_TRUE(ValueNames("Wheel").empty());
  EXPECT_FALSE(kb::IsItemKnown(kq(), wheel));
  // Again, with no values left.
  EXPECT_EQ(Do("Wheel.CLEARINSTANCES").status, 0);
  EXPECT_TRUE(ValueNames("Wheel").empty());
  // An added value starts the ids afresh.
  EXPECT_EQ(Do("Wheel.ADDINSTANCE('Wire')").status, 0);
  EXPECT_EQ(ValueNames("Wheel"), std::vector<std::string>{"Wire"});
}

TEST_F(DoCallTest, ClearAndEvaluateAskForTheValueAgain) {
  const kb::TItemRef size = Ref("Size");
  kb::SetNumericValue(kq(), size, true, false, 4);
  ASSERT_FALSE(kb::GetPromptForFlag(kq(), size));
  EXPECT_EQ(Do("Size.EVALUATE").status, 0);
  EXPECT_TRUE(kb::GetPromptForFlag(kq(), size));
  EXPECT_TRUE(kb::IsItemKnown(kq(), size));
  EXPECT_EQ(Do("Size.CLEAR").status, 0);
  EXPECT_FALSE(kb::IsItemKnown(kq(), size));
}

TEST_F(DoCallTest, LoadWithManualModesReadsNothingAndPrunesEveryTree) {
  std::vector<std::string> pruned;
  inference::testing::ScopedTreePruneObserver observer(
      [&](kq::tKqinstance&, kb::TUSCObject& obj) { pruned.push_back(obj.name); });
  EXPECT_EQ(Do("Stock.LOAD").status, 0);
  // From the last item of the table to the first.
  EXPECT_EQ(pruned, (std::vector<std::string>{"Stock", "Engine"}));
  pruned.clear();
  EXPECT_EQ(Do("Car.LOAD").status, 0);  // no modes at all
  EXPECT_EQ(pruned.size(), 2u);
  pruned.clear();
  EXPECT_EQ(Do("Unnamed.LOAD").status, 1);
  EXPECT_TRUE(pruned.empty());
}

TEST_F(DoCallTest, LoadReadsLiveInstancesFromTheDatabase) {
  std::string why;
  if (!SqliteDsnAvailable(why)) GTEST_SKIP() << why;
  FreshDatabase();
  kb::BindOdbc(kq());
  kb::BindOdbcExtensions(kq());
  auto run = [&](const std::vector<std::string>& statements) {
    std::string error;
    EXPECT_TRUE(RunSql(kq(), statements, error)) << error;
  };
  run({"CREATE TABLE CATALOGUE (NAME TEXT, PRICE REAL)",
       "INSERT INTO CATALOGUE VALUES ('Saddle', 12.5)",
       "INSERT INTO CATALOGUE VALUES ('Bell', 3)"});
  // Its source is not read at load: LOAD reads it.
  EXPECT_EQ(ValueNames("Catalogue"), (std::vector<std::string>{"Stored"}));
  std::vector<std::string> pruned;
  inference::testing::ScopedTreePruneObserver observer(
      [&](kq::tKqinstance&, kb::TUSCObject& obj) { pruned.push_back(obj.name); });
  EXPECT_EQ(Do("Catalogue.LOAD").status, 0);
  EXPECT_EQ(ValueNames("Catalogue"), (std::vector<std::string>{"Stored", "Saddle", "Bell"}));
  EXPECT_EQ(pruned, (std::vector<std::string>{"Stock", "Engine"}));

  // The rows added since come in; those read before are found, not doubled.
  run({"INSERT INTO CATALOGUE VALUES ('Lamp', 20)",
       "UPDATE CATALOGUE SET PRICE = 13 WHERE NAME = 'Saddle'"});
  EXPECT_EQ(Do("Catalogue.LOAD").status, 0);
  EXPECT_EQ(ValueNames("Catalogue"),
            (std::vector<std::string>{"Stored", "Saddle", "Bell", "Lamp"}));
  {
    kb::ScopedObjectData data(kq(), Ref("Catalogue"));
    ASSERT_TRUE(data);
    std::vector<std::string> prices;
    for (const kb::TUSCProperty& p : data->valueProps)
      if (p.name == "Price")
        for (int32_t n = 2; n <= data->valueCount; ++n)
          prices.push_back(kb::GetUSCValueText(*data.get(), p.id, n));
    EXPECT_EQ(prices, (std::vector<std::string>{"13.0", "3.0", "20.0"}));
    EXPECT_EQ(kb::GetInstanceDBMode(*data.get()), kb::kDBModeLive);
  }
  kb::UnbindOdbc(kq());
}

// Size has no knowledge: it is asked through its own dialog unless the
// leading number is 1, which leaves it unknown with status 7.
TEST_F(DoCallTest, AttributesAreDerivedWithTheLeadingNumber) {
  struct Case {
    const char* text;
    bool noAsk;
  };
  const Case cases[] = {
      {"1, Size", true},  {"2, Size", false},         {"Size", false},
      {"0, Size", false}, {"0.5 + 0.5 , Size", true}, {"1,Size()", true},
  };
  for (const Case& c : cases) {
    Outcome out;
    const PassOutcome pass =
        RunOnEngine(kq(), [&](kq::tKqinstance&) { out = Do(c.text); }, {"ACTION=EXIT"});
    if (c.noAsk) {
      EXPECT_EQ(out.status, 7) << c.text;
      EXPECT_TRUE(pass.stops.empty()) << c.text;
    } else {
      EXPECT_EQ(out.status, 11) << c.text;  // the client's EXIT
      ASSERT_EQ(pass.stops.size(), 1u) << c.text;
      EXPECT_EQ(pass.stops[0].rfind("DIALOG,", 0), 0u) << pass.stops[0];
      EXPECT_NE(pass.stops[0].find("Size"), std::string::npos) << pass.stops[0];
    }
  }
  const PassOutcome pass =
      RunOnEngine(kq(), [&](kq::tKqinstance&) { EXPECT_EQ(Do("x +, Size").status, 1); });
  EXPECT_TRUE(pass.stops.empty());  // a leading number that does not evaluate
  // A known value is done at once.
  SetNumber("Size", 2);
  EXPECT_EQ(Do("Size").status, 0);
}

// A dynamic value is derived again however it was known.
TEST_F(DoCallTest, ADynamicAttributeIsAskedForAgain) {
  kb::SetNumericValue(kq(), Ref("Speed"), true, false, 5);
  kb::SetNumericValue(kq(), Ref("Size"), true, false, 5);
  EXPECT_EQ(Do("1, Speed").status, 7);  // it must be asked again
  EXPECT_EQ(Do("1, Size").status, 0);
}

TEST_F(DoCallTest, ProceduresGetTypedArgumentsAndLeaveTheirResult) {
  kb::SetNumericValue(kq(), Ref("N"), true, false, 10);
  EXPECT_EQ(Do("Half(N - 3)").status, 0);
  ASSERT_TRUE(result_.hasValue);
  EXPECT_EQ(result_.number, 3.5);
  EXPECT_EQ(Do("Two(1, 2)").status, 0);
  EXPECT_EQ(result_.number, 3);
  // A procedure without parentheses and arguments: n stays 0, where any
  // argument made of the empty brackets would have failed or added to One.
  EXPECT_EQ(Do("Count").status, 0);
  EXPECT_EQ(Do(" Count ( ) ").status, 0);
  EXPECT_EQ(Number("One"), 2);
  // The three kinds of argument, in the order they are tried: the header
  // binds them only in this order of types.
  EXPECT_EQ(Do("Types(1 = 1, 2 * 3, 'x' + 'y', B)").status, 0);
  EXPECT_EQ(Number("One"), 6);
  EXPECT_EQ(Text("Note"), "xy");
  // A status other than 0 is the caller's to act on: here the client's BACK
  // at the dialog that asks for Size, which also ends the procedure.
  RunOnEngine(kq(), [&](kq::tKqinstance&) { EXPECT_EQ(Do("Derive(1)").status, 5); },
              {"ACTION=BACK"});
  EXPECT_EQ(Number("One"), 6);
}

TEST_F(DoCallTest, AMismatchMarksItsArgumentAndCopiesNothingBack) {
  // The Basic-like binding finds the text given for the number B.
  Outcome out = Do("Two(1, 'x')");
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.number, 201);
  EXPECT_EQ(out.message, "Invalid type");
  EXPECT_EQ(out.marked, "'x'");

  // A command procedure's binding links a by-reference argument and then
  // finds the second argument wrong: the procedure does not run and nothing
  // is written back.
  SetNumber("Size", 1);
  out = Do("Pair(Size, 'wrong', 3)");
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.number, 201);
  EXPECT_EQ(out.marked, "'wrong'");
  EXPECT_EQ(Number("Size"), 1);
  EXPECT_EQ(Number("One"), 0);

  // Missing arguments are no mismatch: the procedure runs and its
  // by-reference argument comes back.
  out = Do("Pair(Size)");
  EXPECT_EQ(out.status, 0) << out.message << " at " << out.marked;
  EXPECT_EQ(Number("One"), 1);
  EXPECT_EQ(Number("Size"), 42);
}

TEST_F(DoCallTest, ByReferenceArgumentsAreWrittenBackIntoNames) {
  // Every argument needs a value to be passed at all.
  kb::SetNumericValue(kq(), Ref("Size"), true, false, 1);
  kb::SetValueFromText(kq(), Ref("T"), "t", true);
  kb::SetUSCValue(kq(), Ref("Wheel"), "Steel", 0, true, nullptr);
  kb::SetBooleanValue(kq(), Ref("Electric"), false, true);
  // Every parameter is declared by reference and gets a new value.
  const Outcome out = Do("SetAll(Size, Size + 1, N, T, B, Wheel, Electric, 2 * N)");
  EXPECT_EQ(out.status, 0) << out.message << " at " << out.marked;
  EXPECT_EQ(Number("Size"), 42);  // the expression "Size + 1" took nothing back
  EXPECT_EQ(Number("N"), 44);
  std::string text;
  ASSERT_TRUE(kb::GetValueText(kq(), Ref("T"), text));
  EXPECT_EQ(text, "Alloy");
  bool flag = false;
  ASSERT_TRUE(kb::GetBooleanValue(kq(), Ref("B"), flag));
  EXPECT_TRUE(flag);
  ASSERT_TRUE(kb::GetBooleanValue(kq(), Ref("Electric"), flag));
  EXPECT_TRUE(flag);
  std::string name;
  int32_t id = 0;
  ASSERT_TRUE(kb::GetSelectedValue(kq(), Ref("Wheel"), name, id));
  EXPECT_EQ(name, "Alloy");

  // Arguments passed by value are left alone.
  EXPECT_EQ(Do("ByValue(Size)").status, 0);
  EXPECT_EQ(Number("Size"), 42);
}

TEST_F(DoCallTest, EventsRunInAContextOfTheirOwn) {
  TempDir dir;
  kb::OpenTraceLog(dir.File("trace.log"));
  // The event code derives Size, asked through its dialog; the client's
  // AGAIN_DEFS is the event's status. The caller's replay flag reaches the
  // dialog: with nothing recorded the replay has caught up and is cleared.
  SetNumber("Meter", 0);
  std::vector<bool> replays;
  RunOnEngine(kq(),
              [&](kq::tKqinstance&) {
                replay_ = true;
                EXPECT_EQ(Do("Engine.Started").status, 3);
                replays.push_back(replay_);
                replay_ = true;
                EXPECT_EQ(Do("Meter.OnUpdate").status, 3);
                replays.push_back(replay_);
              },
              {"ACTION=AGAIN_DEFS", "ACTION=AGAIN_DEFS"});
  // SELF was the item of each event.
  std::string name;
  int32_t id = 0;
  ASSERT_TRUE(kb::GetSelectedValue(kq(), Ref("Engine"), name, id));
  EXPECT_EQ(name, "V6");
  EXPECT_EQ(Number("Meter"), 1);
  EXPECT_EQ(Number("One"), 1);
  EXPECT_EQ(replays, (std::vector<bool>{false, false}));
  EXPECT_EQ(context_.replayFlag, &replay_);
  RunOnEngine(kq(),
              [&](kq::tKqinstance&) {
                EXPECT_EQ(Do("Engine.Started(1, 2)").status, 3);  // arguments are ignored
              },
              {"ACTION=AGAIN_DEFS"});
  EXPECT_EQ(Number("One"), 2);
  // Default code of an array event has nothing to run.
  EXPECT_EQ(Do("Grid.OnUpdate").status, 0);

  // Basic-like code compiles once and runs without the command runner.
  SetNumber("Size", 1);
  EXPECT_EQ(Do("Engine.Tuned").status, 0);
  EXPECT_EQ(Do("Engine.Tuned").status, 0);
  EXPECT_EQ(Number("Size"), 3);
  EXPECT_EQ(Number("One"), 2);
  kb::CloseTraceLog();

  // Each event ran under its owner's name.
  std::ifstream f(dir.File("trace.log"));
  std::stringstream log;
  log << f.rdbuf();
  for (const char* entered : {".Engine.Started\tEvent\tEntered", ".Meter.OnUpdate\tEvent\tEntered",
                              ".Grid.OnUpdate\tEvent\tEntered", ".Engine.Tuned\tEvent\tEntered"})
    EXPECT_NE(log.str().find(entered), std::string::npos) << entered << "\n" << log.str();
}

// A member code in an event reference names no event: it is refused before
// the event list is read.
TEST_F(DoCallTest, AnEventReferenceOutsideTheEventListCannotRun) {
  const std::string name = "Engine";
  int32_t events = 0;
  {
    kb::ScopedObjectData data(kq(), Ref("Engine"));
    events = static_cast<int32_t>(data->events.size());
  }
  for (int32_t member : {-3, -1, 0, events + 1, 1000}) {
    kb::TItemRef ref = Ref("Engine.Started");
    ASSERT_EQ(ref.kind, kb::kRefObjectEvent);
    ref.member = member;
    error_ = kb::tError();
    EXPECT_EQ(DoEventReference(kq(), ref, name.data(), 6, context_, error_), 1) << member;
    EXPECT_EQ(error_.errorNumber, 328);
    EXPECT_EQ(error_.message, "Cannot run object");
  }
  kb::TItemRef array = Ref("Grid.OnUpdate");
  ASSERT_EQ(array.kind, kb::kRefArrayEvent);
  array.subMember = 2;
  EXPECT_EQ(DoEventReference(kq(), array, name.data(), 6, context_, error_), 1);
  EXPECT_EQ(error_.errorNumber, 328);
  EXPECT_EQ(Number("One"), 0);  // Engine.Started never ran
}

TEST_F(DoCallTest, AnObjectVariableCallsItsMemberPath) {
  kb::tLocalVariable* v = nullptr;
  ASSERT_TRUE(kb::FindVariable(variables_, "V", v));
  kq::testing::ScopedFakeAutomationClasses classes;
  platform::Ref<platform::IDispatch> created;
  ASSERT_EQ(platform::CreateObjectByProgID(kq::testing::kFakeProgId, created), platform::S_OK);
  ASSERT_TRUE(kb::SetVariantVariable(kq(), *v, platform::Variant::FromDispatch(created.get())));
  created.Reset();
  EXPECT_EQ(Do(" V . Echo(1, 'a') ").status, 0);
  EXPECT_EQ(Do("1, V.Reset()").status, 0);
  Outcome out = Do("V.Fail()");
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.number, 335);
  out = Do("V.Missing");
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.number, 355);
  EXPECT_EQ(kq::testing::FakeCalls(), (std::vector<std::string>{"Echo(I4:1,BSTR:a)", "Reset()"}));
  // On the engine thread the same calls run on the caller's thread.
  const PassOutcome pass = RunOnEngine(kq(), [&](kq::tKqinstance& k) {
    kb::tError error;
    std::string text = "V.Quit()";
    EXPECT_EQ(DoItem(k, text.data(), static_cast<uint16_t>(text.size()), context_, error), 0);
  });
  EXPECT_TRUE(pass.stops.empty());
  EXPECT_EQ(kq::testing::Fakes().quits, 1);
  ASSERT_TRUE(kb::SetVariantVariable(kq(), *v, platform::Variant()));
  EXPECT_EQ(kq::testing::FakeLive(), 0);
  EXPECT_TRUE(kq::testing::AllFreedOn(std::this_thread::get_id()));
}

// On the engine thread a dialog stops the run; the client's answer is DO's
// status, and the trace frames the question.
TEST_F(DoCallTest, ADialogAnsweredBackReturnsFive) {
  TempDir dir;
  kb::OpenTraceLog(dir.File("trace.log"));
  std::vector<int16_t> statuses;
  const PassOutcome pass =
      RunOnEngine(kq(),
                  [&](kq::tKqinstance& k) {
                    for (const char* text : {"Order()", "Order", "Summary"}) {
                      kb::tError error;
                      std::string copy = text;
                      statuses.push_back(DoItem(k, copy.data(), static_cast<uint16_t>(copy.size()),
                                                context_, error));
                    }
                  },
                  {"ACTION=BACK", "ACTION=EXIT", "ACTION=OK"});
  EXPECT_EQ(pass.end, "END,1");
  kb::CloseTraceLog();
  EXPECT_EQ(statuses, (std::vector<int16_t>{5, 11, 0}));
  ASSERT_EQ(pass.stops.size(), 3u);
  EXPECT_EQ(pass.stops[0].rfind("DIALOG,Order,", 0), 0u) << pass.stops[0];
  EXPECT_EQ(pass.stops[2].rfind("REPORT,Summary", 0), 0u) << pass.stops[2];

  std::ifstream f(dir.File("trace.log"));
  std::stringstream log;
  log << f.rdbuf();
  const std::string text = log.str();
  const size_t entered = text.find(".Order\tDialog\tEntered");
  const size_t left = text.find(".Order\tDialog\tLeft");
  EXPECT_NE(entered, std::string::npos) << text;
  EXPECT_NE(left, std::string::npos) << text;
  EXPECT_LT(entered, left);
}

}  // namespace
}  // namespace kq::commands
