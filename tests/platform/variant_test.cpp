/*
 * Checks how Variant values convert, copy and hold references, mostly by running tables of inputs
 * against expected values and error codes. Conversions go either through VariantChangeType,
 * wrapped by Change and AsText, which returns a code, or through helpers such as VariantToDouble,
 * which throw VariantError. The two ways differ in places: a Boolean becomes "-1" through the
 * first and "True" through the second. Results depend on the current locale, which the fixture
 * sets before each of its tests and puts back afterwards. Objects that only count their references
 * show whether each holder gave its reference back.
 */
#include "platform/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/dispatch.h"
#include "platform/locale_settings.h"
#include "platform/text_encoding.h"
#include "tests/support/fake_automation.h"

namespace kq::platform {
namespace {

// Gives each test a decimal comma and a thousands point, the reverse of the English separators, so
// that code which ignores the locale shows up: "1.234,5" must read as 1234.5.
class VariantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before the change below, so that TearDown can also undo what a test sets for itself.
    saved_ = CurrentLocale();
    LocaleSettings loc;
    loc.decimalSeparator = ',';
    loc.thousandSeparator = '.';
    loc.shortDateFormat = "dd/MM/yyyy";
    // In these formats nn is the minutes, while MM in the date is the month.
    loc.longTimeFormat = "hh:nn:ss";
    SetCurrentLocale(loc);
  }
  void TearDown() override { SetCurrentLocale(saved_); }
  LocaleSettings saved_;
};

// Uses VariantChangeType so that the flags can be given; without VARIANT_ALPHABOOL a Boolean comes
// out as "-1" or "0".
std::string AsText(const Variant& v, uint16_t flags = 0) {
  Variant out;
  EXPECT_EQ(VariantChangeType(out, v, flags, VT_BSTR), S_OK);
  return WideToString(out.text());
}

