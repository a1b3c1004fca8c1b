// ASSIGN, EXCLUDE, FSELECT, FEXISTS, MESSAGE, ATTRIBVALS and KQAPATH over the
// expression fixture, with a few arrays and objects of their own.
#include "server/commands/value_statements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch.h"
#include "platform/paths.h"
#include "server/com/server_state.h"
#include "server/inference/runtime_values.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/runtime/engine_thread.h"
#include "server/kb/store/array_record.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "tests/commands/command_handler_fixture.h"
#include "tests/proclang/expression_test_support.h"
#include "tests/support/block_writer.h"
#include "tests/support/fake_automation.h"
#include "tests/support/fake_client.h"
#include "tests/support/temp_dir.h"

namespace kq::commands {
namespace {

using kq::testing::ApplicationWriter;

enum : int32_t {
  kTen = 150,    // 10 x 1 texts
  kNums = 151,   // 10 x 1 numbers
  kThree = 152,  // 3 x 1 texts
  kPicks = 153,  // 4 x 1 texts
  kFive = 154,   // list One .. Five
  kTwins = 155,  // list Same, Other, Same
};

// The handlers' application with one more text array.
ApplicationWriter StatementApplication() {
  ApplicationWriter app = testing::HandlerApplication();
  testing::AddArray(app, kPicks, "Picks", 4, 0);
  return app;
}

using testing::Expect;

class ValueStatementsTest : public testing::CommandHandlerTest {
 protected:
  ValueStatementsTest() : CommandHandlerTest(StatementApplication()) {}

