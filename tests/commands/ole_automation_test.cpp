// Automation objects of procedures over fake classes registered by ProgID:
// the OLE2 statements, member paths of object values and object expressions,
// each on the caller's thread and on the engine thread, where every creation,
// call and release is handed to the caller's thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/class_registry.h"
#include "server/commands/command_runner.h"
#include "server/commands/ole_commands.h"
#include "server/commands/ole_objects.h"
#include "server/commands/ole_paths.h"
#include "server/commands/value_statements.h"
#include "server/engine/lifecycle.h"
#include "server/proclang/ole_expressions.h"
#include "tests/commands/command_handler_fixture.h"
#include "tests/support/fake_automation.h"
#include "tests/support/temp_dir.h"

namespace kq::commands {
namespace {

using kq::testing::FakeCalls;
using platform::Variant;

// Runs each test twice, once with statements on the caller's thread and once on the engine thread,
// as the bool parameter says. Exec and Step carry a statement to that thread; results land in the
// variables declared in SetUp and failures in error_. TearDown then closes what is still open and
// checks that no fake object is alive and that the frees happened on the caller's thread. A test
// that holds an object in a Variant of its own must release it before it ends, since TearDown
// closes only numbered objects and those in variables.
class OleAutomationTest : public testing::CommandHandlerTest,
                          public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    testing::CommandHandlerTest::SetUp();
    // h and n take object numbers or numeric results, t and s take texts, and o can hold an object
    // itself rather than its number.
    Declare("h", kb::kVarNumber);
    Declare("n", kb::kVarNumber);
    Declare("t", kb::kVarText);
    Declare("s", kb::kVarText);
    Declare("o", kb::kVarVariant);
  }
  void TearDown() override {
    // Both kinds of holder have to let go before the live count is read: numbered objects first,
    // then variables, because o may still hold an object.
    CloseAllOleObjects(kq());
    kb::FreeVariableList(kq(), variables_);
    // The context keeps its own copy of the list head, which would otherwise still point at the
    // freed variables.
    context_.variables = variables_;
    EXPECT_EQ(kq::testing::FakeLive(), 0);
    // TearDown runs on the thread that made the calls, so in the engine case this shows that
    // releases were handed over.
    EXPECT_TRUE(kq::testing::AllFreedOn(std::this_thread::get_id()));
    testing::CommandHandlerTest::TearDown();
  }
  bool OnEngine() const { return GetParam(); }

  // Runs the step on the thread the test is for; on the engine thread the
  // client sees no stop.
  void Step(const std::function<void()>& step) {
    if (!OnEngine()) return step();
    EXPECT_TRUE(StopsOf(step).empty());
  }
  bool Exec(testing::Handler handler, const std::string& arguments) {
    // Starts as false, so a step that never ran counts as a failure.
    bool ok = false;
    Step([&] { ok = Run(handler, arguments); });
    return ok;
  }
  // An empty place leaves the error's position unchecked.
  void ExpectFails(testing::Handler handler, const std::string& arguments, int32_t number,
                   const std::string& place = "") {
    EXPECT_FALSE(Exec(handler, arguments)) << arguments;
    EXPECT_EQ(error_.errorNumber, number) << arguments << ": " << error_.message;
    if (!place.empty()) {
      EXPECT_EQ(Place(), place) << arguments;
    }
  }

  // As a member it outlives TearDown, so the fakes' counters can still be read there.
  kq::testing::ScopedFakeAutomationClasses classes_;
};

INSTANTIATE_TEST_SUITE_P(Threads, OleAutomationTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "EngineThread" : "CallersThread";
                         });

TEST_P(OleAutomationTest, ObjectsGetTheLowestFreeNumbers) {
  ASSERT_TRUE(Exec(Ole2Open, "'KqFake.Application', h")) << error_.message;
  EXPECT_EQ(Number("h"), 1);
  // ProgIDs match in any letter case. Number 1 is taken, so this object gets 2; once 1 is closed,
  // the next open gets 1 again although 2 is still in use.
  ASSERT_TRUE(Exec(Ole2Open, "'kqfake.APPLICATION', n"));
  EXPECT_EQ(Number("n"), 2);
  ASSERT_TRUE(Exec(Ole2Close, "1"));
  EXPECT_EQ(kq::testing::FakeFrees(), 1);
  ASSERT_TRUE(Exec(Ole2Open, "'KqFake.Application', h"));
  EXPECT_EQ(Number("h"), 1);
  // Never opened: nothing happens.
  ASSERT_TRUE(Exec(Ole2Close, "99"));
  // 1e300 fits no integer type, yet it is treated like any number that was never opened.
  ASSERT_TRUE(Exec(Ole2Close, "1e300"));
  // A reset closes every object; numbering starts again.
  Step([&] { ResetEngineModules(kq()); });
  EXPECT_EQ(FindOleObject(kq(), 1), nullptr);
  EXPECT_EQ(kq::testing::FakeLive(), 0);
  ASSERT_TRUE(Exec(Ole2Open, "'KqFake.Application', n"));
  EXPECT_EQ(Number("n"), 1);
}

