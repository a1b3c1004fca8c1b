// Preparing a dialog before it is sent: the generated dialog of an item
// without one (layout by value type, question text, centring), the
// application's default dialogs by item kind, the empty answers of unknown
// booleans and multiple selections, the displayed-item list, the valid-value
// calls and the answers recorded for BACK.
#include "server/dialogs/dialog_preparation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/display_metrics.h"
#include "server/com/app_loader.h"
#include "server/dialogs/control_kinds.h"
#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_props.h"
#include "server/engine/instance.h"
#include "server/inference/back_stack.h"
#include "server/inference/inference_state.h"
#include "server/inference/testing.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "tests/support/block_writer.h"
#include "tests/support/dialog_writer.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"
#include "tests/support/value_fixture.h"

namespace kq::dialogs {
namespace {

using namespace kq::testing;

// Items added to the value application.
enum : int32_t {
  kDelivery = 90,  // date
  kOdd = 91,       // an object of value type 4
  // These five dialogs have the same content from DefaultDialog and differ in name and id only, so
  // the name tells which one was chosen.
  kListAsk = 95,   // default dialogs
  kNumberAsk = 96,
  kDateAsk = 97,
  kFlagAsk = 98,
  kMultiAsk = 99,
};

// The last part is 0 for the item itself and otherwise the number of one of its values.
kb::TItemId Id(int32_t item, int32_t c = 0) {
  return {0, item, c};
}

std::vector<TDialogControl>& Top(TDialogDef& def) {
  return *GetControlListProp(def.props, kKeyControls);
}

// The first tied-item property of a control.
TDialogProp& Tied(TDialogControl& c) {
  for (TDialogProp& p : c.props)
    if (p.type == kDlgPropTiedItem) return p;
  // The failure is recorded, and a shared dummy is returned so that callers still get a valid
  // reference. It is not reset between calls.
  ADD_FAILURE() << "control " << c.name << " has no tied item";
  static TDialogProp none;
  return none;
}

// Adds a control of `kind` named `name`, tied to `item` unless it is empty.
TDialogControl& Add(TDialogDef& def, std::vector<TDialogControl>& list, uint8_t kind,
                    const std::string& name, const kb::TItemId& item = {}) {
  // The control is found by its id after creation. The reference returned at the end is good only
  // until `list` grows.
  const int32_t id = CreateControl(def.props, def.props, list, kind, 0, 0, 0, 20, 10);
  TDialogControl& c = *FindControlRecord(list, id);
  c.name = name;
  // The key of the tied-item property differs by kind, for example kKeyNumericTiedItem for a
  // numeric box, so it is read from the control instead of being passed in.
  if (!kb::IsEmptyItemId(item)) SetTiedItemProp(c.props, Tied(c).key, item);
  return c;
}

// A tab control whose only page is returned.
TDialogTabPage& AddTabs(TDialogDef& def, std::vector<TDialogControl>& list) {
  // The page returned lives inside a control of `list`, so adding to `list` afterwards may leave
  // the reference dangling; adding to the page's own controls does not move the page.
  const int32_t id = AddControl(&def.props, list, 0, "Tabs", kControlKindTab);
  TDialogControl& c = *FindControlRecord(list, id);
  const std::vector<std::string> captions = {"Page"};
  InitTabControlProps(c.props, captions);
  return TabPagesOf(c)->front();
}

// A negative id means that no control has the name, which gives nullptr. FindControl also reaches
// controls on tab pages, as "PageList" shows.
TDialogControl* Named(TDialogDef& def, const std::string& name) {
  const int32_t id = FindControlIdByName(def, name);
  return id < 0 ? nullptr : FindControl(def, id);
}

// A default dialog: an untied list, a list tied to Extras, an untied numeric
// box, date and check box, and an untied list on a tab page.
TDialogDef DefaultDialog(const std::string& name) {
  TDialogDef def;
  InitDialogDefinition(def);
  def.name = name;
  // The untied controls are the ones a default dialog is expected to tie to the asked item.
  // "ExtrasList" and "PageList" are there to prove what must stay as it is.
  Add(def, Top(def), kControlKindList, "FreeList");
  Add(def, Top(def), kControlKindList, "ExtrasList", Id(kVxExtras));
  Add(def, Top(def), kControlKindNumeric, "FreeNumber");
  Add(def, Top(def), kControlKindDate, "FreeDate");
  Add(def, Top(def), kControlKindCheckBox, "FreeCheck");
  Add(def, AddTabs(def, Top(def)).controls, kControlKindList, "PageList");
  return def;
}

// The value application with a date object, an object of another value
// type and the five default dialogs; `preferences` names the record the
// header points to (none: no record, header field 0).
ApplicationWriter PreparationApplication(std::optional<kb::tAppPreferences> preferences) {
  ApplicationWriter app = ValueApplication();
  app.header().version = 264;
  // The value type is given twice, in the object's record and in the sub-kind of its block, and
  // both must say the same.
  kb::TUSCObject delivery = NewObject("Delivery", kb::kValueDate);
  app.AddBlock(kDelivery, kb::kBlockObject, delivery.name, ObjectRecordBytes(delivery),
               ObjectSubKind(kb::kValueDate));
  kb::TUSCObject odd = NewObject("Odd", 4);
  app.AddBlock(kOdd, kb::kBlockObject, odd.name, ObjectRecordBytes(odd), ObjectSubKind(4));
  const std::pair<int32_t, const char*> dialogs[] = {{kListAsk, "ListAsk"},
                                                     {kNumberAsk, "NumberAsk"},
                                                     {kDateAsk, "DateAsk"},
                                                     {kFlagAsk, "FlagAsk"},
                                                     {kMultiAsk, "MultiAsk"}};
  for (auto [id, name] : dialogs) AddDialogBlock(app, id, DefaultDialog(name));
  // AddRecord returns the number under which the record is stored, and the header must carry that
  // number for the preferences to be found.
  if (preferences) app.header().preferencesRecord = app.AddRecord(PreferencesBytes(*preferences));
  return app;
}

// Preferences naming a dialog for each kind (0 for none).
kb::tAppPreferences Preferences(uint32_t list, uint32_t numeric, uint32_t date, uint32_t boolean,
                                uint32_t multi) {
  // Only the five dialog entries are filled in; the other preferences keep their initial values.
  kb::tAppPreferences p;
  p.values[kb::kPrefDialogList] = list;
  p.values[kb::kPrefDialogNumeric] = numeric;
  p.values[kb::kPrefDialogDate] = date;
  p.values[kb::kPrefDialogBoolean] = boolean;
  p.values[kb::kPrefDialogMultiSelect] = multi;
  return p;
}

class DialogPreparationTest : public ::testing::Test {
 protected:
  // Without preferences there are no default dialogs, so the tests using this fixture get the
  // generated dialog.
  explicit DialogPreparationTest(std::optional<kb::tAppPreferences> preferences = std::nullopt)
      : app_(PreparationApplication(preferences)) {
    // An ASSERT returns from the function it is in and so cannot be used in a constructor; a load
    // failure is therefore only reported here.
    EXPECT_EQ(app_.status(), com::kLoadOk);
  }

