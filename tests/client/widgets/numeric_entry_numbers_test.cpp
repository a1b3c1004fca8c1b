// Numbers reach the server as the person meant them, under the separators of
// the platform's locale settings (C, en_US, de_DE): plain decimals in the
// general form, never an exponent; a whole-number field that reads a
// mistyped million neither as 1 nor as anything else, but says so; and an
// input method's text filtered as keys are.
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <optional>
#include <string>
#include <vector>

#include "client/widgets/numeric_text.h"
#include "client/widgets/x_numeric.h"
#include "platform/locale_settings.h"
#include "platform/notifier.h"
#include "tests/client/client_test_env.h"

namespace bremox::widgets {
namespace {

struct NamedLocale {
  const char* name;
  char decimal, group;
};

const NamedLocale kLocales[] = {{"C", '.', ','}, {"en_US", '.', ','}, {"de_DE", ',', '.'}};

class CountingNotifier : public kq::platform::Notifier {
 public:
  int MessageBox(std::string_view text, std::string_view caption, uint32_t) override {
    messages.emplace_back(text);
    captions.emplace_back(caption);
    return kq::platform::IDOK;
  }
  std::vector<std::string> messages, captions;
};

// A numeric entry made under the locale settings of `locale`, as the
// platform hands them to a widget at creation, beside another field to
// leave it for.
struct LocaleNumeric {
  LocaleNumeric(const NamedLocale& locale, int32_t decimals)
      : settings(Settings(locale)), scoped(settings), numeric(&body) {
    body.resize(300, 120);
    numeric.SetDecimals(decimals);
    numeric.SetGeometry(10, 10, 120, 24);
    numeric.SetEventHandler([this](QObject*, bool commit) { reports.push_back(commit); });
    other = new QLineEdit(&body);
    other->setGeometry(10, 60, 120, 24);
    body.show();
    body.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&body));
    kq::platform::SetNotifier(&notifier);
  }
  ~LocaleNumeric() { kq::platform::SetNotifier(nullptr); }
  static kq::platform::LocaleSettings Settings(const NamedLocale& locale) {
    kq::platform::LocaleSettings s;
    s.decimalSeparator = locale.decimal;
    s.thousandSeparator = locale.group;
    return s;
  }
  std::string Text() const { return numeric.edit()->text().toStdString(); }

  kq::platform::LocaleSettings settings;
  kq::platform::ScopedThreadLocale scoped;
  CountingNotifier notifier;
  QWidget body;
  TXNumeric numeric;
  QLineEdit* other = nullptr;
  std::vector<bool> reports;
};

// "0.0001" with the locale's decimal separator.
std::string L(std::string text, const NamedLocale& locale) {
  for (char& c : text)
    if (c == '.') c = locale.decimal;
  return text;
}

// The general form the server reads: digits and the separator only.
struct GeneralCase {
  const char* what;
  int32_t decimals;
  const char* typed;  // "." notation; empty: the server's value unedited
  const char* loaded;
  const char* value;  // "." notation
};

const GeneralCase kGeneral[] = {
    {"typed 100000", 0, "100000", "\"5\"", "100000"},
    {"typed 3000000", 0, "3000000", "\"5\"", "3000000"},
    {"typed 0.0001", 4, "0.0001", "\"5\"", "0.0001"},
    {"typed 0.00000025", 8, "0.00000025", "\"5\"", "0.00000025"},
    {"typed 12345678901234567", 0, "12345678901234567", "\"5\"", "12345678901234568"},
    {"the server's 100000 unedited", 0, "", "\"100000\"", "100000"},
    {"the server's 1E+20 unedited", 0, "", "\"1E+20\"", "100000000000000000000"},
};

TEST(NumericEntryNumbers, TheGeneralFormIsPlainDecimals) {
  for (const NamedLocale& locale : kLocales) {
    for (const GeneralCase& c : kGeneral) {
      SCOPED_TRACE(std::string(c.what) + " under " + locale.name);
      LocaleNumeric f(locale, c.decimals);
      f.numeric.SetPrecisionType(true);
      f.numeric.LoadValue(c.loaded);
      if (*c.typed) {
        f.numeric.edit()->setFocus();
        f.numeric.edit()->selectAll();
        QTest::keyClicks(f.numeric.edit(), QString::fromStdString(L(c.typed, locale)));
      }
      EXPECT_EQ(f.numeric.GetValue(), L(c.value, locale));
    }
  }
}

