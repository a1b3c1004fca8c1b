// The server object's dialog and report queries on an application written by
// our writer: descriptions and their change marks, objects asked through a
// dialog built for them, the tab-page memory, web pages, pictures and report
// texts and buttons.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/locale_settings.h"
#include "server/com/app_loader.h"
#include "server/com/report_info.h"
#include "server/com/server_state.h"
#include "server/com/xserver.h"
#include "server/dialogs/control_kinds.h"
#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_picture.h"
#include "server/dialogs/dialog_props.h"
#include "server/inference/back_stack.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/store/app_directory.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/name_resolution.h"
#include "server/proclang/proc_context.h"
#include "tests/support/block_writer.h"
#include "tests/support/bmp_writer.h"
#include "tests/support/dialog_writer.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"
#include "tests/support/temp_dir.h"

namespace kq::com {
namespace {

namespace fs = std::filesystem;
using namespace kq::testing;
using dialogs::TDialogDef;
using dialogs::TDialogPropList;

// Each number is the id a block is added under and the middle part of its item id, so kOrder is
// found as {0, 60, 0}. All the blocks share one application, so a new entry needs a number of its
// own.
enum : int32_t {
  kRecalculate = 10,
  kColours = 30,   // multi-select: Red, Green, Blue
  kExtras = 31,    // multi-select: Roof, Rack, Box
  kToppings = 32,  // multi-select: Cheese
  kShade = 33,     // list: Light, Dark
  kUnset = 34,     // list, never answered
  kPrice = 35,     // numeric, 2 decimal places
  kDelivery = 36,  // date
  kBase = 40,      // tiedWebPage "  base.htm "
  kDerived = 41,   // blank, base class Base
  kPlain = 42,     // blank, no base class
  kLoopA = 43,     // blank, base class LoopB
  kLoopB = 44,     // blank, base class LoopA
  kOrder = 60,
  kBare = 61,
  kSummary = 70,
};

// It differs from the 3 that the tab test stores and from the 0 it expects of other controls, so
// an overwritten grid shows.
constexpr int32_t kGridSheet = 5;  // the grid's own ActiveSheet, never touched

// Order: a label, a tab control followed by an object grid that carries an
// ActiveSheet of its own, a picture, and a web page.
TDialogDef OrderDialog() {
  TDialogDef def;
  dialogs::InitDialogDefinition(def);
  def.name = "Order";
  dialogs::SetIntegerProp(def.props, dialogs::kKeyWidth, 400);
  dialogs::SetIntegerProp(def.props, dialogs::kKeyHeight, 300);
  // Width and height are set straight on the initialised definition, but WebPage is added as a
  // property first and then set.
  dialogs::AddProperty(def.props, "WebPage", dialogs::kKeyWebPage, dialogs::kDlgPropString, true,
                       false);
  dialogs::SetStringProp(def.props, dialogs::kKeyWebPage, "order.htm");
  auto& top = *dialogs::GetControlListProp(def.props, dialogs::kKeyControls);
  // Creates a control at the given left edge, with top 10, width 40 and height 30, then finds its
  // record by id to name it. Each returned reference is finished with before the next control is
  // added, so nothing relies on records staying in place while the list grows.
  auto create = [&](uint8_t kind, const char* name, int32_t left) -> TDialogPropList& {
    const int32_t id = dialogs::CreateControl(def.props, def.props, top, kind, 0, left, 10, 40, 30);
    dialogs::TDialogControl& c = *dialogs::FindControlRecord(top, id);
    c.name = name;
    return c.props;
  };
  dialogs::SetStringProp(create(dialogs::kControlKindLabel, "Title", 10), dialogs::kKeyCaption,
                         "Choose");
  const int32_t tabs = dialogs::AddControl(&def.props, top, 0, "Tabs", dialogs::kControlKindTab);
  const std::string captions[] = {"One", "Two", "Three"};
  dialogs::InitTabControlProps(dialogs::FindControlRecord(top, tabs)->props, captions);
  // The grid gets the same property key that a tab control uses. Code that picked its target by
  // property instead of by control kind would change the grid too, and the tab test would fail.
  TDialogPropList& grid = create(dialogs::kControlKindUSCList, "Grid", 60);
  dialogs::AddProperty(grid, "ActiveSheet", dialogs::kKeyActiveSheet, dialogs::kDlgPropInteger,
                       false, false);
  dialogs::SetIntegerProp(grid, dialogs::kKeyActiveSheet, kGridSheet);
  // The picture's file name is made from this position: left 100 with the shared 10, 40 and 30
  // gives Order_100_10_40_30.jpg.
  TDialogPropList& image = create(dialogs::kControlKindImage, "Logo", 100);
  std::vector<uint32_t> rgb(8 * 8, 0x3060C0);
  std::string error;
  // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
  // that returns a dialog.
  EXPECT_TRUE(dialogs::LoadPicture(WriteRgbBmp(8, 8, rgb),
                                   *dialogs::GetImageProp(image, dialogs::kKeyImage), error))
      << error;
  return def;
}

// The multi flag goes into the block's sub kind only. The caller must also set the object's
// multi-select property, or the block and its record disagree.
void AddObject(ApplicationWriter& app, int32_t id, const kb::TUSCObject& obj, bool multi = false) {
  app.AddBlock(id, kb::kBlockObject, obj.name, ObjectRecordBytes(obj),
               ObjectSubKind(obj.valueKind, multi));
}

// Value ids count from 1 in list order, so in Shade Light is 1 and Dark is 2; the report test
// pushes Dark with that 2.
kb::TUSCObject ListObject(const std::string& name, std::vector<std::string> values) {
  kb::TUSCObject obj = NewObject(name, kb::kValueList);
  int32_t id = 0;
  for (const std::string& v : values) kb::AddUSCValue(obj, v, ++id);
  return obj;
}

// A base of 0 leaves the object without a base class; any other number is taken as the id of a
// block in the same application.
kb::TUSCObject PagedObject(const std::string& name, const std::string& page, int32_t base) {
  kb::TUSCObject obj = NewObject(name, kb::kValueList);
  kb::SetUSCString(kb::ObjectBlock(obj), *kb::FindUSCProperty(obj, kb::kPropTiedWebPage), page);
  if (base != 0) obj.baseClass = {0, base, 0};
  return obj;
}

ApplicationWriter QueriesApplication() {
  ApplicationWriter app;
  AddCommandProcedure(app, kRecalculate, "Recalculate", "@REM nothing\r\n");
  // The first entry spells out its types and so fixes the element type of the whole list, which
  // lets the other entries be plain braces.
  for (auto [id, name, values] :
       {std::tuple{kColours, "Colours", std::vector<std::string>{"Red", "Green", "Blue"}},
        {kExtras, "Extras", {"Roof", "Rack", "Box"}},
        {kToppings, "Toppings", {"Cheese"}}}) {
    kb::TUSCObject obj = ListObject(name, values);
    // Goes together with the true passed to AddObject below: the record and the block's sub kind
    // both have to say multi-select.
    SetObjectBool(obj, kb::kPropMultiSelect, true);
    AddObject(app, id, obj, true);
  }
  AddObject(app, kShade, ListObject("Shade", {"Light", "Dark"}));
  AddObject(app, kUnset, ListObject("Unset", {"Yes"}));
  kb::TUSCObject price = NewObject("Price", kb::kValueNumeric);
  // Two decimal places are what turn the value 12.5 into the text 12.50 in the report test.
  kb::SetUSCInt(kb::ObjectBlock(price), *kb::FindUSCProperty(price, kb::kPropDecPlaces), 2);
  AddObject(app, kPrice, price);
  AddObject(app, kDelivery, NewObject("Delivery", kb::kValueDate));
  // The blanks around the name are deliberate: the page query is expected to answer base.htm
  // without them.
  AddObject(app, kBase, PagedObject("Base", "  base.htm ", 0));
  // A page of one blank has to count as no page, so that the query goes on to Base.
  AddObject(app, kDerived, PagedObject("Derived", " ", kBase));
  AddObject(app, kPlain, PagedObject("Plain", "", 0));
  // The base class is stored as an id, so LoopA can name LoopB before that block is added.
  AddObject(app, kLoopA, PagedObject("LoopA", "", kLoopB));
  AddObject(app, kLoopB, PagedObject("LoopB", "", kLoopA));
  AddDialogBlock(app, kOrder, OrderDialog());
  TDialogDef bare;
  dialogs::InitDialogDefinition(bare);
  // Bare gets no web page and no controls, which makes it the case of a dialog that has nothing to
  // report or to write.
  bare.name = "Bare";
  AddDialogBlock(app, kBare, bare);
  kb::TReportBlock summary;
  summary.name = "Summary";
  // The braces mark a place where the object's value is put in when the report is asked for, not
  // when the file is built.
  summary.reportText = "Shade is {Shade}.";
  // BACK and COPY hidden, HOW limited, PRINT and continue, help context 12.
  summary.options = {0, 1, 0, 4, 2, 1, 0, 0};
  summary.value2 = 12;
  app.AddBlock(kSummary, kb::kBlockReport, summary.name, ReportBytes(summary));
  return app;
}

class DialogQueriesTest : public ::testing::Test {
 protected:
  // The current locale is saved before it is replaced. The fixed date format makes the expected
  // date text the same on every machine. The application is loaded into the server's own engine,
  // so the server's queries and the direct engine calls see the same data.
  void SetUp() override {
    locale_ = platform::CurrentLocale();
    platform::LocaleSettings settings;
    settings.shortDateFormat = "dd/MM/yyyy";
    platform::SetCurrentLocale(settings);
    const std::string file = dir_.Write("queries.kqa", QueriesApplication().Build().Build());
    ASSERT_EQ(LoadApplicationFile(kq(), file), kLoadOk);
    Server(kq()).clientVersion = 10;
  }
  // Runs even when an assertion in SetUp failed, so it unloads only what was loaded. The locale is
  // put back in either case, since later tests in the process would otherwise inherit the changed
  // one.
  void TearDown() override {
    if (Server(kq()).loaded) UnloadApplicationCore(kq());
    platform::SetCurrentLocale(locale_);
  }
  tKqinstance& kq() { return server_.engine(); }

