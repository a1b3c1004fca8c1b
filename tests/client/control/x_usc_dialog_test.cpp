// An object grid in a dialog window over the fake engine: its record, its
// load when the window shows, a selection sent as a dialog event, Make
// Valid, and its place in the entry check.
#include <QTest>
#include <string>
#include <vector>

#include "client/control/dialog/x_dialog.h"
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
  // Deselected again: the selection is cleared on the server.
  PressRow("Saddle");
  EXPECT_EQ(model().CallsOf("SetUSCselection"),
            (std::vector<std::string>{"SetUSCselection(Parts, -1)"}));
}

TEST_F(ObjectGridDialogTest, ADoubleClickChoosesTheRowWithOneRoundTrip) {
  Open();
  ASSERT_NE(grid, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  model().calls.clear();
  DoubleClickRow("Saddle");
  ProcessEvents();
  EXPECT_EQ(model().CallsOf("SetUSCselections"),
            (std::vector<std::string>{"SetUSCselections(Parts, 3)"}));
  EXPECT_TRUE(model().CallsOf("SetUSCselection").empty());
  EXPECT_EQ(handOvers, (std::vector<std::string>{"99:ACTION=DLGEVENT,Parts,3"}));
  EXPECT_EQ((model().uscData[{"Parts", 1}]), "2");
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

}  // namespace
}  // namespace bremox::testing
