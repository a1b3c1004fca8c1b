// The example's "Look" dialog against the real engine: its picture comes from
// the file the engine writes, its text box names the engine's value, and a
// click on a hot spot gives the engine the colour; the colour a racing
// bicycle does not come in is hatched and takes no click.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "client/control/dialog/x_dialog.h"
#include "client/control/run/active_kq_client.h"
#include "client/control/run/run_dialog.h"
#include "client/widgets/x_button.h"
#include "client/widgets/x_hot_spot.h"
#include "client/widgets/x_image.h"
#include "client/widgets/x_text_box.h"
#include "tests/client/client_test_env.h"
#include "tests/client/end_to_end/engine_test.h"
#include "tests/support/example_app.h"

namespace bremox::control {
namespace {

using bremox::widgets::TXHotSpot;
using bremox::widgets::TXImage;
using bremox::widgets::TXTextBox;

class PicturesEngineTest : public EngineTest {};

TEST_F(PicturesEngineTest, AHotSpotOfTheLookDialogGivesTheEngineTheColour) {
  std::string file = dir.path().toStdString() + "/look.kqa";
  ASSERT_TRUE(
      kq::testing::ExampleApplication("@ASSIGN BikeType = 'Racing'\r\n@ASSIGN FrameColour = "
                                      "'Red'\r\n@DO Look\r\n@MESSAGE 'Colour: ' + FrameColour\r\n")
          .WriteFile(file));
  TActiveKqClient control;
  control.resize(640, 400);
  control.SetFileName(file);
  QSignalSpy done(&control, &TActiveKqClient::OnDone);
  control.show();
  TXDialog* dialog = AwaitDialog(control);
  ASSERT_NE(dialog, nullptr);
  ASSERT_EQ(dialog->name(), "Look");
  EXPECT_EQ(dialog->descriptionError(), "");
  std::map<std::string, TXHotSpot*> spots;
  TXImage* picture = nullptr;
  TXTextBox* chosen = nullptr;
  for (const auto& c : dialog->controls()) {
    if (auto* h = qobject_cast<TXHotSpot*>(c.widget)) spots[h->logicalValue] = h;
    if (auto* i = qobject_cast<TXImage*>(c.widget)) picture = i;
    if (auto* t = qobject_cast<TXTextBox*>(c.widget);
        t && t->textTemplate.find('{') != std::string::npos)
      chosen = t;
  }
  ASSERT_EQ(spots.size(), 4u);
  ASSERT_NE(picture, nullptr);
  ASSERT_NE(chosen, nullptr);
  // The picture the dialog holds, from the engine's file: red on the left.
  ASSERT_FALSE(picture->picture().isNull());
  EXPECT_EQ(picture->picture().size(), QSize(160, 40));
  EXPECT_GT(picture->picture().pixelColor(5, 5).red(), 150);
  EXPECT_TRUE(spots["Red"]->isVisible());
  EXPECT_TRUE(spots["Red"]->valid());
  EXPECT_TRUE(spots["Red"]->selected());
  EXPECT_FALSE(spots["Green"]->valid());
  EXPECT_EQ(chosen->label()->text(), "Frame colour: Red");
  bremox::testing::SaveScreenshot(dialog, "e2e_look_dialog");

  ServerLink server = control.server();
  uint64_t runs = server.CallCount("Run");
  QTest::mouseClick(spots["Green"], Qt::LeftButton);  // hatched: no click
  EXPECT_EQ(server.CallCount("SetValue"), 0u);
  QTest::mouseClick(spots["Blue"], Qt::LeftButton);
  EXPECT_EQ(server.CallCount("SetValue"), 1u);
  ASSERT_TRUE(ProcessUntil([&] { return server.CallCount("Run") > runs && ShownDialog(control); }));
  ProcessUntil([&] { return false; }, 300);
  std::string value;
  ASSERT_EQ(server.GetValue("FrameColour", value), 0);
  EXPECT_EQ(value, "\"Blue\"");
  ASSERT_EQ(ShownDialog(control), dialog);
  EXPECT_TRUE(spots["Blue"]->selected());
  EXPECT_FALSE(spots["Red"]->selected());
  EXPECT_EQ(chosen->label()->text(), "Frame colour: Blue");
  bremox::testing::SaveScreenshot(dialog, "e2e_look_dialog_blue");

  ASSERT_NE(dialog->okButton(), nullptr);
  dialog->okButton()->click();
  ASSERT_TRUE(ProcessUntil(
      [&] {
        for (auto* b : control.page()->findChildren<QPushButton*>())
          if (b->isVisible() && b->text().remove('&') == "OK" &&
              !qobject_cast<bremox::widgets::TXButton*>(b))
            b->click();
        return done.count() > 0;
      },
      20000));
  EXPECT_TRUE(done.at(0).at(0).toBool());
}

// Nothing chosen, OK is refused in the example's words, as in Parts and
// Delivery; a chosen swatch keeps its own colour under a raised frame, so
// the picture and the line under it say the same colour.
TEST_F(PicturesEngineTest, LookAsksForAColourAndShowsTheChosenOneInItsOwnColour) {
  std::string file = dir.path().toStdString() + "/look.kqa";
  ASSERT_TRUE(kq::testing::ExampleApplication("@ASSIGN BikeType = 'Racing'\r\n@DO Look\r\n"
                                              "@MESSAGE 'Colour: ' + FrameColour\r\n")
                  .WriteFile(file));
  TActiveKqClient control;
  control.resize(640, 400);
  control.SetFileName(file);
  control.show();
  TXDialog* dialog = AwaitDialog(control);
  ASSERT_NE(dialog, nullptr);
  ASSERT_EQ(dialog->name(), "Look");
  std::map<std::string, TXHotSpot*> spots;
  for (const auto& c : dialog->controls())
    if (auto* h = qobject_cast<TXHotSpot*>(c.widget)) spots[h->logicalValue] = h;
  ASSERT_EQ(spots.size(), 4u);
  EXPECT_EQ(spots["Blue"]->hotSpotStyle, TXHotSpot::hsBorderYes);

  ServerLink server = control.server();
  const uint64_t runs = server.CallCount("Run");
  notifier.messages.clear();
  ASSERT_NE(dialog->okButton(), nullptr);
  dialog->okButton()->click();
  ProcessUntil([] { return false; }, 300);
  EXPECT_EQ(ShownDialog(control), dialog);
  EXPECT_EQ(server.CallCount("Run"), runs);
  EXPECT_EQ(notifier.messages,
            std::vector<std::string>{"The configurator needs your answer to \"Choose the colour "
                                     "of the frame\" before it can go on."});

  QTest::mouseClick(spots["Blue"], Qt::LeftButton);
  ASSERT_TRUE(ProcessUntil([&] { return server.CallCount("Run") > runs && ShownDialog(control); }));
  ProcessUntil([&] { return false; }, 300);
  ASSERT_TRUE(spots["Blue"]->selected());
  // Inside the chosen swatch (above its lighter band), as the person sees
  // it: blue, not its inverse (yellow).
  const QImage shown = dialog->grab().toImage();
  const QPoint middle = spots["Blue"]->mapTo(dialog, QPoint(spots["Blue"]->rect().center().x(), 8));
  const QColor colour = shown.pixelColor(middle);
  EXPECT_GT(colour.blue(), 150) << colour.name().toStdString();
  EXPECT_LT(colour.red(), 100) << colour.name().toStdString();
  bremox::testing::SaveScreenshot(dialog, "e2e_look_blue_framed");
}

// One click on Red gives the engine Red; a double click on it then, as the
// window system sends it, keeps Red and completes the Look dialog.
TEST_F(PicturesEngineTest, ADoubleClickOnTheChosenHotSpotKeepsTheColourAndGoesOn) {
  std::string file = dir.path().toStdString() + "/look.kqa";
  ASSERT_TRUE(kq::testing::ExampleApplication("@ASSIGN BikeType = 'Racing'\r\n@DO Look\r\n"
                                              "@MESSAGE 'Colour: ' + FrameColour\r\n")
                  .WriteFile(file));
  TActiveKqClient control;
  control.resize(640, 400);
  control.SetFileName(file);
  control.show();
  TXDialog* dialog = AwaitDialog(control);
  ASSERT_NE(dialog, nullptr);
  ASSERT_EQ(dialog->name(), "Look");
  TXHotSpot* red = nullptr;
  for (const auto& c : dialog->controls())
    if (auto* h = qobject_cast<TXHotSpot*>(c.widget); h && h->logicalValue == "Red") red = h;
  ASSERT_NE(red, nullptr);
  ServerLink server = control.server();
  auto colour = [&] {
    std::string value;
    server.GetValue("FrameColour", value);
    return value;
  };
  uint64_t runs = server.CallCount("Run");
  QTest::mouseClick(red, Qt::LeftButton);
  ASSERT_TRUE(ProcessUntil([&] { return server.CallCount("Run") > runs && ShownDialog(control); }));
  ProcessUntil([&] { return false; }, 300);
  ASSERT_EQ(colour(), "\"Red\"");
  ASSERT_TRUE(red->selected());
  // Press, release, double click, release.
  QTest::mouseClick(red, Qt::LeftButton);
  QTest::mouseDClick(red, Qt::LeftButton);
  QTest::mouseRelease(red, Qt::LeftButton);
  EXPECT_TRUE(ProcessUntil(
      [&] { return !ShownDialog(control) || ShownDialog(control)->name() != "Look"; }));
  EXPECT_EQ(colour(), "\"Red\"");
}

}  // namespace
}  // namespace bremox::control
