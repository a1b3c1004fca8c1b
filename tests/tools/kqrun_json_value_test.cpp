// kqrun's JSON: one scalar value read as an automation argument, and call
// results written back as JSON.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/dispatch.h"
#include "platform/variant.h"
#include "tools/kqrun/json_value.h"

namespace kq::kqrun {
namespace {

using namespace kq::platform;

// The type is checked as strictly as the value, because it is chosen from how the number is
// written as well as from its size: 42 becomes an I4, but 1.0 and 1e3 become R8 although they are
// whole.
TEST(KqrunJson, ReadsOneScalarValue) {
  struct Case {
    std::string json;
    VARTYPE vt;
    std::u16string text = {};
    // A double holds every 32-bit integer exactly, so one field can serve all three types without
    // rounding.
    double number = 0;  // I4, R8 and BOOL values
  };
  // The integer rows sit on both sides of the I4 limits: 2147483647 is the last I4 and 2147483648
  // the first R8. Blanks around a value are skipped, as in the rows for the empty string and null.
  const std::vector<Case> cases = {
      {"\"abc\"", VT_BSTR, u"abc"},
      {"  \"\"  ", VT_BSTR, u""},
      {R"("q\"b\\s\/\b\f\n\r\t")", VT_BSTR, u"q\"b\\s/\b\f\n\r\t"},
      {R"("\u00e9\u20AC")", VT_BSTR, u"\u00E9\u20AC"},
      {R"("\ud83d\ude00")", VT_BSTR, u"\U0001F600"},
      {R"("\ud800")", VT_BSTR, u"\xD800"},  // a lone surrogate is still a BSTR
      {"\"caf\xC3\xA9 \xF0\x9F\x98\x80\"", VT_BSTR, u"caf\u00E9 \U0001F600"},
      {"0", VT_I4, {}, 0},
      {"-0", VT_I4, {}, 0},
      {"42", VT_I4, {}, 42},
      {"2147483647", VT_I4, {}, 2147483647.0},
      {"-2147483648", VT_I4, {}, -2147483648.0},
      // Integers wider than 32 bits travel as doubles.
      {"2147483648", VT_R8, {}, 2147483648.0},
      {"-2147483649", VT_R8, {}, -2147483649.0},
      {"123456789012345678901", VT_R8, {}, 123456789012345678901.0},
      {"1.5", VT_R8, {}, 1.5},
      {"1.0", VT_R8, {}, 1.0},
      {"-0.25", VT_R8, {}, -0.25},
      {"1e3", VT_R8, {}, 1000},
      {"2E-2", VT_R8, {}, 0.02},
      {"5e+0", VT_R8, {}, 5},
      {"true", VT_BOOL, {}, 1},
      {"false", VT_BOOL, {}, 0},
      {" null ", VT_EMPTY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Variant v;
    std::string error;
    ASSERT_TRUE(ParseJsonArgument(c.json, v, error)) << error;
    // Has to hold before the switch, whose accessors each read the value as one particular type.
    ASSERT_EQ(v.vt(), c.vt);
    switch (c.vt) {
      case VT_BSTR:
        EXPECT_EQ(v.text(), c.text);
        break;
      case VT_I4:
        EXPECT_EQ(v.int32(), c.number);
        break;
      case VT_R8:
        EXPECT_EQ(v.dbl(), c.number);
        break;
      case VT_BOOL:
        EXPECT_EQ(v.boolean(), c.number != 0);
        break;
      default:
        break;
    }
  }
}

// The message tells where reading stopped. In "01" the 0 is already a complete number and the 1 is
// left over, so the text after the value is blamed; "truex" fails the same way, while "nul" never
// becomes a value at all.
TEST(KqrunJson, RefusesWhatIsNotOneScalarValue) {
  struct Case {
    std::string json;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"", "a value is missing"},
      {"   ", "a value is missing"},
      {"[1]", "arrays and objects cannot be arguments"},
      {"{\"a\": 1}", "arrays and objects cannot be arguments"},
      {"\"abc", "the string has no closing quote"},
      {"\"abc\\", "the string has no closing quote"},
      {R"("a\x")", "unknown escape \\x"},
      {R"("\u12")", "\\u needs four hexadecimal digits"},
      {"\"a\x01\"", "a control character in a string must be escaped"},
      {"\"\xFF\"", "the string is not valid UTF-8"},
      {"\"\xC0\xAF\"", "the string is not valid UTF-8"},
      {"'a'", "not a JSON value"},
      {"abc", "not a JSON value"},
      {"nul", "not a JSON value"},
      {"True", "not a JSON value"},
      {".5", "not a JSON value"},
      {"+1", "not a JSON value"},
      {"-", "a number needs a digit"},
      {"-a", "a number needs a digit"},
      {"1.", "a digit must follow the decimal point"},
      {"1.e5", "a digit must follow the decimal point"},
      {"1e", "a digit must follow the exponent"},
      {"1e+", "a digit must follow the exponent"},
      {"1e999", "the number is out of range"},
      {"-1e999", "the number is out of range"},
      {"01", "unexpected text after the value"},
      {"1 2", "unexpected text after the value"},
      {"\"a\" b", "unexpected text after the value"},
      {"\"a\"\"b\"", "unexpected text after the value"},
      {"truex", "unexpected text after the value"},
      {"null,", "unexpected text after the value"},
      {"0x10", "unexpected text after the value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // Starts as an I4 so that a failed call which cleared the variant, or left a string in it,
    // would show in the type check below.
    Variant v = Variant::FromInt32(7);
    std::string error;
    EXPECT_FALSE(ParseJsonArgument(c.json, v, error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(v.vt(), VT_I4);  // untouched on failure
  }
}

// Adds nothing to its base; it is here to give the tests a dispatch pointer that is not null.
class SomeObject : public DispatchObject {};

// Some values lose their type or content on the way out: infinity and NaN become null, and an
// object becomes a fixed text. Currency counts ten-thousandths, so 125000 is written 12.5 and
// 30000 is written 3, without trailing zeros. A by-reference variant is written as the value it
// points to.
TEST(KqrunJson, WritesValues) {
  // Declared ahead of the cases because the by-reference variants below hold the addresses of
  // target and number.
  Variant target = Variant::FromText(u"by reference");
  int32_t number = 12;
  Ref<IDispatch> object(new SomeObject);
  struct Case {
    Variant value;
    std::string json;
  };
  // Some literals are spelled with care. The lowest int32 is -2147483647 - 1, as 2147483648 alone
  // does not fit an int. The text with a zero character needs its length, 4, or it would end at
  // the zero. The lone surrogates are split into two literals because the b after \xD800 would be
  // read as another hexadecimal digit.
  const std::vector<Case> cases = {
      {Variant(), "null"},
      {Variant::Null(), "null"},
      {Variant::FromInt16(-5), "-5"},
      {Variant::FromInt32(-2147483647 - 1), "-2147483648"},
      {Variant::FromDouble(2.0), "2.0"},  // reads back as a double
      {Variant::FromDouble(0.1), "0.1"},
      {Variant::FromDouble(-1.5e300), "-1.5e+300"},
      {Variant::FromDouble(std::numeric_limits<double>::infinity()), "null"},
      {Variant::FromDouble(std::nan("")), "null"},
      {Variant::FromCurrency(125000), "12.5"},
      {Variant::FromCurrency(-5), "-0.0005"},
      {Variant::FromCurrency(30000), "3"},
      {Variant::FromBool(true), "true"},
      {Variant::FromBool(false), "false"},
      {Variant::FromText(u""), "\"\""},
      {Variant::FromText(u"q\"b\\s/\n\r\t\b\f"), R"("q\"b\\s/\n\r\t\b\f")"},
      {Variant::FromText(std::u16string(u"\x01\x1f\0z", 4)), R"("\u0001\u001f\u0000z")"},
      {Variant::FromText(u"caf\u00E9 \u20AC \U0001F600"),
       "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {Variant::FromText(u"a\xD800"
                         u"b\xDC00"),
       R"("a\ud800b\udc00")"},
      {Variant::FromDispatch(object.get()), "\"<object>\""},
      {Variant::FromDispatch(nullptr), "null"},
      {Variant::RefVariant(&target), "\"by reference\""},
      {Variant::RefInt32(&number), "12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(VariantToJson(c.value), c.json);
  }
}

// Holds only for the types that reading can produce. An Int16 is left out because its text, such
// as -5, reads back as an I4; 3.0 is in because the written ".0" keeps it an R8.
TEST(KqrunJson, WrittenValuesReadBackAsTheSameValue) {
  const std::vector<Variant> values = {
      Variant(),
      Variant::FromInt32(-7),
      Variant::FromDouble(3.0),
      Variant::FromDouble(0.1),
      Variant::FromDouble(-2.5e-300),
      Variant::FromBool(true),
      Variant::FromText(u"tab\there \"quoted\" \x01 caf\u00E9 \U0001F600 \xDBFF"),
  };
  for (const Variant& v : values) {
    const std::string json = VariantToJson(v);
    SCOPED_TRACE(json);
    Variant back;
    std::string error;
    ASSERT_TRUE(ParseJsonArgument(json, back, error)) << error;
    ASSERT_EQ(back.vt(), v.vt());
    // Writing the value again compares every type with one check, with no need for an accessor per
    // type.
    EXPECT_EQ(VariantToJson(back), json);
    // Text is also compared unit by unit, which covers the lone surrogate at its end: it must come
    // back from its escape as the same single unit.
    if (v.vt() == VT_BSTR) {
      EXPECT_EQ(back.text(), v.text());
    }
  }
}

}  // namespace
}  // namespace kq::kqrun