  tKqinstance& kq() { return app_.kq(); }
  // The reference is looked up anew for each call, and a missing item makes the test fail here.
  kb::TItemRef Ref(int32_t item) {
    kb::TItemRef ref;
    EXPECT_TRUE(kb::FindItemById(kq(), Id(item), ref));
    return ref;
  }
  bool Known(int32_t item) { return kb::IsItemKnown(kq(), Ref(item)); }
  void Select(int32_t item, const std::vector<const char*>& names) {
    kb::TValueList list;
    // This mode makes the assignment go by name, so the id and number passed with each name can
    // stay 0. An empty `names` assigns an empty selection, which is different from an unknown
    // item.
    list.mode = kb::kValueListNames;
    for (const char* name : names) kb::AddToValueList(list, 0, name, 0);
    kb::AssignUSCValues(kq(), Ref(item), list, true);
  }
  int SelectedCount(int32_t item) {
    // An unknown item and an empty selection both give 0, so tests that must tell them apart also
    // ask Known().
    kb::TValueList list;
    kb::GetSelectedValues(kq(), Ref(item), list);
    return list.count();
  }

  LoadedApplication app_;
};

// ---- the generated dialog ---------------------------------------------------

struct Box {
  int32_t left, top, width, height;
  // The defaulted comparison lets a whole rectangle be checked at once. Together with operator<<
  // below, a failure then shows all four numbers.
  bool operator==(const Box&) const = default;
};

Box BoxOf(TDialogPropList& p) {
  return {GetIntegerProp(p, kKeyLeft), GetIntegerProp(p, kKeyTop), GetIntegerProp(p, kKeyWidth),
          GetIntegerProp(p, kKeyHeight)};
}

// GoogleTest finds this operator through the namespace of Box, so it must stay in the same
// namespace as the type.
std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << b.left << "," << b.top << " " << b.width << "x" << b.height;
}

TEST_F(DialogPreparationTest, GeneratedLayoutByValueType) {
  struct Case {
    int32_t item;
    const char* name;
    uint8_t entryKind;  // 0: no entry control
    uint8_t tiedKey;
    int32_t entryHeight;
    int32_t buttonRow;
    int32_t height;
  };
  // The label ends at 8 + 40 = 48 and the entry starts at 56. The buttons stand 8 below the entry:
  // 56 + 24 + 8 = 88, or 56 + 80 + 8 = 144 for a list. Without an entry they stand at 104. The
  // dialog ends 52 below the top of the buttons, so 88 gives 140.
  const Case cases[] = {
      {kVxSize, "Size", kControlKindNumeric, kKeyNumericTiedItem, 24, 88, 140},
      {kVxCar, "Car", kControlKindList, kKeyTiedItem, 80, 144, 196},
      {kVxElectric, "Electric", kControlKindList, kKeyTiedItem, 80, 144, 196},
      {kVxExtras, "Extras", kControlKindList, kKeyTiedItem, 80, 144, 196},
      {kDelivery, "Delivery", kControlKindDate, kKeyDateTiedItem, 24, 88, 140},
      {kOdd, "Odd", 0, 0, 0, 104, 156},
  };
  platform::DisplayMetrics screen;
  // The height is odd, so that halving has to truncate: (701 - 140) / 2 gives 280, and with a
  // height of 196 it gives 252.
  screen.screenWidth = 1000;
  screen.screenHeight = 701;
  platform::ScopedDisplayMetrics metrics(screen);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDialogDef def;
    ASSERT_TRUE(PrepareDialogState(kq(), Id(c.item), def));
    std::string caption;
    GetStringProp(def.props, kKeyCaption, caption);
    EXPECT_EQ(caption, c.name);
    // Centred: (1000 - 296) / 2 and (701 - height) / 2, truncated.
    EXPECT_EQ(BoxOf(def.props), (Box{352, (701 - c.height) / 2, 296, c.height}));

    std::vector<TDialogControl>& controls = Top(def);
    // One label, three buttons and, except for the value type without an entry, one entry control.
    ASSERT_EQ(controls.size(), c.entryKind ? 5u : 4u);
    // The index moves on with each control checked, so the test also fixes their order: label,
    // entry, then the buttons.
    size_t n = 0;
    TDialogControl& label = controls[n++];
    EXPECT_EQ(label.kind, kControlKindLabel);
    EXPECT_EQ(BoxOf(label.props), (Box{8, 8, 280, 40}));
    GetStringProp(label.props, kKeyCaption, caption);
    EXPECT_EQ(caption, c.name);  // no question text
    if (c.entryKind) {
      TDialogControl& entry = controls[n++];
      EXPECT_EQ(entry.kind, c.entryKind);
      EXPECT_EQ(BoxOf(entry.props), (Box{8, 56, 280, c.entryHeight}));
      kb::TItemId tied;
      GetTiedItemProp(entry.props, c.tiedKey, tied);
      EXPECT_TRUE(kb::SameItemId(tied, Id(c.item)));
    }
    const std::pair<const char*, uint32_t> buttons[] = {{"OK", 1}, {"Back", 2}, {"Exit", 3}};
    // Three buttons of 48 with gaps of 8 take 160, and (296 - 160) / 2 = 68 centres the row. Each
    // further button stands 48 + 8 = 56 to the right.
    int32_t left = 68;
    for (auto [text, type] : buttons) {
      SCOPED_TRACE(text);
      TDialogControl& button = controls[n++];
      EXPECT_EQ(button.kind, kControlKindButton);
      EXPECT_EQ(BoxOf(button.props), (Box{left, c.buttonRow, 48, 24}));
      GetStringProp(button.props, kKeyCaption, caption);
      EXPECT_EQ(caption, text);
      EXPECT_EQ(GetChoiceIndex(button.props, kKeyButtonType), type);
      left += 56;
    }
  }
}

