// The example's Frame dialog against the real engine, as a person works
// through it: answers change what the other choices allow, "Why Invalid?"
// says why, the obligatory brakes hold OK back, and the price the final
// message gives is the one the parts list shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <string>
#include <vector>

#include "client/control/base/server_link.h"
#include "client/control/dialog/x_dialog.h"
#include "client/control/run/active_kq_client.h"
#include "client/control/run/inference.h"
#include "client/control/run/run_dialog.h"
#include "client/control/windows/report_forms.h"
#include "client/control/windows/why_invalid_form.h"
#include "client/widgets/x_button.h"
#include "client/widgets/x_check_box.h"
#include "client/widgets/x_date_edit.h"
#include "client/widgets/x_hot_spot.h"
#include "client/widgets/x_list_box.h"
#include "client/widgets/x_logical.h"
#include "client/widgets/x_numeric.h"
#include "client/widgets/x_radio_button.h"
#include "client/widgets/x_usc.h"
#include "tests/client/client_test_env.h"
#include "tests/client/end_to_end/engine_test.h"
#include "tests/client/end_to_end/recording_engine.h"
#include "tests/support/example_app.h"

namespace bremox::control {
namespace {

namespace kp = kq::platform;
using bremox::widgets::TListEntry;
using bremox::widgets::TXButton;
using bremox::widgets::TXListBox;
using bremox::widgets::TXLogical;
using bremox::widgets::TXRadioButton;

class FrameDialogEngineTest : public RecordingEngineTest {
 protected:
  void SetUp() override {
    // The engine records its stops, so the test reads the final message as
    // the engine sent it.
    RecordingEngineTest::SetUp();
    ShowExample(control);
  }
  TXLogical* Logical(TXDialog* dialog, const std::string& item) {
    for (const auto& c : dialog->controls())
      if (auto* l = qobject_cast<TXLogical*>(c.widget); l && l->tiedItem() == item) return l;
    return nullptr;
  }
  TXRadioButton* Radio(TXDialog* dialog, const std::string& value) {
    for (const auto& c : dialog->controls())
      if (auto* r = qobject_cast<TXRadioButton*>(c.widget); r && r->value == value) return r;
    return nullptr;
  }
  // The names of the valid (or refused) entries, in the order shown.
  static std::vector<std::string> Names(const std::vector<TListEntry>& entries, bool valid) {
    std::vector<std::string> out;
    for (const TListEntry& e : entries)
      if (e.Refused() != valid) out.push_back(e.name);
    return out;
  }
  static int Row(const std::vector<TListEntry>& entries, const std::string& name) {
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i].name == name) return static_cast<int>(i);
    return -1;
  }
  // A committed change goes to the engine, which sends the dialog again.
  bool AwaitResend(uint64_t runsBefore) {
    ServerLink server = control.server();
    bool back =
        ProcessUntil([&] { return server.CallCount("Run") > runsBefore && ShownDialog(control); });
    ProcessUntil([] { return false; }, 300);
    return back;
  }

  TActiveKqClient control;
};

