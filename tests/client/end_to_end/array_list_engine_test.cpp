// The trip planner's array lists against the real engine, over an array
// whose second place is left empty: the rows run past the empty cell, and
// OK writes back the engine's choices of the row after it unchanged.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <string>
#include <vector>

#include "client/control/dialog/x_dialog.h"
#include "client/control/run/active_kq_client.h"
#include "client/widgets/x_array_list.h"
#include "client/widgets/x_button.h"
#include "tests/client/client_test_env.h"
#include "tests/client/end_to_end/engine_test.h"
#include "tests/support/kinds_app.h"

namespace bremox::control {
namespace {

using Names = std::vector<std::string>;

// Only the first and third places; the last place and the first place the
// third, and the third marked to visit.
const char kGapAgenda[] =
    "@ASSIGN Places[1,1] = 'Alps'\r\n"
    "@ASSIGN Places[3,1] = 'C\xf4te'\r\n"
    "@ASSIGN FirstPlace = 3\r\n"
    "@ASSIGN LastPlace = 3\r\n"
    "@ASSIGN Visits[3,1] = 1\r\n"
    "@DO Where\r\n";

// Each test starts with the gap application already loaded and the control shown; the dialog
// itself opens only once the test processes events.
class ArrayListEngineTest : public EngineTest {
 protected:
  void SetUp() override {
    // gtest calls only this override, so the base's preparation has to be called from here.
    EngineTest::SetUp();
    const std::string file = dir.path().toStdString() + "/kinds.kqa";
    // A fatal failure here leaves SetUp early, and gtest then skips the test body.
    ASSERT_TRUE(kq::testing::KindsApplication(kGapAgenda).WriteFile(file));
    control.resize(800, 600);
    control.SetFileName(file);
    control.show();
  }
  widgets::TXArrayList* ListOf(TXDialog* dialog, const std::string& target) {
    for (const auto& c : dialog->controls())
      if (auto* l = qobject_cast<widgets::TXArrayList*>(c.widget); l && l->targetItem == target)
        return l;
    return nullptr;
  }
  // Reads column 0 of the model behind whichever widget the mode uses, so an empty cell counts as
  // a row with empty text.
  static Names Rows(widgets::TXArrayList* list) {
    const QAbstractItemModel* m = list->listMode() ? list->list()->model() : list->combo()->model();
    Names rows;
    for (int r = 0; r < m->rowCount(); ++r)
      rows.push_back(m->index(r, 0).data().toString().toStdString());
    return rows;
  }
  std::string Value(const char* item) {
    std::string value;
    control.server().GetValue(item, value);
    return value;
  }

  // As a member of the derived class it is destroyed before the base's members, the directory with
  // its file among them.
  TActiveKqClient control;
};

TEST_F(ArrayListEngineTest, TheRowsRunPastAnEmptyPlaceAndOkKeepsTheChoices) {
  // A spy counts only signals emitted after it is made, so it comes before any events are
  // processed.
  QSignalSpy done(&control, &TActiveKqClient::OnDone);
  TXDialog* where = AwaitDialog(control, "Where");
  ASSERT_NE(where, nullptr);
  // The agenda holds ô as the single byte F4, while toStdString gives UTF-8, the form expected
  // here.
  const Names rows = {"Alps", "", "Côte"};
  widgets::TXArrayList* first = ListOf(where, "FirstPlace");
  widgets::TXArrayList* last = ListOf(where, "LastPlace");
  widgets::TXArrayList* visits = ListOf(where, "Visits");
  ASSERT_TRUE(first && last && visits);
  EXPECT_EQ(Rows(first), rows);
  EXPECT_EQ(Rows(last), rows);
  EXPECT_EQ(Rows(visits), rows);
  // The value is the place's index counted from 1: Alps 1, the empty cell 2, Côte 3. Were the
  // empty row dropped, Côte would move up to 2.
  EXPECT_EQ(first->GetValue(), "3");
  EXPECT_EQ(last->GetValue(), "3");
  EXPECT_EQ(last->combo()->currentText().toStdString(), "Côte");
  // One quoted flag for each row, the empty one included, so Visits[3,1] = 1 sets the third.
  EXPECT_EQ(visits->GetValue(), "\"0\",\"0\",\"1\"");
  bremox::testing::SaveScreenshot(&control, "array_lists_past_an_empty_place");
  const std::string firstBefore = Value("FirstPlace"), lastBefore = Value("LastPlace");
  // Without this check, two empty readings would pass as unchanged below.
  ASSERT_NE(lastBefore.find('3'), std::string::npos) << lastBefore;
  for (const auto& c : where->controls())
    if (auto* b = qobject_cast<widgets::TXButton*>(c.widget); b && b->text().contains("OK"))
      b->click();
  // The dialog is the agenda's last line, so accepting it lets the run end; the values are read
  // again after that.
  ASSERT_TRUE(ProcessUntil([&] { return done.count() > 0; }));
  EXPECT_EQ(Value("FirstPlace"), firstBefore);
  EXPECT_EQ(Value("LastPlace"), lastBefore);
  const std::string third = Value("Visits[3,1]");
  EXPECT_NE(third.find('1'), std::string::npos) << third;
}

}  // namespace
}  // namespace bremox::control
