// An object grid in a dialog window over the fake engine: its record, its
// load when the window shows, a selection sent as a dialog event, Make
// Valid, and its place in the entry check.
#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "client/control/dialog/x_dialog.h"
#include "client/control/run/inference.h"
#include "client/control/run/run_dialog.h"
#include "client/widgets/x_usc.h"
#include "tests/client/client_test_env.h"
#include "tests/client/control/control_fixture.h"
#include "tests/client/control/description_records.h"

namespace bremox::testing {
namespace {

using namespace bremox::control;
using namespace bremox::widgets;

const std::string kDialog =
    Record(0, 0, {{0, "10"}, {1, "10"}, {2, "430"}, {3, "250"}, {4, "1"}, {5, "\"Parts\""}}) + "," +
    Record(15, 4,
           {{0, "10"},
            {1, "10"},
            {2, "409"},
            {3, "169"},
            {6, "255,255,255"},
            {7, "0"},
            {13, "-11,0,0,0,0,\"Arial\""},
            {18, "Parts"},
            {61, ""},
            {62, "\"Price\""},
            {63, "YES"},
            {64, "NO"},
            {71, "YES"}});

class ObjectGridDialogTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    host.resize(640, 480);
    host.show();
    FakeModel& m = model();
    m.itemTypes["Parts"] = 1;
    std::string columns = "3,Name,Part,Price,Price,Weight,Weight";
    std::string rows =
        "4,TRUE,Chain,25.5,0.3,FALSE,Fork,120,1.2,TRUE,Saddle,40,0.4,TRUE,Wheel,9,1.1";
    m.uscData[{"Parts", 8}] = "TRUE,TRUE,FALSE,FALSE,TRUE,TRUE,FALSE";
    m.uscData[{"Parts", 34}] = columns;
    m.uscData[{"Parts", 38}] = columns + "," + rows;
    m.uscData[{"Parts", 4}] = rows;
    m.uscData[{"Parts", 16}] = "TFF";
    m.uscData[{"Parts", 64}] = "";
    m.uscData[{"Parts", 1}] = "-1";
    m.uscProps[{"Parts", "MULTISELECT"}] = "False";
  }
  void TearDown() override {
    delete dialog;
    ControlTest::TearDown();
  }
  void Open() {
    model().dialogs["P"] = {kDialog, ""};
    dialog = new TXDialog(&host, false, Path("bike.kqa"), "", kModeNormal, "P1", "P",
                          ServerLink::CreateByProgId());
    RecordReplies(*dialog, handOvers);
    ProcessEvents();
    grid = qobject_cast<TXUSC*>(dialog->FindControlById(4));
  }
  void PressRow(const std::string& name) {
    for (int i = 0; i < grid->RowCountShown(); ++i)
      if (grid->RowText(i, 0).toStdString() == name) {
        QRect r = grid->RowRect(i);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
        return;
      }
    ADD_FAILURE() << "no row " << name;
  }
  // Press, release, and the second press as a double click, as the window
  // system delivers them.
  void DoubleClickRow(const std::string& name) {
    for (int i = 0; i < grid->RowCountShown(); ++i)
      if (grid->RowText(i, 0).toStdString() == name) {
        QRect r = grid->RowRect(i);
        QWidget* top = grid->window();
        QTest::mouseDClick(top->windowHandle(), Qt::LeftButton, {},
                           grid->viewport()->mapTo(top, r.center()));
        return;
      }
    ADD_FAILURE() << "no row " << name;
  }