  // Resolves a name as the procedure language does, in an empty context. Dotted names reach into a
  // dialog: Order.Title.Caption is a property of a control. An unresolved name is reported as a
  // failure, but the test goes on with the reference as it was left.
  kb::TItemRef Ref(const std::string& name) {
    proclang::tProcContext context;
    proclang::InitProcContext(context, kb::TItemId{});
    kb::TItemRef ref;
    EXPECT_TRUE(proclang::ResolveItemName(kq(), name.c_str(), uint16_t(name.size()), context, ref))
        << name;
    return ref;
  }
  // Assigns the selection by value names, with 0 passed in place of value ids. An empty list is
  // still an answer: Toppings then reports <None>, whereas the never answered Unset gives no
  // report.
  void Select(const std::string& object, std::vector<std::string> names) {
    kb::TValueList list;
    for (const std::string& n : names) kb::AddToValueList(list, 0, n, 0);
    list.mode = kb::kValueListNames;
    kb::AssignUSCValues(kq(), Ref(object), list, true);
  }
  // The preset text shows up if the query leaves its output alone. Asking for the changes alone
  // also uses up the marks it reports, so the order of these calls within a test matters.
  std::string Describe(const std::string& name, bool onlyDirty) {
    std::string design = "stale";
    EXPECT_EQ(server_.GetDialogInfo2(name, false, onlyDirty, design), 0) << name;
    return design;
  }
  // This is the definition held by the engine, not a copy, so its changed flag and control
  // properties show what the queries did to it.
  TDialogDef& Order() { return *kb::GetDialogById(kq(), {0, kOrder, 0}); }