// A class that a server library registered in the registry file: created by
// loading that library, on whichever thread the procedure runs.
TEST_P(OleAutomationTest, ClassesOfRegisteredLibraries) {
  kq::testing::TempDir dir;
  // Points the registry at a temporary file. The setting holds for the whole process, so it is
  // removed at the end of the test.
  setenv("KQ_REGISTRY", dir.File("registry.ini").c_str(), 1);
  ASSERT_EQ(platform::RegisterServerLibrary(KQ_TEST_SERVER_LIB), platform::S_OK);
  ASSERT_TRUE(Exec(Ole2Open, "'KqTest.Greeter', h")) << error_.message;
  ASSERT_TRUE(Exec(Ole2Put, "h, 'Name', 'Ann'")) << error_.message;
  ASSERT_TRUE(Exec(Ole2Call, "h, 'Greet' : t")) << error_.message;
  EXPECT_EQ(Text("t"), "Hello, Ann");
  ASSERT_TRUE(Exec(Ole2Close, "h"));
  ASSERT_EQ(platform::RegisterServerLibrary(KQ_TEST_SERVER_LIB, /*unregister=*/true),
            platform::S_OK);
  // With the registration gone the ProgID is unknown again, although the same library served it a
  // moment ago.
  ExpectFails(Ole2Open, "'KqTest.Greeter', h", 335);
  unsetenv("KQ_REGISTRY");
}

TEST_P(OleAutomationTest, OpenRefusals) {
  ExpectFails(Ole2Open, "'KqFake.Application', t", 201, "t");
  ExpectFails(Ole2Open, "'KqFake.Application' h", 198);
  ExpectFails(Ole2Open, "'KqFake.Application', nowhere", 199, "nowhere");
  ExpectFails(Ole2Open, "'No.Such.Class', h", 335);
  ExpectFails(Ole2Open, "'" + std::string(300, 'K') + "', h", 335);
  // Even the refusals that name a valid class created nothing: the syntax and the target variable
  // are checked before the object is made.
  EXPECT_EQ(kq::testing::Fakes().created, 0);
}

