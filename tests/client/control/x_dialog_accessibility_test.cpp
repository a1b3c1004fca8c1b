// What a screen reader is told about a dialog window over the fake engine:
// the window is a dialog named by its caption, every field is named by the
// text box beside it or else by its item's question, radio buttons are radio
// buttons in a group named like a field, click areas say what they do, and
// pictures without a name stay out. Also how the window looks around its
// controls: one font for the window and its tabs, labels on their field's
// line, nothing cut off.
#include <QAccessible>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "client/control/dialog/new_page_control.h"
#include "client/control/dialog/x_dialog.h"
#include "client/control/windows/why_invalid_form.h"
#include "client/widgets/fonts.h"
#include "client/widgets/i_button.h"
#include "client/widgets/x_array_list.h"
#include "client/widgets/x_array_value.h"
#include "client/widgets/x_check_box.h"
#include "client/widgets/x_combo_box.h"
#include "client/widgets/x_date_edit.h"
#include "client/widgets/x_hot_spot.h"
#include "client/widgets/x_image.h"
#include "client/widgets/x_list_box.h"
#include "client/widgets/x_logical.h"
#include "client/widgets/x_numeric.h"
#include "client/widgets/x_radio_button.h"
#include "client/widgets/x_text_box.h"
#include "tests/client/client_test_env.h"
#include "tests/client/control/control_fixture.h"
#include "tests/client/control/description_records.h"

namespace bremox::testing {
namespace {

using namespace bremox::control;
using namespace bremox::widgets;

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

std::string TextBox(int id, int left, int top, int width, const std::string& text) {
  return Record(1, id, Bounds(left, top, width, 20, {{5, Quoted(text)}}));
}

std::string DialogRecord(int height) {
  return Record(0, 0,
                {{0, "10"},
                 {1, "10"},
                 {2, "410"},
                 {3, std::to_string(10 + height)},
                 {4, "1"},
                 {5, "\"Choose\""}});
}

QAccessibleInterface* Accessible(QObject* object) {
  return QAccessible::queryAccessibleInterface(object);
}

class DialogAccessibilityTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    host.resize(640, 480);
    host.show();
    FakeModel& m = model();
    m.itemTypes = {{"Colour", 1}, {"Size", 1},     {"Finish", 1}, {"Extras", 2},
                   {"Length", 3}, {"Delivery", 4}, {"Brakes", 1}};
    for (const char* item : {"Colour", "Size", "Finish"}) {
      m.logicalValues[item] = "A,Alpha,B,Beta";
      m.validValues[item] = "\"A\",\"B\"";
      m.values[item] = "\"A\"";
    }
    m.logicalValues["Extras"] = "Bell,Bell,Lamp,Lamp";
    m.validValues["Extras"] = "\"Bell\",\"Lamp\"";
    m.values["Extras"] = "\"Bell\"";
    m.logicalValues["Brakes"] = "Rim,Rim brakes,Disc,Disc brakes";
    m.validValues["Brakes"] = "\"Rim\",\"Disc\"";
    m.values["Brakes"] = "\"Disc\"";
    m.values["Length"] = "\"2.5\"";
    m.values["Delivery"] = "\"\"";
    m.validStates["Delivery"] = true;
    // The finish has no text box beside it: its question names it.
    m.uscProps[{"Finish", "questionTextProp"}] = "description";
    m.uscProps[{"Finish", "description"}] = "Which finish?";
  }
  void TearDown() override {
    delete dialog;
    ControlTest::TearDown();
  }
  TXDialog* Open(const std::vector<std::string>& records, int height = 300) {
    std::string description = DialogRecord(height);
    for (const std::string& r : records) description += "," + r;
    model().dialogs["D"] = {description, ""};
    dialog = new TXDialog(&host, false, Path("plan.kqa"), "", kModeNormal, "D1", "D",
                          ServerLink::CreateByProgId());
    ProcessEvents();
    return dialog;
  }
  template <typename T>
  T* Find(int id) {
    return qobject_cast<T*>(dialog->FindControlById(id));
  }

  QWidget host;
  TXDialog* dialog = nullptr;
};

