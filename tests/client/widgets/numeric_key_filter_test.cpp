#include "client/widgets/numeric_key_filter.h"

#include <gtest/gtest.h>

#include <QLineEdit>

namespace bremox::widgets {
namespace {

struct KeyCase {
  const char* what;
  const char* text;  // before the key
  int caret;         // caret, or selection start when `selected` > 0
  int selected;      // length of the selection
  char typed;
  char separator;
  bool allowSeparator;
  NumericKey expected;
  const char* after;  // the text the filter leaves (before the edit inserts a passed key)
  int caretAfter;     // -1: not looked at
};

const KeyCase kKeyCases[] = {
    {"digit", "12", 2, 0, '3', '.', true, NumericKey::Pass, "12", -1},
    {"backspace passes", "12", 2, 0, '\b', '.', true, NumericKey::Pass, "12", -1},
    {"enter passes", "12", 2, 0, '\r', '.', true, NumericKey::Pass, "12", -1},
    {"letter", "12", 2, 0, 'a', '.', true, NumericKey::Refused, "12", -1},
    {"blank", "12", 2, 0, ' ', '.', true, NumericKey::Refused, "12", -1},
    {"plus", "", 0, 0, '+', '.', true, NumericKey::Refused, "", -1},
    {"other locale's separator", "1", 1, 0, '.', ',', true, NumericKey::Refused, "1", -1},
    {"minus at the start", "12", 0, 0, '-', '.', true, NumericKey::Pass, "12", -1},
    {"minus into empty", "", 0, 0, '-', ',', true, NumericKey::Pass, "", -1},
    {"minus in the middle", "12", 1, 0, '-', '.', true, NumericKey::Refused, "12", -1},
    {"minus at the end", "12", 2, 0, '-', '.', true, NumericKey::Refused, "12", -1},
    {"second minus", "-12", 0, 0, '-', '.', true, NumericKey::Refused, "-12", -1},
    {"minus over a selected sign", "-12", 0, 2, '-', '.', true, NumericKey::Pass, "-12", -1},
    {"minus over a selection not at the start", "512", 1, 2, '-', '.', true, NumericKey::Refused,
     "512", -1},
    {"separator into empty", "", 0, 0, '.', '.', true, NumericKey::Handled, "0.", 2},
    {"comma into empty", "", 0, 0, ',', ',', true, NumericKey::Handled, "0,", 2},
    {"separator after a lone minus", "-", 1, 0, ',', ',', true, NumericKey::Handled, "-0,", 3},
    {"separator without decimals", "", 0, 0, '.', '.', false, NumericKey::Refused, "", -1},
    {"separator without decimals after digits", "12", 2, 0, ',', ',', false, NumericKey::Refused,
     "12", -1},
    {"second separator", "1.5", 3, 0, '.', '.', true, NumericKey::Refused, "1.5", -1},
    {"second comma before the first", "1,5", 0, 0, ',', ',', true, NumericKey::Refused, "1,5", -1},
    {"separator over the selected separator", "1,5", 1, 1, ',', ',', true, NumericKey::Pass, "1,5",
     -1},
    {"separator after digits", "12", 2, 0, '.', '.', true, NumericKey::Pass, "12", -1},
    {"separator at the start", "12", 0, 0, '.', '.', true, NumericKey::Handled, "0.12", 2},
    {"separator right after the sign", "-12", 1, 0, ',', ',', true, NumericKey::Handled, "-0,12",
     3},
    {"separator over a selection from the start", "123", 0, 2, ',', ',', true, NumericKey::Handled,
     "0,3", 2},
    {"separator over the whole text", "1.5", 0, 3, '.', '.', true, NumericKey::Handled, "0.", 2},
    {"separator over a selection in the middle", "123", 1, 1, '.', '.', true, NumericKey::Pass,
     "123", -1},
};

class NumericKeyFilterTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(NumericKeyFilterTest, FiltersOneKey) {
  const KeyCase& c = GetParam();
  QLineEdit edit;
  edit.setText(QString::fromLatin1(c.text));
  if (c.selected > 0)
    edit.setSelection(c.caret, c.selected);
  else
    edit.setCursorPosition(c.caret);
  EXPECT_EQ(FilterNumericKey(edit, QChar(c.typed), QChar(c.separator), c.allowSeparator),
            c.expected);
  EXPECT_EQ(edit.text().toStdString(), c.after);
  if (c.caretAfter >= 0) {
    EXPECT_EQ(edit.cursorPosition(), c.caretAfter);
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, NumericKeyFilterTest, ::testing::ValuesIn(kKeyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& info) {
                           std::string name;
                           for (const char* p = info.param.what; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

}  // namespace
}  // namespace bremox::widgets
