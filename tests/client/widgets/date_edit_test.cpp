// The segmented date edit under three date orders: typing over segments,
// stepping, the calendar, the entry check, and that no locale changes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QDialog>
#include <QFrame>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <string>
#include <vector>

#include "client/widgets/x_date.h"
#include "client/widgets/x_date_edit.h"
#include "platform/clock.h"
#include "platform/locale_settings.h"
#include "platform/variant.h"
#include "tests/client/client_test_env.h"

namespace bremox::widgets {
namespace {

namespace kp = kq::platform;

// Today is 15 December 2026 for every test here.
class FixedClock : public kp::Clock {
 public:
  uint32_t TickCount() const override { return 0; }
  double Now() const override { return kp::EncodeOleDate(2026, 12, 15, 10, 30); }
};

struct Order {
  const char* format;
  const char* letters;
  const char* mask;
  const char* sample;  // 7 March 2004
};

const Order kOrders[] = {
    {"dd/MM/yyyy", "DMY", "dd/mm/yyyy", "07/03/2004"},
    {"MM/dd/yyyy", "MDY", "mm/dd/yyyy", "03/07/2004"},
    {"yyyy-MM-dd", "YMD", "yyyy-mm-dd", "2004-03-07"},
    {"dd.MM.yyyy", "DMY", "dd.mm.yyyy", "07.03.2004"},  // German
};

kp::LocaleSettings LocaleOf(const Order& order) {
  kp::LocaleSettings s;
  s.shortDateFormat = order.format;
  return s;
}

class DateEditTest : public ::testing::Test {
 protected:
  void SetUp() override { kp::SetClock(&clock); }
  void TearDown() override { kp::SetClock(nullptr); }

  // A date edit of the order with up and down buttons; reports are counted.
  std::unique_ptr<TXDateEdit> Make(const Order& order, const QDate& value = {}) {
    auto edit = std::make_unique<TXDateEdit>(nullptr, LocaleOf(order));
    edit->resize(120, 24);
    edit->CreateSpinButton(0);
    edit->SetValue(value);
    edit->SetEventHandler([this](QObject*, bool commit) { reports.push_back(commit); });
    return edit;
  }
  // The segment number of a letter (D, M or Y) in the order.
  static int SegmentOf(const Order& order, char letter) {
    return static_cast<int>(std::string(order.letters).find(letter)) + 1;
  }
  // Moves to the segment with the arrow keys, as a user does.
  static void GoTo(TXDateEdit& edit, int n) {
    while (edit.segment() > n) QTest::keyClick(&edit, Qt::Key_Left);
    while (edit.segment() < n) QTest::keyClick(&edit, Qt::Key_Right);
  }

  // An edit of the order with its value, focused in a shown window beside a
  // second field to leave it for; reports are counted.
  struct Hosted {
    QWidget host;
    TXDateEdit* edit = nullptr;
    QLineEdit* other = nullptr;
    void Leave() { other->setFocus(Qt::TabFocusReason); }
  };
  std::unique_ptr<Hosted> HostedEdit(const Order& order, const QDate& value) {
    auto hosted = std::make_unique<Hosted>();
    hosted->edit = new TXDateEdit(&hosted->host, LocaleOf(order));
    hosted->other = new QLineEdit(&hosted->host);
    hosted->other->move(0, 40);
    hosted->edit->SetValue(value);
    hosted->edit->SetEventHandler([this](QObject*, bool commit) { reports.push_back(commit); });
    hosted->host.show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&hosted->host));
    hosted->edit->setFocus();
    return hosted;
  }

  FixedClock clock;
  std::vector<bool> reports;
};

TEST_F(DateEditTest, MaskAndDateTextFollowTheOrder) {
  for (const Order& o : kOrders) {
    SCOPED_TRACE(o.format);
    auto edit = Make(o);
    EXPECT_EQ(edit->text().toStdString(), o.mask);
    EXPECT_FALSE(edit->Value().isValid());
    edit->SetValue(QDate(2004, 3, 7));
    EXPECT_EQ(edit->text().toStdString(), o.sample);
    EXPECT_EQ(edit->Value(), QDate(2004, 3, 7));
    edit->SetValue({});
    EXPECT_EQ(edit->text().toStdString(), o.mask);
  }
}

// What typing and stepping do, under every order. Each case starts from a
// date (or the mask), goes to a segment, and types or steps.
struct Script {
  const char* what;
  QDate start;  // null: the mask
  char segment;
  const char* keys;  // digits typed; "+" steps up, "-" steps down
  QDate expected;
  size_t reports;
  bool fills;  // the digits fill the segment: the next one is selected
};

