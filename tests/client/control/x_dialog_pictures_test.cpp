// Pictures, text boxes and hot spots in the dialog window over the fake
// engine: a hot-spot group across tab pages reaching the server, an invalid
// hot spot, the dialog's own pictures written by the engine, and text boxes.
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "client/control/dialog/dialog_server_link.h"
#include "client/control/dialog/new_page_control.h"
#include "client/control/dialog/x_dialog.h"
#include "client/control/windows/why_invalid_form.h"
#include "client/widgets/x_button.h"
#include "client/widgets/x_hot_spot.h"
#include "client/widgets/x_image.h"
#include "client/widgets/x_image_list.h"
#include "client/widgets/x_text_box.h"
#include "tests/client/client_test_env.h"
#include "tests/client/control/control_fixture.h"
#include "tests/client/control/description_records.h"

namespace bremox::testing {
namespace {

using namespace bremox::control;
using namespace bremox::widgets;

const std::string kDialogRecord =
    Record(0, 0, With(PictureBounds(10, 10, 400, 300), {{4, "YES"}, {5, "\"Colours\""}}));

class DialogPicturesTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    host.resize(640, 480);
    host.show();
    FakeModel& m = model();
    m.itemTypes = {{"Colour", 1}};
    m.logicalValues["Colour"] = "Red,Red,Green,Green,Blue,Blue";
    m.validValues["Colour"] = "\"Red\",\"Blue\"";
    m.values["Colour"] = "\"Blue\"";
    m.uscData[{"Colour", 8}] = "T,T,T,F,F,T";
  }
  void TearDown() override {
    delete dialog;
    ControlTest::TearDown();
  }
  TXDialog* Open(const std::string& description, ServerLink link = ServerLink::CreateByProgId()) {
    model().dialogs["D"] = {description, ""};
    dialog = new TXDialog(&host, false, Path("plan.kqa"), "", kModeNormal, "D1", "D", link);
    RecordReplies(*dialog, handOvers);
    ProcessEvents();
    return dialog;
  }
  template <typename T>
  T* Find(int id) {
    return qobject_cast<T*>(dialog->FindControlById(id));
  }
  std::string Stripes() {
    QImage stripes(120, 60, QImage::Format_RGB32);
    for (int x = 0; x < 120; ++x)
      for (int y = 0; y < 60; ++y)
        stripes.setPixelColor(x, y, x < 40 ? Qt::red : x < 80 ? Qt::green : Qt::blue);
    std::string path = Path("stripes.bmp");
    stripes.save(QString::fromStdString(path), "BMP");
    return path;
  }

  QWidget host;
  TXDialog* dialog = nullptr;
  std::vector<std::string> handOvers;
};

std::string HotSpot(int id, int left, int page, const std::string& value, const Pairs& more = {}) {
  return Record(8, id,
                With(With(PictureBounds(left, 0, 39, 59), {{7, "-1"},
                                                           {43, std::to_string(page)},
                                                           {18, "Colour"},
                                                           {19, "YES"},
                                                           {20, "0"},
                                                           {26, "\"" + value + "\""}}),
                     more));
}

std::string Tabs(int id) {
  return Record(16, id, With(PictureBounds(10, 10, 300, 200), {{66, "2"}, {70, "1"}}),
                {{67, "1"}, {68, "\"Front\""}, {67, "2"}, {68, "\"Back\""}});
}

