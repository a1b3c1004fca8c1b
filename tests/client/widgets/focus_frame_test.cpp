// How a person sees where the keyboard is: the row under the keys of a
// focused list and a focused push button show a clear frame, and a focused
// button is told from the default one. Checked on the pixels, since the look
// is the point: the widget grabbed focused and not.
#include <QImage>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "client/control/dialog/new_page_control.h"
#include "client/control/windows/report_forms.h"
#include "client/widgets/x_array_value.h"
#include "client/widgets/x_button.h"
#include "client/widgets/x_check_box.h"
#include "client/widgets/x_combo_box.h"
#include "client/widgets/x_hot_spot.h"
#include "client/widgets/x_image_list.h"
#include "client/widgets/x_list_box.h"
#include "client/widgets/x_radio_button.h"
#include "tests/client/client_test_env.h"

namespace bremox::widgets {
namespace {

int Distance(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
         std::abs(a.blue() - b.blue());
}

// How many pixels on the border of `r` (and one inside it) differ clearly
// between the two pictures.
int ClearlyChanged(const QImage& a, const QImage& b, const QRect& r) {
  int changed = 0;
  for (int inset = 0; inset < 3; ++inset) {
    const QRect ring = r.adjusted(inset, inset, -inset, -inset);
    std::vector<QPoint> points;
    for (int x = ring.left(); x <= ring.right(); ++x)
      points.insert(points.end(), {QPoint(x, ring.top()), QPoint(x, ring.bottom())});
    for (int y = ring.top() + 1; y < ring.bottom(); ++y)
      points.insert(points.end(), {QPoint(ring.left(), y), QPoint(ring.right(), y)});
    for (const QPoint& p : points)
      if (a.rect().contains(p) && Distance(a.pixelColor(p), b.pixelColor(p)) > 250) ++changed;
  }
  return changed;
}

int Perimeter(const QRect& r) {
  return 2 * (r.width() + r.height());
}

struct Window {
  Window() {
    window.resize(300, 200);
    elsewhere.setFocusPolicy(Qt::StrongFocus);
    window.show();
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  }
  // The widget as drawn while `focus` has the keyboard focus.
  QImage GrabWith(QWidget* shown, QWidget* focus, Qt::FocusReason reason = Qt::TabFocusReason) {
    focus->setFocus(reason);
    EXPECT_TRUE(focus->hasFocus()) << focus->metaObject()->className();
    QTest::qWait(0);
    return shown->grab().toImage();
  }
  QWidget window;
  QWidget elsewhere{&window};
};

TEST(FocusFrameTest, TheRowUnderTheKeysOfAFocusedListIsFramed) {
  struct Case {
    const char* what;
    int32_t max;
    std::vector<std::string> chosen;
    int current;
  };
  const Case cases[] = {
      {"a single choice on its chosen row", 1, {"Green"}, 1},
      {"a multiple choice on a row not chosen", -1, {"Red"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Window w;
    TXListBox list(&w.window);
    list.setGeometry(10, 10, 160, 120);
    list.setEnabled(true);
    list.setMax(c.max);
    int n = 0;
    for (const char* name : {"Red", "Green", "Blue"}) list.AddValue(name, name, ++n, true, false);
    std::string selection;
    for (const std::string& s : c.chosen)
      selection += (selection.empty() ? "\"" : ",\"") + s + "\"";
    list.ApplySelection(selection);
    list.show();
    list.setCurrentRow(c.current, QItemSelectionModel::NoUpdate);
    const QImage away = w.GrabWith(&list, &w.elsewhere);
    const QImage focused = w.GrabWith(&list, &list);
    const QRect row = list.RowRect(c.current).translated(list.viewport()->pos());
    EXPECT_GT(ClearlyChanged(away, focused, row), Perimeter(row) / 4);
    bremox::testing::SaveScreenshot(&list, std::string("focused_list_") + std::to_string(c.max));
  }
}

// The report window's buttons: a focused Back shows a frame the default OK
// does not have.
TEST(FocusFrameTest, AFocusedButtonIsToldFromTheDefaultOne) {
  Window w;
  control::TReportButton ok(&w.window, 0), back(&w.window, 1);
  ok.setText("OK");
  back.setText("Back");
  ok.setDefault(true);
  for (auto* b : {&ok, &back}) b->resize(50, 25);
  ok.move(10, 10);
  back.move(70, 10);
  ok.show();
  back.show();
  const QImage okDefault = w.GrabWith(&ok, &w.elsewhere);
  const QImage backAway = w.GrabWith(&back, &w.elsewhere);
  const QImage backFocused = w.GrabWith(&back, &back);
  const QRect frame = back.rect().adjusted(4, 4, -4, -4);
  EXPECT_GT(ClearlyChanged(backAway, backFocused, frame), Perimeter(frame) / 4);
  EXPECT_GT(ClearlyChanged(okDefault, backFocused, frame), Perimeter(frame) / 4);
  bremox::testing::SaveScreenshot(&w.window, "focused_report_button");
}

// Radio buttons, check boxes and a page control's tabs: the focus frame the
// style draws is a clear dotted one, not a faint tint.
TEST(FocusFrameTest, ChoicesAndTabsShowAClearFrame) {
  struct Case {
    const char* what;
    std::function<QWidget*(QWidget*)> make;  // returns the widget that takes the focus
  };
  const Case cases[] = {
      {"a radio button",
       [](QWidget* parent) -> QWidget* {
         auto* r = new TXRadioButton(parent);
         r->setText("Rim brakes");
         return r;
       }},
      {"a check box",
       [](QWidget* parent) -> QWidget* {
         auto* c = new TXCheckBox(parent);
         c->setText("Electric");
         return c;
       }},
      {"a page tab",
       [](QWidget* parent) -> QWidget* {
         auto* p = new control::TNewPageControl(parent);
         p->addTab(new QWidget, "Frame");
         p->addTab(new QWidget, "Extras");
         return p->tabBar();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Window w;
    QWidget* focus = c.make(&w.window);
    QWidget* shown = focus->parentWidget() == &w.window ? focus : focus->parentWidget();
    shown->setGeometry(10, 10, 200, 80);
    shown->show();
    const QImage away = w.GrabWith(shown, &w.elsewhere);
    const QImage focused = w.GrabWith(shown, focus);
    int changed = 0;
    for (int y = 0; y < away.height(); ++y)
      for (int x = 0; x < away.width(); ++x)
        changed += Distance(away.pixelColor(x, y), focused.pixelColor(x, y)) > 250;
    EXPECT_GT(changed, 15);
    bremox::testing::SaveScreenshot(shown, std::string("focused_") + c.what);
  }
}

// Every focus stop shows where it is, by mouse and by keyboard: a multi-line
// cell reached by Tab, a drop-down after a pick by mouse (where the style
// frames it after a key only).
TEST(FocusFrameTest, MemosAndDropDownsShowTheirFocusHoweverReached) {
  struct Case {
    const char* what;
    Qt::FocusReason reason;
    std::function<QWidget*(QWidget*)> make;
  };
  const Case cases[] = {
      {"a multi-line cell by Tab", Qt::TabFocusReason,
       [](QWidget* parent) -> QWidget* {
         auto* cell = new TXArrayValue(parent, false);
         cell->SetMultiLine(1);
         cell->SetGeometry(10, 10, 200, 80);
         return cell->memo();
       }},
      {"a multi-line cell by mouse", Qt::MouseFocusReason,
       [](QWidget* parent) -> QWidget* {
         auto* cell = new TXArrayValue(parent, false);
         cell->SetMultiLine(1);
         cell->SetGeometry(10, 10, 200, 80);
         return cell->memo();
       }},
      {"a drop-down by mouse", Qt::MouseFocusReason,
       [](QWidget* parent) -> QWidget* {
         auto* combo = new TXComboBox(parent);
         combo->AddValue("Red", "Red", 1, true, false);
         combo->AddValue("Green", "Green", 2, true, false);
         combo->ApplySelection("\"Green\"");
         combo->setGeometry(10, 10, 200, 26);
         return combo;
       }},
      {"a drop-down by Tab", Qt::TabFocusReason,
       [](QWidget* parent) -> QWidget* {
         auto* combo = new TXComboBox(parent);
         combo->AddValue("Red", "Red", 1, true, false);
         combo->ApplySelection("\"Red\"");
         combo->setGeometry(10, 10, 200, 26);
         return combo;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Window w;
    QWidget* focus = c.make(&w.window);
    QWidget* shown = focus->parentWidget() == &w.window ? focus : focus->parentWidget();
    shown->show();
    const QImage away = w.GrabWith(shown, &w.elsewhere);
    const QImage focused = w.GrabWith(shown, focus, c.reason);
    int changed = 0;
    for (int y = 0; y < away.height(); ++y)
      for (int x = 0; x < away.width(); ++x)
        changed += Distance(away.pixelColor(x, y), focused.pixelColor(x, y)) > 250;
    EXPECT_GT(changed, 15);
    bremox::testing::SaveScreenshot(shown, std::string("focused_") + c.what);
  }
}

// Hot spots of a style that outlines every one of them: the focused one has
// a solid frame in the highlight colour, unlike the dotted outline.
TEST(FocusFrameTest, TheFocusedHotSpotIsToldFromTheOthers) {
  Window w;
  TXImageList pictures(nullptr);
  std::vector<TXHotSpot*> spots;
  for (int i = 0; i < 2; ++i) {
    auto* h = new TXHotSpot(&w.window, &pictures);
    h->hotSpotStyle = TXHotSpot::hsInvertYes;
    h->setGeometry(10 + 60 * i, 10, 50, 40);
    h->show();
    spots.push_back(h);
  }
  const QImage focused = w.GrabWith(spots[0], spots[0]);
  const QImage other = spots[1]->grab().toImage();
  const QColor highlight = spots[0]->palette().color(QPalette::Highlight);
  int solid = 0, otherSolid = 0, along = 0;
  for (int x = 4; x < focused.width() - 4; ++x, ++along) {
    solid += Distance(focused.pixelColor(x, 2), highlight) < 30;
    otherSolid += Distance(other.pixelColor(x, 2), highlight) < 30;
  }
  for (int y = 4; y < focused.height() - 4; ++y, ++along) {
    solid += Distance(focused.pixelColor(2, y), highlight) < 30;
    otherSolid += Distance(other.pixelColor(2, y), highlight) < 30;
  }
  EXPECT_EQ(solid, along);
  EXPECT_EQ(otherSolid, 0);
  bremox::testing::SaveScreenshot(&w.window, "focused_hot_spot");
}

}  // namespace
}  // namespace bremox::widgets