TEST_P(OleAutomationTest, CallsPassArgumentsAndDeliverResults) {
  ASSERT_TRUE(Exec(Ole2Open, "'KqFake.Application', h"));
  ASSERT_TRUE(Exec(Ole2Call, "h, 'Quit'")) << error_.message;
  EXPECT_EQ(kq::testing::Fakes().quits, 1);
  ASSERT_TRUE(Exec(Ole2Call, "h, 'Add', 2, 3 : n")) << error_.message;
  EXPECT_EQ(Number("n"), 5);
  // The item after the colon receives the result. A skipped argument still holds its position and
  // arrives as EMPTY, while the literal 5 arrives as a double.
  ASSERT_TRUE(Exec(Ole2Call, "h, 'Echo', , 5 : t")) << error_.message;
  EXPECT_EQ(Text("t"), "EMPTY,R8:5");
  // A text item goes by reference and comes back; a literal goes nowhere.
  ASSERT_TRUE(Run(AssignValue, "s = 'abc'"));
  ASSERT_TRUE(Exec(Ole2Call, "h, 'Upper', s")) << error_.message;
  EXPECT_EQ(Text("s"), "ABC");
  ASSERT_TRUE(Exec(Ole2Call, "h, 'Upper', 'xyz' : t"));
  EXPECT_EQ(Text("t"), "XYZ");
  // A number item goes by reference and comes back.
  ASSERT_TRUE(Run(AssignValue, "n = 21"));
  ASSERT_TRUE(Exec(Ole2Call, "h, 'Twice', n"));
  EXPECT_EQ(Number("n"), 42);
  // Another numbered object as an argument.
  ASSERT_TRUE(Exec(Ole2Open, "'KqFake.Application', n"));
  // n holds 2 here; the asterisk passes the object with that number instead of the number itself.
  ASSERT_TRUE(Exec(Ole2Call, "h, 'Echo', *n : t"));
  EXPECT_EQ(Text("t"), "OBJ");
  // Nothing carries over to the next call.
  ASSERT_TRUE(Exec(Ole2Call, "h, 'Echo' : t"));
  EXPECT_EQ(Text("t"), "");

  ExpectFails(Ole2Call, "h, 'Echo' : t, 4", 198, "4");
  ExpectFails(Ole2Call, "h, 'Echo' : 'lit'", 201, "'lit'");
  ExpectFails(Ole2Call, "h, 'Echo' : &t", 201, "&t");
  ExpectFails(Ole2Call, "h 'Echo'", 198);
  // Three kinds of failure keep their own numbers: 335 when the object itself refuses, with its
  // message; 355 when the name is unknown; 356 when the path goes on through a value that is no
  // object, as Count is.
  ExpectFails(Ole2Call, "h, 'Fail'", 335);
  EXPECT_EQ(error_.message, "The object refused");
  ExpectFails(Ole2Call, "h, 'Nope'", 355);
  EXPECT_EQ(error_.message, "Unknown method / property");
  ExpectFails(Ole2Call, "h, 'Count.Name'", 356);
  EXPECT_EQ(error_.message, "Sub property not dispatch interface");
  // The limits are refused, never overrun.
  std::string many = "h, 'Echo'";
  for (int i = 0; i < 101; ++i) many += ", 1";
  ExpectFails(Ole2Call, many, 198);
  ExpectFails(Ole2Call, "h, '" + std::string(1025, 'A') + "'", 355);
  std::string index = "h, 'Workbooks.Item[";
  // Builds 52 index values, "1, 1, ...", on a part before the last, where an index is really used.
  for (int i = 0; i < 52; ++i) index += i ? ", 1" : "1";
  ExpectFails(Ole2Call, index + "].Name'", 355);
  EXPECT_EQ(error_.message, "Invalid index value");
  // The refused calls, the one with 101 arguments among them, left no collected arguments behind
  // for the next call.
  EXPECT_EQ(FindOleObject(kq(), 1)->argCount, 0);
}

TEST_P(OleAutomationTest, IndexedAndNestedPaths) {
  ASSERT_TRUE(Exec(Ole2Open, "'KqFake.Application', h"));
  // An index on a part before the last: whole numbers as integers, the rest
  // as texts; an index on the last part is dropped.
  ASSERT_TRUE(Exec(Ole2Get, "h, 'Workbooks.Item[1, 2].Name', t")) << error_.message;
  EXPECT_EQ(Text("t"), "Books/1|2");
  ASSERT_TRUE(Exec(Ole2Get, "h, 'Workbooks.Item[1,2].Name', t"));
  EXPECT_EQ(Text("t"), "Books/1,2");
  ASSERT_TRUE(Exec(Ole2Get, "h, 'Workbooks.Item[a].Item[-3].Name', t"));
  EXPECT_EQ(Text("t"), "Books/a/-3");
  ASSERT_TRUE(Exec(Ole2Put, "h, 'Name[9]', 'x'"));
  ASSERT_TRUE(Exec(Ole2Get, "h, 'Name', t"));
  EXPECT_EQ(Text("t"), "x");
  // The fake's record shows the argument types that the texts alone hide. Reads of Workbooks and
  // Name do not appear in it.
  EXPECT_EQ(FakeCalls(),
            (std::vector<std::string>{"Item(I4:1,I4:2)", "Item(BSTR:1,2)", "Item(BSTR:a)",
                                      "Item(I4:-3)", "Name=(BSTR:x)"}));
  // A collection as a new numbered object, then a member of its member.
  ASSERT_TRUE(Exec(Ole2Get, "h, 'Workbooks', &n")) << error_.message;
  EXPECT_EQ(Number("n"), 2);
  ASSERT_TRUE(Exec(Ole2Get, "2, 'Item[4].Name', t")) << error_.message;
  EXPECT_EQ(Text("t"), "Books/4");
  ASSERT_TRUE(Exec(Ole2Call, "2, 'Item[4].Item[5].Name' : t")) << error_.message;
  EXPECT_EQ(Text("t"), "Books/4/5");
  // Count is no object, so the ampersand form succeeds and stores 0, which is no object's number.
  ASSERT_TRUE(Exec(Ole2Get, "h, 'Count', &n"));
  EXPECT_EQ(Number("n"), 0);
  ExpectFails(Ole2Get, "h, 'Workbooks', &t", 201, "&t");
  ExpectFails(Ole2Get, "h, 'Workbooks', 'x'", 201);
  ExpectFails(Ole2Put, "h, 'Name'", 198);
  // A text that is no number for a number item.
  ExpectFails(Ole2Get, "h, 'Name', n", 201);
}

