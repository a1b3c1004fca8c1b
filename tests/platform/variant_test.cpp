#include "platform/variant.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/locale_settings.h"
#include "platform/text_encoding.h"
#include "tests/support/fake_automation.h"

namespace kq::platform {
namespace {

class VariantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = CurrentLocale();
    LocaleSettings loc;
    loc.decimalSeparator = ',';
    loc.thousandSeparator = '.';
    loc.shortDateFormat = "dd/MM/yyyy";
    loc.longTimeFormat = "hh:nn:ss";
    SetCurrentLocale(loc);
  }
  void TearDown() override { SetCurrentLocale(saved_); }
  LocaleSettings saved_;
};

std::string AsText(const Variant& v, uint16_t flags = 0) {
  Variant out;
  EXPECT_EQ(VariantChangeType(out, v, flags, VT_BSTR), S_OK);
  return WideToString(out.text());
}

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
  EXPECT_EQ(out.int32(), 2);
  EXPECT_EQ(VariantChangeType(out, Variant::FromDouble(3.5), 0, VT_I4), S_OK);
  EXPECT_EQ(out.int32(), 4);
  EXPECT_EQ(VariantChangeType(out, Variant::FromDouble(40000), 0, VT_I2), DISP_E_OVERFLOW);
  // Texts parse with the locale's separators and blanks around them.
  EXPECT_EQ(VariantChangeType(out, Variant::FromString(" 1.234,5 "), 0, VT_R8), S_OK);
  EXPECT_DOUBLE_EQ(out.dbl(), 1234.5);
  EXPECT_EQ(VariantChangeType(out, Variant::FromString("12abc"), 0, VT_R8), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(VariantChangeType(out, Variant::FromString(""), 0, VT_R8), DISP_E_TYPEMISMATCH);
  // Booleans are -1 as numbers; texts "True"/"False" in any case, or numbers.
  EXPECT_EQ(VariantChangeType(out, Variant::FromBool(true), 0, VT_R8), S_OK);
  EXPECT_EQ(out.dbl(), -1);
  EXPECT_EQ(VariantChangeType(out, Variant::FromString("fALSE"), 0, VT_BOOL), S_OK);
  EXPECT_FALSE(out.boolean());
  EXPECT_EQ(VariantChangeType(out, Variant::FromString("0,5"), 0, VT_BOOL), S_OK);
  EXPECT_TRUE(out.boolean());
  EXPECT_EQ(VariantChangeType(out, Variant::FromString("maybe"), 0, VT_BOOL), DISP_E_TYPEMISMATCH);
  // Null converts to nothing but itself; empty is 0.
  EXPECT_EQ(VariantChangeType(out, Variant::Null(), 0, VT_R8), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(VariantChangeType(out, Variant(), 0, VT_I4), S_OK);
  EXPECT_EQ(out.int32(), 0);
  // Currency keeps four decimals.
  EXPECT_EQ(VariantChangeType(out, Variant::FromDouble(1.23456), 0, VT_CY), S_OK);
  EXPECT_EQ(out.currency(), 12346);
}

TEST_F(VariantTest, DatesRoundTripThroughText) {
  Variant out;
  ASSERT_EQ(VariantChangeType(out, Variant::FromString("31/12/1999 23:59:58"), 0, VT_DATE), S_OK);
  int y, m, d, h, mi, s;
  ASSERT_TRUE(DecodeOleDate(out.date(), y, m, d, h, mi, s));
  EXPECT_EQ((std::vector<int>{y, m, d, h, mi, s}), (std::vector<int>{1999, 12, 31, 23, 59, 58}));
  EXPECT_EQ(EncodeOleDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeOleDate(1900, 1, 1), 2.0);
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
  ASSERT_EQ(VariantCopyInd(out, Variant::RefVariant(&inner)), S_OK);
  EXPECT_EQ(out.vt(), VT_I4);

  EXPECT_EQ(AssignByRef(Variant::RefText(&text), Variant::FromDouble(1.5)), S_OK);
  EXPECT_EQ(text, u"1,5");
  EXPECT_EQ(AssignByRef(Variant::RefDouble(&number), Variant::FromString("x")),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(number, 4.25);  // unchanged after a failed conversion
  EXPECT_EQ(VariantCopyInd(out, Variant::RefDouble(nullptr)), E_POINTER);
}

TEST_F(VariantTest, ObjectsAreCountedAndConvertThroughTheirDefaultMember) {
  auto record = std::make_shared<testing::FreeRecord>();
  {
    Variant a = Variant::FromDispatch(new testing::FakeAutomationObject(record));
    Variant b = a;  // a second reference
    a.Clear();
    EXPECT_EQ(record->frees, 0);
    EXPECT_EQ(VariantToDispatch(b), b.dispatch());
    // The fake has no default member: converting it is a type mismatch.
    Variant out;
    EXPECT_EQ(VariantChangeType(out, b, 0, VT_R8), DISP_E_TYPEMISMATCH);
  }
  EXPECT_EQ(record->frees, 1);
}

TEST_F(VariantTest, ThrowingConversionsNameTheTypes) {
  try {
    VariantToDouble(Variant::FromString("abc"));
    FAIL();
  } catch (const VariantError& e) {
    EXPECT_STREQ(e.what(), "Could not convert variant of type (String) into type (Double)");
  }
  EXPECT_THROW(VariantToDispatch(Variant::FromInt32(1)), VariantError);
  EXPECT_EQ(VariantToString(Variant::FromBool(false)), "False");
  EXPECT_EQ(VariantToInt32(Variant::FromString("41,5")), 42);
}

}  // namespace
}  // namespace kq::platform
