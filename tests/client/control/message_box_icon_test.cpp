// The icons of the client's message boxes: the style's own standard icon, the
// one Qt's box shows, taken without asking the icon theme (a search on disk)
// while no theme of the desktop's own is named, and asked once a process
// otherwise.
#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTimer>

#include "client/control/base/services.h"

namespace bremox::control {
namespace {

// Counts the standard icons asked for while the desktop's settings (and so
// its icon theme) are followed.
class CountingStyle : public QProxyStyle {
 public:
  CountingStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}
  QIcon standardIcon(StandardPixmap icon, const QStyleOption* option,
                     const QWidget* widget) const override {
    if (QGuiApplication::desktopSettingsAware()) ++themeAware;
    ++all;
    return QProxyStyle::standardIcon(icon, option, widget);
  }
  mutable int themeAware = 0, all = 0;
};

// The icon theme in effect for one test, put back after it.
class ThemeScope {
 public:
  explicit ThemeScope(const QString& theme) : saved_(QIcon::themeName()) {
    QIcon::setThemeName(theme);
  }
  ~ThemeScope() { QIcon::setThemeName(saved_); }

 private:
  QString saved_;
};

QImage Image(const QPixmap& p) {
  return p.toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST(MessageBoxIconTest, NoThemeSearchWithoutADesktopTheme) {
  struct Case {
    const char* what;
    QString theme;
  };
  const Case cases[] = {{"no theme", QString()},
                        {"the fallback theme", QIcon::fallbackThemeName()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ThemeScope theme(c.theme);
    CountingStyle style;
    for (QMessageBox::Icon icon : {QMessageBox::Warning, QMessageBox::Critical,
                                   QMessageBox::Warning, QMessageBox::Information}) {
      QMessageBox box;
      box.setStyle(&style);
      // The icon the person sees: the one Qt's own box of that style shows
      // when no theme provides one.
      QMessageBox plain;
      plain.setStyle(&style);
      {
        const bool aware = QGuiApplication::desktopSettingsAware();
        QGuiApplication::setDesktopSettingsAware(false);
        plain.setIcon(icon);
        QGuiApplication::setDesktopSettingsAware(aware);
      }
      const QPixmap shown = MessageBoxIcon(icon, box);
      ASSERT_FALSE(shown.isNull());
      EXPECT_EQ(Image(shown), Image(plain.iconPixmap()));
      box.setStyle(nullptr);
      plain.setStyle(nullptr);
    }
    // Qt's box asks the style, desktop settings followed, for every box.
    EXPECT_EQ(style.themeAware, 0);
  }
}

TEST(MessageBoxIconTest, ADesktopThemeIsAskedOnceAProcess) {
  ThemeScope theme("a-desktop-theme");
  CountingStyle style;
  for (int i = 0; i < 3; ++i) {
    QMessageBox box;
    box.setStyle(&style);
    EXPECT_FALSE(MessageBoxIcon(QMessageBox::Question, box).isNull());
    box.setStyle(nullptr);
  }
  EXPECT_EQ(style.all, 1);
  EXPECT_EQ(MessageBoxIcon(QMessageBox::NoIcon, QMessageBox()).isNull(), true);
}

// The client's box, shown and answered, carries the icon of its kind.
TEST(MessageBoxIconTest, TheClientsBoxShowsTheStandardIcon) {
  QtNotifier notifier;
  QPixmap shown;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
        shown = box->iconPixmap();
        box->done(QMessageBox::Ok);
      }
  });
  notifier.MessageBox("Le vélo est prêt.", "Vélo", kq::platform::MB_OK | MB_ICONWARNING);
  QMessageBox plain;
  plain.setIcon(QMessageBox::Warning);
  EXPECT_EQ(Image(shown), Image(plain.iconPixmap()));
}

}  // namespace
}  // namespace bremox::control