// An object whose default member gives a fixed value; it counts its
// references instead of freeing itself, so tests can watch the count.
class ValueObject : public IDispatch {
 public:
  explicit ValueObject(Variant value = Variant()) : value_(std::move(value)) {}
  // The count starts at 0 and reaching 0 again frees nothing, so the object can live on the stack.
  // It must outlive each Variant or Ref that holds it.
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override { return --refs; }
  // No name is known here; the value can be reached through DISPID_VALUE alone.
  HRESULT GetIDsOfNames(const std::u16string*, uint32_t, uint32_t, DISPID* ids) override {
    ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID id, uint32_t, uint16_t flags, DispParams&, Variant* result, ExcepInfo*,
                 uint32_t*) override {
    // The flags are a bit mask, so a call that asks for a property or a method at once is also
    // served.
    if (id != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    // A caller that wants no value passes null for the result.
    if (result) *result = value_;
    return S_OK;
  }
  uint32_t refs = 0;

 private:
  Variant value_;
};

// An interface that is not a dispatch interface.
class PlainUnknown : public IUnknown {
 public:
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override { return --refs; }
  uint32_t refs = 0;
};

// Currency is given as its scaled integer, so 12345 stands for 1.2345. A date whose time is
// midnight is written without a time.
TEST_F(VariantTest, ConvertsToTextByTheWindowsRules) {
  struct Case {
    Variant in;
    uint16_t flags;
    const char* text;
  } cases[] = {
      {Variant(), 0, ""},
      {Variant::FromInt16(-7), 0, "-7"},
      {Variant::FromInt32(123456), 0, "123456"},
      {Variant::FromDouble(2.5), 0, "2,5"},                    // the locale's decimal separator
      {Variant::FromDouble(1.0 / 3), 0, "0,333333333333333"},  // 15 significant digits
      {Variant::FromDouble(1e20), 0, "1E+20"},
      {Variant::FromCurrency(12345), 0, "1,2345"},
      {Variant::FromBool(true), 0, "-1"},
      {Variant::FromBool(false), 0, "0"},
      {Variant::FromBool(true), VARIANT_ALPHABOOL, "True"},
      {Variant::FromDate(EncodeOleDate(2024, 2, 29)), 0, "29/02/2024"},
      {Variant::FromDate(EncodeOleDate(2024, 2, 29, 13, 5, 9)), 0, "29/02/2024 13:05:09"},
  };
  for (const Case& c : cases) EXPECT_EQ(AsText(c.in, c.flags), c.text) << VarTypeName(c.in.vt());
}

TEST_F(VariantTest, ConvertsToNumbersAndBooleans) {
  Variant out;
  // Integers round halves to even; out of range overflows.
  EXPECT_EQ(VariantChangeType(out, Variant::FromDouble(2.5), 0, VT_I4), S_OK);
  // 2.5 lies halfway between 2 and 3 and goes to the even 2, while 3.5 below goes up to 4.
  EXPECT_EQ(out.int32(), 2);
  EXPECT_EQ(VariantChangeType(out, Variant::FromDouble(3.5), 0, VT_I4), S_OK);
  EXPECT_EQ(out.int32(), 4);
  // 40000 would fit 32 bits but is above 32767, the largest 16-bit value.
  EXPECT_EQ(VariantChangeType(out, Variant::FromDouble(40000), 0, VT_I2), DISP_E_OVERFLOW);
  // Texts parse with the locale's separators and blanks around them.
  EXPECT_EQ(VariantChangeType(out, Variant::FromString(" 1.234,5 "), 0, VT_R8), S_OK);
  // The point is dropped as a thousands separator and the comma starts the decimals.
  EXPECT_DOUBLE_EQ(out.dbl(), 1234.5);
  EXPECT_EQ(VariantChangeType(out, Variant::FromString("12abc"), 0, VT_R8), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(VariantChangeType(out, Variant::FromString(""), 0, VT_R8), DISP_E_TYPEMISMATCH);
  // Booleans are -1 as numbers; texts "True"/"False" in any case, or numbers.
  EXPECT_EQ(VariantChangeType(out, Variant::FromBool(true), 0, VT_R8), S_OK);
  EXPECT_EQ(out.dbl(), -1);
  EXPECT_EQ(VariantChangeType(out, Variant::FromString("fALSE"), 0, VT_BOOL), S_OK);
  EXPECT_FALSE(out.boolean());
  EXPECT_EQ(VariantChangeType(out, Variant::FromString("0,5"), 0, VT_BOOL), S_OK);
  // The text is read as a number and any value but zero is true; rounding 0.5 to a whole number
  // first would give 0 and so false.
  EXPECT_TRUE(out.boolean());
  EXPECT_EQ(VariantChangeType(out, Variant::FromString("maybe"), 0, VT_BOOL), DISP_E_TYPEMISMATCH);
  // Null converts to nothing but itself; empty is 0.
  EXPECT_EQ(VariantChangeType(out, Variant::Null(), 0, VT_R8), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(VariantChangeType(out, Variant(), 0, VT_I4), S_OK);
  EXPECT_EQ(out.int32(), 0);
  // Currency keeps four decimals.
  EXPECT_EQ(VariantChangeType(out, Variant::FromDouble(1.23456), 0, VT_CY), S_OK);
  // 1.23456 times 10000 is 12345.6, which rounds to 12346.
  EXPECT_EQ(out.currency(), 12346);
}

TEST_F(VariantTest, DatesRoundTripThroughText) {
  Variant out;
  ASSERT_EQ(VariantChangeType(out, Variant::FromString("31/12/1999 23:59:58"), 0, VT_DATE), S_OK);
  int y, m, d, h, mi, s;
  ASSERT_TRUE(DecodeOleDate(out.date(), y, m, d, h, mi, s));
  EXPECT_EQ((std::vector<int>{y, m, d, h, mi, s}), (std::vector<int>{1999, 12, 31, 23, 59, 58}));
  // Day 0 is 30 December 1899, so 1 January 1900 is day 2.
  EXPECT_EQ(EncodeOleDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeOleDate(1900, 1, 1), 2.0);
  // A day that the month does not have is refused, not carried over into March.
  EXPECT_EQ(VariantChangeType(out, Variant::FromString("30/02/2023"), 0, VT_DATE),
            DISP_E_TYPEMISMATCH);
}

TEST_F(VariantTest, ByReferenceFormsReadAndWriteTheirStorage) {
  double number = 4.25;
  std::u16string text = u"abc";
  Variant inner = Variant::FromInt32(9);
  Variant out;
  ASSERT_EQ(VariantChangeType(out, Variant::RefDouble(&number), 0, VT_BSTR), S_OK);
  EXPECT_EQ(WideToString(out.text()), "4,25");
  // Copying follows the reference: out gets the integer 9 itself and not a pointer to inner.
  ASSERT_EQ(VariantCopyInd(out, Variant::RefVariant(&inner)), S_OK);
  EXPECT_EQ(out.vt(), VT_I4);

  // The storage decides the type, so the number is converted to text, with the locale's comma,
  // before it is written.
  EXPECT_EQ(AssignByRef(Variant::RefText(&text), Variant::FromDouble(1.5)), S_OK);
  EXPECT_EQ(text, u"1,5");
  EXPECT_EQ(AssignByRef(Variant::RefDouble(&number), Variant::FromString("x")),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(number, 4.25);  // unchanged after a failed conversion
  // A reference to nothing is reported by its own code and not taken for an empty value.
  EXPECT_EQ(VariantCopyInd(out, Variant::RefDouble(nullptr)), E_POINTER);
}

TEST_F(VariantTest, ObjectsAreCountedAndConvertThroughTheirDefaultMember) {
  // The record is shared with the object and outlives it, so the number of frees can still be read
  // after the last reference is gone.
  auto record = std::make_shared<testing::FreeRecord>();
  {
    Variant a = Variant::FromDispatch(new testing::FakeAutomationObject(record));
    Variant b = a;  // a second reference
    // Drops one of two references; the object must live on through b.
    a.Clear();
    EXPECT_EQ(record->frees, 0);
    EXPECT_EQ(VariantToDispatch(b), b.dispatch());
    // The fake has no default member: converting it is a type mismatch.
    Variant out;
    EXPECT_EQ(VariantChangeType(out, b, 0, VT_R8), DISP_E_TYPEMISMATCH);
  }
  // Exactly one: 0 would mean a reference was kept, 2 that the object was freed twice.
  EXPECT_EQ(record->frees, 1);
}

TEST_F(VariantTest, ThrowingConversionsNameTheTypes) {
  try {
    VariantToDouble(Variant::FromString("abc"));
    // Reached only if the conversion did not throw.
    FAIL();
  } catch (const VariantError& e) {
    EXPECT_STREQ(e.what(), "Could not convert variant of type (String) into type (Double)");
  }
  EXPECT_THROW(VariantToDispatch(Variant::FromInt32(1)), VariantError);
  // The messages name both types as the variant runtime prints them.
  auto messageOf = [](auto convert) -> std::string {
    try {
      convert();
    } catch (const VariantError& e) {
      return e.what();
    }
    // A conversion that wrongly succeeds gives this text, so the comparison fails with a readable
    // message.
    return "no error";
  };
  PlainUnknown plain;
  EXPECT_EQ(messageOf([] { VariantToDouble(Variant::Null()); }),
            "Could not convert variant of type (Null) into type (Double)");
  EXPECT_EQ(messageOf([&] { VariantToBool(Variant::FromUnknown(&plain)); }),
            "Could not convert variant of type (Unknown) into type (Boolean)");
  // The scaled value 2^62 is an amount of about 4.6E14, far beyond 32 bits.
  EXPECT_EQ(messageOf([] { VariantToInt32(Variant::FromCurrency(int64_t{1} << 62)); }),
            "Overflow while converting variant of type (Currency) into type (Integer)");
  // An array is named as such, while the by-reference bit below leaves no trace in the name.
  EXPECT_EQ(VarTypeName(VT_ARRAY | VT_VARIANT), "Array Variant");
  EXPECT_EQ(VarTypeName(VT_BYREF | VT_I2), "Smallint");
  EXPECT_EQ(VariantToString(Variant::FromBool(false)), "False");
  // 41.5 goes to the even neighbour, 42.
  EXPECT_EQ(VariantToInt32(Variant::FromString("41,5")), 42);
}

// Keeps the code next to the value, so a table loop can check the code first and read the value
// only on success.
struct Outcome {
  HRESULT hr;
  Variant value;
};

Outcome Change(const Variant& in, VARTYPE vt, uint16_t flags = 0) {
  // Each call starts from an empty Variant, so a value left by an earlier conversion cannot pass
  // for a result.
  Outcome o{S_OK, Variant()};
  o.hr = VariantChangeType(o.value, in, flags, vt);
  return o;
}

double Ole(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
  return EncodeOleDate(y, m, d, h, mi, s);
}

// Thousands separators are dropped wherever they stand before the decimals, without a check for
// groups of three, so "2.5" is 25. Blanks are accepted around a number but not inside it, and an
// exponent needs digits on both sides.
TEST_F(VariantTest, TextsReadAsNumbersThroughTheLocale) {
  // Decimal comma, thousands point (the fixture's locale).
  struct Case {
    const char* text;
    HRESULT hr;
    double value;
  } cases[] = {
      {"2.5", S_OK, 25},  // the point is the thousands separator here
      {"1.000.000", S_OK, 1e6},
      {",5", S_OK, 0.5},
      {"5,", S_OK, 5},
      {"-1,5E2", S_OK, -150},
      {"+3", S_OK, 3},
      {"\t7 ", S_OK, 7},
      {"1e-2", S_OK, 0.01},
      {"1,2,3", DISP_E_TYPEMISMATCH, 0},
      {"--1", DISP_E_TYPEMISMATCH, 0},
      {"1e", DISP_E_TYPEMISMATCH, 0},
      {"e1", DISP_E_TYPEMISMATCH, 0},
      {"   ", DISP_E_TYPEMISMATCH, 0},
      {"1 000", DISP_E_TYPEMISMATCH, 0},
      {"1E400", DISP_E_OVERFLOW, 0},  // too large for a double
  };
  for (const Case& c : cases) {
    Outcome o = Change(Variant::FromString(c.text), VT_R8);
    EXPECT_EQ(o.hr, c.hr) << c.text;
    // A failed conversion has no number to compare.
    if (c.hr == S_OK) {
      EXPECT_DOUBLE_EQ(o.value.dbl(), c.value) << c.text;
    }
  }
  // The same texts under the English separators.
  LocaleSettings english;
  // With the separators swapped, "1,5" changes from one and a half to 15. The fixture restores the
  // locale at the end.
  english.decimalSeparator = '.';
  english.thousandSeparator = ',';
  SetCurrentLocale(english);
  EXPECT_DOUBLE_EQ(VariantToDouble(Variant::FromString("1,5")), 15);
  EXPECT_DOUBLE_EQ(VariantToDouble(Variant::FromString("1,234.5")), 1234.5);
  // Numbers are written without thousands separators, though they are accepted when read.
  EXPECT_EQ(VariantToString(Variant::FromDouble(-1234.5)), "-1234.5");
}

// Fifteen digits decide the form: 999999999999999 is written out, and 1E+15, which would need
// sixteen, takes an exponent. 0.1 + 0.2 is slightly more than 0.3 as a double, so its text "0,3"
// reads back as a different number.
TEST_F(VariantTest, NumbersBecomeTextWithFifteenDigitsAndReadBack) {
  struct Case {
    double value;
    const char* text;
    bool readsBack;  // a number of at most 15 digits reads back as itself
  } cases[] = {
      {-0.0, "0", true},  // never a negative zero
      {-1.5, "-1,5", true},
      {0.1 + 0.2, "0,3", false},
      {1e-5, "1E-05", true},
      {1e15, "1E+15", true},
      {999999999999999.0, "999999999999999", true},
      {123456789012345678.0, "1,23456789012346E+17", false},
      {3.14159265358979, "3,14159265358979", true},
  };
  for (const Case& c : cases) {
    std::string text = VariantToString(Variant::FromDouble(c.value));
    EXPECT_EQ(text, c.text);
    if (c.readsBack) {
      // Compared exactly, not within a tolerance. For -0.0 this still holds, because the two zeros
      // compare equal.
      EXPECT_EQ(VariantToDouble(Variant::FromString(text)), c.value) << text;
    }
  }
}

// The range is checked after rounding. 2147483647.5 rounds to 2147483648 and overflows, while
// -2147483648.5 rounds to the even -2147483648 and still fits. The 16-bit limits behave alike:
// 32767.5 fails and -32768.5 passes. Texts and currency follow the same rounding, so "3,5" and a
// scaled 35000 both give 4.
TEST_F(VariantTest, WholeNumbersRoundHalvesToEvenAndOverflow) {
  struct Case {
    Variant in;
    VARTYPE vt;
    HRESULT hr;
    int32_t value;
  } cases[] = {
      {Variant::FromDouble(0.5), VT_I4, S_OK, 0},
      {Variant::FromDouble(1.5), VT_I4, S_OK, 2},
      {Variant::FromDouble(-2.5), VT_I4, S_OK, -2},
      {Variant::FromDouble(-3.5), VT_I4, S_OK, -4},
      {Variant::FromDouble(2.4999), VT_I4, S_OK, 2},
      {Variant::FromDouble(2147483647.4), VT_I4, S_OK, 2147483647},
      {Variant::FromDouble(2147483647.5), VT_I4, DISP_E_OVERFLOW, 0},
      {Variant::FromDouble(-2147483648.5), VT_I4, S_OK, std::numeric_limits<int32_t>::min()},
      {Variant::FromDouble(-2147483648.6), VT_I4, DISP_E_OVERFLOW, 0},
      {Variant::FromDouble(32767.4), VT_I2, S_OK, 32767},
      {Variant::FromDouble(32767.5), VT_I2, DISP_E_OVERFLOW, 0},
      {Variant::FromDouble(-32768.5), VT_I2, S_OK, -32768},
      {Variant::FromDouble(-32768.6), VT_I2, DISP_E_OVERFLOW, 0},
      {Variant::FromDouble(std::numeric_limits<double>::infinity()), VT_I4, DISP_E_OVERFLOW, 0},
      {Variant::FromInt32(40000), VT_I2, DISP_E_OVERFLOW, 0},
      {Variant::FromInt16(-5), VT_I4, S_OK, -5},
      {Variant::FromString("32768"), VT_I2, DISP_E_OVERFLOW, 0},
      {Variant::FromString("-32768"), VT_I2, S_OK, -32768},
      {Variant::FromString("3,5"), VT_I2, S_OK, 4},
      {Variant::FromString("3000000000"), VT_I4, DISP_E_OVERFLOW, 0},
      {Variant::FromBool(true), VT_I2, S_OK, -1},
      {Variant::FromCurrency(25000), VT_I4, S_OK, 2},  // 2.5
      {Variant::FromCurrency(35000), VT_I4, S_OK, 4},
      {Variant::FromCurrency(400000000), VT_I2, DISP_E_OVERFLOW, 0},  // 40000
      {Variant::FromDate(Ole(2024, 1, 1)), VT_I4, S_OK, 45292},
      {Variant::FromDate(Ole(2024, 1, 1)), VT_I2, DISP_E_OVERFLOW, 0},
      {Variant::FromDate(1.5), VT_I4, S_OK, 2},
      {Variant(), VT_I2, S_OK, 0},
  };
  for (const Case& c : cases) {
    Outcome o = Change(c.in, c.vt);
    EXPECT_EQ(o.hr, c.hr) << VarTypeName(c.in.vt()) << " to " << VarTypeName(c.vt) << " "
                          << c.value;
    // After an expected failure there is no result to check.
    if (c.hr != S_OK) continue;
    ASSERT_EQ(o.value.vt(), c.vt);
    // The value is read through the accessor of its own width; both then compare as 32-bit
    // numbers.
    EXPECT_EQ(c.vt == VT_I2 ? o.value.int16() : o.value.int32(), c.value);
  }
  try {
    // Three billion is above 2147483647, so the throwing helper must report an overflow and not a
    // wrong type.
    VariantToInt32(Variant::FromDouble(3e9));
    FAIL();
  } catch (const VariantError& e) {
    EXPECT_STREQ(e.what(),
                 "Overflow while converting variant of type (Double) into type (Integer)");
  }
}

TEST_F(VariantTest, CurrencyIsScaledByTenThousandExactly) {
  // The limits of the scaled integer: 922337203685477.5807 and, one unit further from zero,
  // -922337203685477.5808.
  const int64_t kMax = std::numeric_limits<int64_t>::max();
  const int64_t kMin = std::numeric_limits<int64_t>::min();
  // One unit is 0.0001. "0,00015" is 1.5 units and rounds to the even 2, "0,00005" is half a unit
  // and gives 0, and "0,000051" is just over half and gives 1. The double 1e15 would need 1E19
  // units, more than 64 bits hold.
  struct In {
    Variant in;
    HRESULT hr;
    int64_t scaled;
  } into[] = {
      {Variant::FromDouble(-1.23456), S_OK, -12346},
      {Variant::FromInt32(-7), S_OK, -70000},
      {Variant::FromBool(true), S_OK, -10000},
      {Variant::FromString("1.234,5678"), S_OK, 12345678},
      {Variant::FromString("2,5E1"), S_OK, 250000},
      // The extremes of the type, which a double cannot carry.
      {Variant::FromString("922.337.203.685.477,5807"), S_OK, kMax},
      {Variant::FromString("-922337203685477,5808"), S_OK, kMin},
      {Variant::FromString("922337203685477,5808"), DISP_E_OVERFLOW, 0},
      {Variant::FromString("99999999999999999999"), DISP_E_OVERFLOW, 0},
      // The fifth decimal rounds half to even.
      {Variant::FromString("0,00005"), S_OK, 0},
      {Variant::FromString("0,00015"), S_OK, 2},
      {Variant::FromString("0,000051"), S_OK, 1},
      {Variant::FromString("-0,00025"), S_OK, -2},
      {Variant::FromDouble(1e15), DISP_E_OVERFLOW, 0},
      {Variant::FromString("abc"), DISP_E_TYPEMISMATCH, 0},
  };
  for (const In& c : into) {
    Outcome o = Change(c.in, VT_CY);
    EXPECT_EQ(o.hr, c.hr) << VarTypeName(c.in.vt()) << " " << c.scaled;
    if (c.hr == S_OK) {
      EXPECT_EQ(o.value.currency(), c.scaled);
    }
  }
  // Zeros at the end of the decimals are dropped, so 15000 is "1,5" and 1000000 is "100". The sign
  // has to survive a whole part of zero, as in "-0,0009". The magnitude of kMin does not fit the
  // type, so writing it cannot simply start by negating it.
  struct Out {
    int64_t scaled;
    const char* text;
  } out[] = {
      {kMax, "922337203685477,5807"},
      {kMin, "-922337203685477,5808"},
      {15000, "1,5"},
      {-9, "-0,0009"},
      {1000000, "100"},
      {0, "0"},
  };
  for (const Out& c : out) {
    EXPECT_EQ(VariantToString(Variant::FromCurrency(c.scaled)), c.text);
    // And back again, exactly.
    Outcome o = Change(Variant::FromString(c.text), VT_CY);
    EXPECT_EQ(o.hr, S_OK) << c.text;
    EXPECT_EQ(o.value.currency(), c.scaled) << c.text;
  }
  // As a double the amount is the nearest value and not the exact one, hence the tolerant
  // comparison.
  EXPECT_DOUBLE_EQ(VariantToDouble(Variant::FromCurrency(12345)), 1.2345);
}

// The whole part picks the day and the fraction counts forward from its midnight, also for
// negative dates: -1.25 is day -1, 29/12/1899, plus a quarter of a day, so 06:00 and not 18:00.
TEST_F(VariantTest, DatesShowTheirDateOrTimeByTheShortFormatAndReadBack) {
  struct Case {
    double date;
    const char* text;
  } cases[] = {
      {0, "00:00:00"},  // day 0 shows its time only, midnight too
      {0.5, "12:00:00"},
      {1, "31/12/1899"},  // midnight of any other day shows the date only
      {2, "01/01/1900"},
      {-1.25, "29/12/1899 06:00:00"},  // before the epoch the time still counts forward
      {Ole(2024, 2, 29, 13, 5, 9), "29/02/2024 13:05:09"},
      {2958465, "31/12/9999"},
      {-657434, "01/01/0100"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VariantToString(Variant::FromDate(c.date)), c.text) << c.date;
    // A time without a date reads as a time on day 0, which is why the first two rows also return
    // to their number.
    Outcome back = Change(Variant::FromString(c.text), VT_DATE);
    ASSERT_EQ(back.hr, S_OK) << c.text;
    EXPECT_DOUBLE_EQ(back.value.date(), c.date) << c.text;
  }
  // Beyond 31/12/9999 there is no date text.
  EXPECT_EQ(Change(Variant::FromDate(2958466), VT_BSTR).hr, E_INVALIDARG);
  // One day before 01/01/0100, the earliest date; the throwing helper raises an error where
  // VariantChangeType returns a code.
  EXPECT_THROW(VariantToString(Variant::FromDate(-657435)), VariantError);

  // Starts from the fixture's locale and changes only the two formats.
  LocaleSettings other = CurrentLocale();
  other.shortDateFormat = "d/M/yy";
  other.longTimeFormat = "h:nn";
  SetCurrentLocale(other);
  // Single letters write no leading zero, so March is 3 and seven o'clock is 7, while nn keeps 08.
  // The format names no seconds, so none are shown.
  EXPECT_EQ(VariantToString(Variant::FromDate(Ole(2024, 3, 5, 7, 8))), "5/3/24 7:08");
}

// The format sets the order of day and month, not the separator: hyphens and points are read
// although the format has slashes. A time alone falls on day 0. A lone year, an hour without
// minutes and anything left over after the date are refused.
TEST_F(VariantTest, DateTextsReadInTheOrderOfTheShortFormat) {
  struct Case {
    const char* text;
    HRESULT hr;
    double date;
  } dayFirst[] = {
      {"29-2-2024", S_OK, Ole(2024, 2, 29)},
      {" 5.3.2024 ", S_OK, Ole(2024, 3, 5)},
      {"1/1/29", S_OK, Ole(2029, 1, 1)},  // two-digit years up to 29 are this century
      {"1/1/30", S_OK, Ole(1930, 1, 1)},
      {"13:05", S_OK, Ole(1899, 12, 30, 13, 5)},
      {"1/2/2024 10:30", S_OK, Ole(2024, 2, 1, 10, 30)},
      {"24:00", DISP_E_TYPEMISMATCH, 0},
      {"31/04/2024", DISP_E_TYPEMISMATCH, 0},
      {"29/02/2023", DISP_E_TYPEMISMATCH, 0},
      {"12/31/2024", DISP_E_TYPEMISMATCH, 0},  // month 31
      {"2024", DISP_E_TYPEMISMATCH, 0},
      {"1/2/2024 10", DISP_E_TYPEMISMATCH, 0},
      {"1/2/2024 10:30 x", DISP_E_TYPEMISMATCH, 0},
      {"1/2/2024 x", DISP_E_TYPEMISMATCH, 0},
  };
  for (const Case& c : dayFirst) {
    Outcome o = Change(Variant::FromString(c.text), VT_DATE);
    EXPECT_EQ(o.hr, c.hr) << c.text;
    if (c.hr == S_OK) {
      EXPECT_DOUBLE_EQ(o.value.date(), c.date) << c.text;
    }
  }
  // The text refused above for its month 31 is valid once the month comes first.
  LocaleSettings monthFirst = CurrentLocale();
  monthFirst.shortDateFormat = "MM/dd/yyyy";
  SetCurrentLocale(monthFirst);
  Outcome o = Change(Variant::FromString("12/31/2024"), VT_DATE);
  ASSERT_EQ(o.hr, S_OK);
  EXPECT_EQ(o.value.date(), Ole(2024, 12, 31));
  EXPECT_EQ(VariantToString(o.value), "12/31/2024");
}

TEST_F(VariantTest, DatesAreNumbersOfDays) {
  // A number outside the range of dates is an overflow, unlike a text that is no date, which is a
  // type mismatch.
  EXPECT_EQ(Change(Variant::FromDouble(2958466), VT_DATE).hr, DISP_E_OVERFLOW);
  EXPECT_EQ(Change(Variant::FromDouble(-657435), VT_DATE).hr, DISP_E_OVERFLOW);
  Outcome o = Change(Variant::FromInt32(2), VT_DATE);
  ASSERT_EQ(o.hr, S_OK);
  EXPECT_EQ(o.value.vt(), VT_DATE);
  EXPECT_EQ(VariantToString(o.value), "01/01/1900");
  EXPECT_DOUBLE_EQ(VariantToDouble(Variant::FromDate(-1.25)), -1.25);
  // True is -1 as a number, so it becomes the day before day 0.
  EXPECT_EQ(Change(Variant::FromBool(true), VT_DATE).value.date(), -1);

  int y, m, d, h, mi, s;
  // A time that rounds up to the next midnight belongs to the next day.
  ASSERT_TRUE(DecodeOleDate(1.9999999, y, m, d, h, mi, s));
  // 0.9999999 of a day is 86399.99 seconds, which rounds to a full 86400. The carry must reach the
  // day, or the result would be hour 24 of 31 December.
  EXPECT_EQ((std::vector<int>{y, m, d, h, mi, s}), (std::vector<int>{1900, 1, 1, 0, 0, 0}));
  // NaN is neither below nor above any limit, so a check that only rejects values outside the
  // range would let it pass.
  EXPECT_FALSE(DecodeOleDate(std::nan(""), y, m, d, h, mi, s));
  EXPECT_FALSE(DecodeOleDate(2958466, y, m, d, h, mi, s));
}

// Any number but zero is true, without rounding first: -0.25 and the smallest currency unit,
// 0.0001, both count. An empty text is refused, while an empty Variant is false.
TEST_F(VariantTest, BooleansAreMinusOneAndZero) {
  struct To {
    Variant in;
    HRESULT hr;
    bool value;
  } toBool[] = {
      {Variant::FromString("True"), S_OK, true},
      {Variant::FromString("fALSE"), S_OK, false},
      {Variant::FromString("0"), S_OK, false},
      {Variant::FromString("-1"), S_OK, true},
      {Variant::FromString("2"), S_OK, true},
      {Variant::FromString(""), DISP_E_TYPEMISMATCH, false},
      {Variant::FromString("yes"), DISP_E_TYPEMISMATCH, false},
      {Variant::FromDouble(0.0), S_OK, false},
      {Variant::FromDouble(-0.25), S_OK, true},
      {Variant::FromInt16(0), S_OK, false},
      {Variant::FromInt32(7), S_OK, true},
      {Variant::FromCurrency(1), S_OK, true},
      {Variant(), S_OK, false},
      {Variant::Null(), DISP_E_TYPEMISMATCH, false},
  };
  for (const To& c : toBool) {
    Outcome o = Change(c.in, VT_BOOL);
    EXPECT_EQ(o.hr, c.hr) << VarTypeName(c.in.vt()) << " " << c.value;
    if (c.hr != S_OK) continue;
    EXPECT_EQ(o.value.vt(), VT_BOOL);
    // The stored number is compared, since another non-zero value such as 1 would also pass as
    // true but is not VARIANT_TRUE.
    EXPECT_EQ(o.value.int16(), c.value ? VARIANT_TRUE : VARIANT_FALSE);
  }
  Variant yes = Variant::FromBool(true), no = Variant::FromBool(false);
  EXPECT_EQ(Change(yes, VT_R8).value.dbl(), -1);
  EXPECT_EQ(Change(yes, VT_I4).value.int32(), -1);
  // -1 in units of 0.0001.
  EXPECT_EQ(Change(yes, VT_CY).value.currency(), -10000);
  EXPECT_EQ(Change(no, VT_I2).value.int16(), 0);
  EXPECT_EQ(AsText(yes), "-1");
  EXPECT_EQ(AsText(no), "0");
  EXPECT_EQ(AsText(no, VARIANT_ALPHABOOL), "False");
  EXPECT_TRUE(VariantToBool(Variant::FromString("TRUE")));
  // The throwing helper writes the word without being given a flag, unlike AsText above.
  EXPECT_EQ(VariantToString(yes), "True");
}

TEST_F(VariantTest, EmptyIsZeroAndNullConvertsToNothing) {
  const VARTYPE targets[] = {VT_I2, VT_I4, VT_R8, VT_CY, VT_DATE, VT_BSTR, VT_BOOL};
  for (VARTYPE vt : targets) {
    Outcome fromEmpty = Change(Variant(), vt);
    ASSERT_EQ(fromEmpty.hr, S_OK) << VarTypeName(vt);
    EXPECT_EQ(fromEmpty.value.vt(), vt);
    // The text is checked directly, because an empty text does not convert to a number and the
    // other branch would throw.
    if (vt == VT_BSTR)
      EXPECT_EQ(fromEmpty.value.text(), u"");
    else
      EXPECT_EQ(VariantToDouble(fromEmpty.value), 0) << VarTypeName(vt);
    // Null and error values fail for each of these targets, so they cannot slip through as a zero
    // or an empty text.
    EXPECT_EQ(Change(Variant::Null(), vt).hr, DISP_E_TYPEMISMATCH) << VarTypeName(vt);
    EXPECT_EQ(Change(Variant::FromError(E_FAIL), vt).hr, DISP_E_TYPEMISMATCH) << VarTypeName(vt);
  }
  // Asking for the type a value already has succeeds, even for Null.
  Outcome same = Change(Variant::Null(), VT_NULL);
  EXPECT_EQ(same.hr, S_OK);
  EXPECT_EQ(same.value.vt(), VT_NULL);
  // Empty as the target discards the value, here a text that is no number.
  Outcome cleared = Change(Variant::FromString("x"), VT_EMPTY);
  EXPECT_EQ(cleared.hr, S_OK);
  EXPECT_TRUE(cleared.value.IsEmpty());
  // A target with the by-reference or array bit is no type to convert to, and is told apart from a
  // value that does not fit.
  EXPECT_EQ(Change(Variant::FromInt32(1), VT_I4 | VT_BYREF).hr, DISP_E_BADVARTYPE);
  EXPECT_EQ(Change(Variant::FromInt32(1), VT_I4 | VT_ARRAY).hr, DISP_E_BADVARTYPE);
  // A Variant can hold any type, so this target keeps the integer as it is.
  EXPECT_EQ(Change(Variant::FromInt32(1), VT_VARIANT).value.int32(), 1);
  EXPECT_THROW(VariantToDouble(Variant::Null()), VariantError);
  EXPECT_EQ(VariantToString(Variant()), "");
}

TEST_F(VariantTest, ByReferenceValuesConvertAsTheValuesTheyDesignate) {
  int32_t whole = 7;
  double number = 4.25;
  std::u16string text = u"2,5";
  int16_t flag = VARIANT_TRUE;
  Variant inner = Variant::FromString("3,5");
  ValueObject object(Variant::FromDouble(2.5));
  // Declared after object and so destroyed before it; it holds the one reference expected at the
  // end.
  Ref<IDispatch> held(&object);
  struct Case {
    Variant ref;
    VARTYPE vt;
    const char* text;  // the converted value, as text
  } cases[] = {
      {Variant::RefInt32(&whole), VT_BSTR, "7"},
      {Variant::RefDouble(&number), VT_BSTR, "4,25"},
      {Variant::RefText(&text), VT_R8, "2,5"},
      {Variant::RefBool(&flag), VT_BSTR, "True"},
      {Variant::RefVariant(&inner), VT_I4, "4"},
      {Variant::RefDispatch(&held), VT_BSTR, "2,5"},  // through the default member
  };
  for (const Case& c : cases) {
    // The flag is passed for each row but matters only to the Boolean, which would otherwise read
    // "-1".
    Outcome o = Change(c.ref, c.vt, VARIANT_ALPHABOOL);
    ASSERT_EQ(o.hr, S_OK) << VarTypeName(c.ref.vt());
    EXPECT_EQ(o.value.vt(), c.vt);
    // The result owns its value and no longer depends on the storage it was read from.
    EXPECT_FALSE(o.value.IsByRef());
    EXPECT_EQ(VariantToString(o.value), c.text);
  }
  // Reported before any conversion is tried, although a text could be made from most values.
  EXPECT_EQ(Change(Variant::RefInt32(nullptr), VT_BSTR).hr, E_POINTER);
  Variant nested = Variant::RefInt32(&whole);
  // The outer reference leads to a Variant that is itself a reference, and that second step is not
  // followed.
  EXPECT_TRUE(Failed(Change(Variant::RefVariant(&nested), VT_I4).hr));  // one level only
  // The count is still that of held alone: the table's by-reference entry points at held and adds
  // nothing.
  EXPECT_EQ(object.refs, 1u);  // the conversions kept no reference
}

TEST_F(VariantTest, AssigningThroughAReferenceConvertsToTheStorageType) {
  int32_t whole = 0;
  double number = 0;
  std::u16string text;
  // Neither of the two Boolean values, so the checks below prove that the storage was written.
  int16_t flag = 5;
  EXPECT_EQ(AssignByRef(Variant::RefInt32(&whole), Variant::FromDouble(2.5)), S_OK);
  EXPECT_EQ(whole, 2);
  EXPECT_EQ(AssignByRef(Variant::RefInt32(&whole), Variant::FromString("3,5")), S_OK);
  EXPECT_EQ(whole, 4);
  // The overflow is found before the storage is touched, so it keeps the 4 from the step above.
  EXPECT_EQ(AssignByRef(Variant::RefInt32(&whole), Variant::FromDouble(3e9)), DISP_E_OVERFLOW);
  EXPECT_EQ(whole, 4);  // unchanged
  EXPECT_EQ(AssignByRef(Variant::RefDouble(&number), Variant::FromString("1.234,5")), S_OK);
  EXPECT_EQ(number, 1234.5);
  EXPECT_EQ(AssignByRef(Variant::RefDouble(&number), Variant::FromCurrency(12345)), S_OK);
  EXPECT_DOUBLE_EQ(number, 1.2345);
  EXPECT_EQ(AssignByRef(Variant::RefText(&text), Variant::FromBool(true)), S_OK);
  // Assigning to a text writes the word, where a plain VariantChangeType without flags gives "-1".
  EXPECT_EQ(text, u"True");
  EXPECT_EQ(AssignByRef(Variant::RefText(&text), Variant::FromDate(Ole(2024, 2, 29))), S_OK);
  EXPECT_EQ(text, u"29/02/2024");
  EXPECT_EQ(AssignByRef(Variant::RefBool(&flag), Variant::FromString("True")), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  EXPECT_EQ(AssignByRef(Variant::RefBool(&flag), Variant::FromDouble(0)), S_OK);
  EXPECT_EQ(flag, VARIANT_FALSE);
  // The text is neither a Boolean word nor a number, so the flag keeps its last value.
  EXPECT_EQ(AssignByRef(Variant::RefBool(&flag), Variant::FromString("x")), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(flag, VARIANT_FALSE);
  // Values of the storage's own type, written as they are.
  int32_t same = 0;
  double sameNumber = 0, other = 6.5;
  int16_t sameFlag = 0;
  EXPECT_EQ(AssignByRef(Variant::RefInt32(&same), Variant::FromInt32(-70000)), S_OK);
  EXPECT_EQ(same, -70000);
  EXPECT_EQ(AssignByRef(Variant::RefDouble(&sameNumber), Variant::FromDouble(-0.125)), S_OK);
  EXPECT_EQ(sameNumber, -0.125);
  EXPECT_EQ(AssignByRef(Variant::RefBool(&sameFlag), Variant::FromBool(true)), S_OK);
  EXPECT_EQ(sameFlag, VARIANT_TRUE);
  // Both sides are references; the source is followed and its 6.5 copied.
  EXPECT_EQ(AssignByRef(Variant::RefDouble(&sameNumber), Variant::RefDouble(&other)), S_OK);
  EXPECT_EQ(sameNumber, 6.5);

  // A Variant slot receives the designated value, not the reference.
  Variant slot;
  EXPECT_EQ(AssignByRef(Variant::RefVariant(&slot), Variant::RefInt32(&whole)), S_OK);
  EXPECT_EQ(slot.vt(), VT_I4);
  // whole was left at 4 by the assignments above.
  EXPECT_EQ(slot.int32(), 4);

  // The target has to be a reference; a plain value offers no storage to write to.
  EXPECT_EQ(AssignByRef(Variant::FromInt32(1), Variant::FromInt32(2)), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(AssignByRef(Variant::RefDouble(nullptr), Variant::FromInt32(2)), E_POINTER);
}

// Texts stored as they are, from a value the caller keeps or gives up, and
// through a reference: the storage receives exactly the same UTF-16 text
// (embedded NULs and characters outside Windows-1252 included) and a kept
// value is left as it was.
TEST_F(VariantTest, TextsAndVariantsAreStoredUnchangedWhetherCopiedOrMoved) {
  // The NUL is added as a single character, since a literal with a NUL inside would be cut off
  // there when turned into a string. The last part needs a surrogate pair, so code that works unit
  // by unit is tested too.
  const std::u16string wide = std::u16string(u"A\u20ac\u4e2d") + char16_t(0) + u"\U0001F600z";
  std::u16string text = u"old", source = wide;

  // A named constant can only be copied from; the temporary in the next step may be moved from
  // instead, and both must store the same text.
  const Variant kept = Variant::FromText(wide);
  ASSERT_EQ(AssignByRef(Variant::RefText(&text), kept), S_OK);
  EXPECT_EQ(text, wide);
  EXPECT_EQ(kept.vt(), VT_BSTR);
  EXPECT_EQ(kept.text(), wide);

  text = u"old";
  ASSERT_EQ(AssignByRef(Variant::RefText(&text), Variant::FromText(wide)), S_OK);
  EXPECT_EQ(text, wide);

  text = u"old";
  ASSERT_EQ(AssignByRef(Variant::RefText(&text), Variant::RefText(&source)), S_OK);
  EXPECT_EQ(text, wide);
  EXPECT_EQ(source, wide);  // a referenced value is read, never taken

  // Starts as an integer, so the assignment has to replace the type along with the value.
  Variant slot = Variant::FromInt32(1);
  Variant given = Variant::FromText(wide);
  // given is not looked at again, because its contents after the move are not part of the check.
  ASSERT_EQ(AssignByRef(Variant::RefVariant(&slot), std::move(given)), S_OK);
  EXPECT_EQ(slot.vt(), VT_BSTR);
  EXPECT_EQ(slot.text(), wide);
  ASSERT_EQ(AssignByRef(Variant::RefVariant(&slot), kept), S_OK);
  EXPECT_EQ(slot.text(), wide);
  EXPECT_EQ(kept.text(), wide);

  // Failures leave the storage as it was on either path.
  EXPECT_EQ(AssignByRef(Variant::RefText(nullptr), Variant::FromText(wide)), E_POINTER);
  // The target is a plain text and not a reference, so nothing is stored.
  EXPECT_EQ(AssignByRef(Variant::FromText(u"x"), kept), DISP_E_TYPEMISMATCH);
  int16_t flag = VARIANT_TRUE;
  EXPECT_EQ(AssignByRef(Variant::RefBool(&flag), Variant::FromText(wide)), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(flag, VARIANT_TRUE);
}

TEST_F(VariantTest, DispatchReferencesAreCountedByEveryHolder) {
  // Declared outside the block below, so both outlive every Variant and Ref that counts on them.
  ValueObject first(Variant::FromString("1.234,5")), second;
  {
    Variant a = Variant::FromDispatch(&first);
    EXPECT_EQ(first.refs, 1u);
    Variant b = a;
    EXPECT_EQ(first.refs, 2u);
    Variant c = std::move(a);
    // Moving hands over a's reference: b and c hold the two.
    EXPECT_EQ(first.refs, 2u);
    EXPECT_TRUE(a.IsEmpty());
    b = Variant::FromInt32(1);  // overwriting releases
    EXPECT_EQ(first.refs, 1u);

    Ref<IDispatch> slot;
    EXPECT_EQ(AssignByRef(Variant::RefDispatch(&slot), c), S_OK);
    // The slot takes its own reference beside the one held by c.
    EXPECT_EQ(first.refs, 2u);
    Variant copied;
    EXPECT_EQ(VariantCopyInd(copied, Variant::RefDispatch(&slot)), S_OK);
    EXPECT_EQ(copied.dispatch(), &first);
    // Now held by c, the slot and the copy.
    EXPECT_EQ(first.refs, 3u);
    EXPECT_EQ(AssignByRef(Variant::RefDispatch(&slot), Variant::FromDispatch(&second)), S_OK);
    EXPECT_EQ(first.refs, 2u);  // the slot let go of the first object
    EXPECT_EQ(second.refs, 1u);

    Outcome unknown = Change(c, VT_UNKNOWN);
    ASSERT_EQ(unknown.hr, S_OK);
    // Compared as IUnknown, since asking for the more general interface must lead to the same
    // object.
    EXPECT_EQ(unknown.value.unknown(), static_cast<IUnknown*>(&first));
    EXPECT_EQ(first.refs, 3u);
    Outcome back = Change(unknown.value, VT_DISPATCH);
    ASSERT_EQ(back.hr, S_OK);
    EXPECT_EQ(back.value.dispatch(), &first);
    // The two converted values count one each, beside c and copied.
    EXPECT_EQ(first.refs, 4u);

    // Values convert through the default member, leaving no reference behind.
    EXPECT_EQ(VariantToDouble(c), 1234.5);
    // The default member is a text and is returned as it stands; a text made from the number
    // 1234.5 would have no thousands point.
    EXPECT_EQ(VariantToString(c), "1.234,5");
    // The text is read as 1234.5, which rounds to the even 1234.
    EXPECT_EQ(VariantToInt32(c), 1234);
    EXPECT_EQ(first.refs, 4u);
    // The reference is followed, through a Variant here and through a Ref in the next line, to the
    // object it leads to.
    EXPECT_EQ(VariantToDispatch(Variant::RefVariant(&c)), &first);
    EXPECT_EQ(VariantToDispatch(Variant::RefDispatch(&slot)), &second);
  }
  // Every holder went out of scope with the block, and each gave back what it took.
  EXPECT_EQ(first.refs, 0u);
  EXPECT_EQ(second.refs, 0u);

  PlainUnknown plain;
  {
    Variant u = Variant::FromUnknown(&plain);
    // An object without a dispatch interface fails as such, while a conversion to a number is a
    // type mismatch.
    EXPECT_EQ(Change(u, VT_DISPATCH).hr, E_NOINTERFACE);
    EXPECT_EQ(Change(u, VT_R8).hr, DISP_E_TYPEMISMATCH);
    // Failed conversions must give back any reference they took.
    EXPECT_EQ(plain.refs, 1u);
  }
  EXPECT_EQ(plain.refs, 0u);

  // A Variant may hold a null object. It has no default member to ask, so conversion fails with a
  // code and VariantToDispatch throws instead of returning null.
  Variant none = Variant::FromDispatch(nullptr);
  EXPECT_EQ(Change(none, VT_R8).hr, DISP_E_TYPEMISMATCH);
  EXPECT_THROW(VariantToDispatch(none), VariantError);
  // The same rule through a reference: the slot exists but holds no object.
  Ref<IDispatch> emptySlot;
  EXPECT_THROW(VariantToDispatch(Variant::RefDispatch(&emptySlot)), VariantError);
  EXPECT_EQ(Change(Variant::FromInt32(1), VT_DISPATCH).hr, DISP_E_TYPEMISMATCH);
}

}  // namespace
}  // namespace kq::platform
