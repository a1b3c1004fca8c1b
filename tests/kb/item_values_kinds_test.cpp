// Every value reader and writer against every reference kind it serves, as
// tables over one small application (tests/support/value_fixture.h).
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/notifier.h"
#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_props.h"
#include "server/engine/instance.h"
#include "server/kb/items/hierarchy_tree.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_events.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/store/db_table.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "server/kb/values/local_variables.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"
#include "tests/support/value_fixture.h"

namespace kq::kb {
namespace {

using namespace kq::testing;
using Build = std::function<TItemRef()>;

// Turns an exception into data, so a table row can hold the expected message as a plain string. A
// call that returns normally yields the marker "<no raise>", which cannot be confused with one of
// the messages the tests compare. The handler takes std::runtime_error and its subclasses; an
// exception of another type passes through and fails the test in the framework.
std::string Raised(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "<no raise>";
}

// Takes the place of the platform's message box during a test. Whatever would be shown is kept in
// order in texts, and the caller gets IDOK at once, so code that reports a problem runs on without
// waiting for a user. The second and third arguments are dropped, so a test can check wording and
// count, but nothing else about the box.
class RecordingNotifier : public platform::Notifier {
 public:
  int MessageBox(std::string_view text, std::string_view, uint32_t) override {
    texts.emplace_back(text);
    return platform::IDOK;
  }
  std::vector<std::string> texts;
};

// Shared ground for the kind tables. GoogleTest builds a new fixture for each TEST_F, so the
// application and the three variables start fresh per test. Inside one test the state carries on
// from row to row, which makes the order of rows in the writer tables part of what they check. The
// helpers fall into two groups: those that return a reference (TItemRef) for the functions under
// test, and those that reach straight into the stored data to set it up or verify it.
class ValueKindsTest : public ::testing::Test {
 protected:
  // Gives each variable a different varType, so a reader can be tried on the type it serves and on
  // one it must refuse. The values 7, true and "words" reappear as expected results in the reader
  // tables; changing them here means changing those rows too.
  ValueKindsTest() : app_(ValueApplication()) {
    number_.name = "n";
    number_.varType = kb::kVarNumber;
    number_.number = 7;
    flag_.name = "b";
    flag_.varType = kb::kVarBoolean;
    flag_.boolean = true;
    text_.name = "t";
    text_.varType = kb::kVarText;
    text_.text = "words";
  }
  tKqinstance& kq() { return app_.kq(); }

  // The item number goes into the middle field of the id, with zeros around it, as in the other
  // literal ids of these tests. The check is an EXPECT because GoogleTest's ASSERT macros cannot
  // be used in a function that returns a value; after a failed lookup the test goes on with
  // whatever the reference then holds.
  TItemRef Ref(int32_t id) {
    TItemRef ref;
    EXPECT_TRUE(FindItemById(kq(), {0, id, 0}, ref)) << id;
    return ref;
  }
  // The pointer is dereferenced without a check, so id has to be an item of the fixture
  // application. The result is the stored entry itself, which is how tests clear the changed mark
  // before a write and look at it afterwards.
  TItemEntry& Entry(int32_t id) { return *GetItemEntry(kq(), Ref(id).item); }
  // Hands out the object's stored data by reference, not a copy. Writing a field through it, such
  // as hierarchyState or runtime, goes around the functions under test, and a later read through a
  // reference sees the new state.
  TUSCObject& Obj(int32_t id) { return *GetObjectData(kq(), Ref(id)); }
  // References carry property numbers while the tables are written with names, and this search
  // bridges the two. The match is exact and the first one wins. An unknown name is reported as a
  // failure that shows the name, and 0 is returned so that the caller can still finish its
  // expression.
  int32_t ObjectPropId(int32_t id, const std::string& name) {
    for (const TUSCProperty& p : Obj(id).objectProps)
      if (p.name == name) return p.id;
    ADD_FAILURE() << name;
    return 0;
  }
  // The same search over valueProps, the list for properties that have a value per object value.
  // The two lists are searched separately, so a name must be asked for in the list it belongs to:
  // "Weight" is an object property, "Length" a value property.
  int32_t ValuePropId(int32_t id, const std::string& name) {
    for (const TUSCProperty& p : Obj(id).valueProps)
      if (p.name == name) return p.id;
    ADD_FAILURE() << name;
    return 0;
  }
  // Goes from name to number to the stored property. The last step dereferences the found pointer
  // unchecked, so the name must exist in objectProps of that object.
  TUSCProperty& ObjectProp(int32_t id, const std::string& name) {
    return *FindUSCProperty(Obj(id), ObjectPropId(id, name));
  }
  // Counterpart for value properties, with the same precondition on the name. The tables use it to
  // look at fields such as patternSortOrder, description, displayOrder and runtime without passing
  // through a reader.
  TUSCProperty& ValueProp(int32_t id, const std::string& name) {
    return *FindUSCValueProperty(Obj(id), ValuePropId(id, name));
  }
  // Kind 14: a property by name or a member by code.
  TItemRef Level14(int32_t id, const std::string& name) {
    TItemRef ref = Ref(id);
    // The same setter accepts a property's number here and a member code in Member, so both kinds
    // of reference differ in nothing but that number. A reader has to tell them apart from the
    // number alone.
    SetRefObjectProperty(kq(), ref, ObjectPropId(id, name));
    return ref;
  }
  TItemRef Member(int32_t id, int32_t code) {
    TItemRef ref = Ref(id);
    SetRefObjectProperty(kq(), ref, code);
    return ref;
  }
  // Kind 15.
  TItemRef Level15(int32_t id, const std::string& name) {
    TItemRef ref = Ref(id);
    SetRefValueProperty(kq(), ref, ValuePropId(id, name));
    return ref;
  }
  // Kind 16: a property of value v, or a value member with a number and extra.
  TItemRef Level16(int32_t id, const std::string& name, int32_t v) {
    // Starts as a kind 15 reference and is then narrowed to one value. After Bea was chosen,
    // Level15 on "Speed" gives 2.3 for the selected value, while Level16 with v = 2 gives the
    // stored 2.25. The value number counts from 1; 0 is refused.
    TItemRef ref = Level15(id, name);
    SetRefPropertyValue(kq(), ref, v, 0);
    return ref;
  }
  // The member code sits where a value property's number would be, and n changes its meaning with
  // the code. For SELECTED and VALID it is the number of a value, for PROPNAME and PROPTYPE the
  // position of a property. GETPROPVALUE needs both: n is the property's position and extra the
  // value, so (2, 2) reads the second property of value 2 and gives "20".
  TItemRef ValueMember(int32_t id, int32_t code, int32_t n, int32_t extra = 0) {
    TItemRef ref = Ref(id);
    SetRefValueProperty(kq(), ref, code);
    SetRefPropertyValue(kq(), ref, n, extra);
    return ref;
  }
  // Kind 12.
  TItemRef PropMember(int32_t id, const std::string& name, int32_t code) {
    TItemRef ref = Level15(id, name);
    SetRefPropertyMember(ref, code);
    return ref;
  }
  // Rows and columns count from 1. Grid holds four numbers, with (1,1) to (2,2) in use, so (3,1)
  // is the row that the tables use as out of range.
  TItemRef Cell(int32_t id, int32_t row, int32_t column) {
    TItemRef ref = Ref(id);
    SetRefArrayCell(ref, row, column);
    return ref;
  }
  // Kind 7: a control, a property key, an element (page) and a member.
  TItemRef Control(int32_t control, int32_t key = -1, int32_t row = 0, int32_t member = 0) {
    // The steps run from the control inward, and each default leaves its step out: key -1 selects
    // no property, row 0 no page and member 0 no member. Control 0 stands for the dialog itself,
    // as in the rows that read its own title string. A key of 0 would be set, because the test is
    // key >= 0.
    TItemRef ref = Ref(kVxForm);
    SetRefDialogControl(ref, control);
    if (key >= 0) SetRefDialogPropertyKey(ref, key);
    if (row) SetRefDialogElement(ref, row);
    if (member) SetRefDialogMember(ref, member);
    return ref;
  }
  TItemRef Table(int32_t id, int32_t member) {
    TItemRef ref = Ref(id);
    SetRefTableMember(ref, member);
    return ref;
  }
  // The reference leads to v itself and does not hold its value: writing through it changes v, and
  // the tables read number_.number afterwards to see that. The variable therefore has to outlive
  // each reference made from it, which is why they are members or locals of the test.
  TItemRef Var(kb::tLocalVariable& v) {
    TItemRef ref;
    MakeVariableRef(&v, ref);
    return ref;
  }
  dialogs::TDialogDef& Dialog() { return *GetDialogById(kq(), {0, kVxForm, 0}); }
  // Both lookups are dereferenced unchecked, so the control must exist and must carry the key.
  // Property keys are one byte wide, hence the cast from the int32_t used in the tables. The
  // result is the stored property, seen without the type checks that the getters apply.
  dialogs::TDialogProp& DlgProp(int32_t control, int32_t key) {
    return *dialogs::FindProperty(*dialogs::GetControlProps(Dialog(), control),
                                  static_cast<uint8_t>(key));
  }
  // Pages are numbered from 1 in references, while the vector starts at 0: Page(2) is pages[1].
  // Taking the same number as Control's row argument keeps both sides of a table row readable.
  dialogs::TDialogTabPage& Page(int32_t n) {
    return DlgProp(kFxTabs, dialogs::kKeyTabSheets).pages[n - 1];
  }

  // Boat is Bea (value 2), Electric false, Extras Roof and Rack, Size 4.5,
  // Grid(1,2) 1.5.
  void Answer() {
    // Choosing a value also carries its property values into the object. After Bea, "Length" reads
    // 20, "Sails" false and "Launched" 40001, and these numbers come back in the reader tables.
    // String properties are not carried: "Hull" stays not known, and its text is looked up through
    // the selected value.
    SetUSCValue(kq(), Ref(kVxBoat), "Bea", 0, true, nullptr);
    SetBooleanValue(kq(), Ref(kVxElectric), false, true);
    // A list in names mode is matched by name, so ids and numbers can stay 0. Zero also keeps them
    // out of AddToValueList's check for doubles, otherwise the second entry would be refused. Roof
    // and Rack are values 1 and 3 of Extras, with value 2 left unselected for the tables.
    TValueList two;
    two.mode = kValueListNames;
    AddToValueList(two, 0, "Roof", 0);
    AddToValueList(two, 0, "Rack", 0);
    AssignUSCValues(kq(), Ref(kVxExtras), two, true);
    SetNumericValue(kq(), Ref(kVxSize), true, false, 4.5);
    SetNumericValue(kq(), Cell(kVxGrid, 1, 2), true, false, 1.5);
  }

