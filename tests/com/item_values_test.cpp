// The item-value members of the server object, through the dispatch
// interface as a late-binding client calls them: values as text in and out,
// value lists and valid values, item kinds, the item dictionary and the
// display questions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dispatch.h"
#include "platform/locale_settings.h"
#include "platform/text_encoding.h"
#include "server/com/dispatch_adapter.h"
#include "server/com/server_object.h"
#include "server/com/server_state.h"
#include "server/commands/upcalls.h"
#include "server/dialogs/control_kinds.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_events.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/store/array_record.h"
#include "server/kb/store/report_block.h"
#include "server/kb/values/item_operations.h"
#include "tests/support/block_writer.h"
#include "tests/support/dialog_writer.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"
#include "tests/support/temp_dir.h"

namespace kq::com {
namespace {

using namespace kq::platform;
using namespace kq::testing;

// Block ids of the test application. Derived refers to its base class by kBase, so that id must
// stay the one the Base block is added under.
enum : int32_t {
  kRecalculate = 10,
  kColours = 30,   // multi-select: Red, Green, Blue, "Blue, dark"
  kToppings = 31,  // multi-select: Cheese, never answered
  kShade = 32,     // list: Light, Dark; descriptions on Dark
  kElectric = 33,  // boolean: Yes (id 1), No (id 2)
  kPrice = 34,     // numeric, 2 decimal places
  kDelivery = 35,  // date
  kBase = 40,      // list
  kDerived = 41,   // list, base class Base, OnUpdate code
  kGrid = 50,      // 2 x 2 numbers, 2 decimal places
  kWords = 51,     // 2 x 3 texts of 8 characters
  kLongName = 52,  // list named by 40 letters "L"
  kOrder = 60,     // dialog
  kSummary = 70,   // report
};

// The sub-kind in the block header comes from the value kind and the multi flag, not from the
// object's own properties. A caller that sets kPropMultiSelect must therefore pass multi as true
// as well, as Colours and Toppings do, or header and record would disagree.
void AddObject(ApplicationWriter& app, int32_t id, const kb::TUSCObject& obj, bool multi = false) {
  app.AddBlock(id, kb::kBlockObject, obj.name, ObjectRecordBytes(obj),
               ObjectSubKind(obj.valueKind, multi));
}

// Value ids count from 1 in the order of the names, so in Shade, Light is 1 and Dark is 2. Later
// code picks values by these ids.
kb::TUSCObject ListObject(const std::string& name, std::vector<std::string> values,
                          uint8_t kind = kb::kValueList) {
  kb::TUSCObject obj = NewObject(name, kind);
  int32_t id = 0;
  for (const std::string& v : values) kb::AddUSCValue(obj, v, ++id);
  return obj;
}

// Both the 2 decimals and the text length of 8 are passed for either kind. The item type test
// expects the figure that suits the kind: 2 for the numeric Grid and 8 for the text array Words.
void AddArray(ApplicationWriter& app, int32_t id, const std::string& name, uint16_t rows,
              uint16_t columns, bool numeric) {
  AddArrayBlock(app, id, name, rows, columns, numeric ? 1 : 2, /*decimals=*/2, /*textLength=*/8);
}

// Gives the bytes of an application file with one item or more of each kind the tests ask about.
// AddObject takes the record bytes at the moment of the call, so every value, property and event
// of an object has to be set before it is added.
std::string ValuesApplication() {
  ApplicationWriter app;
  AddCommandProcedure(app, kRecalculate, "Recalculate", "@REM nothing\r\n");
  kb::TUSCObject colours = ListObject("Colours", {"Red", "Green", "Blue", "Blue, dark"});
  SetObjectBool(colours, kb::kPropMultiSelect, true);
  AddObject(app, kColours, colours, true);
  kb::TUSCObject toppings = ListObject("Toppings", {"Cheese"});
  SetObjectBool(toppings, kb::kPropMultiSelect, true);
  AddObject(app, kToppings, toppings, true);

  kb::TUSCObject shade = ListObject("Shade", {"Light", "Dark"});
  const int32_t label = kb::AddUSCValueProperty(shade, "Label", "", 0, 0, 0, 0, kb::kPropString,
                                                kb::StringType(40), 0, 0, false, 1)
                            .id;
  kb::FindUSCValueProperty(shade, label)->displayOrder = 1;
  // Value id 2 is Dark, and Light is left without a label, so the value list with descriptions
  // shows both cases. The inner quotes are there to be doubled in that list.
  kb::SetUSCString(kb::GetUSCValueRecord(shade, 2), *kb::FindUSCValueProperty(shade, label),
                   "Dark \"night\" shade");
  AddObject(app, kShade, shade);

  kb::TUSCObject electric = NewObject("Electric", kb::kValueBoolean);
  // Values are added just when NewObject supplied none, so Yes and No are not entered twice. Their
  // ids matter: the words true and false select value 1 and value 2.
  if (electric.valueCount == 0) {
    kb::AddUSCValue(electric, "Yes", 1);
    kb::AddUSCValue(electric, "No", 2);
  }
  AddObject(app, kElectric, electric);
  kb::TUSCObject price = NewObject("Price", kb::kValueNumeric);
  // Two decimal places are what the rounding tests rest on: 12.345 is stored as 12.35 and 7 is
  // shown as 7.00.
  kb::SetUSCInt(kb::ObjectBlock(price), *kb::FindUSCProperty(price, kb::kPropDecPlaces), 2);
  AddObject(app, kPrice, price);
  AddObject(app, kDelivery, NewObject("Delivery", kb::kValueDate));

  AddObject(app, kBase, ListObject("Base", {"One"}));
  kb::TUSCObject derived = ListObject("Derived", {"Two"});
  derived.baseClass = {0, kBase, 0};
  kb::TEventEntry* onUpdate = kb::FindUSCEvent(derived, kb::kEventOnUpdate);
  // Uses the object's OnUpdate event if there is one and adds it otherwise, so there is a single
  // entry to fill. Its code is what makes Derived.OnUpdate an item of its own in the dictionary
  // and in the item types.
  if (!onUpdate) onUpdate = &kb::AddUSCEvent(derived, "OnUpdate", kb::kEventOnUpdate, "");
  onUpdate->language = 1;
  onUpdate->code = "RETURN 1\r\n";
  AddObject(app, kDerived, derived);

  // Forty letters is the longest name the tests expect to be found. The same name with one more
  // letter must be refused, not matched to this item.
  AddObject(app, kLongName, ListObject(std::string(40, 'L'), {"On"}));
  AddArray(app, kGrid, "Grid", 2, 2, true);
  AddArray(app, kWords, "Words", 2, 3, false);

  dialogs::TDialogDef order;
  dialogs::InitDialogDefinition(order);
  order.name = "Order";
  AddDialogBlock(app, kOrder, order);
  kb::TReportBlock summary;
  summary.name = "Summary";
  summary.reportText = "Shade is {Shade}.";
  app.AddBlock(kSummary, kb::kBlockReport, summary.name, ReportBytes(summary));
  return app.Build().Build();
}

Variant Text(const std::string& s) {
  return Variant::FromText(StringToWide(s));
}

// A late-binding client of a server object of its own.
class ItemValuesTest : public ::testing::Test {
 protected:
  // The locale belongs to the whole process, so the current one is saved before the fixed one is
  // set. It is set before the load, so the application is loaded and read under a known decimal
  // point and date order whatever the machine uses.
  void SetUp() override {
    locale_ = CurrentLocale();
    SetLocale('.', "dd/MM/yyyy");
    object_ = Ref<IDispatch>(new ServerObject);
    const std::string file = dir_.Write("values.kqa", ValuesApplication());
    ASSERT_EQ(
        Call("LoadApplication", {Text("BREMO"), Text(file), Variant::FromBool(false)}).int16(), 0);
  }
  // Runs even if an assertion in SetUp failed, so the locale is put back for later tests in either
  // case. The object is released here, while dir_ and the application file in it still exist.
  void TearDown() override {
    object_.Reset();
    SetCurrentLocale(locale_);
  }
  // The thousand separator is chosen so that it never equals the decimal one: a decimal comma gets
  // a point, anything else gets a comma. The settings are replaced as a whole, so fields not named
  // here take their defaults.
  static void SetLocale(char decimal, const std::string& dateFormat) {
    LocaleSettings settings;
    settings.decimalSeparator = decimal;
    settings.thousandSeparator = decimal == ',' ? '.' : ',';
    settings.shortDateFormat = dateFormat;
    SetCurrentLocale(settings);
  }

