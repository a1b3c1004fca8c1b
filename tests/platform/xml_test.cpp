/*
 * Pins down how XML is parsed into a tree of elements and how its characters become engine text,
 * which holds one Windows-1252 byte per character. Tests parse into an XmlDocument and then read
 * it through TopElements, Children, Attribute and Text. ParseText takes text already in the
 * engine's encoding, while ParseFile and ParseFileBytes first settle the encoding from a byte
 * order mark, the declaration or the bytes themselves. Refused text must return false and leave no
 * elements behind.
 */
#include "platform/xml.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace kq::platform {
namespace {

std::string RootAttribute(XmlDocument& doc, const char* name) {
  std::string value;
  EXPECT_FALSE(doc.TopElements().empty());
  // EXPECT_FALSE lets the function go on after a failure, so the list is tested again before it is
  // indexed; the caller then gets an empty string. The lookup ignores the case of the name.
  if (!doc.TopElements().empty()) doc.TopElements()[0].Attribute(name, value, true);
  return value;
}

TEST(XmlDocumentTest, ElementsAttributesAndTextInDocumentOrder) {
  XmlDocument doc;
  std::string error;
  ASSERT_TRUE(doc.ParseText(
      "<?xml version=\"1.0\"?><Root><ITEM Name=\"a\" VALUE=\"1\"/><x/><item NAME=\"b\"/>"
      "<Note>one<![CDATA[ two]]></Note></Root>",
      error))
      << error;
  const auto tops = doc.TopElements();
  ASSERT_EQ(tops.size(), 1u);
  EXPECT_EQ(tops[0].Name(), "Root");
  EXPECT_EQ(tops[0].Children().size(), 4u);
  // With the flag set ITEM and item both match and x is left out; the matches keep their document
  // order.
  const auto items = tops[0].Children("ITEM", true);
  ASSERT_EQ(items.size(), 2u);
  std::string v;
  EXPECT_TRUE(items[0].Attribute("name", v, true));
  EXPECT_EQ(v, "a");
  EXPECT_FALSE(items[0].Attribute("name", v, false));
  EXPECT_TRUE(items[1].Attribute("NAME", v));
  EXPECT_EQ(v, "b");
  // Character data and the CDATA section after it join into one text, and the blank that opens the
  // section is kept.
  EXPECT_EQ(tops[0].Children("Note")[0].Text(), "one two");
  EXPECT_EQ(items[0].Attributes().size(), 2u);
}

TEST(XmlDocumentTest, EscapesAreDecodedOnceAndLineBreaksKept) {
  struct Case {
    const char* document;
    std::string value;
  } cases[] = {
      {"<r v=\"&amp;lt;\"/>", "&lt;"},
      {"<r v=\"R&amp;D &#176; &apos;&quot;\"/>", "R&D \xB0 '\""},
      // attribute whitespace becomes blanks; written as references it stays
      {"<r v=\"a\r\nb\tc\"/>", "a b c"},
      {"<r v=\"a&#13;&#10;b\"/>", "a\r\nb"},
      // no document type is read: its entity stays unexpanded
      {"<!DOCTYPE r [<!ENTITY e \"boom\">]><r v=\"&e;\"/>", "&e;"},
      // engine text: the declaration does not change how it is read
      {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><r v=\"caf\xE9\"/>", "caf\xE9"},
  };
  for (const Case& c : cases) {
    XmlDocument doc;
    std::string error;
    ASSERT_TRUE(doc.ParseText(c.document, error)) << c.document << ": " << error;
    EXPECT_EQ(RootAttribute(doc, "v"), c.value) << c.document;
  }
  XmlDocument doc;
  std::string error;
  // Element text keeps CR LF as two characters, whereas the same pair in an attribute value above
  // became one blank.
  ASSERT_TRUE(doc.ParseText("<r>a\r\nb</r>", error));
  EXPECT_EQ(doc.TopElements()[0].Text(), "a\r\nb");
}

TEST(XmlDocumentTest, MalformedAndOversizedDocumentsAreRefused) {
  for (const char* bad : {"<r>", "<r a=\"1></r>", "<a></b>", "text only <"}) {
    XmlDocument doc;
    std::string error;
    EXPECT_FALSE(doc.ParseText(bad, error)) << bad;
    EXPECT_FALSE(error.empty());
    // A document that fails partway leaves no partial tree, even where its root element was
    // already opened.
    EXPECT_TRUE(doc.TopElements().empty());
  }
  XmlDocument doc;
  std::string error;
  // The limit counts the whole text: the element alone has 4 characters, but three trailing blanks
  // bring it to 7.
  EXPECT_FALSE(doc.ParseText("<r/>   ", error, 4));
  EXPECT_EQ(error, "XML document too large");
  EXPECT_FALSE(doc.ParseText("", error));  // no element
  EXPECT_TRUE(doc.TopElements().empty());
}

TEST(XmlDocumentTest, FilesFollowTheirMarkOrDeclaration) {
  testing::TempDir dir;
  // The lengths are explicit because the literals contain zero bytes, where a plain C string would
  // end. The element's ten characters make 20 bytes, beside the two-byte mark.
  const std::string utf16le =
      std::string("\xFF\xFE", 2) + std::string("<\0r\0 \0v\0=\0\"\0\xE9\0\"\0/\0>\0", 20);
  const std::string unmarked16be = std::string("\0<\0r\0 \0v\0=\0\"\0\xE9\0\"\0/\0>", 20);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"bom8.xml", "\xEF\xBB\xBF<r v=\"\xC3\xA9\"/>"},
      {"decl8.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r v=\"\xC3\xA9\"/>"},
      {"plain.xml", "<?xml version=\"1.0\"?><r v=\"\xE9\"/>"},
      {"latin.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r v=\"\xE9\"/>"},
      {"bom16.xml", utf16le},
      {"be16.xml", unmarked16be},
  };
  for (const Case& c : cases) {
    XmlDocument doc;
    std::string error;
    ASSERT_TRUE(doc.ParseFile(dir.Write(c.name, c.bytes), error)) << c.name << ": " << error;
    EXPECT_EQ(RootAttribute(doc, "v"), "\xE9") << c.name;
  }
  XmlDocument doc;
  std::string error;
  EXPECT_FALSE(doc.ParseFile(dir.File("missing.xml"), error));
  EXPECT_FALSE(doc.ParseFile(dir.Write("big.xml", "<r/>  "), error, 3));
}

