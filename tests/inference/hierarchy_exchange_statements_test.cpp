// HIERARCHYTOSTR, HIERARCHYFROMSTR and their file and extended kin: the
// arguments, the errors, the files they write and read, and a log that a
// traversal filled going out to a file and coming back from a procedure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/whole_files.h"
#include "server/com/app_loader.h"
#include "server/commands/hierarchy_statements.h"
#include "server/commands/upcalls.h"
#include "server/dialogs/watchdog.h"
#include "server/engine/instance.h"
#include "server/inference/hierarchy_exchange.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/value_list.h"
#include "server/kb/runtime/engine_thread.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/proc_context.h"
#include "server/proclang/upcalls.h"
#include "tests/inference/hierarchy_exchange_support.h"
#include "tests/support/fake_client.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/statement_test.h"
#include "tests/support/temp_dir.h"

namespace kq::commands {
namespace {

using namespace kq::inference::testing;
using Handler = kq::testing::StatementHandler;

// Links the procedure that the fixture adds to the application with the engine call in the last
// test, which runs it by this number.
constexpr int32_t kExchangeProcedure = 130;

// Gives three log entries in document order: Bike, its child Frame, and the separate root Pump.
// Two of them belong to BikeParts and one to Spare, so a filter on either hierarchy gives text
// different from the whole log.
const char kTwoRoots[] =
    "<log><node name=\"Bike\" hierarchy=\"BikeParts\" type=\"list\">"
    "<value name=\"Road\"><prop name=\"Colour\" value=\"Red\"/></value>"
    "<node name=\"Frame\" hierarchy=\"BikeParts\" type=\"numeric\"><value name=\"54.5\"/></node>"
    "</node><node name=\"Pump\" hierarchy=\"Spare\" type=\"boolean\"><value name=\"TRUE\"/></node>"
    "</log>";

// Each test gets a freshly loaded application whose log already holds the entries of kTwoRoots.
// Tests run a handler with an argument string, then look at the log, the item Memo, a file in the
// temporary folder or the error record.
class HierarchyStatementsTest : public kq::testing::StatementTest {
 protected:
  HierarchyStatementsTest() : app_(Application()) {}
  void SetUp() override {
    ASSERT_EQ(app_.status(), com::kLoadOk);
    ASSERT_TRUE(inference::ReadHierarchyXml(kq(), kTwoRoots, false, true));
  }
  // Runs before the members are destroyed, so the engine thread stops while the application it
  // works on still exists.
  void TearDown() override { kb::StopEngineThread(kq()); }
  tKqinstance& kq() override { return app_.kq(); }
  inference::tHierarchyLog& log() { return inference::GetHierarchyLog(kq()); }

  // The procedure is a full round trip: write the BikeParts entries as XML, empty the log, read
  // the file back, then put the extended line form into Memo. The path is in quotes so that the
  // statements take it as literal text, not as an item name.
  kq::testing::ApplicationWriter Application() {
    kq::testing::ApplicationWriter app = ExchangeApplication();
    const std::string file = "'" + dir_.File("bike.xml") + "'";
    kq::testing::AddCommandProcedure(app, kExchangeProcedure, "Exchange",
                                     "@HIERARCHYTOFILE " + file + ", XML, BikeParts\r\n" +
                                         "@CLEAR HIERARCHY\r\n" + "@HIERARCHYFROMFILEEXT " + file +
                                         ", XML\r\n" + "@HIERARCHYTOSTREXT Memo, TXT\r\n");
    return app;
  }

  // Expected text comes from the same writer for each form, so comparisons with it check how the
  // arguments choose format, extension and hierarchy. The layout itself is pinned by the literal
  // strings in the tests.
  std::string Written(bool xml, bool extended, const std::string& hierarchy) {
    return inference::HierarchyLogText(kq(), xml, extended, hierarchy);
  }