  // The engine's rows of the object: a name and validity each, numbered
  // from 0 in order; published as the engine answers the grid.
  struct EngineRow {
    std::string name;
    bool valid;
    int price = -1;  // 10 + its number when not given
  };
  void Publish(const std::vector<EngineRow>& rows, bool showInvalid, bool sortInvalid = true,
               const std::string& sort = "") {
    FakeModel& m = model();
    std::string columns = "2,Name,Part,Price,Price";
    std::string text = std::to_string(rows.size()), validity = text;
    for (size_t n = 0; n < rows.size(); ++n) {
      const char* valid = rows[n].valid ? ",TRUE" : ",FALSE";
      const int price = rows[n].price < 0 ? static_cast<int>(10 + n) : rows[n].price;
      text += valid + ("," + rows[n].name) + "," + std::to_string(price);
      validity += valid;
    }
    m.uscData[{"Parts", 8}] = std::string("TRUE,TRUE,FALSE,FALSE,") +
                              (sortInvalid ? "TRUE," : "FALSE,") +
                              (showInvalid ? "TRUE" : "FALSE") + ",FALSE";
    m.uscData[{"Parts", 34}] = columns;
    m.uscData[{"Parts", 38}] = columns + "," + text;
    m.uscData[{"Parts", 4}] = text;
    m.uscData[{"Parts", 256}] = validity;
    m.uscData[{"Parts", 1024}] = std::to_string(rows.size());
    m.uscData[{"Parts", 16}] = "TF";
    m.uscData[{"Parts", 64}] = sort;
  }
  // (row number, name, letter) of what the grid shows, and of what it should
  // show of the engine's rows, both by row number.
  using Shown = std::vector<std::tuple<int32_t, std::string, char>>;
  Shown GridRows() const {
    Shown out;
    for (int i = 0; i < grid->RowCountShown(); ++i)
      out.emplace_back(grid->RowNumber(i), grid->RowText(i, 0).toStdString(), grid->RowValidity(i));
    std::sort(out.begin(), out.end());
    return out;
  }
  static Shown EngineShows(const std::vector<EngineRow>& rows, bool showInvalid) {
    Shown out;
    for (size_t n = 0; n < rows.size(); ++n)
      if (showInvalid || rows[n].valid)
        out.emplace_back(static_cast<int32_t>(n), rows[n].name, rows[n].valid ? 'V' : 'I');
    return out;
  }
  // The grid's rows in the order shown: valid above invalid when invalid
  // rows sort last, and by price in the direction given, if any ('A', 'D').
  void ExpectShownInOrder(bool sortInvalid, char direction) const {
    for (int i = 1; i < grid->RowCountShown(); ++i) {
      SCOPED_TRACE("rows " + std::to_string(i - 1) + " and " + std::to_string(i));
      const bool upperValid = grid->RowValidity(i - 1) == 'V';
      const bool lowerValid = grid->RowValidity(i) == 'V';
      if (sortInvalid) EXPECT_FALSE(!upperValid && lowerValid);
      if (direction == 0 || (sortInvalid && upperValid != lowerValid)) continue;
      const int upper = grid->RowText(i - 1, 1).toInt(), lower = grid->RowText(i, 1).toInt();
      if (direction == 'A')
        EXPECT_LT(upper, lower);
      else
        EXPECT_GT(upper, lower);
    }
  }
  std::vector<std::string> ShownNames() const {
    std::vector<std::string> out;
    for (int i = 0; i < grid->RowCountShown(); ++i)
      out.push_back(grid->RowText(i, 0).toStdString());
    return out;
  }
  // The view shows the grid's rows, no other.
  void ExpectViewFollowsGrid() const {
    QAbstractItemModel* view = grid->model();
    ASSERT_EQ(view->rowCount(), grid->RowCountShown());
    for (int i = 0; i < view->rowCount(); ++i)
      EXPECT_EQ(view->index(i, 0).data().toString(), grid->RowText(i, 0));
  }
  // Clicks the shown row named `name`; the 1-based numbers the grid then
  // sent, as the engine reads them.
  std::vector<int32_t> ClickSends(const std::string& name) {
    model().calls.clear();
    PressRow(name);
    std::vector<std::string> sent = model().CallsOf("SetUSCselections");
    std::vector<int32_t> numbers;
    if (sent.empty()) return numbers;
    std::string list = sent.back().substr(sent.back().find(", ") + 2);
    list.pop_back();  // ")"
    for (size_t at = 0; at <= list.size();) {
      size_t comma = std::min(list.find(',', at), list.size());
      numbers.push_back(std::stoi(list.substr(at, comma - at)));
      at = comma + 1;
    }
    return numbers;
  }

  QWidget host;
  TXDialog* dialog = nullptr;
  TXUSC* grid = nullptr;
  std::vector<std::string> handOvers;
};

TEST_F(ObjectGridDialogTest, TheRecordBuildsAGridThatLoadsWhenShown) {
  Open();
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->geometry(), QRect(10, 10, 400, 160));
  EXPECT_EQ(grid->tiedItem(), "Parts");
  EXPECT_FALSE(grid->isHeaderHidden());
  EXPECT_TRUE(grid->loaded());
  // The object names no sort property, so the designer's goes at the load;
  // valid rows come first.
  EXPECT_EQ(grid->sortColumn(), -1);
  EXPECT_EQ(grid->RowCountShown(), 4);
  EXPECT_EQ(grid->RowValidity(3), 'I');
  EXPECT_EQ(dialog->descriptionError(), "");
  SaveScreenshot(dialog, "usc_dialog");
}