// Every kind of field, each with what names it.
const std::vector<std::string> kEveryKind = {
    TextBox(1, 10, 10, 100, "Colour of the frame"),
    Record(3, 2, Bounds(120, 10, 150, 80, {{18, "\"Colour\""}, {20, "0"}})),
    TextBox(3, 10, 100, 80, "Size"),
    Record(3, 4, Bounds(10, 122, 120, 80, {{18, "\"Size\""}, {20, "1"}})),
    Record(3, 5, Bounds(290, 10, 100, 60, {{18, "\"Finish\""}, {20, "0"}})),
    TextBox(6, 150, 122, 80, "Length (m)"),
    Record(4, 7, Bounds(240, 120, 60, 24, {{18, "\"Length\""}, {20, "0"}})),
    TextBox(8, 150, 162, 80, "Delivery date"),
    Record(5, 9, Bounds(240, 160, 100, 24, {{18, "\"Delivery\""}})),
    TextBox(10, 10, 212, 60, "Brakes"),
    Record(10, 11,
           Bounds(80, 210, 100, 20, {{5, "\"Rim brakes\""}, {18, "\"Brakes\""}, {26, "\"Rim\""}})),
    Record(
        10, 12,
        Bounds(80, 230, 100, 20, {{5, "\"Disc brakes\""}, {18, "\"Brakes\""}, {26, "\"Disc\""}})),
    Record(14, 13, Bounds(200, 210, 40, 40, {{20, "1"}})),
    Record(2, 14, Bounds(250, 210, 40, 30, {{15, "\"missing.bmp\""}})),
    Record(6, 15, Bounds(320, 240, 70, 24, {{5, "\"OK\""}, {20, "0"}})),
};

TEST_F(DialogAccessibilityTest, EveryKindOfControlHasItsRoleAndName) {
  Open(kEveryKind);
  ASSERT_EQ(dialog->descriptionError(), "");
  // What a reader hears: the role, the name, and the label the field is
  // labelled by where the platform's interface reports one (item views name
  // themselves only). A drop-down is named by its label, as every field is;
  // its current value is its value.
  struct Case {
    const char* what;
    std::function<QWidget*()> part;
    QAccessible::Role role;
    const char* name;
    const char* labelledBy;
  };
  const Case cases[] = {
      {"the window", [&] { return static_cast<QWidget*>(dialog); }, QAccessible::Dialog, "Choose",
       ""},
      {"a list beside its label", [&] { return static_cast<QWidget*>(Find<TXLogical>(2)->list()); },
       QAccessible::List, "Colour of the frame", ""},
      {"a drop-down under its label",
       [&] { return static_cast<QWidget*>(Find<TXLogical>(4)->combo()); }, QAccessible::ComboBox,
       "Size", "Size"},
      {"a list without a label: its question",
       [&] { return static_cast<QWidget*>(Find<TXLogical>(5)->list()); }, QAccessible::List,
       "Which finish?", ""},
      {"a number", [&] { return static_cast<QWidget*>(Find<TXNumeric>(7)->edit()); },
       QAccessible::EditableText, "Length (m)", "Length (m)"},
      {"a date", [&] { return static_cast<QWidget*>(Find<TXDateEdit>(9)); },
       QAccessible::EditableText, "Delivery date", "Delivery date"},
      {"a text box", [&] { return static_cast<QWidget*>(Find<TXTextBox>(6)); },
       QAccessible::StaticText, "Length (m)", ""},
      {"a radio button", [&] { return static_cast<QWidget*>(Find<TXRadioButton>(11)); },
       QAccessible::RadioButton, "Rim brakes", ""},
      {"a click area: what it does", [&] { return static_cast<QWidget*>(Find<TIButton>(13)); },
       QAccessible::Button, "Back", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QWidget* part = c.part();
    ASSERT_NE(part, nullptr);
    QAccessibleInterface* a = Accessible(part);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), c.role);
    EXPECT_EQ(a->text(QAccessible::Name).toStdString(), c.name);
    std::vector<std::string> labels;
    for (const auto& [other, relation] : a->relations(QAccessible::Label))
      labels.push_back(other->text(QAccessible::Name).toStdString());
    if (*c.labelledBy) EXPECT_EQ(labels, std::vector<std::string>{c.labelledBy});
  }
  // The drop-down's own name is its label's too; its choice is its value.
  EXPECT_EQ(Find<TXLogical>(4)->combo()->accessibleName().toStdString(), "Size");
  EXPECT_EQ(Accessible(Find<TXLogical>(4)->combo())->text(QAccessible::Value).toStdString(),
            "Alpha");
  // The text box is heard once, not again through the label that draws it,
  // and it labels its field.
  QAccessibleInterface* box = Accessible(Find<TXTextBox>(6));
  EXPECT_EQ(box->childCount(), 0);
  const auto labelled = box->relations(QAccessible::Labelled);
  ASSERT_EQ(labelled.size(), 1);
  EXPECT_EQ(labelled.front().first->object(), Find<TXNumeric>(7)->edit());
  // A label is its field's buddy.
  EXPECT_EQ(Find<TXTextBox>(1)->label()->buddy(), Find<TXLogical>(2)->list());
  EXPECT_EQ(Find<TXTextBox>(6)->label()->buddy(), Find<TXNumeric>(7)->edit());
  SaveScreenshot(dialog, "dialog_every_kind_named");
}

