// The configuration-data statements over an application whose exposed items
// have every value type: what they write equals the configuration-data
// writers' output, what they read reaches the items, and their errors.
#include "server/commands/cud_statements.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <pugixml.hpp>
#include <string>

#include "platform/class_registry.h"
#include "server/com/server_class.h"
#include "server/com/server_object.h"
#include "server/commands/declarations.h"
#include "server/commands/upcalls.h"
#include "server/commands/value_statements.h"
#include "server/dialogs/cud_list.h"
#include "server/dialogs/cud_text.h"
#include "server/dialogs/cud_xml.h"
#include "server/kb/items/item_table.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "server/kb/values/local_variables.h"
#include "server/proclang/proc_context.h"
#include "tests/support/cud_fixture.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/statement_test.h"
#include "tests/support/temp_dir.h"

namespace kq::commands {
namespace {

using Handler = testing::StatementHandler;

// Runs the statement handlers over one filled application and checks three things after each run:
// the items, the error record and the argument the error points at. Tests set items directly
// through kb, pass the handler its argument text through Run, then compare with values read back
// or with the text Written builds without any handler. The application and its values are made
// afresh for each test, but inside a test every step starts from what the step before left in the
// items.
class CudStatementsTest : public testing::StatementTest {
 protected:
  void SetUp() override { testing::FillCudValues(kq()); }
  tKqinstance& kq() override { return app_.kq(); }

  // Calls the writers directly on the exposed items as they stand now, so the result is both the
  // expected output of a statement and a snapshot: two equal results mean that no exposed value
  // shows a difference.
  std::string Written(bool xml) {
    dialogs::TCudList list;
    dialogs::BuildCudList(kq(), list, kb::AppFile(kq()).header.exposedItems);
    std::string out;
    if (xml)
      dialogs::WriteCudXml("", list, nullptr, out);
    else
      dialogs::WriteCudText("", list, 0, nullptr, out);
    return out;
  }

  // Makes text fit for a quoted literal in a statement's arguments by writing each apostrophe
  // twice: Colour='Blue' becomes Colour=''Blue'', which the handler reads back as the single form.
  static std::string Doubled(std::string_view text) {
    std::string out;
    for (char c : text) {
      if (c == '\'') out += '\'';
      out += c;
    }
    return out;
  }