TEST_F(ObjectGridDialogTest, ASelectionGoesToTheServerAsADialogEvent) {
  Open();
  ASSERT_NE(grid, nullptr);
  model().calls.clear();
  PressRow("Saddle");
  EXPECT_EQ(model().CallsOf("SetUSCselections"),
            (std::vector<std::string>{"SetUSCselections(Parts, 3)"}));
  EXPECT_EQ(model().CallsOf("SetValue").size(), 0u);
  ASSERT_EQ(handOvers.size(), 1u);
  EXPECT_EQ(handOvers[0], "99:ACTION=DLGEVENT,Parts,3");
  // Deselected again: the selection is cleared on the server, once no
  // double click can follow.
  PressRow("Saddle");
  EXPECT_TRUE(model().CallsOf("SetUSCselection").empty());
  ASSERT_TRUE(ProcessUntil([&] { return !model().CallsOf("SetUSCselection").empty(); }));
  EXPECT_EQ(model().CallsOf("SetUSCselection"),
            (std::vector<std::string>{"SetUSCselection(Parts, -1)"}));
  EXPECT_EQ(handOvers.size(), 2u);
}

// A chosen row taken away is held for the double-click interval. When the
// host answers the stop meanwhile (DoMenu), the deselection goes out ahead
// of that answer, never to the stop after it.
TEST_F(ObjectGridDialogTest, AHeldDeselectionGoesOutBeforeTheHostsAnswer) {
  model().uscData[{"Parts", 1}] = "2";  // Saddle is chosen
  model().dialogs["P"] = {kDialog, ""};
  model().dialogs["Next"] = {
      Record(0, 0, {{0, "10"}, {1, "10"}, {2, "430"}, {3, "250"}, {4, "1"}, {5, "\"Next\""}}), ""};
  model().onRun = [](FakeModel& md, const std::string& action) -> std::string {
    if (action.empty()) return "DIALOG,1,P,,NORMAL";
    if (action == "ACTION=3") return "DIALOG,2,Next,,NORMAL";
    md.violations.push_back(action);
    return "END,0";
  };
  TInference run(nullptr, &host, Path("bike.kqa"), ServerLink::CreateByProgId(), false, false);
  run.RunLoop();
  ASSERT_TRUE(ProcessUntil([&] { return run.awaitingAnswer(); }));
  ProcessEvents();
  TXDialog* parts = run.runner()->FindDialog("P1");
  ASSERT_NE(parts, nullptr);
  grid = qobject_cast<TXUSC*>(parts->FindControlById(4));
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(grid->GetSelectionText(), "3");
  model().calls.clear();
  PressRow("Saddle");
  EXPECT_TRUE(model().CallsOf("SetUSCselection").empty());  // held
  run.HostAnswer("ACTION=3");
  run.RunLoop();
  QTest::qWait(QApplication::doubleClickInterval() + 100);
  const std::vector<std::string>& calls = model().calls;
  auto at = [&](const std::string& prefix) {
    return std::find_if(calls.begin(), calls.end(),
                        [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }) -
           calls.begin();
  };
  EXPECT_EQ(model().CallsOf("SetUSCselection"),
            (std::vector<std::string>{"SetUSCselection(Parts, -1)"}));
  EXPECT_LT(at("SetUSCselection("), at("Run(ACTION=3"));
  EXPECT_EQ(model().replies, (std::vector<std::string>{"", "ACTION=3"}));
  EXPECT_TRUE(model().violations.empty()) << model().violations.front();
  grid = nullptr;
}