TEST_F(DialogAccessibilityTest, RadioButtonsOfAnItemSitInOneNamedGroup) {
  Open(kEveryKind);
  TXRadioButton* rim = Find<TXRadioButton>(11);
  TXRadioButton* disc = Find<TXRadioButton>(12);
  ASSERT_TRUE(rim && disc);
  QAccessibleInterface* group = Accessible(rim)->parent();
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->role(), QAccessible::Grouping);
  EXPECT_EQ(group->text(QAccessible::Name).toStdString(), "Brakes");
  ASSERT_EQ(group->childCount(), 2);
  EXPECT_EQ(group->child(0)->object(), rim);
  EXPECT_EQ(group->child(1)->object(), disc);
  EXPECT_EQ(group->indexOfChild(Accessible(disc)), 1);
  EXPECT_EQ(Accessible(disc)->parent(), group);
  // The group stands in the page's children where its buttons would.
  QAccessibleInterface* body = group->parent();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->object(), dialog->body());
  EXPECT_GE(body->indexOfChild(group), 0);
  EXPECT_EQ(body->child(body->indexOfChild(group)), group);
  // Checked as the server's selection says, and checkable both.
  EXPECT_TRUE(Accessible(disc)->state().checked);
  EXPECT_FALSE(Accessible(rim)->state().checked);
  EXPECT_TRUE(Accessible(rim)->state().checkable);
  model().values["Brakes"] = "\"Rim\"";
  dialog->RecheckDialog();
  EXPECT_TRUE(Accessible(rim)->state().checked);
  EXPECT_FALSE(Accessible(disc)->state().checked);
}

TEST_F(DialogAccessibilityTest, APictureWithoutANameIsLeftOut) {
  Open(kEveryKind);
  TXImage* picture = Find<TXImage>(14);
  ASSERT_NE(picture, nullptr);
  QAccessibleInterface* body = Accessible(dialog->body());
  std::vector<QObject*> shown;
  for (int i = 0; i < body->childCount(); ++i) shown.push_back(body->child(i)->object());
  EXPECT_EQ(std::count(shown.begin(), shown.end(), picture), 0);
  // Everything else is there: the list, the labels, the buttons.
  EXPECT_EQ(std::count(shown.begin(), shown.end(), Find<TXLogical>(2)->list()), 1);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), Find<TIButton>(13)), 1);
  // Named, it is a picture like any other.
  picture->setAccessibleName("Frame colours");
  EXPECT_EQ(Accessible(picture)->role(), QAccessible::Graphic);
  shown.clear();
  for (int i = 0; i < body->childCount(); ++i) shown.push_back(body->child(i)->object());
  EXPECT_EQ(std::count(shown.begin(), shown.end(), picture), 1);
}

TEST_F(DialogAccessibilityTest, LabelsStandOnTheLineOfTheirField) {
  Open(kEveryKind);
  host.resize(640, 480);
  QTest::qWait(0);
  // The text of a label beside a one-line field is centred as the field
  // centres its own text; a label above its field stays where it was put.
  struct Case {
    int label;
    std::function<QWidget*()> field;
  };
  const Case beside[] = {
      {6, [&] { return static_cast<QWidget*>(Find<TXNumeric>(7)->edit()); }},
      {8, [&] { return static_cast<QWidget*>(Find<TXDateEdit>(9)); }},
      {10, [&] { return static_cast<QWidget*>(Find<TXRadioButton>(11)); }},
  };
  for (const Case& c : beside) {
    SCOPED_TRACE(c.label);
    TXTextBox* box = Find<TXTextBox>(c.label);
    QWidget* field = c.field();
    const QLabel* label = box->label();
    const int textMiddle = box->y() + label->y() + label->contentsRect().top() +
                           QFontMetrics(label->font()).height() / 2;
    // On the label's page: a number's edit stands inside its widget.
    const int fieldMiddle =
        field->mapTo(box->parentWidget(), QPoint(0, 0)).y() + field->height() / 2;
    EXPECT_LE(std::abs(textMiddle - fieldMiddle), 1) << textMiddle << " " << fieldMiddle;
  }
  EXPECT_EQ(Find<TXTextBox>(3)->label()->contentsRect().top(), 0);
}

