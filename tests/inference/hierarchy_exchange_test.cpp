// The hierarchy log's exchange forms: the XML, key-per-line and table
// writers byte for byte, and the XML and key-per-line readers with their
// round trips, entity handling, encodings and failures.
#include "server/inference/hierarchy_exchange.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/host_info.h"
#include "platform/text_encoding.h"
#include "platform/variant.h"
#include "server/com/app_loader.h"
#include "server/engine/instance.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/runtime/engine_thread.h"
#include "tests/inference/hierarchy_exchange_support.h"
#include "tests/support/item_table_fixture.h"

namespace kq::inference {
namespace {

using namespace kq::inference::testing;

// AddLoggedProperty returns a position counted from 1, hence the - 1. Fill the returned record
// before adding another to the same entry, as FillLog does, because growing the list may move it.
tLoggedProperty& Record(tHierarchyLogEntry& e, int32_t valueNumber, const std::string& name,
                        uint8_t type) {
  tLoggedProperty& p = e.props[AddLoggedProperty(e, valueNumber, name) - 1];
  p.type = type;
  return p;
}

// Each test gets its own fixture object, so it starts with a freshly loaded application and its
// own log. Tests either fill the log by hand and write it, or read a text into it and compare it
// through ExchangeLogLines.
class HierarchyExchangeTest : public ::testing::Test {
 protected:
  // The load has already run in the constructor of app_. A fatal failure here keeps the test body
  // from running on an application that did not load.
  void SetUp() override { ASSERT_EQ(app_.status(), com::kLoadOk); }
  // The engine thread is stopped while app_ still exists, since members are destroyed after
  // TearDown.
  void TearDown() override { kb::StopEngineThread(kq()); }
  tKqinstance& kq() { return app_.kq(); }
  tHierarchyLog& log() { return GetHierarchyLog(kq()); }

  // Sets the depth directly, so a test can place an entry at any level without entering or leaving
  // levels. An item of 0 leaves the new entry's nodeItem alone. The value types show in the
  // outputs as 0 list, 1 numeric, 2 date and 3 boolean.
  tHierarchyLogEntry& Add(int32_t depth, const std::string& hierarchy, const std::string& node,
                          int32_t item, uint8_t valueType) {
    tHierarchyLogEntry& e = log().entries[AddHierarchyLogEntry(kq()) - 1];
    e.depth = depth;
    e.hierarchyName = hierarchy;
    e.nodeName = node;
    if (item) e.nodeItem = {0, item, 0};
    e.valueType = valueType;
    return e;
  }

  // Bike > Frame, Lights under BikeParts, then the root Pump of Spare.
  void FillLog() {
    // Emptying first lets the failure tests call this once per case and start from the same four
    // entries.
    FreeHierarchyLog(log());
    {
      // The braces end the life of this reference before the next entry is added, which may move
      // the entries.
      tHierarchyLogEntry& bike = Add(0, "BikeParts", "Bike", kXBike, 0);
      // Value number 0 marks a property of the object itself. From 1 on, the record without a name
      // is the value, and named records with the same number are that value's properties.
      tLoggedProperty& weight = Record(bike, 0, "Weight", kLoggedFloat);
      weight.number = 9.5;
      weight.decimals = 2;
      Record(bike, 1, "", kLoggedText).text = "Road";
      Record(bike, 1, "Colour", kLoggedText).text = "R&D <red>";
      Record(bike, 2, "", kLoggedText);  // a value without a name
      // "Far" is in none of the three expected outputs. The unnamed value 2 gives an empty table
      // row and nothing in the XML or line form.
      Record(bike, 1000, "", kLoggedText).text = "Far";
    }
    {
      // One decimal makes the number 54 come out as "54.0".
      tLoggedProperty& size = Record(Add(1, "BikeParts", "Frame", kXFrame, 1), 1, "", kLoggedFloat);
      size.number = 54;
      size.decimals = 1;
    }
    {
      tHierarchyLogEntry& lights = Add(1, "BikeParts", "Lights", kXLights, 3);
      Record(lights, 1, "", kLoggedBool).boolValue = true;
      // This property shares its name with the table's Value column, and its list of one text is
      // written without brackets.
      Record(lights, 1, "Value", kLoggedList).list = {"Yes"};
      Record(lights, 1, "A&B", kLoggedInt).intValue = 7;
    }
    // Pump has no item in the application, and as a second entry at depth 0 it tests where each
    // writer stops.
    Record(Add(0, "Spare", "Pump", 0, 2), 1, "", kLoggedDate).number =
        platform::EncodeOleDate(2024, 3, 7);
  }