TEST_F(FrameDialogEngineTest, AnswersNarrowTheChoicesAndThePriceIsShownOnce) {
  QSignalSpy done(&control, &TActiveKqClient::OnDone);
  TXDialog* dialog = AwaitDialog(control);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->name(), "Frame");
  TXLogical* types = Logical(dialog, "BikeType");
  TXLogical* wheels = Logical(dialog, "WheelSize");
  ASSERT_NE(types, nullptr);
  ASSERT_NE(wheels, nullptr);
  TXRadioButton* rim = Radio(dialog, "Rim brakes");
  TXRadioButton* disc = Radio(dialog, "Disc brakes");
  TXRadioButton* coaster = Radio(dialog, "Coaster brake");
  ASSERT_TRUE(rim && disc && coaster);
  ASSERT_TRUE(ProcessUntil([&] { return types->list()->count() == 3; }));
  // Shown once: the show cost the item procedures of one reading of the
  // values and one entry check, as a re-check costs them.
  const uint64_t shown = control.server().CallCount("DoProcedure");
  EXPECT_GT(shown, 0u);
  dialog->RecheckDialog();
  EXPECT_EQ(control.server().CallCount("DoProcedure") - shown, shown);

  // A racing bike: its wheels are 28 inch, its brakes rim or disc.
  EXPECT_TRUE(types->list()->isVisible());
  EXPECT_TRUE(wheels->combo()->isVisible());
  EXPECT_EQ(types->GetSelectedValue(), "\"Racing\"");
  EXPECT_EQ(Names(wheels->combo()->entries(), true), (std::vector<std::string>{"28 inch"}));
  EXPECT_EQ(Names(wheels->combo()->entries(), false), (std::vector<std::string>{"26 inch"}));
  EXPECT_TRUE(rim->isEnabled());
  EXPECT_TRUE(disc->isEnabled());
  EXPECT_FALSE(coaster->isEnabled());
  bremox::testing::SaveScreenshot(&control, "e2e_frame_grown");

  // The brakes are obligatory: OK leaves the dialog open, sends nothing and
  // says, in the example's words, what is missing.
  ServerLink server = control.server();
  uint64_t runCalls = server.CallCount("Run");
  ASSERT_NE(dialog->okButton(), nullptr);
  notifier.messages.clear();
  dialog->okButton()->click();
  ProcessUntil([] { return false; }, 300);
  EXPECT_EQ(ShownDialog(control), dialog);
  EXPECT_EQ(server.CallCount("Run"), runCalls);
  EXPECT_EQ(dialog->exitCode(), -666);
  EXPECT_EQ(notifier.messages,
            std::vector<std::string>{
                "The configurator needs your answer to \"Brakes\" before it can go on."});

  // A city bike: the coaster brake becomes possible, disc brakes do not.
  uint64_t setValues = server.CallCount("SetValue");
  types->list()->ClickRow(Row(types->list()->entries(), "City"));
  EXPECT_EQ(server.CallCount("SetValue"), setValues + 1);
  ASSERT_TRUE(AwaitResend(runCalls));
  ASSERT_EQ(ShownDialog(control), dialog);
  std::string value;
  server.GetValue("BikeType", value);
  EXPECT_EQ(value, "\"City\"");
  EXPECT_TRUE(rim->isEnabled());
  EXPECT_FALSE(disc->isEnabled());
  EXPECT_TRUE(coaster->isEnabled());
  EXPECT_EQ(Names(wheels->combo()->entries(), true), (std::vector<std::string>{"28 inch"}));

  // A coaster brake rules out the other types in turn.
  runCalls = server.CallCount("Run");
  coaster->click();
  ASSERT_TRUE(AwaitResend(runCalls));
  server.GetValue("Brakes", value);
  EXPECT_EQ(value, "\"Coaster brake\"");
  EXPECT_TRUE(coaster->isChecked());
  EXPECT_EQ(Names(types->list()->entries(), true), (std::vector<std::string>{"City"}));
  EXPECT_EQ(Names(types->list()->entries(), false),
            (std::vector<std::string>{"Mountain", "Racing"}));
  bremox::testing::SaveScreenshot(&control, "e2e_frame_coaster_brake");

  // "Why Invalid?" on the refused racing bike names the brake that rules it out.
  TXListBox* list = types->list();
  QRect racing = list->RowRect(Row(list->entries(), "Racing"));
  QContextMenuEvent rightClick(QContextMenuEvent::Mouse, racing.center(),
                               list->viewport()->mapToGlobal(racing.center()));
  QApplication::sendEvent(list->viewport(), &rightClick);
  QAction* why = nullptr;
  for (QMenu* menu : list->findChildren<QMenu*>())
    for (QAction* a : menu->actions())
      if (a->isVisible() && a->text().remove('&') == "Why Invalid?") why = a;
  ASSERT_NE(why, nullptr);
  std::vector<std::vector<std::string>> rows;
  std::string title;
  QTimer::singleShot(0, [&] {
    if (auto* form = qobject_cast<TFrmWhyInvalid*>(QApplication::activeModalWidget())) {
      title = form->windowTitle().toStdString();
      QTableWidget* grid = form->grid();
      for (int r = 0; r < grid->rowCount(); ++r) {
        std::vector<std::string> cells;
        for (int c = 0; c < 3; ++c)
          cells.push_back(grid->item(r, c) ? grid->item(r, c)->text().toStdString() : "");
        rows.push_back(cells);
      }
      bremox::testing::SaveScreenshot(form, "e2e_why_invalid_racing");
      form->reject();
    }
  });
  why->trigger();
  for (QMenu* menu : list->findChildren<QMenu*>()) menu->close();
  EXPECT_EQ(title, "Why Invalid: What kind of bicycle do you want? - Racing");
  bool brakeRow = false;
  for (const auto& r : rows)
    if (r[0] == "Which brakes?") {
      brakeRow = true;
      EXPECT_EQ(r[1], "Coaster brake");
      EXPECT_NE(r[2].find("Rim brakes"), std::string::npos) << r[2];
    }
  EXPECT_TRUE(brakeRow) << rows.size();

  // Answered: OK goes on through the configurator's further dialogs, each
  // confirmed as it stands, to the message and the parts list.
  dialog->okButton()->click();
  for (const std::string next : {"Parts", "Look", "Delivery", "When"}) {
    TXDialog* shown = AwaitDialog(control, next);
    ASSERT_NE(shown, nullptr) << next;
    if (next == "Parts") {
      // A chain fits every bicycle: chosen, the engine sends the dialog again.
      widgets::TXUSC* grid = nullptr;
      for (const auto& c : shown->controls())
        if (auto* g = qobject_cast<widgets::TXUSC*>(c.widget)) grid = g;
      ASSERT_NE(grid, nullptr);
      ASSERT_TRUE(ProcessUntil([&] { return grid->RowCountShown() > 0; }));
      int row = 0;
      while (row < grid->RowCountShown() && grid->RowText(row, 0) != "Chain") ++row;
      ASSERT_LT(row, grid->RowCountShown());
      const uint64_t runCalls = control.server().CallCount("Run");
      QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->RowRect(row).center());
      ASSERT_TRUE(AwaitResend(runCalls));
      shown = ShownDialog(control);
    }
    if (next == "Look") {
      // A colour is asked for: a click on its swatch gives it the engine.
      widgets::TXHotSpot* blue = nullptr;
      for (const auto& c : shown->controls())
        if (auto* h = qobject_cast<widgets::TXHotSpot*>(c.widget); h && h->logicalValue == "Blue")
          blue = h;
      ASSERT_NE(blue, nullptr);
      const uint64_t runCalls = control.server().CallCount("Run");
      QTest::mouseClick(blue, Qt::LeftButton);
      ASSERT_TRUE(AwaitResend(runCalls));
      shown = ShownDialog(control);
    }
    if (next == "Delivery") {
      // The distance is asked for: typed and left, the engine holds it.
      widgets::TXNumeric* distance = nullptr;
      widgets::TXCheckBox* wrap = nullptr;
      for (const auto& c : shown->controls()) {
        if (auto* n = qobject_cast<widgets::TXNumeric*>(c.widget)) distance = n;
        if (auto* b = qobject_cast<widgets::TXCheckBox*>(c.widget)) wrap = b;
      }
      ASSERT_TRUE(distance && wrap);
      control.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&control));
      const uint64_t runCalls = control.server().CallCount("Run");
      distance->edit()->setFocus();
      distance->edit()->selectAll();
      QTest::keyClicks(distance->edit(), "12");
      wrap->setFocus(Qt::TabFocusReason);
      ASSERT_TRUE(AwaitResend(runCalls));
      shown = ShownDialog(control);
    }
    if (next == "When") {
      // The delivery date is asked for: typed, and Enter presses OK.
      widgets::TXDateEdit* date = nullptr;
      for (const auto& c : shown->controls())
        if (auto* d = qobject_cast<widgets::TXDateEdit*>(c.widget)) date = d;
      ASSERT_NE(date, nullptr);
      date->setFocus();
      QTest::keyClicks(date, "24072096");
      QTest::keyClick(date, Qt::Key_Return);
      continue;
    }
    ASSERT_NE(shown->okButton(), nullptr) << next;
    shown->okButton()->click();
  }
  TReportWindow* report = AwaitReport(control);
  ASSERT_NE(report, nullptr);
  std::string message;
  for (const RunRecord& r : runs)
    if (r.stop.rfind("MESSAGE,", 0) == 0) message = r.stop;
  // City 400 with the 54 cm frame its type gives, the chain 35.
  EXPECT_EQ(message,
            "MESSAGE,Price of the City bicycle with a 54 cm frame and 28 inch wheels: 435 EUR");
  const std::string text = ReportText(report);
  EXPECT_NE(text.find("Bicycle: City"), std::string::npos) << text;
  EXPECT_NE(text.find("Brakes: Coaster brake"), std::string::npos) << text;
  EXPECT_NE(text.find("Colour: Blue"), std::string::npos) << text;
  const std::string price = message.substr(message.rfind(": ") + 2);
  EXPECT_NE(text.find("Price: " + price), std::string::npos) << text;
  bremox::testing::SaveScreenshot(&control, "e2e_parts_list");

  ASSERT_NE(report->defaultButton(), nullptr);
  report->defaultButton()->click();
  ASSERT_TRUE(ProcessUntil([&] { return done.count() > 0; }, 20000));
  EXPECT_TRUE(done.at(0).at(0).toBool());
}