TEST_F(DialogAccessibilityTest, OneFontForTheWindowAndItsTabsAndTheRecordsOwnElsewhere) {
  Open({Record(16, 20, Bounds(10, 10, 300, 150, {{66, "2"}})) + ",67,1,68,\"One\",67,2,68,\"Two\"",
        Record(5, 9,
               Bounds(20, 180, 100, 24,
                      {{18, "\"Delivery\""}, {13, "-15,0,0,0,0,\"Times New Roman\""}})),
        Record(6, 15, Bounds(320, 240, 70, 24, {{5, "\"OK\""}, {20, "0"}}))});
  const QFont standard = DefaultDialogFont();
  ASSERT_EQ(dialog->pageControls().size(), 1u);
  for (const QWidget* w : {static_cast<const QWidget*>(dialog),
                           static_cast<const QWidget*>(dialog->pageControls()[0]->tabBar()),
                           static_cast<const QWidget*>(dialog->okButton())}) {
    SCOPED_TRACE(w->metaObject()->className());
    EXPECT_EQ(w->font().family(), standard.family());
    EXPECT_EQ(w->font().pixelSize(), standard.pixelSize());
  }
  EXPECT_EQ(Find<TXDateEdit>(9)->font().family(), "Liberation Serif");
  EXPECT_EQ(Find<TXDateEdit>(9)->font().pixelSize(), 15);
  // The tab control is named by its pages.
  EXPECT_EQ(Accessible(dialog->pageControls()[0])->text(QAccessible::Name).toStdString(),
            "One, Two");
  SaveScreenshot(dialog, "dialog_one_font");
}

std::string ListRecord(int id, const char* item, int left, int top, const Pairs& more = {}) {
  Pairs p = Bounds(left, top, 120, 60, {{18, std::string("\"") + item + "\""}, {20, "0"}});
  p.insert(p.end(), more.begin(), more.end());
  return Record(3, id, p);
}

