// The order a logical item's values stand in after loads that drop values
// and bring them back, and the mouse wheel over a drop-down whose values
// are not all choosable.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <string>
#include <vector>

#include "client/widgets/dialog_widget.h"
#include "client/widgets/list_entry.h"
#include "client/widgets/x_combo_box.h"
#include "client/widgets/x_list_box.h"
#include "client/widgets/x_logical.h"

namespace bremox::widgets {
namespace {

// The rows the part in use shows, their names joined by blanks.
std::string ShownOrder(TXLogical& logical) {
  const QAbstractItemModel* rows =
      logical.listMode() ? logical.list()->model() : logical.combo()->model();
  std::string out;
  for (int row = 0; row < rows->rowCount(); ++row)
    out += (out.empty() ? "" : " ") + rows->index(row, 0).data().toString().toStdString();
  return out;
}

// Values that come back take their place in the server's order with those
// that stayed: A, B and C, then C alone, then C, B and A show C B A, in a
// list and a drop-down, sorted or not, with one choice or several.
TEST(ValueOrderTest, ValuesThatComeBackStandInTheServersOrder) {
  const struct {
    const char* what;
    int mode;  // 0 list, 1 drop-down
    bool sorted;
    int32_t max;
  } cases[] = {
      {"list, sorted", 0, true, 1},
      {"list, unsorted", 0, false, 1},
      {"list of several, sorted", 0, true, -1},
      {"list of several, unsorted", 0, false, -1},
      {"drop-down, sorted", 1, true, 1},
      {"drop-down, unsorted", 1, false, 1},
  };
  const std::vector<std::string> loads[] = {
      {"A,\xc4gypten,B,Bern,C,Chur", "\"A\",\"B\",\"C\""},
      {"C,Chur", "\"C\""},
      {"C,Chur,B,Bern,A,\xc4gypten", "\"A\",\"B\",\"C\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QWidget body;
    TXLogical logical(&body);
    logical.SetDisplayMode(c.mode);
    logical.SetMaxSelections(c.max);
    logical.SetSortInvalid(c.sorted);
    logical.SetEnabled(true);
    for (const std::vector<std::string>& load : loads)
      if (logical.LoadValues(load[0], load[1])) logical.SortValues();
    EXPECT_EQ(ShownOrder(logical), "Chur Bern Ägypten");
  }
}

// A drop-down with A chosen, B not choosable (shown, but refused), C and D:
// the wheel steps over B as the arrow keys do, to C and then D, and back.
TEST(DropDownWheelTest, TheWheelStepsOverValuesThatCannotBeChosen) {
  QWidget body;
  body.resize(200, 80);
  TXComboBox combo(&body);
  combo.setGeometry(10, 10, 150, 24);
  combo.setExcludeMode(kExcludeUnselectable);
  combo.AddValue("A", "Alpha", 1, true, false);
  combo.AddValue("B", "Beta", 2, false, false);
  combo.AddValue("C", "Gamma", 3, true, false);
  combo.AddValue("D", "Delta", 4, true, false);
  combo.ApplySelection("\"A\"");
  std::vector<std::string> heard;
  combo.onChange = [&](QObject*, bool) { heard.push_back(combo.GetSelectedValue()); };
  body.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&body));
  const auto wheel = [&combo](int steps) {
    for (int i = 0; i < std::abs(steps); ++i) {
      const QPointF at(20, 12);
      QWheelEvent event(at, combo.mapToGlobal(at), QPoint(), QPoint(0, steps < 0 ? -120 : 120),
                        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(&combo, &event);
    }
  };
  wheel(-1);  // down, over B
  EXPECT_EQ(combo.GetSelectedValue(), "\"C\"");
  wheel(-2);  // down to D, then past the end: D stays
  EXPECT_EQ(combo.GetSelectedValue(), "\"D\"");
  wheel(2);  // up to C, then over B to A
  EXPECT_EQ(combo.GetSelectedValue(), "\"A\"");
  EXPECT_EQ(heard, (std::vector<std::string>{"\"C\"", "\"D\"", "\"C\"", "\"A\""}));
  EXPECT_EQ(combo.currentText().toStdString(), "Alpha");
}

}  // namespace
}  // namespace bremox::widgets
