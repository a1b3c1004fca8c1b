#include "client/widgets/pictures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace bremox::widgets {
namespace {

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
  QByteArray bmp(54, '\0');
  bmp[0] = 'B';
  bmp[1] = 'M';
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put32(2, 54);
  put32(10, 54);
  put32(14, 40);
  put32(18, 40000);
  put32(22, 40000);
  bmp[26] = 1;
  bmp[28] = 24;
  std::string huge = dir.path().toStdString() + "/huge.bmp";
  QFile file(QString::fromStdString(huge));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bmp);
  file.close();
  std::string error;
  EXPECT_TRUE(LoadPicture(huge, &error).isNull());
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(LoadPicture(dir.path().toStdString() + "/missing.png", &error).isNull());
  EXPECT_TRUE(LoadPicture("", &error).isNull());
}

}  // namespace
}  // namespace bremox::widgets