// A list says whether it takes one value or several; an answer that must be
// given says so.
TEST_F(DialogAccessibilityTest, ListsSayHowManyValuesTheyTakeAndWhetherTheyAreRequired) {
  Open({ListRecord(1, "Colour", 10, 10), ListRecord(2, "Extras", 140, 10),
        ListRecord(3, "Size", 10, 100, {{19, "1"}}),
        Record(4, 4, Bounds(140, 100, 60, 24, {{18, "\"Length\""}, {19, "1"}, {20, "0"}})),
        Record(4, 5, Bounds(140, 140, 60, 24, {{18, "\"Length\""}, {20, "0"}}))});
  struct Case {
    const char* what;
    QWidget* field;
    bool multiSelectable;
    const char* description;
  };
  const Case cases[] = {
      {"a single choice", Find<TXLogical>(1)->list(), false, ""},
      {"a multiple choice", Find<TXLogical>(2)->list(), true, ""},
      {"an obligatory single choice", Find<TXLogical>(3)->list(), false, "required"},
      {"an obligatory number", Find<TXNumeric>(4)->edit(), false, "required"},
      {"a number that may stay blank", Find<TXNumeric>(5)->edit(), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QAccessibleInterface* a = Accessible(c.field);
    ASSERT_NE(a, nullptr);
    // A list's values say it, as a reader asks them.
    if (a->role() == QAccessible::List) {
      ASSERT_GT(a->childCount(), 0);
      EXPECT_EQ(a->child(0)->state().multiSelectable, c.multiSelectable);
    }
    EXPECT_EQ(a->text(QAccessible::Description).toStdString(), c.description);
  }
  // A single choice still holds one value only, whatever is clicked.
  TXListBox* colour = Find<TXLogical>(1)->list();
  colour->ClickRow(1);
  EXPECT_EQ(colour->selectionModel()->selectedIndexes().size(), 1);
}

// A refresh names each field anew only when something changed, and then
// as a dialog just opened would: a hidden label gives way to the item, a
// label shown again names its field again, a label's new text names its
// field, a label moved away from its field no longer does, and a required
// mark follows the object's flags. Steps in order, each with what a reader
// then hears.
TEST_F(DialogAccessibilityTest, NamesAndRequiredMarksFollowEachRefresh) {
  // A check box whose caption expands to nothing is named by its label.
  model().itemTypes["Gift"] = 5;
  model().attributeValues["Gift"] = "\"Yes\",\"No\"";
  model().values["Gift"] = "\"No\"";
  model().expansions["{Wrap}"] = "";
  model().expansions["{Frame}"] = "Colour of the frame";
  Open({TextBox(1, 10, 10, 100, "{Frame}"),
        Record(3, 2, Bounds(120, 10, 150, 80, {{18, "\"Colour\""}, {20, "0"}})),
        Record(3, 5, Bounds(290, 10, 100, 60, {{18, "\"Finish\""}, {20, "0"}})),
        TextBox(10, 10, 212, 60, "Brake kind"),
        Record(
            10, 11,
            Bounds(80, 210, 100, 20, {{5, "\"Rim brakes\""}, {18, "\"Brakes\""}, {26, "\"Rim\""}})),
        Record(10, 12,
               Bounds(80, 230, 100, 20,
                      {{5, "\"Disc brakes\""}, {18, "\"Brakes\""}, {26, "\"Disc\""}})),
        TextBox(20, 10, 260, 70, "Wrapping:"),
        Record(9, 21, Bounds(90, 260, 120, 20, {{5, "\"{Wrap}\""}, {18, "\"Gift\""}}))});
  QWidget* colour = Find<TXLogical>(2)->list();
  QWidget* wrap = Find<TXCheckBox>(21);
  ASSERT_NE(wrap, nullptr);
  QWidget* finish = Find<TXLogical>(5)->list();
  auto* colourLabel = Find<TXTextBox>(1);
  auto* brakesLabel = Find<TXTextBox>(10);
  ASSERT_TRUE(colour && finish && colourLabel && brakesLabel);
  struct Step {
    const char* what;
    std::function<void()> change;
    const char *colourName, *colourDescription, *finishName, *brakesName;
    const char* wrapName = "Wrapping:";  // the box's caption, else its label
  };
  const Step steps[] = {
      {"as opened", [] {}, "Colour of the frame", "", "Which finish?", "Brake kind"},
      {"nothing changed", [] {}, "Colour of the frame", "", "Which finish?", "Brake kind"},
      {"the labels hidden", [&] { colourLabel->hide(), brakesLabel->hide(); }, "Colour", "",
       "Which finish?", "Brakes"},
      {"the labels shown again", [&] { colourLabel->show(), brakesLabel->show(); },
       "Colour of the frame", "", "Which finish?", "Brake kind"},
      {"Colour made obligatory",
       [&] {
         model().uscData[{"Colour", 8}] = "T,T,F,T,T,T";
       },
       "Colour of the frame", "required", "Which finish?", "Brake kind"},
      {"and let blank again",
       [&] {
         model().uscData[{"Colour", 8}] = "T,T,T,T,T,T";
       },
       "Colour of the frame", "", "Which finish?", "Brake kind"},
      {"the box's caption expands to a text", [&] { model().expansions["{Wrap}"] = "Gift wrap"; },
       "Colour of the frame", "", "Which finish?", "Brake kind", "Gift wrap"},
      {"and to nothing again", [&] { model().expansions["{Wrap}"] = ""; }, "Colour of the frame",
       "", "Which finish?", "Brake kind"},
      {"the label says another text", [&] { model().expansions["{Frame}"] = "Frame colour"; },
       "Frame colour", "", "Which finish?", "Brake kind"},
      {"the label moved away", [&] { colourLabel->move(400, 300); }, "Colour", "", "Which finish?",
       "Brake kind"},
      {"and back", [&] { colourLabel->move(10, 10); }, "Frame colour", "", "Which finish?",
       "Brake kind"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    dialog->RecheckDialog();
    EXPECT_EQ(colour->accessibleName().toStdString(), step.colourName);
    EXPECT_EQ(Accessible(colour)->text(QAccessible::Description).toStdString(),
              step.colourDescription);
    EXPECT_EQ(finish->accessibleName().toStdString(), step.finishName);
    QAccessibleInterface* group = Accessible(Find<TXRadioButton>(11))->parent();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->text(QAccessible::Name).toStdString(), step.brakesName);
    EXPECT_EQ(wrap->accessibleName().toStdString(), step.wrapName);
  }
}

// The accessible objects Qt makes, by class name, while a test counts them:
// Qt asks the factories only for an object that has none yet.
std::map<QString, int>* madeObjects = nullptr;

QAccessibleInterface* CountingFactory(const QString& className, QObject*) {
  if (madeObjects) ++(*madeObjects)[className];
  return nullptr;
}

// Without a reader, building and showing a dialog makes no accessible object
// for the inside of its lists (their scroll bars): a list is enabled once,
// not disabled while it is made and enabled again. A reader that asks later
// still finds each list, named, with its values.
TEST_F(DialogAccessibilityTest, NoAccessibleObjectsForTheInsideOfListsUntilAReaderAsks) {
  ASSERT_FALSE(QAccessible::isActive());
  std::map<QString, int> made;
  madeObjects = &made;
  QAccessible::installFactory(&CountingFactory);
  Open({ListRecord(1, "Colour", 10, 10), ListRecord(2, "Extras", 140, 10),
        ListRecord(3, "Size", 10, 100, {{19, "1"}})});
  QAccessible::removeFactory(&CountingFactory);
  madeObjects = nullptr;
  EXPECT_EQ(made[QStringLiteral("QScrollBar")], 0);
  for (int id : {1, 2, 3}) {
    TXListBox* list = Find<TXLogical>(id)->list();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isEnabled());
    QAccessibleInterface* a = Accessible(list);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::List);
    EXPECT_FALSE(a->text(QAccessible::Name).isEmpty());
    EXPECT_GT(a->childCount(), 0);
  }
}

