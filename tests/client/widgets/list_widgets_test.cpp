#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/widgets/dialog_widget.h"
#include "client/widgets/system_colours.h"
#include "client/widgets/validity_delegate.h"
#include "client/widgets/value_fields.h"
#include "client/widgets/x_array_list.h"
#include "client/widgets/x_combo_box.h"
#include "client/widgets/x_list_box.h"
#include "client/widgets/x_logical.h"
#include "tests/client/client_test_env.h"

namespace bremox::widgets {
namespace {

struct Value {
  std::string name;
  bool valid;
};

// A list of values in the server's order, with what it reported.
struct ListFixture {
  explicit ListFixture(std::vector<Value> values, int32_t max = 1, int exclude = kExcludeShow,
                       bool excludeNonSel = false)
      : list(nullptr) {
    list.resize(160, 120);
    list.setEnabled(true);
    list.setMax(max);
    list.setExcludeMode(exclude);
    int n = 0;
    for (const Value& v : values) list.AddValue(v.name, v.name, ++n, v.valid, excludeNonSel);
    list.onChange = [this](QObject*, bool commit) { events.push_back(commit); };
  }
  std::vector<std::string> Selected() const {
    std::vector<std::string> out;
    for (const TListEntry& e : list.entries())
      if (e.selected) out.push_back(e.name);
    return out;
  }
  int RowOf(const std::string& name) const {
    for (size_t i = 0; i < list.entries().size(); ++i)
      if (list.entries()[i].name == name) return static_cast<int>(i);
    return -1;
  }
  void Click(const std::string& name) {
    QRect r = list.RowRect(RowOf(name));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, r.center());
  }
  TXListBox list;
  std::vector<bool> events;
};

// Scripts of clicks on a single-selection list, from the server's selection.
struct ClickCase {
  const char* what;
  int exclude;
  std::string serverSelection;
  std::vector<std::string> clicks;
  std::vector<std::string> selected;
  std::string value;   // what goes to the server
  std::string marker;  // the entry with the marker triangle, if any
  int32_t status;
};

TEST(ListWidgetsTest, SingleSelectionClickScripts) {
  const ClickCase cases[] = {
      {"refused invalid keeps the valid choice",
       kExcludeUnselectable,
       "\"Red\"",
       {"Blue"},
       {"Red"},
       "\"Red\"",
       "",
       0},
      {"invalid allowed is chosen", kExcludeShow, "\"Red\"", {"Blue"}, {"Blue"}, "\"Blue\"", "", 1},
      // The server's choice is not yet taken by a click: the first click keeps it.
      {"a first click on the server's choice keeps it",
       kExcludeShow,
       "\"Red\"",
       {"Red"},
       {"Red"},
       "\"Red\"",
       "",
       0},
      {"clicking the choice again clears it",
       kExcludeShow,
       "\"Red\"",
       {"Red", "Red"},
       {},
       "\"\"",
       "Red",
       2},
      {"clicking a clicked choice again clears it",
       kExcludeUnselectable,
       "\"Red\"",
       {"Green", "Green"},
       {},
       "\"\"",
       "Green",
       2},
      {"another valid value",
       kExcludeUnselectable,
       "\"Red\"",
       {"Green"},
       {"Green"},
       "\"Green\"",
       "",
       0},
      {"refused with no valid choice clears",
       kExcludeUnselectable,
       "",
       {"Blue"},
       {},
       "\"\"",
       "",
       2},
  };
  for (const ClickCase& c : cases) {
    SCOPED_TRACE(c.what);
    ListFixture f({{"Red", true}, {"Green", true}, {"Blue", false}}, 1, c.exclude);
    f.list.ApplySelection(c.serverSelection);
    f.list.show();
    for (const std::string& click : c.clicks) f.Click(click);
    EXPECT_EQ(f.Selected(), c.selected);
    EXPECT_EQ(f.list.GetSelectedValue(), c.value);
    EXPECT_EQ(f.list.Status(), c.status);
    // Every click reports; one on a chosen entry once no double click can
    // follow it.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    EXPECT_EQ(f.events.size(), c.clicks.size());
    for (size_t row = 0; row < f.list.entries().size(); ++row)
      EXPECT_EQ(f.list.MarkerRow(static_cast<int>(row)), f.list.entries()[row].name == c.marker)
          << f.list.entries()[row].name;
    // What is shown is Qt's own selection, for screen readers too.
    for (int row = 0; row < f.list.count(); ++row)
      EXPECT_EQ(f.list.selectionModel()->isSelected(f.list.ShownIndex(row)),
                f.list.entries()[row].selected);
  }
}

TEST(ListWidgetsTest, InvalidChoiceIsDrawnRedAndDescribed) {
  ListFixture f({{"Red", true}, {"Blue", false}});
  f.list.ApplySelection("\"Blue\"");
  int blue = f.RowOf("Blue");
  EXPECT_EQ(f.list.ShownIndex(blue).data(kRoleRefused).toInt(), 2);  // red
  EXPECT_EQ(f.list.ShownIndex(blue).data(Qt::AccessibleDescriptionRole).toString(), "invalid");
  f.list.show();
  bremox::testing::SaveScreenshot(&f.list, "list_invalid_choice");
}

TEST(ListWidgetsTest, MultiSelectionLimitsAndMinimum) {
  ListFixture f({{"A", true}, {"B", true}, {"C", true}}, 2);
  f.list.setMin(0);
  f.list.show();
  f.Click("A");
  f.Click("B");
  f.Click("C");  // a third row is undone without an event
  EXPECT_EQ(f.Selected(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(f.events.size(), 2u);
  EXPECT_EQ(f.list.GetSelectedValue(), "\"A\",\"B\"");

  ListFixture few({{"A", true}, {"B", true}}, -1);
  few.list.setMin(3);
  few.list.ApplySelection("\"A\",\"B\"");
  EXPECT_EQ(few.list.Status(), 0);  // all of fewer entries than Min
}

TEST(ListWidgetsTest, SortingKeepsTheSelection) {
  ListFixture f({{"A", false}, {"B", true}, {"C", false}, {"D", true}}, -1);
  f.list.ApplySelection("\"A\",\"C\",\"D\"");  // the first load sorts
  std::vector<std::string> order;
  for (const TListEntry& e : f.list.entries()) order.push_back(e.name);
  EXPECT_EQ(order, (std::vector<std::string>{"B", "D", "A", "C"}));
  EXPECT_EQ(f.Selected(), (std::vector<std::string>{"D", "A", "C"}));
}

TEST(ListWidgetsTest, ExcludeNonSelMarksWhatTheFirstLoadLeaves) {
  ListFixture f({{"A", true}, {"B", true}}, -1, kExcludeShow, true);
  f.list.ApplySelection("\"B\"");
  EXPECT_TRUE(f.list.entries()[f.RowOf("A")].status.ExcludeNonSel);
  EXPECT_FALSE(f.list.entries()[f.RowOf("B")].status.ExcludeNonSel);
  EXPECT_EQ(f.list.entries().back().name, "A");  // sorted last
  f.list.show();
  f.Click("A");
  EXPECT_EQ(f.list.Status(), 1);  // counts as invalid when chosen
}

// A double click on an entry: the first press runs the click rules, the
// double click then asks to complete with the entry chosen.
struct DoubleClickCase {
  const char* what;
  int32_t max;
  std::string serverSelection;
  std::vector<std::string> clicks;  // before the double click
  std::string doubleClicked;
  std::vector<std::string> selected;
};

TEST(ListWidgetsTest, ADoubleClickKeepsTheChoiceAndAsksToComplete) {
  const DoubleClickCase cases[] = {
      {"the entry a click chose", 1, "\"A\"", {"B"}, "B", {"B"}},
      {"the entry the server chose", 1, "\"A\"", {}, "A", {"A"}},
      {"an entry not chosen yet", 1, "\"A\"", {}, "C", {"C"}},
      {"a chosen entry of a multiple choice", -1, "\"A\",\"C\"", {}, "C", {"A", "C"}},
      {"an entry of a multiple choice not chosen yet", -1, "\"A\"", {}, "B", {"A", "B"}},
  };
  for (const DoubleClickCase& c : cases) {
    SCOPED_TRACE(c.what);
    ListFixture f({{"A", true}, {"B", true}, {"C", true}}, c.max);
    f.list.ApplySelection(c.serverSelection);
    f.list.show();
    for (const std::string& click : c.clicks) f.Click(click);
    f.events.clear();
    // What a window system sends for a double click: press, release, double click.
    const QPoint at = f.list.RowRect(f.RowOf(c.doubleClicked)).center();
    QTest::mouseClick(f.list.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(f.list.viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(f.Selected(), c.selected);
    // One change that leaves the choice as shown, then the accept request:
    // a chosen entry's first press is never told as taking it away.
    EXPECT_EQ(f.events, (std::vector<bool>{true, false}));
    EXPECT_TRUE(f.list.TakeChangedFlag());
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    EXPECT_EQ(f.events, (std::vector<bool>{true, false}));
    // ...after the changes that leave the choice as shown.
    std::string value;
    for (const std::string& name : c.selected)
      value += (value.empty() ? "" : ",") + QuoteForServer(name);
    EXPECT_EQ(f.list.GetSelectedValue(), value);
  }
}

// The refresh after a click may sort the rows anew under the mouse: the
// second press of a double click then lands on another entry, and the
// double click is still the one on the entry its first press hit.
TEST(ListWidgetsTest, ADoubleClickOnRowsThatMovedUnderTheMouse) {
  const struct {
    const char* what;
    std::vector<std::string> clicks;  // before the double click, no refresh sorting
    std::string doubleClicked;
    std::string turnsInvalid;  // by the refresh after the first press
    std::vector<std::string> selected;
    bool moves;  // the first press is told at once: the refresh sorts
  } cases[] = {
      {"an entry not chosen yet", {}, "C", "A", {"C"}, true},
      // A press on a chosen entry waits to be told: nothing moves before
      // the second press, and the gesture is told once.
      {"the entry a click chose", {"C"}, "C", "B", {"C"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ListFixture f({{"A", true}, {"B", true}, {"C", true}});
    f.list.ApplySelection("\"A\"");
    f.list.show();
    for (const std::string& click : c.clicks) f.Click(click);
    bool sortOnce = true;
    f.list.onChange = [&](QObject*, bool commit) {
      f.events.push_back(commit);
      if (!commit || !sortOnce) return;
      sortOnce = false;
      // The server's answer: a value turns invalid and goes to the end.
      const int row = f.RowOf(c.turnsInvalid);
      f.list.AddValue(c.turnsInvalid, c.turnsInvalid, row + 1, false, false);
      f.list.SortValues();
    };
    f.events.clear();
    const QPoint at = f.list.RowRect(f.RowOf(c.doubleClicked)).center();
    QTest::mouseClick(f.list.viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(f.list.RowRect(f.RowOf(c.doubleClicked)).center() != at, c.moves);
    QTest::mouseDClick(f.list.viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(f.Selected(), c.selected);
    ASSERT_FALSE(f.events.empty());
    EXPECT_FALSE(f.events.back());  // the accept request
    EXPECT_TRUE(f.list.TakeChangedFlag());
  }
}

// While invalid values are hidden the keys move over the shown rows only:
// none lands on a hidden row, none loses the cursor, and a hidden row between
// shown ones (the server's order kept) does not stop the keys.
TEST(ListWidgetsTest, KeysMoveOverTheShownRowsOnly) {
  struct Case {
    const char* what;
    int32_t max;
    bool sortInvalid;
    std::string from;  // the chosen row, where the cursor is (a multiple choice: A chosen)
    std::vector<Qt::Key> keys;
    std::string cursor;  // the row the cursor ends on, chosen too in a single choice
  };
  const Case cases[] = {
      {"End, invalid sorted last", 1, true, "A", {Qt::Key_End}, "E"},
      {"End, the server's order", 1, false, "A", {Qt::Key_End}, "E"},
      {"Down from the last shown row", 1, true, "E", {Qt::Key_Down}, "E"},
      {"Down from the last shown row, the server's order", 1, false, "E", {Qt::Key_Down}, "E"},
      {"Down over a hidden row", 1, false, "A", {Qt::Key_Down}, "C"},
      {"Down and Down over hidden rows", 1, false, "A", {Qt::Key_Down, Qt::Key_Down}, "E"},
      {"Up over a hidden row", 1, false, "E", {Qt::Key_Up}, "C"},
      {"Page Down", 1, false, "A", {Qt::Key_PageDown}, "E"},
      {"Home", 1, false, "E", {Qt::Key_Home}, "A"},
      {"multiple: Down over a hidden row", -1, false, "A", {Qt::Key_Down}, "C"},
      {"multiple: Down to the last shown row", -1, false, "A", {Qt::Key_Down, Qt::Key_Down}, "E"},
      {"multiple: Down from the last shown row", -1, true, "E", {Qt::Key_Down}, "E"},
      {"multiple: Up over a hidden row", -1, false, "E", {Qt::Key_Up}, "C"},
      {"multiple: End", -1, true, "A", {Qt::Key_End}, "E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // B and D turn invalid after the first load, and leave the view.
    ListFixture f({{"A", true}, {"B", true}, {"C", true}, {"D", true}, {"E", true}}, c.max,
                  kExcludeHide);
    f.list.setSortInvalid(c.sortInvalid);
    f.list.ApplySelection(c.max == 1 ? QuoteForServer(c.from) : "\"A\"");
    f.list.AddValue("B", "B", 2, false, false);
    f.list.AddValue("D", "D", 4, false, false);
    f.list.SortValues();
    f.list.show();
    f.list.setCurrentRow(f.RowOf(c.from), QItemSelectionModel::NoUpdate);
    for (Qt::Key key : c.keys) QTest::keyClick(&f.list, key);
    EXPECT_EQ(f.list.currentIndex().data().toString().toStdString(), c.cursor);
    EXPECT_EQ(f.list.currentRow(), f.RowOf(c.cursor));
    EXPECT_EQ(f.Selected(), std::vector<std::string>{c.max == 1 ? c.cursor : "A"});
  }
}

// A chosen value that turns invalid while invalid values are hidden leaves
// the choice, as the refresh hands it over (the server still holds it): it
// is neither chosen unseen nor written, in the list and the drop-down alike.
TEST(ListWidgetsTest, AChosenValueThatIsHiddenLeavesTheChoice) {
  const struct {
    const char* what;
    int mode;  // display mode: 0 list, 1 drop-down
    int32_t max, min;
    std::string selection;  // the server's, before and after
    std::string value;      // what the widget then writes
    int32_t reason;
  } cases[] = {
      {"multiple choice", 0, -1, 0, "\"A\",\"B\"", "\"A\"", kReasonAcceptable},
      // Fewer shown values than Min: all of them chosen is complete.
      {"multiple choice of all", 0, -1, 3, "\"A\",\"B\",\"C\"", "\"A\",\"C\"", kReasonAcceptable},
      {"single choice", 0, 1, 0, "\"B\"", "\"\"", kReasonIncomplete},
      {"drop-down", 1, 1, 0, "\"B\"", "\"\"", kReasonIncomplete},
  };
  const std::string values = "A,A,B,B,C,C";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QWidget body;
    TXLogical logical(&body);
    logical.SetDisplayMode(c.mode);
    logical.SetMaxSelections(c.max);
    logical.SetMinSelections(c.min);
    logical.SetExcludeMode(kExcludeHide);
    logical.SetEnabled(true);
    auto refresh = [&](const std::string& valids) {
      if (logical.LoadValues(values, valids)) logical.SortValues();
      logical.SetSelectedValue(c.selection, {});
    };
    refresh("A,B,C");
    ASSERT_EQ(logical.GetSelectedValue(), c.selection);
    refresh("A,C");
    EXPECT_EQ(logical.GetSelectedValue(), c.value);
    logical.CheckEntry();
    EXPECT_EQ(logical.reason(), c.reason);
    if (c.mode == 1) EXPECT_EQ(logical.combo()->currentIndex(), -1);
    // Shown again, it is chosen again by the server's selection.
    refresh("A,B,C");
    EXPECT_EQ(logical.GetSelectedValue(), c.selection);
  }
}

// A disabled list shows what is chosen: only the entries not chosen are
// grey on silver.
TEST(ListWidgetsTest, ADisabledListShowsItsChoice) {
  struct Delegate : TValidityDelegate {
    using TValidityDelegate::initStyleOption;
    using TValidityDelegate::TValidityDelegate;
  };
  for (int32_t max : {1, -1}) {
    SCOPED_TRACE(max == 1 ? "single choice" : "multiple choice");
    ListFixture f({{"Red", true}, {"Green", true}, {"Blue", true}}, max);
    f.list.ApplySelection("\"Green\"");
    f.list.setEnabled(false);
    f.list.show();
    Delegate delegate(nullptr, false);
    for (const std::string name : {"Red", "Green"}) {
      SCOPED_TRACE(name);
      const bool chosen = name == "Green";
      QStyleOptionViewItem option;
      option.initFrom(&f.list);
      option.state &= ~QStyle::State_Enabled;
      if (chosen) option.state |= QStyle::State_Selected;
      delegate.initStyleOption(&option, f.list.ShownIndex(f.RowOf(name)));
      EXPECT_EQ(bool(option.state & QStyle::State_Selected), chosen);
      if (!chosen) {
        EXPECT_EQ(option.palette.color(QPalette::Text), ToQColor(kExcludedTextColour));
        EXPECT_EQ(option.backgroundBrush.color(), ToQColor(kDisabledBackColour));
      }
    }
    // As drawn: the chosen row stands out from the grey ones.
    const QImage shown = f.list.viewport()->grab().toImage();
    auto left = [&](const std::string& name) {
      return shown.pixelColor(f.list.RowRect(f.RowOf(name)).left() + 1,
                              f.list.RowRect(f.RowOf(name)).center().y());
    };
    EXPECT_NE(left("Green"), left("Red"));
    EXPECT_EQ(left("Red"), left("Blue"));
    if (max == 1) bremox::testing::SaveScreenshot(&f.list, "list_disabled_choice");
  }
}

// Excluded values (those the first load did not choose) can be chosen in
// every mode and then count as invalid; invalid values stay refused.
TEST(ListWidgetsTest, ExcludedValuesCanBeChosen) {
  for (int mode : {kExcludeUnselectable, kExcludeHide}) {
    for (int32_t max : {1, -1}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " max " + std::to_string(max));
      ListFixture f({{"A", true}, {"B", true}, {"C", false}}, max, mode, true);
      f.list.ApplySelection("\"A\"");
      f.list.show();
      f.Click("B");
      std::vector<std::string> chosen =
          max == 1 ? std::vector<std::string>{"B"} : std::vector<std::string>{"A", "B"};
      EXPECT_EQ(f.Selected(), chosen);
      EXPECT_EQ(f.list.Status(), kReasonInvalid);
      EXPECT_EQ(f.list.ShownIndex(f.RowOf("B")).data(kRoleRefused).toInt(), kPaintRed);
      if (mode == kExcludeUnselectable) {
        f.Click("C");
        EXPECT_EQ(f.Selected(), chosen);
        if (max == 1) bremox::testing::SaveScreenshot(&f.list, "list_excluded_choice");
      }
    }
  }
  TXComboBox combo(nullptr);
  combo.setExcludeMode(kExcludeUnselectable);
  combo.AddValue("A", "A", 1, true, true);
  combo.AddValue("B", "B", 2, true, true);
  combo.AddValue("C", "C", 3, false, true);
  combo.ChooseRow(1);
  EXPECT_EQ(combo.GetSelectedValue(), "\"B\"");
  EXPECT_EQ(combo.Status(), kReasonInvalid);
  combo.ChooseRow(2);
  EXPECT_EQ(combo.GetSelectedValue(), "\"B\"");
}

// In a multiple choice Home, End, Page Up and Page Down move the caret and
// report; the choice stays.
TEST(ListWidgetsTest, JumpKeysOfAMultipleChoice) {
  std::vector<Value> values;
  for (char c = 'A'; c <= 'Z'; ++c) values.push_back({std::string(1, c), true});
  ListFixture f(values, -1);
  f.list.ApplySelection("\"B\",\"D\"");
  f.list.show();
  const int last = static_cast<int>(values.size()) - 1;
  const struct {
    Qt::Key key;
    int from;
    bool forward;  // the caret moves on (else back); Home and End go to the ends
  } cases[] = {{Qt::Key_End, 0, true},
               {Qt::Key_Home, last, false},
               {Qt::Key_PageDown, 0, true},
               {Qt::Key_PageUp, last, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    f.list.setCurrentRow(c.from, QItemSelectionModel::NoUpdate);
    f.events.clear();
    QTest::keyClick(&f.list, c.key);
    EXPECT_EQ(f.events, std::vector<bool>{true});
    if (c.key == Qt::Key_End) EXPECT_EQ(f.list.currentRow(), last);
    if (c.key == Qt::Key_Home) EXPECT_EQ(f.list.currentRow(), 0);
    if (c.forward)
      EXPECT_GT(f.list.currentRow(), c.from);
    else
      EXPECT_LT(f.list.currentRow(), c.from);
    EXPECT_EQ(f.Selected(), (std::vector<std::string>{"B", "D"}));
  }
}

TEST(ListWidgetsTest, KeysOnTheList) {
  ListFixture f({{"A", true}, {"B", true}, {"C", true}});
  f.list.ApplySelection("\"A\"");
  f.list.show();
  f.list.setCurrentRow(0, QItemSelectionModel::NoUpdate);
  QTest::keyClick(&f.list, Qt::Key_Down);
  EXPECT_EQ(f.Selected(), (std::vector<std::string>{"B"}));
  QTest::keyClick(&f.list, Qt::Key_Delete);
  EXPECT_TRUE(f.Selected().empty());
  EXPECT_EQ(f.events.size(), 2u);
  f.list.ApplySelection("\"B\"");
  f.events.clear();
  QTest::keyClick(&f.list, Qt::Key_Return);  // accept request: Commit false, flag up
  EXPECT_EQ(f.events, (std::vector<bool>{false}));
  EXPECT_TRUE(f.list.TakeChangedFlag());
  EXPECT_FALSE(f.list.TakeChangedFlag());
}

// The keys move on from the selected value, whatever the loads and sorts
// did to the rows: focus comes in by Tab, then one key.
struct CursorCase {
  const char* what;
  std::vector<Value> values;
  std::string selection;
  std::string turnsInvalid;  // a value the server then refuses (the list sorts again)
  Qt::Key key;
  std::string selected;  // after the key
};

TEST(ListWidgetsTest, TheKeyboardCursorIsOnTheSelectedRow) {
  const std::vector<Value> bikes = {
      {"City", true}, {"Mountain", true}, {"Racing", true}, {"Touring", true}};
  const CursorCase cases[] = {
      {"down after the load", bikes, "\"Racing\"", "", Qt::Key_Down, "Touring"},
      {"up after the load", bikes, "\"Racing\"", "", Qt::Key_Up, "Mountain"},
      {"down after a sort", bikes, "\"Racing\"", "Mountain", Qt::Key_Down, "Touring"},
      {"up after a sort", bikes, "\"Racing\"", "Mountain", Qt::Key_Up, "City"},
      {"up after the selected value sorted last", bikes, "\"Mountain\"", "Mountain", Qt::Key_Up,
       "Touring"},
      {"down from the first row", bikes, "\"City\"", "", Qt::Key_Down, "Mountain"},
      {"down with nothing selected chooses the row under the cursor", bikes, "", "", Qt::Key_Down,
       "City"},
      {"up with nothing selected chooses the row under the cursor", bikes, "", "", Qt::Key_Up,
       "City"},
  };
  for (const CursorCase& c : cases) {
    SCOPED_TRACE(c.what);
    ListFixture f(c.values);
    f.list.ApplySelection(c.selection);
    if (!c.turnsInvalid.empty()) {
      f.list.AddValue(c.turnsInvalid, c.turnsInvalid, 0, false, false);
      f.list.SortValues();
      f.list.ApplySelection(c.selection);
    }
    f.list.show();
    f.list.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.list));
    f.list.setFocus(Qt::TabFocusReason);
    const std::vector<std::string> before = f.Selected();
    if (!before.empty()) {
      EXPECT_EQ(f.list.currentRow(), f.RowOf(before.front()));
    }
    QTest::keyClick(&f.list, c.key);
    EXPECT_EQ(f.Selected(), std::vector<std::string>{c.selected});
  }
}

// A dialog loads its lists on its first show: a chosen value far down a
// long list is in view however the load meets the show, the keys go on from
// it, and the view shows it chosen.
TEST(ListWidgetsTest, AChosenValueFarDownIsInViewWhetherLoadedBeforeOrWhileShown) {
  struct Case {
    const char* what;
    bool shownFirst;
    const char* chosen;
    int expectedRow;
  };
  const Case cases[] = {
      {"loaded before the show", false, "\"V45\"", 45},
      {"loaded while shown", true, "\"V45\"", 45},
      {"loaded while shown, the first value", true, "\"V0\"", 0},
      {"loaded while shown, the last value", true, "\"V59\"", 59},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Value> values;
    for (int i = 0; i < 60; ++i) values.push_back({"V" + std::to_string(i), true});
    TXListBox list(nullptr);
    list.resize(160, 60);
    list.setEnabled(true);
    list.setMax(1);
    if (c.shownFirst) {
      list.show();
      list.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
    }
    std::vector<std::string> names;
    int n = 0;
    for (const Value& v : values) {
      list.AddValue(v.name, v.name, ++n, v.valid, false);
      names.push_back(v.name);
    }
    list.KeepOnly(names);
    list.ApplySelection(c.chosen);
    if (!c.shownFirst) {
      list.show();
      list.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
    }
    QApplication::processEvents();
    EXPECT_EQ(list.currentRow(), c.expectedRow);
    EXPECT_TRUE(list.viewport()->rect().contains(list.RowRect(c.expectedRow)));
    const QModelIndexList chosen = list.selectionModel()->selectedIndexes();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.front(), list.ShownIndex(c.expectedRow));
    list.setFocus(Qt::TabFocusReason);
    QTest::keyClick(&list, c.expectedRow == 59 ? Qt::Key_Up : Qt::Key_Down);
    const int moved = c.expectedRow == 59 ? 58 : c.expectedRow + 1;
    EXPECT_EQ(list.GetSelectedValue(), "\"V" + std::to_string(moved) + "\"");
    EXPECT_TRUE(list.viewport()->rect().contains(list.RowRect(moved)));
  }
}

// A list that counts how often its view lays out its rows.
class LayoutCountingList : public TXListBox {
 public:
  using TXListBox::TXListBox;
  void doItemsLayout() override {
    ++layouts;
    TXListBox::doItemsLayout();
  }
  int layouts = 0;
};

// A dialog's first show loads its shown lists: the values, their sort and the
// choice cost each view one layout of its rows, whatever the load's steps.
TEST(ListWidgetsTest, AShownListLaysOutItsRowsOnceForALoad) {
  struct Case {
    const char* what;
    int32_t max;
    const char* chosen;
    bool allValid = false;  // no value refused: the load only adds rows, sorting moves none
  };
  const Case cases[] = {
      {"a single choice", 1, "\"V45\""},
      {"a single choice of the first value", 1, "\"V1\""},
      {"a multiple choice", -1, "\"V45\",\"V46\""},
      {"nothing chosen", 1, ""},
      {"a single choice among valid values only", 1, "\"V45\"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayoutCountingList list(nullptr);
    list.resize(160, 60);
    list.setEnabled(true);
    list.setMax(c.max);
    list.show();
    list.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
    QApplication::processEvents();
    list.layouts = 0;
    std::vector<std::string> names;
    for (int i = 1; i <= 60; ++i) {
      names.push_back("V" + std::to_string(i));
      // Refused values sort last: the load moves rows.
      list.AddValue(names.back(), names.back(), i, c.allValid || i % 7 != 0, false);
    }
    list.KeepOnly(names);
    list.SortValues();
    list.ApplySelection(c.chosen);
    // Not while the load runs: the layout waits for the event loop.
    EXPECT_EQ(list.layouts, 0);
    QApplication::processEvents();
    EXPECT_EQ(list.layouts, 1);
    if (list.currentRow() >= 0) {
      EXPECT_TRUE(list.viewport()->rect().contains(list.RowRect(list.currentRow())));
    }
  }
}

TEST(ListWidgetsTest, TheCursorKeepsItsValueThroughASortOfAMultipleChoice) {
  ListFixture f({{"A", true}, {"B", true}, {"C", true}, {"D", true}}, -1);
  f.list.ApplySelection("\"B\",\"D\"");
  // Nothing pointed at yet: the first selected row.
  EXPECT_EQ(f.list.currentRow(), f.RowOf("B"));
  f.list.setCurrentRow(f.RowOf("C"), QItemSelectionModel::NoUpdate);
  f.list.AddValue("A", "A", 1, false, false);
  f.list.SortValues();
  EXPECT_EQ(f.list.ShownIndex(0).data().toString(), "B");  // the rows did move
  EXPECT_EQ(f.list.currentRow(), f.RowOf("C"));
  // A value the server drops takes the cursor with it.
  f.list.KeepOnly({"B", "D"});
  EXPECT_EQ(f.list.currentRow(), f.RowOf("B"));
  f.list.setCurrentRow(f.RowOf("D"), QItemSelectionModel::NoUpdate);
  f.list.KeepOnly({"D"});
  EXPECT_EQ(f.list.currentRow(), f.RowOf("D"));
}

TEST(ListWidgetsTest, PopupOnlyOnARefusedRowOfAnEnabledList) {
  ListFixture f({{"A", false}, {"B", true}}, -1);
  f.list.ApplySelection("\"A\"");
  f.list.show();
  auto rightClick = [&](const std::string& name) {
    QPoint at = f.list.RowRect(f.RowOf(name)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, f.list.viewport()->mapToGlobal(at));
    QApplication::sendEvent(f.list.viewport(), &event);
  };
  rightClick("A");
  // The list makes its menu when it first shows it.
  QMenu* menu = f.list.findChild<QMenu*>();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->isVisible());
  for (QAction* a : menu->actions()) EXPECT_TRUE(a->isVisible()) << a->text().toStdString();
  menu->hide();
  rightClick("B");  // a valid row offers nothing
  EXPECT_FALSE(menu->isVisible());
  f.list.setEnabled(false);
  rightClick("A");
  EXPECT_FALSE(menu->isVisible());
}

TEST(ListWidgetsTest, APopupOpenedFromTheKeyboardStartsAtItsFirstItem) {
  ListFixture f({{"A", false}, {"B", true}}, -1);
  f.list.ApplySelection("\"A\"");
  f.list.show();
  const QPoint at = f.list.RowRect(f.RowOf("A")).center();
  // By mouse no item is active yet; by keyboard the first one is.
  for (auto reason : {QContextMenuEvent::Mouse, QContextMenuEvent::Keyboard}) {
    SCOPED_TRACE(reason);
    QContextMenuEvent event(reason, at, f.list.viewport()->mapToGlobal(at));
    QApplication::sendEvent(f.list.viewport(), &event);
    QMenu* menu = f.list.findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(menu);
    EXPECT_EQ(heard->role(), QAccessible::PopupMenu);
    EXPECT_FALSE(heard->text(QAccessible::Name).isEmpty());
    ASSERT_TRUE(menu->isVisible());
    QAction* active = menu->activeAction();
    EXPECT_EQ(active ? active->text().toStdString() : "",
              reason == QContextMenuEvent::Keyboard ? "Why Invalid?" : "");
    menu->hide();
  }
}

// A keyboard user reaches an invalid entry without choosing it and asks why:
// the arrows move the cursor onto it, the Menu key or Shift+F10 opens the
// popup for the cursor's row.
TEST(ListWidgetsTest, TheKeyboardReachesAnInvalidEntryAndAsksWhy) {
  struct Case {
    const char* what;
    int32_t max;
    int exclude;
    std::vector<Qt::Key> keys;
    std::vector<std::string> selected;  // after the keys
    std::string current;
    bool menuKey;  // else Shift+F10
    bool offersWhy;
    int changes;  // reports of a changed choice
  };
  // Invalid entries sort last: City, Racing, then Mountain.
  const Case cases[] = {
      {"Down onto an entry that may not be chosen",
       1,
       kExcludeUnselectable,
       {Qt::Key_Down},
       {"Racing"},
       "Mountain",
       true,
       true,
       0},
      {"the same by Shift+F10",
       1,
       kExcludeUnselectable,
       {Qt::Key_Down},
       {"Racing"},
       "Mountain",
       false,
       true,
       0},
      {"and back up, choosing again",
       1,
       kExcludeUnselectable,
       {Qt::Key_Down, Qt::Key_Up, Qt::Key_Up},
       {"City"},
       "City",
       true,
       false,
       2},
      {"an entry that may be chosen is chosen",
       1,
       kExcludeShow,
       {Qt::Key_Down},
       {"Mountain"},
       "Mountain",
       true,
       true,
       1},
      {"multiple: Down onto it",
       -1,
       kExcludeUnselectable,
       {Qt::Key_Down},
       {"Racing"},
       "Mountain",
       true,
       true,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ListFixture f({{"City", true}, {"Mountain", false}, {"Racing", true}}, c.max, c.exclude);
    f.list.SortValues();
    f.list.ApplySelection("\"Racing\"");
    f.list.show();
    f.list.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.list));
    f.list.setFocus(Qt::TabFocusReason);
    std::vector<std::string> asked;
    QObject::connect(
        &f.list, &TXListBox::whyInvalidRequested,
        [&asked](const QString& name, const QString&) { asked.push_back(name.toStdString()); });
    for (Qt::Key key : c.keys) QTest::keyClick(&f.list, key);
    EXPECT_EQ(f.Selected(), c.selected);
    const int row = f.list.currentRow();
    ASSERT_GE(row, 0);
    EXPECT_EQ(f.list.entries()[row].name, c.current);
    EXPECT_EQ(static_cast<int>(f.events.size()), c.changes);
    if (c.menuKey)
      QTest::keyClick(&f.list, Qt::Key_Menu);
    else
      QTest::keyClick(&f.list, Qt::Key_F10, Qt::ShiftModifier);
    QMenu* menu = f.list.findChild<QMenu*>();
    const bool shown = menu && menu->isVisible();
    EXPECT_EQ(shown, c.offersWhy);
    if (!shown) continue;
    ASSERT_NE(menu->activeAction(), nullptr);
    EXPECT_EQ(menu->activeAction()->text().toStdString(), "Why Invalid?");
    menu->activeAction()->trigger();
    menu->hide();
    EXPECT_EQ(asked, std::vector<std::string>{c.current});
  }
}

TEST(ListWidgetsTest, DropDownChoicesAndSelectionIcon) {
  TXComboBox combo(nullptr);
  std::vector<bool> events;
  combo.onChange = [&](QObject*, bool commit) { events.push_back(commit); };
  combo.setExcludeMode(kExcludeUnselectable);
  combo.AddValue("Red", "Red", 1, true, false);
  combo.AddValue("Blue", "Blue", 2, false, false);
  combo.ApplySelection("\"Blue\"");
  EXPECT_TRUE(combo.SelectionIconShown());  // invalid, and a valid one exists
  EXPECT_EQ(combo.Status(), 1);
  combo.ChooseRow(0);
  EXPECT_EQ(combo.GetSelectedValue(), "\"Red\"");
  combo.ChooseRow(1);  // refused: Red stays
  EXPECT_EQ(combo.GetSelectedValue(), "\"Red\"");
  combo.ChooseRow(0);  // the accepted row again clears the choice
  EXPECT_EQ(combo.GetSelectedValue(), "\"\"");
  EXPECT_EQ(combo.Status(), 2);
  EXPECT_EQ(events.size(), 2u);

  // The drop-down's current row is its choice, also after a sort.
  combo.ChooseRow(0);
  combo.AddValue("Amber", "Amber", 0, true, false);  // sorts before Red
  combo.SortValues();
  EXPECT_EQ(combo.currentIndex(), 1);
  EXPECT_EQ(combo.currentText(), "Red");

  TXComboBox lone(nullptr);
  lone.AddValue("Blue", "Blue", 1, false, false);
  // Rows that reach the drop-down by themselves make none current: nothing is chosen.
  QCoreApplication::processEvents();
  EXPECT_EQ(lone.count(), 1);
  EXPECT_EQ(lone.currentIndex(), -1);
  lone.ApplySelection("\"Blue\"");
  EXPECT_FALSE(lone.SelectionIconShown());  // no valid entry to offer
}

// What the views hear while a dialog loads n values and refreshes them with
// one value turned invalid: as many notices for 20 values as for 2,000 (no
// notice per value that rewrites every row), and the new rows in one insertion.
// While invalid values are hidden, a value that turns invalid leaves the view
// and comes back in its place when it turns valid again, or when the mode
// shows invalid values; the rows still shown keep their choice and the
// keyboard's current row, in the list and the drop-down alike.
TEST(ListWidgetsTest, HiddenValuesLeaveAndComeBackKeepingTheChoiceAndTheCursor) {
  auto shownNames = [](const QAbstractItemModel* view) {
    std::vector<std::string> names;
    for (int i = 0; i < view->rowCount(); ++i)
      names.push_back(view->index(i, 0).data().toString().toStdString());
    return names;
  };
  const std::vector<std::string> all = {"A", "B", "C", "D", "E"};
  struct Case {
    const char* what;
    int32_t max;
    std::string selection, current;
  };
  for (const Case& c : {Case{"single choice", 1, "\"C\"", "C"},
                        Case{"multiple choice", -1, "\"A\",\"C\",\"E\"", "E"}}) {
    SCOPED_TRACE(c.what);
    ListFixture f({{"A", true}, {"B", true}, {"C", true}, {"D", true}, {"E", true}}, c.max,
                  kExcludeHide);
    f.list.setSortInvalid(false);  // the rows keep the server's order
    f.list.ApplySelection(c.selection);
    f.list.setCurrentRow(f.RowOf(c.current), QItemSelectionModel::NoUpdate);
    f.list.show();
    const std::vector<std::string> chosen = f.Selected();
    auto chosenInView = [&] {
      std::vector<std::string> names;
      for (const QModelIndex& i : f.list.selectionModel()->selectedIndexes())
        names.push_back(i.data().toString().toStdString());
      std::sort(names.begin(), names.end());
      return names;
    };
    auto expectKept = [&](const std::vector<std::string>& shown) {
      EXPECT_EQ(shownNames(f.list.model()), shown);
      EXPECT_EQ(chosenInView(), chosen);
      EXPECT_EQ(f.list.currentIndex().data().toString().toStdString(), c.current);
      EXPECT_EQ(f.list.currentRow(), f.RowOf(c.current));
    };
    // B and D turn invalid (the refresh hands the same texts over again).
    f.list.AddValue("B", "B", 2, false, false);
    f.list.AddValue("D", "D", 4, false, false);
    expectKept({"A", "C", "E"});
    for (const std::string name : {"B", "D"})
      EXPECT_FALSE(f.list.ShownIndex(f.RowOf(name)).isValid()) << name;
    f.list.AddValue("D", "D", 4, true, false);
    expectKept({"A", "C", "D", "E"});
    EXPECT_EQ(f.list.ShownIndex(f.RowOf("D")).row(), 2);
    f.list.setExcludeMode(kExcludeShow);
    expectKept(all);
    f.list.setExcludeMode(kExcludeHide);
    expectKept({"A", "C", "D", "E"});
    // A value the server drops goes; the hidden one stays hidden.
    f.list.KeepOnly({"A", "B", "C", "E"});
    expectKept({"A", "C", "E"});
    f.list.AddValue("B", "B", 2, true, false);
    expectKept({"A", "B", "C", "E"});
  }
  TXComboBox combo(nullptr);
  combo.setExcludeMode(kExcludeHide);
  for (size_t i = 0; i < all.size(); ++i)
    combo.AddValue(all[i], all[i], static_cast<int32_t>(i + 1), true, false);
  combo.ApplySelection("\"C\"");
  combo.AddValue("B", "B", 2, false, false);
  EXPECT_EQ(shownNames(combo.model()), (std::vector<std::string>{"A", "C", "D", "E"}));
  EXPECT_EQ(combo.currentText(), "C");
  combo.AddValue("B", "B", 2, true, false);
  EXPECT_EQ(shownNames(combo.model()), all);
  EXPECT_EQ(combo.currentText(), "C");
  EXPECT_EQ(combo.GetSelectedValue(), "\"C\"");
}

TEST(ListWidgetsTest, LoadingValuesTellsTheViewsOnceWhateverTheirNumber) {
  struct Notices {
    int inserted = 0, changed = 0, resets = 0, layouts = 0, removed = 0;
    bool operator==(const Notices&) const = default;
  };
  auto load = [](TXLogical& logical, int n, int invalidOne) {
    std::vector<std::string> names;
    for (int i = 1; i <= n; ++i) {
      const std::string name = "V" + std::to_string(i);
      logical.AddValue(name, "Value " + std::to_string(i), i, i % 5 != 0 && i != invalidOne);
      names.push_back(name);
    }
    logical.KeepOnly(names);
    logical.SortValues();
    logical.SetSelectedValue("\"V2\"", {});
  };
  for (int mode : {0, 1}) {
    std::vector<Notices> bySize;
    for (int n : {20, 2000}) {
      SCOPED_TRACE((mode == 0 ? "list, " : "drop-down, ") + std::to_string(n) + " values");
      QWidget body;
      TXLogical logical(&body);
      logical.SetDisplayMode(mode);
      logical.SetEnabled(true);
      body.show();
      TValueListModel* model =
          mode == 0 ? logical.list()->valueModel() : logical.combo()->valueModel();
      Notices heard;
      int insertedRows = 0;
      QObject::connect(model, &QAbstractItemModel::rowsInserted,
                       [&](const QModelIndex&, int first, int last) {
                         ++heard.inserted;
                         insertedRows += last - first + 1;
                       });
      QObject::connect(model, &QAbstractItemModel::dataChanged, [&] { ++heard.changed; });
      QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++heard.resets; });
      QObject::connect(model, &QAbstractItemModel::layoutChanged, [&] { ++heard.layouts; });
      QObject::connect(model, &QAbstractItemModel::rowsRemoved, [&] { ++heard.removed; });
      load(logical, n, -1);
      EXPECT_EQ(heard.inserted, 1);
      EXPECT_EQ(insertedRows, n);
      load(logical, n, 3);  // the refresh: one value turns invalid
      QCoreApplication::processEvents();
      ASSERT_EQ(logical.GetValueList().size(), static_cast<size_t>(n));
      EXPECT_EQ(logical.GetValueList().front(), "V1");
      EXPECT_EQ(logical.GetSelectedValue(), "\"V2\"");
      bySize.push_back(heard);
    }
    EXPECT_TRUE(bySize[0] == bySize[1])
        << "mode " << mode << ": " << bySize[0].changed << " and " << bySize[1].changed
        << " changes, " << bySize[0].layouts << " and " << bySize[1].layouts << " layouts";
  }
}

// A refresh whose answers changed nothing tells the views nothing: at
// thousands of lists each would be repainted and a reader would hear every
// one. What Qt was told elsewhere (a reader's action on the selection, a
// current row moved) is still put back by the next refresh.
TEST(ListWidgetsTest, ARefreshThatChangesNothingIsNotHeardButPutsBackTheChoice) {
  QWidget body;
  TXLogical logical(&body);
  logical.SetDisplayMode(0);
  logical.SetMaxSelections(1);  // a single choice: the cursor goes back to it
  logical.SetEnabled(true);
  body.resize(200, 200);
  logical.SetGeometry(0, 0, 160, 120);
  body.show();
  const auto refresh = [&logical] {
    if (logical.LoadValues("A,Alpha,B,Beta,C,Gamma", "\"A\",\"B\"")) logical.SortValues();
    logical.SetSelectedValue("\"B\"", {});
  };
  refresh();
  QCoreApplication::processEvents();
  TXListBox* list = logical.list();
  int heard = 0;
  for (const auto* model : {static_cast<const QAbstractItemModel*>(list->valueModel()),
                            static_cast<const QAbstractItemModel*>(list->model())}) {
    QObject::connect(model, &QAbstractItemModel::dataChanged, [&] { ++heard; });
    QObject::connect(model, &QAbstractItemModel::layoutChanged, [&] { ++heard; });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] { ++heard; });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, [&] { ++heard; });
  }
  QObject::connect(list->selectionModel(), &QItemSelectionModel::selectionChanged,
                   [&] { ++heard; });
  QObject::connect(list->selectionModel(), &QItemSelectionModel::currentChanged, [&] { ++heard; });
  const auto qtChoice = [list] {
    std::vector<std::string> names;
    for (const QModelIndex& i : list->selectionModel()->selectedIndexes())
      names.push_back(list->model()->data(i).toString().toStdString());
    return names;
  };
  const auto current = [list] {
    return list->model()->data(list->currentIndex()).toString().toStdString();
  };
  refresh();
  EXPECT_EQ(heard, 0);
  EXPECT_EQ(qtChoice(), std::vector<std::string>{"Beta"});
  EXPECT_EQ(current(), "Beta");