  platform::LocaleSettings locale_;
  TempDir dir_;
  XServer server_;
};

// Uses a bare server instead of the fixture, since the fixture loads an application. Each output
// is filled before its call, because an empty string at the start could not show that the query
// emptied it.
TEST(DialogQueriesNotLoaded, EveryQueryAnswersMinusTwoWithEmptiedOutputs) {
  XServer server;
  std::string a = "stale", b = "stale", c = "stale";
  EXPECT_EQ(server.GetDialogInfo("Order", false, a), -2);
  EXPECT_EQ(a, "");
  a = "stale";
  EXPECT_EQ(server.GetDialogInfo2("Order", false, true, a), -2);
  EXPECT_EQ(a, "");
  a = "stale";
  EXPECT_EQ(server.GetOldDialogInfo("Order", a), -2);
  EXPECT_EQ(a, "");
  a = "stale";
  EXPECT_EQ(server.GetDialogPage("Order", a), -2);
  EXPECT_EQ(a, "");
  // The folder does not exist either, yet the answer is the same -2: the missing application is
  // what gets reported.
  EXPECT_EQ(server.MaterializeDialogImages("Order", "/nonexistent"), -2);
  a = "stale";
  EXPECT_EQ(server.GetReportInfo("Summary", a, b, c), -2);
  EXPECT_EQ(a + b + c, "");
  server.SetTabInfo("Order", 2);  // nothing to do, nothing to report
}

TEST_F(DialogQueriesTest, OnlyChangedControlsFollowADescription) {
  const std::string full = Describe("Order", false);
  ASSERT_EQ(full.rfind("V,", 0), 0u) << full;
  EXPECT_NE(full.find("Choose"), std::string::npos) << full;

  // GetDialogInfo consumed the marks: only the dialog's own record.
  std::string design;
  ASSERT_EQ(server_.GetDialogInfo("Order", false, design), 0);
  EXPECT_EQ(design, full);
  const std::string none = Describe("Order", true);
  EXPECT_LT(none.size(), full.size());
  // A search from position 0 tests for a prefix: the short description must be the opening part of
  // the full one.
  EXPECT_EQ(full.rfind(none, 0), 0u) << none;
  EXPECT_EQ(none.find("Choose"), std::string::npos) << none;

  // A value set through the engine marks its control until it is described.
  kb::SetValueFromText(kq(), Ref("Order.Title.Caption"), "Pick one", true);
  EXPECT_TRUE(Order().changed);
  const std::string changed = Describe("Order", true);
  EXPECT_NE(changed.find("Pick one"), std::string::npos) << changed;
  EXPECT_FALSE(Order().changed);
  // The second query finds the mark already used up and gives the same short text as before the
  // change.
  EXPECT_EQ(Describe("Order", true), none);

  // The older description leaves the marks alone.
  kb::SetValueFromText(kq(), Ref("Order.Title.Caption"), "Again", true);
  ASSERT_EQ(server_.GetOldDialogInfo("Order", design), 0);
  // The older format is recognised by its nControls= line, the newer one by starting with V and a
  // comma.
  EXPECT_NE(design.find("\r\nnControls="), std::string::npos) << design;
  EXPECT_NE(Describe("Order", true).find("Again"), std::string::npos);
}

TEST_F(DialogQueriesTest, AnObjectIsDescribedThroughATemporaryDialog) {
  // Marks a real dialog first, so that the end of the test can show that the mark outlived the
  // object queries.
  kb::SetValueFromText(kq(), Ref("Order.Title.Caption"), "Marked", true);
  // The temporary dialog must not stay behind as an item, so the count is compared again after the
  // last object query.
  const size_t itemsBefore = static_cast<size_t>(kb::GetItemCount(kq()));
  std::string design;
  ASSERT_EQ(server_.GetDialogInfo2("Colours", true, false, design), 0);
  EXPECT_EQ(design.rfind("V,", 0), 0u) << design;
  EXPECT_NE(design.find("Colours"), std::string::npos) << design;
  // returnHandles means nothing for it, and nothing is kept between calls.
  EXPECT_EQ(Describe("Colours", false), design);
  // For a real dialog the second of two such calls could be shorter. Here both are equal, as no
  // marks survive with the temporary dialog.
  EXPECT_EQ(Describe("Colours", true), Describe("Colours", true));
  ASSERT_EQ(server_.GetOldDialogInfo("Colours", design), 0);
  EXPECT_NE(design.find("\r\nnControls="), std::string::npos) << design;
  EXPECT_EQ(static_cast<size_t>(kb::GetItemCount(kq())), itemsBefore);
  // The marks of real dialogs are not touched.
  EXPECT_TRUE(Order().changed);
  EXPECT_NE(Describe("Order", true).find("Marked"), std::string::npos);
}

TEST_F(DialogQueriesTest, NamesThatAreNoDialogFail) {
  // An unknown name, a procedure, a report, an empty name and a malformed one. An application is
  // loaded, so the answer is -1 and not the -2 given without one.
  for (const char* name : {"Nothing", "Recalculate", "Summary", "", "Order.."}) {
    SCOPED_TRACE(name);
    std::string design = "stale";
    EXPECT_EQ(server_.GetDialogInfo2(name, false, false, design), -1);
    EXPECT_EQ(design, "");
    design = "stale";
    EXPECT_EQ(server_.GetOldDialogInfo(name, design), -1);
    EXPECT_EQ(design, "");
    // The call returns no status, so all that is tested here is that it comes back for such names.
    server_.SetTabInfo(name, 2);
  }
}

TEST_F(DialogQueriesTest, SetTabInfoChangesOnlyTabControls) {
  // The text looked for at the end must be absent beforehand, or finding it later would not prove
  // that the page was stored.
  EXPECT_EQ(Describe("Order", false).find(",70,3"), std::string::npos);
  server_.SetTabInfo("Order", 3);
  auto& top = *dialogs::GetControlListProp(Order().props, dialogs::kKeyControls);
  for (dialogs::TDialogControl& c : top) {
    SCOPED_TRACE(c.name);
    // The tab control takes the new 3, the grid keeps its 5, and the label and the picture read as
    // 0.
    const int32_t expected = c.kind == dialogs::kControlKindTab ? 3
                             : c.name == "Grid"                 ? kGridSheet
                                                                : 0;
    EXPECT_EQ(dialogs::GetIntegerProp(c.props, dialogs::kKeyActiveSheet), expected);
  }
  // The next description reports the stored page.
  EXPECT_NE(Describe("Order", false).find(",70,3"), std::string::npos);
}

TEST_F(DialogQueriesTest, WebPagesOfDialogsAndObjects) {
  // An empty page has two meanings. A dialog without one still succeeds with 0, while an object
  // whose chain of base classes ends without one gives -26, the same status as a name that is
  // neither. LoopA leads to LoopB and back, so the walk has to stop by itself.
  struct Case {
    const char* name;
    int16_t status;
    const char* page;
  } cases[] = {
      {"Order", 0, "order.htm"},  {"Bare", 0, ""},          {"Base", 0, "base.htm"},
      {"Derived", 0, "base.htm"},  // blank: its base class answers
      {"Plain", -26, ""},          // blank all the way up
      {"LoopA", -26, ""},          // a base-class cycle in a damaged file
      {"Nothing", -26, ""},       {"Recalculate", -26, ""}, {"", -26, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string page = "stale";
    EXPECT_EQ(server_.GetDialogPage(c.name, page), c.status);
    EXPECT_EQ(page, c.page);
  }
}

TEST_F(DialogQueriesTest, PicturesAreWrittenBelowTheBaseFolder) {
  const std::string base = dir_.File("pictures");
  // The inner folder serves as the base for the refused names below: a file written one level up
  // would land in pictures, where the later listing finds it.
  fs::create_directories(base + "/inner");
  ASSERT_EQ(server_.MaterializeDialogImages("Order", base), 0);
  std::set<std::string> written;
  for (const auto& e : fs::recursive_directory_iterator(base))
    written.insert(fs::relative(e.path(), base).string());
  // The listing includes folders, which is why inner appears beside the one picture.
  EXPECT_EQ(written, (std::set<std::string>{"inner", "Order_100_10_40_30.jpg"}));

  // Names that would place a file elsewhere never write one: most do not
  // resolve; computed ones name the dialog but are refused as file names.
  for (const char* name :
       {"../Order", "Order/../../x", "Order\\..\\x", "Order..", "!(COPY('../Order', 4, 5))",
        "!(COPY('Order/x', 1, 5))", "!('Order' + COPY('\\..', 1, 0))", "Nothing", "Colours", ""}) {
    // In the first computed name, COPY takes five characters of ../Order from the fourth on, which
    // gives Order. The name therefore resolves, while its own text still holds the path
    // characters.
    SCOPED_TRACE(name);
    // Colours fails here as well: an object can be described through a temporary dialog, but it
    // has no pictures to write.
    EXPECT_EQ(server_.MaterializeDialogImages(name, base + "/inner"), -1);
  }
  // Lists the whole temporary folder, not just the base, so that a file placed at any level of it
  // would be noticed. The application file from SetUp belongs to the expected set.
  std::set<std::string> all;
  for (const auto& e : fs::recursive_directory_iterator(dir_.path()))
    all.insert(fs::relative(e.path(), dir_.path()).string());
  EXPECT_EQ(all, (std::set<std::string>{"queries.kqa", "pictures", "pictures/inner",
                                        "pictures/Order_100_10_40_30.jpg"}));
  // A dialog without pictures succeeds and writes nothing.
  EXPECT_EQ(server_.MaterializeDialogImages("Bare", dir_.File("missing")), 0);
}

TEST_F(DialogQueriesTest, ObjectReports) {
  // Two values are joined by And alone; with three, as in Extras, the earlier ones are separated
  // by a comma.
  Select("Colours", {"Red", "Blue"});
  Select("Extras", {"Roof", "Rack", "Box"});
  Select("Toppings", {});
  kb::SetUSCValue(kq(), Ref("Shade"), "Dark", 0, true, nullptr);
  kb::SetNumericValue(kq(), Ref("Price"), true, false, 12.5);
  kb::SetNumericValue(kq(), Ref("Delivery"), true, false, 45000);  // 15 March 2023
  // The failures differ. An item that exists but has no report to give answers -1 and keeps the
  // title, while a name that does not resolve answers -20 and leaves the title empty too.
  struct Case {
    const char* name;
    int16_t status;
    const char* text;
    const char* title;
  } cases[] = {
      {"Colours", 0, "\r\nThe outcome of Colours is Red And Blue", "Report"},
      {"Extras", 0, "\r\nThe outcome of Extras is Roof, Rack And Box", "Report"},
      {"Toppings", 0, "\r\nThe outcome of Toppings is <None>", "Report"},
      {"Shade", 0, "\r\nThe outcome of Shade is Dark", "Report"},
      {"Price", 0, "\r\nThe outcome of Price is 12.50", "Report"},
      {"Delivery", 0, "\r\nThe outcome of Delivery is 15/03/2023", "Report"},
      {"Unset", -1, "", "Report"},
      {"Recalculate", -1, "", "Report"},
      {"Order", -1, "", "Report"},
      {"Nothing", -20, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = "stale", title = "stale", params = "stale";
    EXPECT_EQ(server_.GetReportInfo(c.name, text, title, params), c.status);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(title, c.title);
    // No step has been confirmed yet, so a successful report offers just these two buttons; a
    // failed one offers none.
    EXPECT_EQ(params, c.status == 0 ? "OK,EXIT" : "");
  }
  // BACK is offered once a step is confirmed to go back to: an answer alone
  // is the step still shown.
  inference::PushBackStackValue(kq(), {0, kShade, 0}, "Dark", 2);
  std::string text, title, params;
  ASSERT_EQ(server_.GetReportInfo("Colours", text, title, params), 0);
  EXPECT_EQ(params, "OK,EXIT");
  // Confirms the pushed answer as a step. The same query now lists BACK, between OK and EXIT.
  inference::PushBackStackOK(kq());
  ASSERT_EQ(server_.GetReportInfo("Colours", text, title, params), 0);
  EXPECT_EQ(params, "OK,BACK,EXIT");
}

TEST_F(DialogQueriesTest, ReportItemsExpandTheirTextAndListTheirButtons) {
  kb::SetUSCValue(kq(), Ref("Shade"), "Light", 0, true, nullptr);
  std::string text, title, params;
  ASSERT_EQ(server_.GetReportInfo("Summary", text, title, params), 0);
  EXPECT_EQ(text, "Shade is Light.");
  EXPECT_EQ(title, "Report");
  // Comes from the option bytes 0, 1, 0, 4, 2, 1, 0, 0: the second hides BACK, the 4 gives
  // HOW_LIMITED, the 2 gives PRINT_CONTINUE and the sixth hides COPY.
  EXPECT_EQ(params, "OK,EXIT,HOW_LIMITED,PRINT_CONTINUE,SAVE,HELP:12");

  // In an HTML report the values are text, not markup: "<None>" stays visible.
  Select("Toppings", {});
  kb::TReportBlock* html = kb::GetDefinitionBlockById(kq(), kb::TItemId{0, kSummary, 0});
  ASSERT_NE(html, nullptr);
  // Changes the loaded block in place, so the next query works from the new text without another
  // load.
  html->reportText = "<HTML>Shade is <b>{Shade}</b>; toppings: {Toppings}</HTML>";
  ASSERT_EQ(server_.GetReportInfo("Summary", text, title, params), 0);
  EXPECT_EQ(text, "<HTML>Shade is <b>Light</b>; toppings: &lt;None&gt;</HTML>");
}

// Needs neither a server nor an application: the buttons are read from a report block built here.
// In the how byte 0 gives HOW and 4 gives HOW_LIMITED, in the print byte 0 gives PRINT and 2 gives
// PRINT_CONTINUE; the other values tried drop the button. SAVE comes before HELP in the list,
// although their bytes stand the other way round.
TEST(ReportButtonList, OnlyOfferedButtonsInTheirOrder) {
  struct Case {
    std::array<uint8_t, 8> bytes;  // hideOK hideBack hideExit how print hideCopy hideHelp hideSave
    int32_t help;
    const char* list;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0}, 0, "OK,BACK,EXIT,HOW,PRINT,COPY,SAVE,HELP:0"},
      {{0, 1, 0, 4, 2, 1, 0, 0}, 12, "OK,EXIT,HOW_LIMITED,PRINT_CONTINUE,SAVE,HELP:12"},
      {{1, 1, 1, 1, 1, 1, 1, 1}, 7, ""},
      {{1, 0, 1, 3, 7, 1, 1, 1}, 0, "BACK"},
      {{1, 1, 1, 9, 9, 1, 0, 0}, -3, "SAVE,HELP:-3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    kb::TReportBlock block;
    block.options = c.bytes;
    // The block stores the help number unsigned, so -3 goes in as 4294967293 and has to come out
    // of the list as -3 again.
    block.value2 = static_cast<uint32_t>(c.help);
    EXPECT_EQ(BuildReportButtonList(ReportButtonsOf(block)), c.list);
  }
}

}  // namespace
}  // namespace kq::com