  // Must stay declared before app_: members are initialised in declaration order, and
  // Application() already asks dir_ for a path while app_ is being built.
  kq::testing::TempDir dir_;
  kq::testing::LoadedApplication app_;
};

TEST_F(HierarchyStatementsTest, ToStrWritesTheChosenFormOfTheChosenHierarchy) {
  // Lets the third argument be tried in two ways: BikeParts is the hierarchy's own name, while
  // Pick is an item whose value, Spare, names the hierarchy.
  kb::SetValueFromText(kq(), Ref("Pick"), "Spare", true);
  const struct {
    Handler handler;
    const char* arguments;
    bool xml, extended;
    const char* hierarchy;
  } cases[] = {
      {HierarchyToStr, "Memo", true, false, ""},
      {HierarchyToStr, " Memo , xml ", true, false, ""},
      {HierarchyToStrExt, "Memo", true, true, ""},  // the flag does not touch XML
      {HierarchyToStr, "Memo, txt ", false, false, ""},
      {HierarchyToStrExt, "Memo, TXT", false, true, ""},
      {HierarchyToStr, "Memo, XML, BikeParts", true, false, "BikeParts"},
      {HierarchyToStrExt, "Memo, TXT, Pick", false, true, "Spare"},
      {HierarchyToStr, "Memo, TXT, Pick", false, false, "Spare"},
  };
  for (const auto& c : cases) {
    // Emptied for each row, so text left by the row before cannot satisfy the comparison.
    kb::SetValueFromText(kq(), Ref("Memo"), "", true);
    ASSERT_TRUE(RunInCommand(c.handler, c.arguments)) << c.arguments << ": " << error_.message;
    EXPECT_EQ(Text("Memo"), Written(c.xml, c.extended, c.hierarchy)) << c.arguments;
  }
  // The string form ends at the closing element.
  ASSERT_TRUE(RunInCommand(HierarchyToStr, "Memo, XML, Pick"));
  EXPECT_EQ(Text("Memo"),
            "<?xml version=\"1.0\"?>\r\n<log>\r\n"
            "  <node name=\"Pump\" hierarchy=\"Spare\" type=\"boolean\">\r\n"
            "    <value name=\"TRUE\">\r\n    </value>\r\n  </node>\r\n</log>");
}

TEST_F(HierarchyStatementsTest, ErrorsOfTheStatements) {
  // The place is the argument that the error record must point at. Frame appears twice because the
  // error depends on its position: 241 as the target of the text, 201 as the hierarchy.
  const struct {
    Handler handler;
    const char* arguments;
    int32_t error;
    const char* place;
  } cases[] = {
      {HierarchyToStr, "Nothing", 199, "Nothing"},
      {HierarchyToStr, "Frame, XML", 241, "Frame"},
      {HierarchyToStr, "Memo, JSON", 198, "JSON"},
      {HierarchyToStr, "Memo, XML, Nothing", 199, "Nothing"},
      {HierarchyToStr, "Memo, XML, Frame", 201, "Frame"},
      {HierarchyToFile, "Nothing", 199, "Nothing"},
      {HierarchyFromStr, "Nothing, XML", 199, "Nothing"},
  };
  for (const auto& c : cases) {
    // Taken anew for each row, because a statement that fails must leave the log as it found it.
    const std::vector<std::string> before = ExchangeLogLines(log());
    EXPECT_FALSE(RunInCommand(c.handler, c.arguments)) << c.arguments;
    EXPECT_EQ(error_.errorNumber, c.error) << c.arguments << ": " << error_.message;
    if (*c.place) {
      EXPECT_EQ(Place(), c.place) << c.arguments;
    }
    EXPECT_EQ(ExchangeLogLines(log()), before) << c.arguments;
  }
}

TEST_F(HierarchyStatementsTest, FilesAreReplacedAndWriteFailuresReported) {
  // The old content is longer than the log's text, so writing over it without truncating would
  // leave a tail of x characters and break the equality below.
  const std::string file = dir_.Write("out.xml", std::string(5000, 'x'));
  ASSERT_TRUE(RunInCommand(HierarchyToFile, "'" + file + "'")) << error_.message;
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(file, bytes));
  // The file form adds a line end after the text, which the string form does not have.
  EXPECT_EQ(bytes, Written(true, false, "") + "\r\n");
  ASSERT_TRUE(RunInCommand(HierarchyToFileExt, "'" + file + "', TXT, BikeParts")) << error_.message;
  ASSERT_TRUE(platform::ReadWholeFile(file, bytes));
  EXPECT_EQ(bytes, Written(false, true, "BikeParts") + "\r\n");
  // A folder that does not exist: the file cannot be created.
  const std::string missing = dir_.File("none/out.xml");
  // Neither error names a place of its own: each keeps the whole command.
  EXPECT_FALSE(RunInCommand(HierarchyToFile, "'" + missing + "'"));
  EXPECT_EQ(error_.errorNumber, 172);
  EXPECT_EQ(error_.message, "Cannot open file : " + missing + " (no such file or directory)");
  EXPECT_EQ(Place(), "@X '" + missing + "'");
  // Created, but the device takes nothing.
  EXPECT_FALSE(RunInCommand(HierarchyToFile, "'/dev/full', XML"));
  // /dev/full is a Linux device that opens normally but refuses every write for lack of space, so
  // the failure comes after the open and gives 251 instead of 172.
  EXPECT_EQ(error_.errorNumber, 251);
  EXPECT_EQ(error_.message, "File write error : /dev/full (no space left on device)");
  EXPECT_EQ(Place(), "@X '/dev/full', XML");
}

TEST_F(HierarchyStatementsTest, FromStrReadsOnlyTheFormsItMay) {
  const std::vector<std::string> xmlLog = ExchangeLogLines(log());
  // Memo holds all three entries in the extended line form and Pick only the Spare entry as XML,
  // so the count after a read tells which source was used.
  kb::SetValueFromText(kq(), Ref("Memo"), Written(false, true, ""), true);
  kb::SetValueFromText(kq(), Ref("Pick"), Written(true, false, "Spare"), true);
  // The line form only through the extended statements; no format, or
  // another word: nothing is read. No error record in any case.
  for (const char* arguments : {"Memo, TXT", "Memo", "Memo, CSV", "Memo,"}) {
    EXPECT_FALSE(RunInCommand(HierarchyFromStr, arguments)) << arguments;
    EXPECT_FALSE(error_.isSet) << arguments;
    EXPECT_EQ(ExchangeLogLines(log()), xmlLog) << arguments;
  }
  ASSERT_TRUE(RunInCommand(HierarchyFromStrExt, "Memo, txt, anything after"));
  ASSERT_EQ(log().count(), 3);
  EXPECT_EQ(log().entries[2].nodeName, "Pump");
  ASSERT_TRUE(RunInCommand(HierarchyFromStr, "Pick, XML"));
  // One entry, not four: a read replaces the log instead of adding to it.
  ASSERT_EQ(log().count(), 1);
  EXPECT_EQ(log().entries[0].nodeName, "Pump");
  // A document that is not XML: false, no error record, the log unchanged.
  EXPECT_FALSE(RunInCommand(HierarchyFromStr, "'<log><node>', XML"));
  EXPECT_FALSE(error_.isSet);
  EXPECT_EQ(log().count(), 1);
  // A file that cannot be read.
  EXPECT_FALSE(RunInCommand(HierarchyFromFile, "'" + dir_.File("missing.xml") + "', XML"));
  EXPECT_FALSE(error_.isSet);
  EXPECT_EQ(log().count(), 1);
}

TEST_F(HierarchyStatementsTest, XmlFilesAreUtf8) {
  // Engine text holds the accented letter as the single byte E9. In the XML file it must become
  // the two UTF-8 bytes C3 A9, and reading must turn it back into E9.
  ASSERT_TRUE(RunInCommand(HierarchyFromStr, "'<log><node name=\"Caf\xE9\"/></log>', XML"));
  const std::string file = dir_.File("cafe.xml");
  ASSERT_TRUE(RunInCommand(HierarchyToFile, "'" + file + "'"));
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(file, bytes));
  EXPECT_NE(bytes.find("name=\"Caf\xC3\xA9\""), std::string::npos) << bytes;
  // An empty document is a valid read that leaves no entries, so the node found after the next
  // read can only come from the file.
  ASSERT_TRUE(RunInCommand(HierarchyFromStr, "'<log/>', XML"));
  EXPECT_EQ(log().count(), 0);
  ASSERT_TRUE(RunInCommand(HierarchyFromFile, "'" + file + "', XML"));
  ASSERT_EQ(log().count(), 1);
  EXPECT_EQ(log().entries[0].nodeName, "Caf\xE9");
  // The line form goes out and comes back as engine text.
  const std::string lines = dir_.File("cafe.txt");
  ASSERT_TRUE(RunInCommand(HierarchyToFileExt, "'" + lines + "', TXT"));
  ASSERT_TRUE(platform::ReadWholeFile(lines, bytes));
  EXPECT_NE(bytes.find("Name=Caf\xE9\r\n"), std::string::npos) << bytes;
  ASSERT_TRUE(RunInCommand(HierarchyFromFileExt, "'" + lines + "', TXT"));
  ASSERT_EQ(log().count(), 1);
  EXPECT_EQ(log().entries[0].nodeName, "Caf\xE9");
}

