// Object (USC) queries and selections through the dispatch interface: the
// sections of GetUSCdata, help links, instance tables, value names, and the
// selections the object grid writes back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/locale_settings.h"
#include "server/com/server_state.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/case_table.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_events.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/store/app_directory.h"
#include "server/kb/values/item_operations.h"
#include "tests/com/dispatch_client.h"
#include "tests/support/block_writer.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"
#include "tests/support/temp_dir.h"

namespace kq::com {
namespace {

using namespace kq::testing;
using kq::com::testing::DispatchClient;
using platform::Variant;

// Loads an application of five objects and checks what the object queries answer and how
// selections written through the interface read back through GetUSCdata. Data and Ok fetch the
// sections, Select and SelectAll change the selection, and Runtime reaches into the engine behind
// the client to mark values invalid. Numbering needs care: SetUSCselection, GetUSClink and the
// reported selection count rows from 0, while SetUSCselections, GetUSCValueFromIndex and the
// invalid lists count from 1. These ids are both the block ids and the keys that case columns and
// Runtime use.
enum : int32_t { kParts = 20, kColours = 21, kWeight = 22, kLamp = 23, kPaint = 24 };
// Property ids, fixed here so that PartsObject can find each property again when it fills in the
// values.
enum : int32_t { kPrice = 1, kNote = 2, kHelp = 3 };

// Longer than the 100 characters that a cell of the rows section keeps, so that the cut is
// visible.
const std::string kLongNote(150, 'n');

kb::TUSCObject PartsObject() {
  kb::TUSCObject obj = NewObject("Shop.Parts", kb::kValueList);
  // The quotes in the description test the doubling in the header section, and FloatType(2) makes
  // 0.1 read as 0.10 and 12 as 12.00.
  kb::AddUSCValueProperty(obj, "Price", "Unit \"net\" price", kPrice, 0, 0, 0, kb::kPropFloat,
                          kb::FloatType(2), 0, 0, false, 0);
  kb::AddUSCValueProperty(obj, "Note", "", kNote, 0, 0, 0, kb::kPropString, kb::StringType(255), 0,
                          0, false, 0);
  // A help link: internal, so never a column.
  kb::AddUSCValueProperty(obj, "Help", "", kHelp, 0x8000000E, kb::kPropFlagNoInstance, 0,
                          kb::kPropString, kb::StringType(255), 0, 0, false, 0);
  const struct {
    const char* name;
    double price;
    std::string note;
    const char* help;
  } values[] = {{"Bolt", 0.1, "steel", ""},
                {"Nut", 2.5, "a \"hex\" nut", "help/nut.htm"},
                {"Washer", 12, kLongNote, ""}};
  for (const auto& v : values) {
    // Passing -1 leaves the numbering to the call. The tests rely on the values being numbered 1,
    // 2, 3 in the order added: an invalid list of {3} means Washer.
    const int32_t n = kb::AddUSCValue(obj, v.name, -1);
    const kb::TValueBlock record = kb::GetUSCValueRecord(obj, n);
    kb::SetUSCFloat(record, *kb::FindUSCValueProperty(obj, kPrice), v.price);
    kb::SetUSCString(record, *kb::FindUSCValueProperty(obj, kNote), v.note);
    kb::SetUSCString(record, *kb::FindUSCValueProperty(obj, kHelp), v.help);
  }
  return obj;
}

// A value list decided by a case table over its own column, Weight (numeric)
// and Lamp (flag); the last row leaves every cell empty.
kb::TUSCObject PaintObject() {
  kb::TUSCObject obj = NewObject("Paint", kb::kValueList, true);
  for (const char* name : {"Red", "Blue", "Green"}) kb::AddUSCValue(obj, name, -1);
  // Maps the ids used in the object's own column to names. Id 9 is no value of Paint, yet its name
  // still appears in the case text, as in "Green&Gone".
  obj.columns[0].columnValues = {{1, "Red"}, {2, "Blue"}, {3, "Green"}, {9, "Gone"}};
  kb::TCaseColumn& weight = kb::AddCaseColumn(obj, {0, kWeight, 0}, kb::kValueNumeric, 0);
  weight.numberOption = 2;
  kb::AddCaseColumn(obj, {0, kLamp, 0}, kb::kValueBoolean, 0);
  struct Row {
    std::vector<int32_t> own;  // empty: the cell is empty
    bool hasWeight;
    double weight;
    int lamp;  // -1: empty
  };
  // In order, the rows read "Red,3.00,TRUE", "Blue&Green,*,*", "Green&Gone,2.50,FALSE" and
  // "*,*,*". An empty cell is written as an asterisk, and several ids in one cell are joined with
  // an ampersand.
  const Row rows[] = {
      {{1}, true, 3, 1}, {{2, 3}, false, 0, -1}, {{3, 9}, true, 2.5, 0}, {{}, false, 0, -1}};
  for (const Row& row : rows) {
    const int32_t r = kb::AddCaseRow(obj);
    kb::TCaseValueCell own;
    own.isNull = row.own.empty();
    own.ids = row.own;
    // The cell writers count columns from 1: 1 is Paint's own column, 2 is Weight and 3 is Lamp,
    // in the order they were added. The columns list used above counts from 0.
    kb::WriteCaseCellValues(obj, 1, r, own, false);
    // The cell's first member says that it is empty, hence the negated hasWeight.
    kb::WriteCaseCellNumber(
        obj, 2, r, kb::TCaseNumberCell{!row.hasWeight, kb::kCompareEqual, row.weight, 0}, false);
    // Three states are folded into two members: -1 gives an empty cell, 0 gives FALSE and 1 gives
    // TRUE.
    kb::WriteCaseCellFlag(
        obj, 3, r, kb::TCaseFlagCell{row.lamp < 0, static_cast<uint8_t>(row.lamp == 1)}, false);
  }
  SetObjectBool(obj, kb::kPropHasCases, true);
  return obj;
}

ApplicationWriter ObjectsApplication() {
  ApplicationWriter app;
  // The block is filed as "Parts" although the object calls itself "Shop.Parts"; the tests look it
  // up by the block's name.
  app.AddBlock(kParts, kb::kBlockObject, "Parts", ObjectRecordBytes(PartsObject()),
               ObjectSubKind(kb::kValueList));
  kb::TUSCObject colours = NewObject("Colours", kb::kValueList);
  for (const char* name : {"Red", "Green", "Blue", "White", "Black"})
    kb::AddUSCValue(colours, name, -1);
  // Multiple selection is stated twice, as a property here and in the sub-kind of the block below.
  // Keep the two in step.
  SetObjectBool(colours, kb::kPropMultiSelect, true);
  app.AddBlock(kColours, kb::kBlockObject, "Colours", ObjectRecordBytes(colours),
               ObjectSubKind(kb::kValueList, true));
  app.AddBlock(kWeight, kb::kBlockObject, "Weight",
               ObjectRecordBytes(NewObject("Weight", kb::kValueNumeric)),
               ObjectSubKind(kb::kValueNumeric));
  kb::TUSCObject lamp = NewObject("Lamp", kb::kValueBoolean);
  SetObjectBool(lamp, kb::kPropHasEvents, true);
  // The only update code in this application, so Lamp alone answers true to DoesUSChaveUpdateProc.
  kb::SetUSCEventCode(lamp, kb::kEventOnUpdate, "@REM switched\r\n");
  app.AddBlock(kLamp, kb::kBlockObject, "Lamp", ObjectRecordBytes(lamp),
               ObjectSubKind(kb::kValueBoolean));
  app.AddBlock(kPaint, kb::kBlockObject, "Paint", ObjectRecordBytes(PaintObject()),
               ObjectSubKind(kb::kValueList));
  return app;
}

class ObjectQueriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    locale_ = platform::CurrentLocale();
    // The expected texts are written with a decimal point, so the default locale replaces the
    // machine's own for the length of the test.
    platform::SetCurrentLocale(platform::LocaleSettings{});
    const std::string file = dir_.Write("objects.kqa", ObjectsApplication().Build().Build());
    ASSERT_EQ(client_.Load(file), 0);
  }
  void TearDown() override { platform::SetCurrentLocale(locale_); }
  tKqinstance& kq() { return client_.server->server().engine(); }