TEST_F(DialogPicturesTest, AHotSpotGroupAcrossPagesSetsTheValueAndSkipsTheInvalidOne) {
  std::string picture = Record(
      2, 20,
      With(PictureBounds(0, 0, 119, 59), {{43, "1"}, {14, "NO"}, {15, "\"" + Stripes() + "\""}}));
  Open(Join({kDialogRecord, Tabs(10), picture, HotSpot(31, 0, 1, "Red"),
             HotSpot(32, 40, 1, "Green"), HotSpot(33, 0, 2, "Blue"),
             Record(6, 40, With(PictureBounds(320, 250, 69, 23), {{5, "\"OK\""}, {20, "0"}}))}));
  ASSERT_EQ(dialog->descriptionError(), "");
  TXHotSpot* red = Find<TXHotSpot>(31);
  TXHotSpot* green = Find<TXHotSpot>(32);
  TXHotSpot* blue = Find<TXHotSpot>(33);
  ASSERT_TRUE(red && green && blue);
  TNewPageControl* tabs = dialog->pageControls().at(0);
  EXPECT_EQ(red->parentWidget(), tabs->page(0));
  EXPECT_EQ(blue->parentWidget(), tabs->page(1));
  EXPECT_EQ(Find<TXImage>(20)->parentWidget(), tabs->page(0));
  EXPECT_TRUE(blue->selected());
  EXPECT_FALSE(green->valid());
  EXPECT_TRUE(red->isVisible());
  EXPECT_EQ(red->tag(), blue->tag());
  SaveScreenshot(dialog, "dialog_hot_spots");

  QTest::mouseClick(red, Qt::LeftButton);
  EXPECT_TRUE(red->selected());
  EXPECT_FALSE(blue->selected());
  EXPECT_EQ(model().CallsOf("SetValue"), (std::vector<std::string>{"SetValue(Colour, \"Red\")"}));
  EXPECT_EQ(handOvers, (std::vector<std::string>{"99:ACTION=DLGEVENT,Colour,3"}));
  SaveScreenshot(dialog, "dialog_hot_spot_chosen");

  // The invalid one is hatched and cannot be chosen.
  green->Click();
  QTest::mouseClick(green, Qt::LeftButton);
  EXPECT_FALSE(green->selected());
  EXPECT_EQ(model().CallsOf("SetValue").size(), 1u);

  // The server's answer comes back with the next refresh: nothing chosen,
  // so the obligatory group is incomplete.
  model().values["Colour"] = "";
  dialog->RecheckDialog();
  EXPECT_FALSE(red->selected());
  int32_t reason = 0;
  EXPECT_FALSE(dialog->CheckDialogEntries(false, reason));
  EXPECT_EQ(reason, 2);
  EXPECT_NE(model().selectionStatus.back().find("Colour\t0\t1"), std::string::npos);
  EXPECT_EQ(dialog->tabMarker(1), 2);
}

// The engine never marks a hot spot obligatory: a group whose item does not
// allow a blank asks for a choice all the same, as radio buttons do; one
// whose item allows it may stay open.
TEST_F(DialogPicturesTest, AHotSpotGroupWhoseItemRefusesABlankWantsAChoice) {
  for (const char* allowBlank : {"F", "T"}) {
    SCOPED_TRACE(allowBlank);
    model().values["Colour"] = "";
    model().uscData[{"Colour", 8}] = std::string("T,T,") + allowBlank + ",F,F,T";
    delete dialog;
    Open(Join({kDialogRecord, HotSpot(31, 0, 0, "Red", {{19, "NO"}}),
               HotSpot(32, 80, 0, "Blue", {{19, "NO"}})}));
    int32_t reason = 0;
    const bool ok = dialog->CheckDialogEntries(false, reason);
    EXPECT_EQ(ok, std::string(allowBlank) == "T");
    EXPECT_EQ(reason, ok ? 0 : 2);
  }
}

// A right click on an invalid hot spot offers "Why Invalid?", as a list does
// for a greyed value, though the hot spot is disabled; the window names the
// item by its question and the value. A valid hot spot offers nothing.
TEST_F(DialogPicturesTest, ARightClickOnAnInvalidHotSpotAsksWhyInvalid) {
  model().explanations["Colour"] = {"Colour\",\"Red,Blue\n\r", "", "Which colour?"};
  Open(Join({kDialogRecord, HotSpot(31, 0, 0, "Red"), HotSpot(32, 40, 0, "Green")}));
  TXHotSpot* red = Find<TXHotSpot>(31);
  TXHotSpot* green = Find<TXHotSpot>(32);
  ASSERT_TRUE(red && green);
  ASSERT_FALSE(green->valid());
  ASSERT_FALSE(green->isEnabled());
  auto rightClick = [](TXHotSpot* spot) -> QAction* {
    // As a real right click arrives: at the widget under the mouse.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                            spot->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(spot, &event);
    for (QMenu* menu : spot->findChildren<QMenu*>())
      if (menu->isVisible())
        for (QAction* a : menu->actions())
          if (a->isVisible() && a->text() == "Why Invalid?") return a;
    return nullptr;
  };
  EXPECT_EQ(rightClick(red), nullptr);
  QAction* why = rightClick(green);
  ASSERT_NE(why, nullptr);
  std::string title;
  int rows = 0;
  QTimer::singleShot(0, [&] {
    if (auto* form = qobject_cast<TFrmWhyInvalid*>(QApplication::activeModalWidget())) {
      title = form->windowTitle().toStdString();
      rows = form->grid()->rowCount();
      SaveScreenshot(form, "why_invalid_hot_spot");
      form->reject();
    }
  });
  why->trigger();
  for (QMenu* menu : green->findChildren<QMenu*>()) menu->close();
  EXPECT_EQ(model().CallsOf("GetInvalidOutcomeExplanation").at(0).substr(0, 50),
            "GetInvalidOutcomeExplanation(D, Colour, Green, , ,");
  EXPECT_EQ(title, "Why Invalid: Which colour? - Green");
  EXPECT_EQ(rows, 1);
  // The keyboard is back on the group.
  EXPECT_EQ(dialog->focusWidget(), red);
}

