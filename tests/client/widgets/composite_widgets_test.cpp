// The four composite widgets of a dialog (number, array value, array list,
// logical list) through what they share: the dialog places, shows, enables
// and moves the widget, and its parts follow; the part a turn of mode shows
// takes the other's place, state and focus.
#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "client/widgets/x_array_list.h"
#include "client/widgets/x_array_value.h"
#include "client/widgets/x_composite.h"
#include "client/widgets/x_logical.h"
#include "client/widgets/x_numeric.h"
#include "tests/client/client_test_env.h"

namespace bremox::widgets {
namespace {

struct Kind {
  const char* what;
  std::function<TXComposite*(QWidget*)> make;
  // Turns the widget to its first (0) or its other (1) part.
  std::function<void(TXComposite*, int)> turn;
  // Turned while the person may be in it (a SETFOCUS, a multi-line code);
  // a logical list turns only while its description is read.
  bool turnsOnScreen = true;
};

const Kind kKinds[] = {
    {"number", [](QWidget* c) { return new TXNumeric(c); },
     [](TXComposite* w, int mode) { static_cast<TXNumeric*>(w)->SetDisplayMode(mode); }},
    {"array value", [](QWidget* c) { return new TXArrayValue(c, false); },
     [](TXComposite* w, int mode) { static_cast<TXArrayValue*>(w)->SetMultiLine(mode); }},
    {"array list", [](QWidget* c) { return new TXArrayList(c); },
     [](TXComposite* w, int mode) { static_cast<TXArrayList*>(w)->SetListStyle(mode); }},
    {"logical list", [](QWidget* c) { return new TXLogical(c); },
     [](TXComposite* w, int mode) { static_cast<TXLogical*>(w)->SetDisplayMode(mode); }, false},
};

// Visibility and enabling as the dialog last set them hold through a move to
// a page and a turn to a part made later, whatever order they come in.
TEST(CompositeWidgetsTest, ThePartsFollowWhatTheDialogSetsOnTheWidget) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.what);
    QWidget body;
    body.resize(400, 300);
    auto* page = new QWidget(&body);
    page->resize(400, 300);
    TXComposite* w = k.make(&body);
    k.turn(w, 0);
    w->SetGeometry(10, 20, 150, 80);
    body.show();
    QWidget* first = w->PartInUse();
    EXPECT_TRUE(w->IsShowing());
    EXPECT_TRUE(w->enabled());

    // Hidden by the dialog, it stays hidden on the page it is moved to.
    w->SetVisible(false);
    w->SetParentControl(page);
    EXPECT_FALSE(w->IsShowing());
    EXPECT_FALSE(w->isVisible());
    // Shown by it, it shows on the page it is moved back to.
    w->SetVisible(true);
    EXPECT_TRUE(w->IsShowing());
    w->SetParentControl(&body);
    EXPECT_TRUE(w->IsShowing());
    EXPECT_EQ(w->parentWidget(), &body);

    // Disabled, the part made by a turn is disabled too, and the widget says
    // so whatever the page it stands on.
    w->SetEnabled(false);
    EXPECT_FALSE(first->isEnabled());
    k.turn(w, 1);
    QWidget* second = w->PartInUse();
    ASSERT_NE(second, first);
    EXPECT_FALSE(second->isEnabled());
    EXPECT_FALSE(w->enabled());
    page->setEnabled(false);
    w->SetParentControl(page);
    EXPECT_FALSE(w->enabled());
    w->SetEnabled(true);
    EXPECT_TRUE(w->enabled());
    EXPECT_FALSE(second->isEnabled());  // the page is disabled
    page->setEnabled(true);
    EXPECT_TRUE(second->isEnabled());
    EXPECT_TRUE(w->IsShowing());
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(w->focusProxy(), second);
  }
}

// The bounds and the font given to the widget are the part's, also while the
// widget is not on screen yet; a drop-down keeps one line of its font.
TEST(CompositeWidgetsTest, ThePartTakesTheWidgetsBoundsBeforeItShows) {
  QFont font("Liberation Serif");
  font.setPixelSize(17);
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.what);
    QWidget body;
    TXComposite* w = k.make(&body);
    w->SetFont(font);
    w->SetGeometry(10, 20, 150, 80);
    QWidget* part = w->PartInUse();
    EXPECT_EQ(w->geometry(), QRect(10, 20, 150, 80));
    EXPECT_EQ(part->geometry(), QRect(0, 0, 150, 80));
    EXPECT_EQ(part->font(), font);
    // A turn made before the dialog shows: the other part in the same place.
    k.turn(w, 1);
    QWidget* other = w->PartInUse();
    EXPECT_EQ(other->width(), 150);
    EXPECT_EQ(other->height(), w->QWidget::geometry().height());
    EXPECT_EQ(w->geometry(), QRect(10, 20, 150, 80));
    EXPECT_EQ(other->font(), font);
  }
}

// A turn while the person is in the widget leaves the keys with it: the part
// shown takes the focus the other had.
TEST(CompositeWidgetsTest, APartTurnedToTakesTheFocusTheOtherHad) {
  for (const Kind& k : kKinds) {
    if (!k.turnsOnScreen) continue;
    SCOPED_TRACE(k.what);
    QWidget body;
    body.resize(400, 300);
    TXComposite* w = k.make(&body);
    k.turn(w, 0);
    w->SetGeometry(10, 20, 150, 80);
    body.show();
    body.activateWindow();
    if (!QTest::qWaitForWindowActive(&body)) GTEST_SKIP() << "no active window";
    w->setFocus();
    ASSERT_TRUE(w->PartInUse()->hasFocus());
    k.turn(w, 1);
    EXPECT_TRUE(w->PartInUse()->hasFocus());
    bremox::testing::SaveScreenshot(&body, std::string("composite_turned_") + k.what);
  }
}

}  // namespace
}  // namespace bremox::widgets
