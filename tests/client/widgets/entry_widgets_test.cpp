// The typed entries of a dialog on their own: the numeric entry under "."
// and "," locales, check boxes and array cells, with the server's answers
// handed in as the dialog hands them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/widgets/numeric_text.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"
#include "client/widgets/x_array_value.h"
#include "client/widgets/x_check_box.h"
#include "client/widgets/x_numeric.h"
#include "platform/notifier.h"
#include "tests/client/client_test_env.h"

namespace bremox::widgets {
namespace {

kq::platform::LocaleSettings Locale(char separator) {
  kq::platform::LocaleSettings l;
  l.decimalSeparator = separator;
  l.thousandSeparator = separator == ',' ? '.' : ',';
  return l;
}

// Message boxes counted; the box takes the focus while it is up, as a real
// one does.
class FocusTakingNotifier : public kq::platform::Notifier {
 public:
  int MessageBox(std::string_view text, std::string_view caption, uint32_t flags) override {
    messages.emplace_back(text);
    captions.emplace_back(caption);
    this->flags.push_back(flags);
    if (thief) thief->setFocus(Qt::OtherFocusReason);
    return kq::platform::IDOK;
  }
  std::vector<std::string> messages, captions;
  std::vector<uint32_t> flags;
  QWidget* thief = nullptr;
};

struct NumericFixture {
  explicit NumericFixture(char separator, int32_t decimals = 2) : numeric(&body) {
    body.resize(300, 200);
    numeric.SetLocale(Locale(separator));
    numeric.SetDecimals(decimals);
    numeric.SetGeometry(10, 10, 120, 24);
    numeric.SetEventHandler([this](QObject*, bool commit) { reports.push_back(commit); });
    other = new QLineEdit(&body);
    other->setGeometry(10, 60, 120, 24);
    body.show();
    // Focus moves need an active window.
    body.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&body));
  }
  void Type(const std::string& text) {
    numeric.edit()->setFocus();
    QTest::keyClicks(numeric.edit(), QString::fromStdString(text));
  }
  std::string Text() const { return numeric.edit()->text().toStdString(); }
  QWidget body;
  TXNumeric numeric;
  QLineEdit* other;
  std::vector<bool> reports;
};

class NumericUnderLocale : public ::testing::TestWithParam<char> {
 protected:
  // "3.14" in the locale of the test.
  std::string L(std::string text) const {
    for (char& c : text)
      if (c == '.') c = GetParam();
    return text;
  }
};

TEST_P(NumericUnderLocale, ServerValuesShowWithTheDecimalsAndMoveTheBar) {
  NumericFixture f(GetParam());
  f.numeric.LoadValue("\"" + L("3.14159") + "\"");
  EXPECT_EQ(f.Text(), L("3.14"));
  // The bar is made when the mode turns to it, at the number shown.
  EXPECT_EQ(f.numeric.bar(), nullptr);
  f.numeric.SetDisplayMode(1);
  ASSERT_NE(f.numeric.bar(), nullptr);
  EXPECT_EQ(f.numeric.bar()->value(), 3);
  f.numeric.SetDisplayMode(0);
  // Above the bar's maximum the bar sits at its minimum.
  f.numeric.SetMin(2);
  f.numeric.SetMax(8);
  f.numeric.LoadValue("\"12\"");
  EXPECT_EQ(f.Text(), L("12.00"));
  EXPECT_EQ(f.numeric.bar()->value(), 2);
  // An empty value empties the edit; "-" changes nothing.
  f.numeric.LoadValue("\"-\"");
  EXPECT_EQ(f.Text(), L("12.00"));
  f.numeric.LoadValue("\"\"");
  EXPECT_EQ(f.Text(), "");
}

struct TypingCase {
  const char* what;
  const char* start;  // text before typing, in "." notation
  int caret;
  const char* typed;
  const char* shown;  // in "." notation
  int refused;        // beeps
};

const TypingCase kTyping[] = {
    {"separator into empty", "", 0, ".", "0.", 0},
    {"separator then digits", "", 0, ".5", "0.5", 0},
    {"second separator", "1.5", 3, ".", "1.5", 1},
    {"separator after a lone minus", "-", 1, ".", "-0.", 0},
    {"minus in the middle", "12", 1, "-", "12", 1},
    {"minus at the start", "12", 0, "-", "-12", 0},
    {"second minus", "-12", 0, "-", "-12", 1},
    {"letters", "1", 1, "a b", "1", 3},
};

TEST_P(NumericUnderLocale, TypingKeepsAWellFormedNumber) {
  for (const TypingCase& c : kTyping) {
    SCOPED_TRACE(c.what);
    NumericFixture f(GetParam());
    QSignalSpy beeps(&f.numeric, &TXNumeric::keyRefused);
    f.numeric.edit()->setText(QString::fromStdString(L(c.start)));
    f.numeric.edit()->setFocus();
    f.numeric.edit()->setCursorPosition(c.caret);
    QTest::keyClicks(f.numeric.edit(), QString::fromStdString(L(c.typed)));
    EXPECT_EQ(f.Text(), L(c.shown));
    EXPECT_EQ(beeps.count(), c.refused);
  }
}

TEST_P(NumericUnderLocale, ASeparatorInAWholeNumberStaysAndIsRefused) {
  NumericFixture f(GetParam(), 0);
  QSignalSpy beeps(&f.numeric, &TXNumeric::keyRefused);
  f.Type(L("4.2"));
  EXPECT_EQ(f.Text(), L("4.2"));
  EXPECT_EQ(beeps.count(), 0);
  EXPECT_FALSE(f.numeric.CheckEntry());
  EXPECT_EQ(f.numeric.reason(), kReasonInvalid);
  EXPECT_EQ(f.numeric.GetValue(), std::nullopt);
}

