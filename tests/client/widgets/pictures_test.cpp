// Dialog pictures, text boxes and hot spots as widgets: the decoder chosen by
// content, the BMP files dialogs show, rendering, text templates with
// numbers in a box's own locale, and the hot spots' group, looks and clicks.
#include "client/widgets/pictures.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <iostream>

#include "client/widgets/x_hot_spot.h"
#include "client/widgets/x_image.h"
#include "client/widgets/x_image_list.h"
#include "client/widgets/x_text_box.h"
#include "platform/locale_settings.h"
#include "tests/client/client_test_env.h"
#include "tests/support/comma_process_locale.h"

namespace bremox::widgets {
namespace {

using bremox::testing::Jpeg;

void Put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A bottom-up BMP with a 40-byte header; `rows` are the stored pixel rows
// (bottom first), each already padded to 4 bytes.
std::string Bmp(int width, int height, int bits, const std::vector<uint32_t>& palette,
                const std::string& rows) {
  std::string b(54, '\0');
  b[0] = 'B';
  b[1] = 'M';
  for (uint32_t c : palette) {
    b += static_cast<char>(c & 0xFF);
    b += static_cast<char>((c >> 8) & 0xFF);
    b += static_cast<char>((c >> 16) & 0xFF);
    b += '\0';
  }
  Put32(b, 10, static_cast<uint32_t>(b.size()));
  b += rows;
  Put32(b, 2, static_cast<uint32_t>(b.size()));
  Put32(b, 14, 40);
  Put32(b, 18, static_cast<uint32_t>(width));
  Put32(b, 22, static_cast<uint32_t>(height));
  b[26] = 1;
  b[28] = static_cast<char>(bits);
  Put32(b, 46, static_cast<uint32_t>(palette.size()));
  return b;
}

// A 1 x 1 red GIF.
const std::string kGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00"
    "\x00\x02\x02\x44\x01\x00;",
    35);

class PictureFiles : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = dir.path().toStdString() + "/" + name;
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path;
  }
  QTemporaryDir dir;
};

TEST(PicturesTest, TheContentDecidesTheFormatAndHugePicturesAreRefused) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QImage red(4, 3, QImage::Format_RGB32);
  red.fill(Qt::red);
  // A PNG under a name that says JPEG still loads.
  std::string named = dir.path().toStdString() + "/photo.jpg";
  ASSERT_TRUE(red.save(QString::fromStdString(named), "PNG"));
  QImage loaded = LoadPicture(named);
  ASSERT_FALSE(loaded.isNull());
  EXPECT_EQ(loaded.size(), QSize(4, 3));

  // A BMP header that declares 40000 x 40000 pixels is refused before decoding.
  std::string bmp = Bmp(40000, 40000, 24, {}, "");
  std::string huge = dir.path().toStdString() + "/huge.bmp";
  QFile file(QString::fromStdString(huge));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bmp.data(), static_cast<qint64>(bmp.size()));
  file.close();
  std::string error;
  EXPECT_TRUE(LoadPicture(huge, &error).isNull());
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(LoadPicture(dir.path().toStdString() + "/missing.png", &error).isNull());
  EXPECT_TRUE(LoadPicture("", &error).isNull());
}

TEST(PicturesTest, TheSignatureChoosesTheDecoderAndTheLastExtensionElse) {
  const std::string jpeg("\xFF\xD8\xFF\xE0", 4), gif("GIF89a"), gif87("GIF87a"), bmp("BM6\0", 4);
  struct Case {
    const char* name;
    std::string head;
    PictureDecoder decoder;
  } cases[] = {
      {"picture.jpg.bmp", bmp, PictureDecoder::Bmp},  // the name holds ".jpg"
      {"picture.jpg.bmp", "", PictureDecoder::Bmp},   // no signature: the last extension
      {"picture.bmp.jpg", "", PictureDecoder::Jpeg},
      {"photo.jpg", jpeg, PictureDecoder::Jpeg},
      {"photo.bmp", jpeg, PictureDecoder::Jpeg},
      {"Anim.Gif", gif87, PictureDecoder::Gif},
      {"anim.png", gif, PictureDecoder::Gif},
      {"PHOTO.JPG", "xyz", PictureDecoder::Jpeg},
      {"anim.GIF", "", PictureDecoder::Gif},
      {"no extension", "", PictureDecoder::Bmp},
      {"jpg", "", PictureDecoder::Bmp},
      {"a.jpeg.gif.txt", "", PictureDecoder::Bmp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChoosePictureDecoder(c.name, c.head), c.decoder);
  }
}

