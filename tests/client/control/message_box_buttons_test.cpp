// The buttons of the client's message boxes: where the platform gives dialog
// buttons icons (the X desktops do), their icons are the style's own while
// the desktop names no icon theme, so that a box never searches the fallback
// theme on disk; a theme the desktop names is still asked.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "client/control/base/services.h"
#include "platform/notifier.h"

namespace bremox::control {
namespace {

// Fusion with icons on dialog buttons, counting the standard icons asked for
// while the desktop's settings (and so its icon theme) are followed.
class ButtonIconStyle : public QProxyStyle {
 public:
  ButtonIconStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 1;
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
  QIcon standardIcon(StandardPixmap icon, const QStyleOption* option,
                     const QWidget* widget) const override {
    if (QGuiApplication::desktopSettingsAware()) themeAware->push_back(icon);
    return QProxyStyle::standardIcon(icon, option, widget);
  }
  // Outside the style: the application deletes its style when another is set.
  std::vector<StandardPixmap>* themeAware = nullptr;
};

// The application's style and icon theme for one case, put back after it.
class StyleAndTheme {
 public:
  StyleAndTheme(ButtonIconStyle* style, const QString& theme)
      : savedStyle_(QApplication::style()->name()), savedTheme_(QIcon::themeName()) {
    // A style set before the application existed is not the application's
    // to delete when another replaces it: it is handed over first.
    QApplication::style()->setParent(qApp);
    QApplication::setStyle(style);
    QIcon::setThemeName(theme);
  }
  ~StyleAndTheme() {
    QIcon::setThemeName(savedTheme_);
    QApplication::setStyle(QStyleFactory::create(savedStyle_));
  }

 private:
  QString savedStyle_, savedTheme_;
};

TEST(MessageBoxButtonsTest, ButtonIconsSearchOnlyAThemeTheDesktopNames) {
  struct Case {
    const char* what;
    QString theme;
    bool themeAsked;
  };
  const Case cases[] = {{"no theme", QString(), false},
                        {"the fallback theme", QIcon::fallbackThemeName(), false},
                        {"a theme of the desktop's", "a-desktop-theme", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<QStyle::StandardPixmap> themeAware;
    auto* style = new ButtonIconStyle;
    style->themeAware = &themeAware;
    StyleAndTheme scope(style, c.theme);
    QtNotifier notifier;
    int buttons = 0, withIcons = 0;
    QTimer::singleShot(0, [&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
          for (QAbstractButton* b : box->buttons()) {
            ++buttons;
            withIcons += b->icon().isNull() ? 0 : 1;
          }
          box->done(QMessageBox::Cancel);
        }
    });
    EXPECT_EQ(notifier.MessageBox("Enregistrer le v\xe9lo ?", "V\xe9lo",
                                  kq::platform::MB_OKCANCEL | MB_ICONQUESTION),
              kq::platform::IDCANCEL);
    // Both buttons keep the style's icons.
    EXPECT_EQ(buttons, 2);
    EXPECT_EQ(withIcons, 2);
    const bool okAsked = std::find(themeAware.begin(), themeAware.end(),
                                   QStyle::SP_DialogOkButton) != themeAware.end();
    EXPECT_EQ(okAsked, c.themeAsked);
    if (!c.themeAsked) EXPECT_TRUE(themeAware.empty());
  }
}

}  // namespace
}  // namespace bremox::control
