// What a screen reader hears in each dialog of the example against the real
// engine: the dialog by its caption, every field by its label, radio buttons
// and hot spots as radio buttons in a named group, and nothing that takes the
// focus without a name.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QScrollArea>
#include <algorithm>
#include <string>
#include <vector>

#include "client/control/dialog/x_dialog.h"
#include "client/control/run/active_kq_client.h"
#include "client/widgets/x_combo_box.h"
#include "client/widgets/x_hot_spot.h"
#include "client/widgets/x_list_box.h"
#include "client/widgets/x_logical.h"
#include "tests/client/client_test_env.h"
#include "tests/client/end_to_end/engine_test.h"
#include "tests/support/example_app.h"
#include "tests/support/kinds_app.h"

namespace bremox::control {
namespace {

// One thing a reader meets: its role and its name, or, with `labelled`, the
// name of the label it is labelled by.
struct Heard {
  QAccessible::Role role;
  std::string name;
  bool labelled = false;
  bool operator==(const Heard&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Heard& h) {
  return out << "role " << h.role << (h.labelled ? " labelled by " : " named ") << h.name;
}

void Listen(QAccessibleInterface* a, std::vector<Heard>& heard,
            std::vector<std::string>& unnamedFocusable) {
  if (!a || !a->isValid()) return;
  const std::string name = a->text(QAccessible::Name).toStdString();
  heard.push_back({a->role(), name});
  bool labelled = false;
  for (const auto& [label, relation] : a->relations(QAccessible::Label)) {
    heard.push_back({a->role(), label->text(QAccessible::Name).toStdString(), true});
    labelled = true;
  }
  if (a->state().focusable && name.empty() && !labelled)
    unnamedFocusable.push_back(std::to_string(a->role()) + " " +
                               (a->object() ? a->object()->metaObject()->className() : "?"));
  for (int i = 0; i < a->childCount(); ++i) Listen(a->child(i), heard, unnamedFocusable);
}

class AccessibilityEngineTest : public EngineTest {};

TEST_F(AccessibilityEngineTest, EachDialogOfTheExampleIsHeardByItsLabels) {
  using R = QAccessible::Role;
  const struct Case {
    const char* agenda;
    const char* dialog;
    std::vector<Heard> expected;
  } cases[] = {
      {"@DO Frame\r\n",
       "Frame",
       {{R::Dialog, "Frame"},
        {R::List, "Choose your frame"},
        {R::ComboBox, "Wheels", true},
        {R::Grouping, "Brakes"},
        {R::RadioButton, "Rim brakes"},
        {R::RadioButton, "Disc brakes"},
        {R::RadioButton, "Coaster brake"},
        {R::EditableText, "Frame size (cm)"},
        {R::EditableText, "Frame size (cm)", true},
        {R::CheckBox, "Electric"}}},
      {"@ASSIGN BikeType = 'Racing'\r\n@ASSIGN FrameColour = 'Red'\r\n@DO Look\r\n",
       "Look",
       {{R::Dialog, "Look"},
        {R::Grouping, "Choose the colour of the frame"},
        {R::RadioButton, "Red"},
        {R::RadioButton, "Green"},
        {R::RadioButton, "Blue"},
        {R::RadioButton, "Black"},
        {R::Button, "OK"}}},
      {"@DO Delivery\r\n",
       "Delivery",
       {{R::Dialog, "Delivery"},
        {R::EditableText, "Distance (km)"},
        {R::CheckBox, "Gift wrapping"},
        {R::EditableText, "Frame to try (cm)"}}},
      {"@DO When\r\n",
       "When",
       {{R::Dialog, "When"},
        {R::EditableText, "Delivery date"},
        {R::EditableText, "Delivery date", true},
        {R::Button, "Up"},
        {R::Button, "Down"}}},
      {"@DO Parts\r\n",
       "Parts",
       {{R::Dialog, "Parts"}, {R::Table, "Choose one component to upgrade"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog);
    std::string file = dir.path().toStdString() + "/" + c.dialog + ".kqa";
    ASSERT_TRUE(kq::testing::ExampleApplication(c.agenda).WriteFile(file));
    TActiveKqClient control;
    control.resize(800, 600);
    control.SetFileName(file);
    control.show();
    TXDialog* dialog = AwaitDialog(control);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->name(), c.dialog);
    std::vector<Heard> heard;
    std::vector<std::string> unnamed;
    Listen(QAccessible::queryAccessibleInterface(dialog), heard, unnamed);
    for (const Heard& h : c.expected)
      EXPECT_NE(std::find(heard.begin(), heard.end(), h), heard.end()) << h;
    EXPECT_EQ(unnamed, std::vector<std::string>{});
    // A hot spot is checked as a radio button is: the engine's colour.
    for (const auto& control : dialog->controls())
      if (auto* spot = qobject_cast<widgets::TXHotSpot*>(control.widget))
        EXPECT_EQ(QAccessible::queryAccessibleInterface(spot)->state().checked,
                  spot->logicalValue == "Red")
            << spot->logicalValue;
    // Pictures without a name are not heard at all.
    EXPECT_EQ(std::count_if(heard.begin(), heard.end(),
                            [](const Heard& h) { return h.role == QAccessible::Graphic; }),
              0);
    // Around the dialogs, the control's scrolling page has a name too.
    auto* scroll = control.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(scroll)->text(QAccessible::Name).isEmpty());
    // As a person sees it: after the views' delayed layout and what it asks for.
    for (int pass = 0; pass < 3; ++pass) QCoreApplication::processEvents();
    bremox::testing::SaveScreenshot(dialog, std::string("e2e_heard_") + c.dialog);
  }
}

// After a choice a reader still hears the field by its label, the choice as
// its value; a colour a racing bicycle does not come in is "invalid", as a
// list says it of a value the engine rules out.
TEST_F(AccessibilityEngineTest, AChoiceIsTheFieldsValueAndARuledOutColourIsInvalid) {
  struct Case {
    const char* agenda;
    const char* dialog;
  };
  const Case cases[] = {{"@ASSIGN BikeType = 'Racing'\r\n@DO Frame\r\n", "Frame"},
                        {"@ASSIGN BikeType = 'Racing'\r\n@DO Look\r\n", "Look"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog);
    std::string file = dir.path().toStdString() + "/" + c.dialog + ".kqa";
    ASSERT_TRUE(kq::testing::ExampleApplication(c.agenda).WriteFile(file));
    TActiveKqClient control;
    control.resize(800, 600);
    control.SetFileName(file);
    control.show();
    TXDialog* dialog = AwaitDialog(control);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->name(), c.dialog);
    if (std::string(c.dialog) == "Frame") {
      widgets::TXLogical* wheels = nullptr;
      for (const auto& entry : dialog->controls())
        if (auto* l = qobject_cast<widgets::TXLogical*>(entry.widget);
            l && l->tiedItem() == "WheelSize")
          wheels = l;
      ASSERT_TRUE(wheels && wheels->combo());
      widgets::TXComboBox* combo = wheels->combo();
      ASSERT_GT(combo->count(), 0);
      const uint64_t runs = control.server().CallCount("Run");
      combo->ChooseRow(0);
      ProcessUntil([&] { return control.server().CallCount("Run") > runs; });
      ProcessUntil([] { return false; }, 200);
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(combo);
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(a->text(QAccessible::Name).toStdString(), "Wheels");
      EXPECT_EQ(a->text(QAccessible::Value).toStdString(), "28 inch");
      continue;
    }
    std::vector<std::string> invalid;
    for (const auto& entry : dialog->controls())
      if (auto* spot = qobject_cast<widgets::TXHotSpot*>(entry.widget))
        if (QAccessible::queryAccessibleInterface(spot)->text(QAccessible::Description) ==
            "invalid")
          invalid.push_back(spot->logicalValue);
    EXPECT_EQ(invalid, std::vector<std::string>{"Green"});
  }
}

// The trip planner's lists: a single choice is no multiple-selection list to
// a reader, a multiple choice is.
TEST_F(AccessibilityEngineTest, AListIsMultiSelectableOnlyWhenItTakesSeveralValues) {
  const std::string file = dir.path().toStdString() + "/kinds.kqa";
  ASSERT_TRUE(kq::testing::KindsApplication().WriteFile(file));
  TActiveKqClient control;
  control.resize(800, 600);
  control.SetFileName(file);
  control.show();
  TXDialog* dialog = AwaitDialog(control, "Trip");
  ASSERT_NE(dialog, nullptr);
  const struct {
    const char* item;
    bool multiSelectable;
  } cases[] = {{"Season", false}, {"Activity", false}, {"Equipment", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    widgets::TXLogical* list = nullptr;
    for (const auto& entry : dialog->controls())
      if (auto* l = qobject_cast<widgets::TXLogical*>(entry.widget); l && l->tiedItem() == c.item)
        list = l;
    ASSERT_TRUE(list && list->listMode());
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(list->list());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::List);
    // Each value says it, as a reader asks them.
    ASSERT_GT(a->childCount(), 0);
    EXPECT_EQ(a->child(0)->state().multiSelectable, c.multiSelectable);
  }
}

}  // namespace
}  // namespace bremox::control
