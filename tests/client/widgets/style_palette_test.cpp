// Buttons and drop-downs hand the style a palette whose cache key is the same
// for the same colours, whichever widget asks: the style's cached pictures
// are then keyed alike in every run of a control that builds its dialogs
// again, and the widgets look exactly as Qt draws them.
#include "client/widgets/style_palette.h"

#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QMetaProperty>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTreeView>
#include <functional>
#include <map>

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

// A tree view of 40 rows and 3 columns, its scroll bars following each call.
struct CountingTree : QTreeView {
  QStandardItemModel model{40, 3};
  int vertical = 0, horizontal = 0, verticalActions = 0;
  explicit CountingTree(QWidget* parent, bool stylePalettes) : QTreeView(parent) {
    if (stylePalettes) DrawWithStylePalettes(this);
    for (int r = 0; r < 40; ++r)
      for (int c = 0; c < 3; ++c)
        model.setItem(r, c, new QStandardItem(QString("%1.%2").arg(r).arg(c)));
    model.setHorizontalHeaderLabels({"Name", "Price", "Weight"});
    setModel(&model);
    resize(200, 150);
  }
  void verticalScrollbarValueChanged(int value) override {
    ++vertical;
    QTreeView::verticalScrollbarValueChanged(value);
  }
  void horizontalScrollbarValueChanged(int value) override {
    ++horizontal;
    QTreeView::horizontalScrollbarValueChanged(value);
  }
  void verticalScrollbarAction(int action) override {
    ++verticalActions;
    QTreeView::verticalScrollbarAction(action);
  }
};

// Every setting of `object` a program can read, by name.
std::map<std::string, QVariant> Settings(const QObject* object) {
  std::map<std::string, QVariant> settings;
  const QMetaObject* meta = object->metaObject();
  for (int i = 0; i < meta->propertyCount(); ++i)
    settings[meta->property(i).name()] = meta->property(i).read(object);
  return settings;
}

std::map<std::string, QVariant> HeaderSettings(const QTreeView& view) {
  const QHeaderView* h = view.header();
  std::map<std::string, QVariant> s = Settings(h);
  s["sectionsMovable"] = h->sectionsMovable();
  s["sectionsClickable"] = h->sectionsClickable();
  s["sortIndicatorSection"] = h->sortIndicatorSection();
  s["sortIndicatorOrder"] = h->sortIndicatorOrder();
  s["count"] = h->count();
  s["orientation"] = h->orientation();
  s["ownedByView"] = h->parent() == &view;
  s["viewsModel"] = h->model() == view.model();
  s["viewsSelection"] = h->selectionModel() == view.selectionModel();
  for (int i = 0; i < h->count(); ++i) {
    s["resizeMode" + std::to_string(i)] = h->sectionResizeMode(i);
    s["sectionSize" + std::to_string(i)] = h->sectionSize(i);
    s["sectionPosition" + std::to_string(i)] = h->sectionPosition(i);
  }
  return s;
}

std::map<std::string, QVariant> BarSettings(const QScrollBar* bar, const QTreeView& view) {
  std::map<std::string, QVariant> s = Settings(bar);
  s["shown"] = bar->isVisibleTo(&view);
  return s;
}

// The settings of `ours` that differ from `qt`'s, as "name: ours / qt; ".
// Values Qt cannot compare (a cursor) are left out.
std::string Differences(const std::map<std::string, QVariant>& ours,
                        const std::map<std::string, QVariant>& qt) {
  std::string differences;
  for (const auto& [name, value] : qt) {
    if (!(value == value)) continue;
    const QVariant mine = ours.count(name) ? ours.at(name) : QVariant();
    if (mine != value)
      differences += name + ": " + mine.toString().toStdString() + " / " +
                     value.toString().toStdString() + "; ";
  }
  return differences;
}

TEST(StylePaletteTest, TreeViewsKeepTheirHeaderAndBarSettings) {
  QWidget window;
  window.resize(420, 160);
  CountingTree qt(&window, false), ours(&window, true);
  ours.move(210, 0);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The settings as Qt's own header and bars have them, through the
  // settings a grid gives its header.
  const std::vector<std::pair<const char*, std::function<void(QTreeView&)>>> steps = {
      {"made", [](QTreeView&) {}},
      {"sorting", [](QTreeView& v) { v.setSortingEnabled(true); }},
      {"grid",
       [](QTreeView& v) {
         v.setSortingEnabled(false);
         v.header()->setStretchLastSection(true);
         v.header()->setSectionsClickable(true);
         v.header()->setSectionsMovable(false);
       }},
      {"resized", [](QTreeView& v) { v.header()->resizeSection(0, 90); }},
      {"scrolled", [](QTreeView& v) { v.verticalScrollBar()->setValue(7); }},
      {"hidden", [](QTreeView& v) { v.setHeaderHidden(true); }},
  };
  for (const auto& [name, step] : steps) {
    step(qt);
    step(ours);
    QCoreApplication::processEvents();
    EXPECT_EQ(Differences(HeaderSettings(ours), HeaderSettings(qt)), "") << name;
    EXPECT_EQ(Differences(BarSettings(ours.verticalScrollBar(), ours),
                          BarSettings(qt.verticalScrollBar(), qt)),
              "")
        << name;
    EXPECT_EQ(Differences(BarSettings(ours.horizontalScrollBar(), ours),
                          BarSettings(qt.horizontalScrollBar(), qt)),
              "")
        << name;
  }
  // The view follows its bars once a move, as with Qt's own.
  for (CountingTree* v : {&qt, &ours}) {
    v->vertical = v->horizontal = v->verticalActions = 0;
    v->verticalScrollBar()->setValue(3);
    v->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    v->horizontalScrollBar()->setMaximum(50);
    v->horizontalScrollBar()->setValue(10);
  }
  EXPECT_EQ(ours.vertical, qt.vertical);
  EXPECT_EQ(ours.verticalActions, qt.verticalActions);
  EXPECT_EQ(ours.horizontal, qt.horizontal);
  EXPECT_EQ(ours.indexAt(QPoint(5, 5)).row(), qt.indexAt(QPoint(5, 5)).row());
  EXPECT_EQ(qt.vertical, 2);
}

TEST(StylePaletteTest, TreeHeadersAndBarsLookAsQtDrawsThem) {
  QWidget window;
  window.setPalette(Coloured(QColor(255, 255, 224)));
  window.resize(420, 160);
  CountingTree qt(&window, false), ours(&window, true);
  ours.move(210, 0);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  for (bool enabled : {true, false}) {
    qt.setEnabled(enabled);
    ours.setEnabled(enabled);
    // Twice: drawn fresh, then from the style's cache.
    for (int pass = 0; pass < 2; ++pass) {
      EXPECT_EQ(ours.header()->grab().toImage(), qt.header()->grab().toImage()) << enabled << pass;
      for (auto bar : {&QTreeView::verticalScrollBar, &QTreeView::horizontalScrollBar})
        EXPECT_EQ((ours.*bar)()->grab().toImage(), (qt.*bar)()->grab().toImage())
            << enabled << pass;
    }
  }
}

}  // namespace
}  // namespace bremox::widgets