TEST_P(NumericUnderLocale, ValueTextsForTheServer) {
  {
    // Precision type on: the general form, unquoted.
    NumericFixture f(GetParam(), 3);
    f.numeric.SetPrecisionType(true);
    f.Type(L("2.5"));
    EXPECT_EQ(f.numeric.GetValue(), L("2.5"));
  }
  {
    // Off: the decimals, quoted.
    NumericFixture f(GetParam(), 3);
    f.Type(L("2.5"));
    EXPECT_EQ(f.numeric.GetValue(), "\"" + L("2.500") + "\"");
  }
  {
    // An obligatory edit emptied by the user: missing, and the empty text.
    NumericFixture f(GetParam());
    f.numeric.SetObligatory(true);
    f.numeric.LoadValue("\"7\"");
    f.numeric.edit()->setFocus();
    f.numeric.edit()->end(false);
    QTest::keyClick(f.numeric.edit(), Qt::Key_Backspace);
    QTest::keyClick(f.numeric.edit(), Qt::Key_Backspace);
    QTest::keyClick(f.numeric.edit(), Qt::Key_Backspace);
    QTest::keyClick(f.numeric.edit(), Qt::Key_Backspace);
    EXPECT_EQ(f.Text(), "");
    EXPECT_FALSE(f.numeric.CheckEntry());
    EXPECT_EQ(f.numeric.reason(), kReasonIncomplete);
    EXPECT_EQ(f.numeric.GetValue(), "\"\"");
    EXPECT_EQ(f.numeric.number(), kBlankNumber);
  }
  {
    // A lone "-" of an obligatory edit is invalid.
    NumericFixture f(GetParam());
    f.numeric.SetObligatory(true);
    f.Type("-");
    EXPECT_FALSE(f.numeric.CheckEntry());
    EXPECT_EQ(f.numeric.reason(), kReasonInvalid);
  }
  for (bool precision : {false, true}) {
    // An optional edit left holding a lone "-" (over a number, or none)
    // writes empty, never a 0 nobody typed.
    for (const char* before : {"\"7\"", "\"\""}) {
      SCOPED_TRACE(std::string(before) + (precision ? " precision" : ""));
      NumericFixture f(GetParam());
      f.numeric.SetPrecisionType(precision);
      f.numeric.LoadValue(before);
      f.numeric.edit()->setFocus();
      f.numeric.edit()->selectAll();
      QTest::keyClick(f.numeric.edit(), Qt::Key_Backspace);
      QTest::keyClicks(f.numeric.edit(), "-");
      ASSERT_EQ(f.Text(), "-");
      EXPECT_TRUE(f.numeric.CheckEntry());
      EXPECT_EQ(f.numeric.GetValue(), "\"\"");
      EXPECT_EQ(f.numeric.number(), kBlankNumber);
    }
  }
}

TEST_P(NumericUnderLocale, ATextThatIsNoNumberIsInvalidAndNotWritten) {
  NumericFixture f(GetParam());
  f.Type("5");
  f.numeric.edit()->setCursorPosition(0);
  f.Type("-");  // refused: a sign only in front of a number without one...
  f.numeric.edit()->setCursorPosition(0);
  QTest::keyClicks(f.numeric.edit(), "3");
  f.numeric.edit()->setText("3-5");  // ...but a digit may go before a sign
  EXPECT_FALSE(f.numeric.CheckEntry());
  EXPECT_EQ(f.numeric.reason(), kReasonInvalid);
  EXPECT_EQ(f.numeric.GetValue(), std::nullopt);
  // An obligatory one too, and what was typed stays to be corrected.
  f.numeric.SetObligatory(true);
  EXPECT_FALSE(f.numeric.CheckEntry());
  EXPECT_EQ(f.numeric.reason(), kReasonInvalid);
  EXPECT_EQ(f.Text(), "3-5");
}

// The separator the locale does not use for decimals: grouping where it
// groups whole thousands, else the decimal separator, else refused with a
// beep; never dropped unheard.
struct OtherSeparatorCase {
  char separator;  // the locale's decimal separator; the other one groups
  int32_t decimals;
  const char* typed;
  const char* shown;
  std::optional<std::string> value;  // none: the text is no number
  int refused;
};

TEST(NumericEntry, TheOtherSeparatorIsReadNeverDropped) {
  const OtherSeparatorCase cases[] = {
      {',', 1, "52.5", "52.5", "\"52,5\"", 0},
      {',', 1, "52,5", "52,5", "\"52,5\"", 0},
      {',', 1, "1.000", "1.000", "\"1000,0\"", 0},
      {',', 2, "1.000,25", "1.000,25", "\"1000,25\"", 0},
      {',', 1, ".5", "0,5", "\"0,5\"", 0},
      {',', 2, "5,2.5", "5,25", "\"5,25\"", 1},
      {',', 0, "1.000", "1.000", "\"1000\"", 0},
      {',', 0, "52.5", "52.5", std::nullopt, 0},
      {'.', 1, "52,5", "52,5", "\"52.5\"", 0},
      {'.', 1, "1,000", "1,000", "\"1000.0\"", 0},
      {'.', 1, "52.5", "52.5", "\"52.5\"", 0},
      {'.', 1, ",5", "0.5", "\"0.5\"", 0},
      {'.', 2, "1,000.5", "1,000.5", "\"1000.50\"", 0},
  };
  for (const OtherSeparatorCase& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " with '" + c.separator + "'");
    NumericFixture f(c.separator, c.decimals);
    QSignalSpy beeps(&f.numeric, &TXNumeric::keyRefused);
    f.Type(c.typed);
    EXPECT_EQ(f.Text(), c.shown);
    EXPECT_EQ(beeps.count(), c.refused);
    EXPECT_EQ(f.numeric.CheckEntry(), c.value.has_value());
    EXPECT_EQ(f.numeric.GetValue(), c.value);
  }
}

INSTANTIATE_TEST_SUITE_P(Separators, NumericUnderLocale, ::testing::Values('.', ','),
                         [](const ::testing::TestParamInfo<char>& info) {
                           return std::string(info.param == '.' ? "Point" : "Comma");
                         });

TEST(NumericEntry, NegativeZeroComplainsOncePerLeavingAndKeepsTheFocus) {
  NumericFixture f(',');
  FocusTakingNotifier notifier;
  QLineEdit box(&f.body);  // stands in for the message box
  box.setGeometry(10, 100, 50, 20);
  box.show();
  notifier.thief = &box;
  kq::platform::SetNotifier(&notifier);
  f.numeric.SetShown(true);
  f.Type("-0,00");
  ASSERT_TRUE(f.numeric.edit()->hasFocus());
  f.other->setFocus(Qt::TabFocusReason);
  QCoreApplication::processEvents();
  EXPECT_EQ(notifier.captions, std::vector<std::string>{"Invalid Number"});
  EXPECT_EQ(notifier.messages,
            std::vector<std::string>{"\"-0,00\" is not a number: zero has no sign."});
  EXPECT_TRUE(f.numeric.edit()->hasFocus());
  EXPECT_TRUE(f.reports.empty());
  // Leaving again complains again, once.
  f.other->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(notifier.messages.size(), 2u);
  EXPECT_TRUE(f.numeric.edit()->hasFocus());
  // A number leaves, and the change is reported once the focus has moved.
  f.numeric.edit()->setText("-0,5");
  f.other->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(notifier.messages.size(), 2u);
  EXPECT_TRUE(f.other->hasFocus());
  EXPECT_TRUE(f.reports.empty());
  QCoreApplication::processEvents();
  EXPECT_EQ(f.reports, std::vector<bool>{true});
  kq::platform::SetNotifier(nullptr);
}