  Variant Call(std::string_view name, std::vector<Variant> args = {}) {
    return InvokeByName(object_.get(), name, DISPATCH_METHOD, std::move(args));
  }
  // A member with a name and one text it writes: its status and the text.
  std::pair<int16_t, std::string> CallOut(std::string_view member, const std::string& name,
                                          const std::string& preset = "stale") {
    // The output starts with a marker text, so a test can tell a member that left it alone
    // ("stale") from one that cleared it (empty).
    std::u16string out = StringToWide(preset);
    const int16_t status = Call(member, {Text(name), Variant::RefText(&out)}).int16();
    return {status, WideToString(out)};
  }
  std::pair<int16_t, std::string> Get(const std::string& name) { return CallOut("GetValue", name); }
  // A status other than 0 marks the test as failed but does not stop it, and the text is still
  // returned for the caller's own comparison.
  std::string Value(const std::string& name) {
    auto [status, value] = Get(name);
    EXPECT_EQ(status, 0) << name;
    return value;
  }
  int16_t Set(const std::string& name, const std::string& value) {
    return Call("SetValue", {Text(name), Text(value)}).int16();
  }
  // The answers recorded so far, as the configuration string writes them.
  std::string Cud() {
    std::u16string out;
    EXPECT_EQ(Call("GetCUDstring", {Variant::RefText(&out), Variant::FromBool(true)}).int16(), 0);
    return WideToString(out);
  }
  std::string Item(const std::string& name) {
    return WideToString(
        InvokeByName(object_.get(), "items", DISPATCH_PROPERTYGET, {Text(name)}).text());
  }
  // A property put with an index goes through Invoke directly. The arguments are in reverse order,
  // so the new value comes first and the item name second, and the one named argument,
  // DISPID_PROPERTYPUT, marks that first entry as the value being assigned.
  void PutItem(const std::string& name, const std::string& value) {
    DISPID id = 0;
    std::u16string member = u"items";
    ASSERT_EQ(object_->GetIDsOfNames(&member, 1, 0, &id), S_OK);
    DispParams params;
    params.args = {Text(value), Text(name)};  // last first
    params.namedArgs = {DISPID_PROPERTYPUT};
    ASSERT_EQ(object_->Invoke(id, 0, DISPATCH_PROPERTYPUT, params, nullptr, nullptr, nullptr),
              S_OK);
  }
  std::pair<int32_t, int32_t> ItemType(const std::string& name, int16_t expectedStatus = 0) {
    // Both outputs start at 99, which no expected result uses, so the pair of zeros for an unknown
    // name proves that the member wrote them.
    int32_t type = 99, extra = 99;
    EXPECT_EQ(Call("GetItemType", {Text(name), Variant::RefInt32(&type), Variant::RefInt32(&extra)})
                  .int16(),
              expectedStatus)
        << name;
    return {type, extra};
  }