TEST_F(PictureFiles, DialogPicturesLoadByContentAndRefuseWhatDialogsDoNotShow) {
  // 2 x 2, 4 bits: indices 1 and 15 below, 0 and 14 above.
  std::vector<uint32_t> palette(16);
  for (uint32_t i = 0; i < 16; ++i) palette[i] = 0x100000 * i + 0x0F * i;
  std::string fourBit = Bmp(2, 2, 4, palette, std::string("\x1F\0\0\0\x0E\0\0\0", 8));
  std::string rgb24 = Bmp(1, 1, 24, {}, std::string("\x00\x00\xFF\x00", 4));
  std::string rgb32 = Bmp(1, 1, 32, {}, std::string("\x00\x00\xFF\x00", 4));
  struct Case {
    const char* name;
    std::string bytes;
    PictureLoad result;
    QSize size;
  } cases[] = {
      {"picture.jpg.bmp", rgb24, PictureLoad::Loaded, {1, 1}},
      {"photo.jpg.bmp", Jpeg(6, 4, Qt::blue), PictureLoad::Loaded, {6, 4}},
      {"red.gif.bmp", kGif, PictureLoad::Loaded, {1, 1}},
      {"sixteen.bmp", fourBit, PictureLoad::Loaded, {2, 2}},
      {"deep.bmp", rgb32, PictureLoad::NotShown, {}},
      {"cut.bmp", fourBit.substr(0, fourBit.size() - 3), PictureLoad::NotShown, {}},
      {"offset.bmp",
       [&] {
         std::string b = rgb24;
         Put32(b, 10, 9999);
         return b;
       }(),
       PictureLoad::NotShown,
       {}},
      {"wide.bmp",
       [&] {
         std::string b = rgb24;
         Put32(b, 18, 0x7FFFFFFF);
         return b;
       }(),
       PictureLoad::NotShown,
       {}},
      {"broken.jpg", std::string("\xFF\xD8\xFF\xE0junk", 8), PictureLoad::Failed, {}},
      {"empty.jpg", "", PictureLoad::Failed, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QImage image;
    std::string error;
    EXPECT_EQ(LoadDialogPicture(Write(c.name, c.bytes), image, error), c.result) << error;
    if (c.result == PictureLoad::Loaded) {
      EXPECT_EQ(image.size(), c.size);
    } else {
      EXPECT_NE(error, "");
    }
    if (std::string(c.name) == "sixteen.bmp") {
      EXPECT_EQ(image.pixelColor(0, 1).rgb(), QColor(0x10, 0x00, 0x0F).rgb());  // index 1
      EXPECT_EQ(image.pixelColor(1, 1).rgb(), QColor(0xF0, 0x00, 0xE1).rgb());  // index 15
      EXPECT_EQ(image.pixelColor(1, 0).rgb(), QColor(0xE0, 0x00, 0xD2).rgb());  // index 14
    }
    if (std::string(c.name) == "picture.jpg.bmp") {
      EXPECT_EQ(image.pixelColor(0, 0), Qt::red);
    }
  }
  QImage image;
  std::string error;
  EXPECT_EQ(LoadDialogPicture(dir.path().toStdString() + "/", image, error), PictureLoad::Failed);
  EXPECT_EQ(error, "No FileName Availble For Loaded Bitmap Image.");
  EXPECT_EQ(LoadDialogPicture("/dev/zero", image, error), PictureLoad::Failed);
}

TEST_F(PictureFiles, RenderingLoadsOnceKeepsThePictureOfAMissingFileAndFramesAFailure) {
  QWidget page;
  page.resize(200, 100);
  TXImage image(&page);
  image.resize(30, 20);
  Write("green.bmp", Bmp(1, 1, 24, {}, std::string("\x00\xFF\x00\x00", 4)));
  Write("deep.bmp", Bmp(1, 1, 32, {}, std::string("\x00\x00\xFF\x00", 4)));
  Write("broken.jpg", "\xFF\xD8\xFF junk");
  std::vector<std::string> expanded;
  auto expand = [&](std::string& name) {
    expanded.push_back(name);
    name = dir.path().toStdString() + "/" + name;  // the server names the folder
  };
  image.fileName = " green.bmp ";
  EXPECT_TRUE(image.Render(expand));
  EXPECT_TRUE(image.changed);
  EXPECT_EQ(image.picture().pixelColor(0, 0), Qt::green);
  EXPECT_FALSE(image.Render(expand));  // the same file: not loaded again
  EXPECT_FALSE(image.changed);
  EXPECT_EQ(expanded, (std::vector<std::string>{"green.bmp", "green.bmp"}));

  image.fileName = "missing.bmp";  // stays as it was
  EXPECT_TRUE(image.Render(expand));
  EXPECT_EQ(image.picture().pixelColor(0, 0), Qt::green);
  image.fileName = "deep.bmp";  // refused without the framed box
  EXPECT_TRUE(image.Render(expand));
  EXPECT_EQ(image.picture().pixelColor(0, 0), Qt::green);
  image.fileName = "broken.jpg";  // the framed box with the name as written
  EXPECT_TRUE(image.Render(expand));
  EXPECT_EQ(image.picture().size(), QSize(30, 20));
  EXPECT_EQ(image.picture().pixelColor(0, 0), Qt::black);
  EXPECT_EQ(image.picture().pixelColor(29, 19), Qt::black);
  EXPECT_EQ(image.picture().pixelColor(2, 18), page.palette().color(QPalette::Window));

  // A picture the dialog holds, without its file: the framed box.
  TXImage held(&page);
  held.resize(40, 30);
  held.fromHandle = true;
  held.heldPictureFile = dir.path().toStdString() + "/none.jpg";
  EXPECT_TRUE(held.Render(expand));
  EXPECT_EQ(held.picture().size(), QSize(40, 30));
  EXPECT_EQ(held.picture().pixelColor(0, 0), Qt::black);
  held.heldPictureFile = Write("held.jpg", Jpeg(40, 30, Qt::blue));
  EXPECT_TRUE(held.Render(expand));
  EXPECT_FALSE(held.Render(expand));
  EXPECT_LT(held.picture().pixelColor(20, 15).red(), 30);
}

TEST(TextBoxTest, PlaceholdersOfNumbersTakeTheirDecimalsInTheBoxesOwnLocale) {
  auto check = [](const std::string& item, int32_t& decimals) {
    if (item == "Price") return decimals = 3, true;
    if (item == "Count") return decimals = 0, true;
    return false;
  };
  struct Case {
    const char* name;
    std::string templ, expanded;
    char separator;
    std::string shown;
  } cases[] = {
      {"point", "Cost {Price:2} EUR", "Cost 12.5 EUR", '.', "Cost 12.50 EUR"},
      {"comma", "Cost {Price:2} EUR", "Cost 12,5 EUR", ',', "Cost 12,50 EUR"},
      {"item's decimals", "Cost {Price}", "Cost 12.5", '.', "Cost 12.500"},
      {"format not a number", "Cost {Price:x}", "Cost 12.5", '.', "Cost 12.500"},
      {"negative", "{Price:1} left", "-3.25 left", '.', "-3.2 left"},
      {"not numeric", "{Name} costs {Price:2}", "Frame costs 7", '.', "Frame costs 7.00"},
      {"two numbers", "{Count} x {Price:2}", "3.0 x 4", '.', "3 x 4.00"},
      {"no number there", "Cost {Price:2} EUR", "Cost none EUR", '.', "Cost none EUR"},
      {"literal gone", "Cost {Price:2} EUR", "Price 12.5", '.', "Price 12.5"},
      {"unclosed", "Cost {Price", "Cost {Price", '.', "Cost {Price"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatTextBoxText(c.templ, c.expanded, check, c.separator), c.shown);
  }
  {
    // The same under a process locale with a decimal comma (Qt sets it from
    // LANG): the box's own settings alone say how a number reads.
    kq::testing::CommaProcessLocale comma;
    if (comma.available()) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string("under a comma process locale: ") + c.name);
        EXPECT_EQ(FormatTextBoxText(c.templ, c.expanded, check, c.separator), c.shown);
      }
    } else {
      std::cout << "[ NOTE ] no locale with a decimal comma is installed: "
                   "the comma process locale is not tried\n";
    }
  }

  // Through the widget: each box keeps the locale it was given; the shared
  // one is never changed.
  const char shared = kq::platform::CurrentLocale().decimalSeparator;
  QWidget page;
  TXTextBox point(&page), comma(&page);
  kq::platform::LocaleSettings german;
  german.decimalSeparator = ',';
  german.thousandSeparator = '.';
  comma.SetLocale(german);
  for (TXTextBox* box : {&point, &comma}) {
    box->textTemplate = "Cost {Price:2} EUR";
    box->resize(120, 20);
  }
  auto expandTo = [](std::string text) {
    return [text](std::string& t) {
      t = text;
      return true;
    };
  };
  EXPECT_TRUE(point.Render(expandTo("Cost 12.5 EUR"), true, check));
  EXPECT_TRUE(comma.Render(expandTo("Cost 12,5 EUR"), true, check));
  EXPECT_EQ(point.label()->text(), "Cost 12.50 EUR");
  EXPECT_EQ(comma.label()->text(), "Cost 12,50 EUR");
  EXPECT_EQ(kq::platform::CurrentLocale().decimalSeparator, shared);
  // Without display precision the server's expansion shows as it is; the
  // same text again is no change.
  EXPECT_TRUE(point.Render(expandTo("Cost 12.5 EUR"), false, check));
  EXPECT_EQ(point.label()->text(), "Cost 12.5 EUR");
  EXPECT_FALSE(point.Render(expandTo("Cost 12.5 EUR"), false, check));
  // A failed expansion shows the template.
  EXPECT_TRUE(point.Render([](std::string&) { return false; }, false, check));
  EXPECT_EQ(point.label()->text(), "Cost {Price:2} EUR");
}

