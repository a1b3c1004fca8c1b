// A configuration saved from the example's report starts the next run with
// its answers: the Frame dialog shows them and OK goes on, as a person who
// saved yesterday and starts again with --from-saved expects. A saved file
// that cannot be applied leaves the run as it starts without one.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <string>

#include "client/control/base/sav_file.h"
#include "client/control/base/server_link.h"
#include "client/control/dialog/x_dialog.h"
#include "client/control/run/active_kq_client.h"
#include "client/control/run/inference.h"
#include "client/control/run/run_dialog.h"
#include "client/control/windows/report_forms.h"
#include "client/widgets/list_entry.h"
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
#include "tests/support/example_app.h"

namespace bremox::control {
namespace {

class SavedConfigurationEngineTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    file = dir.path().toStdString() + "/example.kqa";
    ASSERT_TRUE(kq::testing::ExampleApplication().WriteFile(file));
  }

  // A committed change goes to the engine, which sends the dialog again.
  bool AwaitResend(TActiveKqClient& control, uint64_t runsBefore) {
    ServerLink server = control.server();
    bool back = ProcessUntil(
        [&] { return server.CallCount("Run") > runsBefore && ShownDialog(control) != nullptr; });
    ProcessUntil([] { return false; }, 300);
    return back;
  }
  template <typename Widget>
  static Widget* Find(TXDialog* dialog) {
    for (const auto& c : dialog->controls())
      if (auto* w = qobject_cast<Widget*>(c.widget)) return w;
    return nullptr;
  }
  static widgets::TXRadioButton* Radio(TXDialog* dialog, const std::string& value) {
    for (const auto& c : dialog->controls())
      if (auto* r = qobject_cast<widgets::TXRadioButton*>(c.widget); r && r->value == value)
        return r;
    return nullptr;
  }
  static widgets::TXLogical* Logical(TXDialog* dialog, const std::string& item) {
    for (const auto& c : dialog->controls())
      if (auto* l = qobject_cast<widgets::TXLogical*>(c.widget); l && l->tiedItem() == item)
        return l;
    return nullptr;
  }
  static int Row(const std::vector<widgets::TListEntry>& entries, const std::string& name) {
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i].name == name) return static_cast<int>(i);
    return -1;
  }
  static TReportButton* ReportButton(TReportWindow* report, const QString& caption) {
    for (TReportButton* b : report->reportButtons())
      if (b->text() == caption) return b;
    return nullptr;
  }

  std::string file;
};