  LocaleSettings locale_;
  TempDir dir_;
  Ref<IDispatch> object_;
};

TEST(ItemValuesDescription, EveryValueMemberHasItsFrozenDispatchId) {
  const std::pair<const char*, int32_t> kIds[] = {
      {"GetValue", 28},
      {"SetValue", 29},
      {"items", 30},
      {"GetAttributeValues", 31},
      {"GetValidValues", 32},
      {"GetLogicalInfo", 33},
      {"GetValidState", 34},
      {"CalcValidValues", 35},
      {"EvaluateAttribute", 36},
      {"MakeValid", 37},
      {"GetItemType", 38},
      {"GetDictionaryItem", 39},
      {"GetAttributeParam", 40},
      {"CheckForDisplay", 41},
      {"GetPrecisionType", 42},
      {"GetDialogKQA", 43},
      {"SetSelectionStatusData", 44},
      {"IsDlgControlVisible", 45},
  };
  const DispatchAdapter& adapter = DispatchAdapter::Instance();
  // Each entry is checked in both directions, from name to id and from id back to its member. The
  // assertion on Find stops the test before the line after it would follow a null pointer.
  for (const auto& [name, id] : kIds) {
    std::u16string wide = StringToWide(name);
    DISPID found = 0;
    EXPECT_EQ(adapter.GetIDsOfNames(&wide, 1, &found), S_OK) << name;
    EXPECT_EQ(found, id) << name;
    ASSERT_NE(adapter.Find(id), nullptr) << name;
    EXPECT_EQ(adapter.Find(id)->name, name);
  }
  // Id 30 is items, the one entry checked as a property: it can be read and written, and takes the
  // item name as its single parameter.
  EXPECT_EQ(adapter.Find(30)->access, Access::PropertyReadWrite);
  EXPECT_EQ(adapter.Find(30)->paramCount, 1);
}

// Members that need no application answer safely without one; the others
// give -2 and leave their outputs, except GetItemType, which zeroes them.
TEST(ItemValuesNotLoaded, NothingLoaded) {
  Ref<IDispatch> object(new ServerObject);
  auto call = [&](std::string_view name, std::vector<Variant> args) {
    return InvokeByName(object.get(), name, DISPATCH_METHOD, std::move(args));
  };
  std::u16string out = u"stale";
  EXPECT_EQ(call("GetValue", {Text("Price"), Variant::RefText(&out)}).int16(), -2);
  EXPECT_EQ(call("SetValue", {Text("Price"), Text("1")}).int16(), -2);
  EXPECT_EQ(call("GetValidValues", {Text("Shade"), Variant::RefText(&out)}).int16(), -2);
  EXPECT_EQ(call("CalcValidValues", {Text("Shade")}).int16(), -2);
  EXPECT_EQ(call("GetDictionaryItem", {Variant::FromInt32(1), Variant::RefText(&out)}).int16(), -2);
  // One check covers the three calls above that were given this output: GetValue, GetValidValues
  // and GetDictionaryItem.
  EXPECT_EQ(out, u"stale");
  int32_t type = 5, extra = 6;
  EXPECT_EQ(
      call("GetItemType", {Text("Price"), Variant::RefInt32(&type), Variant::RefInt32(&extra)})
          .int16(),
      -2);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(extra, 0);
  // A property read has no status to return, so the failure arrives as the text of the value.
  EXPECT_EQ(InvokeByName(object.get(), "items", DISPATCH_PROPERTYGET, {Text("Price")}).text(),
            u"ERROR:Unknown item");

  // The two display questions treat their output differently without an application:
  // CheckForDisplay leaves the 7 as it was, while IsDlgControlVisible replaces the -1 with 0.
  int32_t places = 7;
  EXPECT_FALSE(call("CheckForDisplay", {Text("Price"), Variant::RefInt32(&places)}).boolean());
  EXPECT_EQ(places, 7);
  int16_t multiLine = -1;
  EXPECT_FALSE(
      call("IsDlgControlVisible", {Text("Order.Title"), Variant::RefBool(&multiLine)}).boolean());
  EXPECT_EQ(multiLine, 0);
  EXPECT_FALSE(call("GetPrecisionType", {}).boolean());
  EXPECT_EQ(call("GetDialogKQA", {}).text(), u"");
  // Both CR LF and a lone LF end a line, an empty line is kept and a tab stays inside its line, so
  // this text gives four lines with the third one empty.
  call("SetSelectionStatusData", {Text("a\tb\r\nc\n\nd")});
  std::vector<std::string> lines;
  // No dispatch member used here gives the lines back, so they are read from the engine itself.
  // The cast holds because the object was created as a ServerObject just above.
  ASSERT_TRUE(
      GetSelectionStatusLines(static_cast<ServerObject*>(object.get())->server().engine(), lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"a\tb", "c", "", "d"}));
}

TEST_F(ItemValuesTest, DatesReadYearMonthDayUnderAnyLocale) {
  ASSERT_EQ(Set("Delivery", "2024/05/17"), 0);
  // The date is stored once and read under three locales. Month first, a two-digit year and
  // unpadded parts would each change the text if the reading followed the locale's pattern.
  for (const auto& [decimal, format] :
       {std::pair{'.', "dd/MM/yyyy"}, std::pair{',', "MM.dd.yy"}, std::pair{'.', "yyyy/M/d"}}) {
    SetLocale(decimal, format);
    EXPECT_EQ(Value("Delivery"), "\"2024-05-17\"") << format;
    // The pattern was this call's only: the process settings are as they were.
    EXPECT_EQ(CurrentLocale().shortDateFormat, format);
  }
  // Other separators and unpadded parts read alike.
  for (const char* text : {"2024-5-17", "2024.05.17", "\"2024/05/17\""}) {
    // Another date is stored first, so a Set that returned 0 without storing anything would show
    // up as 2000-01-01.
    ASSERT_EQ(Set("Delivery", "2000-01-01"), 0);
    EXPECT_EQ(Set("Delivery", text), 0) << text;
    EXPECT_EQ(Value("Delivery"), "\"2024-05-17\"") << text;
  }
}

// The texts fail in different ways: a day or month out of range, a date the calendar lacks (30
// February), no separators, two or four parts instead of three, letters, and a year too large for
// 32 bits. The earlier date has to survive each of them.
TEST_F(ItemValuesTest, AMalformedDateStoresNothingAndFails) {
  ASSERT_EQ(Set("Delivery", "2024-05-17"), 0);
  // 17/05/2024 reads as year 17, month 5, day 2024.
  for (const char* text : {"17/05/2024", "2024-02-30", "2024-13-01", "20240517", "2024-05", "a-b-c",
                           "2024-05-17-1", "99999999999-1-1"}) {
    EXPECT_EQ(Set("Delivery", text), -1) << text;
    EXPECT_EQ(Value("Delivery"), "\"2024-05-17\"") << text;
  }
}

TEST_F(ItemValuesTest, MultiSelectionsAsQuotedNames) {
  // A selection that was never answered is no error: the status is 0 and the marker text is
  // replaced by an empty one.
  EXPECT_EQ(Get("Toppings"), std::make_pair(int16_t{0}, std::string()));
  // The square brackets belong to the written form of the list; what is read back has the quoted
  // names without them.
  ASSERT_EQ(Set("Colours", "[\"Red\",\"Blue\"]"), 0);
  EXPECT_EQ(Value("Colours"), "\"Red\",\"Blue\"");
  EXPECT_EQ(Item("Colours"), "\"Red\",\"Blue\"");
}

TEST_F(ItemValuesTest, WholeNumericArraysUnderBothDecimalSeparators) {
  ASSERT_EQ(Set("Grid", "1.5,2,3.25,4"), 0);
  EXPECT_EQ(Value("Grid"), "\"1.50\",\"2.00\",\"3.25\",\"4.00\"");
  SetLocale(',', "dd.MM.yyyy");
  EXPECT_EQ(Value("Grid"), "\"1,50\",\"2,00\",\"3,25\",\"4,00\"");
  // Written with the locale's separator too; an empty piece is 0, and a piece
  // that is no number refuses the whole text with nothing written.
  EXPECT_EQ(Set("Grid", "\"7,5\",,x,-1"), -1);
  EXPECT_EQ(Value("Grid"), "\"1,50\",\"2,00\",\"3,25\",\"4,00\"");
  // The quotes keep a decimal comma from splitting the list, so the pieces are 7,5, nothing, 3,25
  // and -1. They fill the grid row by row, which puts 3,25, the third piece, in row 2, column 1.
  ASSERT_EQ(Set("Grid", "\"7,5\",,\"3,25\",-1"), 0);
  EXPECT_EQ(Value("Grid"), "\"7,50\",\"0,00\",\"3,25\",\"-1,00\"");
  // With indices the name is an expression.
  EXPECT_EQ(Value("Grid[2,1]"), "\"3,25\"");
}

TEST_F(ItemValuesTest, BadNamesAndExpressions) {
  // A blank name clears the output, while a name that cannot be evaluated, or is too long, gives a
  // pair of quotes. Both return -1, and neither leaves the marker text.
  const std::pair<std::string, std::pair<int16_t, std::string>> kCases[] = {
      {"", {-1, ""}},
      {"   ", {-1, ""}},
      {"Nope +", {-1, "\"\""}},
      {"(((", {-1, "\"\""}},
      {std::string(513, 'a'), {-1, "\"\""}},
  };
  for (const auto& [name, expected] : kCases) EXPECT_EQ(Get(name), expected) << name;
  EXPECT_EQ(Item("Nope +"), "ERROR:Unknown item");
  // Price is a real item, but the rest of the text makes the expression incomplete, so it is not
  // taken for the item it begins with.
  EXPECT_EQ(Item("Price +"), "ERROR:Unknown item");
}

TEST_F(ItemValuesTest, AddingAndRemovingValuesByName) {
  ASSERT_EQ(Set("Colours", "Red"), 0);
  EXPECT_EQ(Value("Colours"), "\"Red\"");
  // The steps build on one another, so their order matters. Adding a value already selected,
  // removing one that is not, and adding an unknown name all return 0 and change nothing. The last
  // step shows that the text after "+[" is one name, comma included.
  const std::pair<const char*, const char*> kSteps[] = {
      {"+[Green", "\"Red\",\"Green\""},
      {"+[Green", "\"Red\",\"Green\""},
      {"-[Red", "\"Green\""},
      {"-[Red", "\"Green\""},
      {"+[Nope", "\"Green\""},
      {"-[Green", ""},
      {"+[Blue, dark", "\"Blue, dark\""},
  };
  for (const auto& [text, after] : kSteps) {
    EXPECT_EQ(Set("Colours", text), 0) << text;
    EXPECT_EQ(Value("Colours"), after) << text;
  }
  // A single selection takes the added value alone.
  ASSERT_EQ(Set("Shade", "Light"), 0);
  EXPECT_EQ(Set("Shade", "+[Dark"), 0);
  EXPECT_EQ(Value("Shade"), "\"Dark\"");
  // A multi-selection never answered becomes known with nothing selected.
  EXPECT_EQ(Set("Toppings", "-[Cheese"), 0);
  EXPECT_EQ(Value("Toppings"), "");
}

TEST_F(ItemValuesTest, ListsBooleansNumbersAndBlanks) {
  // A comma inside quotes does not split; unknown names are skipped, a
  // repeated one is taken once.
  EXPECT_EQ(Set("Colours", "[\"Red\",\"Blue, dark\",\"Nope\",\"Red\"]"), 0);
  EXPECT_EQ(Value("Colours"), "\"Red\",\"Blue, dark\"");
  EXPECT_EQ(Set("Colours", ""), 0);
  EXPECT_EQ(Value("Colours"), "");

  // No value is named "true": the words select value id 1 and 2.
  EXPECT_EQ(Set("Electric", " true "), 0);
  EXPECT_EQ(Value("Electric"), "\"Yes\"");
  EXPECT_EQ(Set("Electric", "FALSE"), 0);
  EXPECT_EQ(Value("Electric"), "\"No\"");
  EXPECT_EQ(Set("Electric", "Yes"), 0);
  EXPECT_EQ(Value("Electric"), "\"Yes\"");

  ASSERT_EQ(Set("Price", "12.345"), 0);
  EXPECT_EQ(Value("Price"), "\"12.35\"");
  EXPECT_EQ(Set("Price", "abc"), -1);  // not a number: refused, nothing changes
  EXPECT_EQ(Set("Price", "12abc"), -1);
  EXPECT_EQ(Value("Price"), "\"12.35\"");
  EXPECT_EQ(Set("Price", " -3"), 0);
  EXPECT_EQ(Value("Price"), "\"-3.00\"");

  ASSERT_EQ(Set("Shade", "Dark"), 0);
  // An unknown list value returns 0, unlike a text that is no number, which returns -1 for Price
  // above. A caller cannot tell from the status that the list kept its old selection.
  EXPECT_EQ(Set("Shade", "Nope"), 0);  // matches nothing: nothing changes
  EXPECT_EQ(Value("Shade"), "\"Dark\"");
  // The single quotes around the name are taken off, so 'Light' selects Light through the items
  // property too.
  PutItem("Shade", "'Light'");
  EXPECT_EQ(Value("Shade"), "\"Light\"");
}

TEST_F(ItemValuesTest, WordsThatFloatingPointReadersTakeAreNoNumbers) {
  ASSERT_EQ(Set("Price", "12.5"), 0);
  ASSERT_EQ(Set("Grid", "1,2,3,4"), 0);
  const std::string before = Cud();
  // The C library's number readers accept nan, inf, exponents and hexadecimal, so leaving the
  // decision to one of them would let these through. Even 1e3, an ordinary finite value, has to be
  // refused.
  for (const char* text : {"nan", "NAN", "-nan", "inf", "-inf", "+inf", "infinity", "Infinity",
                           "nan(1)", "1e3", "1e+05", "0x10", ".", "-", "1..2", "abc"}) {
    // Not numbers: refused with nothing changed, as any other text that is none.
    EXPECT_EQ(Set("Price", text), -1) << text;
    EXPECT_EQ(Value("Price"), "\"12.50\"") << text;
    // A single array cell goes by the same rule as a plain numeric item, and the refusal must
    // leave the other cells alone too.
    EXPECT_EQ(Set("Grid[1,2]", text), -1) << text;
    EXPECT_EQ(Value("Grid"), "\"1.00\",\"2.00\",\"3.00\",\"4.00\"") << text;
    EXPECT_EQ(Cud(), before) << text;
  }
  // Numbers with a point at either end still read.
  EXPECT_EQ(Set("Price", "-.5"), 0);
  EXPECT_EQ(Value("Price"), "\"-0.50\"");
  EXPECT_EQ(Set("Price", "3."), 0);
  EXPECT_EQ(Value("Price"), "\"3.00\"");
}

TEST_F(ItemValuesTest, TheConfigurationStringWritesNumbersAsStored) {
  // Halves round away from zero in the store; the string must say the same,
  // whatever the binary form of the answer rounds to.
  const std::pair<const char*, const char*> kCases[] = {
      {"12.345", "12.35"}, {"0.125", "0.13"}, {"-0.125", "-0.13"}, {"7", "7.00"}};
  // 0.125 is exact in binary, so formatting that rounds halves to even would write 0.12 where the
  // store holds 0.13. This is the case that shows whether the string is written from the stored
  // number.
  for (const auto& [text, stored] : kCases) {
    ASSERT_EQ(Set("Price", text), 0) << text;
    ASSERT_EQ(Value("Price"), std::string("\"") + stored + "\"") << text;
    ASSERT_EQ(Set("Grid[2,1]", text), 0) << text;
    const std::string cud = Cud();
    // The last two answers stand at the end, in the order given and joined by a colon, for example
    // Price=12.35:Grid[2,1]=12.35. Whatever comes before them is not compared.
    const std::string tail = std::string("Price=") + stored + ":Grid[2,1]=" + stored;
    // Without this check a string shorter than the tail would make the unsigned subtraction below
    // wrap round, and substr would throw.
    ASSERT_GE(cud.size(), tail.size()) << text;
    EXPECT_EQ(cud.substr(cud.size() - tail.size()), tail) << text;
  }
}

TEST_F(ItemValuesTest, TypedHalvesRoundOnTheirDigitsAwayFromZero) {
  // Decided on the binary neighbour, 1.005 (held as 1.00499...) went down and
  // 1.045 up; decided on the typed digits every half goes away from zero. A
  // number that rounds to zero has no sign.
  const std::pair<const char*, const char*> kCases[] = {
      {"1.005", "1.01"},
      {"1.015", "1.02"},
      {"0.285", "0.29"},
      {"-1.005", "-1.01"},
      {"1.045", "1.05"},
      {"2.675", "2.68"},
      {"1.0049999999999999", "1.00"},
      {"9.995", "10.00"},
      {"-0", "0.00"},
      {"-0.004", "0.00"},
      {"-.0", "0.00"},
  };
  // 1.005 and 1.0049999999999999 read as the same double, yet the first must give 1.01 and the
  // second 1.00, so the typed digits have to decide. 9.995 checks that the carry runs through to
  // 10.00.
  for (const auto& [text, stored] : kCases) {
    ASSERT_EQ(Set("Price", text), 0) << text;
    EXPECT_EQ(Value("Price"), std::string("\"") + stored + "\"") << text;
    ASSERT_EQ(Set("Grid[2,1]", text), 0) << text;
    const std::string cud = Cud();
    const std::string tail = std::string("Price=") + stored + ":Grid[2,1]=" + stored;
    ASSERT_GE(cud.size(), tail.size()) << text;
    EXPECT_EQ(cud.substr(cud.size() - tail.size()), tail) << text;
    // Every cell of a whole-array text alike.
    const std::string quoted = std::string("\"") + stored + "\"";
    // The same number goes into all four cells. The decimal separator is still the point here, so
    // the commas split the pieces without quotes.
    ASSERT_EQ(Set("Grid", std::string(text) + "," + text + "," + text + "," + text), 0) << text;
    EXPECT_EQ(Value("Grid"), quoted + "," + quoted + "," + quoted + "," + quoted) << text;
  }
  // The locale's separator is read as the point before the digits decide.
  SetLocale(',', "dd.MM.yyyy");
  // For a plain numeric item the comma is the decimal separator and splits nothing, so no quotes
  // are needed as they are in an array list.
  ASSERT_EQ(Set("Price", "1,005"), 0);
  EXPECT_EQ(Value("Price"), "\"1,01\"");
}

TEST_F(ItemValuesTest, ACellNamedOutsideTheArrayIsRefusedWithNothingWritten) {
  ASSERT_EQ(Set("Grid", "1,2,3,4"), 0);
  ASSERT_EQ(Set("Words", "a,b,c,d,e,f"), 0);
  const std::string grid = Value("Grid");
  const std::string words = Value("Words");
  const std::string cud = Cud();
  // Indices count from 1, and each must be in range by itself. Turned into one running position,
  // Grid[2,0] would be 1 * 2 + 0 = 2, the place of Grid[1,2], and Grid[1,3] would land on
  // Grid[2,1], so a check of the total alone would overwrite a neighbour.
  for (const char* name :
       {"Grid[0,0]", "Grid[-1,1]", "Grid[2,0]", "Grid[0,1]", "Grid[3,1]", "Grid[1,3]", "Grid[0]",
        "Grid[3]", "Words[0,2]", "Words[2,4]", "Words[3,1]"}) {
    EXPECT_EQ(Set(name, "7"), -1) << name;
    EXPECT_EQ(Value("Grid"), grid) << name;
    EXPECT_EQ(Value("Words"), words) << name;
    EXPECT_EQ(Cud(), cud) << name;
  }
  // The corners inside, and a bare name, still take values.
  EXPECT_EQ(Set("Grid[2,2]", "9"), 0);
  // A single index names the row, and the value goes into that row's first column: the 5 lands in
  // row 1, column 1.
  EXPECT_EQ(Set("Grid[1]", "5"), 0);
  EXPECT_EQ(Value("Grid"), "\"5.00\",\"2.00\",\"3.00\",\"9.00\"");
  // A bare name starts at the first cell, and cells for which there is no piece keep their values.
  EXPECT_EQ(Set("Words", "z"), 0);
  EXPECT_EQ(Value("Words"), "\"z\",\"b\",\"c\",\"d\",\"e\",\"f\"");
}

TEST_F(ItemValuesTest, ArrayFillsFromTheNamedCell) {
  EXPECT_EQ(Set("Words", "\"a\",\"b\",\"c\",\"d\""), 0);
  EXPECT_EQ(Value("Words"), "\"a\",\"b\",\"c\",\"d\",\"\",\"\"");
  // The fill keeps to the columns from the named one on: w and x go to row 1, columns 2 and 3,
  // then y and z to the same columns of row 2. The d in column 1 of row 2 is not touched.
  EXPECT_EQ(Set("Words[1,2]", "w,x,y,z"), 0);
  EXPECT_EQ(Value("Words"), "\"a\",\"w\",\"x\",\"d\",\"y\",\"z\"");
  // Pieces below the last row are dropped.
  EXPECT_EQ(Set("Words[2,3]", "p,q,r"), 0);
  EXPECT_EQ(Value("Words"), "\"a\",\"w\",\"x\",\"d\",\"y\",\"p\"");
}

TEST_F(ItemValuesTest, NamesThatTakeNoValue) {
  // Blank, unknown and overlong names stand beside items that do exist but hold no value: a
  // procedure, a dialog and a report.
  const std::string kRefused[] = {
      "", "  ", "Nope", "Recalculate", "Order", "Summary", std::string(256, 'P')};
  for (const std::string& name : kRefused) EXPECT_EQ(Set(name, "1"), -1) << name;
}

TEST_F(ItemValuesTest, ValueListsValidValuesAndLogicalInfo) {
  EXPECT_EQ(CallOut("GetValidValues", "Shade"),
            std::make_pair(int16_t{0}, std::string("\"Light\",\"Dark\"")));
  // A numeric item has no list of values, so the call fails and the output keeps its marker text.
  EXPECT_EQ(CallOut("GetValidValues", "Price"), std::make_pair(int16_t{-1}, std::string("stale")));
  std::u16string values = u"stale";
  EXPECT_EQ(Call("GetAttributeValues",
                 {Text("Shade"), Variant::FromBool(true), Variant::RefText(&values)})
                .int16(),
            0);
  // With the flag true each value is followed by its description. Light has none, so its name
  // stands in for it, and the quotes inside Dark's description are doubled.
  EXPECT_EQ(WideToString(values), "\"Light\",\"Light\",\"Dark\",\"Dark \"\"night\"\" shade\"");
  EXPECT_EQ(Call("GetAttributeValues",
                 {Text("Shade"), Variant::FromBool(false), Variant::RefText(&values)})
                .int16(),
            0);
  EXPECT_EQ(WideToString(values), "\"Light\",\"Dark\"");
  values = u"stale";
  EXPECT_EQ(Call("GetAttributeValues",
                 {Text("Nope"), Variant::FromBool(false), Variant::RefText(&values)})
                .int16(),
            -1);
  EXPECT_EQ(values, u"stale");

  ASSERT_EQ(Set("Shade", "Dark"), 0);
  std::u16string all, valid, selected;
  EXPECT_EQ(Call("GetLogicalInfo", {Text("Shade"), Variant::RefText(&all), Variant::RefText(&valid),
                                    Variant::RefText(&selected)})
                .int16(),
            0);
  // Selecting Dark does not narrow the valid values: both names remain valid, and the selection is
  // reported by itself.
  EXPECT_EQ(WideToString(valid), "\"Light\",\"Dark\"");
  EXPECT_EQ(WideToString(selected), "\"Dark\"");
}

TEST_F(ItemValuesTest, CalcValidValuesOverAListOfNames) {
  // Names are trimmed and may repeat, but one unknown name fails the whole list. A comma at the
  // end leaves an empty last name, which counts as unknown, as does an empty text.
  const std::pair<const char*, int16_t> kCases[] = {
      {"Shade", 0},
      {" Shade ", 0},
      {"Colours, Shade ,Colours", 0},
      {"Colours,Nope", -20},
      {"Nope", -20},
      {"Colours,", -20},
      {"", -20},
  };
  for (const auto& [names, status] : kCases)
    EXPECT_EQ(Call("CalcValidValues", {Text(names)}).int16(), status) << names;
  // A longer name is refused, not cut to the item it begins with.
  const std::string forty(40, 'L');
  EXPECT_EQ(Call("CalcValidValues", {Text(forty)}).int16(), 0);
  EXPECT_EQ(Call("CalcValidValues", {Text(forty + "L")}).int16(), -20);
  EXPECT_EQ(Call("EvaluateAttribute", {Text(forty + "L")}).int16(), -20);
  // MakeValid reports an unknown name as -1, where CalcValidValues and EvaluateAttribute give -20.
  EXPECT_EQ(Call("MakeValid", {Text(forty + "L")}).int16(), -1);
  EXPECT_EQ(Call("EvaluateAttribute", {Text("Nope")}).int16(), -20);
  EXPECT_EQ(Call("MakeValid", {Text("Nope")}).int16(), -1);
  EXPECT_EQ(Call("MakeValid", {Text("Shade")}).int16(), 0);
}

TEST_F(ItemValuesTest, ItemTypes) {
  // The second number is the count of decimal places for numbers and number arrays, the text
  // length for text arrays, and 0 for the other kinds. A single cell reports the same pair as its
  // whole array, and update code has the same type as a command procedure.
  const std::pair<const char*, std::pair<int32_t, int32_t>> kTypes[] = {
      {"Colours", {2, 0}},          {"Shade", {1, 0}},    {"Price", {3, 2}},
      {"Delivery", {4, 0}},         {"Electric", {5, 0}}, {"Recalculate", {6, 0}},
      {"Derived.OnUpdate", {6, 0}}, {"Order", {7, 0}},    {"Summary", {8, 0}},
      {"Words", {12, 8}},           {"Grid", {11, 2}},    {"Grid[2,2]", {11, 2}},
  };
  for (const auto& [name, expected] : kTypes) EXPECT_EQ(ItemType(name), expected) << name;
  EXPECT_EQ(ItemType("Nope", -20), std::make_pair(0, 0));
}

TEST_F(ItemValuesTest, TheDictionaryListsEveryObjectAndItsUpdateCode) {
  std::vector<std::string> names;
  // Item numbers start at 1 and the first one past the end gives -16 with the name cleared. The
  // limit of 100 ends the loop even if that status never comes.
  for (int32_t n = 1; n < 100; ++n) {
    std::u16string name = u"stale";
    const int16_t status =
        Call("GetDictionaryItem", {Variant::FromInt32(n), Variant::RefText(&name)}).int16();
    if (status != 0) {
      EXPECT_EQ(status, -16);
      EXPECT_EQ(name, u"");
      break;
    }
    names.push_back(WideToString(name));
  }
  // Every object takes part, with a base class or without one.
  const std::vector<std::string> expected = {"Base",
                                             "Colours",
                                             "Delivery",
                                             "Derived",
                                             "Derived.OnUpdate",
                                             "Electric",
                                             "Grid",
                                             std::string(40, 'L'),
                                             "Order",
                                             "Price",
                                             "Recalculate",
                                             "Shade",
                                             "Summary",
                                             "Toppings",
                                             "Words"};
  // A sorted copy is compared because the order of the objects is left open. The original order is
  // kept for the next check, which requires the update code directly after its object.
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, expected);
  EXPECT_EQ(std::find(names.begin(), names.end(), "Derived.OnUpdate") -
                std::find(names.begin(), names.end(), "Derived"),
            1);
  for (int32_t n : {0, -3}) {
    std::u16string name = u"stale";
    EXPECT_EQ(Call("GetDictionaryItem", {Variant::FromInt32(n), Variant::RefText(&name)}).int16(),
              -16);
    EXPECT_EQ(name, u"");
  }
}