TEST_F(HierarchyStatementsTest, ATraversedHierarchyGoesToAFileAndComesBack) {
  kb::TValueList road;
  road.mode = kb::kValueListNames;
  kb::AddToValueList(road, 0, "Road", 0);
  kb::AssignUSCValues(kq(), Ref("Bike"), road, true);
  kb::SetNumericValue(kq(), Ref("Frame"), true, false, 54.5);
  // Drops the entries loaded by SetUp, so that the log holds only what the traversal adds.
  inference::FreeHierarchyLogEntries(kq());
  // Starts at a value other than success, so the check for 0 fails if the traversal never sets it.
  int16_t status = -1;
  kq::testing::PassOutcome pass = kq::testing::RunOnEngine(kq(), [&](tKqinstance& k) {
    dialogs::ResetWatchdogTimer(k);
    status = inference::RunHierarchy(k, {0, kXBikeParts, 0}, nullptr);
  });
  ASSERT_EQ(status, 0);
  const std::vector<std::string> traversed = ExchangeLogLines(log());
  ASSERT_EQ(traversed.size(), 3u) << ::testing::PrintToString(traversed);
  // rfind with position 0 can match only at the start, so this tests a prefix and leaves the rest
  // of the line open.
  EXPECT_EQ(traversed[0].rfind("0 BikeParts Bike 100  0 Weight#0=9.50 #1=Road", 0), 0u)
      << traversed[0];

  pass = kq::testing::RunOnEngine(kq(), [&](tKqinstance& k) {
    proclang::tProcContext context;
    proclang::InitProcContext(context, {}, proclang::kPlainCallEvent, nullptr);
    status = RunProcedureByNode(k, {0, kExchangeProcedure, 0}, nullptr, context);
  });
  ASSERT_EQ(status, 0) << ::testing::PrintToString(pass.stops);
  // The procedure clears the log between writing and reading, so equal lines mean that the entries
  // survived the trip through the file.
  EXPECT_EQ(ExchangeLogLines(log()), traversed);
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(dir_.File("bike.xml"), bytes));
  EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\"?>\r\n<log>\r\n", 0), 0u);
  // Eight characters are the six of the closing tag and the two of the line end.
  EXPECT_EQ(bytes.substr(bytes.size() - 8), "</log>\r\n");
  // In XML the markup characters are escaped and the accented letter is UTF-8. The line form in
  // Memo, written from the log after it was read back, has the same value unescaped and with the
  // single byte E9.
  EXPECT_NE(bytes.find("value=\"R&amp;D &lt;red&gt; \xC3\xA9\""), std::string::npos) << bytes;
  EXPECT_NE(Text("Memo").find("Prop_Type=str,Colour=R&D <red> \xE9\r\n"), std::string::npos)
      << Text("Memo");
}

}  // namespace
}  // namespace kq::commands