  // The value names of the object whose values are marked invalid.
  std::string Excluded(const std::string& name) {
    const kb::TItemRef ref = Ref(name);
    kb::ScopedObjectData obj(kq(), ref);
    const kb::tRuntimeValue* rv = kb::GetRuntimeValue(kq(), ref);
    std::string out;
    for (int32_t n = 1; n <= obj->valueCount; ++n)
      if (inference::IsValueInvalid(*obj.get(), rv, kb::GetUSCValueId(*obj.get(), n)))
        out += (out.empty() ? "" : ",") + kb::GetUSCValueName(*obj.get(), n);
    return out;
  }
};

// ---- ASSIGN -------------------------------------------------------------------

TEST_F(ValueStatementsTest, AssignStoresByTheTargetsClass) {
  Declare("n", kb::kVarNumber);
  Declare("s", kb::kVarText);
  Declare("b", kb::kVarBoolean);
  Declare("UNASSIGNED", kb::kVarText)->text = "plain";
  Select("Car", "Red");
  struct Case {
    Expect expect;
    const char* item;   // what to read afterwards
    const char* value;  // its text (numbers through Number, see below)
    double number;      // for numeric targets when value is null
  } cases[] = {
      {{"Extras = ['Roof', 'Rack']", 0, ""}, "Extras", "Roof,Rack", 0},
      {{"Car = 'Blue'", 0, ""}, "Car", "Blue", 0},
      {{"Car = 'Pink'", 361, "Car = 'Pink'"}, "Car", "Blue", 0},  // kept
      {{" Electric = 1 = 1", 0, ""}, "Electric", "Yes", 0},
      {{"Electric = 'No'", 0, ""}, "Electric", "No", 0},  // by value name
      {{"Electric = 'Maybe'", 361, "Electric = 'Maybe'"}, "Electric", "No", 0},
      {{"Size = 1.234 * 2", 0, ""}, "Size", nullptr, 2.47},  // two decimal places
      {{"Nums[10] = 4.5", 0, ""}, "Nums[10]", nullptr, 4.5},
      {{"Nums[11] = 1", 200, "Nums[11]"}, "Nums[10]", nullptr, 4.5},
      {{"Ten[10] = 'last'", 0, ""}, "Ten[10]", "last", 0},
      {{"Ten[11] = 'x'", 200, "Ten[11]"}, "Ten[10]", "last", 0},
      {{"n = 2 * 3", 0, ""}, "n", nullptr, 6},
      {{"s = 'a' + 'b'", 0, ""}, "s", "ab", 0},
      {{"b = 1 < 2", 0, ""}, "b", nullptr, 1},
      {{"Extras = ['Tow', 'Nope']", 198, "Extras = ['Tow', 'Nope']"}, "s", "ab", 0},
      // The word is an ordinary expression for a string variable.
      {{"s = UNASSIGNED", 0, ""}, "s", "plain", 0},
      {{"s 'no equals'", 216, "s 'no equals'"}, "s", "plain", 0},
      // The first "=" outside quotes and brackets splits.
      {{"Ten[LENGTH('==')] = 'two'", 0, ""}, "Ten[2]", "two", 0},
      {{"Nowhere = 1", 199, "Nowhere"}, "s", "plain", 0},
      {{"Twice = 1", 201, "Twice"}, "s", "plain", 0},
      {{"s.x = 1", 199, "s.x"}, "s", "plain", 0},
  };
  for (const Case& c : cases) {
    Check(AssignValue, c.expect);
    if (std::string(c.item) == "Extras")
      EXPECT_EQ(Selected("Extras"), c.value);
    else if (c.value)
      EXPECT_EQ(Text(c.item), c.value) << c.expect.arguments;
    else if (std::string(c.item) == "b")
      EXPECT_TRUE(Ref("b").variable->boolean);
    else
      EXPECT_DOUBLE_EQ(Number(c.item), c.number) << c.expect.arguments;
  }
  // A boolean variable has no value names to fall back on: the condition's
  // error stands.
  EXPECT_FALSE(Run(AssignValue, "b = 'Yes'"));
  EXPECT_NE(error_.errorNumber, 0);
  EXPECT_TRUE(Ref("b").variable->boolean);

  ASSERT_FALSE(Run(AssignValue, "Car = 'Pink'"));
  EXPECT_EQ(error_.message, "Unknown list value (Pink)");
}

// A date holds the days of the calendar only: a day number beyond it would read
// as a year 10000 or as nothing. Out of range, nothing is stored, and the
// check says so before.
TEST_F(ValueStatementsTest, DatesOutsideTheCalendarAreRefused) {
  ASSERT_TRUE(Run(AssignValue, "When = 45366")) << error_.message;
  // A fraction that rounds to a day beyond it is beyond it too (whole days).
  for (const char* value : {"2958466", "1E300", "-1E300", "-693594", "2958465.5", "2958464 + 2"}) {
    const std::string arguments = std::string("When = ") + value;
    Check(AssignValue, {arguments.c_str(), 197, value});
    EXPECT_DOUBLE_EQ(Number("When"), 45366) << value;
    Check(CheckAssignValue, {arguments.c_str(), 197, value});
  }
  // The store itself refuses them too, for the entries that cannot report.
  for (double day : {2958466.0, 1E300, -693594.0, std::nan(""), HUGE_VAL}) {
    kb::SetNumericValue(kq(), Ref("When"), true, false, day);
    EXPECT_DOUBLE_EQ(Number("When"), 45366) << day;
  }
  // The first and the last day.
  for (const auto& [value, stored] :
       {std::pair{"-693593", -693593.0}, std::pair{"2958465.25", 2958465.0}, std::pair{"0", 0.0}}) {
    const std::string arguments = std::string("When = ") + value;
    Check(AssignValue, {arguments.c_str(), 0, ""});
    EXPECT_DOUBLE_EQ(Number("When"), stored) << value;
  }
  // Other numbers are no dates.
  Check(AssignValue, {"Size = 2958466", 0, ""});
  EXPECT_DOUBLE_EQ(Number("Size"), 2958466);
}

// A parsed ASSIGN remembers its target variable while the list it came from
// stands: another list is looked up again, and so is a list gone (the name
// then fails as the resolver fails it). An argument of another length is
// taken apart anew rather than by the kept split.
TEST_F(ValueStatementsTest, AssignFormsFollowTheVariableList) {
  Declare("n", kb::kVarNumber);
  tAssignForm form;
  auto assign = [&](const std::string& text) {
    error_ = kb::tError();
    return AssignValueWithForm(kq(), text.data(), static_cast<uint16_t>(text.size()), context_,
                               error_, form);
  };
  const std::string statement = " n  = n + 2";
  ASSERT_TRUE(assign(statement)) << error_.message;
  ASSERT_TRUE(assign(statement)) << error_.message;
  EXPECT_DOUBLE_EQ(Number("n"), 4);

  kb::tVariableList other = kb::NewVariableList();
  kb::AddVariable(other, "n", kb::kVarText);
  context_.variables = other;
  ASSERT_TRUE(assign(statement)) << error_.message;
  std::string text;
  kb::tLocalVariable* n = nullptr;
  ASSERT_TRUE(kb::FindVariable(other, "n", n));
  ASSERT_TRUE(kb::GetStringVariable(*n, text));
  EXPECT_EQ(text, "2");
  kb::FreeVariableList(kq(), other);

  context_.variables = variables_;
  Declare("m", kb::kVarNumber);  // in front of n
  ASSERT_TRUE(assign(statement)) << error_.message;
  EXPECT_DOUBLE_EQ(Number("n"), 6);

  context_.variables = nullptr;
  EXPECT_FALSE(assign(statement));
  EXPECT_EQ(error_.errorNumber, 199);
  EXPECT_EQ(Place(), "n");
  context_.variables = variables_;

  const std::string longer = "nn = 1";  // the error's place points into it
  EXPECT_FALSE(assign(longer));
  EXPECT_EQ(error_.errorNumber, 199);
  EXPECT_EQ(Place(), "nn");
  ASSERT_TRUE(assign(statement)) << error_.message;
  EXPECT_DOUBLE_EQ(Number("n"), 8);
}

// A number variable that a parsed ASSIGN remembers takes a value exactly as
// the plain assignment gives it: a text (and a text variable) that reads as
// a number, each error with its number and place, a value rounded as stored,
// and a variable linked to outside storage writing there.
TEST_F(ValueStatementsTest, AssignFormsToNumberVariablesStoreAsAssignDoes) {
  Declare("n", kb::kVarNumber);
  Declare("t", kb::kVarText)->text = "21";
  double outside = 0;
  ASSERT_TRUE(kb::LinkVariable(*Declare("linked", kb::kVarNumber), &outside));
  struct Outcome {
    bool ok;
    int32_t error;
    std::string place;
    double value;
  };
  for (const std::string statement :
       {"n = 2 * 3 + 1", "n = '12'", "n = t * 2", "n = n / 3", "n = 1 / 0", "n = Nowhere + 1",
        "n =", "n = 'abc'", "linked = linked - 7.5", "linked = (1"}) {
    const std::string target = statement.substr(0, statement.find(' '));
    auto outcome = [&](bool byForm, tAssignForm& form) {
      SetNumber(target, 3);
      error_ = kb::tError();
      const bool ok =
          byForm
              ? AssignValueWithForm(kq(), statement.data(), static_cast<uint16_t>(statement.size()),
                                    context_, error_, form)
              : AssignValue(kq(), statement.data(), static_cast<uint16_t>(statement.size()),
                            context_, error_);
      return Outcome{ok, error_.errorNumber, Place(), Number(target)};
    };
    tAssignForm form;
    const Outcome plain = outcome(false, form);
    for (int run = 0; run < 2; ++run) {  // the first run takes the argument apart
      const Outcome parsed = outcome(true, form);
      EXPECT_EQ(parsed.ok, plain.ok) << statement;
      EXPECT_EQ(parsed.error, plain.error) << statement;
      EXPECT_EQ(parsed.place, plain.place) << statement;
      EXPECT_DOUBLE_EQ(parsed.value, plain.value) << statement;
    }
    if (target == "linked") EXPECT_DOUBLE_EQ(outside, plain.value) << statement;
    if (statement == "linked = linked - 7.5") EXPECT_DOUBLE_EQ(outside, -4.5);
  }
}

TEST_F(ValueStatementsTest, AssignToObjectVariables) {
  kb::tLocalVariable* o = Declare("o", kb::kVarVariant);
  kb::tLocalVariable* p = Declare("p", kb::kVarVariant);
  auto record = std::make_shared<kq::testing::FreeRecord>();
  {
    platform::Ref<platform::IDispatch> obj(new kq::testing::FakeAutomationObject(record));
    p->variant = platform::Variant::FromDispatch(obj.get());
  }

  // An empty object variable has no member to set.
  EXPECT_FALSE(Run(AssignValue, "o.Value = 1"));
  EXPECT_EQ(error_.errorNumber, 358);
  EXPECT_EQ(Place(), "o.Value");

  // Copying an object variable shares its object.
  ASSERT_TRUE(Run(AssignValue, "o = p")) << error_.message;
  EXPECT_TRUE(o->variant.HoldsObject());

  // A member of the object takes the value, typed by what it evaluates as.
  ASSERT_TRUE(Run(AssignValue, "o.Value = 2 * 3")) << error_.message;
  EXPECT_EQ(static_cast<kq::testing::FakeAutomationObject*>(o->variant.dispatch())->value().dbl(),
            6);
  ASSERT_TRUE(Run(AssignValue, "o.Value = 'abc'")) << error_.message;
  EXPECT_EQ(platform::VariantToString(
                static_cast<kq::testing::FakeAutomationObject*>(o->variant.dispatch())->value()),
            "abc");
  EXPECT_FALSE(Run(AssignValue, "o.Value = Nowhere"));
  EXPECT_EQ(error_.errorNumber, 0);
  EXPECT_EQ(error_.message, "Unknown value");
  EXPECT_EQ(Place(), "Nowhere");

  // Not an object expression.
  EXPECT_FALSE(Run(AssignValue, "o = 'text'"));
  EXPECT_EQ(error_.errorNumber, 201);
  EXPECT_EQ(Place(), "'text'");

  // UNASSIGNED in any letter case and with blanks releases the object.
  for (const char* statement : {"o =  unAssigned  ", "p=UNASSIGNED"})
    ASSERT_TRUE(Run(AssignValue, statement)) << statement << ": " << error_.message;
  EXPECT_TRUE(o->variant.IsEmpty());
  EXPECT_TRUE(p->variant.IsEmpty());
  EXPECT_EQ(record->frees.load(), 1);
}

// On the engine thread the object is released by the caller's thread, which
// alone may release it.
TEST_F(ValueStatementsTest, UnassignedReleasesOnTheCallersThread) {
  kb::tLocalVariable* o = Declare("o", kb::kVarVariant);
  auto record = std::make_shared<kq::testing::FreeRecord>();
  {
    platform::Ref<platform::IDispatch> obj(new kq::testing::FakeAutomationObject(record));
    o->variant = platform::Variant::FromDispatch(obj.get());
  }
  bool ok = false;
  EXPECT_TRUE(StopsOf([&] { ok = Run(AssignValue, "o = UNASSIGNED"); }, {}).empty());
  EXPECT_TRUE(ok) << error_.message;
  EXPECT_TRUE(o->variant.IsEmpty());
  EXPECT_EQ(record->frees.load(), 1);
  std::lock_guard lock(record->mutex);
  EXPECT_EQ(record->thread, std::this_thread::get_id());
}

// ---- EXCLUDE ------------------------------------------------------------------

TEST_F(ValueStatementsTest, ExcludeMarksValuesOfTheNamedOrRunningObject) {
  SetText("Picks[1]", "Roof");
  SetText("Picks[2]", "Rack");
  SetText("Picks[3]", " ");
  SetText("Picks[4]", "Tow");
  SetText("Three[1]", "Red");
  SetText("Three[2]", "Green");
  SetText("Three[3]", "Blue");
  struct Case {
    kb::TItemId running;  // the context's item
    Expect expect;
    const char* object;
    const char* excluded;  // afterwards
  } cases[] = {
      {{}, {"", 235, ""}, "Car", ""},
      {{0, kq::testing::kVxCar, 0}, {"'Red', 'Blue'", 0, ""}, "Car", "Red,Blue"},
      {{0, kq::testing::kVxCar, 0}, {"   ", 0, ""}, "Car", ""},
      {{}, {"Car, 'Green', 'Red'", 0, ""}, "Car", "Red,Green"},
      {{}, {"Car", 0, ""}, "Car", ""},
      {{}, {"Car, 'green'", 234, "'green'"}, "Car", ""},
      {{}, {"Car, 'Blue', 'Pink'", 234, "'Pink'"}, "Car", "Blue"},  // earlier ones stay
      // An array's first column: cleared first, then up to the first blank cell.
      {{}, {"Extras, Picks", 0, ""}, "Extras", "Roof,Rack"},
      {{}, {"Car, Three", 0, ""}, "Car", "Red,Blue,Green"},
      {{}, {"Twins, 'Same'", 0, ""}, "Twins", "Same"},
      {{}, {"Nothing, 'x'", 235, ""}, "Car", "Red,Blue,Green"},
      {{0, proclang::testing::kExTwice, 0}, {"'x'", 235, ""}, "Car", "Red,Blue,Green"},
  };
  for (const Case& c : cases) {
    context_.itemId = c.running;
    Check(ExcludeValues, c.expect);
    EXPECT_EQ(Excluded(c.object), c.excluded) << c.expect.arguments;
  }
  // Of two values of the same name the last is excluded.
  const kb::TItemRef twins = Ref("Twins");
  kb::ScopedObjectData obj(kq(), twins);
  const kb::tRuntimeValue* rv = kb::GetRuntimeValue(kq(), twins);
  EXPECT_FALSE(inference::IsValueInvalid(*obj.get(), rv, kb::GetUSCValueId(*obj.get(), 1)));
  EXPECT_TRUE(inference::IsValueInvalid(*obj.get(), rv, kb::GetUSCValueId(*obj.get(), 3)));
}

// ---- FSELECT and MESSAGE ------------------------------------------------------

TEST_F(ValueStatementsTest, FileSelectionAsksTheClientAndStoresTheAnswer) {
  Declare("f", kb::kVarText)->text = "c:\\docs\\old.txt";
  Declare("n", kb::kVarNumber);
  const std::vector<Expect> refused = {
      {"0, 'T', '*.txt', f", 197, ""}, {"3, 'T', '*.txt', f", 197, ""},  {"1 'T'", 198, ""},
      {"1, 'T' '*.txt' f", 198, ""},   {"1, 'T', '*.txt', n", 201, "n"},
  };
  for (const Expect& c : refused) Check(SelectFileForVariable, c);

  bool ok = false;
  std::vector<std::string> stops =
      StopsOf([&] { ok = Run(SelectFileForVariable, "1.7, 'Save as', '*.txt', f"); },
              {"ACTION=FSELECT_OK,c:\\docs\\new.txt"});
  EXPECT_TRUE(ok) << error_.message;
  EXPECT_EQ(
      stops,
      (std::vector<std::string>{"FSELECT,1,\"old.txt\",\"Save as\",\"c:\\docs\\\",\"*.txt\""}));
  EXPECT_EQ(Text("f"), "c:\\docs\\new.txt");

  stops = StopsOf([&] { ok = Run(SelectFileForVariable, "2, 'Open', '', f"); }, {"ACTION=EXIT"});
  EXPECT_TRUE(ok);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].substr(0, 10), "FSELECT,2,");
  EXPECT_EQ(Text("f"), "");  // cancelled
}