  testing::LoadedApplication app_{testing::CudApplication()};
};

TEST_F(CudStatementsTest, ExposedToStrWritesTheTextOrXmlForm) {
  // The expected text must be taken before the run. Memo is itself exposed, so once the statement
  // has stored its result there, the writers would give a different text.
  const std::string text = Written(false);
  // The comma with nothing after it counts as an empty form and selects text. "Memo" without the
  // comma is refused with 198 in the error table below.
  ASSERT_TRUE(Run(ExposedToStr, "Memo,")) << error_.message;
  EXPECT_EQ(Text("Memo"), text);
  // Taken again for the same reason: Memo now holds the text form, and the XML must contain it.
  const std::string xml = Written(true);
  ASSERT_TRUE(Run(ExposedToStr, "Memo, xml")) << error_.message;
  EXPECT_EQ(Text("Memo"), xml);
  // XMLISH is taken while JSON is refused with 198, so the form word is not compared as a whole.
  // Only success is checked here, not what was written.
  ASSERT_TRUE(Run(ExposedToStr, "Memo, XMLISH")) << error_.message;
}

TEST_F(CudStatementsTest, ErrorsOfTheStatements) {
  struct Case {
    Handler handler;
    const char* arguments;
    int32_t error;
    // The argument text the error points at. It is empty where an argument or a comma is missing,
    // since there is then no word to blame.
    const char* place;
  } cases[] = {
      {ExposedToStr, "Memo, JSON", 198, "JSON"},
      {ExposedToStr, "Memo", 198, ""},
      {ExposedToStr, "Qty,", 241, "Qty"},
      {ExposedToStr, "Nothing,", 199, "Nothing"},
      {DecodeCudCommand, "'Qty=1'", 198, ""},
      {EncodeData, "Memo, DISK, TXT", 198, "DISK"},
      {EncodeData, "Memo, STRING, CSV", 198, "CSV"},
      {EncodeData, "Memo, STRING", 198, ""},
      {EncodeData, "Memo STRING TXT", 198, ""},
      {DecodeData, "'Qty=1', STRING", 198, ""},
      {DecodeData, "'Qty=1', DISK, TXT", 198, "DISK"},
      {DecodeData, "'Qty=1'", 198, ""},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(Run(c.handler, c.arguments)) << c.arguments;
    EXPECT_EQ(error_.errorNumber, c.error) << c.arguments << ": " << error_.message;
    EXPECT_EQ(Place(), c.place) << c.arguments;
  }
}

TEST_F(CudStatementsTest, ExposedToFileAndBack) {
  testing::TempDir dir;
  const std::string file = dir.path() + "/exposed.cud";
  ASSERT_TRUE(Run(ExposedToFile, "'" + file + "',")) << error_.message;
  const double qty = Number("Qty");
  // Moves Qty off the saved value, so that the comparison after the read can succeed only if the
  // file restored it. The XML half repeats this, because the text half has already put the value
  // back.
  kb::SetNumericValue(kq(), Ref("Qty"), true, false, 5);
  ASSERT_TRUE(Run(ExposedFromFile, "'" + file + "'")) << error_.message;
  EXPECT_EQ(Number("Qty"), qty);
  // The same through XML.
  ASSERT_TRUE(Run(ExposedToFile, "'" + file + "', XML")) << error_.message;
  kb::SetNumericValue(kq(), Ref("Qty"), true, false, 5);
  ASSERT_TRUE(Run(ExposedFromFile, "'" + file + "', XML")) << error_.message;
  EXPECT_EQ(Number("Qty"), qty);
  // A folder that does not exist: 172 naming the file.
  const std::string missing = dir.path() + "/none/exposed.cud";
  EXPECT_FALSE(Run(ExposedToFile, "'" + missing + "', TXT"));
  EXPECT_EQ(error_.errorNumber, 172);
  EXPECT_EQ(error_.message, "Cannot open file : " + missing + " (no such file or directory)");
  EXPECT_FALSE(Run(DecodeData, "'" + missing + "', FILE, XML"));
  EXPECT_EQ(error_.errorNumber, 172);
  // The place is the last argument, XML, although it is the file that could not be opened. The
  // message is what names the file.
  EXPECT_EQ(Place(), "XML");
}

// The XML file is read by other programs: its bytes must be what its
// declaration says, and the engine reads its own file back.
TEST_F(CudStatementsTest, ExposedToFileWritesXmlInTheEncodingItDeclares) {
  testing::TempDir dir;
  const std::string file = dir.path() + "/exposed.xml";
  // Single-byte text as the items hold it. Byte 80 is the telling one: it is the euro sign in
  // Windows code page 1252 but a control character in Latin-1, so only the right conversion gives
  // E2 82 AC in the file. When editing, mind that a hex escape swallows any hex digits that follow
  // it; here a letter l or a blank ends each one.
  const std::string memo = "Anna M\xFCller, caf\xE9 \x80";
  kb::TItemRef ref = Ref("Memo");
  kb::SetRefArrayCell(ref, 1, 1);
  kb::SetValueFromText(kq(), ref, memo, true);
  ASSERT_TRUE(Run(ExposedToFile, "'" + file + "', XML")) << error_.message;
  // Binary mode keeps the bytes as they are on disk, which matters because the encoding itself is
  // under test.
  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_TRUE(bytes.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << bytes;
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(bytes.data(), bytes.size());
  ASSERT_TRUE(parsed) << parsed.description();
  bool found = false;
  // The text may be part of a longer attribute value, so each ITEM is searched for it instead of
  // being compared whole.
  for (pugi::xml_node item : doc.child("CUD").children("ITEM"))
    found = found ||
            std::string_view(item.attribute("VALUE").value())
                    .find("Anna M\xC3\xBCller, caf\xC3\xA9 \xE2\x82\xAC") != std::string_view::npos;
  EXPECT_TRUE(found) << bytes;

  // Overwrites the cell first, so the equality below proves that the file was read and that its
  // UTF-8 was turned back into the original single bytes.
  kb::SetValueFromText(kq(), ref, "other", true);
  ASSERT_TRUE(Run(ExposedFromFile, "'" + file + "', XML")) << error_.message;
  std::string read;
  kb::GetValueText(kq(), ref, read);
  EXPECT_EQ(read, memo);

  // ENCODEDATA writes its XML file the same way.
  const std::string encoded = dir.path() + "/encoded.xml";
  ASSERT_TRUE(Run(EncodeData, "'" + encoded + "', FILE, XML, Memo")) << error_.message;
  std::ifstream again(encoded, std::ios::binary);
  const std::string encodedBytes{std::istreambuf_iterator<char>(again),
                                 std::istreambuf_iterator<char>()};
  EXPECT_TRUE(encodedBytes.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"))
      << encodedBytes;
  EXPECT_TRUE(pugi::xml_document().load_buffer(encodedBytes.data(), encodedBytes.size()));
  EXPECT_NE(encodedBytes.find("Anna M\xC3\xBCller"), std::string::npos) << encodedBytes;
  kb::SetValueFromText(kq(), ref, "other", true);
  ASSERT_TRUE(Run(DecodeData, "'" + encoded + "', FILE, XML")) << error_.message;
  kb::GetValueText(kq(), ref, read);
  EXPECT_EQ(read, memo);
}

// Texts holding line breaks (Labels, Memo) stand before other entries: the
// file reads back every value.
TEST_F(CudStatementsTest, ExposedToFileReadsBackTextsWithLineBreaks) {
  testing::TempDir dir;
  const std::string file = dir.path() + "/exposed.cud";
  const std::string written = Written(false);
  // Guards the test itself: without a line break in the written text, the round trip would pass
  // without touching the case it is meant for.
  ASSERT_NE(written.find("\r\n"), std::string::npos) << "the fixture writes a line break";
  ASSERT_TRUE(Run(ExposedToFile, "'" + file + "', TXT")) << error_.message;
  // Other values everywhere after the first line break.
  for (const char* array : {"Labels", "Row", "Memo"}) {
    kb::TItemRef cell = Ref(array);
    kb::SetRefArrayCell(cell, 1, 1);
    kb::SetValueFromText(kq(), cell, "changed", true);
  }
  kb::TItemRef one = Ref("One");
  kb::SetRefArrayCell(one, 1, 1);
  kb::SetNumericValue(kq(), one, true, false, 9);
  kb::TItemRef last = Ref("Labels");
  kb::SetRefArrayCell(last, 2, 3);
  kb::SetValueFromText(kq(), last, "changed", true);
  // Makes sure the changes show in the exposed text. If they did not, the comparison after reading
  // the file would hold even if nothing had been read.
  ASSERT_NE(Written(false), written);
  ASSERT_TRUE(Run(ExposedFromFile, "'" + file + "', TXT")) << error_.message;
  EXPECT_EQ(Written(false), written);
  // A second line of the file is not read.
  ASSERT_TRUE(Run(ExposedToFile, "'" + file + "',")) << error_.message;
  std::string bytes;
  {
    // The inner block closes this stream before the same file is opened for writing below.
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The temporary stream is flushed and closed at the end of this statement, so the next run sees
  // the whole file. Had the added line been read, Qty would be 5 and the snapshots would differ.
  std::ofstream(file, std::ios::binary) << bytes << "Qty=5\r\n";
  ASSERT_TRUE(Run(ExposedFromFile, "'" + file + "'")) << error_.message;
  EXPECT_EQ(Written(false), written);
}

TEST_F(CudStatementsTest, ExposedFromStrLeavesUnknownNamesInTheVariable) {
  // The variable for unknown names may follow the text directly, follow a form and a number, or
  // follow a number alone. All three must give the same result.
  for (const char* form : {"'Qty=5,Hidden=3', Labels[1,1]", "'Qty=5,Hidden=3', TXT, 1, Labels[1,1]",
                           "'Qty=5,Hidden=3', 0, Labels[1,1]"}) {
    // Puts Qty back to 1 in each round, so the 5 checked below comes from this form and not from
    // the one before.
    kb::SetNumericValue(kq(), Ref("Qty"), true, false, 1);
    ASSERT_TRUE(Run(ExposedFromStr, form)) << form << ": " << error_.message;
    EXPECT_EQ(Number("Qty"), 5) << form;
    // Hidden is an item but not an exposed one, so this statement treats its name as unknown and
    // leaves it without a value. DECODEDATA, tested further down, does assign it.
    EXPECT_FALSE(kb::IsItemKnown(kq(), Ref("Hidden"))) << form;
    kb::TItemRef cell = Ref("Labels");
    cell.row = 1;
    cell.column = 1;
    std::string unknown;
    kb::GetValueText(kq(), cell, unknown);
    // Only the name is stored, not "Hidden=3". DECODECUD differs here: it collects the whole
    // entry, as in "Nope=1".
    EXPECT_EQ(unknown, "Hidden") << form;
  }
}

TEST_F(CudStatementsTest, DecodeCudAssignsEachEntry) {
  // Values are evaluated as expressions, so 2+1 gives 3, and the blank after the comma does no
  // harm. The final 1 has the prompt flag set on each assigned item.
  ASSERT_TRUE(Run(DecodeCudCommand, "'Qty=7, Unset=2+1', 1")) << error_.message;
  EXPECT_EQ(Number("Qty"), 7);
  EXPECT_EQ(Number("Unset"), 3);
  EXPECT_TRUE(kb::GetPromptForFlag(kq(), Ref("Qty")));
  EXPECT_TRUE(kb::GetPromptForFlag(kq(), Ref("Unset")));
  // An entry without "=": 341, the entries before it stay. The error names
  // no place of its own: it keeps the whole command, as the runner set it.
  EXPECT_FALSE(RunInCommand(DecodeCudCommand, "'Qty=8,Unset', 0"));
  EXPECT_EQ(error_.errorNumber, 341);
  EXPECT_EQ(error_.message, "Invalid CUD");
  EXPECT_EQ(Place(), "@X 'Qty=8,Unset', 0");
  EXPECT_EQ(Number("Qty"), 8);
  // Unknown names: an error without the variable, collected with it.
  EXPECT_FALSE(Run(DecodeCudCommand, "'Nope=1', 0"));
  EXPECT_EQ(error_.errorNumber, 341);
  EXPECT_EQ(error_.message, "Unknown variable : Nope=1");
  ASSERT_TRUE(Run(DecodeCudCommand, "'Nope=1,Qty=9,Nix=2', 0, Memo")) << error_.message;
  // Both unknown entries are joined by a comma in their order, and Qty, which stands between them,
  // is still assigned.
  EXPECT_EQ(Text("Memo"), "Nope=1,Nix=2");
  EXPECT_EQ(Number("Qty"), 9);
  // A value the item refuses: rejected, or 341 "Invalid CUD:entry:message".
  ASSERT_TRUE(Run(DecodeCudCommand, "'Colour=''Green'', Qty=(1,2)', 0, Memo, Row[1,1]"))
      << error_.message;
  // Memo held "Nope=1,Nix=2" from the previous run. With no unknown names this time it is emptied,
  // not left alone; refused values go to the next argument instead.
  EXPECT_EQ(Text("Memo"), "");
  kb::TItemRef cell = Ref("Row");
  cell.row = 1;
  cell.column = 1;
  std::string rejected;
  kb::GetValueText(kq(), cell, rejected);
  // "Colour='Green'" is 14 characters long, so this compares just the first rejected entry and
  // leaves open what follows it.
  EXPECT_EQ(rejected.substr(0, 14), "Colour='Green'");
  EXPECT_FALSE(Run(DecodeCudCommand, "'Colour=''Green''', 0"));
  EXPECT_EQ(error_.errorNumber, 341);
  EXPECT_EQ(error_.message.rfind("Invalid CUD:Colour='Green':", 0), 0u) << error_.message;
}

// The check before a saved configuration is applied: it takes what DECODECUD
// takes and refuses what it refuses, and changes nothing either way.
TEST_F(CudStatementsTest, CheckDecodeCudAgreesWithDecodeCudAndAssignsNothing) {
  struct Case {
    const char* configuration;
    bool takes;
  } cases[] = {
      {"Qty=7, Colour='Blue'", true},
      {"Options=['A','B']", true},
      {"Options=['A','Z']", false},  // a value the choice does not have
      {"Options='B'", false},        // one name is no list
      {"Colour='Green'", false},
      {"Colour=''", true},  // clears it
      {"Rush=TRUE", true},
      {"Paid='Maybe'", false},
      {"Grid[2,2]=5, Labels[1,2]='x'", true},
      {"Labels[1,2]='x', Grid[3,3]=5", false},  // a cell outside the array
      {"Qty=1, Nope=1", false},
      {"Qty=8,Unset", false},
      {"Delivery='15.03.2024'", true},
  };
  for (const auto& [configuration, takes] : cases) {
    SCOPED_TRACE(configuration);
    // Taken in every round, because accepted cases change the items and nothing resets them. The
    // check has to run before DECODECUD, or the snapshot would no longer tell whether the check
    // assigned anything.
    const std::string before = Written(false);
    // The check gets its own context and error record, which keeps its outcome apart from the one
    // the handler leaves in error_.
    proclang::tProcContext context;
    proclang::InitProcContext(context, {});
    kb::tError checkError;
    const bool checked = CheckDecodeCud(kq(), configuration, context, checkError);
    EXPECT_EQ(Written(false), before);
    const bool decoded = Run(DecodeCudCommand, "'" + Doubled(configuration) + "', 0");
    EXPECT_EQ(checked, takes) << checkError.message;
    EXPECT_EQ(decoded, takes) << error_.message;
    // The numbers are compared only when both refuse. If just one does, the two expectations above
    // already report it.
    if (!checked && !decoded) EXPECT_EQ(checkError.errorNumber, error_.errorNumber);
  }
}

TEST_F(CudStatementsTest, EncodeAndDecodeData) {
  kb::TItemIdList items;
  kb::AddItemId(items, {0, testing::kCxQty, 0}, true);
  kb::AddItemId(items, {0, testing::kCxGrid, 0}, true);
  // The same ids serve both calls of the writer. What tells the whole array from a single cell is
  // this list of names: "Grid" here, "Grid[2,1]" below.
  const std::vector<std::string> grid = {"Grid"};
  ASSERT_TRUE(Run(EncodeData, "Memo, string, TXT, Qty, Grid, Qty")) << error_.message;
  // Qty is named twice in the arguments but stands once in the expected list, so a repeated item
  // is written once.
  EXPECT_EQ(Text("Memo"), dialogs::EncodeCud(kq(), items, &grid, false));
  ASSERT_TRUE(Run(EncodeData, "Memo, STRING, XML, Qty, Grid[2,1]")) << error_.message;
  const std::vector<std::string> cell = {"Grid[2,1]"};
  EXPECT_EQ(Text("Memo"), dialogs::EncodeCud(kq(), items, &cell, true));
  // No displayed items: nothing to write.
  ASSERT_TRUE(Run(EncodeData, "Memo, STRING, TXT, auto")) << error_.message;
  EXPECT_EQ(Text("Memo"), "");
  ASSERT_TRUE(Run(DecodeData, "'Qty=9,Nope=1', STRING, TXT, Memo")) << error_.message;
  EXPECT_EQ(Number("Qty"), 9);
  EXPECT_EQ(Text("Memo"), "Nope");
  // Any item's name is taken, exposed or not.
  ASSERT_TRUE(Run(DecodeData, "'Hidden=4', STRING, TXT, , , Memo")) << error_.message;
  EXPECT_EQ(Number("Hidden"), 4);
  EXPECT_EQ(Text("Memo"), "");
  // An unknown-item name that is no item fails only when there are unknown names.
  ASSERT_TRUE(Run(DecodeData, "'Hidden=5', STRING, TXT, Nothing")) << error_.message;
  // Clears the record first, so that an unset error afterwards belongs to this run: the statement
  // fails by its return value alone.
  error_ = kb::tError();
  EXPECT_FALSE(Run(DecodeData, "'Nope=5', STRING, TXT, Nothing"));
  EXPECT_FALSE(error_.isSet);
  // From a file of two lines.
  testing::TempDir dir;
  const std::string file = dir.Write("two.txt", "Qty=11\r\nHidden=12\r\n");
  // Both lines are read here, whereas EXPOSEDFROMFILE stops after the first.
  ASSERT_TRUE(Run(DecodeData, "'" + file + "', FILE, TXT")) << error_.message;
  EXPECT_EQ(Number("Qty"), 11);
  EXPECT_EQ(Number("Hidden"), 12);
}

// VALIDATECONFIG: a second server object, created by its ProgID as an
// automation client creates it, validates a configuration against another
// application file; its answer lands in the result item.
class ValidateConfigTest : public CudStatementsTest {
 protected:
  void SetUp() override {
    CudStatementsTest::SetUp();
    // Registers the class in this process, so that the statement can create the second object by
    // its ProgID.
    platform::RegisterClassObject(com::kServerClassId, com::kServerProgId,
                                  new com::ServerClassFactory, com::kServerThreadingModel);
    // Built from the same definition as the open application, so the second object knows the same
    // items but works on a file of its own.
    other_ = dir_.Write("other.kqa", testing::CudApplication().Build().Build());
  }
  // The registration outlives the fixture, so it is revoked for the sake of later tests. The
  // declared variables are freed while the application they need still exists.
  void TearDown() override {
    platform::RevokeClassObject(com::kServerClassId);
    kb::FreeVariableList(kq(), context_.variables);
  }
  void SetText(const std::string& name, const std::string& text) {
    kb::SetValueFromText(kq(), Ref(name), text, true);
  }

  testing::TempDir dir_;
  std::string other_;
};

TEST_F(ValidateConfigTest, StoresTheSecondObjectsAnswer) {
  SetText("Memo", "Qty=3,Colour='Blue'");
  // Memo is both the source and the target, so the answer replaces the configuration. In text form
  // an empty answer means nothing was objected to. Lower case and blanks around the form are
  // accepted.
  ASSERT_TRUE(Run(ValidateConfiguration, "Memo,'" + other_ + "', txt , Memo")) << error_.message;
  EXPECT_EQ(Text("Memo"), "") << "every item valid";
  SetText("Memo", "<CUD><ITEM NAME=\"Colour\" VALUE=\"Green\"/></CUD>");
  ASSERT_TRUE(Run(ValidateConfiguration, "Memo, '" + other_ + "' ,XML,Memo")) << error_.message;
  EXPECT_EQ(Text("Memo"),
            "<?xml version=\"1.0\"?>\r\n <ValidConfig>\r\n"
            " <ITEM NAME=\"Colour\" VALUE=\"Green\" STATUS=\"Unknown Value\"/>\r\n"
            "  </ValidConfig>\r\n");
  // The application's name from a text variable of the procedure.
  SetText("Memo", "Qty=2");
  ASSERT_TRUE(Run(DeclareVariablesCommand, "AppName:S")) << error_.message;
  ASSERT_TRUE(Run(AssignValue, "AppName = '" + other_ + "'")) << error_.message;
  // AppName stands without quotes and with no blank before it. A blank there would make the name
  // be read as literal text, as the failure table below shows.
  ASSERT_TRUE(Run(ValidateConfiguration, "Memo,AppName,TXT,Memo")) << error_.message;
  EXPECT_EQ(Text("Memo"), "");
}

TEST_F(ValidateConfigTest, FailuresWithAndWithoutAnErrorRecord) {
  const std::string quoted = "'" + other_ + "'";
  struct Case {
    std::string arguments;
    int32_t error;  // 0: no error record filled
    const char* place;
  } cases[] = {
      {"Memo", 198, ""},
      {"Memo," + quoted, 198, ""},
      {"Memo," + quoted + ",XML", 198, ""},
      {"Memo," + quoted + ", CSV ,Memo", 198, "CSV"},
      {"Nothing," + quoted + ",XML,Memo", 0, ""},
      {"Memo," + quoted + ",XML,Nothing", 0, ""},
      {"Memo,'" + dir_.File("none.kqa") + "',XML,Memo", 0, ""},
      // A blank before an item name: not found, read as a quoted literal.
      {"Memo, Memo,XML,Memo", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // For the cases with error 0 the return value is the only sign of failure, so a caller that
    // looks just at the error record would miss them.
    EXPECT_FALSE(Run(ValidateConfiguration, c.arguments));
    EXPECT_EQ(error_.errorNumber, c.error) << error_.message;
    EXPECT_EQ(Place(), c.place);
  }
}

TEST_F(ValidateConfigTest, ASecondObjectThatCannotBeCreatedFails) {
  platform::RevokeClassObject(com::kServerClassId);
  const std::string empty = dir_.Write("registry.ini", "");
  // Points the lookup at an empty registry file, so no entry from elsewhere can supply the class
  // that was just revoked. It is unset straight after the run, since the environment is shared by
  // the whole process.
  setenv("KQ_REGISTRY", empty.c_str(), 1);
  EXPECT_FALSE(Run(ValidateConfiguration, "Memo,'" + other_ + "',XML,Memo"));
  unsetenv("KQ_REGISTRY");
  // Unlike a missing application file, which leaves the record empty, a failed creation fills in
  // both number and message.
  EXPECT_NE(error_.errorNumber, 0);
  EXPECT_FALSE(error_.message.empty());
}

}  // namespace
}  // namespace kq::commands