  std::pair<int16_t, std::string> Data(const std::string& name, int bits) {
    // The starting text shows whether a call wrote its output: a failed GetUSCdata must leave
    // "stale" behind.
    std::u16string out = u"stale";
    const int16_t status = client_
                               .Call("GetUSCdata", {DispatchClient::Text(name),
                                                    Variant::FromInt16(static_cast<int16_t>(bits)),
                                                    Variant::RefText(&out)})
                               .int16();
    return {status, platform::WideToString(out)};
  }
  // For calls that must succeed. The check does not stop the test, and its message names the
  // object and the bits.
  std::string Ok(const std::string& name, int bits) {
    auto [status, text] = Data(name, bits);
    EXPECT_EQ(status, 0) << name << " " << bits;
    return text;
  }
  // Rows count from 0, and -1 clears the selection.
  int16_t Select(const std::string& name, int32_t row) {
    return client_.Call("SetUSCselection", {DispatchClient::Text(name), Variant::FromInt32(row)})
        .int16();
  }
  // Takes a comma-separated list that counts from 1, so "2,5" selects rows 1 and 4.
  int16_t SelectAll(const std::string& name, const std::string& numbers) {
    return client_
        .Call("SetUSCselections", {DispatchClient::Text(name), DispatchClient::Text(numbers)})
        .int16();
  }
  // Returns a reference into the running engine, so an assignment by a test takes effect at the
  // next query without a reload.
  kb::tRuntimeValue& Runtime(int32_t id) {
    kb::TItemRef ref;
    EXPECT_TRUE(kb::FindItemById(kq(), {0, id, 0}, ref));
    return *kb::GetRuntimeValue(kq(), ref);
  }