// A picture with three hot spots of one item, one of them on another page.
class HotSpotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    page.resize(200, 120);
    other.resize(200, 120);
    auto* image = new TXImage(&page);
    image->setGeometry(0, 0, 120, 60);
    list.Add(image);
    Write(image);
    for (int i = 0; i < 3; ++i) {
      auto* h = new TXHotSpot(i == 2 ? &other : &page, &list);
      h->setGeometry(i * 40, 0, 40, 60);
      h->SetTiedItem("Colour");
      h->logicalValue = kValues[i];
      h->SetEventHandler([this](QObject* s, bool commit) {
        reports.push_back(static_cast<TXHotSpot*>(s)->logicalValue + (commit ? "+" : "-"));
      });
      list.Add(h);
      spots.push_back(h);
    }
    page.show();
  }
  // Red, green and blue stripes.
  void Write(TXImage* image) {
    std::string bytes;
    QTemporaryDir dir;
    QImage stripes(120, 60, QImage::Format_RGB32);
    for (int x = 0; x < 120; ++x)
      for (int y = 0; y < 60; ++y)
        stripes.setPixelColor(x, y, x < 40 ? Qt::red : x < 80 ? Qt::green : Qt::blue);
    std::string path = dir.path().toStdString() + "/stripes.bmp";
    ASSERT_TRUE(stripes.save(QString::fromStdString(path), "BMP"));
    image->fileName = path;
    ASSERT_TRUE(image->Render({}));
    image->show();
  }
  void Apply(const std::string& valids, const std::string& selection) {
    for (TXHotSpot* h : spots) h->ApplyValueState(valids, selection);
    list.UpdatePictures();
  }

  const char* kValues[3] = {"Red", "Green", "Blue"};
  QWidget page, other;
  TXImageList list{nullptr};
  std::vector<TXHotSpot*> spots;
  std::vector<std::string> reports;
};