TEST_F(SavedConfigurationEngineTest, TheNextRunFromTheSavedFileShowsTheAnswersAndGoesOn) {
  // A consultation held to the report, whose Save writes example.sav.
  {
    TActiveKqClient control;
    control.resize(800, 600);
    QSignalSpy done(&control, &TActiveKqClient::OnDone);
    control.SetFileName(file);
    control.show();
    TXDialog* frame = AwaitDialog(control, "Frame");
    ASSERT_NE(frame, nullptr);
    // A city bike with a coaster brake, where the agenda starts with a racing
    // bike, which takes no coaster brake.
    widgets::TXLogical* types = Logical(frame, "BikeType");
    ASSERT_NE(types, nullptr);
    ASSERT_TRUE(ProcessUntil([&] { return types->list()->count() == 3; }));
    ASSERT_EQ(types->GetSelectedValue(), "\"Racing\"");
    uint64_t runs = control.server().CallCount("Run");
    types->list()->ClickRow(Row(types->list()->entries(), "City"));
    ASSERT_TRUE(AwaitResend(control, runs));
    widgets::TXRadioButton* coaster = Radio(frame, "Coaster brake");
    ASSERT_NE(coaster, nullptr);
    ASSERT_FALSE(coaster->isChecked());
    ASSERT_TRUE(coaster->isEnabled());
    // A frame size of one's own, where the type would give another.
    widgets::TXNumeric* size = Find<widgets::TXNumeric>(frame);
    ASSERT_NE(size, nullptr);
    control.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&control));
    runs = control.server().CallCount("Run");
    size->edit()->setFocus();
    size->edit()->selectAll();
    QTest::keyClicks(size->edit(), "52");
    coaster->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(AwaitResend(control, runs));
    std::string value;
    control.server().GetValue("FrameSize", value);
    ASSERT_EQ(value, "\"52\"");
    runs = control.server().CallCount("Run");
    coaster->click();
    ASSERT_TRUE(AwaitResend(control, runs));
    frame->okButton()->click();

    TXDialog* parts = AwaitDialog(control, "Parts");
    ASSERT_NE(parts, nullptr);
    widgets::TXUSC* grid = Find<widgets::TXUSC>(parts);
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(ProcessUntil([&] { return grid->RowCountShown() > 0; }));
    int row = 0;
    while (row < grid->RowCountShown() && grid->RowText(row, 0) != "Chain") ++row;
    ASSERT_LT(row, grid->RowCountShown());
    runs = control.server().CallCount("Run");
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->RowRect(row).center());
    ASSERT_TRUE(AwaitResend(control, runs));
    ShownDialog(control)->okButton()->click();

    TXDialog* look = AwaitDialog(control, "Look");
    ASSERT_NE(look, nullptr);
    // A colour is asked for: a click on its swatch.
    widgets::TXHotSpot* green = nullptr;
    for (const auto& c : look->controls())
      if (auto* h = qobject_cast<widgets::TXHotSpot*>(c.widget); h && h->logicalValue == "Green")
        green = h;
    ASSERT_NE(green, nullptr);
    runs = control.server().CallCount("Run");
    QTest::mouseClick(green, Qt::LeftButton);
    ASSERT_TRUE(AwaitResend(control, runs));
    ShownDialog(control)->okButton()->click();

    TXDialog* delivery = AwaitDialog(control, "Delivery");
    ASSERT_NE(delivery, nullptr);
    widgets::TXNumeric* distance = Find<widgets::TXNumeric>(delivery);
    widgets::TXCheckBox* wrap = Find<widgets::TXCheckBox>(delivery);
    ASSERT_TRUE(distance && wrap);
    control.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&control));
    runs = control.server().CallCount("Run");
    distance->edit()->setFocus();
    distance->edit()->selectAll();
    QTest::keyClicks(distance->edit(), "12");
    wrap->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(AwaitResend(control, runs));
    ShownDialog(control)->okButton()->click();

    TXDialog* when = AwaitDialog(control, "When");
    ASSERT_NE(when, nullptr);
    widgets::TXDateEdit* date = Find<widgets::TXDateEdit>(when);
    ASSERT_NE(date, nullptr);
    date->setFocus();
    QTest::keyClicks(date, "24/07/2096");
    when->okButton()->click();

    TReportWindow* report = AwaitReport(control);
    ASSERT_NE(report, nullptr);
    ASSERT_NE(ReportText(report).find("Brakes: Coaster brake"), std::string::npos);
    ASSERT_NE(ReportText(report).find("Frame: 52"), std::string::npos);
    TReportButton* save = ReportButton(report, "Save");
    ASSERT_NE(save, nullptr) << "the example's report offers Save";
    save->click();
    report->defaultButton()->click();
    ASSERT_TRUE(ProcessUntil([&] { return done.count() > 0; }, 20000));
  }
  std::string saved;
  ASSERT_TRUE(ReadSavFirstLine(file, saved));
  EXPECT_NE(saved.find("BikeType=\"City\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("Brakes=\"Coaster brake\""), std::string::npos) << saved;

  // Started again from the saved file: Frame shows the saved answers, not the
  // agenda's racing bike, with the coaster brake valid for the city bike, and
  // its OK goes on; every further dialog holds its saved answer as well, so OK
  // alone reaches the same report.
  TActiveKqClient control;
  control.resize(800, 600);
  QSignalSpy done(&control, &TActiveKqClient::OnDone);
  control.SetRunOptions(true, false);
  control.SetFileName(file);
  control.show();
  TXDialog* frame = AwaitDialog(control, "Frame");
  ASSERT_NE(frame, nullptr);
  widgets::TXRadioButton* coaster = Radio(frame, "Coaster brake");
  ASSERT_NE(coaster, nullptr);
  ASSERT_TRUE(ProcessUntil([&] { return coaster->isChecked(); }));
  EXPECT_TRUE(coaster->isEnabled());
  widgets::TXLogical* types = Logical(frame, "BikeType");
  ASSERT_NE(types, nullptr);
  EXPECT_EQ(types->GetSelectedValue(), "\"City\"");
  // The saved size stands: the type's tree does not give its own again.
  widgets::TXNumeric* size = Find<widgets::TXNumeric>(frame);
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size->edit()->text().toStdString(), "52");
  bremox::testing::SaveScreenshot(&control, "e2e_frame_from_saved");
  frame->okButton()->click();
  for (const std::string next : {"Parts", "Look", "Delivery", "When"}) {
    TXDialog* shown = AwaitDialog(control, next);
    ASSERT_NE(shown, nullptr) << next;
    if (next == "Parts") {
      widgets::TXUSC* grid = Find<widgets::TXUSC>(shown);
      ASSERT_NE(grid, nullptr);
      ASSERT_TRUE(ProcessUntil([&] { return grid->RowCountShown() > 0; }));
    }
    shown->okButton()->click();
  }
  TReportWindow* report = AwaitReport(control);
  ASSERT_NE(report, nullptr);
  const std::string text = ReportText(report);
  EXPECT_NE(text.find("Brakes: Coaster brake"), std::string::npos) << text;
  EXPECT_NE(text.find("Frame: 52"), std::string::npos) << text;
  EXPECT_NE(text.find("Colour: Green"), std::string::npos) << text;
  report->defaultButton()->click();
  ASSERT_TRUE(ProcessUntil([&] { return done.count() > 0; }, 20000));
  EXPECT_TRUE(done.at(0).at(0).toBool());
}

// A saved file naming an item the application does not have: nothing of it is
// applied, so Frame comes up as in a run without a saved file and the
// obligatory brakes hold OK back.
TEST_F(SavedConfigurationEngineTest, ASavedFileThatCannotBeAppliedLeavesTheRunClean) {
  std::string error;
  ASSERT_TRUE(WriteSavFile(file, "Brakes=\"Rim brakes\":Nope=\"x\":OK", error)) << error;
  TActiveKqClient control;
  control.resize(800, 600);
  control.SetRunOptions(true, false);
  control.SetFileName(file);
  control.show();
  TXDialog* frame = AwaitDialog(control, "Frame");
  ASSERT_NE(frame, nullptr);
  widgets::TXRadioButton* rim = Radio(frame, "Rim brakes");
  ASSERT_NE(rim, nullptr);
  ProcessUntil([] { return false; }, 300);
  EXPECT_FALSE(rim->isChecked());
  std::string brakes;
  control.server().GetValue("Brakes", brakes);
  EXPECT_EQ(brakes.find("Rim brakes"), std::string::npos) << brakes;
  const uint64_t runs = control.server().CallCount("Run");
  frame->okButton()->click();
  ProcessUntil([] { return false; }, 300);
  EXPECT_EQ(ShownDialog(control), frame);
  EXPECT_EQ(control.server().CallCount("Run"), runs);
}

}  // namespace
}  // namespace bremox::control
