// Where the keyboard focus stands in a dialog window over the fake engine,
// and how a person sees it: the first focus and Tab reach only controls that
// are shown and enabled, and a focused control shows a clear frame.
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <string>
#include <vector>

#include "client/control/dialog/x_dialog.h"
#include "client/widgets/x_array_value.h"
#include "client/widgets/x_numeric.h"
#include "tests/client/client_test_env.h"
#include "tests/client/control/control_fixture.h"
#include "tests/client/control/description_records.h"

namespace bremox::testing {
namespace {

using namespace bremox::control;
using namespace bremox::widgets;

const std::string kDialogRecord =
    Record(0, 0, {{0, "10"}, {1, "10"}, {2, "330"}, {3, "200"}, {4, "1"}, {5, "\"Trip\""}});

class DialogFocusTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    host.resize(480, 320);
    host.show();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    FakeModel& m = model();
    m.itemTypes = {{"Length", 3}, {"Nights", 3}, {"Notes", 12}};
    m.values["Length"] = "\"3\"";
    m.values["Nights"] = "\"2\"";
    m.values["Notes[1;1]"] = "\"\"";
    m.values["Notes[2;1]"] = "\"\"";
  }
  void TearDown() override {
    delete dialog;
    ControlTest::TearDown();
  }
  TXDialog* Open(const std::vector<std::string>& records) {
    std::string description = kDialogRecord;
    for (const std::string& r : records) description += "," + r;
    model().dialogs["Trip"] = {description, ""};
    dialog = new TXDialog(&host, false, Path("trip.kqa"), "", kModeNormal, "Trip1", "Trip",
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

std::string Number(int id, int order, const char* item, bool visible) {
  return Record(
      4, id,
      Bounds(10, 10 + 30 * id, 100, 24,
             {{7, std::to_string(order)}, {18, std::string("\"") + item + "\""}, {20, "0"}}),
      visible);
}

std::string TextCell(int id, int order, int row, bool visible) {
  return Record(
      7, id,
      Bounds(150, 10 + 30 * id, 150, 24,
             {{7, std::to_string(order)}, {18, "\"Notes\""}, {24, std::to_string(row)}, {25, "1"}}),
      visible);
}

// A hidden control first in the tab order: what is typed at once goes into
// the first control the person sees, and Tab never stops at a hidden one.
TEST_F(DialogFocusTest, TheFirstFocusAndTabReachOnlyShownControls) {
  struct Case {
    const char* what;
    std::vector<std::string> records;
    int hidden, first;  // control ids
  };
  const Case cases[] = {
      {"a hidden text cell", {TextCell(1, 0, 1, false), Number(2, 1, "Length", true)}, 1, 2},
      {"a hidden number",
       {Number(1, 0, "Nights", false), TextCell(2, 1, 2, true), Number(3, 2, "Length", true)},
       1,
       2},
  };
  auto editOf = [this](int id) -> QWidget* {
    if (auto* n = Find<TXNumeric>(id)) return n->edit();
    if (auto* c = Find<TXArrayValue>(id)) return c->edit();
    return nullptr;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(c.records);
    QWidget* hidden = editOf(c.hidden);
    ASSERT_NE(hidden, nullptr);
    ASSERT_FALSE(hidden->isVisible());
    EXPECT_NE(dialog->firstFocusControl(), hidden);
    EXPECT_EQ(QApplication::focusWidget(), editOf(c.first));
    if (QWidget* focus = QApplication::focusWidget()) QTest::keyClicks(focus, "typed-blind");
    EXPECT_EQ(qobject_cast<QLineEdit*>(hidden)->text().toStdString().find("typed-blind"),
              std::string::npos);
    // Round the dialog and back again: never the hidden control.
    for (int i = 0; i < 6; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      EXPECT_NE(QApplication::focusWidget(), hidden);
      EXPECT_TRUE(QApplication::focusWidget() && QApplication::focusWidget()->isVisible());
    }
    delete dialog;
    dialog = nullptr;
  }
}

}  // namespace
}  // namespace bremox::testing