// Mnemonic marks are not heard: "&Name" is "Name", "&&" one "&".
TEST_F(DialogAccessibilityTest, NamesAreHeardWithoutMnemonicMarks) {
  Open({TextBox(1, 10, 10, 100, "&Length (m)"),
        Record(4, 2, Bounds(120, 10, 60, 24, {{18, "\"Length\""}, {20, "0"}})),
        TextBox(3, 10, 50, 100, "Bells && lamps"), ListRecord(4, "Extras", 120, 50),
        Record(10, 5,
               Bounds(10, 130, 100, 20,
                      {{5, "\"&Rim brakes\""}, {18, "\"Brakes\""}, {26, "\"Rim\""}})),
        Record(9, 6, Bounds(10, 160, 150, 20, {{5, "\"&Express\""}, {18, "\"Colour\""}})),
        Record(16, 7, Bounds(200, 130, 200, 150, {{66, "2"}})) +
            ",67,1,68,\"&One\",67,2,68,\"A && B\""});
  ASSERT_EQ(dialog->pageControls().size(), 1u);
  QAccessibleInterface* tabs = Accessible(dialog->pageControls()[0]->tabBar());
  ASSERT_NE(tabs, nullptr);
  ASSERT_EQ(tabs->childCount(), 2);
  struct Case {
    const char* what;
    QAccessibleInterface* heard;
    const char* name;
  };
  const Case cases[] = {
      {"a field by its label", Accessible(Find<TXNumeric>(2)->edit()), "Length (m)"},
      {"the label", Accessible(Find<TXTextBox>(1)), "Length (m)"},
      {"a doubled mark", Accessible(Find<TXLogical>(4)->list()), "Bells & lamps"},
      {"its label", Accessible(Find<TXTextBox>(3)), "Bells & lamps"},
      {"a radio button", Accessible(Find<TXRadioButton>(5)), "Rim brakes"},
      {"a check box", Accessible(Find<QWidget>(6)), "Express"},
      {"a page tab", tabs->child(0), "One"},
      {"a page tab with a doubled mark", tabs->child(1), "A & B"},
      {"the tab control", Accessible(dialog->pageControls()[0]), "One, A & B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.heard, nullptr);
    EXPECT_EQ(c.heard->text(QAccessible::Name).toStdString(), c.name);
  }
}

// A control is named by its label whatever it holds: its answer is its
// value, read apart. A value the engine rules out is described "invalid"
// wherever it stands (a list's entry, a hot spot, a radio button), and a
// masked cell is a password field, as a reader must say it.
TEST_F(DialogAccessibilityTest, TheLabelNamesTheChoiceIsTheValueAndInvalidIsSaidAlike) {
  FakeModel& m = model();
  m.itemTypes["Shade"] = 1;
  m.logicalValues["Shade"] = "Pale,Pale grey,Deep,Deep blue";
  m.validValues["Shade"] = "\"Pale\"";
  m.values["Shade"] = "\"\"";
  m.validValues["Brakes"] = "\"Rim\"";
  m.values["Brakes"] = "\"Rim\"";
  m.itemTypes["Names"] = 12;
  m.values["Names[1;2]"] = "\"Anna\"";
  m.itemTypes["Rows"] = 12;
  m.values["Rows[1,1]"] = "\"Oak\"";
  m.values["Rows[2,1]"] = "\"Ash\"";
  m.values["Picked"] = "\"\"";
  Open({TextBox(1, 10, 10, 80, "Size"),
        Record(3, 2, Bounds(100, 10, 120, 24, {{18, "\"Size\""}, {20, "1"}})),
        ListRecord(3, "Shade", 240, 10),
        Record(8, 4,
               With(PictureBounds(10, 100, 40, 40), {{7, "-1"}, {18, "Shade"}, {26, "\"Pale\""}})),
        Record(8, 5,
               With(PictureBounds(50, 100, 40, 40), {{7, "-1"}, {18, "Shade"}, {26, "\"Deep\""}})),
        TextBox(6, 10, 160, 60, "Brakes"),
        Record(
            10, 7,
            Bounds(80, 160, 100, 20, {{5, "\"Rim brakes\""}, {18, "\"Brakes\""}, {26, "\"Rim\""}})),
        Record(10, 8,
               Bounds(80, 180, 100, 20,
                      {{5, "\"Disc brakes\""}, {18, "\"Brakes\""}, {26, "\"Disc\""}})),
        TextBox(9, 10, 220, 80, "Password"),
        Record(7, 10,
               Bounds(100, 220, 100, 24, {{18, "\"Names\""}, {24, "1"}, {25, "2"}, {69, "1"}})),
        Record(11, 11,
               Bounds(240, 100, 120, 24, {{18, "\"Rows\""}, {20, "1"}, {27, "\"Picked\""}}))});
  ASSERT_EQ(dialog->descriptionError(), "");
  dialog->show();
  QTest::qWait(0);

  // The drop-down after a choice, and the array list's drop-down after one.
  auto* size = qobject_cast<TXComboBox*>(Find<TXLogical>(2)->combo());
  ASSERT_NE(size, nullptr);
  size->ChooseRow(1);
  QComboBox* rows = Find<TXArrayList>(11)->combo();
  ASSERT_NE(rows, nullptr);
  ASSERT_GE(rows->count(), 2);
  rows->setCurrentIndex(1);
  struct Named {
    const char* what;
    QWidget* field;
    const char *name, *value;
  };
  const Named named[] = {{"a drop-down", size, "Size", "Beta"},
                         {"an array list's drop-down", rows, "Rows", "Ash"}};
  for (const Named& c : named) {
    SCOPED_TRACE(c.what);
    QAccessibleInterface* a = Accessible(c.field);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::ComboBox);
    EXPECT_EQ(a->text(QAccessible::Name).toStdString(), c.name);
    EXPECT_EQ(a->text(QAccessible::Value).toStdString(), c.value);
    // Still a drop-down a reader can open, holding its list, whose entry of
    // the choice is the one selected, the list never opened.
    ASSERT_EQ(a->childCount(), 1);
    QAccessibleInterface* list = a->child(0);
    ASSERT_NE(list, nullptr);
    std::vector<std::string> selected;
    for (int i = 0; i < list->childCount(); ++i)
      if (list->child(i)->state().selected)
        selected.push_back(list->child(i)->text(QAccessible::Name).toStdString());
    EXPECT_EQ(selected, std::vector<std::string>{c.value});
    ASSERT_NE(a->actionInterface(), nullptr);
    EXPECT_TRUE(
        a->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
  }

  // Invalid, said alike: the list's entry, the hot spot and the radio button
  // of a value the engine rules out; the valid ones say nothing of it.
  QAccessibleInterface* list = Accessible(Find<TXLogical>(3)->list());
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->childCount(), 2);
  const std::string saidByTheList = list->child(1)->text(QAccessible::Description).toStdString();
  EXPECT_EQ(saidByTheList, "invalid");
  struct Said {
    const char* what;
    QWidget* choice;
    const char* description;
  };
  const Said said[] = {{"a valid hot spot", Find<TXHotSpot>(4), ""},
                       {"an invalid hot spot", Find<TXHotSpot>(5), "invalid"},
                       {"a valid radio button", Find<TXRadioButton>(7), ""},
                       {"an invalid radio button", Find<TXRadioButton>(8), "invalid"}};
  for (const Said& c : said) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.choice, nullptr);
    QAccessibleInterface* a = Accessible(c.choice);
    EXPECT_EQ(a->role(), QAccessible::RadioButton);
    EXPECT_EQ(a->text(QAccessible::Description).toStdString(), c.description);
  }

  // The masked cell: a password field named by its label, its text unheard.
  auto* cell = Find<TXArrayValue>(10);
  ASSERT_NE(cell, nullptr);
  ASSERT_NE(cell->edit(), nullptr);
  QAccessibleInterface* password = Accessible(cell->edit());
  ASSERT_NE(password, nullptr);
  EXPECT_EQ(password->role(), QAccessible::EditableText);
  EXPECT_TRUE(password->state().passwordEdit);
  EXPECT_EQ(password->text(QAccessible::Name).toStdString(), "Password");
  EXPECT_NE(password->text(QAccessible::Value).toStdString(), "Anna");
  SaveScreenshot(dialog, "dialog_names_values_invalid");
}