TEST(NumericEntryNumbers, ABarSteppedPastTenThousandsWritesPlainDigits) {
  for (const NamedLocale& locale : kLocales) {
    SCOPED_TRACE(locale.name);
    LocaleNumeric f(locale, 0);
    f.numeric.SetDisplayMode(1);
    f.numeric.SetMin(0);
    f.numeric.SetMax(200000);
    f.numeric.LoadValue("\"99999\"");
    f.numeric.bar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(f.reports, std::vector<bool>{true});
    EXPECT_EQ(f.numeric.GetValue(), "100000");
    EXPECT_EQ(f.numeric.number(), 100000);
  }
}

// Typed into a field without decimals (keys, or an input method's commit),
// then left: read as the number meant, or refused with a message and the
// focus kept, never read as another number.
struct WholeCase {
  const char* locale;
  const char* typed;
  bool inputMethod;
  const char* shown;
  int beeps;
  std::optional<std::string> value;  // none: refused when left
  const char* message;
};

const WholeCase kWhole[] = {
    {"C", "1.000.000", false, "1.000.000", 0, std::nullopt,
     "\"1.000.000\" is not a number.\nThis field takes whole numbers only."},
    {"en_US", "1.000.000", false, "1.000.000", 0, std::nullopt,
     "\"1.000.000\" is not a number.\nThis field takes whole numbers only."},
    {"de_DE", "1,000,000", false, "1,000,000", 0, std::nullopt,
     "\"1,000,000\" is not a number.\nThis field takes whole numbers only."},
    {"C", "1.000000", false, "1.000000", 0, std::nullopt,
     "\"1.000000\" has decimals.\nThis field takes whole numbers only, typed without \".\"."},
    {"de_DE", "1,000000", false, "1,000000", 0, std::nullopt,
     "\"1,000000\" has decimals.\nThis field takes whole numbers only, typed without \",\"."},
    {"C", "1,000,000", false, "1,000,000", 0, "\"1000000\"", ""},
    {"en_US", "1,000,000", false, "1,000,000", 0, "\"1000000\"", ""},
    {"de_DE", "1.000.000", false, "1.000.000", 0, "\"1000000\"", ""},
    {"C", "12abc", false, "12", 3, "\"12\"", ""},
    {"de_DE", "12abc", false, "12", 3, "\"12\"", ""},
    {"C", "12abc", true, "12", 3, "\"12\"", ""},
    {"en_US", "12abc", true, "12", 3, "\"12\"", ""},
    {"de_DE", "12abc", true, "12", 3, "\"12\"", ""},
    {"C", "1.000.000", true, "1.000.000", 0, std::nullopt,
     "\"1.000.000\" is not a number.\nThis field takes whole numbers only."},
    {"de_DE", "1.000.000", true, "1.000.000", 0, "\"1000000\"", ""},
};

const NamedLocale& LocaleNamed(const char* name) {
  for (const NamedLocale& l : kLocales)
    if (std::string(l.name) == name) return l;
  throw std::invalid_argument(name);
}

TEST(NumericEntryNumbers, AWholeNumberIsReadAsMeantOrRefusedAloud) {
  for (const WholeCase& c : kWhole) {
    SCOPED_TRACE(std::string(c.typed) + " under " + c.locale +
                 (c.inputMethod ? " by an input method" : " by keys"));
    LocaleNumeric f(LocaleNamed(c.locale), 0);
    QSignalSpy beeps(&f.numeric, &TXNumeric::keyRefused);
    f.numeric.SetShown(true);
    f.numeric.LoadValue("\"40\"");
    f.numeric.edit()->setFocus();
    f.numeric.edit()->selectAll();
    if (c.inputMethod) {
      QInputMethodEvent commit;
      commit.setCommitString(QString::fromLatin1(c.typed));
      QApplication::sendEvent(f.numeric.edit(), &commit);
    } else {
      QTest::keyClicks(f.numeric.edit(), QString::fromLatin1(c.typed));
    }
    EXPECT_EQ(f.Text(), c.shown);
    EXPECT_EQ(beeps.count(), c.beeps);
    EXPECT_EQ(f.numeric.CheckEntry(), c.value.has_value());
    EXPECT_EQ(f.numeric.GetValue(), c.value);
    f.other->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    if (c.value) {
      EXPECT_TRUE(f.notifier.messages.empty());
      EXPECT_EQ(f.reports, std::vector<bool>{true});
    } else {
      EXPECT_EQ(f.notifier.messages, std::vector<std::string>{c.message});
      EXPECT_EQ(f.notifier.captions, std::vector<std::string>{"Invalid Number"});
      EXPECT_TRUE(f.numeric.edit()->hasFocus());
      EXPECT_TRUE(f.reports.empty());
      EXPECT_EQ(f.Text(), c.shown);
    }
  }
}

}  // namespace
}  // namespace bremox::widgets
