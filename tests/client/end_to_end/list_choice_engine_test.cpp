// Choosing bicycle types in the example's Frame dialog with the mouse,
// against the real engine: a click on the type the engine chose keeps it,
// and a double click on the chosen type keeps it and goes on.
#include <gtest/gtest.h>

#include <QTest>
#include <string>

#include "client/control/base/server_link.h"
#include "client/control/dialog/x_dialog.h"
#include "client/control/run/active_kq_client.h"
#include "client/widgets/x_list_box.h"
#include "client/widgets/x_logical.h"
#include "client/widgets/x_radio_button.h"
#include "tests/client/client_test_env.h"
#include "tests/client/end_to_end/engine_test.h"
#include "tests/support/example_app.h"

namespace bremox::control {
namespace {

using bremox::widgets::TXListBox;
using bremox::widgets::TXLogical;
using bremox::widgets::TXRadioButton;

class ListChoiceEngineTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ShowExample(control);
    ASSERT_TRUE(ProcessUntil([&] { return Types() && Types()->entries().size() == 3; }));
  }

  // The widgets of the Frame dialog as it is shown now.
  TXListBox* Types() {
    TXDialog* d = ShownDialog(control);
    if (!d || d->name() != "Frame") return nullptr;
    for (const auto& c : d->controls())
      if (auto* l = qobject_cast<TXLogical*>(c.widget); l && l->tiedItem() == "BikeType")
        return l->list();
    return nullptr;
  }
  TXRadioButton* Rim() {
    for (const auto& c : ShownDialog(control)->controls())
      if (auto* r = qobject_cast<TXRadioButton*>(c.widget); r && r->value == "Rim brakes") return r;
    return nullptr;
  }
  // A mouse action on the row of a type.
  void Mouse(QTest::MouseAction action, const std::string& name) {
    TXListBox* types = Types();
    ASSERT_NE(types, nullptr);
    const auto& entries = types->entries();
    for (size_t row = 0; row < entries.size(); ++row)
      if (entries[row].name == name) {
        QTest::mouseEvent(action, types->viewport(), Qt::LeftButton, {},
                          types->RowRect(static_cast<int>(row)).center());
        return;
      }
    FAIL() << name << " is not shown";
  }
  // The engine has the change and has sent the dialog again.
  void AwaitEngine(uint64_t runsBefore) {
    ProcessUntil(
        [&] { return control.server().CallCount("Run") > runsBefore && ShownDialog(control); });
    ProcessUntil([] { return false; }, 300);
  }
  std::string BikeType() {
    std::string value;
    control.server().GetValue("BikeType", value);
    return value;
  }

  TActiveKqClient control;
};

TEST_F(ListChoiceEngineTest, AClickOnTheEnginesChoiceKeepsIt) {
  ASSERT_EQ(BikeType(), "\"Racing\"");
  const uint64_t runs = control.server().CallCount("Run");
  Mouse(QTest::MouseClick, "Racing");
  AwaitEngine(runs);
  EXPECT_EQ(BikeType(), "\"Racing\"");
  ASSERT_NE(Types(), nullptr);
  EXPECT_EQ(Types()->GetSelectedValue(), "\"Racing\"");
}

TEST_F(ListChoiceEngineTest, ADoubleClickOnTheChosenTypeKeepsItAndGoesOn) {
  uint64_t runs = control.server().CallCount("Run");
  ASSERT_NE(Rim(), nullptr);
  Rim()->click();  // the brakes are obligatory
  AwaitEngine(runs);
  runs = control.server().CallCount("Run");
  Mouse(QTest::MouseClick, "City");
  AwaitEngine(runs);
  ASSERT_EQ(BikeType(), "\"City\"");
  // Press, release, double click: as a window system sends a double click.
  Mouse(QTest::MouseClick, "City");
  Mouse(QTest::MouseDClick, "City");
  EXPECT_TRUE(ProcessUntil(
      [&] { return ShownDialog(control) && ShownDialog(control)->name() == "Parts"; }));
  EXPECT_EQ(BikeType(), "\"City\"");
}

}  // namespace
}  // namespace bremox::control