TEST_F(DateEditTest, TypingAndSteppingTable) {
  const Script scripts[] = {
      {"5 on the mask fills today and gives day 05", {}, 'D', "5", QDate(2026, 12, 5), 0, false},
      {"3 alone in the month stays 03", QDate(2025, 5, 15), 'M', "3", QDate(2025, 3, 15), 0, false},
      {"a typed month replaces the month", QDate(2025, 5, 15), 'M', "11", QDate(2025, 11, 15), 0,
       true},
      {"0 first keeps the day until the next digit", QDate(2025, 5, 15), 'D', "0",
       QDate(2025, 5, 15), 0, false},
      {"31 January month up in a leap year", QDate(2024, 1, 31), 'M', "+", QDate(2024, 2, 29), 1,
       false},
      {"31 January month up otherwise", QDate(2025, 1, 31), 'M', "+", QDate(2025, 2, 28), 1, false},
      {"December month up wraps to January", QDate(2025, 12, 10), 'M', "+", QDate(2025, 1, 10), 1,
       false},
      {"31 March month down", QDate(2025, 3, 31), 'M', "-", QDate(2025, 2, 28), 1, false},
      {"01 April day down gives 30", QDate(2025, 4, 1), 'D', "-", QDate(2025, 4, 30), 1, false},
      {"01 February day down in a leap year", QDate(2024, 2, 1), 'D', "-", QDate(2024, 2, 29), 1,
       false},
      {"30 April day up gives 01", QDate(2025, 4, 30), 'D', "+", QDate(2025, 4, 1), 1, false},
      {"29 February year up", QDate(2024, 2, 29), 'Y', "+", QDate(2025, 2, 28), 1, false},
      {"year 2999 up stays", QDate(2999, 6, 1), 'Y', "+", QDate(2999, 6, 1), 1, false},
      {"year 101 down stays", QDate(101, 6, 1), 'Y', "-", QDate(101, 6, 1), 1, false},
      {"four year digits replace the year", QDate(2025, 6, 1), 'Y', "1999", QDate(1999, 6, 1), 0,
       true},
      {"two year digits are the years 0001 to 0099", QDate(2025, 6, 1), 'Y', "27", QDate(27, 6, 1),
       0, false},
  };
  for (const Order& o : kOrders) {
    for (const Script& s : scripts) {
      SCOPED_TRACE(std::string(o.format) + ": " + s.what);
      reports.clear();
      auto edit = Make(o, s.start);
      GoTo(*edit, SegmentOf(o, s.segment));
      for (const char* k = s.keys; *k; ++k) {
        if (*k == '+')
          QTest::keyClick(edit.get(), Qt::Key_Up);
        else if (*k == '-')
          QTest::keyClick(edit.get(), Qt::Key_Down);
        else
          QTest::keyClicks(edit.get(), QString(QChar(*k)));
      }
      EXPECT_EQ(edit->Value(), s.expected) << edit->text().toStdString();
      EXPECT_EQ(edit->text(), edit->DateText(s.expected));
      EXPECT_EQ(reports.size(), s.reports);
      // The segment worked on stays selected until the digits fill it; then
      // the next one is (the last starts over).
      const int worked = SegmentOf(o, s.segment);
      const int selected = s.fills ? std::min(worked + 1, 3) : worked;
      EXPECT_EQ(edit->segment(), selected);
      EXPECT_EQ(edit->selectedText().size(), o.letters[selected - 1] == 'Y' ? 4 : 2);
    }
  }
}