  // Told elsewhere: Alpha chosen and the current row on Gamma.
  list->selectionModel()->select(list->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
  list->selectionModel()->setCurrentIndex(list->model()->index(2, 0),
                                          QItemSelectionModel::NoUpdate);
  ASSERT_EQ(qtChoice(), std::vector<std::string>{"Alpha"});
  refresh();
  EXPECT_EQ(qtChoice(), std::vector<std::string>{"Beta"});
  EXPECT_EQ(current(), "Beta");
  EXPECT_EQ(logical.GetSelectedValue(), "\"B\"");

  // A click the engine refuses: its answers stay the same, and the refresh
  // after it puts its choice back.
  list->ClickRow(0);
  ASSERT_EQ(logical.GetSelectedValue(), "\"A\"");
  refresh();
  EXPECT_EQ(logical.GetSelectedValue(), "\"B\"");
  EXPECT_EQ(qtChoice(), std::vector<std::string>{"Beta"});
  EXPECT_EQ(current(), "Beta");
}

// A refresh that finds the rows and the choice as the last one left them
// skips the sort and the comparison of Qt's selection, and the same choice
// applied to a list that nothing moved since is not applied again; every
// change between refreshes must still reach the rows, their order, Qt's
// selection and the current row: a value's validity alone (the sort's key,
// the names the same), the server's choice alone, Qt's selection or the
// choice changed behind the answers, the ranks the sort uses, the rows the
// exclusion mode hides, the current row moved through Qt or without a word
// to Qt's listeners.
TEST(ListWidgetsTest, ARefreshThatSkipsWorkStillShowsEveryChange) {
  QWidget body;
  TXLogical logical(&body);
  logical.SetDisplayMode(0);
  logical.SetMaxSelections(1);
  logical.SetEnabled(true);
  body.resize(200, 200);
  logical.SetGeometry(0, 0, 160, 120);
  body.show();
  TXListBox* list = logical.list();
  const std::string values = "A,Alpha,B,Beta,C,Gamma,D,Delta";
  std::string valids, choice;
  const auto refresh = [&] {
    if (logical.LoadValues(values, valids)) logical.SortValues();
    logical.SetSelectedValue(choice, {});
  };
  // The rows as the view shows them, Qt's selection and the current row.
  const auto shown = [list] {
    const auto initial = [](const QModelIndex& i) {
      return i.isValid() ? i.data().toString().toStdString().substr(0, 1) : std::string("-");
    };
    std::string out;
    const QAbstractItemModel* m = list->model();
    for (int row = 0; row < m->rowCount(); ++row) out += initial(m->index(row, 0));
    out += " |";
    for (int row = 0; row < m->rowCount(); ++row)
      if (list->selectionModel()->isSelected(m->index(row, 0))) out += initial(m->index(row, 0));
    return out + "| " + initial(list->currentIndex());
  };
  const struct {
    const char* change;
    std::function<void()> apply;
    std::string shown;
  } steps[] = {
      {"first load",
       [&] {
         valids = "A,B,C,D";
         choice = "\"B\"";
       },
       "ABGD |B| B"},
      {"nothing", [] {}, "ABGD |B| B"},
      {"B invalid, C chosen",
       [&] {
         valids = "A,C,D";
         choice = "\"C\"";
       },
       "AGDB |G| G"},
      {"A invalid alone", [&] { valids = "C,D"; }, "GDAB |G| G"},
      {"the server's choice alone", [&] { choice = "\"D\""; }, "GDAB |D| D"},
      {"Qt's selection behind the answers",
       [&] {
         list->selectionModel()->select(list->model()->index(0, 0),
                                        QItemSelectionModel::ClearAndSelect);
       },
       "GDAB |D| D"},
      {"Qt's selection set unheard while rows wait for their layout",
       [&] {
         // The rows moved and back: the view lays them out later, and a
         // current row set meanwhile goes to Qt's selection without a notice.
         logical.SetSortInvalid(false);
         logical.SortValues();
         logical.SetSortInvalid(true);
         logical.SortValues();
         list->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
         QCoreApplication::processEvents();
       },
       "GDAB |D| D"},
      {"a click behind the answers", [&] { list->ClickRow(0); }, "GDAB |D| D"},
      {"nothing again", [] {}, "GDAB |D| D"},
      {"unsorted", [&] { logical.SetSortInvalid(false); }, "ABGD |D| D"},
      {"sorted again", [&] { logical.SetSortInvalid(true); }, "GDAB |D| D"},
      {"invalid values hidden", [&] { logical.SetExcludeMode(kExcludeHide); }, "GD |D| D"},
      {"all valid again", [&] { valids = "A,B,C,D"; }, "ABGD |D| D"},
      {"the current row moved through Qt alone",
       [&] {
         list->selectionModel()->setCurrentIndex(list->model()->index(0, 0),
                                                 QItemSelectionModel::NoUpdate);
       },
       "ABGD |D| D"},
      {"the current row moved unheard while rows wait for their layout",
       [&] {
         // The refresh hides B; before the view lays the rows out again, a
         // current row set goes to Qt without a notice.
         valids = "A,C,D";
         refresh();
         list->setCurrentRow(0, QItemSelectionModel::NoUpdate);
       },
       "AGD |D| D"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.change);
    step.apply();
    refresh();
    EXPECT_EQ(shown(), step.shown);
  }
}

// A list's status follows everything it reads: the choice, a value turning
// invalid or valid, the rows the exclusion mode hides, the least and most
// values to choose; asked again with nothing changed, it stays.
TEST(ListWidgetsTest, TheStatusFollowsTheChoiceTheRowsAndTheBounds) {
  ListFixture f({{"Red", true}, {"Green", true}, {"Blue", false}}, 3);
  TXListBox& l = f.list;
  const struct {
    const char* change;
    std::function<void()> apply;
    int32_t status;
  } steps[] = {
      {"none chosen, one at least", [&] { l.setMin(1); }, kReasonIncomplete},
      {"asked again", [] {}, kReasonIncomplete},
      {"two chosen", [&] { l.ApplySelection("\"Red\",\"Green\""); }, kReasonAcceptable},
      {"three at least", [&] { l.setMin(3); }, kReasonIncomplete},
      {"one at least again", [&] { l.setMin(1); }, kReasonAcceptable},
      {"one at most", [&] { l.setMax(1); }, kReasonAcceptable},
      {"any number", [&] { l.setMax(-1); }, kReasonAcceptable},
      {"an invalid one chosen too", [&] { l.ApplySelection("\"Red\",\"Blue\""); }, kReasonInvalid},
      {"it turns valid", [&] { l.AddValue("Blue", "Blue", 3, true, false); }, kReasonAcceptable},
      {"Red turns invalid", [&] { l.AddValue("Red", "Red", 1, false, false); }, kReasonInvalid},
      {"none chosen", [&] { l.ApplySelection("\"\""); }, kReasonIncomplete},
      {"all three at least, one hidden",
       [&] {
         l.setMin(3);
         l.setExcludeMode(kExcludeHide);
         l.ApplySelection("\"Green\",\"Blue\"");
       },
       kReasonAcceptable},
      {"shown again", [&] { l.setExcludeMode(kExcludeShow); }, kReasonIncomplete},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.change);
    step.apply();
    EXPECT_EQ(l.Status(), step.status);
  }
}