TEST(XmlDocumentTest, Utf8ByDefaultTakesValidUtf8AndFallsBackToWindows1252) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string value;  // engine text
  } cases[] = {
      {"utf-8 under the plain declaration", "<?xml version=\"1.0\"?><r v=\"\xC3\xA9\"/>", "\xE9"},
      {"8-bit under the plain declaration", "<?xml version=\"1.0\"?><r v=\"\xE9\"/>", "\xE9"},
      {"no declaration", "<r v=\"\x80\xC3\xA9\"/>", "\x80\xC3\xA9"},
      {"declared utf-8 but 8-bit", "<?xml version=\"1.0\" encoding=\"utf-8\"?><r v=\"\xE9\"/>",
       "\xE9"},
      {"declared latin", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r v=\"\xC3\xA9\"/>",
       "\xC3\xA9"},
      {"byte order mark", "\xEF\xBB\xBF<r v=\"\xE2\x82\xAC\"/>", "\x80"},
  };
  for (const Case& c : cases) {
    XmlDocument doc;
    std::string error;
    // Validity is judged over the whole input: the lone 80 in the third case rules out UTF-8, so
    // the C3 A9 behind it stays two bytes. A declared ISO-8859-1 wins even over bytes that would
    // be valid UTF-8.
    ASSERT_TRUE(doc.ParseFileBytes(c.bytes, error, kXmlMaxBytes, true)) << c.label << ": " << error;
    EXPECT_EQ(RootAttribute(doc, "v"), c.value) << c.label;
  }
  // Without the flag an undeclared file stays Windows-1252.
  XmlDocument doc;
  std::string error;
  ASSERT_TRUE(doc.ParseFileBytes("<r v=\"\xC3\xA9\"/>", error));
  EXPECT_EQ(RootAttribute(doc, "v"), "\xC3\xA9");
  EXPECT_FALSE(doc.ParseFileBytes("<r/>  ", error, 3, true));
}

}  // namespace
}  // namespace kq::platform
