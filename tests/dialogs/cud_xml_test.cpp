/*
 * Checks the XML form of configuration data: exact output from the writer, then documents given to
 * the reader as strings and as a file. The writer tests need no engine, since hand-built lists
 * carry their own types and sizes. The reader tests load an application, whose items decide how an
 * attribute's text is understood. The expected entries also record where this form differs from
 * the text form, above all in dates, empty values and the reporting of unknown names.
 */
#include "server/dialogs/cud_xml.h"

#include <gtest/gtest.h>

#include <string>

#include "server/kb/store/app_file_state.h"
#include "tests/dialogs/cud_test_lists.h"
#include "tests/support/cud_fixture.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/temp_dir.h"

namespace kq::dialogs {
namespace {

// Lines end in CR LF except after the closing tag, and dates use hyphens. The cells of a text
// array each have their own brackets, so Labels becomes ((a),(b)) while the numbers of Grid share
// one pair.
TEST(CudXmlWriterTest, TheExampleDocumentByteForByte) {
  // A copy, because Labels is added below and the example list is shared with other tests.
  TCudList list = ExampleCudList();
  const std::vector<std::string> labels = {"a", "b"};
  AddCudEntry(list, "Labels", 0, TextArray(1, 2, 5, labels));
  std::string out;
  WriteCudXml("", list, nullptr, out);
  EXPECT_EQ(out,
            "<?xml version=\"1.0\"?>\r\n"
            "<CUD>\r\n"
            "  <ITEM NAME=\"Colour\" VALUE=\"Red\">\r\n"
            "    <PROP NAME=\"Price\" VALUE=\"10\"/>\r\n"
            "  </ITEM>\r\n"
            "  <ITEM NAME=\"Options\" VALUE=\"[A,B]\"/>\r\n"
            "  <ITEM NAME=\"Rush\" VALUE=\"TRUE\"/>\r\n"
            "  <ITEM NAME=\"Qty\" VALUE=\"2.5\"/>\r\n"
            "  <ITEM NAME=\"Delivery\" VALUE=\"2024-03-15\"/>\r\n"
            "  <ITEM NAME=\"Notes\" VALUE=\"\"/>\r\n"
            "  <ITEM NAME=\"Grid\" VALUE=\"(1,3,2,4)\"/>\r\n"
            "  <ITEM NAME=\"Labels\" VALUE=\"((a),(b))\"/>\r\n"
            "</CUD>");
  // An empty list still gives a complete document, and the text of the previous call is replaced.
  WriteCudXml("", TCudList(), nullptr, out);
  EXPECT_EQ(out, "<?xml version=\"1.0\"?>\r\n<CUD>\r\n</CUD>");
}

// CR and LF are written as character references because an XML parser turns raw line breaks in an
// attribute into spaces. The percent sign and the byte 0xB0 go out as numeric references too.
TEST(CudXmlWriterTest, EscapesSuffixesAndQuotedCells) {
  TCudList list;
  AddCudEntry(list, "Options", 0, NamesValue({"R&D", "<x>"}));
  const int32_t colour = AddCudEntry(list, "Colour", 0, TextValue("\"a\"'%\xB0\r\n"));
  AddCudEntry(list.entries[colour - 1].properties, "Price", 1, NumberValue(10));
  AddCudEntry(list.entries[colour - 1].properties, "Price", 2, NumberValue(12));
  // The apostrophe, the brackets and the leading blank each make their cell quoted, with inner
  // apostrophes doubled; plain b stays bare.
  const std::vector<std::string> cells = {"It's", "b", "(c)", " d"};
  AddCudEntry(list, "Row", 0, TextArray(1, 4, 40, cells));
  const std::vector<std::string> one = {"It's"};
  // A single cell of whole text has just the outer brackets and no quotes, even with an apostrophe
  // in it.
  AddCudEntry(list, "Memo", 0, TextArray(1, 1, kCudWholeText, one));
  std::string out;
  WriteCudXml("", list, nullptr, out);
  EXPECT_EQ(out,
            "<?xml version=\"1.0\"?>\r\n<CUD>\r\n"
            "  <ITEM NAME=\"Options\" VALUE=\"[R&amp;D,&lt;x&gt;]\"/>\r\n"
            "  <ITEM NAME=\"Colour\" VALUE=\"&quot;a&quot;&apos;&#37;&#176;&#13;&#10;\">\r\n"
            "    <PROP NAME=\"Price[1]\" VALUE=\"10\"/>\r\n"
            "    <PROP NAME=\"Price[2]\" VALUE=\"12\"/>\r\n"
            "  </ITEM>\r\n"
            // cells that would not read back are quoted [sound form]
            "  <ITEM NAME=\"Row\" VALUE=\"((&apos;It&apos;&apos;s&apos;),(b),(&apos;(c)&apos;),"
            "(&apos; d&apos;))\"/>\r\n"
            "  <ITEM NAME=\"Memo\" VALUE=\"(It&apos;s)\"/>\r\n"
            "</CUD>");
}

// A chosen cell carries its subscript in NAME and its value in brackets, like an array of one.
// Items follow the order of the lines, so Grid[1,2] can stand before the whole Grid. A cell
// outside the array leaves no element behind.
TEST(CudXmlWriterTest, CellsListChoosesArraysAndCells) {
  TCudList list;
  const std::vector<double> cells = {1, 2, 3, 4};
  AddCudEntry(list, "Grid", 0, NumberArray(2, 2, cells));
  struct Case {
    std::vector<std::string> lines;
    const char* items;
  } cases[] = {
      {{"Grid"}, "  <ITEM NAME=\"Grid\" VALUE=\"(1,3,2,4)\"/>\r\n"},
      {{"Grid[2,1]"}, "  <ITEM NAME=\"Grid[2,1]\" VALUE=\"(2)\"/>\r\n"},
      {{"Grid[1,2]", "Grid"},
       "  <ITEM NAME=\"Grid[1,2]\" VALUE=\"(3)\"/>\r\n  <ITEM NAME=\"Grid\" "
       "VALUE=\"(1,3,2,4)\"/>\r\n"},
      {{"Grid[9,9]"}, ""},
  };
  for (const Case& c : cases) {
    std::string out;
    WriteCudXml("", list, &c.lines, out);
    EXPECT_EQ(out, std::string("<?xml version=\"1.0\"?>\r\n<CUD>\r\n") + c.items + "</CUD>")
        << c.lines[0];
  }
}

class CudXmlReaderTest : public ::testing::Test {
 protected:
  testing::LoadedApplication app{testing::CudApplication()};
  tKqinstance& kq() { return app.kq(); }
  const kb::TItemIdList& exposed() { return kb::AppFile(kq()).header.exposedItems; }
};

// Puts the items into a document without line breaks, so the reader is also tried on a layout the
// writer does not produce.
std::string Doc(const std::string& items) {
  return "<?xml version=\"1.0\"?><CUD>" + items + "</CUD>";
}

// Broken XML fails, but a well-formed document with another root reads whole and gives nothing.
// Element and attribute names match in either case. Empty or blank attributes leave the entry
// present with hasValue 0. An impossible date is kept as text and counts as read, whereas the text
// form refuses it; a malformed number such as 1.2.3 fails in both.
TEST_F(CudXmlReaderTest, EdgeCases) {
  struct Row {
    std::string document;
    bool whole;
    const char* entry;
    uint8_t hasValue;
    std::string value;  // text, or value names joined by "|"
    double number;
    std::vector<std::string> texts;
  } rows[] = {
      {"", false, "", 0, "", 0, {}},
      {"<CUD><ITEM", false, "", 0, "", 0, {}},
      {"<OTHER><ITEM NAME=\"Qty\" VALUE=\"1\"/></OTHER>", true, "", 0, "", 0, {}},
      {"<cud><Item Name=\"Qty\" value=\" 2.5 \"/></cud>", true, "Qty", 1, "", 2.5, {}},
      {Doc("<ITEM NAME=\"Options\" VALUE=\"[R&amp;D, B]\"/>"), true, "Options", 1, "R&D|B", 0, {}},
      // references are decoded once, by the parser [sound form]
      {Doc("<ITEM NAME=\"Colour\" VALUE=\"&amp;lt;\"/>"), true, "Colour", 1, "&lt;", 0, {}},
      {Doc("<ITEM NAME=\"Colour\" VALUE=\"  \"/>"), true, "Colour", 0, "", 0, {}},
      {Doc("<ITEM NAME=\"Qty\" VALUE=\"\"/>"), true, "Qty", 0, "", 0, {}},
      {Doc("<ITEM NAME=\"Qty\" VALUE=\"1.2.3\"/>"), false, "Qty", 0, "", 0, {}},
      {Doc("<ITEM NAME=\"Rush\" VALUE=\"maybe\"/>"), true, "Rush", 1, "MAYBE", 0, {}},
      // an empty boolean is no value, not false [sound form]
      {Doc("<ITEM NAME=\"Rush\" VALUE=\"\"/>"), true, "Rush", 0, "", 0, {}},
      {Doc("<ITEM NAME=\"Delivery\" VALUE=\"2024-03-15\"/>"), true, "Delivery", 1, "", 45366, {}},
      // the zero date and an empty date are no value [sound form]
      {Doc("<ITEM NAME=\"Delivery\" VALUE=\"1899-12-30\"/>"), true, "Delivery", 0, "", 0, {}},
      {Doc("<ITEM NAME=\"Delivery\" VALUE=\"\"/>"), true, "Delivery", 0, "", 0, {}},
      // an impossible date stays text, like any non-date [sound form]
      {Doc("<ITEM NAME=\"Delivery\" VALUE=\"2024-02-30\"/>"),
       true,
       "Delivery",
       1,
       "2024-02-30",
       0,
       {}},
      {Doc("<ITEM NAME=\"Delivery\" VALUE=\"15/03/2024\"/>"),
       true,
       "Delivery",
       1,
       "15/03/2024",
       0,
       {}},
      {Doc("<ITEM NAME=\"Row\" VALUE=\"((a),(b),(c))\"/>"), true, "Row", 1, "", 0, {"a", "b", "c"}},
      // quoted cells read back [sound form]
      {Doc("<ITEM NAME=\"Row\" VALUE=\"((&apos;It&apos;&apos;s&apos;),(&apos;(b)&apos;),())\"/>"),
       true,
       "Row",
       1,
       "",
       0,
       {"It's", "(b)", ""}},
      {Doc("<ITEM NAME=\"Memo\" VALUE=\"(It&apos;s)\"/>"), true, "Memo", 1, "", 0, {"It's"}},
      {Doc("<ITEM NAME=\"Colour\" VALUE=\"Red\"><PROP NAME=\"Price\" VALUE=\"9\"/></ITEM>"),
       true,
       "Colour",
       1,
       "Red",
       0,
       {}},
  };
  for (const Row& row : rows) {
    // A new list for each row, so the count at the end of the loop covers the entries of one
    // document.
    TCudList list;
    std::string errorText;
    EXPECT_EQ(ReadCudXml(kq(), list, exposed(), row.document, false, errorText, true), row.whole)
        << row.document;
    // Rows without an entry name expect an empty list, whether the document failed or merely held
    // nothing to read.
    if (!*row.entry) {
      EXPECT_EQ(list.count(), 0) << row.document;
      continue;
    }
    const TCudEntry* e = GetCudEntry(list, row.entry, -1);
    // Stops the test here, because the checks below go through the pointer.
    ASSERT_NE(e, nullptr) << row.document;
    EXPECT_EQ(e->hasValue, row.hasValue) << row.document;
    // Options keeps its result in the value list and leaves the text empty, so the entry's type
    // decides which of the two is compared.
    EXPECT_EQ(e->valueType == cvValues ? ValueNames(*e) : e->text, row.value) << row.document;
    EXPECT_EQ(e->number, row.number) << row.document;
    if (!row.texts.empty()) {
      EXPECT_EQ(e->textCells, row.texts) << row.document;
    }
    EXPECT_EQ(list.count(), 1) << row.document;  // PROP elements are not read
  }
}

TEST_F(CudXmlReaderTest, UnknownNamesAreAppendedAndFilesAreRead) {
  TCudList list;
  // The reader appends to this string, with a comma, and keeps what was there. Hidden is reported
  // like Nope because reading is restricted to exposed items.
  std::string errorText = "Before";
  EXPECT_TRUE(
      ReadCudXml(kq(), list, exposed(),
                 Doc("<ITEM NAME=\"Nope\" VALUE=\"1\"/><ITEM NAME=\"Hidden\" VALUE=\"1\"/>"), false,
                 errorText, true));
  EXPECT_EQ(errorText, "Before,Nope,Hidden");
  testing::TempDir dir;
  // The file starts with a UTF-8 byte order mark, which must not disturb parsing. The two bytes C3
  // A9 arrive as the single byte E9, since the engine's texts hold one byte per character.
  const std::string path =
      dir.Write("c.xml", "\xEF\xBB\xBF" + Doc("<ITEM NAME=\"Colour\" VALUE=\"caf\xC3\xA9\"/>"));
  // Emptied by hand, as the reader would otherwise add to the names collected above.
  errorText.clear();
  // The flag true makes the fourth argument a file path; with false it is the document itself.
  EXPECT_TRUE(ReadCudXml(kq(), list, exposed(), path, true, errorText, true));
  EXPECT_EQ(GetCudEntry(list, "Colour", 0)->text, "caf\xE9");
  // A file that cannot be opened gives false, just as a broken document does.
  EXPECT_FALSE(ReadCudXml(kq(), list, exposed(), dir.File("none.xml"), true, errorText, true));
}

}  // namespace
}  // namespace kq::dialogs