// A list draws its rows chosen as its model holds them, whatever Qt's
// selection says meanwhile (a reader's action on it, before the refresh puts
// it back); the drop-down's pop-up keeps Qt's highlight under the mouse.
TEST(ListWidgetsTest, RowsAreDrawnChosenAsTheModelHoldsThem) {
  struct Probe : TValidityDelegate {
    using TValidityDelegate::initStyleOption;
    using TValidityDelegate::TValidityDelegate;
  };
  // As the view draws a row: selected as Qt's selection says.
  const auto drawnSelected = [](const Probe& delegate, const QAbstractItemView& view,
                                const QModelIndex& index) {
    QStyleOptionViewItem option;
    option.initFrom(view.viewport());
    option.state |= QStyle::State_Enabled;
    if (view.selectionModel()->isSelected(index)) option.state |= QStyle::State_Selected;
    delegate.initStyleOption(&option, index);
    return static_cast<bool>(option.state & QStyle::State_Selected);
  };
  for (int32_t max : {1, -1}) {
    SCOPED_TRACE(max == 1 ? "single choice" : "multiple choice");
    ListFixture f({{"Red", true}, {"Green", true}, {"Blue", true}}, max);
    f.list.ApplySelection("\"Green\"");
    QAbstractItemModel* shown = f.list.model();
    // Told elsewhere: Red selected, Green not.
    f.list.selectionModel()->select(shown->index(0, 0), QItemSelectionModel::ClearAndSelect);
    const Probe list(nullptr, false);
    EXPECT_FALSE(drawnSelected(list, f.list, f.list.ShownIndex(f.RowOf("Red"))));
    EXPECT_TRUE(drawnSelected(list, f.list, f.list.ShownIndex(f.RowOf("Green"))));
    EXPECT_FALSE(drawnSelected(list, f.list, f.list.ShownIndex(f.RowOf("Blue"))));
    // The drop-down's pop-up: the highlight is Qt's.
    const Probe popup(nullptr, true);
    EXPECT_TRUE(drawnSelected(popup, f.list, f.list.ShownIndex(f.RowOf("Red"))));
    EXPECT_FALSE(drawnSelected(popup, f.list, f.list.ShownIndex(f.RowOf("Green"))));
  }
}