TEST_P(OleAutomationTest, MemberPathsOfObjectValues) {
  Variant object;
  kb::tError error;
  // Created directly on the caller's thread and never numbered, so the test has to release it
  // itself at the end.
  ASSERT_TRUE(CreateOleObjectHere(kq::testing::kFakeProgId, object, error));
  // The rows share one object and run in order: Cells[1] reads "put" only because the row before
  // stored it. Whole-number conversion rounds halves to even, so 2.5 becomes 2 and 3.5 becomes 4.
  struct Case {
    const char* path;
    uint8_t mode;
    int32_t number;      // 0: succeeds
    const char* result;  // the value as text, or the message
  } cases[] = {
      {"Name", kOleModeRead, 0, "fake"},
      {"Echo()", kOleModeRead, 0, ""},
      {"Echo(2.5, 3.5)", kOleModeRead, 0, "I4:2,I4:4"},
      {"Echo('a,b', 'c;d')", kOleModeRead, 0, "BSTR:a,b,BSTR:c;d"},
      {"Echo(1, , 2)", kOleModeRead, 0, "I4:1,EMPTY,I4:2"},
      {"Echo(, 1)", kOleModeRead, 0, "I4:1"},
      {".Workbooks.Item(2).Item(3).Name", kOleModeRead, 0, "Books/2/3"},
      {"Echo(1, 2)", kOleModeCall, 0, ""},
      {"Cells[1]", kOleModePut, 0, ""},
      {"Cells[1]", kOleModeRead, 0, "put"},
      {"Cells[1, 2]", kOleModeRead, 0, ""},
      {"Name.Length", kOleModeRead, 356, "property is not an interface"},
      {"Nope", kOleModeRead, 355, "Unknown method / property(Nope)"},
      {"", kOleModeRead, 355, "Unknown method / property()"},
      {"Echo(Nowhere)", kOleModeRead, 355, "Invalid index value"},
      {"Fail()", kOleModeCall, 335, "The object refused"},
  };
  for (const Case& c : cases) {
    // This is the value a put stores; in the other modes it must be overwritten or emptied, so a
    // leftover "put" would show.
    Variant value = Variant::FromString("put");
    error_ = kb::tError();
    bool ok = false;
    Step([&] { ok = CallOleVariantMember(kq(), context_, object, c.path, c.mode, value, error_); });
    if (c.number == 0) {
      ASSERT_TRUE(ok) << c.path << ": " << error_.message;
      // An empty variant and an empty text both compare as "".
      EXPECT_EQ(value.IsEmpty() ? "" : platform::VariantToString(value), c.result) << c.path;
    } else {
      EXPECT_FALSE(ok) << c.path;
      EXPECT_EQ(error_.errorNumber, c.number) << c.path;
      EXPECT_EQ(error_.message, c.result) << c.path;
    }
  }
  std::string many = "Echo(";
  for (int i = 0; i < 52; ++i) many += i ? ",1" : "1";
  Variant value;
  EXPECT_FALSE(
      CallOleVariantMember(kq(), context_, object, many + ")", kOleModeRead, value, error_));
  EXPECT_EQ(error_.message, "Invalid index value");
  // No interface at all.
  EXPECT_FALSE(CallOleVariantMember(kq(), context_, Variant::FromString("x"), "Name", kOleModeRead,
                                    value, error_));
  EXPECT_EQ(error_.errorNumber, 358);
  Step([&] { kb::ReleaseOnCallersThread(kq(), object); });
}