// The current page's tab is selected; it is focused only while the tab bar
// holds the focus, never beside a focused list.
TEST_F(DialogAccessibilityTest, APageTabIsFocusedOnlyWithItsTabBar) {
  host.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
  Open({Record(16, 7, Bounds(10, 10, 300, 200, {{66, "2"}})) + ",67,1,68,\"One\",67,2,68,\"Two\"",
        ListRecord(1, "Colour", 20, 20, {{7, "0"}, {43, "1"}})});
  ASSERT_EQ(dialog->pageControls().size(), 1u);
  QTabBar* bar = dialog->pageControls()[0]->tabBar();
  QAccessibleInterface* tabs = Accessible(bar);
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->role(), QAccessible::PageTabList);
  EXPECT_EQ(tabs->text(QAccessible::Name).toStdString(), "One");
  QAccessibleInterface* first = tabs->child(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->role(), QAccessible::PageTab);
  EXPECT_EQ(tabs->indexOfChild(first), 0);
  EXPECT_EQ(first->parent(), tabs);
  TXListBox* list = Find<TXLogical>(1)->list();
  list->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(list->hasFocus());
  EXPECT_TRUE(first->state().selected);
  EXPECT_FALSE(first->state().focused);
  EXPECT_TRUE(Accessible(list)->state().focused);
  bar->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(bar->hasFocus());
  EXPECT_TRUE(first->state().focused);
  EXPECT_FALSE(tabs->child(1)->state().focused);
  EXPECT_EQ(tabs->focusChild(), first);
  // A reader may turn the page.
  tabs->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(bar->currentIndex(), 1);
  EXPECT_TRUE(tabs->child(1)->state().focused);
}