TEST_F(HotSpotTest, OneOfAGroupIsSelectedAcrossPages) {
  Apply("\"Red\",\"Green\",\"Blue\"", "\"Blue\"");
  EXPECT_TRUE(spots[2]->selected());
  std::string value = "unchanged";
  spots[0]->GetSelectedValue(value);
  EXPECT_EQ(value, "Blue");
  QTest::mouseClick(spots[0], Qt::LeftButton);
  EXPECT_TRUE(spots[0]->selected());
  EXPECT_FALSE(spots[2]->selected());  // on the other page, deselected too
  EXPECT_EQ(reports, (std::vector<std::string>{"Red+"}));
  spots[1]->GetSelectedValue(value);
  EXPECT_EQ(value, "Red");
  // Selected and inverted: the red stripe under it shows cyan.
  QImage shown = page.grab().toImage();
  EXPECT_EQ(shown.pixelColor(20, 30), QColor(0, 255, 255));
  EXPECT_EQ(shown.pixelColor(60, 30), Qt::green);
  bremox::testing::SaveScreenshot(&page, "hot_spots_selected");

  // A double-click on the selected one asks to accept; a click deselects it
  // and starts the blinking.
  spots[0]->DoubleClick();
  EXPECT_EQ(reports, (std::vector<std::string>{"Red+", "Red+", "Red-"}));
  EXPECT_FALSE(spots[0]->doubleClicked());
  reports.clear();
  spots[0]->Click();
  EXPECT_FALSE(spots[0]->selected());
  EXPECT_TRUE(spots[0]->blinking());
  value = "unchanged";
  spots[0]->GetSelectedValue(value);
  EXPECT_EQ(value, "unchanged");

  // Obligatory: acceptable only with one of the group selected.
  spots[1]->obligatory = 1;
  EXPECT_FALSE(spots[1]->CheckEntry());
  EXPECT_EQ(spots[1]->reason(), kReasonIncomplete);
  spots[2]->Click();
  EXPECT_TRUE(spots[1]->CheckEntry());
}

