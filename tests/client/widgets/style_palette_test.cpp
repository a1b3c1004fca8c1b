// Buttons and drop-downs hand the style a palette whose cache key is the same
// for the same colours, whichever widget asks: the style's cached pictures
// are then keyed alike in every run of a control that builds its dialogs
// again, and the widgets look exactly as Qt draws them.
#include "client/widgets/style_palette.h"

#include <QComboBox>
#include <QImage>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTest>

#include "client/widgets/x_button.h"
#include "client/widgets/x_combo_box.h"
#include "tests/client/client_test_env.h"

namespace bremox::widgets {
namespace {

QPalette Coloured(QColor window) {
  QPalette p = QApplication::palette();
  p.setColor(QPalette::Window, window);
  return p;
}

TEST(StylePaletteTest, EqualColoursShareOneKey) {
  // Two palettes of the same colours made apart, as two runs' widgets have.
  const QPalette first = Coloured(QColor(255, 255, 224));
  QPalette second = Coloured(QColor(255, 255, 224));
  ASSERT_NE(first.cacheKey(), second.cacheKey());
  second.setCurrentColorGroup(QPalette::Disabled);
  const QPalette a = StylePalette(first), b = StylePalette(second);
  EXPECT_EQ(a.cacheKey(), b.cacheKey());
  EXPECT_EQ(a, first);
  EXPECT_EQ(b, second);
  // The colour group the widget is drawn in is kept.
  EXPECT_EQ(a.currentColorGroup(), QPalette::Active);
  EXPECT_EQ(b.currentColorGroup(), QPalette::Disabled);
  // Other colours, another key.
  const QPalette other = StylePalette(Coloured(QColor(224, 255, 255)));
  EXPECT_NE(other.cacheKey(), a.cacheKey());
  EXPECT_EQ(other.color(QPalette::Window), QColor(224, 255, 255));
}

// The same widgets handing the style their own palettes, as Qt's do.
struct QtButton : TXButton {
  using TXButton::TXButton;
  void initStyleOption(QStyleOptionButton* option) const override {
    QPushButton::initStyleOption(option);
  }
};
struct QtCombo : TXComboBox {
  using TXComboBox::TXComboBox;
  void initStyleOption(QStyleOptionComboBox* option) const override {
    QComboBox::initStyleOption(option);
  }
};

TEST(StylePaletteTest, ButtonsAndDropDownsLookAsQtDrawsThem) {
  QWidget window;
  window.setPalette(Coloured(QColor(255, 255, 224)));
  window.resize(260, 120);
  TXButton button(&window);
  QtButton qtButton(&window);
  TXComboBox combo(&window);
  QtCombo qtCombo(&window);
  for (QPushButton* b : {static_cast<QPushButton*>(&button), static_cast<QPushButton*>(&qtButton)})
    b->setText("OK");
  for (TXComboBox* c : {&combo, static_cast<TXComboBox*>(&qtCombo)}) {
    c->AddValue("A", "Alpha", 1, true, true);
    c->AddValue("B", "Beta", 2, true, true);
    c->ChooseRow(1);
  }
  button.setGeometry(10, 10, 80, 26);
  qtButton.setGeometry(10, 50, 80, 26);
  combo.setGeometry(120, 10, 120, 26);
  qtCombo.setGeometry(120, 50, 120, 26);
  // None takes the focus the window gives its first widget.
  for (QWidget* w : window.findChildren<QWidget*>()) w->setFocusPolicy(Qt::NoFocus);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  for (bool enabled : {true, false}) {
    for (QWidget* w : {static_cast<QWidget*>(&button), static_cast<QWidget*>(&qtButton),
                       static_cast<QWidget*>(&combo), static_cast<QWidget*>(&qtCombo)})
      w->setEnabled(enabled);
    // Twice: drawn fresh, then from the style's cache.
    for (int pass = 0; pass < 2; ++pass) {
      EXPECT_EQ(button.grab().toImage(), qtButton.grab().toImage()) << enabled << pass;
      EXPECT_EQ(combo.grab().toImage(), qtCombo.grab().toImage()) << enabled << pass;
    }
  }
}

}  // namespace
}  // namespace bremox::widgets