TEST_F(ValueStatementsTest, MessageSendsTheEvaluatedText) {
  Select("Car", "Green");
  bool ok = false;
  const std::vector<std::string> stops =
      StopsOf([&] { ok = Run(ShowMessageToClient, "'Colour: ' + Car"); }, {});
  EXPECT_TRUE(ok);
  EXPECT_EQ(stops, (std::vector<std::string>{"MESSAGE,Colour: Green"}));
}

// ---- FEXISTS ------------------------------------------------------------------

TEST_F(ValueStatementsTest, FileTestFindsFilesNotFolders) {
  kq::testing::TempDir dir;
  dir.Write("report.txt", "x");
  std::filesystem::create_directory(dir.File("sub.txt.d"));
  const std::string before = platform::DriveRoot();
  platform::SetDriveRoot(dir.path());
  Declare("n", kb::kVarNumber);
  Declare("s", kb::kVarText);
  Declare("nul", kb::kVarText)->text = std::string("c:\\report.txt\0", 14);
  struct Case {
    Expect expect;
    double stored;
  } cases[] = {
      {{"'c:\\report.txt', n", 0, ""}, 1},
      {{"  'c:\\REPORT.TXT'   n", 0, ""}, 1},  // blank form; letter case as Windows
      {{"'c:\\sub.txt.d', n", 0, ""}, 0},      // a folder
      {{"'c:\\missing.txt', n", 0, ""}, 0},
      {{"'c:\\rep*.t?t', n", 0, ""}, 1},
      {{"'c:\\sub*', n", 0, ""}, 0},          // the first match is a folder
      {{"'c:\\[r]eport.txt', n", 0, ""}, 0},  // only "*" and "?" are wildcards
      {{"nul, n", 0, ""}, 0},                 // a NUL never reaches the file system
      {{"'c:\\report.txt',s", 242, "s"}, 0},
      {{"'c:\\report.txt'", 198, ""}, 0},
  };
  for (const Case& c : cases) {
    SetNumber("n", -1);
    Check(TestFileExists, c.expect);
    if (c.expect.error == 0) {
      EXPECT_EQ(Number("n"), c.stored) << c.expect.arguments;
    }
  }
  platform::SetDriveRoot(before);
}

