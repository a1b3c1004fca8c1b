/*
 * Checks the text helpers for XML requests: decoding entities, looking up attributes, splitting a
 * stop's text and searching a list of names and values. The tests call them directly on short
 * literals, with no server object or loaded application. Only the attribute test goes through the
 * real parser, since the lookup decodes text that the parser has already decoded once.
 */
#include "server/com/xml_requests.h"

#include <gtest/gtest.h>

namespace kq::com {
namespace {

TEST(XmlRequestsTest, DecodesTheSixReferencesOnceAndCopiesTheRest) {
  struct Case {
    const char* in;
    const char* out;
  };
  // "&#37;" is the one numeric reference decoded; "&#38;" stays as written, like the unknown
  // "&am;".
  const Case cases[] = {
      {"a&amp;b", "a&b"},
      {"&lt;&gt;&quot;&apos;&#37;", "<>\"'%"},
      {"&amp;lt;", "&lt;"},  // one pass: the produced "&" starts nothing new
      {"& alone &am; &#38;", "& alone &am; &#38;"},
      {"trailing &", "trailing &"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeXmlEntities(c.in), c.out) << c.in;
}

TEST(XmlRequestsTest, AttributeIsMatchedWithoutCaseDecodedAgainAndTrimmed) {
  platform::XmlDocument doc;
  std::string error;
  // Value and VALUE are distinct names to XML, so both parse; the lookup ignores case and must
  // return the first.
  ASSERT_TRUE(doc.ParseText(
      "<KqKB><ITEM name=\"A\" Value=\"  &amp;lt;b&amp;gt; \" VALUE=\"second\"/></KqKB>", error))
      << error;
  const platform::XmlElement item = doc.TopElements().at(0).Children().at(0);
  EXPECT_EQ(GetXmlAttribute(item, "NAME"), "A");
  // The parser gives "&lt;b&gt;"; the second pass gives "<b>", then trimmed.
  EXPECT_EQ(GetXmlAttribute(item, "value"), "<b>");
  EXPECT_EQ(GetXmlAttribute(item, "MISSING"), "");
}

TEST(XmlRequestsTest, SplitsAStopAtItsFirstColon) {
  struct Case {
    const char* text;
    const char* verb;
    const char* rest;
  };
  const Case cases[] = {
      {"DIALOG: Colour", "DIALOG", "Colour"},
      {" END ", "END", ""},
      {"ERROR: 12: bad: thing", "ERROR", "12: bad: thing"},
      {":", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    // Filled beforehand so that the empty cases prove both outputs are overwritten.
    std::string verb = "x", rest = "y";
    SplitStopText(c.text, verb, rest);
    EXPECT_EQ(verb, c.verb) << c.text;
    EXPECT_EQ(rest, c.rest) << c.text;
  }
}

TEST(XmlRequestsTest, ListFindsTheFirstEntryByNameWithoutCase) {
  NameValueList list;
  list.Add("Colour", "Red");
  list.Add("COLOUR", "Blue");
  list.Add("Formula", "a=b");
  std::string value;
  ASSERT_TRUE(list.Find("colour", value));
  EXPECT_EQ(value, "Red");
  ASSERT_TRUE(list.Find("formula", value));
  EXPECT_EQ(value, "a=b");  // the name ends at the first "="
  // A mere prefix of a stored name must not match.
  EXPECT_FALSE(list.Find("Colo", value));
  // Adding a duplicate keeps both entries, in order and with their own case.
  EXPECT_EQ(list.Entries().at(1), "COLOUR=Blue");
}

}  // namespace
}  // namespace kq::com