  platform::LocaleSettings locale_;
  TempDir dir_;
  DispatchClient client_;
};

TEST_F(ObjectQueriesTest, EachSelectorBitGivesItsSection) {
  // The value count comes first, then for each value its validity flag, its name and its visible
  // properties. Bit 512 puts a selected flag in front of the validity flag.
  const std::string rows =
      "3,TRUE,\"Bolt\",0.10,\"steel\",TRUE,\"Nut\",2.50,\"a \"\"hex\"\" nut\",TRUE,"
      "\"Washer\",12.00,\"" +
      std::string(100, 'n') + "\"";
  // The seventh flag is TRUE for an object with multiple selection, such as Colours, and FALSE
  // here.
  const std::string flags7 = "TRUE,TRUE,FALSE,FALSE,TRUE,TRUE,FALSE";
  // Bit 1 gives the selection, 2 the column names, 4 the rows, 8 the display flags, 16 a letter
  // per column (F for the numeric Price, T for the text columns) and 256 the count with each
  // value's validity. Bit 32 adds descriptions to the names. With 1024 the answer shrinks to the
  // value count, and with 4096 to a single TRUE.
  const struct {
    int bits;
    std::string text;
  } cases[] = {
      {1, "-1"},
      {2, "3,ItemName,Price,Note"},
      // A description is quoted with its quotes doubled; the others are the
      // property names.
      {2 | 32, "3,ItemName,ItemName,Price,\"Unit \"\"net\"\" price\",Note,Note"},
      // The long note is cut to 100 characters before it is quoted.
      {4, rows},
      {4 | 512,
       "3,FALSE,TRUE,\"Bolt\",0.10,\"steel\",FALSE,TRUE,\"Nut\",2.50,\"a \"\"hex\"\" nut\","
       "FALSE,TRUE,\"Washer\",12.00,\"" +
           std::string(100, 'n') + "\""},
      {4 | 1024, "3"},
      {1 | 1024, "3"},
      {256, "3,TRUE,TRUE,TRUE"},
      {8, flags7},
      {4096 | 8, "TRUE"},
      {16, "TFT"},
      {64, ""},
      // No DEFAULT property; the system property defaultMode answers to the
      // name DEFAULTMODE.
      {2048, "-1,(none)"},
      // Sections come in their fixed order whatever the bits.
      {1 | 2 | 8 | 16, "-1,3,ItemName,Price,Note," + flags7 + ",TFT"},
      {0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    EXPECT_EQ(Ok("Parts", c.bits), c.text);
  }
}

TEST_F(ObjectQueriesTest, SelectionValidityAndLocaleShowInTheSections) {
  ASSERT_EQ(Select("Parts", 1), 0);
  // Validity lists hold value numbers from 1, so this is Washer, while the selected row 1 above is
  // Nut.
  Runtime(kParts).invalid = {3};
  EXPECT_EQ(Ok("Parts", 1), "1");
  EXPECT_EQ(Ok("Parts", 256), "3,TRUE,TRUE,FALSE");
  const std::string rows = Ok("Parts", 4 | 512);
  // Cutting at the first name leaves the count and Bolt's two flags: not selected, but valid.
  EXPECT_EQ(rows.substr(0, rows.find(",\"Bolt")), "3,FALSE,TRUE");
  EXPECT_NE(rows.find(",TRUE,TRUE,\"Nut\","), std::string::npos) << rows;
  EXPECT_NE(rows.find(",FALSE,FALSE,\"Washer\","), std::string::npos) << rows;

  // A float cell is quoted where the decimal separator is not a point.
  platform::LocaleSettings comma;
  comma.decimalSeparator = ',';
  comma.thousandSeparator = '.';
  platform::SetCurrentLocale(comma);
  // Unquoted, 2,50 would read as two fields, since the comma also separates the cells.
  EXPECT_NE(Ok("Parts", 4).find(",\"Nut\",\"2,50\","), std::string::npos);

  // A multi-selection reports every row; the seventh flag word follows it.
  ASSERT_EQ(SelectAll("Colours", "2,5"), 0);
  EXPECT_EQ(Ok("Colours", 1), "1,4");
  EXPECT_EQ(Ok("Colours", 8), "TRUE,TRUE,FALSE,FALSE,TRUE,TRUE,TRUE");
  // Logical values: the first valid unless its flag says otherwise.
  Runtime(kLamp).falseInvalid = 1;
  EXPECT_EQ(Ok("Lamp", 256), "2,TRUE,FALSE");
}

// A numeric object has no value list. The sections about values are empty but the status is still
// 0, and the flag section has six words because the seventh belongs to value lists.
TEST_F(ObjectQueriesTest, ItemsWithoutValuesServeOnlyTheirDisplayFlags) {
  EXPECT_EQ(Ok("Weight", 8), "TRUE,TRUE,FALSE,FALSE,FALSE,FALSE");
  EXPECT_EQ(Ok("Weight", 1 | 2 | 4 | 16), "");
  EXPECT_EQ(Ok("Weight", 4096 | 4), "TRUE");
}

TEST_F(ObjectQueriesTest, FailuresLeaveTheTextAlone) {
  const struct {
    std::string name;
    int16_t status;
  } cases[] = {
      {"Nothing", -20},
      {std::string(256, 'P'), -1},  // refused whole, never cut to a name
      {"Parts..", -20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 10));
    EXPECT_EQ(Data(c.name, 1), (std::pair<int16_t, std::string>{c.status, "stale"}));
    // The selection calls must refuse a bad name with the same status as the query.
    EXPECT_EQ(Select(c.name, 0), c.status);
    EXPECT_EQ(SelectAll(c.name, "1"), c.status);
  }
  // A client that never loaded an application answers -2, even for a name that exists in the
  // fixture's application.
  DispatchClient unloaded;
  std::u16string out = u"stale";
  EXPECT_EQ(unloaded
                .Call("GetUSCdata", {DispatchClient::Text("Parts"), Variant::FromInt16(1),
                                     Variant::RefText(&out)})
                .int16(),
            -2);
  EXPECT_EQ(out, u"stale");
}

