// A date typed into the example's "When" dialog reaches the real engine.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include "client/control/dialog/x_dialog.h"
#include "client/control/run/active_kq_client.h"
#include "client/control/run/run_dialog.h"
#include "client/widgets/x_date_edit.h"
#include "platform/locale_settings.h"
#include "tests/client/client_test_env.h"
#include "tests/client/end_to_end/engine_test.h"
#include "tests/support/example_app.h"

namespace bremox::control {
namespace {

class DateEngineTest : public EngineTest {};

TEST_F(DateEngineTest, ADateTypedInTheWhenDialogIsTheEnginesValue) {
  ASSERT_EQ(kq::platform::CurrentLocale().shortDateFormat, "dd/MM/yyyy");
  std::string file = dir.path().toStdString() + "/when.kqa";
  ASSERT_TRUE(kq::testing::ExampleApplication("@DO When\r\n").WriteFile(file));
  TActiveKqClient control;
  control.resize(640, 400);
  control.SetFileName(file);
  QSignalSpy done(&control, &TActiveKqClient::OnDone);
  control.show();
  control.activateWindow();
  TXDialog* dialog = AwaitDialog(control);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->name(), "When");
  widgets::TXDateEdit* edit = nullptr;
  for (const auto& c : dialog->controls())
    if (auto* d = qobject_cast<widgets::TXDateEdit*>(c.widget)) edit = d;
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->tiedItem(), "DeliveryDate");
  EXPECT_EQ(edit->text(), "dd/mm/yyyy");  // the engine knows no date yet
  ASSERT_NE(edit->buttons(), nullptr);
  EXPECT_FALSE(edit->calendarMode());

  ServerLink server = control.server();
  uint64_t runs = server.CallCount("Run");
  ASSERT_TRUE(QTest::qWaitForWindowActive(&control));
  edit->setFocus();
  // Day 24, month 07, year 2096 typed as digits alone, each segment filled
  // handing on to the next; then the up button steps the year once.
  QTest::keyClicks(edit, "24072096");
  EXPECT_EQ(edit->text(), "24/07/2096");
  QTest::mouseClick(edit->buttons()->upButton(), Qt::LeftButton);
  EXPECT_EQ(edit->text(), "24/07/2097");
  // The step went to the engine as a value and a dialog event; the engine
  // sends the dialog again and the edit shows the engine's value.
  ASSERT_TRUE(ProcessUntil([&] { return server.CallCount("Run") > runs && ShownDialog(control); }));
  ProcessUntil([] { return false; }, 300);
  std::string value;
  EXPECT_EQ(server.GetValue("DeliveryDate", value), 0);
  EXPECT_EQ(value, "\"2097-07-24\"");
  ASSERT_EQ(ShownDialog(control), dialog);
  EXPECT_EQ(edit->text(), "24/07/2097");
  bremox::testing::SaveScreenshot(&control, "e2e_when_dialog");

  // Enter presses OK: the date goes once more, and the run ends well.
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_Return);
  ASSERT_TRUE(ProcessUntil([&] { return done.count() > 0; }, 20000));
  EXPECT_TRUE(done.at(0).at(0).toBool());
}

// kqclient shows the dialog offscreen as a person would see it.
TEST_F(DateEngineTest, KqclientShowsTheWhenDialog) {
  std::string file = dir.path().toStdString() + "/when.kqa";
  ASSERT_TRUE(kq::testing::ExampleApplication("@DO When\r\n").WriteFile(file));
  std::string png = dir.path().toStdString() + "/when.png";
  QProcess kqclient;
  kqclient.setProcessChannelMode(QProcess::MergedChannels);
  kqclient.start(KQ_KQCLIENT_PATH,
                 {"--screenshot", QString::fromStdString(png), QString::fromStdString(file)});
  ASSERT_TRUE(kqclient.waitForFinished(60000));
  EXPECT_EQ(kqclient.exitCode(), 0) << kqclient.readAll().toStdString();
  QImage image(QString::fromStdString(png));
  ASSERT_FALSE(image.isNull());
  if (const char* shots = std::getenv("KQ_SCREENSHOTS"); shots && *shots)
    QFile::copy(QString::fromStdString(png), QString::fromLocal8Bit(shots) + "/kqclient_when.png");
}

}  // namespace
}  // namespace bremox::control