// A whole date typed from the first segment, with or without separators:
// each segment filled hands on to the next. A text that is no date, or has
// a year of two digits, stays as typed and the check refuses it.
TEST_F(DateEditTest, WholeDatesTypedSegmentBySegment) {
  struct Case {
    const char* format;
    const char* keys;
    const char* shown;
    bool accepted;
  };
  const Case cases[] = {
      {"dd.MM.yyyy", "24072027", "24.07.2027", true},
      {"MM/dd/yyyy", "07242027", "07/24/2027", true},
      {"yyyy-MM-dd", "20270724", "2027-07-24", true},
      {"dd.MM.yyyy", "24.07.2027", "24.07.2027", true},
      {"dd/MM/yyyy", "5/7/2027", "05/07/2027", true},
      {"yyyy-MM-dd", "2027-7-24", "2027-07-24", true},
      {"dd.MM.yyyy", "24.07.2027.", "24.07.2027", true},
      // Digits past the last segment type it over again.
      {"dd/MM/yyyy", "240720271999", "24/07/1999", true},
      // No such day: the digits stand, the date is refused.
      {"dd.MM.yyyy", "31022027", "31.02.2027", false},
      {"MM/dd/yyyy", "02302027", "02/30/2027", false},
      {"yyyy-MM-dd", "20270431", "2027-04-31", false},
      // Digits typed in another order than the locale's stand as typed and
      // are refused: never made into a date the person did not type.
      {"yyyy-MM-dd", "24072026", "2407-20-26", false},
      {"MM/dd/yyyy", "24072026", "24/07/2026", false},
      {"dd.MM.yyyy", "07242026", "07.24.2026", false},
      {"dd.MM.yyyy", "00072026", "00.07.2026", false},
      // A year of two digits is the year typed, not a century guessed.
      {"dd.MM.yy", "24.07.27", "24.07.0027", false},
      {"dd.MM.yyyy", "240727", "24.07.0027", false},
      {"yyyy-MM-dd", "27-07-24", "0027-07-24", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " typing " + c.keys);
    Order order{c.format, "", "", ""};
    auto edit = Make(order);
    edit->obligatory = 0;
    QSignalSpy beeps(edit.get(), &TXDateEdit::beepRequested);
    QTest::keyClicks(edit.get(), c.keys);
    EXPECT_EQ(edit->text().toStdString(), c.shown);
    EXPECT_EQ(beeps.count(), 0);
    EXPECT_EQ(edit->TextRefused(), !c.accepted);
    EXPECT_EQ(edit->CheckEntry(), c.accepted);
    EXPECT_EQ(edit->reason(), c.accepted ? kReasonAcceptable : kReasonInvalid);
  }
}

// Leaving keeps the year typed: a year of two digits gets no century
// guessed for it (that is for stepping only). The check refuses years up to
// 100, so such a text stays as typed, red, with a beep and no report: nothing
// reaches the server. Typing it right makes it black again.
TEST_F(DateEditTest, TwoDigitYearsAreRefusedOnLeaving) {
  struct Case {
    const char* typed;
    int year;
    bool accepted;
  };
  const Case cases[] = {{"19", 19, false},    {"0020", 20, false}, {"99", 99, false},
                        {"0100", 100, false}, {"0101", 101, true}, {"2027", 2027, true}};
  for (const Order& o : kOrders) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(o.format) + " " + c.typed);
      reports.clear();
      auto hosted = HostedEdit(o, QDate(2025, 6, 15));
      TXDateEdit* edit = hosted->edit;
      QSignalSpy beeps(edit, &TXDateEdit::beepRequested);
      GoTo(*edit, SegmentOf(o, 'Y'));
      QTest::keyClicks(edit, c.typed);
      hosted->Leave();  // leaving the edit
      EXPECT_EQ(edit->Value(), QDate(c.year, 6, 15));
      EXPECT_EQ(edit->text(), edit->DateText(QDate(c.year, 6, 15)));
      EXPECT_EQ(edit->CheckEntry(), c.accepted);
      if (c.accepted) {
        // The typed change is reported once, on leaving.
        EXPECT_EQ(reports, std::vector<bool>{true});
        EXPECT_EQ(beeps.count(), 0);
        EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(0, 0, 0));
        continue;
      }
      EXPECT_TRUE(reports.empty());
      EXPECT_EQ(beeps.count(), 1);
      EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(255, 0, 0));
      // Back in the edit, the year typed in full puts it right.
      edit->setFocus();
      GoTo(*edit, SegmentOf(o, 'Y'));
      QTest::keyClicks(edit, "2027");
      EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(0, 0, 0));
      hosted->Leave();
      EXPECT_EQ(edit->Value(), QDate(2027, 6, 15));
      EXPECT_EQ(reports, std::vector<bool>{true});
    }
  }
}