// What the view itself lays out and paints of a list is the validity
// delegate's: rows one line of the list's font high, and the row the model
// holds chosen drawn highlighted, not the one Qt's selection names; the
// delegate is not the view's own.
TEST(ListWidgetsTest, TheViewMeasuresAndDrawsRowsThroughTheValidityDelegate) {
  ListFixture f({{"Red", true}, {"Green", true}, {"Blue", true}});
  f.list.show();
  f.list.ApplySelection("\"Green\"");
  f.list.selectionModel()->select(f.list.model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
  QApplication::processEvents();
  const QRect red = f.list.RowRect(f.RowOf("Red")), green = f.list.RowRect(f.RowOf("Green"));
  EXPECT_EQ(green.height(), QFontMetrics(f.list.font()).height() + 2);
  QImage image(f.list.viewport()->size(), QImage::Format_RGB32);
  f.list.viewport()->render(&image);
  // The highlight of either colour group: the window may not be active.
  const QPalette& p = f.list.palette();
  const QRgb highlights[] = {p.color(QPalette::Active, QPalette::Highlight).rgb(),
                             p.color(QPalette::Inactive, QPalette::Highlight).rgb()};
  const auto highlighted = [&](const QRect& row) {
    int n = 0;
    for (int y = row.top(); y <= row.bottom(); ++y)
      for (int x = row.left(); x <= row.right(); ++x)
        n += std::count(std::begin(highlights), std::end(highlights), image.pixel(x, y)) > 0;
    return n;
  };
  EXPECT_GT(highlighted(green), green.width() * green.height() / 2);
  EXPECT_EQ(highlighted(red), 0);
  // Handed to the view row by row, not set as its delegate: setting one costs
  // each list Qt's string-based disconnect and connect of editing signals.
  EXPECT_EQ(dynamic_cast<TValidityDelegate*>(f.list.itemDelegate()), nullptr);
}

// Every list draws through one validity delegate, made when the first list
// asks for it (a suite of its own: the first list of its process) and kept
// by none of them: a list that goes leaves the others drawing and measuring.
TEST(ListDelegateTest, ListsShareOneDelegateThatOutlivesTheListThatMadeIt) {
  auto first = std::make_unique<ListFixture>(std::vector<Value>{{"Red", true}, {"Blue", false}});
  QAbstractItemDelegate* made = first->list.itemDelegateForIndex(first->list.ShownIndex(0));
  ASSERT_NE(dynamic_cast<TValidityDelegate*>(made), nullptr);
  const QPointer<QAbstractItemDelegate> delegate(made);
  ListFixture second({{"Red", true}, {"Green", true}, {"Blue", false}});
  EXPECT_EQ(second.list.itemDelegateForIndex(second.list.ShownIndex(2)), made);
  first.reset();
  ASSERT_TRUE(delegate);
  EXPECT_EQ(second.list.itemDelegateForIndex(second.list.ShownIndex(0)), made);
  second.list.ApplySelection("\"Blue\"");
  second.list.show();
  QApplication::processEvents();
  // Rows one line of the list's font high, and the refused choice red.
  EXPECT_EQ(second.list.RowRect(second.RowOf("Green")).height(),
            QFontMetrics(second.list.font()).height() + 2);
  QStyleOptionViewItem option;
  option.initFrom(second.list.viewport());
  option.rect = second.list.RowRect(second.RowOf("Blue"));
  QImage image(option.rect.size(), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.translate(-option.rect.topLeft());
  made->paint(&painter, option, second.list.ShownIndex(second.RowOf("Blue")));
  painter.end();
  // The text's pixels: red, whatever its edges are blended with.
  int red = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      red += c.red() > 150 && c.green() < 100 && c.blue() < 100 ? 1 : 0;
    }
  EXPECT_GT(red, 0);
}

// A load of a logical item's values reaches the views at its end, and leaves
// nothing for the event loop to do for them: a dialog of many lists posts no
// event per list.
TEST(ListWidgetsTest, ALoadLeavesNoDeferredWorkForTheEventLoop) {
  // Counts the queued calls the model receives.
  struct QueuedCalls : QObject {
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::MetaCall) ++count;
      return false;
    }
    int count = 0;
  };
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode == 0 ? "list" : "drop-down");
    QWidget body;
    TXLogical logical(&body);
    logical.SetDisplayMode(mode);
    logical.SetEnabled(true);
    body.show();
    QCoreApplication::processEvents();
    QObject* model = mode == 0 ? static_cast<QObject*>(logical.list()->valueModel())
                               : static_cast<QObject*>(logical.combo()->valueModel());
    QueuedCalls queued;
    model->installEventFilter(&queued);
    EXPECT_TRUE(logical.LoadValues("A,Alpha,B,Beta,C,Gamma", "\"A\",\"B\""));
    QCoreApplication::processEvents();
    EXPECT_EQ(queued.count, 0);
    EXPECT_EQ(logical.GetValueList(), (std::vector<std::string>{"A", "B", "C"}));
    // A value added on its own still reaches the views once the events run.
    logical.AddValue("D", "Delta", 4, true);
    QCoreApplication::processEvents();
    EXPECT_EQ(queued.count, 1);
    QAbstractItemModel* shown = mode == 0 ? logical.list()->model() : logical.combo()->model();
    EXPECT_EQ(shown->rowCount(), 4);
    model->removeEventFilter(&queued);
  }
}