// The caption bar draws the style's title bar: the palette's active title
// colour, the caption, and a close box that closes the dialog.
TEST_F(DialogAccessibilityTest, TheCaptionBarIsTheStylesTitleBar) {
  Open({Record(6, 15, Bounds(320, 240, 70, 24, {{5, "\"OK\""}, {20, "0"}}))});
  dialog->show();
  QTest::qWait(0);
  auto* bar = dialog->findChild<QWidget*>("CaptionBar");
  ASSERT_NE(bar, nullptr);
  auto* close = bar->findChild<QAbstractButton*>("CloseButton");
  ASSERT_NE(close, nullptr);
  // No "X" of text: the close box is the style's.
  EXPECT_TRUE(close->text().isEmpty());
  EXPECT_EQ(Accessible(close)->text(QAccessible::Name).toStdString(), "Close");
  EXPECT_EQ(Accessible(close)->role(), QAccessible::Button);
  const QImage shown = bar->grab().toImage();
  // Most of the bar is in the palette's active highlight (its gradient).
  const QColor title = bar->palette().color(QPalette::Active, QPalette::Highlight);
  int near = 0;
  for (int x = 0; x < shown.width(); ++x) {
    const QColor c = shown.pixelColor(x, shown.height() / 2);
    near += std::abs(c.red() - title.red()) + std::abs(c.green() - title.green()) +
                std::abs(c.blue() - title.blue()) <
            60;
  }
  EXPECT_GT(near, shown.width() / 2);
  // The close box draws something of its own where it stands.
  const QRect box = close->geometry();
  ASSERT_TRUE(bar->rect().contains(box));
  int marked = 0;
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x) {
      const QColor c = shown.pixelColor(x, y);
      marked += std::abs(c.red() - title.red()) + std::abs(c.green() - title.green()) +
                    std::abs(c.blue() - title.blue()) >
                120;
    }
  EXPECT_GT(marked, 8);
  SaveScreenshot(dialog, "dialog_caption_bar");
  // Its click is the window's close: the close query asks first.
  notifier.answers = {kq::platform::IDNO};
  close->click();
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].text, "Close application?");
  EXPECT_FALSE(dialog->exitHandedOver());
}

TEST_F(DialogAccessibilityTest, AControlBeyondTheDescribedHeightStillShowsWhole) {
  // 100 high, an OK button from 70 to 94: the caption bar leaves less.
  Open({Record(6, 15, Bounds(300, 70, 70, 25, {{5, "\"OK\""}, {20, "0"}}))}, 100);
  dialog->show();
  QTest::qWait(0);
  QWidget* ok = dialog->okButton();
  ASSERT_NE(ok, nullptr);
  EXPECT_TRUE(dialog->body()->rect().contains(ok->geometry())) << dialog->body()->height();
  SaveScreenshot(dialog, "dialog_grown_to_fit");
}

TEST_F(DialogAccessibilityTest, TheWhyInvalidWindowShowsItsColumnsWholeAndOnlyCloses) {
  const std::string longItem = "What kind of bicycle do you want to ride?";
  TFrmWhyInvalid form(nullptr, longItem + "\",\"City or Racing\n\r", longItem + "\",\"Mountain\n\r",
                      "Brakes - Coaster brake");
  form.show();
  QTableWidget* grid = form.grid();
  const int needed = grid->fontMetrics().horizontalAdvance(QString::fromStdString(longItem));
  EXPECT_GE(grid->columnWidth(0), needed);
  int total = 0;
  for (int c = 0; c < 3; ++c) total += grid->columnWidth(c);
  EXPECT_GE(grid->viewport()->width(), total);
  const Qt::WindowFlags flags = form.windowFlags();
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_EQ(Accessible(&form)->role(), QAccessible::Dialog);
  EXPECT_EQ(Accessible(&form)->text(QAccessible::Name).toStdString(),
            "Why Invalid: Brakes - Coaster brake");
  SaveScreenshot(&form, "why_invalid_long_item");
}

}  // namespace
}  // namespace bremox::testing