// Digits a segment cannot hold (a month 34, a day 40) stand as typed: the
// text is no date, so leaving it shows it red with a beep, reports nothing,
// and the check refuses it. Before, 34 quietly became April.
TEST_F(DateEditTest, DigitsNoSegmentCanHoldStandAndAreRefused) {
  struct Case {
    char segment;
    const char* typed;
    const char* segmentText;
  };
  const Case cases[] = {{'M', "34", "34"}, {'M', "13", "13"}, {'D', "40", "40"},
                        {'D', "00", "00"}, {'M', "00", "00"}, {'Y', "0000", "0000"}};
  for (const Order& o : kOrders) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(o.format) + " " + c.segment + " " + c.typed);
      reports.clear();
      auto hosted = HostedEdit(o, QDate(2025, 5, 15));
      TXDateEdit* edit = hosted->edit;
      QSignalSpy beeps(edit, &TXDateEdit::beepRequested);
      const int n = SegmentOf(o, c.segment);
      GoTo(*edit, n);
      QTest::keyClicks(edit, c.typed);
      auto segmentText = [&] {
        return edit->text().split(QRegularExpression("[^0-9]")).value(n - 1).toStdString();
      };
      EXPECT_EQ(segmentText(), c.segmentText);
      EXPECT_FALSE(edit->Value().isValid());
      hosted->Leave();  // leaving the edit
      EXPECT_EQ(segmentText(), c.segmentText);
      EXPECT_TRUE(reports.empty());
      EXPECT_EQ(beeps.count(), 1);
      EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(255, 0, 0));
      EXPECT_FALSE(edit->CheckEntry());
      EXPECT_EQ(edit->reason(), kReasonInvalid);
    }
  }
}

// A year typed with two digits is the year typed: stepping any segment of
// such a date never moves it into a century. It beeps and changes nothing,
// as leaving refuses it, whatever the order and the segment.
TEST_F(DateEditTest, SteppingNeverMovesATypedYearIntoACentury) {
  for (const Order& o : kOrders) {
    for (char letter : {'D', 'M', 'Y'}) {
      for (Qt::Key key : {Qt::Key_Up, Qt::Key_Down}) {
        SCOPED_TRACE(std::string(o.format) + " " + letter + (key == Qt::Key_Up ? " up" : " down"));
        reports.clear();
        auto edit = Make(o);
        // 24 July 27 typed in the order, with its separators ("24.07.27").
        QString keys;
        for (const char* l = o.letters; *l; ++l) {
          if (!keys.isEmpty()) keys += edit->separator();
          keys += *l == 'D' ? "24" : *l == 'M' ? "07" : "27";
        }
        QTest::keyClicks(edit.get(), keys);
        {
          const QString shown = edit->text();
          ASSERT_EQ(shown, edit->DateText(QDate(27, 7, 24)));
          QSignalSpy beeps(edit.get(), &TXDateEdit::beepRequested);
          GoTo(*edit, SegmentOf(o, letter));
          QTest::keyClick(edit.get(), key);
          EXPECT_EQ(edit->text(), shown);
          EXPECT_EQ(beeps.count(), 1);
          EXPECT_TRUE(reports.empty());
          EXPECT_FALSE(edit->CheckEntry());
        }
      }
    }
  }
}

// Letters never reach a date, by any route, and a date holding one is no
// date (refused), never the empty mask that clears an optional answer.
TEST_F(DateEditTest, LettersNeverReachADate) {
  for (const Order& o : kOrders) {
    SCOPED_TRACE(o.format);
    auto edit = Make(o, QDate(2027, 3, 15));
    edit->obligatory = 0;
    QSignalSpy beeps(edit.get(), &TXDateEdit::beepRequested);
    // An input method commits text: each character is typed, letters beep.
    QInputMethodEvent letters;
    letters.setCommitString("hello");
    QApplication::sendEvent(edit.get(), &letters);
    EXPECT_EQ(edit->text(), edit->DateText(QDate(2027, 3, 15)));
    EXPECT_EQ(beeps.count(), 5);
    // Its digits are typed like keys.
    GoTo(*edit, SegmentOf(o, 'M'));
    QInputMethodEvent digits;
    digits.setCommitString("11");
    QApplication::sendEvent(edit.get(), &digits);
    EXPECT_EQ(edit->Value(), QDate(2027, 11, 15));
    // A letter inside a date, however it got there, is no mask.
    QString spoilt = edit->text();
    spoilt.insert(3, "hello");
    edit->setText(spoilt);
    EXPECT_TRUE(edit->TextRefused());
    EXPECT_FALSE(edit->CheckEntry());
    EXPECT_EQ(edit->reason(), kReasonInvalid);
    edit->setText(edit->Mask());
    EXPECT_FALSE(edit->TextRefused());
    EXPECT_TRUE(edit->CheckEntry());
  }
}