// The server's reply read as the dialog hands it over: quoted and bare
// fields, whole names compared against the valid ones, and a value the next
// reply no longer lists dropped.
// A logical item and an array list hold the part they show: the part takes
// the widget's bounds, font, visibility, enabling and focus through the
// widget alone, and the page the widget is moved to frees it with its parts.
// Each makes the other part only when its mode turns to it.
template <typename W>
void ExpectHoldsThePartItShows(const std::function<void(W&, int)>& setMode,
                               const std::function<void(W&, const QFont&)>& setFont) {
  QFont font("Liberation Serif");
  font.setPixelSize(17);
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode == 0 ? "list" : "drop-down");
    QWidget body;
    body.resize(400, 300);
    auto* w = new W(&body);
    // In the order of the description: the font, then the bounds.
    setMode(*w, mode);
    setFont(*w, font);
    w->SetGeometry(10, 20, 150, 80);
    w->SetEnabled(true);
    body.show();
    QWidget* part = w->inUse();
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->parentWidget(), w);
    QWidget* otherMode =
        mode == 0 ? static_cast<QWidget*>(w->combo()) : static_cast<QWidget*>(w->list());
    EXPECT_EQ(otherMode, nullptr);
    EXPECT_EQ(w->focusProxy(), part);
    EXPECT_EQ(part->mapTo(&body, QPoint(0, 0)), QPoint(10, 20));
    EXPECT_EQ(part->width(), 150);
    // The drop-down keeps one line of its font.
    EXPECT_EQ(part->height(), mode == 0 ? 80 : part->sizeHint().height());
    EXPECT_EQ(part->font(), font);
    EXPECT_TRUE(part->isEnabled());
    EXPECT_TRUE(w->IsShowing());
    w->SetEnabled(false);
    EXPECT_FALSE(part->isEnabled());
    w->SetEnabled(true);
    w->SetVisible(false);
    EXPECT_FALSE(w->IsShowing());
    w->SetVisible(true);
    body.activateWindow();
    if (QTest::qWaitForWindowActive(&body)) {
      w->setFocus();
      EXPECT_TRUE(part->hasFocus());
    }
    // The other mode shows the other part in the first's place.
    setMode(*w, 1 - mode);
    QWidget* other = w->inUse();
    ASSERT_NE(other, part);
    EXPECT_EQ(w->focusProxy(), other);
    EXPECT_TRUE(other->isVisible());
    EXPECT_FALSE(part->isVisible());
    EXPECT_EQ(other->mapTo(&body, QPoint(0, 0)), QPoint(10, 20));
    // New bounds move and size the part in use.
    w->SetGeometry(30, 40, 120, 90);
    EXPECT_EQ(other->mapTo(&body, QPoint(0, 0)), QPoint(30, 40));
    EXPECT_EQ(other->width(), 120);
    // Moved to a page, it goes with the page, parts and all.
    auto* page = new QWidget(&body);
    page->show();
    w->SetParentControl(page);
    EXPECT_TRUE(w->IsShowing());
    QPointer<QWidget> list = w->list(), combo = w->combo();
    delete page;
    EXPECT_TRUE(list.isNull());
    EXPECT_TRUE(combo.isNull());
  }
}