// A whole number never turns what was typed into another number: the
// separator stays in the text, leaving refuses it with a message that says
// what is wrong, and nothing is written or reported.
struct WholeNumberCase {
  const char* locale;  // the system locale the separators come from
  const char* typed;
  std::optional<std::string> value;  // none: refused
  const char* message;               // the refusal's text
};

const WholeNumberCase kWholeNumbers[] = {
    {"C", "52.5", std::nullopt,
     "\"52.5\" is not a whole number.\nThis field takes whole numbers only."},
    {"en_US", "52.5", std::nullopt,
     "\"52.5\" is not a whole number.\nThis field takes whole numbers only."},
    {"en_US", "52,5", std::nullopt,
     "\"52,5\" is not a whole number.\nThis field takes whole numbers only."},
    {"de_DE", "52,5", std::nullopt,
     "\"52,5\" is not a whole number.\nThis field takes whole numbers only."},
    {"de_DE", "52.5", std::nullopt,
     "\"52.5\" is not a whole number.\nThis field takes whole numbers only."},
    {"de_DE", "7.5.0", std::nullopt,
     "\"7.5.0\" is not a number.\nThis field takes whole numbers only."},
    {"C", "52", "\"52\"", ""},
    {"C", "52.0", std::nullopt,
     "\"52.0\" has decimals.\nThis field takes whole numbers only, typed without \".\"."},
    {"C", "1,000", "\"1000\"", ""},
    {"de_DE", "1.000", "\"1000\"", ""},
    {"de_DE", "52,", "\"52\"", ""},
};

kq::platform::LocaleSettings SystemLocale(const char* name) {
  const QLocale system(QString::fromLatin1(name));
  kq::platform::LocaleSettings l;
  l.decimalSeparator = system.decimalPoint().at(0).toLatin1();
  l.thousandSeparator = system.groupSeparator().at(0).toLatin1();
  return l;
}

TEST(NumericEntry, AWholeNumberNeverTurnsWhatWasTypedIntoAnotherNumber) {
  for (const WholeNumberCase& c : kWholeNumbers) {
    for (bool byEnter : {false, true}) {
      SCOPED_TRACE(std::string(c.typed) + " under " + c.locale + (byEnter ? ", Enter" : ", Tab"));
      NumericFixture f('.', 0);
      f.numeric.SetLocale(SystemLocale(c.locale));
      FocusTakingNotifier notifier;
      kq::platform::SetNotifier(&notifier);
      QSignalSpy beeps(&f.numeric, &TXNumeric::keyRefused);
      f.numeric.SetShown(true);
      f.numeric.LoadValue("\"40\"");
      f.numeric.edit()->setFocus();
      f.numeric.edit()->selectAll();
      QTest::keyClicks(f.numeric.edit(), c.typed);
      EXPECT_EQ(f.Text(), c.typed);
      EXPECT_EQ(beeps.count(), 0);
      EXPECT_EQ(f.numeric.CheckEntry(), c.value.has_value());
      EXPECT_EQ(f.numeric.GetValue(), c.value);
      if (byEnter)
        QTest::keyClick(f.numeric.edit(), Qt::Key_Return);
      else
        f.other->setFocus(Qt::TabFocusReason);
      QCoreApplication::processEvents();
      if (c.value) {
        EXPECT_TRUE(notifier.messages.empty());
        EXPECT_FALSE(f.reports.empty());
      } else {
        EXPECT_EQ(notifier.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(notifier.captions, std::vector<std::string>{"Invalid Number"});
        EXPECT_EQ(notifier.flags, std::vector<uint32_t>{0x30});  // OK, a warning icon
        EXPECT_TRUE(f.numeric.edit()->hasFocus());
        EXPECT_TRUE(f.reports.empty());
        EXPECT_EQ(f.Text(), c.typed);  // nothing of what was typed is lost
      }
      kq::platform::SetNotifier(nullptr);
    }
  }
}

TEST(NumericEntry, LeavingATextThatIsNoNumberSaysSo) {
  // A German whole number: "1.000" groups a thousand, "52.5" is no whole number.
  NumericFixture f(',', 0);
  FocusTakingNotifier notifier;
  kq::platform::SetNotifier(&notifier);
  f.numeric.SetShown(true);
  f.Type("52.5");
  f.other->setFocus(Qt::TabFocusReason);
  QCoreApplication::processEvents();
  EXPECT_EQ(notifier.captions, std::vector<std::string>{"Invalid Number"});
  EXPECT_TRUE(f.numeric.edit()->hasFocus());
  EXPECT_TRUE(f.reports.empty());
  f.numeric.edit()->selectAll();
  QTest::keyClicks(f.numeric.edit(), "1.000");
  f.other->setFocus(Qt::TabFocusReason);
  QCoreApplication::processEvents();
  EXPECT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(f.reports, std::vector<bool>{true});
  EXPECT_EQ(f.numeric.GetValue(), "\"1000\"");
  kq::platform::SetNotifier(nullptr);
}

TEST(NumericEntry, PasteIsIgnored) {
  NumericFixture f('.');
  f.Type("12");
  f.numeric.edit()->selectAll();
  f.numeric.edit()->copy();
  f.numeric.edit()->end(false);
  QTest::keyClick(f.numeric.edit(), Qt::Key_V, Qt::ControlModifier);
  QTest::keyClick(f.numeric.edit(), Qt::Key_Insert, Qt::ShiftModifier);
  EXPECT_EQ(f.Text(), "12");
}

TEST(NumericEntry, LeavingBeforeTheDialogIsShownReportsNothing) {
  NumericFixture f('.');
  f.Type("4");
  f.other->setFocus(Qt::TabFocusReason);
  QCoreApplication::processEvents();
  EXPECT_TRUE(f.reports.empty());
}

TEST(NumericEntry, EnterReportsTheChangeThenAsksToComplete) {
  NumericFixture f('.');
  std::vector<std::pair<bool, bool>> seen;  // commit, accept request
  f.numeric.SetEventHandler(
      [&](QObject*, bool commit) { seen.emplace_back(commit, f.numeric.acceptRequest()); });
  f.Type("4");
  QTest::keyClick(f.numeric.edit(), Qt::Key_Return);
  EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{true, false}, {false, true}}));
  EXPECT_FALSE(f.numeric.acceptRequest());
}

struct BarCase {
  const char* what;
  int mode;  // 1 horizontal, 2 vertical
  QAbstractSlider::SliderAction action;
  double expected;  // from 5
};

// Right and up add one, left and down take one away; a page step is one step.
const BarCase kBar[] = {
    {"right arrow", 1, QAbstractSlider::SliderSingleStepAdd, 6},
    {"left arrow", 1, QAbstractSlider::SliderSingleStepSub, 4},
    {"page right", 1, QAbstractSlider::SliderPageStepAdd, 6},
    {"page left", 1, QAbstractSlider::SliderPageStepSub, 4},
    // Qt's vertical bar grows downwards: its up arrow is the "sub" action.
    {"up arrow", 2, QAbstractSlider::SliderSingleStepSub, 6},
    {"down arrow", 2, QAbstractSlider::SliderSingleStepAdd, 4},
    {"page up", 2, QAbstractSlider::SliderPageStepSub, 6},
};