// Ctrl+A selects the whole date; Ctrl+X or Shift+Delete then empties it to
// the mask (the date goes to the clipboard), and leaving reports the
// change, so an optional date is withdrawn. Read-only, nothing is cut.
TEST_F(DateEditTest, CuttingEmptiesTheDate) {
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  const Case cuts[] = {{Qt::Key_X, Qt::ControlModifier}, {Qt::Key_Delete, Qt::ShiftModifier}};
  for (const Order& o : kOrders) {
    for (const Case& c : cuts) {
      SCOPED_TRACE(std::string(o.format) + (c.key == Qt::Key_X ? " Ctrl+X" : " Shift+Delete"));
      reports.clear();
      auto hosted = HostedEdit(o, QDate(2027, 3, 15));
      TXDateEdit* edit = hosted->edit;
      edit->obligatory = 0;
      QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
      EXPECT_EQ(edit->selectedText(), edit->text());
      QTest::keyClick(edit, c.key, c.modifiers);
      EXPECT_EQ(edit->text(), edit->Mask());
      EXPECT_EQ(QApplication::clipboard()->text(), edit->DateText(QDate(2027, 3, 15)));
      EXPECT_FALSE(edit->Value().isValid());
      EXPECT_TRUE(edit->CheckEntry());
      EXPECT_FALSE(edit->TextRefused());
      hosted->Leave();
      EXPECT_EQ(reports, std::vector<bool>{true});
      // Obligatory, the check asks for a date.
      edit->obligatory = 1;
      EXPECT_FALSE(edit->CheckEntry());
      EXPECT_EQ(edit->reason(), kReasonIncomplete);
    }
  }
  auto edit = Make(kOrders[0], QDate(2027, 3, 15));
  edit->setReadOnly(true);
  QTest::keyClick(edit.get(), Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(edit->text(), "15/03/2027");
}

// The whole date selected (Ctrl+A), Delete or Backspace empties it as
// cutting does, leaving the clipboard alone; leaving reports the change
// once. With a segment selected they change nothing.
TEST_F(DateEditTest, DeletingTheWholeDateEmptiesIt) {
  for (const Order& o : kOrders) {
    for (Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace}) {
      SCOPED_TRACE(std::string(o.format) + (key == Qt::Key_Delete ? " Delete" : " Backspace"));
      reports.clear();
      QApplication::clipboard()->setText("kept");
      auto hosted = HostedEdit(o, QDate(2027, 3, 15));
      TXDateEdit* edit = hosted->edit;
      edit->obligatory = 0;
      QTest::keyClick(edit, key);  // a segment selected: nothing
      EXPECT_EQ(edit->text(), edit->DateText(QDate(2027, 3, 15)));
      QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(edit, key);
      EXPECT_EQ(edit->text(), edit->Mask());
      EXPECT_EQ(QApplication::clipboard()->text(), "kept");
      EXPECT_TRUE(edit->CheckEntry());
      hosted->Leave();
      EXPECT_EQ(reports, std::vector<bool>{true});
    }
  }
  // Read-only, the date stays.
  auto hosted = HostedEdit(kOrders[0], QDate(2027, 3, 15));
  hosted->edit->setReadOnly(true);
  QTest::keyClick(hosted->edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(hosted->edit, Qt::Key_Delete);
  EXPECT_EQ(hosted->edit->text(), "15/03/2027");
}

// Typed over the whole date, a date starts at the first segment, wherever
// the caret stood: a click at the right end of an empty date (which fills
// today's date there), Ctrl+A and the date typed give that date.
TEST_F(DateEditTest, TypingOverTheWholeDateStartsAtItsFirstSegment) {
  for (const Order& o : kOrders) {
    for (const QDate& value : {QDate(), QDate(2025, 6, 15)}) {
      SCOPED_TRACE(std::string(o.format) + (value.isValid() ? " over a date" : " over the mask"));
      auto hosted = HostedEdit(o, value);
      TXDateEdit* edit = hosted->edit;
      edit->resize(140, 24);
      QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(edit->width() - 4, edit->height() / 2));
      EXPECT_EQ(edit->segment(), 3);
      QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(edit, o.sample);
      EXPECT_EQ(edit->text(), o.sample);
      EXPECT_EQ(edit->Value(), QDate(2004, 3, 7));
    }
  }
  // Read-only, the mask stays: no date of today fills it.
  auto hosted = HostedEdit(kOrders[0], QDate());
  hosted->edit->setReadOnly(true);
  QSignalSpy beeps(hosted->edit, &TXDateEdit::beepRequested);
  QTest::keyClick(hosted->edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(hosted->edit, "5");
  EXPECT_EQ(hosted->edit->text(), hosted->edit->Mask());
  EXPECT_EQ(beeps.count(), 1);
}

// The separator typed after the last segment moves on to the first, whatever
// was typed there: a click into the last segment, its digits, the separator,
// then the first and second segments give the date meant.
TEST_F(DateEditTest, TheSeparatorAfterTheLastSegmentMovesToTheFirst) {
  for (const Order& o : kOrders) {
    SCOPED_TRACE(o.format);
    auto edit = Make(o, QDate(2026, 12, 15));
    auto digits = [&](char letter) {
      return QString(letter == 'D' ? "11" : letter == 'M' ? "09" : "2027");
    };
    GoTo(*edit, 3);
    QString keys = digits(o.letters[2]) + edit->separator() + digits(o.letters[0]) +
                   edit->separator() + digits(o.letters[1]);
    QTest::keyClicks(edit.get(), keys);
    EXPECT_EQ(edit->Value(), QDate(2027, 9, 11)) << edit->text().toStdString();
  }
}

TEST_F(DateEditTest, RefusedKeysBeepAndChangeNothing) {
  auto edit = Make(kOrders[0], QDate(2025, 6, 15));
  QSignalSpy beeps(edit.get(), &TXDateEdit::beepRequested);
  for (int key : {int(Qt::Key_A), int(Qt::Key_Backspace), int(Qt::Key_Escape), int(Qt::Key_Minus)})
    QTest::keyClick(edit.get(), static_cast<Qt::Key>(key));
  EXPECT_EQ(beeps.count(), 4);
  // Deleting, moving to the ends and pasting are swallowed without a beep.
  for (int key : {int(Qt::Key_Delete), int(Qt::Key_Home), int(Qt::Key_End)})
    QTest::keyClick(edit.get(), static_cast<Qt::Key>(key));
  QTest::keyClick(edit.get(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(beeps.count(), 4);
  EXPECT_EQ(edit->text(), "15/06/2025");
  // The separator moves to the next segment, after the third the first.
  GoTo(*edit, 3);
  QTest::keyClick(edit.get(), Qt::Key_Slash);
  EXPECT_EQ(edit->segment(), 1);
  EXPECT_EQ(edit->text(), "15/06/2025");
  EXPECT_TRUE(reports.empty());
}

TEST_F(DateEditTest, ADateTypedWithItsSeparators) {
  for (const Order& o : kOrders) {
    SCOPED_TRACE(o.format);
    auto edit = Make(o);
    QSignalSpy beeps(edit.get(), &TXDateEdit::beepRequested);
    // The sample typed as written: the digits fill a segment, the separator moves on.
    QTest::keyClicks(edit.get(), o.sample);
    EXPECT_EQ(edit->Value(), QDate(2004, 3, 7)) << edit->text().toStdString();
    EXPECT_EQ(beeps.count(), 0);
  }
}

TEST_F(DateEditTest, AReadOnlyEditBeepsInsteadOfStepping) {
  auto edit = Make(kOrders[0], QDate(2025, 6, 15));
  edit->setReadOnly(true);
  QSignalSpy beeps(edit.get(), &TXDateEdit::beepRequested);
  QTest::keyClick(edit.get(), Qt::Key_Up);
  QTest::keyClicks(edit.get(), "3");
  EXPECT_EQ(beeps.count(), 2);
  EXPECT_EQ(edit->text(), "15/06/2025");
  EXPECT_TRUE(reports.empty());
}

TEST_F(DateEditTest, EnterPressesTheDefaultButtonAndLeavesTheText) {
  QDialog dialog;
  auto* layout = new QVBoxLayout(&dialog);
  auto* edit = new TXDateEdit(&dialog, LocaleOf(kOrders[0]));
  auto* ok = new QPushButton("OK", &dialog);
  ok->setDefault(true);
  layout->addWidget(edit);
  layout->addWidget(ok);
  edit->SetValue(QDate(2025, 6, 15));
  QSignalSpy pressed(ok, &QPushButton::clicked);
  dialog.show();
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(pressed.count(), 1);
  EXPECT_EQ(edit->text(), "15/06/2025");
}

TEST_F(DateEditTest, SpinButtonsStepAndRepeatWhileHeld) {
  QWidget host;
  auto* edit = new TXDateEdit(&host, LocaleOf(kOrders[0]));
  edit->setGeometry(10, 10, 120, 24);
  edit->CreateSpinButton(0);
  edit->SetValue(QDate(2025, 6, 15));
  edit->SetEventHandler([this](QObject*, bool commit) { reports.push_back(commit); });
  host.show();
  ASSERT_NE(edit->buttons(), nullptr);
  QToolButton* up = edit->buttons()->upButton();
  QToolButton* down = edit->buttons()->downButton();
  ASSERT_NE(up, nullptr);
  ASSERT_NE(down, nullptr);
  // The buttons sit inside the edit's right edge; the text stops before them.
  EXPECT_GE(edit->buttons()->geometry().left(), edit->width() - TXDate::kWidth - 3);
  EXPECT_LT(up->geometry().top(), down->geometry().top());
  QTest::mouseClick(up, Qt::LeftButton);
  EXPECT_EQ(edit->Value(), QDate(2025, 6, 16));
  QTest::mouseClick(down, Qt::LeftButton);
  QTest::mouseClick(down, Qt::LeftButton);
  EXPECT_EQ(edit->Value(), QDate(2025, 6, 14));
  EXPECT_EQ(reports.size(), 3u);
  // Held: the first repeat after 400 ms, then one every 100 ms.
  reports.clear();
  QTest::mousePress(up, Qt::LeftButton);
  QTest::qWait(350);
  EXPECT_EQ(reports.size(), 0u);
  QTest::qWait(400);
  QTest::mouseRelease(up, Qt::LeftButton);
  EXPECT_GE(reports.size(), 3u);
  EXPECT_EQ(edit->Value(), QDate(2025, 6, 14).addDays(static_cast<int>(reports.size())));
}

TEST_F(DateEditTest, TheCalendarAnswersWithTheDayChosen) {
  QWidget host;
  host.resize(320, 260);
  auto* edit = new TXDateEdit(&host, LocaleOf(kOrders[0]));
  edit->setGeometry(10, 10, 120, 24);
  edit->CreateSpinButton(1);
  edit->SetEventHandler([this](QObject*, bool commit) { reports.push_back(commit); });
  host.show();
  ASSERT_TRUE(edit->buttons()->dropDown());
  QTest::mouseClick(edit->buttons()->dropButton(), Qt::LeftButton);
  ASSERT_NE(edit->calendarPanel(), nullptr);
  ASSERT_TRUE(edit->calendarPanel()->isVisible());
  // No date yet: the calendar shows today.
  EXPECT_EQ(edit->calendar()->selectedDate(), QDate(2026, 12, 15));
  EXPECT_EQ(edit->text(), "dd/mm/yyyy");
  {
    // The edit with its calendar open, as one picture.
    QPixmap picture = host.grab();
    QPainter p(&picture);
    p.drawPixmap(host.mapFromGlobal(edit->calendarPanel()->pos()), edit->calendarPanel()->grab());
    p.end();
    QLabel shot;
    shot.setPixmap(picture);
    shot.resize(picture.size());
    bremox::testing::SaveScreenshot(&shot, "date_edit_calendar");
  }
  auto* days = edit->calendar()->findChild<QTableView*>();
  ASSERT_NE(days, nullptr);
  QTest::keyClick(days, Qt::Key_Right);  // the 16th
  QTest::keyClick(days, Qt::Key_Return);
  EXPECT_EQ(edit->Value(), QDate(2026, 12, 16));
  EXPECT_FALSE(edit->calendarPanel()->isVisible());
  EXPECT_EQ(reports, std::vector<bool>{true});
  // Alt+Down opens it again, on the edit's date.
  QTest::keyClick(edit, Qt::Key_Down, Qt::AltModifier);
  EXPECT_TRUE(edit->calendarPanel()->isVisible());
  EXPECT_EQ(edit->calendar()->selectedDate(), QDate(2026, 12, 16));
  edit->calendarPanel()->hide();
}

TEST_F(DateEditTest, ServerValues) {
  struct Case {
    const char* field;
    bool read;
    const char* shown;
  };
  const Case cases[] = {
      {"2024-03-07", true, "07/03/2024"},  {"", true, "dd/mm/yyyy"},
      {"2024-02-30", false, "dd/mm/yyyy"},  // no such day
      {"07.03.2024", false, "dd/mm/yyyy"}, {"2024-3-7", false, "dd/mm/yyyy"},
      {"24-03-07", false, "dd/mm/yyyy"},   {"abcd-ef-gh", false, "dd/mm/yyyy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    auto edit = Make(kOrders[0], QDate(2020, 1, 1));
    EXPECT_EQ(edit->ApplyServerValue(c.field), c.read);
    EXPECT_EQ(edit->text().toStdString(), c.shown);
  }
}

TEST_F(DateEditTest, EntryCheckReasons) {
  struct Case {
    const char* what;
    const char* text;  // as shown (day-first order)
    int obligatory;
    bool serverValid;
    bool ok;
    int reason;
  };
  const Case cases[] = {
      {"mask, obligatory", "dd/mm/yyyy", 1, true, false, kReasonIncomplete},
      {"mask, not obligatory", "dd/mm/yyyy", 0, true, true, kReasonAcceptable},
      {"mask, invalid on the server", "dd/mm/yyyy", 0, false, false, kReasonInvalid},
      {"a date the server holds invalid", "15/06/2025", 1, false, false, kReasonInvalid},
      {"a good date", "15/06/2025", 1, true, true, kReasonAcceptable},
      {"year 3000", "15/06/3000", 1, true, false, kReasonInvalid},
      {"year 3000, not obligatory", "15/06/3000", 0, true, false, kReasonInvalid},
      {"year 2999", "15/06/2999", 1, true, true, kReasonAcceptable},
      {"year 100", "15/06/0100", 1, true, false, kReasonInvalid},
      {"year 101", "15/06/0101", 1, true, true, kReasonAcceptable},
      {"not the date's own text", "5/6/2025", 1, true, false, kReasonInvalid},
      {"no date at all", "15/13/2025", 1, true, false, kReasonInvalid},
      // Passed as missing, it would clear the item.
      {"no date at all, not obligatory", "31/02/2025", 0, true, false, kReasonInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto edit = Make(kOrders[0]);
    edit->setText(c.text);
    edit->obligatory = c.obligatory;
    edit->ApplyValidState(c.serverValid);
    EXPECT_EQ(edit->CheckEntry(), c.ok);
    EXPECT_EQ(edit->reason(), c.reason);
  }
}

TEST_F(DateEditTest, ValidityColourAndObjectFlags) {
  auto edit = Make(kOrders[0], QDate(2025, 6, 15));
  edit->ApplyValidState(false);
  EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(255, 0, 0));
  edit->ApplyValidState(true);
  EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(0, 0, 0));
  edit->ApplyUSCFlags(ReadObjectFlags("T,F,F,T,T,T"));
  EXPECT_FALSE(edit->isEnabled());
  EXPECT_EQ(edit->obligatory, 1);
  edit->ApplyUSCFlags(ReadObjectFlags("F,T,T,F,F,F"));
  EXPECT_TRUE(edit->isHidden());
  EXPECT_EQ(edit->obligatory, 0);
}

TEST_F(DateEditTest, NoLocaleChangesWhenDateEditsAreMade) {
  kp::LocaleSettings before = kp::CurrentLocale();
  const QLocale qtBefore;
  const QString shortBefore = qtBefore.dateFormat(QLocale::ShortFormat);
  {
    QWidget host;
    for (const Order& o : kOrders) {
      auto* edit = new TXDateEdit(&host, LocaleOf(o));
      edit->CreateSpinButton(1);
      edit->CreateSpinButton(0);
    }
    new TXDateEdit(&host);  // the platform's own settings
    host.show();
  }
  kp::LocaleSettings after = kp::CurrentLocale();
  EXPECT_EQ(after.shortDateFormat, before.shortDateFormat);
  EXPECT_EQ(after.decimalSeparator, before.decimalSeparator);
  EXPECT_EQ(after.thousandSeparator, before.thousandSeparator);
  EXPECT_EQ(after.longTimeFormat, before.longTimeFormat);
  EXPECT_EQ(QLocale().name(), qtBefore.name());
  EXPECT_EQ(QLocale().dateFormat(QLocale::ShortFormat), shortBefore);
}

TEST_F(DateEditTest, AsTheyLook) {
  QWidget host;
  host.resize(300, 160);
  host.setAutoFillBackground(true);
  int top = 10;
  for (const Order& o : kOrders) {
    auto* label = new QLabel(o.format, &host);
    label->setGeometry(10, top + 3, 100, 20);
    auto* edit = new TXDateEdit(&host, LocaleOf(o));
    edit->setGeometry(120, top, 120, 24);
    edit->CreateSpinButton(&o == &kOrders[2] ? 1 : 0);
    if (&o != &kOrders[1]) edit->SetValue(QDate(2024, 2, 29));
    if (&o == &kOrders[0]) edit->ApplyValidState(false);
    top += 34;
  }
  host.show();
  bremox::testing::SaveScreenshot(&host, "date_edits");
}

}  // namespace
}  // namespace bremox::widgets