TEST(ListWidgetsTest, CompositesHoldThePartTheyShow) {
  {
    SCOPED_TRACE("logical item");
    ExpectHoldsThePartItShows<TXLogical>([](TXLogical& w, int mode) { w.SetDisplayMode(mode); },
                                         [](TXLogical& w, const QFont& f) { w.SetFont(f); });
  }
  {
    SCOPED_TRACE("array list");
    ExpectHoldsThePartItShows<TXArrayList>(
        [](TXArrayList& w, int style) { w.SetListStyle(style); },
        [](TXArrayList& w, const QFont& f) { w.SetListFont(f); });
  }
}

// An array list of each style shows the array's rows, takes the server's
// choice and the user's and writes it, with only the part it shows made; the
// part a later style turns to is made then, over the same rows.
TEST(ListWidgetsTest, AnArrayListOfEachStyleWorksWithThePartItShows) {
  const struct {
    const char* what;
    int32_t style, multiSelect;
    std::vector<int> server;  // the rows the server chooses, as the dialog hands them in
    std::string served;
    int clicked;  // the row the user then picks
    std::string picked;
  } cases[] = {
      {"list", 0, 0, {2}, "2", 2, "3"},
      {"list of several", 0, 1, {1}, "\"0\",\"1\",\"0\"", 0, "\"1\",\"1\",\"0\""},
      // Nothing is chosen until someone chooses.
      {"drop-down", 1, 0, {}, "0", 2, "3"},
      {"drop-down chosen by the server", 1, 0, {3}, "3", 0, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QWidget body;
    body.resize(300, 200);
    TXArrayList w(&body);
    w.obligatory = 1;
    w.SetListStyle(c.style);
    w.SetMultiSelect(c.multiSelect);
    w.SetGeometry(10, 10, 150, 90);
    int reports = 0;
    w.SetEventHandler([&reports](QObject*, bool commit) { reports += commit ? 1 : 0; });
    body.show();
    const bool list = c.style == 0;
    EXPECT_FALSE(w.CheckEntry());  // obligatory, and nothing to choose yet
    for (int row = 0; row < 3; ++row) w.SetItem(std::string(1, char('a' + row)), row);
    for (int row : c.server) w.SetSelected(row, true);
    ASSERT_EQ(w.list() != nullptr, list);
    ASSERT_EQ(w.combo() != nullptr, !list);
    EXPECT_EQ(w.GetItemCount(), 3);
    EXPECT_EQ(w.GetValue(), c.served);
    EXPECT_EQ(w.CheckEntry(), !c.server.empty());
    if (!list) EXPECT_EQ(w.combo()->currentIndex(), c.server.empty() ? -1 : c.server[0] - 1);
    if (list) {
      const QModelIndex at = w.list()->model()->index(c.clicked, 0);
      EXPECT_EQ(at.data().toString(), QString(QChar('a' + c.clicked)));
      QTest::mouseClick(w.list()->viewport(), Qt::LeftButton, {},
                        w.list()->visualRect(at).center());
    } else {
      EXPECT_EQ(w.combo()->itemText(c.clicked), QString(QChar('a' + c.clicked)));
      w.combo()->setFocus();
      QTest::keyClick(w.combo(), c.clicked == 0 ? Qt::Key_Home : Qt::Key_End);
    }
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(w.GetValue(), c.picked);
    // The other style: its part shows the same rows.
    w.SetListStyle(1 - c.style);
    ASSERT_NE(w.list(), nullptr);
    ASSERT_NE(w.combo(), nullptr);
    EXPECT_EQ(w.combo()->count(), 3);
    EXPECT_EQ(w.list()->model()->rowCount(), 3);
    EXPECT_TRUE(w.inUse()->isVisible());
    // Emptied, the rows go from both.
    w.ClearItems();
    EXPECT_EQ(w.combo()->count(), 0);
    EXPECT_EQ(w.list()->model()->rowCount(), 0);
  }
}

// An array list made in a dialog's refresh: its rows come, then the
// target's row, where 0 chooses none.
TEST(ListWidgetsTest, ADropDownArrayListChoosesNothingByItself) {
  QWidget body;
  TXArrayList w(&body);
  w.obligatory = 1;
  w.SetListStyle(1);
  w.SetGeometry(10, 10, 150, 90);
  body.show();
  for (int row = 0; row < 3; ++row) w.SetItem(std::string(1, char('a' + row)), row);
  w.SetSelected(0, true);
  QCoreApplication::processEvents();
  EXPECT_EQ(w.combo()->currentIndex(), -1);
  EXPECT_EQ(w.combo()->currentText(), "");
  EXPECT_EQ(w.GetValue(), "0");
  EXPECT_FALSE(w.CheckEntry());
  // Emptied and filled again, it still chooses nothing by itself.
  w.SetSelected(2, true);
  EXPECT_EQ(w.GetValue(), "2");
  w.ClearItems();
  for (int row = 0; row < 3; ++row) w.SetItem(std::string(1, char('a' + row)), row);
  EXPECT_EQ(w.GetValue(), "0");
  EXPECT_EQ(w.combo()->currentIndex(), -1);
}

// The list of an array list reports what the keys change as it reports a
// click, and a double click keeps what the list had chosen and marked, then
// asks to complete.
TEST(ListWidgetsTest, AnArrayListsListReportsKeysAndKeepsItsChoiceOnADoubleClick) {
  struct Case {
    const char* what;
    int32_t multiSelect;
    int chosen;  // the server's row, 1-based; 0 none
    std::function<void(QListView*, const std::function<QPoint(int)>&)> act;
    std::string value;  // after
    // The reports: "+" a change, "*" the double click's (with the value then).
    std::vector<std::string> reports;
  };
  auto keys = [](std::vector<Qt::Key> ks) {
    return [ks](QListView* l, const std::function<QPoint(int)>&) {
      for (Qt::Key k : ks) QTest::keyClick(l, k);
    };
  };
  // As a window system sends a double click: press, release, double click, release.
  auto doubleClick = [](int row) {
    return [row](QListView* l, const std::function<QPoint(int)>& at) {
      QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, at(row));
      QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, at(row));
      QTest::mouseRelease(l->viewport(), Qt::LeftButton, {}, at(row));
    };
  };
  auto click = [](int row) {
    return [row](QListView* l, const std::function<QPoint(int)>& at) {
      QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, at(row));
      QTest::qWait(QApplication::doubleClickInterval() + 100);
    };
  };
  const Case cases[] = {
      {"Down", 0, 1, keys({Qt::Key_Down}), "2", {"+"}},
      {"Down, Down, Up",
       0,
       1,
       keys({Qt::Key_Down, Qt::Key_Down, Qt::Key_Up}),
       "2",
       {"+", "+", "+"}},
      {"End", 0, 1, keys({Qt::Key_End}), "3", {"+"}},
      {"Down on the last row changes nothing", 0, 3, keys({Qt::Key_Down}), "3", {}},
      {"several: Down moves, Space marks",
       1,
       1,
       keys({Qt::Key_Down, Qt::Key_Space}),
       "\"1\",\"1\",\"0\"",
       {"+"}},
      {"several: Space unmarks", 1, 1, keys({Qt::Key_Space}), "\"0\",\"0\",\"0\"", {"+"}},
      // One report for the gesture: the choice kept, with the accept request.
      {"double click on the chosen row", 0, 2, doubleClick(1), "2", {"*2"}},
      {"double click on another row", 0, 2, doubleClick(2), "3", {"+", "*3"}},
      {"several: double click on a marked row",
       1,
       2,
       doubleClick(1),
       "\"0\",\"1\",\"0\"",
       {"*\"0\",\"1\",\"0\""}},
      // A lone click on a chosen row is told once the time of a double click is over.
      {"click on the chosen row", 0, 2, click(1), "2", {"+"}},
      {"several: click on a marked row", 1, 2, click(1), "\"0\",\"0\",\"0\"", {"+"}},
      {"several: double click on an unmarked row",
       1,
       2,
       doubleClick(0),
       "\"1\",\"1\",\"0\"",
       {"+", "*\"1\",\"1\",\"0\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QWidget body;
    body.resize(300, 200);
    TXArrayList w(&body);
    w.SetListStyle(0);
    w.SetMultiSelect(c.multiSelect);
    w.SetGeometry(10, 10, 150, 90);
    for (int row = 0; row < 3; ++row) w.SetItem(std::string(1, char('a' + row)), row);
    if (c.multiSelect == 1)
      w.SetSelected(c.chosen - 1, true);
    else
      w.SetSelected(c.chosen, true);
    std::vector<std::string> reports;
    w.SetEventHandler([&](QObject* sender, bool commit) {
      EXPECT_EQ(sender, &w);
      EXPECT_TRUE(commit);
      reports.push_back(w.doubleClicked() ? "*" + w.GetValue() : "+");
    });
    body.show();
    body.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&body));
    w.FocusPart()->setFocus();
    QListView* list = w.list();
    // The keys start from the server's row.
    list->selectionModel()->setCurrentIndex(list->model()->index(c.chosen - 1, 0),
                                            QItemSelectionModel::NoUpdate);
    reports.clear();
    c.act(list,
          [list](int row) { return list->visualRect(list->model()->index(row, 0)).center(); });
    EXPECT_EQ(w.GetValue(), c.value);
    EXPECT_EQ(reports, c.reports);
    // Nothing follows once the time of a double click is over.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    EXPECT_EQ(reports, c.reports);
  }
}