// Numbers far outside the bar's range, or beyond any int, put the bar at
// its nearest end (above its maximum: at its minimum), in both directions.
TEST(NumericBar, NumbersBeyondTheRangeAreClamped) {
  struct Case {
    const char* value;
    int horizontal;
  };
  const Case cases[] = {{"-3e9", 2}, {"-1e300", 2}, {"3e9", 2}, {"1e300", 2}, {"-5", 2}, {"5", 5}};
  for (const Case& c : cases) {
    for (int mode : {1, 2}) {
      SCOPED_TRACE(std::string(c.value) + (mode == 1 ? " horizontal" : " vertical"));
      NumericFixture f('.');
      f.numeric.SetDisplayMode(mode);
      f.numeric.SetMin(2);
      f.numeric.SetMax(8);
      f.numeric.LoadValue(std::string("\"") + c.value + "\"");
      ASSERT_NE(f.numeric.bar(), nullptr);
      // A vertical bar has its larger values at the top.
      EXPECT_EQ(f.numeric.bar()->value(), mode == 1 ? c.horizontal : 10 - c.horizontal);
    }
  }
}

TEST(NumericBar, StepsOneTheWayTheBarMoves) {
  for (const BarCase& c : kBar) {
    SCOPED_TRACE(c.what);
    NumericFixture f('.', 0);
    f.numeric.SetDisplayMode(c.mode);
    f.numeric.LoadValue("\"5\"");
    const int start = f.numeric.bar()->value();
    f.numeric.bar()->triggerAction(c.action);
    EXPECT_EQ(f.reports, std::vector<bool>{true});
    EXPECT_EQ(f.numeric.GetValue(), FormatGeneral(c.expected, '.'));
    EXPECT_EQ(f.numeric.number(), c.expected);
    // The step is taken once.
    EXPECT_EQ(f.numeric.GetValue(), FormatGeneral(c.expected, '.'));
    // The number read back moves the thumb the way of the arrow pressed.
    f.numeric.LoadValue(QuoteForServer(FormatGeneral(c.expected, '.')));
    const bool towardsAdd = c.action == QAbstractSlider::SliderSingleStepAdd ||
                            c.action == QAbstractSlider::SliderPageStepAdd;
    EXPECT_EQ(f.numeric.bar()->value() > start, towardsAdd);
  }
}

TEST(NumericBar, ADragIsOneStepTheWayTheThumbWent) {
  for (int mode : {1, 2}) {
    for (int towards : {+1, -1}) {
      SCOPED_TRACE(std::to_string(mode) + (towards > 0 ? " more" : " less"));
      NumericFixture f('.', 0);
      f.numeric.SetDisplayMode(mode);
      f.numeric.LoadValue("\"5\"");
      QScrollBar* bar = f.numeric.bar();
      // A vertical bar has more at the top, where Qt's positions are smaller.
      int move = mode == 1 ? towards : -towards;
      bar->setSliderDown(true);
      bar->setSliderPosition(bar->value() + move);
      bar->setSliderPosition(bar->value() + 2 * move);
      EXPECT_TRUE(f.reports.empty());
      bar->setSliderDown(false);
      EXPECT_EQ(f.reports, std::vector<bool>{true});
      f.numeric.GetValue();
      EXPECT_EQ(f.numeric.number(), 5 + towards);
    }
  }
}

TEST(NumericEntry, ValidityAndObjectFlags) {
  NumericFixture f('.');
  f.numeric.ApplyValidState(false);
  EXPECT_EQ(f.numeric.edit()->palette().color(QPalette::Text), QColor(255, 0, 0));
  EXPECT_FALSE(f.numeric.CheckEntry());
  EXPECT_EQ(f.numeric.reason(), kReasonInvalid);
  // Invalid values allowed by the object: acceptable.
  f.numeric.EnableObjectFlags();
  f.numeric.ApplyUSCFlags(ReadObjectFlags("T,T,F,T,F,F"));
  EXPECT_TRUE(f.numeric.obligatory());
  f.numeric.LoadValue("\"1\"");
  EXPECT_TRUE(f.numeric.CheckEntry());
  // Hidden by its object.
  f.numeric.ApplyUSCFlags(ReadObjectFlags("F,T,T,F,F,F"));
  EXPECT_FALSE(f.numeric.edit()->isVisibleTo(&f.body));
}

// Check boxes.

struct CheckFixture {
  explicit CheckFixture(bool threeState = false, bool selectableGrey = false) : box(&body) {
    body.resize(200, 100);
    box.setGeometry(10, 10, 150, 20);
    box.setTristate(threeState);
    box.selectableGrey = selectableGrey;
    box.EnableObjectFlags();
    box.SetEventHandler([this](QObject*, bool commit) { reports.push_back(commit); });
    body.show();
  }
  void Click() { QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(8, 10)); }
  QWidget body;
  TXCheckBox box;
  std::vector<bool> reports;
};