TEST_F(ItemValuesTest, ParametersValidityAndDisplay) {
  std::u16string value = u"stale";
  EXPECT_EQ(
      Call("GetAttributeParam", {Text("Price"), Variant::FromInt32(1), Variant::RefText(&value)})
          .int16(),
      0);
  EXPECT_EQ(value, u"NO");
  value = u"stale";
  EXPECT_EQ(
      Call("GetAttributeParam", {Text("Price"), Variant::FromInt32(2), Variant::RefText(&value)})
          .int16(),
      -1);
  EXPECT_EQ(value, u"stale");

  int16_t valid = 0;
  EXPECT_EQ(Call("GetValidState", {Text("Price"), Variant::RefBool(&valid)}).int16(), 0);
  EXPECT_TRUE(valid);
  EXPECT_EQ(Call("GetValidState", {Text("Nope"), Variant::RefBool(&valid)}).int16(), -20);
  // The price is answered first so that a runtime value exists for the test to reach into below.
  ASSERT_EQ(Set("Price", "5"), 0);
  tKqinstance& kq = static_cast<ServerObject*>(object_.get())->server().engine();
  kb::TItemRef price;
  ASSERT_TRUE(kb::FindItemByName(kq, nullptr, "Price", price));
  // The flag is set in the engine's own runtime value, without going through a member, to show
  // that GetValidState reads it from there and reports the item as not valid.
  kb::GetRuntimeValue(kq, price)->numberInvalid = 1;
  EXPECT_EQ(Call("GetValidState", {Text("Price"), Variant::RefBool(&valid)}).int16(), 0);
  EXPECT_FALSE(valid);
  // A list's runtime value is of another kind: -1, isValid untouched.
  ASSERT_EQ(Set("Shade", "Dark"), 0);
  valid = -1;
  EXPECT_EQ(Call("GetValidState", {Text("Shade"), Variant::RefBool(&valid)}).int16(), -1);
  EXPECT_EQ(valid, -1);

  // Decimal precision is not "Display Only": the engine rounds itself.
  EXPECT_FALSE(Call("GetPrecisionType").boolean());
  int32_t places = 9;
  // The answer is false, yet the number of decimal places is still filled in for a known numeric
  // item. For the unknown name below, the output keeps its 9.
  EXPECT_FALSE(Call("CheckForDisplay", {Text("Price"), Variant::RefInt32(&places)}).boolean());
  EXPECT_EQ(places, 2);
  places = 9;
  EXPECT_FALSE(Call("CheckForDisplay", {Text("Nope.Label"), Variant::RefInt32(&places)}).boolean());
  EXPECT_EQ(places, 9);
}

}  // namespace
}  // namespace kq::com