// The keyboard reaches a group of hot spots as one tab stop (its selected hot
// spot, else its first that can be chosen); Space chooses as a click does and
// the arrow keys move round the group past the invalid one, choosing.
// Reading a description asks once for the flags of an object that several
// records show, and every record gets them; the first refresh asks again,
// since the item procedures that run before it may change them.
TEST_F(DialogPicturesTest, ReadingADescriptionAsksForAnObjectsFlagsOnce) {
  for (const std::string words : {"T,T,T,F,F,T", "T,T,T,T,F,T"}) {
    SCOPED_TRACE(words);
    delete dialog;
    model().uscData[{"Colour", 8}] = words;
    model().calls.clear();
    model().dialogs["D"] = {Join({kDialogRecord, HotSpot(31, 0, 0, "Red"),
                                  HotSpot(32, 40, 0, "Green"), HotSpot(33, 80, 0, "Blue")}),
                            ""};
    dialog = new TXDialog(&host, false, Path("plan.kqa"), "", kModeNormal, "D1", "D",
                          ServerLink::CreateByProgId(), false);
    auto asked = [this] {
      int n = 0;
      for (const std::string& c : model().calls) n += c.rfind("GetUSCdata(Colour, 8,", 0) == 0;
      return n;
    };
    EXPECT_EQ(asked(), 1);
    const bool allowInvalid = words == "T,T,T,T,F,T";
    for (int id : {31, 32, 33}) EXPECT_EQ(Find<TXHotSpot>(id)->allowInvalid(), allowInvalid) << id;
    dialog->show();
    ProcessEvents();
    EXPECT_EQ(asked(), 2);
    // Green is not a valid value: it can be chosen only when the object allows it.
    EXPECT_EQ(Find<TXHotSpot>(32)->isEnabled(), allowInvalid);
  }
}

// While a description is read the seam keeps each object's flags; anything
// that may change the engine, and the end of the reading, forget them.
TEST_F(DialogPicturesTest, TheSeamKeepsFlagsOnlyWhileNothingChangesTheEngine) {
  TDialogServerLink link(ServerLink::CreateByProgId(), TDialogServerLink::Failure::kRaise);
  auto read = [&link](const std::string& item) {
    std::string words;
    return link.GetUSCdata(item, 8, words) == 0 ? words : "failed";
  };
  model().calls.clear();
  {
    TDialogServerLink::KeptFlags kept(link);
    EXPECT_EQ(read("Colour"), "T,T,T,F,F,T");
    model().uscData[{"Colour", 8}] = "F,T,T,F,F,T";
    EXPECT_EQ(read("Colour"), "T,T,T,F,F,T");  // kept
    EXPECT_EQ(read("Nothing"), "failed");
    EXPECT_EQ(read("Nothing"), "failed");
    EXPECT_EQ(model().CallsOf("GetUSCdata").size(), 2u);
    link.SetValue("Colour", "\"Red\"");
    EXPECT_EQ(read("Colour"), "F,T,T,F,F,T");
  }
  model().uscData[{"Colour", 8}] = "T,F,T,F,F,T";
  EXPECT_EQ(read("Colour"), "T,F,T,F,F,T");
  EXPECT_EQ(read("Colour"), "T,F,T,F,F,T");
  EXPECT_EQ(model().CallsOf("GetUSCdata").size(), 5u);
}