TEST(CheckBox, TwoValuedAttribute) {
  struct Case {
    const char* what;
    bool threeState;
    const char* selection;
    const char* valids;
    Qt::CheckState state;
    uint32_t colour;  // 0 black
    bool enabled;
    int32_t reason;
  };
  const Case cases[] = {
      {"checked and valid", false, "\"YES\"", "\"YES\",\"NO\"", Qt::Checked, 0, true, 0},
      {"unchecked and valid", false, "\"NO\"", "\"YES\",\"NO\"", Qt::Unchecked, 0, true, 0},
      {"checked but invalid", false, "\"YES\"", "\"NO\"", Qt::Checked, kInvalidTextColour, true, 1},
      {"the other state is not valid", false, "\"NO\"", "\"NO\"", Qt::Unchecked,
       kUnselectableTextColour, false, 0},
      {"three states: the other state is not valid", true, "\"NO\"", "\"NO\"", Qt::Unchecked, 0,
       true, 0},
      {"three states: no value is grayed", true, "", "\"YES\",\"NO\"", Qt::PartiallyChecked, 0,
       true, 0},
      {"two states: no value counts as unchecked", false, "", "\"YES\"", Qt::Unchecked,
       kInvalidTextColour, true, 1},
      // Whole names: "No" is not valid because "None" is.
      {"No against None", false, "\"No\"", "\"Yes\",\"None\"", Qt::Unchecked, kInvalidTextColour,
       true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CheckFixture f(c.threeState);
    const char* names =
        std::string(c.what) == "No against None" ? "\"Yes\",\"No\"" : "\"YES\",\"NO\"";
    f.box.ApplyValueState(names, c.selection, c.valids, nullptr);
    EXPECT_EQ(f.box.checkState(), c.state);
    EXPECT_EQ(f.box.textColour(), c.colour);
    EXPECT_EQ(f.box.isEnabled(), c.enabled);
    EXPECT_EQ(f.box.reason(), c.reason);
  }
}

TEST(CheckBox, FirstRefreshOfAnUncheckedTwoStateBoxAsksForItsValueOnce) {
  CheckFixture f;
  EXPECT_FALSE(f.box.ApplyValueState("\"YES\",\"NO\"", "", "\"YES\",\"NO\"", nullptr));
  EXPECT_EQ(f.box.GetValue(), "NO");
  EXPECT_TRUE(f.box.ApplyValueState("\"YES\",\"NO\"", "\"NO\"", "\"YES\",\"NO\"", nullptr));
  CheckFixture checked;
  EXPECT_TRUE(checked.box.ApplyValueState("\"YES\",\"NO\"", "\"YES\"", "\"YES\",\"NO\"", nullptr));
  CheckFixture three(true);
  EXPECT_TRUE(three.box.ApplyValueState("\"YES\",\"NO\"", "", "\"YES\",\"NO\"", nullptr));
}

TEST(CheckBox, ClicksIntoStatesThatAreNotValid) {
  {
    // Two states, YES not valid: the click goes back to unchecked, unreported.
    CheckFixture f(false, true);
    f.box.ApplyValueState("\"YES\",\"NO\"", "\"NO\"", "\"NO\"", nullptr);
    ASSERT_TRUE(f.box.isEnabled());
    f.Click();
    EXPECT_EQ(f.box.checkState(), Qt::Unchecked);
    EXPECT_TRUE(f.reports.empty());
  }
  {
    // Three states: grayed, reported; its value is empty.
    CheckFixture f(true);
    f.box.ApplyValueState("\"YES\",\"NO\"", "\"NO\"", "\"NO\"", nullptr);
    f.Click();
    EXPECT_EQ(f.box.checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(f.reports, std::vector<bool>{true});
    EXPECT_EQ(f.box.GetValue(), "");
  }
  {
    // Both valid: checked, then unchecked, each reported.
    CheckFixture f;
    f.box.ApplyValueState("\"YES\",\"NO\"", "\"NO\"", "\"YES\",\"NO\"", nullptr);
    f.Click();
    EXPECT_EQ(f.box.GetValue(), "YES");
    f.Click();
    EXPECT_EQ(f.box.GetValue(), "NO");
    EXPECT_EQ(f.reports, (std::vector<bool>{true, true}));
  }
}

TEST(CheckBox, OneValueOfAList) {
  {
    CheckFixture f;
    f.box.logicalValue = "Green";
    f.box.ApplyValueState("", "\"Red\",\"Green\"", "\"Red\",\"Green\"", nullptr);
    EXPECT_EQ(f.box.checkState(), Qt::Checked);
    EXPECT_EQ(f.box.GetValue(), "+[Green");
    f.Click();
    EXPECT_EQ(f.box.GetValue(), "-[Green");
  }
  {
    // Unchecked while not valid: silver and disabled, unless selectable grey.
    CheckFixture f;
    f.box.logicalValue = "Green";
    f.box.ApplyValueState("", "\"Red\"", "\"Red\",\"Greenish\"", nullptr);
    EXPECT_EQ(f.box.textColour(), kUnselectableTextColour);
    EXPECT_FALSE(f.box.isEnabled());
    CheckFixture grey(false, true);
    grey.box.logicalValue = "Green";
    grey.box.ApplyValueState("", "\"Red\"", "\"Red\"", nullptr);
    EXPECT_TRUE(grey.box.isEnabled());
  }
  {
    // Checked while not valid: red, and the popup offers both items.
    CheckFixture f;
    f.box.logicalValue = "Green";
    f.box.itemType = 1;
    f.box.ApplyValueState("", "\"Green\"", "\"Red\"", nullptr);
    EXPECT_EQ(f.box.textColour(), kInvalidTextColour);
    EXPECT_EQ(f.box.reason(), kReasonInvalid);
    QMenu* menu = f.box.PreparePopup();
    EXPECT_TRUE(menu->actions()[0]->isVisible());
    EXPECT_TRUE(menu->actions()[1]->isVisible());
    // "Make Valid" reports with its flag up.
    bool makingValid = false;
    f.box.SetEventHandler([&](QObject*, bool) { makingValid = f.box.IsMakingValid(); });
    menu->actions()[1]->trigger();
    EXPECT_TRUE(makingValid);
    EXPECT_FALSE(f.box.IsMakingValid());
    // Invalid values allowed by the object: acceptable.
    TObjectFlags flags = ReadObjectFlags("T,T,T,T,F,F");
    f.box.ApplyValueState("", "\"Green\"", "\"Red\"", &flags);
    EXPECT_EQ(f.box.reason(), kReasonAcceptable);
  }
}

// Array cells.

struct CellFixture {
  explicit CellFixture(bool numeric, char separator = '.') : cell(&body, numeric) {
    body.resize(300, 200);
    cell.SetLocale(Locale(separator));
    cell.SetTiedItem("Sizes");
    cell.SetGeometry(10, 10, 150, 24);
    cell.SetEventHandler(
        [this](QObject*, bool commit) { reports.emplace_back(commit, cell.acceptRequest()); });
    body.show();
  }
  QWidget body;
  TXArrayValue cell;
  std::vector<std::pair<bool, bool>> reports;
};

TEST(ArrayValue, CellNames) {
  CellFixture f(true);
  f.cell.dim1 = 2;
  f.cell.dim2 = 3;
  EXPECT_EQ(f.cell.ReadName(), "Sizes[2;3]");
  EXPECT_EQ(f.cell.WriteName(), "Sizes[2,3]");
  f.cell.dim2 = 1;
  EXPECT_EQ(f.cell.WriteName(), "Sizes[2]");
}

TEST(ArrayValue, NumericCellGivesBackTheServersTextUntilTyped) {
  CellFixture f(true, ',');
  f.cell.SetItemType(3, 2);
  f.cell.LoadValue("\"12,126\"");
  EXPECT_EQ(f.cell.edit()->text(), "12,13");  // shown with the decimals...
  EXPECT_EQ(f.cell.GetValue(), "12,126");     // ...the server's own text kept
  f.cell.edit()->setFocus();
  f.cell.edit()->selectAll();
  QTest::keyClicks(f.cell.edit(), ",5x");
  EXPECT_EQ(f.cell.GetValue(), "0,5");
  // Multi-line is ignored for numbers.
  f.cell.SetMultiLine(1);
  EXPECT_FALSE(f.cell.multiLine());
  EXPECT_TRUE(f.cell.edit()->isVisible());
}

// A refresh that follows another widget's event can come after the person
// tabbed into the cell: the same value again keeps what Tab selected, so what
// they type replaces it (not "0.0" + "52" = "0.052"); a new value still shows.
TEST(ArrayValue, ARefreshOfTheSameValueKeepsWhatTabSelected) {
  const struct {
    bool numeric;
    bool multiLine;
    const char* value;
    const char* shown;
    const char* typed;
    const char* after;
  } cases[] = {
      {true, false, "\"0\"", "0.0", "52", "52"},
      {false, false, "\"abc\"", "abc", "xy", "xy"},
      {false, true, "\"abc\"", "abc", "xy", "xy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    CellFixture f(c.numeric);
    if (c.numeric) f.cell.SetItemType(3, 1);
    f.cell.SetMultiLine(c.multiLine ? 1 : 0);
    f.cell.LoadValue(c.value);
    f.body.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.body));
    QWidget* part = c.multiLine ? static_cast<QWidget*>(f.cell.memo()) : f.cell.edit();
    // What Tab does on entering (the window's first widget has the focus already).
    part->setFocus(Qt::TabFocusReason);
    if (c.multiLine)
      f.cell.memo()->selectAll();
    else
      f.cell.edit()->selectAll();
    f.cell.LoadValue(c.value);
    QTest::keyClicks(part, c.typed);
    EXPECT_EQ(f.cell.GetValue(), c.after);
    f.cell.LoadValue("\"7\"");
    EXPECT_EQ(c.multiLine ? f.cell.memo()->toPlainText() : f.cell.edit()->text(),
              c.numeric ? "7.0" : "7");
  }
}

TEST(ArrayValue, NumericCellWritesTheLocalesPlainNotation) {
  const struct {
    char separator;
    const char* typed;
    const char* value;
  } cases[] = {
      {',', "52.5", "52,5"}, {',', "1.000", "1000"}, {',', "1.000,5", "1000,5"},
      {'.', "52,5", "52.5"}, {'.', "1,000", "1000"}, {'.', "52.5", "52.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " with '" + c.separator + "'");
    CellFixture f(true, c.separator);
    f.cell.SetItemType(3, 2);
    f.cell.edit()->setFocus();
    QTest::keyClicks(f.cell.edit(), c.typed);
    EXPECT_EQ(f.cell.edit()->text().toStdString(), c.typed);
    EXPECT_EQ(f.cell.GetValue(), c.value);
  }
}

// A numeric cell takes numbers as typed only: no paste by any way, and no menu.
TEST(ArrayValue, NumericCellsRefusePastingAndOpenNoMenu) {
  for (bool numeric : {true, false}) {
    SCOPED_TRACE(numeric ? "numeric" : "text");
    CellFixture f(numeric);
    f.cell.SetItemType(numeric ? 3 : 1, numeric ? 2 : 40);
    f.body.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.body));
    f.cell.edit()->setFocus();
    QTest::keyClicks(f.cell.edit(), "12");
    QApplication::clipboard()->setText("abc");
    QTest::keyClick(f.cell.edit(), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(f.cell.edit(), Qt::Key_Insert, Qt::ShiftModifier);
    QTest::mouseClick(f.cell.edit(), Qt::MiddleButton);
    if (numeric)
      EXPECT_EQ(f.cell.GetValue(), "12");
    else
      EXPECT_EQ(f.cell.GetValue().substr(0, 5), "12abc");
    const QPoint at = f.cell.edit()->rect().center();
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, f.cell.edit()->mapToGlobal(at));
    bool opened = false;
    auto closeMenu = [&opened] {
      if (QWidget* popup = QApplication::activePopupWidget()) {
        opened = true;
        popup->close();
      }
    };
    QTimer::singleShot(0, closeMenu);  // a menu that runs its own loop
    QApplication::sendEvent(f.cell.edit(), &menu);
    closeMenu();
    QCoreApplication::processEvents();
    EXPECT_EQ(opened, !numeric);
  }
}