  std::string Xml(const std::string& hierarchy) {
    std::string text;
    WriteHierarchyXml(kq(), log(), hierarchy, text);
    return text;
  }
  std::string Lines(const std::string& hierarchy) {
    std::string text;
    WriteHierarchyLines(kq(), log(), hierarchy, text);
    return text;
  }
  std::string Table(const std::string& hierarchy) {
    std::string text;
    WriteHierarchyTable(log(), hierarchy, text);
    return text;
  }
  // The version is asked of the host at run time, so the expected text holds on whatever machine
  // runs the test.
  std::string VersionLine() {
    std::string version;
    platform::GetHostVersionString(false, version);
    return "*Version=" + version + "\r\n*****\r\n";
  }

  kq::testing::LoadedApplication app_{ExchangeApplication()};
};

// Properties of the object come first, then the values with their own properties, then the child
// nodes. Frame and Lights have no base class and so no baseClass attribute at all. No line break
// follows the closing tag.
const char kBikeXml[] =
    "<?xml version=\"1.0\"?>\r\n"
    "<log>\r\n"
    "  <node name=\"Bike\" hierarchy=\"BikeParts\" type=\"list\" baseClass=\"Vehicle\">\r\n"
    "    <prop name=\"Weight\" type=\"float\" value=\"9.50\"/>\r\n"
    "    <value name=\"Road\">\r\n"
    "      <prop name=\"Colour\" type=\"str\" value=\"R&amp;D &lt;red&gt;\"/>\r\n"
    "    </value>\r\n"
    "    <node name=\"Frame\" hierarchy=\"BikeParts\" type=\"numeric\">\r\n"
    "      <value name=\"54.0\">\r\n"
    "      </value>\r\n"
    "    </node>\r\n"
    "    <node name=\"Lights\" hierarchy=\"BikeParts\" type=\"boolean\">\r\n"
    "      <value name=\"TRUE\">\r\n"
    "        <prop name=\"Value\" type=\"list\" value=\"Yes\"/>\r\n"
    "        <prop name=\"A&amp;B\" type=\"int\" value=\"7\"/>\r\n"
    "      </value>\r\n"
    "    </node>\r\n"
    "  </node>\r\n"
    "</log>";

TEST_F(HierarchyExchangeTest, XmlIsWrittenByteForByte) {
  FillLog();
  // Only the subtree of the first entry: the later root is not written.
  EXPECT_EQ(Xml(""), kBikeXml);
  // The first entry already belongs to BikeParts, so naming that hierarchy selects the same
  // subtree as the empty name.
  EXPECT_EQ(Xml("BikeParts"), kBikeXml);
  // With a name, the writer passes over the entries of other hierarchies and starts at Pump.
  EXPECT_EQ(Xml("Spare"),
            "<?xml version=\"1.0\"?>\r\n<log>\r\n"
            "  <node name=\"Pump\" hierarchy=\"Spare\" type=\"date\">\r\n"
            "    <value name=\"2024-03-07\">\r\n"
            "    </value>\r\n"
            "  </node>\r\n"
            "</log>");
  // A hierarchy no entry carries: the first entry is tried and not written.
  EXPECT_EQ(Xml("Nowhere"), "<?xml version=\"1.0\"?>\r\n<log>\r\n</log>");
  // An emptied log still gives a complete document with an empty log element.
  FreeHierarchyLog(log());
  EXPECT_EQ(Xml(""), "<?xml version=\"1.0\"?>\r\n<log>\r\n</log>");
}

TEST_F(HierarchyExchangeTest, XmlEncodesNamesLineBreaksAndTheImportedBaseClass) {
  FreeHierarchyLog(log());
  // Item 0 links to no object, so the base class is the name stored in the entry, as after an
  // import. Value type 7 has no type word and gives an empty attribute.
  tHierarchyLogEntry& e = Add(0, "H\"1", "N<1>", 0, 7);
  e.baseClassName = "Old&Class";
  // Line breaks and tabs have to be written as character references, because an XML parser turns
  // raw ones inside an attribute into blanks.
  Record(e, 0, "P'1", kLoggedText).text = "two\r\nlines\tand 100%";
  EXPECT_EQ(Xml(""),
            "<?xml version=\"1.0\"?>\r\n<log>\r\n"
            "  <node name=\"N&lt;1&gt;\" hierarchy=\"H&quot;1\" type=\"\" "
            "baseClass=\"Old&amp;Class\">\r\n"
            "    <prop name=\"P&apos;1\" type=\"str\" "
            "value=\"two&#13;&#10;lines&#9;and 100&#37;\"/>\r\n"
            "  </node>\r\n"
            "</log>");
}

// Indent is the depth plus one. LineNo is the entry's place in the whole log, so Pump keeps number
// 4 even when Spare is written alone. Weight is missing because this form carries no object-level
// properties.
TEST_F(HierarchyExchangeTest, LineFormIsWrittenByteForByte) {
  FillLog();
  const std::string bike =
      "LineNo=1\r\nIndent=1\r\nHierarchy=BikeParts\r\nBaseClass=Vehicle\r\nName=Bike\r\n"
      "Type=list\r\n1Prop_Value=Road\r\nProp_Type=str,Colour=R&D <red>\r\n*****\r\n"
      "LineNo=2\r\nIndent=2\r\nHierarchy=BikeParts\r\nName=Frame\r\nType=numeric\r\n"
      "1Prop_Value=54.0\r\n*****\r\n"
      "LineNo=3\r\nIndent=2\r\nHierarchy=BikeParts\r\nName=Lights\r\nType=boolean\r\n"
      "1Prop_Value=TRUE\r\nProp_Type=list,Value=Yes\r\nProp_Type=int,A&B=7\r\n*****\r\n";
  const std::string pump =
      "LineNo=4\r\nIndent=1\r\nHierarchy=Spare\r\nName=Pump\r\nType=date\r\n"
      "1Prop_Value=2024-03-07\r\n*****\r\n";
  EXPECT_EQ(Lines(""), VersionLine() + bike + pump);
  EXPECT_EQ(Lines("BikeParts"), VersionLine() + bike);
  EXPECT_EQ(Lines("Spare"), VersionLine() + pump);
  EXPECT_EQ(Lines("Nowhere"), VersionLine());
}

// A row stands for one value, not one entry, so Bike has two rows, the second for its unnamed
// value. Lights shows TRUE, the value's own text, and not the "Yes" of its property. The header is
// the same for each filter, so its columns come from the whole log.
TEST_F(HierarchyExchangeTest, TableIsWrittenByteForByte) {
  FillLog();
  // "Value" of Lights is the Value column; Weight (object level) is in no row.
  const std::string header = "LineNo\tIndent\tName\tValue\tWeight\tColour\tA&B\r\n";
  const std::string bike =
      "1\t1\tBike\tRoad\t\tR&D <red>\t\r\n"
      "1\t1\tBike\t\t\t\t\r\n"
      "2\t2\tFrame\t54.0\t\t\t\r\n"
      "3\t2\tLights\tTRUE\t\t\t7\r\n";
  const std::string pump = "4\t1\tPump\t2024-03-07\t\t\t\r\n";
  EXPECT_EQ(Table(""), header + bike + pump);
  EXPECT_EQ(Table("BikeParts"), header + bike);
  EXPECT_EQ(Table("Spare"), header + pump);
  EXPECT_EQ(Table("Nowhere"), header);
}

TEST(HierarchyExchangeColumnsTest, ColumnsAreFoundTrimmedWithoutRegardToCase) {
  tTableColumns columns;
  AddTableColumn(columns, "Colour", kColumnProperty);
  AddTableColumn(columns, std::string(50, 'x'), kColumnProperty);
  // Positions count from 1, which leaves 0 free to mean that no column has the name.
  EXPECT_EQ(FindTableColumn(columns, "COLOUR "), 1);
  EXPECT_EQ(FindTableColumn(columns, " colour"), 1);
  // The column was added with 50 letters and is found by 40, so the letters after the 40th do not
  // count.
  EXPECT_EQ(FindTableColumn(columns, std::string(40, 'X')), 2);
  EXPECT_EQ(FindTableColumn(columns, "Size"), 0);
  InitTableColumns(columns);
  EXPECT_EQ(FindTableColumn(columns, "Colour"), 0);
  // Two blanks per level.
  EXPECT_EQ(IndentText(3), "      ");
  EXPECT_EQ(IndentText(0), "");
}

// Indexes count from 1. In depths 0, 1, 2, 1, 0 the walk from entry 1 counts the first 1, passes
// over the 2, counts the second 1 and ends at the 0, which gives 2. From entry 2, at depth 1, it
// counts the 2 and ends at the next 1.
TEST_F(HierarchyExchangeTest, ChildrenAreTheEntriesOneLevelDeeper) {
  const struct {
    std::vector<int32_t> depths;
    int32_t index, children;
  } cases[] = {
      {{0, 1, 2, 1, 0}, 1, 2},  // a grandchild is not counted
      {{0, 1, 2, 1, 0}, 2, 1},
      {{0, 1, 2, 1, 0}, 5, 0},  // the last entry
      {{0, 2, 1}, 1, 1},        // a jump of two levels is not a child
      {{1, 0, 1}, 1, 0},        // the walk ends at a shallower entry
      {{0}, 2, 0},              // beyond the log
  };
  for (const auto& c : cases) {
    FreeHierarchyLog(log());
    for (int32_t d : c.depths) Add(d, "H", "N", 0, 0);
    EXPECT_EQ(CountChildEntries(log(), c.index), c.children) << c.index;
  }
}

// The document holds no item ids, so Bike's 100 shows that the reader looked the node up in the
// application by name. For such a node the baseClass attribute is not kept, hence the empty base
// class in the expected line.
TEST_F(HierarchyExchangeTest, XmlComesBackAsItWasWritten) {
  FillLog();
  const std::vector<std::string> before = ExchangeLogLines(log());
  const std::string written = Xml("");
  // The third argument says whether the bytes are those of a file, to be decoded, or already
  // engine text. The fourth asks for the extended reading.
  ASSERT_TRUE(ReadHierarchyXml(kq(), written, false, true));
  // The values of the later root were not written; object-level properties
  // come back as texts, value texts as they were; Bike is an item again.
  EXPECT_EQ(ExchangeLogLines(log()),
            (std::vector<std::string>{
                "0 BikeParts Bike 100  0 Weight#0=9.50 #1=Road Colour#1=R&D <red>",
                "1 BikeParts Frame 101  1 #1=54.0",
                "1 BikeParts Lights 102  3 #1=TRUE Value#1=Yes A&B#1=7",
            }));
  // Weight was logged as a float, but an object-level property is read back as the text "9.50".
  EXPECT_EQ(log().entries[0].props[0].type, kLoggedText);
  // A value of a numeric node becomes a number again, and its decimals are counted from the text:
  // "54.0" has one.
  EXPECT_EQ(log().entries[1].props[0].decimals, 1);
  // The reader goes down through nested nodes and has to leave the log's current level at the top
  // for whoever logs next.
  EXPECT_EQ(log().depth, 0);
  // Without the extended reading a boolean's properties are not read.
  ASSERT_TRUE(ReadHierarchyXml(kq(), written, false, false));
  EXPECT_EQ(ExchangeLogLines(log())[2], "1 BikeParts Lights 102  3 #1=TRUE");
}

// Unlike the XML, this form brings back the later root Pump as well. Weight is lost, since it was
// not written.
TEST_F(HierarchyExchangeTest, LineFormComesBackAsItWasWritten) {
  FillLog();
  const std::string written = Lines("");
  ASSERT_TRUE(ReadHierarchyLines(kq(), written));
  EXPECT_EQ(ExchangeLogLines(log()), (std::vector<std::string>{
                                         "0 BikeParts Bike 100  0 #1=Road Colour#1=R&D <red>",
                                         "1 BikeParts Frame 101  1 #1=54.0",
                                         "1 BikeParts Lights 102  3 #1=TRUE Value#1=Yes A&B#1=7",
                                         "0 Spare Pump 0  2 #1=2024-03-07",
                                     }));
  // The third record of Lights is A&B, whose type comes from the word "int" in its Prop_Type line.
  EXPECT_EQ(log().entries[2].props[2].type, kLoggedInt);
}

// Decoding must be a single pass. "a&amp;lt;b" becomes "a&lt;b"; a second pass would make it "a<b"
// and change text that only looks like an entity. The euro reference shows that the result is in
// Windows-1252, where that sign is the byte 80 in hexadecimal.
TEST_F(HierarchyExchangeTest, EntitiesAreDecodedOnce) {
  const struct {
    const char* attribute;  // as written in the document
    const char* text;       // what the log holds
  } cases[] = {
      {"a&amp;lt;b", "a&lt;b"},  // "&amp;" followed by "lt;" stays "&lt;"
      {"&lt;&gt;&quot;&apos;&amp;", "<>\"'&"},
      {"&#37;&#176;", "%\xB0"},
      {"&amp;#176;", "&#176;"},
      {"&#x20AC;", "\x80"},
      {"  padded  ", "padded"},
  };
  for (const auto& c : cases) {
    // The same text stands in a property and in a value name, so both ways into the log are
    // checked: the property is record 0, the value record 1.
    const std::string document = std::string("<log><node name=\"N\" type=\"list\">") +
                                 "<prop name=\"P\" value=\"" + c.attribute + "\"/>" +
                                 "<value name=\"" + c.attribute + "\"/></node></log>";
    ASSERT_TRUE(ReadHierarchyXml(kq(), document, false, false)) << c.attribute;
    // The fatal checks on the counts protect the indexing that follows.
    ASSERT_EQ(log().count(), 1);
    ASSERT_EQ(log().entries[0].props.size(), 2u);
    EXPECT_EQ(log().entries[0].props[0].text, c.text) << c.attribute;
    EXPECT_EQ(log().entries[0].props[1].text, c.text) << c.attribute;
  }
  // What the writer encodes comes back unchanged.
  FreeHierarchyLog(log());
  // The text itself starts with "&lt;", so the writer must encode its ampersand for the reader to
  // return it unchanged.
  Record(Add(0, "H", "N", 0, 0), 1, "", kLoggedText).text = "&lt; \xB0 100% \"q\"";
  ASSERT_TRUE(ReadHierarchyXml(kq(), Xml(""), false, false));
  EXPECT_EQ(log().entries[0].props[0].text, "&lt; \xB0 100% \"q\"");
}

TEST_F(HierarchyExchangeTest, FilesAreUtf8AndOldEightBitFilesStillRead) {
  const struct {
    const char* label;
    std::string bytes;
  } cases[] = {
      {"utf-8", "<?xml version=\"1.0\"?><log><node name=\"Caf\xC3\xA9\"/></log>"},
      {"windows-1252", "<?xml version=\"1.0\"?><log><node name=\"Caf\xE9\"/></log>"},
      {"marked", "\xEF\xBB\xBF<log><node name=\"Caf\xC3\xA9\"/></log>"},
  };
  for (const auto& c : cases) {
    // Read as a file, the bytes C3 A9 are one UTF-8 character and become the single byte E9. A
    // lone E9 before a quote is not valid UTF-8, so that file is read as Windows-1252. A leading
    // byte order mark is dropped.
    ASSERT_TRUE(ReadHierarchyXml(kq(), c.bytes, true, false)) << c.label;
    ASSERT_EQ(log().count(), 1) << c.label;
    EXPECT_EQ(log().entries[0].nodeName, "Caf\xE9") << c.label;
  }
  // A string is engine text: its bytes are characters.
  ASSERT_TRUE(ReadHierarchyXml(kq(), cases[0].bytes, false, false));
  EXPECT_EQ(log().entries[0].nodeName, "Caf\xC3\xA9");
}

// Nodes count only inside the log element or another node, so "Hidden" is not read. Bike is found
// in the application, so its baseClass is ignored, while the unknown Saddle keeps "Seat". A value
// "someday" that does not have the form of a date becomes today, and the unknown type word
// "anything" gives a list.
TEST_F(HierarchyExchangeTest, XmlNodesAreReadByTheirElementsInAnyCase) {
  const std::string document =
      "<LOG><other><node name=\"Hidden\"/></other>"
      "<NODE NAME=\" Bike \" Hierarchy=\"BikeParts\" TYPE=\" Boolean \" baseclass=\"Ignored\">"
      "<PROP name=\"Weight\" type=\"float\" value=\"9.50\"/>"
      "<Value name=\"yes\"><Prop name=\"Note\" value=\"n\"/></Value>"
      "<node name=\"Saddle\" hierarchy=\"BikeParts\" type=\"date\" baseClass=\"Seat\">"
      "<value name=\"2024-02-29\"/><value name=\"someday\"/></node>"
      "<node name=\"Pump\" type=\"numeric\"><value name=\"12.250\"/><value name=\"-3\"/></node>"
      "</NODE>"
      "<node name=\"Second\" type=\"anything\"><value name=\"x\"/></node></LOG>";
  ASSERT_TRUE(ReadHierarchyXml(kq(), document, false, true));
  // Today's date cannot be written as a constant, so it is formatted here in the canonical form
  // that ExchangeLogLines uses.
  const std::string today = [] {
    tLoggedProperty p;
    p.type = kLoggedDate;
    p.number = platform::Today();
    std::string text;
    FormatLoggedValue(p, true, text);
    return text;
  }();
  EXPECT_EQ(ExchangeLogLines(log()), (std::vector<std::string>{
                                         "0 BikeParts Bike 100  3 Weight#0=9.50 #1=TRUE Note#1=n",
                                         "1 BikeParts Saddle 0 Seat 2 #1=2024-02-29 #2=" + today,
                                         "1  Pump 0  1 #1=12.250 #2=-3",
                                         "0  Second 0  0 #1=x",
                                     }));
}

// Record 0 is the value "v" and record 1 its property Due. The extended reading stores the date as
// text in the short date format, while the plain reading keeps the text of the document.
TEST_F(HierarchyExchangeTest, ExtendedReadingTurnsDatePropertiesIntoShortDates) {
  const std::string document =
      "<log><node name=\"N\" type=\"list\"><value name=\"v\">"
      "<prop name=\"Due\" type=\"date\" value=\"2024-03-07\"/></value></node></log>";
  ASSERT_TRUE(ReadHierarchyXml(kq(), document, false, true));
  EXPECT_EQ(log().entries[0].props[1].text,
            kb::FormatShortDate(platform::EncodeOleDate(2024, 3, 7)));
  ASSERT_TRUE(ReadHierarchyXml(kq(), document, false, false));
  EXPECT_EQ(log().entries[0].props[1].text, "2024-03-07");
}

TEST_F(HierarchyExchangeTest, XmlFailures) {
  std::string deep;
  // The loops run up to and including the limit, so the document has one level too many. The
  // allowed levels are logged before the reading fails, which is the count expected below.
  for (int i = 0; i <= kHierarchyMaxNesting; ++i) deep += "<node name=\"n\">";
  for (int i = 0; i <= kHierarchyMaxNesting; ++i) deep += "</node>";
  const struct {
    const char* label;
    std::string document;
    // Texts that fail before any node is read leave the four entries of FillLog. A failure inside
    // the nodes comes after the old log was dropped, and the entry being read is already counted:
    // the number case fails in its second node and leaves 2.
    bool logKept;   // the log is left as it was
    int32_t count;  // else the entries read before the failure
  } cases[] = {
      {"not well-formed", "<log><node name=\"a\"></log>", true, 0},
      {"empty", "", true, 0},
      {"too large", std::string(kHierarchyTextMaxBytes + 1, ' '), true, 0},
      {"number",
       "<log><node name=\"a\"/><node type=\"numeric\"><value name=\"1,5x\"/></node></log>", false,
       2},
      {"impossible date", "<log><node type=\"date\"><value name=\"2023-02-29\"/></node></log>",
       false, 1},
      {"impossible property date",
       "<log><node><value name=\"v\"><prop type=\"DATE\" "
       "value=\"2024-13-01\"/></value></node></log>",
       false, 1},
      {"too deep", "<log>" + deep + "</log>", false, kHierarchyMaxNesting},
  };
  for (const auto& c : cases) {
    FillLog();
    // The extended reading is on because it is the one that converts date properties, which the
    // impossible property date needs in order to fail.
    EXPECT_FALSE(ReadHierarchyXml(kq(), c.document, false, true)) << c.label;
    EXPECT_EQ(log().count(), c.logKept ? 4 : c.count) << c.label;
    // The level must return to the top even when reading stops deep inside nested nodes.
    EXPECT_EQ(log().depth, 0) << c.label;
  }
  // A document without a log element succeeds and leaves the log alone; of
  // several log elements the last one stands.
  FillLog();
  EXPECT_TRUE(ReadHierarchyXml(kq(), "<other><node name=\"x\"/></other>", false, false));
  EXPECT_EQ(log().count(), 4);
  EXPECT_TRUE(ReadHierarchyXml(kq(), "<log><node name=\"a\"/></log><LOG><node name=\"b\"/></LOG>",
                               false, false));
  // The second log element replaced the first instead of adding to it, so the count is 1.
  ASSERT_EQ(log().count(), 1);
  EXPECT_EQ(log().entries[0].nodeName, "b");
}

TEST_F(HierarchyExchangeTest, LinesAreKnownByTheirKeys) {
  // No base-class or type line, blank padding, a line before the first
  // record, an unknown key and lines ended by LF alone or CR alone.
  const std::string text =
      "  *version=2.1\n"
      "Name=Orphan\n"
      "*****\r"
      "LineNo=1\r\n"
      "Indent=1\r\n"
      "Name=Bike\r\n"
      "  1Prop_Value=Road  \r\n"
      "Prop_Type=str,Colour=Red=ish\r\n"
      "Prop_Type=bool,Lit=yes\r\n"
      "Prop_Type=date,Due=2024-03-07\r\n"
      "Prop_Type=float,Weight=9,5\r\n"
      "Prop_Type=odd,Other=1\r\n"
      "Extra=ignored\r\n"
      "1Prop_Value=Mountain\r\n"
      "Prop_Type=int,Count=-4\r\n"
      "\r\n"
      "LineNo=9\r\n"
      "Indent=3\r\n"
      "Hierarchy=Spare\r\n"
      "BaseClass=Seat\r\n"
      "Name=Pump\r\n"
      "Type=NUMERIC\r\n"
      "1Prop_Value=1.25\r\n";
  // A LineNo line starts a record, so the orphan name before the first one is dropped and the star
  // line between records is not needed. The number itself need not follow on: 9 comes after 1.
  // "Colour=Red=ish" is split at its first equals sign, and "Weight=9,5" stays text. The second
  // value also begins with 1Prop_Value, so that 1 is not the value number.
  ASSERT_TRUE(ReadHierarchyLines(kq(), text));
  EXPECT_EQ(ExchangeLogLines(log()),
            (std::vector<std::string>{
                "0  Bike 100  0 #1=Road Colour#1=Red=ish Lit#1=TRUE Due#1=2024-03-07 "
                "Weight#1=9,5 Other#1=0 #2=Mountain Count#2=-4",
                "2 Spare Pump 0  1 #1=1.25",
            }));
  // No line at all empties the log and succeeds.
  ASSERT_TRUE(ReadHierarchyLines(kq(), ""));
  EXPECT_EQ(log().count(), 0);
}

// In contrast to the XML reader, each failure here drops the earlier log, even for a text that is
// too large. The count includes the record being read: the integer case has started two records
// when "1.5" is refused, so 2 remain.
TEST_F(HierarchyExchangeTest, LineFormFailures) {
  const struct {
    const char* label;
    std::string text;
    int32_t count;  // entries left in the log
  } cases[] = {
      {"no version line", "LineNo=1\r\n*Version=1\r\n", 0},
      {"indent not a number", "*Version=\r\nLineNo=1\r\nIndent=x\r\n", 1},
      {"indent zero", "*Version=\r\nLineNo=1\r\nIndent=0\r\n", 1},
      {"indent too deep", "*Version=\r\nLineNo=1\r\nIndent=100000\r\n", 1},
      {"integer", "*Version=\r\nLineNo=1\r\nLineNo=2\r\nProp_Type=int,N=1.5\r\n", 2},
      {"number", "*Version=\r\nLineNo=1\r\nType=numeric\r\n1Prop_Value=many\r\n", 1},
      {"impossible date", "*Version=\r\nLineNo=1\r\nProp_Type=date,D=2024-02-30\r\n", 1},
      {"too large", std::string(kHierarchyTextMaxBytes + 1, '*'), 0},
  };
  for (const auto& c : cases) {
    FillLog();
    EXPECT_FALSE(ReadHierarchyLines(kq(), c.text)) << c.label;
    EXPECT_EQ(log().count(), c.count) << c.label;
  }
}

TEST(HierarchyExchangeValuesTest, ValueTextReadings) {
  // The words are compared without regard to case but not trimmed, so " true" with a leading blank
  // is false.
  for (const char* yes : {"1", "true", "Yes", "ON"}) EXPECT_TRUE(ParseLoggedBoolean(yes)) << yes;
  for (const char* no : {"0", "", "y", " true"}) EXPECT_FALSE(ParseLoggedBoolean(no)) << no;
  double date = 0;
  ASSERT_TRUE(ParseIsoDate("2024-02-29", date));
  EXPECT_EQ(date, platform::EncodeOleDate(2024, 2, 29));
  EXPECT_FALSE(ParseIsoDate("2023-02-29", date));
  EXPECT_FALSE(ParseIsoDate("2024-00-10", date));
  // Slashes do not have the form of an ISO date, which succeeds with today's date. A text in the
  // right form that names an impossible day, such as 29 February 2023, fails instead.
  ASSERT_TRUE(ParseIsoDate("2024/02/29", date));
  EXPECT_EQ(date, platform::Today());
  double number = 0;
  // The 9 is a value no parse below yields, so the check on the decimals shows that the parser set
  // them.
  uint8_t decimals = 9;
  ASSERT_TRUE(ParseLoggedNumber("-12.250", number, decimals));
  EXPECT_EQ(number, -12.25);
  // Trailing zeros count, so that "-12.250" can be written back with the same digits.
  EXPECT_EQ(decimals, 3);
  ASSERT_TRUE(ParseLoggedNumber("7", number, decimals));
  // A number without a point sets the decimals to 0 and does not leave the 3 of the previous call.
  EXPECT_EQ(decimals, 0);
  EXPECT_FALSE(ParseLoggedNumber("7 kg", number, decimals));
  EXPECT_FALSE(ParseLoggedNumber("", number, decimals));
}

}  // namespace
}  // namespace kq::inference