TEST(ListWidgetsTest, LogicalLoadsTheServersValues) {
  struct Case {
    const char* what;
    std::string values, valids;
    std::vector<std::pair<std::string, bool>> entries;  // name, valid
    bool changed;
  };
  const std::string reply = "\"26\"\" wheel\",\"26 inch\",28,28 inch,\"a,b\",\"A, B\"";
  const std::string valids = "\"26\"\" wheel\",\"a,b\"";
  const Case cases[] = {
      {"first load", reply, valids, {{"26\" wheel", true}, {"28", false}, {"a,b", true}}, true},
      // Kept entries count as visited: the dialog sorts again.
      {"the same again", reply, valids, {{"26\" wheel", true}, {"28", false}, {"a,b", true}}, true},
      // The valid names are read as the values reach them; those out of the
      // values' order, or not listed, are found all the same.
      {"valids in another order",
       reply,
       "\"a,b\",\"26\"\" wheel\"",
       {{"26\" wheel", true}, {"28", false}, {"a,b", true}},
       true},
      {"valids with others between",
       reply,
       "x,\"26\"\" wheel\",y,z,\"a,b\"",
       {{"26\" wheel", true}, {"28", false}, {"a,b", true}},
       true},
      {"a name's beginning is not the name",
       reply,
       "\"26\",28",
       {{"26\" wheel", false}, {"28", true}, {"a,b", false}},
       true},
      {"a value dropped, one turned valid",
       "28,28 inch,\"a,b\",\"A, B\"",
       "28,\"a,b\"",
       {{"28", true}, {"a,b", true}},
       true},
      {"nothing listed", "", "", {}, true},
  };
  for (int mode : {0, 1}) {
    QWidget body;
    TXLogical logical(&body);
    logical.SetDisplayMode(mode);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (mode == 0 ? " (list)" : " (drop-down)"));
      EXPECT_EQ(logical.LoadValues(c.values, c.valids), c.changed);
      const auto& entries = mode == 0 ? logical.list()->entries() : logical.combo()->entries();
      std::vector<std::pair<std::string, bool>> got;
      for (const TListEntry& e : entries) got.emplace_back(e.name, e.status.Valid);
      EXPECT_EQ(got, c.entries);
    }
  }
}