TEST_F(DialogPicturesTest, AHotSpotGroupIsOneTabStopAndTheArrowKeysChoose) {
  host.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
  model().values["Colour"] = "";
  std::string picture = Record(
      2, 20,
      With(PictureBounds(0, 0, 119, 59), {{43, "0"}, {14, "NO"}, {15, "\"" + Stripes() + "\""}}));
  Open(Join({kDialogRecord, picture, HotSpot(31, 0, 0, "Red", {{7, "1"}}),
             HotSpot(32, 40, 0, "Green", {{7, "2"}}), HotSpot(33, 80, 0, "Blue", {{7, "3"}}),
             Record(6, 40,
                    With(PictureBounds(320, 250, 69, 23), {{5, "\"OK\""}, {7, "4"}, {20, "0"}}))}));
  ASSERT_EQ(dialog->descriptionError(), "");
  TXHotSpot* red = Find<TXHotSpot>(31);
  TXHotSpot* blue = Find<TXHotSpot>(33);
  QWidget* ok = Find<TXButton>(40);
  EXPECT_EQ(dialog->TabStops(), (std::vector<QWidget*>{red, ok}));
  ok->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), red);

  const struct {
    Qt::Key key;
    TXHotSpot* to;
    const char* value;
  } steps[] = {{Qt::Key_Space, red, "Red"},
               {Qt::Key_Right, blue, "Blue"},
               {Qt::Key_Down, red, "Red"},
               {Qt::Key_Left, blue, "Blue"}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.value);
    model().calls.clear();
    QTest::keyClick(QApplication::focusWidget(), s.key);
    EXPECT_EQ(QApplication::focusWidget(), s.to);
    EXPECT_TRUE(s.to->selected());
    EXPECT_EQ(model().CallsOf("SetValue"),
              (std::vector<std::string>{std::string("SetValue(Colour, \"") + s.value + "\")"}));
  }
  SaveScreenshot(dialog, "dialog_hot_spot_keys");
  // The selected one is the group's stop now.
  EXPECT_EQ(dialog->TabStops(), (std::vector<QWidget*>{blue, ok}));
}

// A double click on the chosen hot spot keeps the value and completes the
// dialog, from the mouse as the window system sends it (press, release,
// double click, release).
TEST_F(DialogPicturesTest, ADoubleClickOnTheChosenHotSpotKeepsItAndCompletes) {
  std::string picture = Record(
      2, 20,
      With(PictureBounds(0, 0, 119, 59), {{43, "0"}, {14, "NO"}, {15, "\"" + Stripes() + "\""}}));
  Open(Join({kDialogRecord, picture, HotSpot(31, 0, 0, "Red"), HotSpot(32, 40, 0, "Green"),
             HotSpot(33, 80, 0, "Blue"),
             Record(6, 40, With(PictureBounds(320, 250, 69, 23), {{5, "\"OK\""}, {20, "0"}}))}));
  ASSERT_EQ(dialog->descriptionError(), "");
  TXHotSpot* blue = Find<TXHotSpot>(33);
  ASSERT_TRUE(blue->selected());
  handOvers.clear();
  QTest::mouseClick(blue, Qt::LeftButton);
  QTest::mouseDClick(blue, Qt::LeftButton);
  QTest::mouseRelease(blue, Qt::LeftButton);
  ProcessEvents();
  EXPECT_EQ(model().values["Colour"], "\"Blue\"");
  EXPECT_TRUE(blue->selected());
  std::vector<std::string> exits;  // the exit codes, the changes' own hand-overs aside
  for (const std::string& h : handOvers)
    if (h.rfind("99:", 0) != 0) exits.push_back(h.substr(0, h.find(':') + 1));
  EXPECT_EQ(exits, std::vector<std::string>{"0:"});
  SaveScreenshot(dialog, "dialog_hot_spot_double_clicked");
}