// With City, a coaster brake and 28 inch wheels answered, Why Invalid lists
// what stands in the way, each item by its question: for a mountain bike the
// brakes and the wheels; for a racing bike only the brakes, as 28 inch
// wheels already are what it takes.
TEST_F(FrameDialogEngineTest, WhyInvalidListsOnlyWhatStandsInTheWayByItsQuestion) {
  TXDialog* dialog = AwaitDialog(control);
  ASSERT_NE(dialog, nullptr);
  TXLogical* types = Logical(dialog, "BikeType");
  ASSERT_NE(types, nullptr);
  ASSERT_TRUE(ProcessUntil([&] { return types->list()->count() == 3; }));
  ServerLink server = control.server();
  ASSERT_EQ(server.SetValue("WheelSize", "\"28 inch\""), 0);
  uint64_t runCalls = server.CallCount("Run");
  types->list()->ClickRow(Row(types->list()->entries(), "City"));
  ASSERT_TRUE(AwaitResend(runCalls));
  dialog = ShownDialog(control);
  TXRadioButton* coaster = Radio(dialog, "Coaster brake");
  ASSERT_NE(coaster, nullptr);
  runCalls = server.CallCount("Run");
  coaster->click();
  ASSERT_TRUE(AwaitResend(runCalls));
  types = Logical(ShownDialog(control), "BikeType");
  ASSERT_EQ(Names(types->list()->entries(), false),
            (std::vector<std::string>{"Mountain", "Racing"}));

  using Rows = std::vector<std::vector<std::string>>;
  auto whyInvalid = [&](const char* type) {
    Rows rows;
    QTimer::singleShot(0, [&] {
      if (auto* form = qobject_cast<TFrmWhyInvalid*>(QApplication::activeModalWidget())) {
        QTableWidget* grid = form->grid();
        for (int r = 0; r < grid->rowCount(); ++r) {
          std::vector<std::string> cells;
          for (int c = 0; c < 3; ++c)
            cells.push_back(grid->item(r, c) ? grid->item(r, c)->text().toStdString() : "");
          rows.push_back(cells);
        }
        bremox::testing::SaveScreenshot(form, std::string("e2e_why_invalid_") + type);
        form->reject();
      }
    });
    emit types->whyInvalidRequested(type, type);
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  EXPECT_EQ(whyInvalid("Mountain"), (Rows{{"Which brakes?", "Coaster brake", "Disc brakes"},
                                          {"Which wheel size?", "28 inch", "26 inch"}}));
  EXPECT_EQ(whyInvalid("Racing"),
            (Rows{{"Which brakes?", "Coaster brake", "Rim brakes,Disc brakes"}}));
}

// A keyboard user after disc brakes: the arrows stop on the city bike, which
// disc brakes rule out, without choosing it, and the Menu key asks why. The
// trial holds City although the agenda assigns Racing first, so the advice is
// the brakes a city bike takes.
TEST_F(FrameDialogEngineTest, WhyInvalidByKeysAdvisesForTheValueAskedAbout) {
  TXDialog* dialog = AwaitDialog(control);
  ASSERT_NE(dialog, nullptr);
  TXLogical* types = Logical(dialog, "BikeType");
  TXRadioButton* disc = Radio(dialog, "Disc brakes");
  ASSERT_TRUE(types && disc);
  ASSERT_TRUE(ProcessUntil([&] { return types->list()->count() == 3; }));
  uint64_t runCalls = control.server().CallCount("Run");
  disc->click();
  ASSERT_TRUE(AwaitResend(runCalls));
  TXListBox* list = types->list();
  ASSERT_EQ(Names(list->entries(), false), (std::vector<std::string>{"City"}));

  control.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&control));
  list->setFocus(Qt::TabFocusReason);
  // Invalid entries sort last: Down from the chosen Racing reaches City.
  for (int i = 0; i < list->count() && list->entries()[list->currentRow()].name != "City"; ++i)
    QTest::keyClick(list, Qt::Key_Down);
  ASSERT_EQ(list->entries()[list->currentRow()].name, "City");
  std::string value;
  control.server().GetValue("BikeType", value);
  EXPECT_EQ(value, "\"Racing\"");

  std::vector<std::vector<std::string>> rows;
  std::string title;
  QTimer::singleShot(0, [&] {
    QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || !menu->activeAction()) return;
    QTimer::singleShot(0, [&] {
      if (auto* form = qobject_cast<TFrmWhyInvalid*>(QApplication::activeModalWidget())) {
        title = form->windowTitle().toStdString();
        QTableWidget* grid = form->grid();
        for (int r = 0; r < grid->rowCount(); ++r) {
          std::vector<std::string> cells;
          for (int c = 0; c < 3; ++c)
            cells.push_back(grid->item(r, c) ? grid->item(r, c)->text().toStdString() : "");
          rows.push_back(cells);
        }
        bremox::testing::SaveScreenshot(form, "e2e_why_invalid_city_by_keys");
        form->reject();
      }
    });
    menu->activeAction()->trigger();
    menu->close();
  });
  QTest::keyClick(list, Qt::Key_Menu);
  ProcessUntil([&] { return !rows.empty(); }, 5000);
  EXPECT_EQ(title, "Why Invalid: What kind of bicycle do you want? - City");
  EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{
                      {"Which brakes?", "Disc brakes", "Rim brakes,Coaster brake"}}));
}

}  // namespace
}  // namespace bremox::control