TEST_P(OleAutomationTest, ObjectExpressionsAndAssignments) {
  auto eval = [&](const std::string& text, Variant& result) {
    bool ok = false;
    error_ = kb::tError();
    // Kept in the fixture's text_, so the text still exists when Place() is asked after the call.
    text_ = text;
    Step([&] {
      ok = proclang::CallOleMember(kq(), text_.data(), static_cast<uint16_t>(text_.size()),
                                   context_, result, error_);
    });
    return ok;
  };
  Variant v;
  // An unassigned variable by itself is a valid, empty result; only reaching for a member of it
  // fails, with 358.
  ASSERT_TRUE(eval("o", v));
  EXPECT_TRUE(v.IsEmpty());
  EXPECT_FALSE(eval("o.Workbooks", v));
  EXPECT_EQ(error_.errorNumber, 358);
  EXPECT_EQ(Place(), "o");
  EXPECT_FALSE(eval("CREATEOLEOBJECT('No.Such')", v));
  EXPECT_EQ(error_.errorNumber, 335);
  EXPECT_FALSE(eval("n", v));
  EXPECT_EQ(error_.errorNumber, 201);
  EXPECT_FALSE(eval("LENGTH('abc')", v));
  EXPECT_EQ(error_.errorNumber, 201);

  ASSERT_TRUE(Exec(AssignValue, "o = CREATEOLEOBJECT('KqFake.Application')")) << error_.message;
  ASSERT_TRUE(Exec(AssignValue, "o.Name = 'x'")) << error_.message;
  ASSERT_TRUE(Exec(AssignValue, "o.Cells[1] = TRUE"));
  ASSERT_TRUE(Exec(AssignValue, "o.Cells[2] = 2 * 3"));
  // The value fails to evaluate, with error number 0 and only a message to tell it by. The object
  // is not touched: the record below holds a single Name put.
  ExpectFails(AssignValue, "o.Name = Nowhere", 0);
  EXPECT_EQ(error_.message, "Unknown value");
  EXPECT_FALSE(eval("o.Count", v));
  EXPECT_EQ(error_.errorNumber, 201);
  EXPECT_EQ(error_.message, "Method does not return an interface");
  ASSERT_TRUE(eval("o.Workbooks.Item[1]", v)) << error_.message;
  EXPECT_TRUE(v.HoldsObject());
  // The result holds a reference of its own, which must be given back on the caller's thread.
  Step([&] { kb::ReleaseOnCallersThread(kq(), v); });
  EXPECT_EQ(FakeCalls(), (std::vector<std::string>{"Name=(BSTR:x)", "Cells=(I4:1,BOOL:1)",
                                                   "Cells=(I4:2,R8:6)", "Item(I4:1)"}));
  // Overwriting the variable releases its object at once, without any close statement.
  ASSERT_TRUE(Exec(AssignValue, "o = UNASSIGNED"));
  EXPECT_EQ(kq::testing::FakeLive(), 0);
}

// A procedure on the engine thread drives objects without any stop reaching
// the client.
TEST_P(OleAutomationTest, AProcedureDrivesObjects) {
  // Literals go by value and variables by reference: Add gets R8:40 and R8:2, r becomes 42, b
  // becomes object 2, and Echo then sees &R8:42 and &BSTR:Books/7.
  const std::string text =
      "@DIM o:O, k:N, b:N, r:N, w:S\r\n"
      "@OLE2OPEN 'KqFake.Application', k\r\n"
      "@OLE2CALL k, 'Add', 40, 2 : r\r\n"
      "@OLE2GET k, 'Workbooks', &b\r\n"
      "@OLE2GET b, 'Item[7].Name', w\r\n"
      "@OLE2CALL k, 'Echo', r, w\r\n"
      "@ASSIGN o = CREATEOLEOBJECT('KqFake.Application')\r\n"
      "@ASSIGN o.Name = 'x'\r\n"
      "@DO o.Reset()\r\n";
  // Starts at a value other than success, so a run that sets no status fails the check.
  int16_t status = -1;
  Step(
      [&] { status = RunCommandProcedure(kq(), context_, "Drive", text.c_str(), nullptr, false); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(FakeCalls(),
            (std::vector<std::string>{"Add(R8:40,R8:2)", "Item(I4:7)", "Echo(&R8:42,&BSTR:Books/7)",
                                      "Name=(BSTR:x)", "Reset()"}));
  // The run's variable released its object; the numbered ones stay open.
  EXPECT_EQ(kq::testing::FakeLive(), 2);
}

}  // namespace
}  // namespace kq::commands