// The memo of a multi-line text cell holds no more than the item allows, as
// the one-line edit does, whatever brings the text in.
TEST(ArrayValue, AMultiLineCellHoldsTheItemsLongestText) {
  CellFixture f(false);
  f.cell.SetMultiLine(1);
  f.cell.SetItemType(12, 8);
  EXPECT_EQ(f.cell.memo()->maxLength(), 8);
  f.cell.LoadValue("\"abc\"");
  f.body.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f.body));
  f.cell.memo()->setFocus();
  f.cell.memo()->moveCursor(QTextCursor::End);
  QTest::keyClicks(f.cell.memo(), "defghijk");
  EXPECT_EQ(f.cell.GetValue(), "abcdefgh");
  // Pasted in the middle: only what fits is taken, where it went in.
  f.cell.LoadValue("\"abcdef\"");
  QTextCursor at = f.cell.memo()->textCursor();
  at.setPosition(3);
  f.cell.memo()->setTextCursor(at);
  QApplication::clipboard()->setText("XYZ");
  f.cell.memo()->paste();
  EXPECT_EQ(f.cell.GetValue(), "abcXYdef");
  // Turned to one line, the edit holds the same text and limit.
  f.cell.SetMultiLine(0);
  ASSERT_NE(f.cell.edit(), nullptr);
  EXPECT_EQ(f.cell.edit()->maxLength(), 8);
  EXPECT_EQ(f.cell.GetValue(), "abcXYdef");
  EXPECT_TRUE(f.cell.edit()->isVisible());
  EXPECT_FALSE(f.cell.memo()->isVisible());
}

