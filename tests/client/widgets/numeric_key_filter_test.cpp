/*
 * Checks number entry at two moments: while one key is typed, and once a whole text stands there.
 * The key rows set up a QLineEdit with its caret or selection and ask FilterNumericKey whether the
 * key passes, is refused or was already dealt with by rewriting the text. A group separator that
 * passes may still turn out to be a decimal one, which PlainTypedNumber settles from the finished
 * text; TypedNumberFault gives the reason for a refusal. Rows bring their own separators and take
 * none from the machine's locale.
 */
#include "client/widgets/numeric_key_filter.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <optional>
#include <string>

#include "client/widgets/numeric_text.h"

namespace bremox::widgets {
namespace {

// In Pass and Refused rows `after` equals `text`, selected characters included, because the filter
// itself changes nothing. In Handled rows it is the text the filter wrote, and these are the rows
// that give a caret to check.
struct KeyCase {
  const char* what;
  const char* text;  // before the key
  int caret;         // caret, or selection start when `selected` > 0
  int selected;      // length of the selection
  char typed;
  char separator;
  char group;  // the locale's group separator
  // False for a field of whole numbers: the decimal separator is then refused, but a group
  // separator after digits still passes, since "52." may grow into "52.000".
  bool allowSeparator;
  NumericKey expected;
  const char* after;  // the text the filter leaves (before the edit inserts a passed key)
  int caretAfter;     // -1: not looked at
};

// A decimal separator needs a digit before it, so the filter supplies a 0 where none would stand.
// In "123" with "12" selected a comma replaces the selection and gives "0,3", caret 2, just behind
// the comma. A selection counts as already gone: over "-1" in "-12" a new minus passes, over the
// comma in "1,5" a new comma does.
const KeyCase kKeyCases[] = {
    {"digit", "12", 2, 0, '3', '.', ',', true, NumericKey::Pass, "12", -1},
    {"backspace passes", "12", 2, 0, '\b', '.', ',', true, NumericKey::Pass, "12", -1},
    {"enter passes", "12", 2, 0, '\r', '.', ',', true, NumericKey::Pass, "12", -1},
    {"letter", "12", 2, 0, 'a', '.', ',', true, NumericKey::Refused, "12", -1},
    {"blank", "12", 2, 0, ' ', '.', ',', true, NumericKey::Refused, "12", -1},
    {"plus", "", 0, 0, '+', '.', ',', true, NumericKey::Refused, "", -1},
    {"minus at the start", "12", 0, 0, '-', '.', ',', true, NumericKey::Pass, "12", -1},
    {"minus into empty", "", 0, 0, '-', ',', '.', true, NumericKey::Pass, "", -1},
    {"minus in the middle", "12", 1, 0, '-', '.', ',', true, NumericKey::Refused, "12", -1},
    {"minus at the end", "12", 2, 0, '-', '.', ',', true, NumericKey::Refused, "12", -1},
    {"second minus", "-12", 0, 0, '-', '.', ',', true, NumericKey::Refused, "-12", -1},
    {"minus over a selected sign", "-12", 0, 2, '-', '.', ',', true, NumericKey::Pass, "-12", -1},
    {"minus over a selection not at the start", "512", 1, 2, '-', '.', ',', true,
     NumericKey::Refused, "512", -1},
    {"separator into empty", "", 0, 0, '.', '.', ',', true, NumericKey::Handled, "0.", 2},
    {"comma into empty", "", 0, 0, ',', ',', '.', true, NumericKey::Handled, "0,", 2},
    {"separator after a lone minus", "-", 1, 0, ',', ',', '.', true, NumericKey::Handled, "-0,", 3},
    {"separator without decimals", "", 0, 0, '.', '.', ',', false, NumericKey::Refused, "", -1},
    {"separator without decimals after digits", "12", 2, 0, ',', ',', '.', false,
     NumericKey::Refused, "12", -1},
    {"second separator", "1.5", 3, 0, '.', '.', ',', true, NumericKey::Refused, "1.5", -1},
    {"second comma before the first", "1,5", 0, 0, ',', ',', '.', true, NumericKey::Refused, "1,5",
     -1},
    {"separator over the selected separator", "1,5", 1, 1, ',', ',', '.', true, NumericKey::Pass,
     "1,5", -1},
    {"separator after digits", "12", 2, 0, '.', '.', ',', true, NumericKey::Pass, "12", -1},
    {"separator at the start", "12", 0, 0, '.', '.', ',', true, NumericKey::Handled, "0.12", 2},
    {"separator right after the sign", "-12", 1, 0, ',', ',', '.', true, NumericKey::Handled,
     "-0,12", 3},
    {"separator over a selection from the start", "123", 0, 2, ',', ',', '.', true,
     NumericKey::Handled, "0,3", 2},
    {"separator over the whole text", "1.5", 0, 3, '.', '.', ',', true, NumericKey::Handled, "0.",
     2},
    {"separator over a selection in the middle", "123", 1, 1, '.', '.', ',', true, NumericKey::Pass,
     "123", -1},
    // The locale's group separator after a digit of the whole part may be
    // grouping ("1.000") or meant as the decimal separator ("52.5"): it stays
    // as typed and the whole text decides (PlainTypedNumber).
    {"German point after digits", "52", 2, 0, '.', ',', '.', true, NumericKey::Pass, "52", -1},
    {"English comma after digits", "52", 2, 0, ',', '.', ',', true, NumericKey::Pass, "52", -1},
    {"German point in a whole number", "52", 2, 0, '.', ',', '.', false, NumericKey::Pass, "52",
     -1},
    {"German second group", "1.000", 5, 0, '.', ',', '.', true, NumericKey::Pass, "1.000", -1},
    // Where it cannot be grouping it is the decimal separator, or refused.
    {"German point into empty", "", 0, 0, '.', ',', '.', true, NumericKey::Handled, "0,", 2},
    {"German point after a lone minus", "-", 1, 0, '.', ',', '.', true, NumericKey::Handled, "-0,",
     3},
    {"German point at the start", "12", 0, 0, '.', ',', '.', true, NumericKey::Handled, "0,12", 2},
    {"English comma into empty", "", 0, 0, ',', '.', ',', true, NumericKey::Handled, "0.", 2},
    {"German point after the decimals", "1,5", 3, 0, '.', ',', '.', true, NumericKey::Refused,
     "1,5", -1},
    {"English comma after the decimals", "1.5", 3, 0, ',', '.', ',', true, NumericKey::Refused,
     "1.5", -1},
    {"German point after a point", "1.", 2, 0, '.', ',', '.', true, NumericKey::Refused, "1.", -1},
    {"German point into empty without decimals", "", 0, 0, '.', ',', '.', false,
     NumericKey::Refused, "", -1},
    // The decimal separator after whole groups only, never before a group.
    {"German comma after whole groups", "1.000", 5, 0, ',', ',', '.', true, NumericKey::Pass,
     "1.000", -1},
    {"German comma after a point that is no grouping", "52.5", 4, 0, ',', ',', '.', true,
     NumericKey::Refused, "52.5", -1},
    {"German comma before a group", "1.000", 1, 0, ',', ',', '.', true, NumericKey::Refused,
     "1.000", -1},
    // A locale that groups with a blank: the point is always the decimal separator.
    {"point in a blank-grouping locale", "52", 2, 0, '.', ',', ' ', true, NumericKey::Handled,
     "52,", 3},
    {"point over a selection in a blank-grouping locale", "123", 1, 1, '.', ',', ' ', true,
     NumericKey::Handled, "1,3", 2},
    {"blank after digits in a blank-grouping locale", "52", 2, 0, ' ', ',', ' ', true,
     NumericKey::Pass, "52", -1},
    {"blank into empty in a blank-grouping locale", "", 0, 0, ' ', ',', ' ', true,
     NumericKey::Refused, "", -1},
    {"comma in an apostrophe-grouping locale", "52", 2, 0, ',', '.', '\'', true,
     NumericKey::Handled, "52.", 3},
};

class NumericKeyFilterTest : public ::testing::TestWithParam<KeyCase> {};

// Calls the filter directly, without sending a key event, so a passed key is never inserted and
// the text compared afterwards is what the filter alone left.
TEST_P(NumericKeyFilterTest, FiltersOneKey) {
  const KeyCase& c = GetParam();
  QLineEdit edit;
  // setText moves the caret to the end, so the row's caret or selection has to be set after it.
  edit.setText(QString::fromLatin1(c.text));
  if (c.selected > 0)
    edit.setSelection(c.caret, c.selected);
  else
    edit.setCursorPosition(c.caret);
  EXPECT_EQ(
      FilterNumericKey(edit, QChar(c.typed), QChar(c.separator), QChar(c.group), c.allowSeparator),
      c.expected);
  // Compared for refused keys too: a filter that removed the selection before refusing the minus
  // in "512" would lose the "12" the user had selected.
  EXPECT_EQ(edit.text().toStdString(), c.after);
  // A row with -1 skips this; the others expect the caret behind the separator just written, so
  // that the next digit becomes a decimal.
  if (c.caretAfter >= 0) {
    EXPECT_EQ(edit.cursorPosition(), c.caretAfter);
  }
}

// GoogleTest takes only letters, digits and underscores in these names and refuses duplicates, so
// "minus at the start" becomes minus_at_the_start, and a new row needs a `what` that still differs
// after that.
INSTANTIATE_TEST_SUITE_P(Keys, NumericKeyFilterTest, ::testing::ValuesIn(kKeyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& info) {
                           std::string name;
                           // The cast matters for bytes above 127: where char is signed they would
                           // reach isalnum as negative numbers, for which its behaviour is
                           // undefined.
                           for (const char* p = info.param.what; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// What a typed text is worth: grouping where it groups whole thousands, the
// other separator as the decimal one where it cannot group, else no number.
struct TypedCase {
  const char* text;
  char separator;
  char group;
  // False where only whole numbers count. "52,5" and even "52,0" are then no number, while "52,"
  // with nothing behind the separator still is one.
  bool fraction;
  // The number without its groups and with `separator` as the decimal one, otherwise as typed:
  // trailing zeros and a trailing separator stay, as in "1,00" and "52,". An empty optional means
  // no number.
  std::optional<std::string> plain;
};

// In German notation three digits behind the point make it grouping: "1.000" is 1000, but "1.00"
// is 1,00 and "1234.5" is 1234,5. A second point rules out the decimal reading, so "1.000.00",
// whose last group is short, is no number.
TEST(TypedNumbers, ReadInTheLocalesNotation) {
  const TypedCase cases[] = {
      {"52.5", ',', '.', true, "52,5"},
      {"52,5", ',', '.', true, "52,5"},
      {"1.000", ',', '.', true, "1000"},
      {"1.000", ',', '.', false, "1000"},
      {"1.000,5", ',', '.', true, "1000,5"},
      {"1.000.000", ',', '.', true, "1000000"},
      {"-1.000", ',', '.', true, "-1000"},
      {"-0.5", ',', '.', true, "-0,5"},
      {"1.00", ',', '.', true, "1,00"},
      {"1234.5", ',', '.', true, "1234,5"},
      {"52.", ',', '.', true, "52,"},
      {"52.5", ',', '.', false, std::nullopt},
      // Without decimals only a whole number is one, never 52 or 525.
      {"52,5", ',', '.', false, std::nullopt},
      {"52.5", '.', ',', false, std::nullopt},
      {"52,5", '.', ',', false, std::nullopt},
      // Nor "1.000000" as 1: no digit after the separator at all.
      {"52,0", ',', '.', false, std::nullopt},
      {"1.000000", '.', ',', false, std::nullopt},
      {"52,", ',', '.', false, "52,"},
      {"-3.000", ',', '.', false, "-3000"},
      {"1.2.3", ',', '.', true, std::nullopt},
      {"1.000.00", ',', '.', true, std::nullopt},
      {"12.34,5", ',', '.', true, std::nullopt},
      {"1.000,5.5", ',', '.', true, std::nullopt},
      {"52,5", '.', ',', true, "52.5"},
      {"1,000", '.', ',', true, "1000"},
      {"1,000.5", '.', ',', true, "1000.5"},
      {"52.5", '.', ',', true, "52.5"},
      {"52 5", ',', ' ', true, std::nullopt},
      {"1 000,5", ',', ' ', true, "1000,5"},
      {"52,5", ',', ',', true, "52,5"},  // a locale whose group separator is unknown
      {"", ',', '.', true, std::nullopt},
      {"-", ',', '.', true, std::nullopt},
      {".", ',', '.', true, std::nullopt},
      {"5x", ',', '.', true, std::nullopt},
  };
  for (const TypedCase& c : cases) {
    // The text alone would not tell the rows apart: "52.5" stands here in both notations.
    SCOPED_TRACE(std::string(c.text) + " with '" + c.separator + "' and '" + c.group + "'");
    EXPECT_EQ(PlainTypedNumber(c.text, c.separator, c.group, c.fraction), c.plain);
  }
}

// Why a typed text is refused, for the message that says so.
TEST(TypedNumbers, FaultsOfRefusedTexts) {
  // Rows with no fault are texts to be accepted. With 0 decimals the reason depends on what stands
  // behind the separator: "52.5" is kNotWhole, "1.000000" with only zeros is kHasDecimals. "7.5.0"
  // is kNoNumber whether decimals are allowed or not, and a zero with a minus has a fault of its
  // own.
  const struct {
    const char* text;
    char separator, group;
    int decimals;
    std::optional<NumberFault> fault;
  } cases[] = {
      {"52,5", ',', '.', 2, std::nullopt},
      {"52", ',', '.', 0, std::nullopt},
      {"52,5", ',', '.', 0, NumberFault::kNotWhole},
      {"52.5", ',', '.', 0, NumberFault::kNotWhole},
      {"52.5", '.', ',', 0, NumberFault::kNotWhole},
      {"7.5.0", ',', '.', 2, NumberFault::kNoNumber},
      {"7.5.0", ',', '.', 0, NumberFault::kNoNumber},
      {"-0,00", ',', '.', 2, NumberFault::kNegativeZero},
      {"-0", '.', ',', 0, NumberFault::kNegativeZero},
      {"-0,5", ',', '.', 2, std::nullopt},
      {"1.000000", '.', ',', 0, NumberFault::kHasDecimals},
      {"1,000000", ',', '.', 0, NumberFault::kHasDecimals},
      {"1.000.000", '.', ',', 0, NumberFault::kNoNumber},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " with " + std::to_string(c.decimals) + " decimals");
    EXPECT_EQ(TypedNumberFault(c.text, c.separator, c.group, c.decimals), c.fault);
  }
}

}  // namespace
}  // namespace bremox::widgets