TEST_F(ObjectQueriesTest, SetUSCselectionTakesRowsBelowTheValueCount) {
  const struct {
    int32_t row;
    int16_t status;
    std::string selection;  // afterwards, Nut selected before each call
  } cases[] = {
      {0, 0, "0"},   {2, 0, "2"},   {3, -1, "1"},  // the value count itself is no row
      {-2, -1, "1"}, {-1, 0, "-1"},                // -1 clears
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    // Selecting Nut first makes the outcomes distinguishable: a refused row leaves "1" in place,
    // and -1 turns it into "-1".
    ASSERT_EQ(Select("Parts", 1), 0);
    EXPECT_EQ(Select("Parts", c.row), c.status);
    EXPECT_EQ(Ok("Parts", 1), c.selection);
  }
  EXPECT_EQ(Select("Weight", 0), -21);
}

// Bad fields are dropped one by one and the status stays 0, even when nothing is left. With five
// colours, "1,a,3,3,99" keeps 1 and 3, which read back as "0,2". In "5,,x1,1x,+1" the 5 becomes 4,
// and row 0 appears once.
TEST_F(ObjectQueriesTest, SetUSCselectionsKeepsEachValidNumberOnce) {
  const struct {
    const char* numbers;
    std::string selection;
  } cases[] = {
      {"1,a,3,3,99", "0,2"},  // a letter, a repeat and a number past the count
      {" 4 , 2,4", "3,1"},    // in the order given, blanks around fields
      {"0,6,-1", "-1"},       // nothing in range clears the selection
      {"", "-1"},
      {"5,,x1,1x,+1", "4,0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.numbers);
    // Starts from a selection of row 0, so that an answer of "-1" proves the call cleared it.
    ASSERT_EQ(SelectAll("Colours", "1"), 0);
    EXPECT_EQ(SelectAll("Colours", c.numbers), 0);
    EXPECT_EQ(Ok("Colours", 1), c.selection);
  }
  EXPECT_EQ(SelectAll("Weight", "1"), -21);
}

TEST_F(ObjectQueriesTest, LinksPropertiesInstancesAndValueNames) {
  const struct {
    int32_t row;
    int16_t status;
    std::string link;
  } links[] = {{1, 0, "help/nut.htm"}, {0, 0, ""}, {3, -1, ""}, {-1, -1, ""}};
  // Rows count from 0 here. Row 1 is Nut with its link, and row 0 is Bolt, whose empty link is a
  // success. Unlike in SetUSCselection, -1 is an error, and errors empty the text.
  for (const auto& l : links) {
    SCOPED_TRACE(l.row);
    std::u16string out = u"stale";
    EXPECT_EQ(client_
                  .Call("GetUSClink", {DispatchClient::Text("Parts"), Variant::FromInt32(l.row),
                                       Variant::RefText(&out)})
                  .int16(),
              l.status);
    EXPECT_EQ(platform::WideToString(out), l.link);
  }

  auto prop = [&](const std::string& object, const std::string& name) {
    std::u16string out = u"stale";
    const int16_t status =
        client_
            .Call("GetUSCprop", {DispatchClient::Text(object), DispatchClient::Text(name),
                                 Variant::RefText(&out)})
            .int16();
    return std::pair{status, platform::WideToString(out)};
  };
  EXPECT_EQ(prop("Colours", "MULTISELECT"), (std::pair<int16_t, std::string>{0, "True"}));
  // An unknown property is not an error: the status is 0 and the text is empty, so a caller cannot
  // tell it from an empty property.
  EXPECT_EQ(prop("Parts", "noSuchProperty"), (std::pair<int16_t, std::string>{0, ""}));

  // The table has a line of column names, a line of type letters and then one line per value; for
  // Parts it shows the item name alone, without Price or Note.
  EXPECT_EQ(client_.NameToText("GetUSCinstances", "Parts"),
            (std::pair<int16_t, std::string>{
                0, "ItemName\r\nT\r\n\"Bolt\"\r\n\"Nut\"\r\n\"Washer\"\r\n"}));
  EXPECT_EQ(client_.NameToText("GetUSCinstances", "Weight"),
            (std::pair<int16_t, std::string>{-21, ""}));

  // The index counts from 1, so 2 is Nut, which is row 1 elsewhere. Indexes on either side of the
  // range give an empty name with status 0.
  for (auto [index, name] : {std::pair<int16_t, const char*>{2, "Nut"}, {0, ""}, {4, ""}}) {
    SCOPED_TRACE(index);
    std::u16string out = u"stale";
    EXPECT_EQ(client_
                  .Call("GetUSCValueFromIndex", {DispatchClient::Text("Parts"),
                                                 Variant::FromInt16(index), Variant::RefText(&out)})
                  .int16(),
              0);
    EXPECT_EQ(platform::WideToString(out), name);
  }

  for (auto [object, expected] :
       {std::pair<const char*, bool>{"Lamp", true}, {"Parts", false}, {"Weight", false}}) {
    SCOPED_TRACE(object);
    // Starts as neither true nor false: if the call wrote nothing, the objects without update code
    // would fail the check.
    int16_t has = 7;
    EXPECT_EQ(
        client_
            .Call("DoesUSChaveUpdateProc", {DispatchClient::Text(object), Variant::RefBool(&has)})
            .int16(),
        0);
    EXPECT_EQ(has != 0, expected);
  }
}

// Validity is judged on Paint's own column alone, by value id. The last row names no value there,
// so it stays whatever is invalid.
TEST_F(ObjectQueriesTest, CaseTableTextLeavesOutRowsOfInvalidValues) {
  const std::string header = "Paint,Weight,Lamp\r\n";
  const std::string last = "*,*,*\r\n";
  EXPECT_EQ(client_.NameToText("GetUSCcases", "Paint"),
            (std::pair<int16_t, std::string>{0, header +
                                                    "Red,3.00,TRUE\r\nBlue&Green,*,*\r\n"
                                                    "Green&Gone,2.50,FALSE\r\n" +
                                                    last}));
  // Blue invalid: only the row that names it goes; Green invalid: both rows
  // naming it go, whatever else they name.
  Runtime(kPaint).invalid = {2};
  EXPECT_EQ(client_.NameToText("GetUSCcases", "Paint"),
            (std::pair<int16_t, std::string>{
                0, header + "Red,3.00,TRUE\r\nGreen&Gone,2.50,FALSE\r\n" + last}));
  // The assignment replaces the earlier list, so Blue is valid again, and "Blue&Green" now goes
  // because of Green.
  Runtime(kPaint).invalid = {3};
  EXPECT_EQ(client_.NameToText("GetUSCcases", "Paint"),
            (std::pair<int16_t, std::string>{0, header + "Red,3.00,TRUE\r\n" + last}));

  // No case table: empty and 0; not an object at all: the wrong-kind status.
  EXPECT_EQ(client_.NameToText("GetUSCcases", "Colours"), (std::pair<int16_t, std::string>{0, ""}));
  EXPECT_EQ(client_.NameToText("GetUSCcases", "NoSuchItem").second, "");
  EXPECT_NE(client_.NameToText("GetUSCcases", "NoSuchItem").first, 0);
}

}  // namespace
}  // namespace kq::com