TEST_F(DialogPicturesTest, TheDialogsOwnPicturesComeFromTheFilesTheEngineWrites) {
  model().dialogImages["D_20_30_40_30.jpg"] = Jpeg(40, 30, Qt::blue);
  Open(Join(
      {kDialogRecord,
       Record(2, 40, With(PictureBounds(20, 30, 40, 30), {{14, "YES"}, {15, "\"\""}, {20, "0"}})),
       Record(2, 41, With(PictureBounds(100, 30, 40, 30), {{14, "YES"}, {37, "17"}}))}));
  ASSERT_EQ(dialog->descriptionError(), "");
  std::vector<std::string> calls = model().CallsOf("MaterializeDialogImages");
  ASSERT_EQ(calls.size(), 1u);
  std::string folder = calls[0].substr(calls[0].find(", ") + 2);
  folder.pop_back();
  EXPECT_TRUE(QDir(QString::fromStdString(folder)).exists());
  TXImage* held = Find<TXImage>(40);
  TXImage* missing = Find<TXImage>(41);
  ASSERT_TRUE(held && missing);
  EXPECT_TRUE(held->isVisible());
  EXPECT_EQ(held->picture().size(), QSize(40, 30));
  EXPECT_GT(held->picture().pixelColor(20, 15).blue(), 200);
  EXPECT_EQ(missing->bitmapHandle, 17);
  EXPECT_EQ(missing->picture().pixelColor(0, 0), Qt::black);  // the framed box
  SaveScreenshot(dialog, "dialog_held_pictures");
  // The files go with the last hold on the server.
  delete dialog;
  dialog = nullptr;
  EXPECT_FALSE(QDir(QString::fromStdString(folder)).exists());
}

TEST_F(DialogPicturesTest, TheApplicationsDialogsShareOnePictureFolderUntilItIsUnloaded) {
  model().dialogImages["D_20_30_40_30.jpg"] = Jpeg(40, 30, Qt::blue);
  const std::string description =
      Join({kDialogRecord, Record(2, 40, With(PictureBounds(20, 30, 40, 30), {{14, "YES"}}))});
  ServerLink link = ServerLink::CreateByProgId();
  auto folderOfLastWrite = [&] {
    std::vector<std::string> calls = model().CallsOf("MaterializeDialogImages");
    if (calls.empty()) return std::string();
    std::string folder = calls.back().substr(calls.back().find(", ") + 2);
    folder.pop_back();
    return folder;
  };
  Open(description, link);
  const std::string folder = folderOfLastWrite();
  ASSERT_FALSE(folder.empty());
  delete dialog;
  dialog = nullptr;
  // The next dialog writes its pictures again, into the same folder.
  model().calls.clear();
  Open(description, link);
  EXPECT_EQ(model().CallsOf("MaterializeDialogImages").size(), 1u);
  EXPECT_EQ(folderOfLastWrite(), folder);
  EXPECT_EQ(Find<TXImage>(40)->picture().size(), QSize(40, 30));
  delete dialog;
  dialog = nullptr;
  EXPECT_TRUE(QDir(QString::fromStdString(folder)).exists());
  // Another application never finds these pictures.
  link.UnloadApplication();
  EXPECT_FALSE(QDir(QString::fromStdString(folder)).exists());
}

TEST_F(DialogPicturesTest, TextBoxesShowTheirTemplatesWithNumbersAtTheirDecimals) {
  FakeModel& m = model();
  m.expansions["Cost {Price:2} EUR"] = "Cost 12.5 EUR";
  m.expansions["Plain {Price}"] = "Plain 12.5";
  m.precisionType = true;
  m.displayDecimals["Price"] = 4;
  Open(Join(
      {kDialogRecord,
       Record(1, 50,
              With(PictureBounds(10, 10, 150, 20), {{5, "\"Cost {Price:2} EUR\""},
                                                    {8, "1"},
                                                    {12, "$0:0:255:0"},
                                                    {10, "2"},
                                                    {11, "$255:0:0:0"}})),
       Record(1, 51, With(PictureBounds(10, 40, 150, 20), {{5, "\"Plain {Price}\""}, {8, "3"}}))}));
  ASSERT_EQ(dialog->descriptionError(), "");
  TXTextBox* cost = Find<TXTextBox>(50);
  TXTextBox* plain = Find<TXTextBox>(51);
  ASSERT_TRUE(cost && plain);
  EXPECT_EQ(cost->label()->text(), "Cost 12.50 EUR");
  EXPECT_EQ(plain->label()->text(), "Plain 12.5000");
  EXPECT_EQ(cost->label()->palette().color(QPalette::WindowText), Qt::red);
  EXPECT_EQ(cost->label()->geometry(), QRect(1, 1, 149, 19));  // inside the rectangle
  EXPECT_EQ(cost->frameColour, 0xFF0000u);
  SaveScreenshot(dialog, "dialog_text_boxes");
  // Without display precision the engine's text shows as it is.
  m.precisionType = false;
  dialog->RefreshControlValues();
  EXPECT_EQ(cost->label()->text(), "Cost 12.5 EUR");
}

}  // namespace
}  // namespace bremox::testing