// Screens smaller than the dialog give negative positions, truncated toward
// zero.
TEST_F(DialogPreparationTest, GeneratedDialogCentresOnTheScreen) {
  struct Case {
    int32_t width, height;
    int32_t left, top;
  };
  // The dialog for Size is 296 by 140. On 297 by 141 the spare 1 halves to 0. On 201 by 101 the
  // sums are -95 / 2 = -47 and -39 / 2 = -19, where rounding down would give -48 and -20.
  const Case cases[] = {
      {1024, 768, 364, 314},
      {297, 141, 0, 0},
      {201, 101, -47, -19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    platform::DisplayMetrics screen;
    screen.screenWidth = c.width;
    screen.screenHeight = c.height;
    platform::ScopedDisplayMetrics metrics(screen);
    TDialogDef def;
    ASSERT_TRUE(PrepareDialogState(kq(), Id(kVxSize), def));
    EXPECT_EQ(GetIntegerProp(def.props, kKeyLeft), c.left);
    EXPECT_EQ(GetIntegerProp(def.props, kKeyTop), c.top);
  }
}

// The label shows the property that "questionTextProp" names (the
// description unless changed), trimmed; the name when that is blank or not
// a text.
TEST(DialogPreparationQuestionTest, LabelShowsTheQuestionText) {
  struct Case {
    const char* what;
    const char* description;
    bool pointAtNumber;  // questionTextProp names an integer property
    const char* label;
  };
  const Case cases[] = {
      {"description", "  How big is it?  ", false, "How big is it?"},
      {"empty description", "", false, "Size"},
      {"blank description", "   ", false, "Size"},
      {"not a text", "How big?", true, "Size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The object is built directly, without an application, because BuildSingleItemDialog needs
    // only the object, its id and a definition that is already initialised.
    kb::TUSCObject obj = NewObject("Size", kb::kValueNumeric);
    kb::SetUSCString(kb::ObjectBlock(obj), *kb::FindUSCProperty(obj, kb::kPropDescription),
                     c.description);
    // The reference is turned to the number of decimal places. The description is filled in this
    // case, so the label "Size" shows that it is not used as a second choice.
    if (c.pointAtNumber)
      kb::SetUSCPropRef(kb::ObjectBlock(obj), *kb::FindUSCProperty(obj, kb::kPropQuestionTextProp),
                        kb::kPropDecPlaces);
    TDialogDef def;
    InitDialogDefinition(def);
    BuildSingleItemDialog(obj, Id(kVxSize), def);
    std::string caption;
    GetStringProp(Top(def).at(0).props, kKeyCaption, caption);
    EXPECT_EQ(caption, c.label);
    // The question text changes the label only; the caption of the dialog remains the object's
    // name.
    GetStringProp(def.props, kKeyCaption, caption);
    EXPECT_EQ(caption, "Size");
  }
}

// Without a found object the definition is left as it was.
TEST_F(DialogPreparationTest, NothingToAsk) {
  // The first id belongs to no item. The other two are items of the application, but not objects
  // that could be asked for.
  const kb::TItemId ids[] = {Id(500), Id(kVxLabels), Id(kVxForm)};
  for (const kb::TItemId& id : ids) {
    SCOPED_TRACE(id.b);
    TDialogDef def;
    // The name is a marker: the comparison with `before` would notice a definition that was
    // initialised or cleared before the lookup failed.
    def.name = "untouched";
    const TDialogDef before = def;
    EXPECT_FALSE(PrepareDialogState(kq(), id, def));
    EXPECT_EQ(def, before);
  }
}

// ---- default dialogs --------------------------------------------------------

struct DefaultCase {
  const char* what;
  std::optional<kb::tAppPreferences> preferences;
  int32_t item;
  const char* dialog;                   // nullptr: the generated dialog
  std::vector<const char*> tiedToItem;  // top-level controls tied to the item
};

void CheckDefaultCase(const DefaultCase& c) {
  SCOPED_TRACE(c.what);
  // Every case loads an application of its own, since the preferences under test are part of the
  // application file.
  LoadedApplication app(PreparationApplication(c.preferences));
  ASSERT_EQ(app.status(), com::kLoadOk);
  tKqinstance& kq = app.kq();
  TDialogDef def;
  ASSERT_TRUE(PrepareDialogState(kq, Id(c.item), def));
  // The generated dialog is recognised by its empty name and its fixed width of 296.
  if (!c.dialog) {
    EXPECT_EQ(def.name, "");
    EXPECT_EQ(GetIntegerProp(def.props, kKeyWidth), 296);
    return;
  }
  EXPECT_EQ(def.name, c.dialog);
  const char* names[] = {"FreeList", "FreeNumber", "FreeDate", "FreeCheck"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    // The names are compared as strings; comparing the pointers would depend on whether equal
    // literals share an address.
    const bool tied = std::find_if(c.tiedToItem.begin(), c.tiedToItem.end(), [&](const char* n) {
                        return std::string(n) == name;
                      }) != c.tiedToItem.end();
    TDialogControl* control = Named(def, name);
    ASSERT_NE(control, nullptr);
    const kb::TItemId& id = Tied(*control).tiedItem;
    // This checks both directions: a listed control must be tied to the asked item, and an
    // unlisted one must not be, and must still be empty.
    EXPECT_EQ(kb::SameItemId(id, Id(c.item)), tied);
    if (!tied) {
      EXPECT_TRUE(kb::IsEmptyItemId(id));
    }
    // The value property follows the tie.
    if (TDialogProp* value = GetValuePropRecord(control->props, kKeyValue)) {
      EXPECT_TRUE(kb::SameItemId(value->tiedItem, id));
    }
  }
  // A control already tied keeps its tie; one on a tab page is left as it is.
  EXPECT_TRUE(kb::SameItemId(Tied(*Named(def, "ExtrasList")).tiedItem, Id(kVxExtras)));
  EXPECT_TRUE(kb::IsEmptyItemId(Tied(*Named(def, "PageList")).tiedItem));
  // The application's own dialog is not changed.
  const std::map<std::string, int32_t> ids = {{"ListAsk", kListAsk},
                                              {"NumberAsk", kNumberAsk},
                                              {"DateAsk", kDateAsk},
                                              {"FlagAsk", kFlagAsk},
                                              {"MultiAsk", kMultiAsk}};
  // The dialog is fetched again from the application and not from `def`, to show that the ties
  // were made in a copy. Otherwise the next item asked would find the controls already tied.
  TDialogDef* own = kb::GetDialogById(kq, Id(ids.at(c.dialog)));
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(kb::IsEmptyItemId(Tied(*Named(*own, "FreeList")).tiedItem));
}

TEST(DefaultDialogRouteTest, ChoosesByKindAndTiesTheUntiedEntries) {
  const kb::tAppPreferences all = Preferences(kListAsk, kNumberAsk, kDateAsk, kFlagAsk, kMultiAsk);
  // The expected ties follow from the kind of the item: a numeric item takes the numeric box and
  // leaves the list, date and check box untied. A preference that leads to no dialog, such as 500,
  // ends in the generated one.
  const DefaultCase cases[] = {
      {"list", all, kVxCar, "ListAsk", {"FreeList"}},
      {"numeric", all, kVxSize, "NumberAsk", {"FreeNumber"}},
      {"date", all, kDelivery, "DateAsk", {"FreeDate"}},
      // A boolean is a selection too: its list controls take it as well.
      {"boolean", all, kVxElectric, "FlagAsk", {"FreeList", "FreeCheck"}},
      // Multiple selection (0x20) goes before list (0x2).
      {"multiple selection", all, kVxExtras, "MultiAsk", {"FreeList"}},
      // The first flag held decides, even when it names no dialog.
      {"multiple selection without its dialog",
       Preferences(kListAsk, 0, 0, 0, 0),
       kVxExtras,
       nullptr,
       {}},
      {"list without its dialog",
       Preferences(0, kNumberAsk, kDateAsk, kFlagAsk, kMultiAsk),
       kVxCar,
       nullptr,
       {}},
      {"missing dialog", Preferences(500, 0, 0, 0, 0), kVxCar, nullptr, {}},
      {"not a dialog item", Preferences(kVxBoat, 0, 0, 0, 0), kVxCar, nullptr, {}},
      {"no preferences record", std::nullopt, kVxCar, nullptr, {}},
      {"another value type", all, kOdd, nullptr, {}},
  };
  for (const DefaultCase& c : cases) CheckDefaultCase(c);
}

// A preferences record that cannot be read falls back to the generated
// dialog.
TEST_F(DialogPreparationTest, UnreadablePreferencesFallBack) {
  kb::AppFile(kq()).header.preferencesRecord = 77;  // not in the store
  TDialogDef def;
  // The definition was not initialised, and the check below expects it to be still equal to a new
  // one. PrepareDialogState can then go on with it.
  EXPECT_FALSE(UseDefaultItemDialog(kq(), kb::kTypeList | kb::kTypeSelectionKind, def, Id(kVxCar)));
  EXPECT_EQ(def, TDialogDef{});
  ASSERT_TRUE(PrepareDialogState(kq(), Id(kVxCar), def));
  EXPECT_EQ(GetIntegerProp(def.props, kKeyWidth), 296);
}

// ---- empty answers ----------------------------------------------------------

TEST_F(DialogPreparationTest, UncheckedBooleansBecomeFalse) {
  struct Case {
    const char* what;
    uint8_t kind;
    // With no value the control does not get the property at all, which must have the same effect
    // as false.
    std::optional<bool> extra;  // property 68
    bool knownBefore;           // Electric set to true first
    bool onPage;
    bool knownAfter;
    bool value;  // when known after
  };
  const Case cases[] = {
      {"check box", kControlKindCheckBox, std::nullopt, false, false, true, false},
      {"property 68 false", kControlKindCheckBox, false, false, false, true, false},
      {"property 68 true", kControlKindCheckBox, true, false, false, false, false},
      {"known boolean", kControlKindCheckBox, std::nullopt, true, false, true, true},
      {"on a tab page", kControlKindCheckBox, std::nullopt, false, true, true, false},
      {"a list, not a check box", kControlKindList, std::nullopt, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one application, so the answer left by the case before has to be removed
    // first.
    kb::ClearItemValue(kq(), Ref(kVxElectric));
    if (c.knownBefore) kb::SetBooleanValue(kq(), Ref(kVxElectric), true, true);
    TDialogDef def;
    InitDialogDefinition(def);
    // For a page, the tab control is added first and the list of its page is used, which shows
    // that the call also walks through tab pages.
    std::vector<TDialogControl>& list = c.onPage ? AddTabs(def, Top(def)).controls : Top(def);
    TDialogControl& box = Add(def, list, c.kind, "Box", Id(kVxElectric));
    // The check box is completed here, because adding "CarBox" below can grow the same list and
    // leave `box` dangling.
    if (c.extra) {
      AddProperty(box.props, "CheckBoxExtra", kKeyCheckBoxExtra, kDlgPropBoolean, false, false);
      SetBooleanProp(box.props, kKeyCheckBoxExtra, *c.extra);
    }
    // A check box tied to a list that is not boolean: left alone.
    Add(def, Top(def), kControlKindCheckBox, "CarBox", Id(kVxCar));
    DefaultUncheckedBooleans(kq(), Top(def));
    EXPECT_EQ(Known(kVxElectric), c.knownAfter);
    // The variable starts with the opposite of the expected value, so a read that succeeds without
    // writing anything is noticed.
    bool value = !c.value;
    if (c.knownAfter) {
      ASSERT_TRUE(kb::GetBooleanValue(kq(), Ref(kVxElectric), value));
      EXPECT_EQ(value, c.value);
    }
    // Car is tied to a check box in every case and must remain unknown, since only boolean items
    // are given a value.
    EXPECT_FALSE(Known(kVxCar));
  }
}

TEST_F(DialogPreparationTest, UnansweredMultipleSelectionsBecomeEmpty) {
  struct Case {
    const char* what;
    uint8_t kind;
    int32_t item;
    bool preselect;  // Roof selected first
    bool onPage;
    bool knownAfter;
    int selected;
  };
  // For the same item, five kinds of control turn "unknown" into an empty selection and a label
  // does not, so the kind of the control matters. Car shows that a single selection is left
  // unknown even on a list.
  const Case cases[] = {
      {"list", kControlKindList, kVxExtras, false, false, true, 0},
      {"check box", kControlKindCheckBox, kVxExtras, false, false, true, 0},
      {"radio button", kControlKindRadio, kVxExtras, false, false, true, 0},
      {"hot spot", kControlKindHotSpot, kVxExtras, false, false, true, 0},
      {"object list", kControlKindUSCList, kVxExtras, false, false, true, 0},
      {"on a tab page", kControlKindList, kVxExtras, false, true, true, 0},
      {"already selected", kControlKindList, kVxExtras, true, false, true, 1},
      {"a label", kControlKindLabel, kVxExtras, false, false, false, 0},
      {"a single selection", kControlKindList, kVxCar, false, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kb::ClearItemValue(kq(), Ref(c.item));
    // The selection made beforehand must survive: the call fills in unknown items only.
    if (c.preselect) Select(c.item, {"Roof"});
    TDialogDef def;
    InitDialogDefinition(def);
    std::vector<TDialogControl>& list = c.onPage ? AddTabs(def, Top(def)).controls : Top(def);
    TDialogControl& control = Add(def, list, c.kind, "Pick");
    // A label has no tied-item property by itself. One is added so that the case fails if any tied
    // control were accepted, whatever its kind.
    if (c.kind == kControlKindLabel) {
      AddProperty(control.props, "TiedItem", kKeyTiedItem, kDlgPropTiedItem, true, false);
      SetTiedItemProp(control.props, kKeyTiedItem, Id(c.item));
    } else {
      SetTiedItemProp(control.props, Tied(control).key, Id(c.item));
    }
    DefaultEmptyMultiSelections(kq(), Top(def));
    // The count alone would not do, because it is 0 both for an unknown item and for an empty
    // selection; the two checks together tell them apart.
    EXPECT_EQ(Known(c.item), c.knownAfter);
    EXPECT_EQ(SelectedCount(c.item), c.selected);
  }
}

// ---- displayed items, valid values, answers ---------------------------------

TEST_F(DialogPreparationTest, RegisteredOnceAsTheItemItself) {
  TDialogDef def;
  InitDialogDefinition(def);
  // The first part of this id is 7 and that of the next control is 0, yet both count as Car: the
  // item number decides what is a duplicate.
  Add(def, Top(def), kControlKindList, "A", {7, kVxCar, 0});
  Add(def, Top(def), kControlKindList, "B", {0, kVxCar, 2});  // a value of Car
  // A control on a tab page is registered too, after the top-level ones here.
  Add(def, AddTabs(def, Top(def)).controls, kControlKindList, "C", Id(kVxExtras));
  RegisterDisplayedItems(kq(), def);
  // The second call must add nothing, as the items are already in the list.
  RegisterDisplayedItems(kq(), def);
  const kb::TItemIdList& shown = inference::Inference(kq()).displayedItems;
  ASSERT_EQ(shown.size(), 2u);
  // The entry made first is kept with its first part 7, and the value number in the last part is
  // 0.
  EXPECT_EQ(kb::ItemIdToText(shown[0]), "7," + std::to_string(kVxCar) + ",0");
  EXPECT_EQ(kb::ItemIdToText(shown[1]), "0," + std::to_string(kVxExtras) + ",0");
}

TEST_F(DialogPreparationTest, ValidValuesForTheDialogOrTheAskedItem) {
  struct Call {
    kb::TItemId item;
    const TDialogDef* dialog;
    bool withItems;
  };
  // The observer writes into this vector through a reference, so the vector is declared first and
  // outlives it.
  std::vector<Call> calls;
  inference::testing::ScopedValidValuesObserver observer([&](tKqinstance&, const kb::TItemId& item,
                                                             const TDialogDef* dialog,
                                                             const kb::TItemIdList* items) {
    calls.push_back({item, dialog, items != nullptr});
  });
  TDialogDef def;
  ComputeItemValidValues(kq(), Id(kVxForm), &def);
  ComputeItemValidValues(kq(), Id(kVxCar), nullptr);
  // With true the call is made for the dialog's own item and passes the dialog; with false it is
  // made for the asked item, without a dialog.
  RefreshDialogValidValues(kq(), Id(kVxForm), &def, Id(kVxCar), true);
  RefreshDialogValidValues(kq(), Id(kVxForm), &def, Id(kVxCar), false);
  const std::pair<int32_t, const TDialogDef*> expected[] = {
      {kVxForm, &def}, {kVxCar, nullptr}, {kVxForm, &def}, {kVxCar, nullptr}};
  ASSERT_EQ(calls.size(), 4u);
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(kb::SameItemId(calls[i].item, Id(expected[i].first)));
    // The addresses are compared, so the caller's definition itself must arrive and not a copy of
    // it.
    EXPECT_EQ(calls[i].dialog, expected[i].second);
    EXPECT_FALSE(calls[i].withItems);
  }
}

// Every answer a tied item holds is recorded, so that a step confirmed again
// after BACK keeps them all.
TEST_F(DialogPreparationTest, AnswersRecordedForBack) {
  // Rows and columns count from 1. The cell is set on a local reference, so the next call starts
  // again from the whole array.
  const auto cell = [&](int32_t row, int32_t column, double x) {
    kb::TItemRef ref = Ref(kVxGrid);
    kb::SetRefArrayCell(ref, row, column);
    kb::SetNumericValue(kq(), ref, true, false, x);
  };
  struct Case {
    const char* what;
    int32_t item;
    uint8_t kind;
    std::function<void()> answer;  // none: left unknown
    const char* recorded;
  };
  // The expected texts show how each type is recorded: selections as quoted names, a boolean as
  // its value name "No", Size with two decimals, a date as its plain number, and array cells one
  // by one. An unknown item gives nothing, whereas an empty selection gives "Extras=".
  const Case cases[] = {
      {"one value", kVxCar, kControlKindList, [&] { Select(kVxCar, {"Blue"}); }, "Car=\"Blue\""},
      {"unknown", kVxCar, kControlKindList, nullptr, ""},
      {"one of a multiple selection", kVxExtras, kControlKindList,
       [&] { Select(kVxExtras, {"Rack"}); }, "Extras=\"Rack\""},
      {"several values", kVxExtras, kControlKindList,
       [&] {
         Select(kVxExtras, {"Roof", "Tow"});
       },
       "Extras=\"Roof\",\"Tow\""},
      {"an empty selection", kVxExtras, kControlKindList, [&] { Select(kVxExtras, {}); },
       "Extras="},
      {"a boolean", kVxElectric, kControlKindCheckBox,
       [&] { kb::SetBooleanValue(kq(), Ref(kVxElectric), false, true); }, "Electric=\"No\""},
      {"a number", kVxSize, kControlKindNumeric,
       [&] { kb::SetNumericValue(kq(), Ref(kVxSize), true, false, 2.5); }, "Size=2.50"},
      {"a date", kDelivery, kControlKindDate,
       [&] { kb::SetNumericValue(kq(), Ref(kDelivery), true, false, 45429); }, "Delivery=45429"},
      {"array cells", kVxGrid, kControlKindArray,
       [&] {
         // Two of the four cells are changed, but all four are recorded row by row, since the
         // others hold the 0 set before the case.
         cell(1, 1, 1.5);
         cell(2, 2, -4);
       },
       "Grid[1,1]=1.5:Grid[1,2]=0.0:Grid[2,1]=0.0:Grid[2,2]=-4.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The stack and the answers outlast a case, so both are emptied before the next one.
    inference::FreeBackStack(kq());
    for (int32_t item : {int32_t{kVxCar}, int32_t{kVxExtras}, int32_t{kVxElectric},
                         int32_t{kVxSize}, int32_t{kDelivery}})
      kb::ClearItemValue(kq(), Ref(item));
    // The cells are set to 0 and not cleared, so the whole array is known and its text does not
    // depend on earlier cases.
    for (int32_t row = 1; row <= 2; ++row)
      for (int32_t column = 1; column <= 2; ++column) cell(row, column, 0);
    if (c.answer) c.answer();
    TDialogDef def;
    InitDialogDefinition(def);
    // The control is on a tab page in every case, so recording has to go through the pages as
    // well.
    Add(def, AddTabs(def, Top(def)).controls, c.kind, "Pick", Id(c.item));
    RecordDialogAnswers(kq(), def);
    EXPECT_EQ(inference::GetBackStackCUD(kq(), true), c.recorded);
  }
}

// The answers go in the order of the dialog; an answer the client recorded
// since the last confirmation is not recorded again, a changed one is.
TEST_F(DialogPreparationTest, AnswersInDialogOrderAndOnlyOnce) {
  // The answers are given in the order Extras, Car, Size, which differs from the order of the
  // controls below, so the recorded order can only come from the dialog.
  Select(kVxExtras, {"Tow"});
  Select(kVxCar, {"Green"});
  kb::SetNumericValue(kq(), Ref(kVxSize), true, false, 2.5);
  TDialogDef def;
  InitDialogDefinition(def);
  Add(def, Top(def), kControlKindList, "E", Id(kVxExtras));
  Add(def, Top(def), kControlKindNumeric, "S", Id(kVxSize));
  Add(def, Top(def), kControlKindList, "C", Id(kVxCar));
  // No item has this id. The control must be passed over without an entry and without stopping the
  // others.
  Add(def, Top(def), kControlKindList, "Gone", Id(500));
  RecordDialogAnswers(kq(), def);
  EXPECT_EQ(inference::GetBackStackCUD(kq(), true), "Extras=\"Tow\":Size=2.50:Car=\"Green\"");

  inference::FreeBackStack(kq());
  // The stack is rebuilt by hand: one confirmed step, then the entries made since the last
  // confirmation, which are the ones a new answer is compared with.
  inference::PushBackStackOK(kq());
  inference::PushBackStackValue(kq(), Id(kVxCar), "Green", 3);  // the step before
  inference::PushBackStackOK(kq());
  inference::PushBackStackNumber(kq(), Id(kVxSize), 2.5);     // as the client gave them
  inference::PushBackStackValue(kq(), Id(kVxCar), "Red", 1);  // then changed
  kb::TValueList tow;
  // The list is pushed with ids and names, while the answer above was selected by name only; both
  // must be recognised as the same selection.
  tow.mode = kb::kValueListIds | kb::kValueListNames;
  kb::AddToValueList(tow, 2, "Tow", 2);
  inference::PushBackStackList(kq(), Id(kVxExtras), tow);
  // Size changes to 3 and back to 2.5, so its latest entry equals the current answer and no
  // further one is added.
  inference::PushBackStackNumber(kq(), Id(kVxSize), 3);
  inference::PushBackStackNumber(kq(), Id(kVxSize), 2.5);
  RecordDialogAnswers(kq(), def);
  // Only Car is added at the end. Its latest entry is "Red" while the item holds "Green", and the
  // "Green" before the second OK belongs to the earlier step and does not count.
  EXPECT_EQ(inference::GetBackStackCUD(kq(), false),
            "OK:Car=\"Green\":OK:Size=2.50:Car=\"Red\":Extras=\"Tow\":Size=3.00:Size=2.50:"
            "Car=\"Green\"");
}

}  // namespace
}  // namespace kq::dialogs