// A value hidden since the first load (not valid, the mode hides invalid
// values) that becomes valid takes its place in the server's order when the
// values are not sorted; sorted, its place among the valid ones.
TEST(ListWidgetsTest, AValueThatComesBackTakesItsPlace) {
  const std::string values = "Alpha,Alpha,Beta,Beta,Gamma,Gamma,Delta,Delta";
  struct Case {
    int mode;
    bool sortInvalid;
    std::vector<std::string> first, after;
  };
  const Case cases[] = {
      {0, false, {"Alpha", "Gamma", "Delta"}, {"Alpha", "Beta", "Gamma", "Delta"}},
      {1, false, {"Alpha", "Gamma", "Delta"}, {"Alpha", "Beta", "Gamma", "Delta"}},
      {0, true, {"Alpha", "Gamma", "Delta"}, {"Alpha", "Beta", "Gamma", "Delta"}},
      {1, true, {"Alpha", "Gamma", "Delta"}, {"Alpha", "Beta", "Gamma", "Delta"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode == 0 ? "list" : "drop-down") +
                 (c.sortInvalid ? ", sorted" : ", not sorted"));
    QWidget body;
    TXLogical logical(&body);
    logical.SetDisplayMode(c.mode);
    logical.SetMaxSelections(1);
    logical.SetExcludeMode(kExcludeHide);
    logical.SetSortInvalid(c.sortInvalid);
    auto load = [&](const std::string& valids) {
      if (logical.LoadValues(values, valids)) logical.SortValues();
      logical.SetSelectedValue("\"Gamma\"", [](std::string&) { return false; });
      std::vector<std::string> shown;
      if (c.mode == 0) {
        for (int row = 0; row < logical.list()->model()->rowCount(); ++row)
          shown.push_back(logical.list()->model()->index(row, 0).data().toString().toStdString());
      } else {
        for (int row = 0; row < logical.combo()->count(); ++row)
          shown.push_back(logical.combo()->itemText(row).toStdString());
      }
      return shown;
    };
    EXPECT_EQ(load("Alpha,Gamma,Delta"), c.first);
    EXPECT_EQ(load("Alpha,Beta,Gamma,Delta"), c.after);
    EXPECT_EQ(logical.GetSelectedValue(), "\"Gamma\"");
  }
}

// A closed drop-down whose middle value cannot be chosen (shown, not
// selectable): Down and Up move over the values it can take, Home and End
// to the first and last of them, each a choice reported once.
TEST(ListWidgetsTest, ArrowKeysOfAClosedDropDownSkipUnselectableValues) {
  struct Case {
    const char* what;
    const char* valids;
    const char* start;
    std::vector<Qt::Key> keys;
    std::vector<std::string> chosen;  // after each key
  };
  const Case cases[] = {
      {"Down over B", "A,C,D", "A", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}, {"C", "D", "D"}},
      {"Up over B", "A,C,D", "D", {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up}, {"C", "A", "A"}},
      {"Down over two", "A,D", "A", {Qt::Key_Down}, {"D"}},
      {"Home and End", "B,C", "", {Qt::Key_End, Qt::Key_Home}, {"C", "B"}},
      {"nothing past the last", "A,B", "B", {Qt::Key_Down}, {"B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QWidget body;
    TXLogical logical(&body);
    logical.SetDisplayMode(1);
    logical.SetMaxSelections(1);
    logical.SetExcludeMode(kExcludeUnselectable);
    logical.SetSortInvalid(false);
    ASSERT_TRUE(logical.LoadValues("A,A,B,B,C,C,D,D", c.valids));
    logical.SortValues();
    logical.SetSelectedValue(*c.start ? "\"" + std::string(c.start) + "\"" : std::string(),
                             [](std::string&) { return false; });
    int reports = 0;
    logical.SetEventHandler([&](QObject*, bool) { ++reports; });
    body.show();
    std::vector<std::string> chosen;
    int expectedReports = 0;
    std::string was = c.start;
    for (size_t i = 0; i < c.keys.size(); ++i) {
      QTest::keyClick(logical.combo(), c.keys[i]);
      const TListEntry* e = logical.combo()->Chosen();
      chosen.push_back(e ? e->name : "");
      EXPECT_EQ(logical.combo()->currentText().toStdString(), chosen.back());
      if (chosen.back() != was) ++expectedReports;
      was = chosen.back();
    }
    EXPECT_EQ(chosen, c.chosen);
    EXPECT_EQ(reports, expectedReports);
  }
}

TEST(ListWidgetsTest, LogicalDefaultRowForAnEmptySelection) {
  struct Case {
    std::string answer;
    bool answered;
    std::vector<std::string> selected;
  };
  const Case cases[] = {{"-1,Red", true, {}},
                        {"0,(none)", true, {}},
                        {"1,Green", true, {"Green"}},
                        {"1,Green", false, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    QWidget body;
    TXLogical logical(&body);
    logical.SetMaxSelections(1);
    logical.AddValue("Red", "Red", 1, true);
    logical.AddValue("Green", "Green", 2, true);
    logical.SetSelectedValue("", [&](std::string& a) {
      a = c.answer;
      return c.answered;
    });
    std::vector<std::string> selected;
    for (const TListEntry& e : logical.list()->entries())
      if (e.selected) selected.push_back(e.name);
    EXPECT_EQ(selected, c.selected);
  }
}

TEST(ListWidgetsTest, LogicalEntryCheck) {
  QWidget body;
  TXLogical logical(&body);
  logical.SetItemType(1);
  logical.SetObligatory(false);  // Min 0
  logical.AddValue("Red", "Red", 1, true);
  logical.AddValue("Blue", "Blue", 2, false);
  logical.SetSelectedValue("\"Blue\"", {});
  EXPECT_FALSE(logical.CheckEntry());  // invalid, though not obligatory
  EXPECT_EQ(logical.reason(), 1);
  logical.SetSelectedValue("\"\"", [](std::string& a) {
    a = "-1,Red";  // the object has no default
    return true;
  });
  EXPECT_TRUE(logical.CheckEntry());
  logical.SetObligatory(true);
  EXPECT_FALSE(logical.CheckEntry());
  EXPECT_EQ(logical.reason(), 2);
}

TEST(ListWidgetsTest, ValueFieldsCompareWholeNames) {
  EXPECT_TRUE(HasValueField("\"26\"\" wheel\",\"28\"", "26\" wheel"));
  EXPECT_FALSE(HasValueField("\"26\"\" wheel\",\"28\"", "26"));
  EXPECT_EQ(ValueFields("\"a,b\",c"), (std::vector<std::string>{"a,b", "c"}));
  EXPECT_TRUE(ValueFields("").empty());
}

// The readers that look for one name, or take the first, read one name at a
// time: they agree with the whole list on every form a name takes.
TEST(ListWidgetsTest, OneNameReadersAgreeWithTheWholeList) {
  const char* texts[] = {
      "",          "A",    "\"A\"",  "\"A\",\"B\"", "B,A",        "\"26\"\" wheel\",\"28\"",
      "\"a,b\",c", "\"\"", "\"\",A", " A , B ",     "\"unclosed", ",,A"};
  const char* names[] = {"", "A", "B", "26", "26\" wheel", "28", "a", "a,b", "c", "unclosed"};
  for (const char* text : texts) {
    const std::vector<std::string> all = ValueFields(text);
    EXPECT_EQ(FirstValueField(text), all.empty() ? std::string() : all.front()) << text;
    for (const char* name : names)
      EXPECT_EQ(HasValueField(text, name), std::find(all.begin(), all.end(), name) != all.end())
          << text << " / " << name;
  }
}

TEST(ListWidgetsTest, FlagWords) {
  const struct {
    const char* word;
    bool value;
  } cases[] = {{" t", true}, {"True", true}, {"T", true},
               {"", false},  {"F", false},   {"yes", false}};
  for (const auto& c : cases) EXPECT_EQ(IsTrueWord(c.word), c.value) << c.word;
  TObjectFlags f = ReadObjectFlags("F, T,T,F,F,F");
  EXPECT_FALSE(f.isVisible);
  EXPECT_TRUE(f.isEnabled);
  EXPECT_TRUE(f.allowBlank);
  EXPECT_FALSE(f.allowInvalid);
  EXPECT_FALSE(f.showInvalid);
  // Read in place, the words give what taking each trimmed field off the
  // text gives (the way they were read before): short, long, blank and
  // missing words, spaces and tabs.
  const auto nextField = [](std::string& text) {
    const size_t comma = text.find(',');
    std::string field = text.substr(0, comma);
    text.erase(0, comma == std::string::npos ? text.size() : comma + 1);
    const size_t b = field.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    return field.substr(b, field.find_last_not_of(" \t") - b + 1);
  };
  for (const char* words :
       {"", "T", "F", ",", "T,T,T,T,T,T", "F,F,F,F,F,F", "T,F,T,F,T,F", " t ,\tT,  ,x,T,t",
        "T,,T,,T,", ",T,T,T,T,T", "T,T,T,T,T,T,T,F", "True,False,TRUE", "T,T", " ,\t, , ,T, t",
        "tt,Tf,ft,  T  ,\t\tt,F ", "T,T,T,T,T", "a,b,c,d,e,T,"}) {
    std::string rest = words;
    bool want[6];
    for (bool& w : want) w = IsTrueWord(nextField(rest));
    const TObjectFlags got = ReadObjectFlags(words);
    const bool read[6] = {got.isVisible,    got.isEnabled,   got.allowBlank,
                          got.allowInvalid, got.sortInvalid, got.showInvalid};
    EXPECT_TRUE(std::equal(std::begin(want), std::end(want), std::begin(read))) << words;
  }
}

}  // namespace
}  // namespace bremox::widgets