// A password stays masked in every form of its cell: asked to be multi-line
// (by its description, in either order, or by the server's focus request),
// the cell stays the masked one-line edit with its text; no longer a
// password, it takes the form asked for.
TEST(ArrayValue, APasswordStaysMaskedInEveryForm) {
  struct Case {
    const char* what;
    std::function<void(TXArrayValue&)> make;
  };
  const Case cases[] = {
      {"password, then multi-line",
       [](TXArrayValue& c) {
         c.SetPassword(1);
         c.SetMultiLine(1);
       }},
      {"multi-line, then password",
       [](TXArrayValue& c) {
         c.SetMultiLine(1);
         c.SetPassword(1);
       }},
      {"password, turned multi-line by the server",
       [](TXArrayValue& c) {
         c.SetPassword(1);
         c.SetMultiLine(0);
         c.ShowAsServerSays(true, true);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CellFixture f(false);
    c.make(f.cell);
    f.cell.LoadValue("\"secret\"");
    ASSERT_NE(f.cell.edit(), nullptr);
    EXPECT_EQ(f.cell.GetFocusControl(), f.cell.edit());
    EXPECT_TRUE(f.cell.edit()->isVisible());
    EXPECT_FALSE(f.cell.memo() && f.cell.memo()->isVisible());
    EXPECT_EQ(f.cell.edit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(f.cell.edit()->displayText(), QString(6, f.cell.edit()->displayText().at(0)));
    EXPECT_NE(f.cell.edit()->displayText(), "secret");
    f.body.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.body));
    f.cell.edit()->setFocus();
    f.cell.edit()->end(false);
    QTest::keyClicks(f.cell.edit(), "42");
    EXPECT_EQ(f.cell.GetValue(), "secret42");
    EXPECT_FALSE(f.cell.edit()->displayText().contains("42"));
    // No longer a password: the form asked for, with the text.
    f.cell.SetPassword(0);
    ASSERT_NE(f.cell.memo(), nullptr);
    EXPECT_TRUE(f.cell.memo()->isVisible());
    EXPECT_EQ(f.cell.GetValue(), "secret42");
  }
}

TEST(ArrayValue, EnterReportsAndAsksToComplete) {
  CellFixture f(false);
  f.cell.edit()->setFocus();
  QTest::keyClicks(f.cell.edit(), "ab");
  QTest::keyClick(f.cell.edit(), Qt::Key_Return);
  EXPECT_EQ(f.reports, (std::vector<std::pair<bool, bool>>{{true, false}, {false, true}}));
}

// Typed characters that have no key of their own on a US keyboard.
void TypeCharacters(QWidget* target, const QString& text) {
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &press);
  }
}

TEST(ArrayValue, TextCellsKeepWindows1252Text) {
  CellFixture f(false);
  QSignalSpy refused(&f.cell, &TXArrayValue::keyRefused);
  f.cell.SetItemType(1, 40);
  f.cell.LoadValue(QuoteForServer("\x80 \x8C"));  // the euro sign and the OE ligature
  EXPECT_EQ(f.cell.edit()->text(), QString::fromUtf8("€ Œ"));
  EXPECT_EQ(f.cell.GetValue(), "\x80 \x8C");
  f.cell.edit()->setFocus();
  f.cell.edit()->end(false);
  TypeCharacters(f.cell.edit(), QString::fromUtf8("€\u4e2d"));  // a character it has not
  EXPECT_EQ(refused.count(), 1);
  EXPECT_EQ(f.cell.GetValue(), "\x80 \x8C\x80");
  EXPECT_EQ(f.cell.edit()->maxLength(), 40);
}

// Text brought into a text cell by any way but a key takes the same check as
// typing: a text with a character the engine cannot hold is refused whole
// with a beep, in the one-line edit and in the memo alike.
TEST(ArrayValue, TextCellsRefuseInsertedTextOutsideWindows1252) {
  const QString foreign = QString::fromUtf8("Łódź");  // Łódź
  const QString kept = QString::fromUtf8("Åre");      // Åre
  struct Way {
    const char* what;
    std::function<void(QWidget*, const QString&)> insert;
  };
  const Way ways[] = {
      {"Ctrl+V",
       [](QWidget* part, const QString& text) {
         QApplication::clipboard()->setText(text);
         QTest::keyClick(part, Qt::Key_V, Qt::ControlModifier);
       }},
      {"Shift+Insert",
       [](QWidget* part, const QString& text) {
         QApplication::clipboard()->setText(text);
         QTest::keyClick(part, Qt::Key_Insert, Qt::ShiftModifier);
       }},
      {"the menu's paste",
       [](QWidget* part, const QString& text) {
         QApplication::clipboard()->setText(text);
         if (auto* edit = qobject_cast<QLineEdit*>(part))
           edit->paste();
         else
           qobject_cast<QPlainTextEdit*>(part)->paste();
       }},
      {"a drop",
       [](QWidget* part, const QString& text) {
         QMimeData data;
         data.setText(text);
         // The memo takes drops on its viewport.
         QWidget* target = part;
         if (auto* memo = qobject_cast<QPlainTextEdit*>(part)) target = memo->viewport();
         const QPoint at = target->rect().center();
         QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(target, &enter);
         QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(target, &drop);
       }},
      {"an input method",
       [](QWidget* part, const QString& text) {
         QInputMethodEvent commit;
         commit.setCommitString(text);
         QApplication::sendEvent(part, &commit);
       }},
  };
  for (bool multiLine : {false, true}) {
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(multiLine ? "memo, " : "edit, ") + way.what);
      CellFixture f(false);
      f.cell.SetItemType(1, 40);
      f.cell.SetMultiLine(multiLine ? 1 : 0);
      f.cell.LoadValue("\"ab\"");
      QSignalSpy refused(&f.cell, &TXArrayValue::keyRefused);
      f.body.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&f.body));
      QWidget* part = f.cell.GetFocusControl();
      part->setFocus();
      way.insert(part, foreign);
      EXPECT_EQ(refused.count(), 1);
      EXPECT_EQ(f.cell.GetValue(), "ab");
      way.insert(part, kept);
      EXPECT_EQ(refused.count(), 1);
      EXPECT_EQ(f.cell.GetValue(), "ab\xC5re");
    }
  }
}

TEST(ArrayValue, ObligatoryCells) {
  CellFixture f(true);
  f.cell.obligatory = 1;
  f.cell.LoadValue("\"\"");
  EXPECT_FALSE(f.cell.CheckEntry());
  EXPECT_EQ(f.cell.reason(), kReasonIncomplete);
  f.cell.edit()->setText("-");
  EXPECT_FALSE(f.cell.CheckEntry());
  f.cell.edit()->setText("-4");
  EXPECT_TRUE(f.cell.CheckEntry());
}

TEST(ArrayValue, LeavingAChangedCellReportsOnceTheFocusMoved) {
  CellFixture f(false);
  QLineEdit other(&f.body);
  other.show();
  f.body.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f.body));
  f.cell.LoadValue("\"a\"");
  f.cell.edit()->setFocus();
  QTest::keyClicks(f.cell.edit(), "b");
  EXPECT_EQ(f.cell.GetValue(), "ab");
  other.setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(other.hasFocus());
  EXPECT_TRUE(f.reports.empty());
  QCoreApplication::processEvents();
  EXPECT_EQ(f.reports, (std::vector<std::pair<bool, bool>>{{true, false}}));
  // Left unchanged: nothing.
  f.cell.edit()->setFocus();
  other.setFocus(Qt::TabFocusReason);
  QCoreApplication::processEvents();
  EXPECT_EQ(f.reports.size(), 1u);
}

