// A value grid against the real engine. The engine's dialog model has no grid
// kind, so the test hands the control an engine object behind a thin
// forwarder that adds one grid record over FrameSizes to the description of
// the example's dialog "Sizes"; every other call, and every call the grid
// makes, reaches the engine unchanged.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "client/control/dialog/x_dialog.h"
#include "client/control/run/active_kq_client.h"
#include "client/control/run/run_dialog.h"
#include "client/widgets/reply_fields.h"
#include "client/widgets/x_button.h"
#include "client/widgets/x_grid.h"
#include "client/widgets/x_new_grid.h"
#include "platform/class_registry.h"
#include "tests/client/client_test_env.h"
#include "tests/client/end_to_end/engine_test.h"
#include "tests/support/description_forwarder.h"
#include "tests/support/example_app.h"

namespace bremox::control {
namespace {

namespace kp = kq::platform;

// Three columns (the array's first index) and two rows of numbers, edited;
// and an attribute table: the bicycle types with their small frame size.
const char kGridRecord[] =
    "V,13,900,10,0,10,1,36,2,300,3,110,18,FrameSizes,49,YES,58,YES,52,\"3\",51,\"2\",7,1,"
    "V,12,901,6,0,10,1,100,2,260,3,190,"
    "18,2,,0,BikeType,0,120,\"Type\",1,FrameSizes,0,100,\"Small\",7,2";

class ValueGridEngineTest : public EngineTest {
 protected:
  // The engine library registers its factory in process when it is loaded;
  // the test takes that registration away, so that the ProgID names the
  // forwarder's class, and the engine's objects come from its registered
  // library.
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(kp::CLSIDFromProgID("korvane.server2k", engine), kp::S_OK);
    kp::RevokeClassObject(engine);
    ASSERT_EQ(kp::RegisterClassObject(
                  kq::testing::kForwarderClsid, "korvane.server2k",
                  new kq::testing::ForwarderFactory(engine, "Sizes", kGridRecord), "Free"),
              kp::S_OK);
  }
  void TearDown() override {
    kp::RevokeClassObject(kq::testing::kForwarderClsid);
    EngineTest::TearDown();
  }
  std::string engine;
};

TEST_F(ValueGridEngineTest, ACellEditedInTheGridReachesTheEngine) {
  std::string file = dir.path().toStdString() + "/sizes.kqa";
  ASSERT_TRUE(kq::testing::ExampleApplication("@ASSIGN BikeType = 'Racing'\r\n@DO Sizes\r\n")
                  .WriteFile(file));
  TActiveKqClient control;
  control.resize(640, 400);
  control.SetFileName(file);
  QSignalSpy done(&control, &TActiveKqClient::OnDone);
  control.show();
  TXDialog* dialog = AwaitDialog(control, "Sizes");
  ASSERT_NE(dialog, nullptr);
  auto* grid = qobject_cast<bremox::widgets::TXNewGrid*>(dialog->FindControlById(900));
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(grid->columnCount(), 3);
  ASSERT_EQ(grid->rowCount(), 2);
  ServerLink server = control.server();
  std::string before;
  ASSERT_EQ(server.GetValue("FrameSizes[2,1]", before), 0);
  EXPECT_EQ(grid->item(0, 1)->text().toStdString(), bremox::widgets::ReplyStringOf(before));

  // Typed into the cell of the second column, first row, as a person types.
  control.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&control));
  grid->setFocus();
  grid->setCurrentCell(0, 1);
  QTest::keyClick(grid, Qt::Key_5);  // a key starts the cell editor with it
  auto* edit = grid->findChild<QLineEdit*>("CellEdit");
  ASSERT_NE(edit, nullptr);
  QTest::keyClicks(edit, "7x.5");  // the letter is refused
  EXPECT_EQ(edit->text(), "57.5");
  QTest::keyClick(edit, Qt::Key_Return);  // Enter ends the edit, not the dialog
  QCoreApplication::processEvents();
  EXPECT_EQ(grid->item(0, 1)->text(), "57.5");
  bremox::testing::SaveScreenshot(&control, "e2e_sizes_grid");

  // Leaving the grid writes its cells; the engine sends the dialog again.
  uint64_t runs = server.CallCount("Run");
  dialog->okButton()->setFocus();
  ASSERT_TRUE(ProcessUntil([&] { return server.CallCount("Run") > runs && ShownDialog(control); }));
  std::string value;
  ASSERT_EQ(server.GetValue("FrameSizes[2,1]", value), 0);
  EXPECT_EQ(bremox::widgets::ReplyStringOf(value), "57.5");
  EXPECT_EQ(grid->item(0, 1)->text(), "57.5");

  // The engine answers what the grids read: the array's type and decimals,
  // and a refused element past its end, where a table stops counting rows.
  int32_t type = 0, extra = 0;
  ASSERT_EQ(server.GetItemType("FrameSizes", type, extra), 0);
  EXPECT_EQ(type, 11);
  EXPECT_EQ(extra, 1);
  EXPECT_NE(server.GetValue("FrameSizes[4,1]", value), 0);

  // The table lists the types with their descriptions; a click selects one,
  // which goes to the engine when the table is left.
  auto* table = qobject_cast<bremox::widgets::TXGrid*>(dialog->FindControlById(901));
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->rowCount(), 3);
  ASSERT_EQ(table->columns().at(0).valueList.size(), 3u);
  // The dialog's refresh after the engine sent it again reads the table too.
  EXPECT_TRUE(ProcessUntil([&] { return table->item(1, 1)->text() == "57.5"; }));
  // The engine answers no value for a list nobody answered yet, and a table
  // shows no values then: the agenda chose Racing first.
  const auto& types = table->columns()[0].valueList;
  EXPECT_EQ(types[2].value, "Racing");
  EXPECT_TRUE(types[2].marked);
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                    table->visualRect(table->model()->index(0, 0)).center());
  EXPECT_TRUE(types[0].marked);
  EXPECT_FALSE(types[2].marked);  // one value of a single-selection list
  const std::string first = types[0].value;
  bremox::testing::SaveScreenshot(&control, "e2e_sizes_table");
  dialog->okButton()->setFocus();
  ASSERT_TRUE(ProcessUntil([&] {
    std::string chosen;
    return server.GetValue("BikeType", chosen) == 0 &&
           bremox::widgets::ReplyStringOf(chosen) == first;
  }));

  dialog->okButton()->click();
  ASSERT_TRUE(ProcessUntil([&] { return done.count() > 0; }, 20000));
  EXPECT_TRUE(done.at(0).at(0).toBool());
  EXPECT_TRUE(notifier.messages.empty());
}

}  // namespace
}  // namespace bremox::control