  LoadedApplication app_;
  // Targets of Var references. Writer rows change them in place, so their state at the end of a
  // table is that of the last row that wrote them.
  kb::tLocalVariable number_, flag_, text_;
};

// One row of the number table. The reference is a function, so it is built when its row runs,
// against the state of that moment. Where answered is false, expected is a placeholder that is not
// compared.
struct NumberCase {
  const char* what;
  Build ref;
  bool answered;
  double expected;
};

TEST_F(ValueKindsTest, NumbersOfEveryKind) {
  Answer();
  // Gives the PATMATCHSORTORDER row a number that cannot be mistaken for an empty field.
  ValueProp(kVxBoat, "Length").patternSortOrder = 4;
  // Some rows come in pairs that show where a number is shaped on reading. "Speed" of Bea is
  // stored as 2.25: read as the value property it is rounded to 1 place, half away from zero,
  // giving 2.3; read as a property of value 2 it comes back as 2.25. The refused rows matter as
  // much as the others, for a reader has to say no to a text, a boolean or a place that does not
  // exist and must not hand out 0 as an answer.
  const NumberCase cases[] = {
      {"numeric object", [&] { return Ref(kVxSize); }, true, 4.5},
      {"list object", [&] { return Ref(kVxBoat); }, false, 0},
      {"integer value property", [&] { return Level15(kVxBoat, "Length"); }, true, 20},
      {"float value property, rounded to 1 place", [&] { return Level15(kVxBoat, "Speed"); }, true,
       2.3},
      {"date value property", [&] { return Level15(kVxBoat, "Launched"); }, true, 40001},
      {"string value property", [&] { return Level15(kVxBoat, "Hull"); }, false, 0},
      {"property of an unknown object", [&] { return Level15(kVxCar, "Price"); }, false, 0},
      {"NVALUES", [&] { return Member(kVxBoat, kPropCodeNValues); }, true, 3},
      {"NPROPS counts visible ones", [&] { return Member(kVxBoat, kPropCodeNProps); }, true, 9},
      {"NVALID of a boolean", [&] { return Member(kVxElectric, kPropCodeNValid); }, true, 2},
      {"NVALID of a numeric", [&] { return Member(kVxSize, kPropCodeNValid); }, false, 0},
      {"NSELECTED multi", [&] { return Member(kVxExtras, kPropCodeNSelected); }, true, 2},
      {"SELECTEDINDEX unknown", [&] { return Member(kVxCar, kPropCodeSelectedIndex); }, true, 0},
      {"SELECTEDINDEX list", [&] { return Member(kVxBoat, kPropCodeSelectedIndex); }, true, 2},
      {"integer object property", [&] { return Level14(kVxBoat, "Weight"); }, true, 1200},
      {"float object property", [&] { return Level14(kVxBoat, "Ratio"); }, true, 0.125},
      {"date object property", [&] { return Level14(kVxBoat, "Built"); }, true, 40000},
      {"boolean object property", [&] { return Level14(kVxBoat, "Sold"); }, false, 0},
      {"NAME member", [&] { return Member(kVxBoat, kPropCodeName); }, false, 0},
      {"PATMATCHSORTORDER", [&] { return PropMember(kVxBoat, "Length", kMemberPatMatchSortOrder); },
       true, 4},
      {"DESCRIPTION as number", [&] { return PropMember(kVxBoat, "Length", kMemberDescription); },
       false, 0},
      {"integer of value 3", [&] { return Level16(kVxBoat, "Length", 3); }, true, 10},
      {"float of value 2, as stored", [&] { return Level16(kVxBoat, "Speed", 2); }, true, 2.25},
      {"date of value 1, whole day", [&] { return Level16(kVxBoat, "Launched", 1); }, true, 40000},
      {"string of value 1", [&] { return Level16(kVxBoat, "Hull", 1); }, false, 0},
      {"value 4 of 3", [&] { return Level16(kVxBoat, "Length", 4); }, false, 0},
      {"numeric cell", [&] { return Cell(kVxGrid, 1, 2); }, true, 1.5},
      {"cell out of range", [&] { return Cell(kVxGrid, 3, 1); }, false, 0},
      {"text cell", [&] { return Cell(kVxLabels, 1, 1); }, false, 0},
      {"number variable", [&] { return Var(number_); }, true, 7},
      {"text variable", [&] { return Var(text_); }, false, 0},
      {"integer control property", [&] { return Control(kFxPick, kFxIntKey); }, true, 7},
      {"real control property", [&] { return Control(kFxPick, kFxRealKey); }, true, 2.5},
      {"colour control property", [&] { return Control(kFxPick, kFxColourKey); }, true, 0x00FF00},
      {"string control property", [&] { return Control(kFxPick, kFxTextKey); }, false, 0},
      {"control without a key", [&] { return Control(kFxPick); }, false, 0},
      {"dialog without a control", [&] { return Ref(kVxForm); }, false, 0},
      {"table", [&] { return Table(kVxDocks, kTableMemberSql); }, false, 0},
      {"hierarchy", [&] { return Ref(kVxTree); }, false, 0},
  };
  for (const NumberCase& c : cases) {
    // The start value -1 is not expected by any row, so a reader that claims an answer without
    // storing one is caught. After a refusal the number is not looked at.
    double number = -1;
    EXPECT_EQ(GetNumericValue(kq(), c.ref(), number), c.answered) << c.what;
    if (c.answered) {
      EXPECT_DOUBLE_EQ(number, c.expected) << c.what;
    }
  }
}

// Row of the boolean table, with the same roles as in NumberCase: the reference is built late, and
// expected counts just for answered rows.
struct BoolCase {
  const char* what;
  Build ref;
  bool answered;
  bool expected;
};

TEST_F(ValueKindsTest, BooleansOfEveryKind) {
  Answer();
  Page(2).pageState2 = 0;
  // Boolean objects number their values 1 for true and 2 for false. Answer sets Electric to false,
  // so SELECTED is true for 2 and false for 1, and VALID refuses 3 because there is no third
  // value. Note the difference between false and no answer: SELECTED on the unanswered Car is
  // answered with false, while VALID on a numeric object is not answered at all.
  const BoolCase cases[] = {
      {"boolean object", [&] { return Ref(kVxElectric); }, true, false},
      {"list object", [&] { return Ref(kVxBoat); }, false, false},
      {"boolean value property", [&] { return Level15(kVxBoat, "Sails"); }, true, false},
      {"integer value property", [&] { return Level15(kVxBoat, "Length"); }, false, false},
      {"ISEMPTY of a known object", [&] { return Member(kVxBoat, kPropCodeIsEmpty); }, true, false},
      {"ISEMPTY of an unknown object", [&] { return Member(kVxCar, kPropCodeIsEmpty); }, true,
       true},
      {"PROMPTFOR after an answer", [&] { return Member(kVxBoat, kPropCodePromptFor); }, true,
       false},
      {"PROMPTFOR unanswered", [&] { return Member(kVxCar, kPropCodePromptFor); }, true, true},
      {"boolean object property", [&] { return Level14(kVxBoat, "Sold"); }, true, true},
      {"integer object property", [&] { return Level14(kVxBoat, "Weight"); }, false, false},
      {"NAME member", [&] { return Member(kVxBoat, kPropCodeName); }, false, false},
      {"SELECTED single, chosen", [&] { return ValueMember(kVxBoat, kPropCodeSelected, 2); }, true,
       true},
      {"SELECTED single, other", [&] { return ValueMember(kVxBoat, kPropCodeSelected, 1); }, true,
       false},
      {"SELECTED multi, chosen", [&] { return ValueMember(kVxExtras, kPropCodeSelected, 3); }, true,
       true},
      {"SELECTED multi, other", [&] { return ValueMember(kVxExtras, kPropCodeSelected, 2); }, true,
       false},
      {"SELECTED boolean false", [&] { return ValueMember(kVxElectric, kPropCodeSelected, 2); },
       true, true},
      {"SELECTED boolean true", [&] { return ValueMember(kVxElectric, kPropCodeSelected, 1); },
       true, false},
      {"SELECTED unknown object", [&] { return ValueMember(kVxCar, kPropCodeSelected, 1); }, true,
       false},
      {"VALID list", [&] { return ValueMember(kVxCar, kPropCodeValid, 1); }, true, true},
      {"VALID boolean 2", [&] { return ValueMember(kVxElectric, kPropCodeValid, 2); }, true, true},
      {"VALID boolean 3", [&] { return ValueMember(kVxElectric, kPropCodeValid, 3); }, false,
       false},
      {"VALID numeric", [&] { return ValueMember(kVxSize, kPropCodeValid, 1); }, false, false},
      {"boolean of value 1", [&] { return Level16(kVxBoat, "Sails", 1); }, true, true},
      {"boolean of value 2", [&] { return Level16(kVxBoat, "Sails", 2); }, true, false},
      {"integer of value 1", [&] { return Level16(kVxBoat, "Length", 1); }, false, false},
      {"boolean variable", [&] { return Var(flag_); }, true, true},
      {"number variable", [&] { return Var(number_); }, false, false},
      {"boolean control property", [&] { return Control(kFxPick, dialogs::kKeyVisible); }, true,
       true},
      {"integer control property", [&] { return Control(kFxPick, kFxIntKey); }, false, false},
      {"page 2 VISIBLE",
       [&] { return Control(kFxTabs, dialogs::kKeyTabSheets, 2, kControlVisible); }, true, false},
      {"page 2 ALLOWBLANK",
       [&] { return Control(kFxTabs, dialogs::kKeyTabSheets, 2, kControlAllowBlank); }, true,
       false},  // not stored: clear after loading
      {"page 1 ALLOWINVALID",
       [&] { return Control(kFxTabs, dialogs::kKeyTabSheets, 1, kControlAllowInvalid); }, true,
       false},
      {"page 3 of 2", [&] { return Control(kFxTabs, dialogs::kKeyTabSheets, 3, kControlVisible); },
       false, false},
      {"page CAPTION", [&] { return Control(kFxTabs, dialogs::kKeyTabSheets, 1, kControlCaption); },
       false, false},
      {"array cell", [&] { return Cell(kVxGrid, 1, 1); }, false, false},
      {"table", [&] { return Table(kVxDocks, kTableMemberDsn); }, false, false},
  };
  for (const BoolCase& c : cases) {
    // Starts as the opposite of what the row expects. A reader that returns true but forgets to
    // store its result then fails, whichever of the two values is expected.
    bool value = !c.expected;
    EXPECT_EQ(GetBooleanValue(kq(), c.ref(), value), c.answered) << c.what;
    if (c.answered) {
      EXPECT_EQ(value, c.expected) << c.what;
    }
  }
}

// Row of the text table. Here answered and expected are independent, since the text is compared in
// refused rows as well. A number variable refuses yet empties the text, while GETPROPVALUE of a
// tied item answers true and leaves the text as it was.
struct TextCase {
  const char* what;
  Build ref;
  bool answered;
  std::string expected;  // the text after the call; "=" for unchanged
};

TEST_F(ValueKindsTest, TextsOfEveryKind) {
  Answer();
  // Answer fills a cell of Grid but none of Labels, so the text cell gets its content here. The
  // three letters fit the array's length of 5.
  SetValueFromText(kq(), Cell(kVxLabels, 1, 1), "abc", true);
  TUSCObject& boat = Obj(kVxBoat);
  // PROPNAME, PROPTYPE and GETPROPVALUE count visible properties in order, starting with
  // "ItemName" at 1. Hidden ones take no number, so "Berth" is reached at 9, which agrees with
  // NPROPS giving 9, and 10 is refused. The row for value 2 of "Rig" takes its expected text from
  // GetUSCValueText, evaluated while the table is being built.
  const TextCase cases[] = {
      {"text cell", [&] { return Cell(kVxLabels, 1, 1); }, true, "abc"},
      {"numeric cell", [&] { return Cell(kVxGrid, 1, 1); }, false, "="},
      {"NAME", [&] { return Member(kVxBoat, kPropCodeName); }, true, "Boat"},
      {"NVALUES as text", [&] { return Member(kVxBoat, kPropCodeNValues); }, false, "="},
      {"string object property", [&] { return Level14(kVxBoat, "Maker"); }, true, "Acme"},
      {"enumeration object property", [&] { return Level14(kVxBoat, "Grade"); }, true, "A"},
      {"property reference", [&] { return Level14(kVxBoat, "Pick"); }, true, "Hull"},
      {"integer object property", [&] { return Level14(kVxBoat, "Weight"); }, false, "="},
      {"string value property: the selected value's", [&] { return Level15(kVxBoat, "Hull"); },
       true, "steel"},
      {"string value property of an unknown object", [&] { return Level15(kVxCar, "Colour"); },
       false, "="},
      {"integer value property", [&] { return Level15(kVxBoat, "Length"); }, false, "="},
      {"DESCRIPTION", [&] { return PropMember(kVxBoat, "Length", kMemberDescription); }, true,
       "about Length"},
      {"DISPLAYORDER as text", [&] { return PropMember(kVxBoat, "Length", kMemberDisplayOrder); },
       false, "="},
      {"PROPNAME 1", [&] { return ValueMember(kVxBoat, kPropCodePropName, 1); }, true, "ItemName"},
      {"PROPNAME 9 skips hidden", [&] { return ValueMember(kVxBoat, kPropCodePropName, 9); }, true,
       "Berth"},
      {"PROPNAME 10 of 9", [&] { return ValueMember(kVxBoat, kPropCodePropName, 10); }, false, "="},
      {"PROPTYPE Integer", [&] { return ValueMember(kVxBoat, kPropCodePropType, 2); }, true,
       "Integer"},
      {"PROPTYPE Float", [&] { return ValueMember(kVxBoat, kPropCodePropType, 3); }, true, "Float"},
      {"PROPTYPE Date", [&] { return ValueMember(kVxBoat, kPropCodePropType, 4); }, true, "Date"},
      {"PROPTYPE Boolean", [&] { return ValueMember(kVxBoat, kPropCodePropType, 5); }, true,
       "Boolean"},
      {"PROPTYPE String", [&] { return ValueMember(kVxBoat, kPropCodePropType, 6); }, true,
       "String"},
      {"PROPTYPE List", [&] { return ValueMember(kVxBoat, kPropCodePropType, 8); }, true, "List"},
      {"PROPTYPE Linked", [&] { return ValueMember(kVxBoat, kPropCodePropType, 9); }, true,
       "Linked"},
      {"GETPROPVALUE integer", [&] { return ValueMember(kVxBoat, kPropCodeGetPropValue, 2, 2); },
       true, "20"},
      {"GETPROPVALUE float", [&] { return ValueMember(kVxBoat, kPropCodeGetPropValue, 3, 2); },
       true, "2.25"},
      {"GETPROPVALUE date", [&] { return ValueMember(kVxBoat, kPropCodeGetPropValue, 4, 1); }, true,
       FormatShortDate(40000)},
      {"GETPROPVALUE boolean", [&] { return ValueMember(kVxBoat, kPropCodeGetPropValue, 5, 1); },
       true, "TRUE"},
      {"GETPROPVALUE string", [&] { return ValueMember(kVxBoat, kPropCodeGetPropValue, 6, 3); },
       true, "glass"},
      {"GETPROPVALUE enumeration",
       [&] { return ValueMember(kVxBoat, kPropCodeGetPropValue, 8, 3); }, true, "White"},
      {"GETPROPVALUE tied item", [&] { return ValueMember(kVxBoat, kPropCodeGetPropValue, 9, 1); },
       true, "="},
      {"GETPROPVALUE value 4 of 3",
       [&] { return ValueMember(kVxBoat, kPropCodeGetPropValue, 2, 4); }, true, "="},
      {"string of value 1", [&] { return Level16(kVxBoat, "Hull", 1); }, true, "wood"},
      {"enumeration of value 3", [&] { return Level16(kVxBoat, "Flag", 3); }, true, "White"},
      {"several-values enumeration of value 2", [&] { return Level16(kVxBoat, "Rig", 2); }, true,
       GetUSCValueText(boat, ValuePropId(kVxBoat, "Rig"), 2)},
      {"integer of value 1", [&] { return Level16(kVxBoat, "Length", 1); }, false, "="},
      {"string of value 0", [&] { return Level16(kVxBoat, "Hull", 0); }, false, "="},
      {"text variable", [&] { return Var(text_); }, true, "words"},
      {"number variable gives empty", [&] { return Var(number_); }, false, ""},
      {"dialog's own string", [&] { return Control(0, kFxTitleKey); }, true, "Orders"},
      {"string control property", [&] { return Control(kFxPick, kFxTextKey); }, true, "hello"},
      {"choice", [&] { return Control(kFxPick, kFxChoiceKey); }, true, "Two"},
      {"tied item", [&] { return Control(kFxPick, kFxTiedKey); }, true, "Car"},
      {"value", [&] { return Control(kFxPick, dialogs::kKeyValue); }, true, "v"},
      {"page 2 CAPTION",
       [&] { return Control(kFxTabs, dialogs::kKeyTabSheets, 2, kControlCaption); }, true,
       "Second"},
      {"page VISIBLE as text",
       [&] { return Control(kFxTabs, dialogs::kKeyTabSheets, 1, kControlVisible); }, false, "="},
      {"control on a tab page", [&] { return Control(kFxInner, kFxTextKey); }, true, "inside"},
      {"control list", [&] { return Control(kFxPick, kFxListKey); }, false, "="},
      {"integer control property", [&] { return Control(kFxPick, kFxIntKey); }, false, "="},
      {"DSN", [&] { return Table(kVxDocks, kTableMemberDsn); }, true, "Driver=x"},
      {"SQL", [&] { return Table(kVxDocks, kTableMemberSql); }, true, "select 1"},
      {"table without a member", [&] { return Ref(kVxDocks); }, false, "="},
      {"hierarchy", [&] { return Ref(kVxTree); }, false, "="},
  };
  for (const TextCase& c : cases) {
    // The marker "=" makes an untouched string visible, which an empty one would not: rows that
    // expect "" need the reader to have cleared the text itself.
    std::string text = "=";
    EXPECT_EQ(GetValueText(kq(), c.ref(), text), c.answered) << c.what;
    EXPECT_EQ(text, c.expected) << c.what;
  }
}

// What is read depends on two places, the stored enumeration value and the object's
// hierarchyState. States 0 and 1 decide the text by themselves, giving "Yes" and "No" while the
// stored value stays the same. A reader that looked up the enumeration alone would give
// "Knowledge" three times.
TEST_F(ValueKindsTest, IsSelectedReadsAsTheHierarchyStateAsks) {
  TItemRef ref = Ref(kVxBoat);
  SetRefObjectProperty(kq(), ref, kPropIsSelected);
  struct Case {
    uint8_t state;
    std::string expected;
  };
  // The stored value is "Knowledge" (3): state 2 reads it as it is.
  for (const Case& c : {Case{0, "Yes"}, Case{1, "No"}, Case{2, "Knowledge"}}) {
    // Written directly into the object, so the state is the one thing that differs between the
    // rounds.
    Obj(kVxBoat).hierarchyState = c.state;
    std::string text;
    ASSERT_TRUE(GetValueText(kq(), ref, text));
    EXPECT_EQ(text, c.expected) << int(c.state);
  }
}

// Covers the two readers of a selection: GetSelectedValue for exactly one value and
// GetSelectedValues for a list. With two values chosen the first refuses and the second lists
// both; with nothing chosen both refuse.
TEST_F(ValueKindsTest, SelectedValuesOfEveryKind) {
  Answer();
  // Gives the several-values enumeration two selections, entries 1 and 3, which leaves a gap at 2.
  // The gap shows that the list reader reports the entries' own numbers and does not count its
  // results.
  TValueList rig;
  rig.mode = kValueListNames;
  AddToValueList(rig, 0, "Sloop", 0);
  AddToValueList(rig, 0, "Yawl", 0);
  AssignUSCValues(kq(), Level15(kVxBoat, "Rig"), rig, true);
  TUSCObject& boat = Obj(kVxBoat);
  struct Case {
    const char* what;
    Build ref;
    bool answered;
    std::string name;
    int32_t id;
  };
  // For list and boolean objects the id is asked from GetUSCValueId, because it is a stored
  // identifier and not the value's position. For enumeration properties the entry's number is the
  // id, so "Red" has 1. A boolean property has no entries of its own: false comes back as the
  // boolean word with id 2, in line with the numbering of boolean objects.
  const Case cases[] = {
      {"single list", [&] { return Ref(kVxBoat); }, true, "Bea", GetUSCValueId(boat, 2)},
      {"boolean false", [&] { return Ref(kVxElectric); }, true, "No",
       GetUSCValueId(Obj(kVxElectric), 2)},
      {"multi with two", [&] { return Ref(kVxExtras); }, false, "", 0},
      {"unknown list", [&] { return Ref(kVxCar); }, false, "", 0},
      {"numeric", [&] { return Ref(kVxSize); }, false, "", 0},
      {"single enumeration", [&] { return Level15(kVxBoat, "Flag"); }, true, "Red", 1},
      {"several-values enumeration with two", [&] { return Level15(kVxBoat, "Rig"); }, false, "",
       0},
      {"boolean property", [&] { return Level15(kVxBoat, "Sails"); }, true, GetBooleanWord(false),
       2},
      {"string property", [&] { return Level15(kVxBoat, "Hull"); }, false, "", 0},
      {"array", [&] { return Cell(kVxGrid, 1, 1); }, false, "", 0},
  };
  for (const Case& c : cases) {
    // Both outputs start with values that no row expects. They are compared for answered rows
    // alone, so the table does not fix what a refusal leaves in them.
    std::string name = "?";
    int32_t id = -1;
    EXPECT_EQ(GetSelectedValue(kq(), c.ref(), name, id), c.answered) << c.what;
    if (c.answered) {
      EXPECT_EQ(name, c.name) << c.what;
      EXPECT_EQ(id, c.id) << c.what;
    }
  }
  std::string name;
  int32_t id = 0;
  // Kinds 14 and 16 raise here, where other unsuited references just give false. A caller that
  // loops over mixed references has to be ready for the exception.
  EXPECT_EQ(Raised([&] { GetSelectedValue(kq(), Level14(kVxBoat, "Sold"), name, id); }),
            "Not yet implemented");
  EXPECT_EQ(Raised([&] { GetSelectedValue(kq(), Level16(kVxBoat, "Sails", 1), name, id); }),
            "Not yet implemented");

  auto entries = [&](const TItemRef& ref) {
    TValueList list;
    AddToValueList(list, 5, "stale", 5);
    std::vector<std::string> out;
    if (!GetSelectedValues(kq(), ref, list)) out.push_back("<none>");
    for (const TValueListEntry& e : list.entries)
      out.push_back(std::to_string(e.id) + ":" + e.name + ":" + std::to_string(e.number));
    return out;
  };
  using V = std::vector<std::string>;
  // The ids are looked up by position, 1 for Roof and 3 for Rack. In the expected strings the id
  // stands first and the position last, so an exchange of the two fields would show wherever they
  // differ.
  const std::string roof = std::to_string(GetUSCValueId(Obj(kVxExtras), 1));
  const std::string rack = std::to_string(GetUSCValueId(Obj(kVxExtras), 3));
  EXPECT_EQ(entries(Ref(kVxExtras)), (V{roof + ":Roof:1", rack + ":Rack:3"}));
  EXPECT_EQ(entries(Ref(kVxBoat)), (V{std::to_string(GetUSCValueId(boat, 2)) + ":Bea:2"}));
  EXPECT_EQ(entries(Level15(kVxBoat, "Rig")), (V{"1:Sloop:1", "3:Yawl:3"}));
  EXPECT_EQ(entries(Level15(kVxBoat, "Flag")), (V{"1:Red:1"}));
  EXPECT_EQ(entries(Ref(kVxCar)), (V{"<none>"}));
  EXPECT_EQ(entries(Ref(kVxSize)), (V{"<none>"}));

  // A message box can appear on the way to these exceptions, so the recorder has to be in place
  // before the calls. The two calls together must show exactly one message, with the blanks at
  // both ends of the text as given.
  RecordingNotifier notifier;
  platform::SetNotifier(&notifier);
  TValueList list;
  EXPECT_EQ(Raised([&] { GetSelectedValues(kq(), Level14(kVxBoat, "Sold"), list); }),
            "Not yet implemented");
  EXPECT_EQ(Raised([&] { GetSelectedValues(kq(), Level16(kVxBoat, "Sails", 1), list); }),
            "Not yet implemented");
  // The recorder lives on this function's stack while the registration outlives the test. Without
  // the reset a later message would go to a destroyed object. The line is reached even though both
  // calls raise, because Raised catches the exceptions.
  platform::SetNotifier(nullptr);
  EXPECT_EQ(notifier.texts,
            (V{" Output in hierarchy is not supported for a user defined object within a list "
               "property "}));
}

TEST_F(ValueKindsTest, KnownAndPromptForOfEveryKind) {
  Answer();
  struct Case {
    const char* what;
    Build ref;
    bool known;
    bool promptFor;
  };
  // The two flags answer different questions and are not opposites. An object property is known
  // and still asks, and a dialog or table is neither. "Hull" is not known although GetValueText
  // can read a text for it, because string properties are not carried over when a value is chosen.
  const Case cases[] = {
      {"answered object", [&] { return Ref(kVxBoat); }, true, false},
      {"unanswered object", [&] { return Ref(kVxCar); }, false, true},
      {"array cell", [&] { return Cell(kVxGrid, 1, 1); }, true, false},
      {"variable", [&] { return Var(number_); }, true, false},
      {"object property", [&] { return Level14(kVxBoat, "Weight"); }, true, true},
      {"value property carried by the answer", [&] { return Level15(kVxBoat, "Length"); }, true,
       false},
      {"string value property", [&] { return Level15(kVxBoat, "Hull"); }, false, true},
      {"property of one value", [&] { return Level16(kVxBoat, "Length", 1); }, true, true},
      {"dialog", [&] { return Control(kFxPick, kFxIntKey); }, false, false},
      {"table", [&] { return Table(kVxDocks, kTableMemberSql); }, false, false},
      {"hierarchy", [&] { return Ref(kVxTree); }, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsItemKnown(kq(), c.ref()), c.known) << c.what;
    EXPECT_EQ(GetPromptForFlag(kq(), c.ref()), c.promptFor) << c.what;
  }

  // Unloaded data read as askable and are not read for the question.
  GetItemEntry(kq(), Ref(kVxElectric).item)->changed = false;
  DiscardInstanceSlot(Entry(kVxElectric), Entry(kVxElectric).data);
  EXPECT_TRUE(GetPromptForFlag(kq(), Ref(kVxElectric)));
  EXPECT_FALSE(Entry(kVxElectric).data.loaded);

  // The setter serves kinds 1 and 15 only.
  SetPromptForFlag(kq(), Level15(kVxBoat, "Length"), true);
  EXPECT_TRUE(GetPromptForFlag(kq(), Level15(kVxBoat, "Length")));
  SetPromptForFlag(kq(), Ref(kVxBoat), true);
  EXPECT_TRUE(GetPromptForFlag(kq(), Ref(kVxBoat)));
  // Kind 16 read true in the table, so the write tries false. The flag staying true shows that the
  // call was ignored and not merely repeated.
  SetPromptForFlag(kq(), Level16(kVxBoat, "Length", 1), false);
  EXPECT_TRUE(GetPromptForFlag(kq(), Level16(kVxBoat, "Length", 1)));
}

// Checks three descriptions of a reference together: its printed name, the longest text it can
// take and its number of decimals. Where a length or decimals have no meaning for the kind, 0 is
// given.
TEST_F(ValueKindsTest, NamesLengthsAndDecimalsOfEveryKind) {
  THierarchyNode* root = GetHierarchyById(kq(), {0, kVxTree, 0});
  ASSERT_NE(root, nullptr);
  TItemRef node;
  // This reference is reached through the tree but stands for the item the root node points to, so
  // its name in the table is "Car". A plain reference to the hierarchy item is called "Tree".
  ASSERT_TRUE(MakeHierarchyNodeRef(kq(), {0, kVxTree, 0}, *root, node));
  struct Case {
    const char* what;
    Build ref;
    std::string name;
    int32_t maxLength;
    int32_t decimals;
  };
  // Names are put together from the parts of the reference: the object, then a dot and the
  // property, then the value number in brackets, as in "Boat.Hull[2]". Array cells show the
  // array's name without the indexes, and member codes give an empty name. Length and decimals
  // belong to the property, so kinds 15 and 16 agree: 10 for "Hull" and 1 for "Speed".
  const Case cases[] = {
      {"object", [&] { return Ref(kVxSize); }, "Size", 40, 2},
      {"object through a hierarchy node", [&] { return node; }, "Car", 40, 0},
      {"text array", [&] { return Cell(kVxLabels, 2, 1); }, "Labels", 5, 0},
      {"number array", [&] { return Cell(kVxGrid, 1, 1); }, "Grid", 0, 1},
      {"variable", [&] { return Var(text_); }, "t", 0, 0},
      {"dialog control", [&] { return Control(kFxPick, kFxTextKey); }, "Form", 0, 0},
      {"hierarchy", [&] { return Ref(kVxTree); }, "Tree", 0, 0},
      {"table", [&] { return Table(kVxDocks, kTableMemberDsn); }, "Docks", 0, 0},
      {"string object property", [&] { return Level14(kVxBoat, "Maker"); }, "Boat.Maker", 8, 0},
      {"float object property", [&] { return Level14(kVxBoat, "Ratio"); }, "Boat.Ratio", 0, 3},
      {"integer object property", [&] { return Level14(kVxBoat, "Weight"); }, "Boat.Weight", 0, 0},
      {"string value property", [&] { return Level15(kVxBoat, "Hull"); }, "Boat.Hull", 10, 0},
      {"float value property", [&] { return Level15(kVxBoat, "Speed"); }, "Boat.Speed", 0, 1},
      {"string of value 2", [&] { return Level16(kVxBoat, "Hull", 2); }, "Boat.Hull[2]", 10, 0},
      {"float of value 2", [&] { return Level16(kVxBoat, "Speed", 2); }, "Boat.Speed[2]", 0, 1},
      {"member code", [&] { return Member(kVxBoat, kPropCodeNValues); }, "", 0, 0},
      {"property member", [&] { return PropMember(kVxBoat, "Hull", kMemberDescription); }, "", 0,
       0},
  };
  for (const Case& c : cases) {
    // Starting from "?" separates a name that was emptied from one that was left alone; member
    // codes have to produce "".
    std::string name = "?";
    GetItemName(kq(), c.ref(), name);
    EXPECT_EQ(name, c.name) << c.what;
    EXPECT_EQ(GetItemMaxLength(kq(), c.ref()), c.maxLength) << c.what;
    EXPECT_EQ(GetDecimalPlaces(kq(), c.ref()), c.decimals) << c.what;
  }
  std::string name = "?";
  // An id that matches no item clears the output. The caller gets an empty string and not the
  // previous content, and there is no exception.
  GetItemNameById(kq(), {0, 9999, 0}, name);
  EXPECT_EQ(name, "");
  GetItemNameById(kq(), {0, kVxDocks, 0}, name);
  EXPECT_EQ(name, "Docks");
}

TEST_F(ValueKindsTest, HierarchyNodeReferencesReadTheNodesInstance) {
  THierarchyNode* root = GetHierarchyById(kq(), {0, kVxTree, 0});
  ASSERT_NE(root, nullptr);
  TItemRef node;
  ASSERT_TRUE(MakeHierarchyNodeRef(kq(), {0, kVxTree, 0}, *root, node));
  // The type flags are the way to tell such a reference from a direct one to the same item.
  // Readers and writers take both.
  EXPECT_NE(GetItemTypeFlags(kq(), node) & kTypeViaHierarchyNode, 0u);
  SetUSCValue(kq(), node, "Green", 0, true, nullptr);
  std::string name;
  int32_t id = 0;
  ASSERT_TRUE(GetSelectedValue(kq(), node, name, id));
  EXPECT_EQ(name, "Green");
  // Copying the node reference keeps its instance, and the setter then narrows the copy to one
  // property. "lime" is the "Colour" text that belongs to Green, so the value stored through the
  // node and the property read through the copy meet in the same instance.
  TItemRef colour = node;
  SetRefValueProperty(kq(), colour, ValuePropId(kVxCar, "Colour"));
  std::string text;
  ASSERT_TRUE(GetValueText(kq(), colour, text));
  EXPECT_EQ(text, "lime");

  // An instance beyond the item's count is refused by readers and writers.
  TItemRef beyond = node;
  // Instances run up to instanceCount, so one more is the first number that has to be refused.
  beyond.instance = Entry(kVxCar).instanceCount + 1;
  double number = 0;
  bool flag = false;
  // Kind and member are filled in directly, with the member taken from the valid reference above.
  // The wrong instance is thus first met inside the reader under test and not in a helper that
  // also receives the application.
  TItemRef beyondProp = beyond;
  beyondProp.kind = kRefValueProperty;
  beyondProp.member = colour.member;
  // The call has to raise and not answer false, since false would read as "not known yet". The
  // message is the same for readers and for the writer, whether the reference names the object or
  // one of its properties.
  EXPECT_EQ(Raised([&] { IsItemKnown(kq(), beyond); }), "Invalid instance number");
  EXPECT_EQ(Raised([&] { GetSelectedValue(kq(), beyond, name, id); }), "Invalid instance number");
  EXPECT_EQ(Raised([&] { GetValueText(kq(), beyondProp, text); }), "Invalid instance number");
  EXPECT_EQ(Raised([&] { GetBooleanValue(kq(), beyondProp, flag); }), "Invalid instance number");
  EXPECT_EQ(Raised([&] { GetNumericValue(kq(), beyondProp, number); }), "Invalid instance number");
  EXPECT_EQ(Raised([&] { SetUSCValue(kq(), beyond, "Red", 0, true, nullptr); }),
            "Invalid instance number");
}

// ---- writers ---------------------------------------------------------------

TEST_F(ValueKindsTest, NumberWritersOfEveryKind) {
  // Boat needs a selected value before its value properties can be tried, and Ann is value 1.
  SetUSCValue(kq(), Ref(kVxBoat), "Ann", 0, true, nullptr);
  Entry(kVxBoat).changed = false;
  // The read function fetches the result as a double whatever its source, so flags and counts fit
  // the same table as numbers. marksItem is compared for object properties, properties of one
  // value and dialogs; in other rows its false is a placeholder.
  struct Case {
    const char* what;
    Build ref;
    double value;
    std::function<double()> read;
    double expected;
    bool marksItem;
  };
  // If the reader refuses, -999 remains and the comparison fails with a number that is easy to
  // recognise.
  auto num = [&](const TItemRef& ref) {
    double n = -999;
    GetNumericValue(kq(), ref, n);
    return n;
  };
  TUSCObject& boat = Obj(kVxBoat);
  // Two ways of rounding appear. Integer targets go half to even: 2.5 gives 2, 3.5 gives 4 and
  // 12.5 gives 12. Targets with decimal places go half away from zero: 1.25 in a cell with one
  // place gives 1.3. A float of one value is stored unrounded, so 7.77 stays although "Speed" has
  // one place. A system colour is shifted on storing, -2147483640 + 0x7F000000 = -16777208, while
  // -5 is kept.
  const Case cases[] = {
      {"list object: nothing", [&] { return Ref(kVxCar); }, 5,
       [&] { return double(Obj(kVxCar).runtime.known); }, 0, false},
      {"float value property, rounded", [&] { return Level15(kVxBoat, "Speed"); }, 3.14159,
       [&] { return num(Level15(kVxBoat, "Speed")); }, 3.1, false},
      {"string value property: nothing", [&] { return Level15(kVxBoat, "Hull"); }, 5,
       [&] { return double(ValueProp(kVxBoat, "Hull").runtime.known); }, 0, false},
      {"integer object property, half to even", [&] { return Level14(kVxBoat, "Weight"); }, 2.5,
       [&] { return num(Level14(kVxBoat, "Weight")); }, 2, true},
      {"integer object property, 3.5", [&] { return Level14(kVxBoat, "Weight"); }, 3.5,
       [&] { return num(Level14(kVxBoat, "Weight")); }, 4, true},
      {"float object property", [&] { return Level14(kVxBoat, "Ratio"); }, 0.3333,
       [&] { return num(Level14(kVxBoat, "Ratio")); }, 0.3333, true},
      {"date object property", [&] { return Level14(kVxBoat, "Built"); }, 40010.25,
       [&] { return num(Level14(kVxBoat, "Built")); }, 40010, true},
      {"boolean object property: nothing", [&] { return Level14(kVxBoat, "Sold"); }, 0,
       [&] { return double(GetUSCBool(ObjectBlock(boat), ObjectProp(kVxBoat, "Sold"))); }, 1,
       false},
      {"integer of value 1", [&] { return Level16(kVxBoat, "Length", 1); }, 12.5,
       [&] { return num(Level16(kVxBoat, "Length", 1)); }, 12, true},
      {"float of value 3", [&] { return Level16(kVxBoat, "Speed", 3); }, 7.77,
       [&] { return num(Level16(kVxBoat, "Speed", 3)); }, 7.77, true},
      {"string of value 1: nothing", [&] { return Level16(kVxBoat, "Hull", 1); }, 1,
       [&] { return double(Entry(kVxBoat).changed); }, 0, false},
      {"PATMATCHSORTORDER", [&] { return PropMember(kVxBoat, "Speed", kMemberPatMatchSortOrder); },
       0.6, [&] { return double(ValueProp(kVxBoat, "Speed").patternSortOrder); }, 1, false},
      {"DESCRIPTION: nothing", [&] { return PropMember(kVxBoat, "Speed", kMemberDescription); }, 1,
       [&] { return double(ValueProp(kVxBoat, "Speed").description == "about Speed"); }, 1, false},
      {"numeric cell, rounded", [&] { return Cell(kVxGrid, 2, 1); }, 1.25,
       [&] { return num(Cell(kVxGrid, 2, 1)); }, 1.3, false},
      {"number variable", [&] { return Var(number_); }, 8.125, [&] { return number_.number; },
       8.125, false},
      {"integer control property, half to even", [&] { return Control(kFxPick, kFxIntKey); }, 6.5,
       [&] { return num(Control(kFxPick, kFxIntKey)); }, 6, true},
      {"real control property", [&] { return Control(kFxPick, kFxRealKey); }, 1.25,
       [&] { return num(Control(kFxPick, kFxRealKey)); }, 1.25, true},
      {"system colour", [&] { return Control(kFxPick, kFxColourKey); }, -2147483640.0,
       [&] { return num(Control(kFxPick, kFxColourKey)); }, -2147483640.0 + 0x7F000000, true},
      {"plain colour", [&] { return Control(kFxPick, kFxColourKey); }, -5,
       [&] { return num(Control(kFxPick, kFxColourKey)); }, -5, true},
  };
  for (const Case& c : cases) {
    // Both marks are cleared per row, or the mark from an earlier write would make a later row
    // pass. Boat and Form are the two items that the rows compared below belong to.
    Entry(kVxBoat).changed = false;
    Entry(kVxForm).changed = false;
    SetNumericValue(kq(), c.ref(), true, false, c.value);
    EXPECT_DOUBLE_EQ(c.read(), c.expected) << c.what;
    const TItemRef ref = c.ref();
    // The mark is compared just for the kinds whose writes go into the item's own stored
    // definition. A value given to an object or a cell during a run is left out of this check.
    if (ref.kind == kRefObjectProperty || ref.kind == kRefPropertyOfValue ||
        ref.kind == kRefDialog) {
      EXPECT_EQ(GetItemEntry(kq(), ref.item)->changed, c.marksItem) << c.what;
    }
  }
  // Display order: the property takes the rounded number; the others move round it.
  SetNumericValue(kq(), PropMember(kVxBoat, "Hull", kMemberDisplayOrder), true, false, 1.4);
  EXPECT_EQ(ValueProp(kVxBoat, "Hull").displayOrder, 1);
}

// Fixes when a write to a dialog counts as a change, for the control and for the item that holds
// the dialog. The two marks have to agree in each row.
TEST_F(ValueKindsTest, DialogWritersMarkTheControlAndTheItem) {
  struct Case {
    const char* what;
    std::function<void()> write;
    int32_t control;
    bool marked;
  };
  // What decides is whether the property was found, not whether its content moved. A number aimed
  // at a string property marks both, though the property keeps its text. A key the control lacks,
  // or no key at all, marks neither. For a control on a tab page the mark belongs to that inner
  // control, which FindControl reaches from the dialog.
  const Case cases[] = {
      {"number into a string property",
       [&] { SetNumericValue(kq(), Control(kFxPick, kFxTextKey), true, false, 1); }, kFxPick, true},
      {"boolean into a tab page",
       [&] {
         SetBooleanValue(kq(), Control(kFxTabs, dialogs::kKeyTabSheets, 1, kControlVisible), false,
                         true);
       },
       kFxTabs, true},
      {"text into a control on a page",
       [&] { SetValueFromText(kq(), Control(kFxInner, kFxTextKey), "x", true); }, kFxInner, true},
      {"a key the control lacks", [&] { SetValueFromText(kq(), Control(kFxPick, 99), "x", true); },
       kFxPick, false},
      {"no key selected", [&] { SetBooleanValue(kq(), Control(kFxPick), true, true); }, kFxPick,
       false},
  };
  for (const Case& c : cases) {
    Dialog();  // loaded, so the marks below start clear
    Entry(kVxForm).changed = false;
    dialogs::FindControl(Dialog(), c.control)->changed = false;
    c.write();
    EXPECT_EQ(dialogs::FindControl(Dialog(), c.control)->changed, c.marked) << c.what;
    EXPECT_EQ(Entry(kVxForm).changed, c.marked) << c.what;
  }
}

// Writes booleans through each kind, including members that switch a single value on or off.
// Several groups of rows build on each other and have to stay in their order.
TEST_F(ValueKindsTest, BooleanWritersOfEveryKind) {
  SetUSCValue(kq(), Ref(kVxBoat), "Ann", 0, true, nullptr);
  // Folds the reader's two results into one number: 0 and 1 are answers, -1 is a refusal. A row
  // that expects 0 therefore fails if the reader gives no answer.
  auto boolOf = [&](const TItemRef& ref) {
    bool b = false;
    return GetBooleanValue(kq(), ref, b) ? int(b) : -1;
  };
  auto num = [&](const TItemRef& ref) {
    double n = -1;
    GetNumericValue(kq(), ref, n);
    return n;
  };
  struct Case {
    const char* what;
    Build ref;
    bool value;
    std::function<double()> read;
    double expected;
  };
  // The selection rows count step by step for Extras: adding value 2 gives 1 selected, adding it
  // again 1, adding value 4, which does not exist, 1, and removing value 2 gives 0. The validity
  // rows do the same for Car: 3 valid values drop to 2, stay at 2 and return to 3. Electric loses
  // value 2 and then value 1, ending at 0. Moving or removing a row in such a chain changes what
  // the following ones expect.
  const Case cases[] = {
      {"list object: nothing", [&] { return Ref(kVxCar); }, true,
       [&] { return double(Obj(kVxCar).runtime.known); }, 0},
      {"boolean object carries its value's properties", [&] { return Ref(kVxElectric); }, true,
       [&] { return num(Level15(kVxElectric, "Range")); }, 300},
      {"boolean value property", [&] { return Level15(kVxBoat, "Sails"); }, false,
       [&] { return boolOf(Level15(kVxBoat, "Sails")); }, 0},
      {"integer value property: nothing", [&] { return Level15(kVxBoat, "Length"); }, true,
       [&] { return num(Level15(kVxBoat, "Length")); }, 10},
      {"boolean object property", [&] { return Level14(kVxBoat, "Sold"); }, false,
       [&] { return boolOf(Level14(kVxBoat, "Sold")); }, 0},
      {"oneWayConstraint", [&] { return Member(kVxBoat, kPropOneWayConstraint); }, true,
       [&] { return double(IsOneWayConstraint(Obj(kVxBoat))); }, 1},
      {"SELECTED adds to a multi-select",
       [&] { return ValueMember(kVxExtras, kPropCodeSelected, 2); }, true,
       [&] { return num(Member(kVxExtras, kPropCodeNSelected)); }, 1},
      {"SELECTED again adds nothing", [&] { return ValueMember(kVxExtras, kPropCodeSelected, 2); },
       true, [&] { return num(Member(kVxExtras, kPropCodeNSelected)); }, 1},
      {"SELECTED beyond the values", [&] { return ValueMember(kVxExtras, kPropCodeSelected, 4); },
       true, [&] { return num(Member(kVxExtras, kPropCodeNSelected)); }, 1},
      {"SELECTED false removes", [&] { return ValueMember(kVxExtras, kPropCodeSelected, 2); },
       false, [&] { return num(Member(kVxExtras, kPropCodeNSelected)); }, 0},
      {"SELECTED of a single list: nothing",
       [&] { return ValueMember(kVxBoat, kPropCodeSelected, 3); }, true,
       [&] { return num(Member(kVxBoat, kPropCodeSelectedIndex)); }, 1},
      {"VALID false of a list", [&] { return ValueMember(kVxCar, kPropCodeValid, 1); }, false,
       [&] { return num(Member(kVxCar, kPropCodeNValid)); }, 2},
      {"VALID false again", [&] { return ValueMember(kVxCar, kPropCodeValid, 1); }, false,
       [&] { return num(Member(kVxCar, kPropCodeNValid)); }, 2},
      {"VALID true of a list", [&] { return ValueMember(kVxCar, kPropCodeValid, 1); }, true,
       [&] { return num(Member(kVxCar, kPropCodeNValid)); }, 3},
      {"VALID false of a boolean", [&] { return ValueMember(kVxElectric, kPropCodeValid, 2); },
       false, [&] { return boolOf(ValueMember(kVxElectric, kPropCodeValid, 2)); }, 0},
      {"VALID false of true", [&] { return ValueMember(kVxElectric, kPropCodeValid, 1); }, false,
       [&] { return num(Member(kVxElectric, kPropCodeNValid)); }, 0},
      {"boolean of value 2", [&] { return Level16(kVxBoat, "Sails", 2); }, true,
       [&] { return boolOf(Level16(kVxBoat, "Sails", 2)); }, 1},
      {"integer of value 2: nothing", [&] { return Level16(kVxBoat, "Length", 2); }, true,
       [&] { return num(Level16(kVxBoat, "Length", 2)); }, 20},
      {"boolean variable", [&] { return Var(flag_); }, false, [&] { return boolOf(Var(flag_)); },
       0},
      {"boolean control property", [&] { return Control(kFxPick, dialogs::kKeyVisible); }, false,
       [&] { return boolOf(Control(kFxPick, dialogs::kKeyVisible)); }, 0},
      {"page 1 ALLOWINVALID",
       [&] { return Control(kFxTabs, dialogs::kKeyTabSheets, 1, kControlAllowInvalid); }, true,
       [&] { return double(Page(1).pageState2); }, 1},
      {"page 2 ALLOWBLANK",
       [&] { return Control(kFxTabs, dialogs::kKeyTabSheets, 2, kControlAllowBlank); }, false,
       [&] { return double(Page(2).pageState1); }, 0},
      {"page 2 VISIBLE",
       [&] { return Control(kFxTabs, dialogs::kKeyTabSheets, 2, kControlVisible); }, true,
       [&] { return double(Page(2).pageFlag); }, 1},
      {"integer control property: nothing", [&] { return Control(kFxPick, kFxIntKey); }, true,
       [&] { return num(Control(kFxPick, kFxIntKey)); }, 7},
  };
  for (const Case& c : cases) {
    // Each row is read right after its own write, because the next row may undo it.
    SetBooleanValue(kq(), c.ref(), c.value, true);
    EXPECT_DOUBLE_EQ(c.read(), c.expected) << c.what;
  }
}

// Writes texts through each kind: names that have to be looked up, strings that are cut to a
// limit, and targets that ignore text.
TEST_F(ValueKindsTest, TextWritersOfEveryKind) {
  // With Bea chosen, the row that writes "Hull" as a value property has to land in value 2, which
  // is where its read function looks.
  SetUSCValue(kq(), Ref(kVxBoat), "Bea", 0, true, nullptr);
  auto text = [&](const TItemRef& ref) {
    std::string t = "<none>";
    GetValueText(kq(), ref, t);
    return t;
  };
  TUSCObject& boat = Obj(kVxBoat);
  // Returns the item number of a tied property. 0 means that nothing is tied, which is what the
  // dialog property shows after it refused an object.
  auto tied = [&](const char* name) {
    return GetUSCTiedItem(ObjectBlock(boat), ObjectProp(kVxBoat, name)).b;
  };
  struct Case {
    const char* what;
    Build ref;
    std::string value;
    std::function<std::string()> read;
    std::string expected;
  };
  // Lookups differ in strictness: an enumeration wants the exact name, so "a" leaves "B" standing,
  // while a dialog choice accepts "oNe" for "One". A name that is not found keeps the former
  // content, which is why several rows expect the result of the row before. Strings are cut
  // silently: "Shipwrights" becomes "Shipwrig" at the property's length of 8, descriptions stop at
  // 100 characters, captions and values at 255.
  const Case cases[] = {
      {"enumeration by exact name", [&] { return Level14(kVxBoat, "Grade"); }, "B",
       [&] { return text(Level14(kVxBoat, "Grade")); }, "B"},
      {"enumeration, other case: nothing", [&] { return Level14(kVxBoat, "Grade"); }, "a",
       [&] { return text(Level14(kVxBoat, "Grade")); }, "B"},
      {"blank where allowed", [&] { return Level14(kVxBoat, "Grade"); }, "  ",
       [&] { return text(Level14(kVxBoat, "Grade")); }, "(none)"},
      {"blank where not allowed", [&] { return Level14(kVxBoat, "Class"); }, " ",
       [&] { return text(Level14(kVxBoat, "Class")); }, "(none)"},
      {"property reference of the wrong type", [&] { return Level14(kVxBoat, "Pick"); }, "Length",
       [&] { return text(Level14(kVxBoat, "Pick")); }, "Hull"},
      {"property reference", [&] { return Level14(kVxBoat, "Pick"); }, "ItemName",
       [&] { return text(Level14(kVxBoat, "Pick")); }, "ItemName"},
      {"tied object", [&] { return Level14(kVxBoat, "Link"); }, "Electric",
       [&] { return std::to_string(tied("Link")); }, std::to_string(kVxElectric)},
      {"tied dialog refuses an object", [&] { return Level14(kVxBoat, "Screen"); }, "Car",
       [&] { return std::to_string(tied("Screen")); }, "0"},
      {"tied dialog", [&] { return Level14(kVxBoat, "Screen"); }, "Form",
       [&] { return std::to_string(tied("Screen")); }, std::to_string(kVxForm)},
      {"string cut to its length", [&] { return Level14(kVxBoat, "Maker"); }, "Shipwrights",
       [&] { return text(Level14(kVxBoat, "Maker")); }, "Shipwrig"},
      {"string of value 1", [&] { return Level16(kVxBoat, "Hull", 1); }, "oak",
       [&] { return text(Level16(kVxBoat, "Hull", 1)); }, "oak"},
      {"enumeration of value 1", [&] { return Level16(kVxBoat, "Flag", 1); }, "White",
       [&] { return text(Level16(kVxBoat, "Flag", 1)); }, "White"},
      {"enumeration of value 1, no such entry", [&] { return Level16(kVxBoat, "Flag", 1); }, "Blue",
       [&] { return text(Level16(kVxBoat, "Flag", 1)); }, "White"},
      {"DESCRIPTION cut to 100", [&] { return PropMember(kVxBoat, "Hull", kMemberDescription); },
       std::string(150, 'd'), [&] { return ValueProp(kVxBoat, "Hull").description; },
       std::string(100, 'd')},
      {"string value property writes the selected value", [&] { return Level15(kVxBoat, "Hull"); },
       "fibre", [&] { return text(Level16(kVxBoat, "Hull", 2)); }, "fibre"},
      {"text variable", [&] { return Var(text_); }, "new", [&] { return text(Var(text_)); }, "new"},
      {"dialog's own string", [&] { return Control(0, kFxTitleKey); }, "Invoices",
       [&] { return text(Control(0, kFxTitleKey)); }, "Invoices"},
      {"choice by text, any case", [&] { return Control(kFxPick, kFxChoiceKey); }, "oNe",
       [&] { return text(Control(kFxPick, kFxChoiceKey)); }, "One"},
      {"choice that does not exist", [&] { return Control(kFxPick, kFxChoiceKey); }, "Four",
       [&] { return text(Control(kFxPick, kFxChoiceKey)); }, "One"},
      {"tied item", [&] { return Control(kFxPick, kFxTiedKey); }, "Boat",
       [&] { return text(Control(kFxPick, kFxTiedKey)); }, "Boat"},
      {"tied item mirrored into the value property", [&] { return Control(kFxPick, kFxTiedKey); },
       "Size", [&] { return std::to_string(DlgProp(kFxPick, dialogs::kKeyValue).tiedItem.b); },
       std::to_string(kVxSize)},
      {"tied item not found", [&] { return Control(kFxPick, kFxTiedKey); }, "Nothing",
       [&] { return text(Control(kFxPick, kFxTiedKey)); }, "Size"},
      {"value cut to 255", [&] { return Control(kFxPick, dialogs::kKeyValue); },
       std::string(300, 'v'), [&] { return text(Control(kFxPick, dialogs::kKeyValue)); },
       std::string(255, 'v')},
      {"page caption cut to 255",
       [&] { return Control(kFxTabs, dialogs::kKeyTabSheets, 2, kControlCaption); },
       std::string(300, 'c'), [&] { return Page(2).caption; }, std::string(255, 'c')},
      {"page VISIBLE as text: nothing",
       [&] { return Control(kFxTabs, dialogs::kKeyTabSheets, 1, kControlVisible); }, "x",
       [&] { return Page(1).caption; }, "First"},
      {"DSN without the DSN flag", [&] { return Table(kVxDocks, kTableMemberDsn); }, "Driver=y",
       [&] { return text(Table(kVxDocks, kTableMemberDsn)); }, "Driver=y"},
      {"SQL", [&] { return Table(kVxDocks, kTableMemberSql); }, "select 2",
       [&] { return text(Table(kVxDocks, kTableMemberSql)); }, "select 2"},
  };
  for (const Case& c : cases) {
    SetValueFromText(kq(), c.ref(), c.value, true);
    EXPECT_EQ(c.read(), c.expected) << c.what;
  }
  EXPECT_EQ(DlgProp(kFxPick, dialogs::kKeyValue).integer, 0);  // the number of SetValueProp

  // Stores that change nothing leave the item unmarked.
  for (const Build& ref : std::vector<Build>{[&] { return Level14(kVxBoat, "Weight"); },
                                             [&] { return Level16(kVxBoat, "Length", 1); }}) {
    Entry(kVxBoat).changed = false;
    // A text is not converted for an integer target, not even one that reads as a number like
    // "12".
    SetValueFromText(kq(), ref(), "12", true);
    EXPECT_FALSE(Entry(kVxBoat).changed);
  }
  Entry(kVxBoat).changed = false;
  // In contrast to the integer targets, the mark is set here although no entry is called "Nope".
  // The mark means that an enumeration was addressed, not that its value differs.
  SetValueFromText(kq(), Level16(kVxBoat, "Flag", 2), "Nope", true);  // an enumeration marks
  EXPECT_TRUE(Entry(kVxBoat).changed);
}

// Follows selection by name, by id and by list through the kinds, with the three ways a failure
// can come back: a false result, the notFound flag or an exception.
TEST_F(ValueKindsTest, SelectingAndAssigningPerKind) {
  SetUSCValue(kq(), Ref(kVxBoat), "Ann", 0, true, nullptr);
  struct Case {
    const char* what;
    Build ref;
    std::string name;
    int32_t id;
    bool result;
  };
  // A false result means that the kind cannot take a selection. Arrays and tables give true all
  // the same, so true is no proof that something was stored. In the last row the empty name leaves
  // the choice to id 2.
  const Case cases[] = {
      {"numeric object", [&] { return Ref(kVxSize); }, "x", 0, false},
      {"object property", [&] { return Level14(kVxBoat, "Grade"); }, "A", 0, false},
      {"property of one value", [&] { return Level16(kVxBoat, "Flag", 1); }, "Red", 0, false},
      {"string value property", [&] { return Level15(kVxBoat, "Hull"); }, "x", 0, false},
      {"array", [&] { return Cell(kVxGrid, 1, 1); }, "x", 0, true},
      {"table", [&] { return Table(kVxDocks, kTableMemberSql); }, "x", 0, true},
      {"several-values enumeration", [&] { return Level15(kVxBoat, "Rig"); }, "Ketch", 0, true},
      {"single enumeration by id", [&] { return Level15(kVxBoat, "Flag"); }, "", 2, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SetUSCValue(kq(), c.ref(), c.name, c.id, true, nullptr), c.result) << c.what;
  // The selection holds entry numbers, and "Ketch" is 2. The single enumeration keeps its choice
  // in selectedValue instead, and being set it no longer asks.
  EXPECT_EQ(ValueProp(kVxBoat, "Rig").runtime.selection, std::vector<int32_t>{2});
  EXPECT_EQ(ValueProp(kVxBoat, "Flag").runtime.selectedValue, 2);
  EXPECT_FALSE(ValueProp(kVxBoat, "Flag").runtime.promptFor);

  // A boolean property is true for id 1 or the name of the object's value 1.
  TItemRef sails = Level15(kVxBoat, "Sails");
  bool flag = false;
  // Choosing Ann had carried true into this property. The three writes lead to false, true and
  // false again, so each check sees a change and cannot pass on the state left before it. Bea is
  // value 2 of the object and therefore means false.
  SetUSCValue(kq(), sails, "Bea", 0, true, nullptr);
  ASSERT_TRUE(GetBooleanValue(kq(), sails, flag));
  EXPECT_FALSE(flag);
  SetUSCValue(kq(), sails, "Ann", 0, true, nullptr);
  ASSERT_TRUE(GetBooleanValue(kq(), sails, flag));
  EXPECT_TRUE(flag);
  SetUSCValue(kq(), sails, "", 2, true, nullptr);
  ASSERT_TRUE(GetBooleanValue(kq(), sails, flag));
  EXPECT_FALSE(flag);

  TItemRef rig = Level15(kVxBoat, "Rig");
  bool notFound = false;
  // Passing a notFound pointer turns an unknown name into a false result with the flag set. The
  // same call with nullptr raises, as the table below shows.
  EXPECT_FALSE(SetUSCValue(kq(), rig, "Nope", 0, true, &notFound));
  EXPECT_TRUE(notFound);
  EXPECT_FALSE(TrySetUSCValue(kq(), rig, "", 0, true, &notFound));  // no raise
  std::string err;
  // These names belong to "Flag" and not to "Rig". On "Flag" they are too many, on "Rig" the first
  // one is unknown, so one list reaches two different errors.
  TValueList two;
  two.mode = kValueListNames;
  AddToValueList(two, 0, "Red", 0);
  AddToValueList(two, 0, "White", 0);
  // A list with a mode but no entries is a valid request for no value and clears the property
  // further down. The list after it has been given no mode and is refused as carrying no data.
  TValueList none;
  none.mode = kValueListNames;
  TValueList empty;
  // The texts are compared character by character, and the plain functions and their WithErrors
  // partners do not share wording: one says "multiple Values", the other "multiple values". A
  // single unknown name is quoted, while an unknown name from a list stands in parentheses.
  const struct {
    std::function<void()> call;
    std::string text;
  } raises[] = {
      {[&] { SetUSCValue(kq(), rig, "Nope", 0, true, nullptr); }, "Unknown logical value \"Nope\""},
      {[&] { SetUSCValue(kq(), rig, "", 99, true, nullptr); }, "Unknown logical ID (99)"},
      {[&] { SetUSCValueWithErrors(kq(), Ref(kVxExtras), "Nope", 0, true, nullptr, err); },
       "Unknown logical value \"Nope\""},
      {[&] { SetUSCValueWithErrors(kq(), Ref(kVxElectric), "Nope", 0, true, nullptr, err); },
       "Unknown logical value \"Nope\""},
      {[&] { AssignUSCValues(kq(), Level15(kVxBoat, "Flag"), two, true); },
       "Cannot assign multiple Values to this object : Boat.Flag"},
      {[&] { AssignUSCValues(kq(), rig, empty, true); },
       "Cannot assign Value to this object, no data : Boat.Rig"},
      {[&] { AssignUSCValues(kq(), rig, two, true); }, "Unknown logical Value (Red)"},
      {[&] { AssignUSCValuesWithErrors(kq(), Level15(kVxBoat, "Flag"), two, true, err); },
       "Cannot assign multiple values to this object : Boat.Flag"},
      {[&] { AssignUSCValues(kq(), Level16(kVxBoat, "Flag", 1), two, true); },
       "Not yet implemented"},
      {[&] { AssignUSCValuesWithErrors(kq(), Level14(kVxBoat, "Grade"), two, true, err); },
       "Not yet implemented"},
  };
  for (const auto& r : raises) EXPECT_EQ(Raised(r.call), r.text);

  // A several-values enumeration takes the list in order; an empty single one is unknown.
  TValueList rigs;
  rigs.mode = kValueListNames;
  AddToValueList(rigs, 0, "Yawl", 0);
  AddToValueList(rigs, 0, "Sloop", 0);
  AssignUSCValues(kq(), rig, rigs, true);
  // Yawl is entry 3 and Sloop entry 1. The result 3, 1 follows the list that was passed, so the
  // selection is not sorted by entry number.
  EXPECT_EQ(ValueProp(kVxBoat, "Rig").runtime.selection, (std::vector<int32_t>{3, 1}));
  EXPECT_TRUE(ValueProp(kVxBoat, "Rig").runtime.known);
  AssignUSCValues(kq(), Level15(kVxBoat, "Flag"), none, true);
  EXPECT_FALSE(ValueProp(kVxBoat, "Flag").runtime.known);
  AssignUSCValues(kq(), Cell(kVxGrid, 1, 1), two, true);  // other kinds: nothing, no raise

  // For a boolean property the reader of configuration data sets the value only.
  ValueProp(kVxBoat, "Sails").runtime.selectedValue = 2;
  SetUSCValueWithErrors(kq(), sails, "Ann", 0, true, nullptr, err);
  EXPECT_TRUE(ValueProp(kVxBoat, "Sails").runtime.boolValue);
  EXPECT_EQ(ValueProp(kVxBoat, "Sails").runtime.selectedValue, 2);
  EXPECT_EQ(err, "");
}

// A variant can be stored in a variable of variant type. Other variables and objects refuse to be
// read as one, and writing one to a numeric object leaves it unknown.
TEST_F(ValueKindsTest, VariantsOnlyInVariantVariables) {
  kb::tLocalVariable var;
  var.name = "v";
  var.varType = kb::kVarVariant;
  SetVariantValue(kq(), Var(var), platform::Variant::FromDouble(3.5));
  platform::Variant out;
  ASSERT_TRUE(GetVariantValue(kq(), Var(var), out));
  EXPECT_EQ(out.vt(), platform::VT_R8);
  EXPECT_EQ(out.dbl(), 3.5);
  EXPECT_FALSE(GetVariantValue(kq(), Var(number_), out));
  EXPECT_FALSE(GetVariantValue(kq(), Ref(kVxSize), out));
  SetVariantValue(kq(), Ref(kVxSize), platform::Variant::FromDouble(1.0));  // nothing
  EXPECT_FALSE(Obj(kVxSize).runtime.known);
  // On success the pointer is the address of the variable's own text and not of a copy, so a
  // caller that writes through it changes the variable. Cells of a text array are refused,
  // although GetValueText can read them.
  kb::OptionalText* field = nullptr;
  ASSERT_TRUE(GetVariableStringPtr(kq(), Var(text_), field));
  EXPECT_EQ(field, &text_.text);
  EXPECT_FALSE(GetVariableStringPtr(kq(), Var(number_), field));
  EXPECT_FALSE(GetVariableStringPtr(kq(), Cell(kVxLabels, 1, 1), field));
}

// Stores a default and a default mode in an object without a value and then merely asks about the
// object. No writer is called for the value itself, so what the readers find comes from the
// default.
TEST_F(ValueKindsTest, DefaultsByValueKind) {
  struct Case {
    int32_t item;
    int32_t defaultProp;
    int32_t mode;  // 1 UseDefault, 2 SetDefault
    double value;
    double expected;
  };
  const Case cases[] = {
      {kVxSize, -802, 2, 3.456, 3.46},  // stored like any number: rounded to 2 places
      {kVxSize, -802, 1, 1.5, 1.5},
      {kVxElectric, -804, 2, 1, 1},
      {kVxElectric, -804, 1, 0, 0},
  };
  for (const Case& c : cases) {
    TUSCObject& obj = Obj(c.item);
    // Removes the value that the previous row's default left behind; otherwise the object would be
    // known before the new default is looked at.
    ClearItemValue(kq(), Ref(c.item));
    TUSCProperty* p = FindUSCProperty(obj, c.defaultProp);
    ASSERT_NE(p, nullptr) << c.defaultProp;
    // The default lies in a property of the object's own type, so the test's double is stored as a
    // flag for Electric and as a float for Size.
    if (p->propType == kPropBoolean)
      SetUSCBool(ObjectBlock(obj), *p, c.value != 0);
    else
      SetUSCFloat(ObjectBlock(obj), *p, c.value);
    SetUSCEnum(obj, ObjectBlock(obj), *FindUSCProperty(obj, kPropDefaultMode), c.mode);
    // This question comes before the readers, and it already has to see the default as a value.
    EXPECT_TRUE(IsItemKnown(kq(), Ref(c.item))) << c.item << " " << c.mode;
    double number = -1;
    bool flag = false;
    if (c.item == kVxSize) {
      ASSERT_TRUE(GetNumericValue(kq(), Ref(c.item), number));
      EXPECT_DOUBLE_EQ(number, c.expected);
    } else {
      ASSERT_TRUE(GetBooleanValue(kq(), Ref(c.item), flag));
      EXPECT_EQ(flag, c.expected != 0);
    }
    // The mode decides about asking: with 1 the default is given and the object still asks, with 2
    // it counts as settled.
    EXPECT_EQ(obj.runtime.promptFor != 0, c.mode == 1) << c.item << " " << c.mode;
  }
  // Without a default mode nothing is given.
  ClearItemValue(kq(), Ref(kVxSize));
  SetUSCEnum(Obj(kVxSize), ObjectBlock(Obj(kVxSize)),
             *FindUSCProperty(Obj(kVxSize), kPropDefaultMode), 0);
  EXPECT_FALSE(IsItemKnown(kq(), Ref(kVxSize)));
}

// Checks the operations that run over the whole application by what they must leave alone as much
// as by what they clear.
TEST_F(ValueKindsTest, ItemWideClearsAndQuestions) {
  SetNumericValue(kq(), Cell(kVxGrid, 2, 2), true, false, 4);
  SetValueFromText(kq(), Cell(kVxLabels, 1, 1), "abc", true);
  SetUSCValue(kq(), Ref(kVxCar), "Red", 0, true, nullptr);
  ClearAllArrays(kq());
  // The comparison covers the complete storage of both arrays, four numbers and 36 characters, so
  // cells that were not written are held to zero as well.
  EXPECT_EQ(Entry(kVxGrid).data.numbers, std::vector<double>(4, 0.0));
  EXPECT_EQ(Entry(kVxLabels).data.texts, std::vector<char>(36, '\0'));
  EXPECT_TRUE(Obj(kVxCar).runtime.known);  // objects are left alone

  // Only objects with a decision tree lose their value.
  SetUSCValue(kq(), Ref(kVxBoat), "Ann", 0, true, nullptr);
  // Setting this property is what makes Car count as an object with a tree. Boat is known too but
  // lacks it, and so it keeps its value when the derived ones are cleared.
  SetObjectBool(Obj(kVxCar), kPropHasTree, true);
  ASSERT_TRUE(HasTree(Obj(kVxCar)));
  ClearTreeDerivedValues(kq());
  EXPECT_FALSE(Obj(kVxCar).runtime.known);
  EXPECT_TRUE(Obj(kVxBoat).runtime.known);

  // The result is a pointer to the stored runtime part, not to a copy. Objects and value
  // properties have one; object properties and array cells give nullptr, which a caller has to
  // check for.
  EXPECT_EQ(GetRuntimeValue(kq(), Ref(kVxBoat)), &Obj(kVxBoat).runtime);
  EXPECT_EQ(GetRuntimeValue(kq(), Level15(kVxBoat, "Hull")), &ValueProp(kVxBoat, "Hull").runtime);
  EXPECT_EQ(GetRuntimeValue(kq(), Level14(kVxBoat, "Weight")), nullptr);
  EXPECT_EQ(GetRuntimeValue(kq(), Cell(kVxGrid, 1, 1)), nullptr);

  // Begins as an id with content, so that a call which finds no tied dialog has to empty it and
  // cannot just leave it.
  TItemId dialog{1, 2, 3};
  GetUSCTiedDialog(Obj(kVxBoat), dialog);
  EXPECT_TRUE(IsEmptyItemId(dialog));
  if (TUSCProperty* p = FindUSCProperty(Obj(kVxBoat), -200)) {
    SetUSCTiedItem(ObjectBlock(Obj(kVxBoat)), *p, {0, kVxForm, 0});
    GetUSCTiedDialog(Obj(kVxBoat), dialog);
    EXPECT_EQ(dialog.b, kVxForm);
  }
  EXPECT_FALSE(IsItemDynamic(kq(), Ref(kVxBoat)));
  EXPECT_FALSE(IsItemDynamic(kq(), Level14(kVxBoat, "Weight")));
  if (TUSCProperty* p = FindUSCProperty(Obj(kVxBoat), -100)) {
    SetUSCBool(ObjectBlock(Obj(kVxBoat)), *p, true);
    EXPECT_TRUE(IsItemDynamic(kq(), Ref(kVxBoat)));
  }
}

// Exercises the list type by itself, without an application: the check for doubles, the length
// limit, removal, copying and freeing.
TEST(ValueListTest, ListOperations) {
  TValueList list;
  InitValueList(list);
  // Rows are applied to one growing list, so count is the running total after the call and not the
  // effect of a single row.
  struct Add {
    int32_t id;
    const char* name;
    int32_t number;
    size_t count;  // entries after the call
  };
  // A double is refused by id (not 0), by name (not empty, exactly) or by number (not 0).
  for (const Add& a : {Add{1, "a", 1, 1}, Add{1, "b", 2, 1}, Add{2, "a", 3, 1}, Add{3, "c", 1, 1},
                       Add{0, "A", 0, 2}, Add{0, "", 0, 3}, Add{0, "", 0, 4}}) {
    // Traced: the first entry goes in. The next three are refused one after the other, for id 1,
    // for the name "a" and for number 1. "A" is accepted because case counts, and the empty name
    // goes in twice because empty and zero fields are not compared.
    AddToValueList(list, a.id, a.name, a.number);
    EXPECT_EQ(list.entries.size(), a.count) << a.id << a.name << a.number;
  }
  // The name is cut to 255 characters and not refused.
  AddToValueList(list, 9, std::string(300, 'n'), 9);
  EXPECT_EQ(list.entries.back().name.size(), 255u);
  EXPECT_TRUE(ValueListHasId(list, 9));
  RemoveFromValueListById(list, 9);
  EXPECT_FALSE(ValueListHasId(list, 9));
  RemoveFromValueListByName(list, "a");
  ASSERT_EQ(list.entries.size(), 3u);
  EXPECT_EQ(list.entries[0].name, "A");  // the ones behind moved up
  list.mode = kValueListNames;
  TValueList copy;
  // The copy owns its entries: after the source has been freed it still holds three. Freeing also
  // resets the source's mode, so that list has to be given a mode again before it can be assigned.
  CopyValueList(list, copy);
  EXPECT_EQ(copy.mode, kValueListNames);
  EXPECT_EQ(copy.entries.size(), 3u);
  FreeValueList(list);
  EXPECT_EQ(list.mode, 0);
  EXPECT_TRUE(list.entries.empty());
  EXPECT_EQ(copy.entries.size(), 3u);
}

// ---- dialog property access --------------------------------------------------

TEST(DialogPropsTest, GettersGiveTheirDefaultsForAbsentOrOtherTypes) {
  dialogs::TDialogDef def;
  // Fills a bare definition, so these tests of the property functions need no loaded application.
  ValueDialog(def);
  dialogs::TDialogPropList& pick = *dialogs::GetControlProps(def, kFxPick);
  struct Case {
    const char* what;
    uint8_t key;
    int32_t integer;
    double real;
    std::string text;
    bool boolean;
    int32_t colour;
    std::string value;
    int32_t tied;
  };
  // A row has real content in the column of its own type and the getter's default in the others:
  // 0, an empty text, the fallback passed for booleans, 0xFFFFFF for colours and an empty id. The
  // value property shows that the type is what counts: it keeps a tied item in its record too, yet
  // GetTiedItemProp gives 0 for it.
  const Case cases[] = {
      {"absent", 99, 0, 0, "", true, 0xFFFFFF, "", 0},
      {"integer", kFxIntKey, 7, 0, "", true, 0xFFFFFF, "", 0},
      {"real", kFxRealKey, 0, 2.5, "", true, 0xFFFFFF, "", 0},
      {"string", kFxTextKey, 0, 0, "hello", true, 0xFFFFFF, "", 0},
      {"boolean", dialogs::kKeyVisible, 0, 0, "", true, 0xFFFFFF, "", 0},
      {"colour", kFxColourKey, 0, 0, "", true, 0x00FF00, "", 0},
      {"tied item", kFxTiedKey, 0, 0, "", true, 0xFFFFFF, "", kVxCar},
      {"value", dialogs::kKeyValue, 0, 0, "", true, 0xFFFFFF, "v", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dialogs::GetIntegerProp(pick, c.key), c.integer) << c.what;
    EXPECT_EQ(dialogs::GetRealProp(pick, c.key), c.real) << c.what;
    // The texts and the id start with content, so a getter that finds nothing suitable has to
    // clear them.
    std::string text = "?";
    dialogs::GetStringProp(pick, c.key, text);
    EXPECT_EQ(text, c.text) << c.what;
    EXPECT_EQ(dialogs::GetBooleanProp(pick, c.key, true), c.boolean) << c.what;
    EXPECT_EQ(dialogs::GetColourProp(pick, c.key), c.colour) << c.what;
    text = "?";
    dialogs::GetValueTextProp(pick, c.key, text);
    EXPECT_EQ(text, c.value) << c.what;
    TItemId id{1, 2, 3};
    dialogs::GetTiedItemProp(pick, c.key, id);
    EXPECT_EQ(id.b, c.tied) << c.what;
  }
  // Called with the other fallback, the absent key gives false. The default for booleans is thus
  // the caller's choice and not fixed in the getter.
  EXPECT_FALSE(dialogs::GetBooleanProp(pick, 99, false));
}

// First aims setters at properties of the wrong type, then checks limits and conversions, and last
// stores suitable values. Later checks build on the state left by earlier ones.
TEST(DialogPropsTest, SettersChangeOnlyAPropertyOfTheirType) {
  dialogs::TDialogDef def;
  ValueDialog(def);
  dialogs::TDialogPropList& pick = *dialogs::GetControlProps(def, kFxPick);
  // Reads the stored record directly. The getters would give a default for a wrong type and so
  // hide a field that was changed by mistake. The key must exist, since the pointer is not
  // checked.
  auto prop = [&](uint8_t key) -> dialogs::TDialogProp& {
    return *dialogs::FindProperty(pick, key);
  };
  // Each setter aimed at a property of another type leaves it alone.
  dialogs::SetIntegerProp(pick, kFxRealKey, 9);
  dialogs::SetRealProp(pick, kFxIntKey, 9.5);
  dialogs::SetStringProp(pick, dialogs::kKeyValue, "x");
  dialogs::SetBooleanProp(pick, kFxIntKey, false);
  dialogs::SetColourProp(pick, kFxIntKey, 1);
  dialogs::SetChoiceIndex(pick, kFxIntKey, 1);
  dialogs::SetTiedItemProp(pick, dialogs::kKeyValue, {0, 1, 0});
  dialogs::SetValueProp(pick, kFxTextKey, "x", 3);
  EXPECT_EQ(prop(kFxRealKey).real, 2.5);
  EXPECT_EQ(prop(kFxIntKey).integer, 7);
  EXPECT_EQ(prop(dialogs::kKeyValue).text, "v");
  EXPECT_EQ(prop(dialogs::kKeyValue).tiedItem.b, kVxCar);
  EXPECT_EQ(prop(kFxTextKey).text, "hello");

  struct ChoiceCase {
    int32_t n;
    int32_t selected;
  };
  // 0-based indexes below the choice count; the last choice included.
  for (const ChoiceCase& c : {ChoiceCase{2, 2}, ChoiceCase{3, 2}, ChoiceCase{-1, 2},
                              ChoiceCase{0, 0}, ChoiceCase{1, 1}}) {
    // The cast turns -1 into 4294967295, so the single comparison with the choice count refuses it
    // just like 3. In both cases the earlier selection 2 remains.
    dialogs::SetChoiceIndex(pick, kFxChoiceKey, static_cast<uint32_t>(c.n));
    EXPECT_EQ(prop(kFxChoiceKey).selectedChoice, static_cast<uint32_t>(c.selected)) << c.n;
  }
  struct ColourCase {
    int32_t value;
    int32_t stored;
  };
  // The shift applies to a narrow band at the bottom of the 32-bit range: -2147483640 is stored as
  // -16777208, while -2147400000, a little further up, is stored unchanged, as are ordinary
  // colours.
  for (const ColourCase& c :
       {ColourCase{-2147483640, -2147483640 + 0x7F000000}, ColourCase{-2147400000, -2147400000},
        ColourCase{0x123456, 0x123456}}) {
    dialogs::SetColourProp(pick, kFxColourKey, c.value);
    EXPECT_EQ(prop(kFxColourKey).integer, c.stored) << c.value;
  }
  dialogs::SetValueProp(pick, dialogs::kKeyValue, std::string(300, 'w'), 12);
  EXPECT_EQ(prop(dialogs::kKeyValue).text, std::string(255, 'w'));
  EXPECT_EQ(prop(dialogs::kKeyValue).integer, 12);
  // One call writes to two places: the tied property and the value property of the same list.
  // Above, the same setter aimed at the value property's own key did nothing, so the mirror is
  // filled only by way of the tied property.
  dialogs::SetTiedItemProp(pick, kFxTiedKey, {0, kVxBoat, 0});
  EXPECT_EQ(prop(kFxTiedKey).tiedItem.b, kVxBoat);
  EXPECT_EQ(prop(dialogs::kKeyValue).tiedItem.b, kVxBoat);
  dialogs::SetStringProp(pick, kFxTextKey, "bye");
  dialogs::SetBooleanProp(pick, dialogs::kKeyVisible, false);
  dialogs::SetRealProp(pick, kFxRealKey, -1.5);
  dialogs::SetIntegerProp(pick, kFxIntKey, -3);
  EXPECT_EQ(prop(kFxTextKey).text, "bye");
  EXPECT_FALSE(prop(dialogs::kKeyVisible).boolean);
  EXPECT_EQ(prop(kFxRealKey).real, -1.5);
  EXPECT_EQ(prop(kFxIntKey).integer, -3);

  // Without a value property the tied item is stored alone.
  dialogs::TDialogPropList lone = {prop(kFxTiedKey)};
  dialogs::SetTiedItemProp(lone, kFxTiedKey, {0, kVxSize, 0});
  EXPECT_EQ(lone[0].tiedItem.b, kVxSize);
}

}  // namespace
}  // namespace kq::kb