// ---- ATTRIBVALS and KQAPATH ---------------------------------------------------

TEST_F(ValueStatementsTest, AttributeValuesFillTheArrayAsFarAsItReaches) {
  Declare("count", kb::kVarNumber);
  Declare("s", kb::kVarText);
  ASSERT_TRUE(Run(ListAttributeValues, "Five, Three, count")) << error_.message;
  EXPECT_EQ(Text("Three[1]") + Text("Three[2]") + Text("Three[3]"), "OneTwoThree");
  EXPECT_EQ(Number("count"), 5);

  const std::vector<Expect> refused = {
      {"Five Three count", 198, ""},       {"Five, Three count", 198, ""},
      {"Size, Three, count", 223, "Size"}, {"Five, Nums, count", 201, "Nums"},
      {"Five, s, count", 201, "s"},        {"Five, Three, s", 242, "s"},
      {"Five, Three, Gone", 199, "Gone"},
  };
  for (const Expect& c : refused) Check(ListAttributeValues, c);
}

TEST_F(ValueStatementsTest, ApplicationPathGoesToATextVariable) {
  com::Server(kq()).kqaPath = "c:\\apps\\" + std::string(300, 'p');
  Declare("s", kb::kVarText);
  Declare("n", kb::kVarNumber);
  ASSERT_TRUE(Run(GetApplicationPath, " s ")) << error_.message;
  EXPECT_EQ(Text("s"), com::Server(kq()).kqaPath.substr(0, 255));
  EXPECT_FALSE(Run(GetApplicationPath, "n"));
  EXPECT_EQ(error_.errorNumber, 241);
  EXPECT_EQ(Place(), "n");
}

}  // namespace
}  // namespace kq::commands