// A double click chooses the row with one round trip and completes the
// dialog (exit code 0), as a double click in a list does.
TEST_F(ObjectGridDialogTest, ADoubleClickChoosesTheRowWithOneRoundTripAndCompletes) {
  Open();
  ASSERT_NE(grid, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  model().calls.clear();
  DoubleClickRow("Saddle");
  ProcessEvents();
  EXPECT_EQ(model().CallsOf("SetUSCselections"),
            (std::vector<std::string>{"SetUSCselections(Parts, 3)"}));
  EXPECT_TRUE(model().CallsOf("SetUSCselection").empty());
  EXPECT_EQ(handOvers, (std::vector<std::string>{"99:ACTION=DLGEVENT,Parts,3", "0:"}));
  EXPECT_EQ((model().uscData[{"Parts", 1}]), "2");
  EXPECT_EQ(grid->GetSelectionText(), "3");
}

// A double click on the chosen row: the engine keeps its choice all along and
// hears once, and the dialog completes.
TEST_F(ObjectGridDialogTest, ADoubleClickOnTheChosenRowKeepsTheEnginesChoice) {
  model().uscData[{"Parts", 1}] = "2";
  Open();
  ASSERT_NE(grid, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  model().calls.clear();
  DoubleClickRow("Saddle");
  QTest::qWait(QApplication::doubleClickInterval() + 100);
  EXPECT_TRUE(model().CallsOf("SetUSCselection").empty());
  EXPECT_EQ(model().CallsOf("SetUSCselections"),
            (std::vector<std::string>{"SetUSCselections(Parts, 3)"}));
  EXPECT_EQ(handOvers, (std::vector<std::string>{"99:ACTION=DLGEVENT,Parts,3", "0:"}));
  EXPECT_EQ(grid->GetSelectionText(), "3");
}

// Every key goes to the engine and the grid loads again; in a multi-select
// grid the keys move without choosing, and the load leaves the focus where
// the keys put it.
TEST_F(ObjectGridDialogTest, KeysMoveThroughAMultiSelectGridAcrossLoads) {
  model().uscProps[{"Parts", "MULTISELECT"}] = "True";
  model().uscData[{"Parts", 1}] = "0";
  Open();
  ASSERT_NE(grid, nullptr);
  host.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
  grid->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(grid->currentIndex().row(), 0);  // Chain, the chosen row
  for (int row = 1; row <= 2; ++row) {
    QTest::keyClick(grid, Qt::Key_Down);
    ProcessEvents();
    grid->LoadFromServer();  // as the dialog does when the engine sends it again
    EXPECT_EQ(grid->currentIndex().row(), row);
  }
  QTest::keyClick(grid, Qt::Key_Space);  // chooses the row the keys reached
  EXPECT_EQ((model().uscData[{"Parts", 1}]), "0,3");
  EXPECT_EQ(grid->currentRowNumber(), 0);
}

TEST_F(ObjectGridDialogTest, MakeValidOnASelectedInvalidRowIsItsOwnEvent) {
  model().uscData[{"Parts", 8}] = "TRUE,TRUE,FALSE,TRUE,TRUE,TRUE,FALSE";
  model().uscData[{"Parts", 1}] = "1";
  Open();
  ASSERT_NE(grid, nullptr);
  int fork = -1;
  for (int i = 0; i < grid->RowCountShown(); ++i)
    if (grid->RowNumber(i) == 1) fork = i;
  ASSERT_TRUE(grid->PreparePopup(fork));
  grid->MakeValidClick();
  ASSERT_EQ(handOvers.size(), 1u);
  EXPECT_EQ(handOvers[0], "99:ACTION=DLGEVENT,Parts,4");
}

// A grid that OK refuses empty is required to a reader, as an obligatory
// list is; one that may stay empty is not.
TEST_F(ObjectGridDialogTest, AGridThatMustBeAnsweredIsRequiredToAReader) {
  Open();
  ASSERT_NE(grid, nullptr);
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(grid);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->text(QAccessible::Description).toStdString(), "required");
  model().uscData[{"Parts", 8}] = "TRUE,TRUE,TRUE,FALSE,TRUE,TRUE,FALSE";
  dialog->RecheckDialog();
  EXPECT_EQ(a->text(QAccessible::Description).toStdString(), "");
}

TEST_F(ObjectGridDialogTest, EntryCheckLinesAndReasons) {
  Open();
  ASSERT_NE(grid, nullptr);
  int32_t reason = -1;
  // Nothing selected and a blank not allowed: incomplete.
  EXPECT_FALSE(dialog->CheckDialogEntries(false, reason));
  EXPECT_EQ(reason, 2);
  EXPECT_EQ(grid->status(), kUSCBlankNotAllowed);
  ASSERT_FALSE(model().selectionStatus.empty());
  std::string status = model().selectionStatus.back();
  EXPECT_EQ(status.substr(0, 7), "Parts\t1");
  EXPECT_EQ(status.substr(status.rfind("\r\n") + 2), "P\t0\t1");
  model().uscData[{"Parts", 1}] = "0";
  grid->LoadFromServer();
  EXPECT_TRUE(dialog->CheckDialogEntries(false, reason));
  EXPECT_EQ(reason, 0);
  status = model().selectionStatus.back();
  EXPECT_EQ(status.substr(status.rfind("\r\n") + 2), "P\t1\t1");
}

// Rows that come and go while invalid rows are hidden: the grid shows the
// engine's valid rows, no more and no fewer, and a click sends the number
// the engine has for the row clicked.
TEST_F(ObjectGridDialogTest, HiddenRowsFollowTheEnginesRowsTable) {
  using Rows = std::vector<EngineRow>;
  struct Case {
    const char* what;
    std::vector<Rows> states;  // the engine's rows, one load each
    std::string click;         // then clicked, a valid row of the last state
  };
  const Rows abcde = {{"A", true}, {"B", true}, {"C", false}, {"D", true}, {"E", true}};
  const Case cases[] = {
      {"the last row dropped", {abcde, {{"A", true}, {"B", true}, {"C", false}, {"D", true}}}, "D"},
      {"the hidden row made valid as the last is dropped",
       {abcde, {{"A", true}, {"B", true}, {"C", true}, {"D", true}}},
       "C"},
      {"a hidden row dropped",
       {{{"A", true}, {"B", false}, {"C", false}, {"D", true}, {"E", true}, {"F", false}},
        {{"A", true}, {"B", false}, {"C", false}, {"D", true}, {"E", true}}},
       "E"},
      {"a row added behind a hidden one",
       {{{"A", true}, {"B", false}}, {{"A", true}, {"B", false}, {"C", true}}},
       "C"},
      {"a row taken from the middle",
       {abcde, {{"A", true}, {"B", true}, {"D", false}, {"E", true}}},
       "E"},
      {"every row dropped, then rows again", {abcde, {}, {{"X", false}, {"Y", true}}}, "Y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    delete dialog;
    dialog = nullptr;
    Publish(c.states.front(), false);
    model().uscData[{"Parts", 1}] = "-1";
    Open();
    ASSERT_NE(grid, nullptr);
    for (size_t step = 0; step < c.states.size(); ++step) {
      SCOPED_TRACE(step);
      Publish(c.states[step], false);
      grid->LoadFromServer();
      EXPECT_EQ(GridRows(), EngineShows(c.states[step], false));
      ExpectViewFollowsGrid();
    }
    const Rows& last = c.states.back();
    const auto at = std::find_if(last.begin(), last.end(),
                                 [&](const EngineRow& r) { return r.name == c.click; });
    EXPECT_EQ(ClickSends(c.click),
              (std::vector<int32_t>{static_cast<int32_t>(at - last.begin()) + 1}));
  }
}

// A seeded random walk of the engine's rows (added, dropped from the end or
// the middle, renamed, made valid or invalid), of hiding invalid rows, of
// the sort and of the engine's selection; after each load the grid shows
// exactly the engine's rows, chooses what the engine chose, and a click
// sends the number of the row clicked.
TEST_F(ObjectGridDialogTest, RandomWalkKeepsTheGridOnTheEnginesRows) {
  // Each seed walks on its own: a walk that goes wrong ends, the next starts.
  auto walk = [&](unsigned seed) {
    std::mt19937 random(seed);
    auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    std::vector<EngineRow> rows;
    int named = 0;
    for (int i = 0; i < 5; ++i) rows.push_back({"R" + std::to_string(named++), chance(70)});
    bool showInvalid = chance(50), sortInvalid = chance(50);
    model().uscProps[{"Parts", "MULTISELECT"}] = chance(50) ? "True" : "False";
    const bool multi = model().uscProps[{"Parts", "MULTISELECT"}] == "True";
    delete dialog;
    dialog = nullptr;
    model().uscData[{"Parts", 1}] = "-1";
    Publish(rows, showInvalid, sortInvalid);
    Open();
    ASSERT_NE(grid, nullptr);
    if (seed % 3 == 0) grid->SetReloadRows(false);  // the validity reply first
    for (int step = 0; step < 30; ++step) {
      SCOPED_TRACE(step);
      switch (random() % 7) {
        case 0:
          if (rows.size() < 7) rows.push_back({"R" + std::to_string(named++), chance(60)});
          break;
        case 1:
          if (!rows.empty()) rows.pop_back();
          break;
        case 2:
          if (!rows.empty()) rows.erase(rows.begin() + random() % rows.size());
          break;
        case 3:
          // A grid that does not reload its rows takes only their validity
          // while their count stays.
          if (!rows.empty() && grid->reloadRows())
            rows[random() % rows.size()].name = "R" + std::to_string(named++);
          break;
        case 4:
          if (!rows.empty()) rows[random() % rows.size()].valid ^= true;
          break;
        case 5:
          showInvalid = !showInvalid;
          break;
        default:
          sortInvalid = !sortInvalid;
          break;
      }
      // The engine's choice: nothing, or valid rows (one unless multiple).
      std::set<int32_t> chosen;
      for (size_t n = 0; n < rows.size(); ++n)
        if (rows[n].valid && chance(25) && (multi || chosen.empty()))
          chosen.insert(static_cast<int32_t>(n));
      std::string selection;
      for (int32_t n : chosen) selection += (selection.empty() ? "" : ",") + std::to_string(n);
      model().uscData[{"Parts", 1}] = selection.empty() ? "-1" : selection;
      const int sort = static_cast<int>(random() % 10);
      const char direction = sort < 3 ? 'D' : sort < 6 ? 'A' : 0;
      Publish(rows, showInvalid, sortInvalid,
              direction == 0 ? "" : std::string("Price,") + direction);
      grid->LoadFromServer();

      ASSERT_EQ(GridRows(), EngineShows(rows, showInvalid));
      ExpectViewFollowsGrid();
      ExpectShownInOrder(sortInvalid, direction);
      std::set<int32_t> gridChosen;
      for (int i = 0; i < grid->RowCountShown(); ++i)
        if (grid->RowSelected(i)) gridChosen.insert(grid->RowNumber(i));
      EXPECT_EQ(gridChosen, chosen);
      // A click on a valid row not chosen: the engine's number of that row.
      std::vector<int32_t> candidates;
      for (size_t n = 0; n < rows.size(); ++n)
        if (rows[n].valid && !chosen.count(static_cast<int32_t>(n)))
          candidates.push_back(static_cast<int32_t>(n));
      if (candidates.empty() || !chance(50)) continue;
      const int32_t clicked = candidates[random() % candidates.size()];
      std::vector<int32_t> sent = ClickSends(rows[static_cast<size_t>(clicked)].name);
      ASSERT_FALSE(sent.empty());
      EXPECT_NE(std::find(sent.begin(), sent.end(), clicked + 1), sent.end());
      for (int32_t n : sent) {
        EXPECT_GE(n, 1);
        EXPECT_LE(n, static_cast<int32_t>(rows.size()));
      }
    }
  };
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    walk(seed);
  }
}

// Rows that come back when the engine shows invalid rows again take their
// places in the order: A (30, valid), B (10, invalid), C (20, valid) sorted
// by price, with invalid rows hidden and then shown, in both directions;
// another load keeps the order.
TEST_F(ObjectGridDialogTest, RowsThatComeBackAreSortedIn) {
  const std::vector<EngineRow> rows = {{"A", true, 30}, {"B", false, 10}, {"C", true, 20}};
  struct Case {
    char direction;
    bool sortInvalid;
    std::vector<std::string> hidden, shown;
  };
  const Case cases[] = {
      {'A', true, {"C", "A"}, {"C", "A", "B"}},
      {'D', true, {"A", "C"}, {"A", "C", "B"}},
      {'A', false, {"C", "A"}, {"B", "C", "A"}},
      {'D', false, {"A", "C"}, {"A", "C", "B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.direction) + (c.sortInvalid ? " invalid last" : ""));
    delete dialog;
    dialog = nullptr;
    const std::string sort = std::string("Price,") + c.direction;
    model().uscData[{"Parts", 1}] = "-1";
    Publish(rows, false, c.sortInvalid, sort);
    Open();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(ShownNames(), c.hidden);
    for (int load = 0; load < 2; ++load) {
      SCOPED_TRACE(load);
      Publish(rows, true, c.sortInvalid, sort);
      grid->LoadFromServer();
      EXPECT_EQ(ShownNames(), c.shown);
      ExpectShownInOrder(c.sortInvalid, c.direction);
    }
  }
}

}  // namespace
}  // namespace bremox::testing