// A numeric cell refuses a text that is no number it takes, at every leaving
// and on Enter, with the message of the numeric entry: never written, never
// dropped for the old value, never read as another number.
TEST(ArrayValue, ATextThatIsNoNumberIsRefusedWithAMessage) {
  const struct {
    const char* locale;
    int32_t decimals;
    const char* typed;
    const char* message;  // empty: taken
    const char* value;
  } cases[] = {
      {"de_DE", 2, "7.5.0",
       "\"7.5.0\" is not a number.\nType digits, with \",\" before the decimals, such as 1234,5.",
       ""},
      {"C", 2, "1,00,0",
       "\"1,00,0\" is not a number.\nType digits, with \".\" before the decimals, such as 1234.5.",
       ""},
      {"de_DE", 0, "52,5", "\"52,5\" is not a whole number.\nThis field takes whole numbers only.",
       ""},
      {"en_US", 0, "52.5", "\"52.5\" is not a whole number.\nThis field takes whole numbers only.",
       ""},
      {"de_DE", 2, "7.5", "", "7,5"},
      {"C", 0, "52", "", "52"},
  };
  for (const auto& c : cases) {
    for (bool byEnter : {false, true}) {
      SCOPED_TRACE(std::string(c.typed) + " under " + c.locale + (byEnter ? ", Enter" : ", Tab"));
      CellFixture f(true);
      f.cell.SetLocale(SystemLocale(c.locale));
      f.cell.SetItemType(11, c.decimals);
      f.cell.LoadValue("\"3\"");
      QLineEdit other(&f.body);
      other.show();
      f.body.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&f.body));
      FocusTakingNotifier notifier;
      kq::platform::SetNotifier(&notifier);
      QSignalSpy beeps(&f.cell, &TXArrayValue::keyRefused);
      f.cell.edit()->setFocus();
      f.cell.edit()->selectAll();
      QTest::keyClicks(f.cell.edit(), c.typed);
      EXPECT_EQ(beeps.count(), 0);
      const bool refused = *c.message != '\0';
      EXPECT_EQ(f.cell.CheckEntry(), !refused);
      if (byEnter)
        QTest::keyClick(f.cell.edit(), Qt::Key_Return);
      else
        other.setFocus(Qt::TabFocusReason);
      QCoreApplication::processEvents();
      EXPECT_EQ(f.cell.edit()->text().toStdString(), c.typed);
      if (refused) {
        EXPECT_EQ(f.cell.reason(), kReasonInvalid);
        EXPECT_EQ(notifier.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(notifier.captions, std::vector<std::string>{"Invalid Number"});
        EXPECT_EQ(notifier.flags, std::vector<uint32_t>{0x30});
        EXPECT_TRUE(f.cell.edit()->hasFocus());
        EXPECT_TRUE(f.reports.empty());
        // Left again: said again.
        other.setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        EXPECT_EQ(notifier.messages.size(), 2u);
        EXPECT_TRUE(f.reports.empty());
      } else {
        EXPECT_TRUE(notifier.messages.empty());
        EXPECT_FALSE(f.reports.empty());
        EXPECT_EQ(f.cell.GetValue(), c.value);
      }
      kq::platform::SetNotifier(nullptr);
    }
  }
}

// A number of each display mode shows the server's value, takes the user's
// change and writes it, with only the part it shows made; the part a later
// mode turns to is made then, showing the same number.
TEST(EntryWidgets, ANumberOfEachModeWorksWithTheOnePartItShows) {
  const struct {
    const char* what;
    int32_t mode;
    int position;  // the bar's, for the number 4 on a bar of 0 to 10
    std::string written;
  } cases[] = {
      {"edit", 0, -1, "\"7\""},
      // Right is more; an upright bar has its larger values at the top.
      {"bar", 1, 4, "5"},
      {"upright bar", 2, 6, "3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QWidget body;
    body.resize(200, 100);
    TXNumeric numeric(&body);
    numeric.SetLocale(Locale('.'));
    numeric.SetDisplayMode(c.mode);
    numeric.SetGeometry(10, 10, 120, 24);
    int reports = 0;
    numeric.SetEventHandler([&reports](QObject*, bool) { ++reports; });
    body.show();
    numeric.LoadValue("\"4\"");
    const bool edit = c.mode == 0;
    ASSERT_EQ(numeric.edit() != nullptr, edit);
    ASSERT_EQ(numeric.bar() != nullptr, !edit);
    EXPECT_EQ(numeric.FocusPart(), edit ? static_cast<QWidget*>(numeric.edit()) : numeric.bar());
    EXPECT_TRUE(numeric.FocusPart()->isVisible());
    EXPECT_EQ(numeric.GetValue(), "4");
    if (edit) {
      EXPECT_EQ(numeric.edit()->text(), "4");
      numeric.edit()->selectAll();
      QTest::keyClicks(numeric.edit(), "7");
    } else {
      EXPECT_EQ(numeric.bar()->value(), c.position);
      numeric.bar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
      EXPECT_EQ(reports, 1);
    }
    EXPECT_EQ(numeric.GetValue(), c.written);
    EXPECT_TRUE(numeric.CheckEntry());
    EXPECT_EQ(numeric.edit() != nullptr, edit);
    // The other mode: its part is made at the number held.
    numeric.LoadValue("\"4\"");
    numeric.SetDisplayMode(edit ? 1 : 0);
    ASSERT_NE(numeric.edit(), nullptr);
    ASSERT_NE(numeric.bar(), nullptr);
    EXPECT_EQ(numeric.edit()->text(), "4");
    EXPECT_EQ(numeric.bar()->value(), edit ? 4 : c.position);
    EXPECT_EQ(numeric.FocusPart()->isVisible(), true);
  }
}

TEST(EntryWidgets, Screenshot) {
  QWidget body;
  body.resize(260, 150);
  TXNumeric numeric(&body);
  numeric.SetDecimals(2);
  numeric.SetGeometry(10, 10, 100, 24);
  numeric.LoadValue("\"3.14159\"");
  TXNumeric bar(&body);
  bar.SetDisplayMode(1);
  bar.SetGeometry(120, 10, 120, 18);
  bar.LoadValue("\"4\"");
  TXCheckBox box(&body);
  box.setGeometry(10, 44, 200, 20);
  box.ShowCaption("Electric drive");
  box.ApplyValueState("\"YES\",\"NO\"", "\"YES\"", "\"NO\"", nullptr);
  TXArrayValue cell(&body, true);
  cell.SetGeometry(10, 74, 100, 24);
  cell.SetItemType(3, 1);
  cell.LoadValue("\"54\"");
  TXArrayValue text(&body, false);
  text.SetPassword(1);
  text.SetGeometry(120, 74, 120, 24);
  text.LoadValue("\"secret\"");
  body.show();
  bremox::testing::SaveScreenshot(&body, "entry_widgets");
  EXPECT_EQ(text.edit()->displayText(), "******");
}

}  // namespace
}  // namespace bremox::widgets