// A double click as the window system sends it (press, release, double
// click, release) chooses the hot spot and then asks to complete, on the
// chosen hot spot too: the press that took the choice away is undone.
TEST_F(HotSpotTest, ADoubleClickKeepsTheChoiceAndAsksToComplete) {
  const struct {
    const char* what;
    std::string selection;  // the server's
    std::vector<std::string> reports;
  } cases[] = {
      // One write for the gesture: the choice kept, then the accept request.
      {"on the chosen hot spot", "\"Red\"", {"Red+", "Red-"}},
      {"on another", "\"Blue\"", {"Red+", "Red+", "Red-"}},
      {"with none chosen", "", {"Red+", "Red+", "Red-"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Apply("\"Red\",\"Green\",\"Blue\"", c.selection);
    reports.clear();
    QTest::mouseClick(spots[0], Qt::LeftButton);
    QTest::mouseDClick(spots[0], Qt::LeftButton);
    QTest::mouseRelease(spots[0], Qt::LeftButton);
    EXPECT_EQ(reports, c.reports);
    // Nothing follows once the time of a double click is over.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    EXPECT_EQ(reports, c.reports);
    EXPECT_TRUE(spots[0]->selected());
    EXPECT_FALSE(spots[2]->selected());
    EXPECT_FALSE(spots[0]->blinking());
    EXPECT_FALSE(spots[0]->doubleClicked());
    std::string value;
    spots[1]->GetSelectedValue(value);
    EXPECT_EQ(value, "Red");
    // Shown chosen: the red stripe inverted.
    EXPECT_EQ(page.grab().toImage().pixelColor(20, 30), QColor(0, 255, 255));
  }
  // A click on the chosen one still takes it away, told once no double
  // click can follow it.
  reports.clear();
  QTest::mouseClick(spots[0], Qt::LeftButton);
  EXPECT_FALSE(spots[0]->selected());
  EXPECT_TRUE(reports.empty());
  QTest::qWait(QApplication::doubleClickInterval() + 100);
  EXPECT_EQ(reports, std::vector<std::string>{"Red+"});
}

TEST_F(HotSpotTest, AnInvalidHotSpotIsHatchedAndTakesNoClicksUnlessInvalidIsAllowed) {
  for (TXHotSpot* h : spots) h->RefreshUSCFlags(0, "T,T,T,F,F,T");
  Apply("\"Red\",\"Blue\"", "");
  EXPECT_FALSE(spots[1]->valid());
  QImage look = page.grab().toImage();
  // The hatch lines cross the green stripe: some pixels are green, some not.
  int green = 0;
  for (int x = 40; x < 80; ++x) green += look.pixelColor(x, 20) == Qt::green;
  EXPECT_GT(green, 0);
  EXPECT_LT(green, 40);
  bremox::testing::SaveScreenshot(&page, "hot_spots_invalid");
  spots[1]->Click();
  QTest::mouseClick(spots[1], Qt::LeftButton);
  EXPECT_FALSE(spots[1]->selected());
  EXPECT_TRUE(reports.empty());

  // Allowed invalid values: the click counts.
  for (TXHotSpot* h : spots) h->RefreshUSCFlags(0, "T,T,T,T,F,T");
  Apply("\"Red\",\"Blue\"", "");
  spots[1]->Click();
  EXPECT_TRUE(spots[1]->selected());
  EXPECT_EQ(reports, (std::vector<std::string>{"Green+"}));
  // Not enabled by the object's flags, or a failed query: no clicks, no invalid values.
  spots[0]->RefreshUSCFlags(0, "T,F,T,T,F,T");
  spots[0]->Click();
  EXPECT_FALSE(spots[0]->selected());
  spots[1]->RefreshUSCFlags(-20, "");
  EXPECT_FALSE(spots[1]->allowInvalid());
}

// A refused value keeps its own colour under the hatch: the green stripe
// shows green between black lines edged in white, never its opposite
// (magenta); the stripes of the values not refused stay as they are.
TEST_F(HotSpotTest, AnInvalidHotSpotKeepsItsColourUnderTheHatch) {
  Apply("\"Red\",\"Blue\"", "");
  ASSERT_FALSE(spots[1]->valid());
  const QImage look = page.grab().toImage();
  int green = 0, black = 0, white = 0, other = 0;
  for (int x = 40; x < 80; ++x) {
    for (int y = 0; y < 60; ++y) {
      const QColor c = look.pixelColor(x, y);
      if (c == Qt::green)
        ++green;
      else if (c == Qt::black)
        ++black;
      else if (c == Qt::white)
        ++white;
      else
        ++other;
    }
  }
  EXPECT_EQ(other, 0);  // no magenta, nothing but the picture and the lines
  EXPECT_GT(green, 40 * 60 / 2);
  EXPECT_GT(black, 40);
  EXPECT_GT(white, 40);
  EXPECT_EQ(look.pixelColor(20, 30), Qt::red);
  EXPECT_EQ(look.pixelColor(100, 30), Qt::blue);
  bremox::testing::SaveScreenshot(&page, "hot_spots_invalid_keeps_colour");
}

}  // namespace
}  // namespace bremox::widgets
