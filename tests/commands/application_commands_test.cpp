// The application-level commands over the expression application: chaining,
// the dialog-exit procedure, dates, valid values, the client kind, the
// selection status and the server object's answers.
#include "server/commands/application_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "server/com/server_state.h"
#include "server/com/testing.h"
#include "server/commands/backend_state.h"
#include "server/commands/command_runner.h"
#include "server/dialogs/dialog_state.h"
#include "server/inference/runtime_values.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/store/app_store.h"
#include "server/kb/store/procedure_record.h"
#include "server/kb/values/item_values_write.h"
#include "tests/commands/command_handler_fixture.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/value_fixture.h"

namespace kq::commands {
namespace {

using testing::Expect;

// Runs the application-level command handlers on the expression application and compares results,
// error numbers and marked argument text with what is expected. Declare, SetNumber and SetText
// prepare variables, Run or Check drives a handler over an argument string, and Number and Text
// read the variables back. State that is no argument, such as the map folder, the client kind or
// the reported selection status, is written into the instance before the run, because the handlers
// take it from there. The first test goes through the command runner in an engine pass instead, as
// it has to see the stops that reach the client.
class ApplicationCommandsTest : public testing::CommandHandlerTest {};

TEST_F(ApplicationCommandsTest, ChainToAModuleTheIndexDoesNotListReportsTwice) {
  kq::testing::TempDir maps;
  maps.Write("KqKB.INDEX", "[main]\nnfiles=1\n[file1]\nid=0,600,0\nname=Other\nfname=o.kqa\n");
  kb::AppFile(kq()).mapPath = maps.path() + "/";
  // Through the runner: the chain error stop, then the command's report.
  int16_t status = -1;
  const std::vector<std::string> stops = StopsOf([&] {
    proclang::tProcContext context;
    proclang::InitProcContext(context, {});
    status = RunCommandProcedure(kq(), context, "T", "@CHAIN 'Nowhere'\r\n@MESSAGE 'after'",
                                 nullptr, false);
  });
  EXPECT_EQ(status, 11);
  // The count also proves that @MESSAGE 'after' did not run, which would have made a third stop.
  // It is asserted because the lines below index into the vector.
  ASSERT_EQ(stops.size(), 2u);
  EXPECT_EQ(stops[0], "Error,Chain error : sub KQA (Nowhere) not exported");
  EXPECT_TRUE(stops[1].starts_with("ERROR,Command error in procedure : T\r\n")) << stops[1];
  EXPECT_NE(stops[1].find("@CHAIN 'Nowhere'"), std::string::npos);
}

// A module application with a numeric Size of its own, which its agenda
// raises by one.
std::string SubApplicationBytes() {
  kq::testing::ApplicationWriter app;
  app.header().mainAgendaText = "@ASSIGN Size = Size + 1\r\n";
  app.header().mainAgendaKind = kb::kProcedureCommands;
  // The value kind stands twice, in the object record and in the block's sub kind, so a change of
  // Size's type has to touch both.
  app.AddBlock(31, kb::kBlockObject, "Size",
               kq::testing::ObjectRecordBytes(kq::testing::NewObject("Size", kb::kValueNumeric)),
               kq::testing::ObjectSubKind(kb::kValueNumeric));
  return app.Build().Build();
}

// The path in m leads through the drive root to the folder apps, whose index turns the name Other
// into o.kqa. That file is loaded and its agenda run, after which the caller's folder and store
// must be back.
TEST_F(ApplicationCommandsTest, ChainRunsTheModuleAndRestoresTheFolderAndStore) {
  kq::testing::TempDir drive, maps;
  std::filesystem::create_directory(drive.File("apps"));
  drive.Write("apps/KqKB.INDEX",
              "[main]\nnfiles=1\n[file1]\nid=0,600,0\nname=Other\nfname=o.kqa\n");
  drive.Write("apps/o.kqa", SubApplicationBytes());
  // The drive root belongs to the process and not to the instance, so the earlier one is kept here
  // and set again at the end for the tests that follow.
  const std::string before = platform::DriveRoot();
  platform::SetDriveRoot(drive.path());
  // This folder differs from the one the module lives in, so a chain that failed to switch back
  // would show in mapPath.
  const std::string home = maps.path() + "/";
  kb::AppFile(kq()).mapPath = home;

  // With 41 a leak is visible: had Size travelled into the module and back, the agenda's Size + 1
  // would have left 42 here.
  kb::SetNumericValue(kq(), Ref("Size"), true, false, 41);
  Declare("m", kb::kVarText)->text = "c:\\apps\\Other";
  // Car is not an item of the module: passed over in both directions.
  ASSERT_TRUE(Run(ChainCommand, "m, Car ,  Size")) << error_.message;
  // A named item travels as its value text; a numeric object has none, so
  // Size stays as it was (exposed items travel through the CUD list).
  EXPECT_DOUBLE_EQ(Number("Size"), 41);
  EXPECT_EQ(kb::AppFile(kq()).mapPath, home);
  // The caller's store was closed for the chained run and is open again.
  EXPECT_NE(kb::AppFile(kq()).store->file, nullptr);

  // A module that cannot be loaded: 344 with the file, the caller's values
  // and folder as they were.
  drive.Write("apps/o.kqa", "not an application");
  // The index still lists Other, so the name is resolved and it is the load that fails. The
  // message names the resolved file and not the text held in m.
  EXPECT_FALSE(Run(ChainCommand, "!m"));
  EXPECT_EQ(error_.errorNumber, 344);
  EXPECT_EQ(error_.message, "Error chaining to : " + drive.path() + "/apps/o.kqa");
  EXPECT_DOUBLE_EQ(Number("Size"), 41);
  EXPECT_EQ(kb::AppFile(kq()).mapPath, home);
  platform::SetDriveRoot(before);
}

// One value of Car is marked invalid first, so the command has to leave it out of both the cells
// and the count.
TEST_F(ApplicationCommandsTest, ValidValuesGoToTheArrayAsFarAsItReaches) {
  Declare("count", kb::kVarNumber);
  Declare("s", kb::kVarText);
  const kb::TItemRef car = Ref("Car");
  kb::TItemId id;
  kb::GetRefItemId(kq(), car, id);
  {
    kb::ScopedObjectData obj(kq(), car);
    ASSERT_TRUE(obj);
    // Rules out the value that index 2 names, which leaves Red and Green, hence the count of 2
    // below. The record is held just for this block and released before the handler runs.
    inference::RuntimeValue_AddLogicalInvalid(kq(), id, kb::GetUSCValueId(*obj.get(), 2), false);
  }
  // Seeds the cell behind the last value, so that a cell left alone can be told from one that was
  // cleared.
  SetText("Three[3]", "old");
  ASSERT_TRUE(Run(GetValidValsCommand, "Car, Three, count")) << error_.message;
  EXPECT_EQ(Text("Three[1]"), "Red");
  EXPECT_EQ(Text("Three[2]"), "Green");
  EXPECT_EQ(Text("Three[3]"), "old");  // cells after n keep their contents
  EXPECT_DOUBLE_EQ(Number("count"), 2);

  // An array of one row: only its cell is written; the count is still 2.
  ASSERT_TRUE(Run(GetValidValsCommand, "Car, Note, count")) << error_.message;
  EXPECT_EQ(Text("Note"), "Red");
  EXPECT_DOUBLE_EQ(Number("count"), 2);

  // Each row spoils one argument: the count is missing, Size is no object with a value list, Nums
  // holds numbers where texts are needed, s is a text where the count needs a number, and Gone is
  // unknown. A missing argument has no text to mark, so its place is empty.
  const std::vector<Expect> refused = {
      {"Car, Three", 198, ""},           {"Size, Three, count", 223, "Size"},
      {"Car, Nums, count", 201, "Nums"}, {"Car, Three, s", 201, "s"},
      {"Car, Three, Gone", 201, "Gone"},
  };
  for (const Expect& c : refused) Check(GetValidValsCommand, c);
}

TEST_F(ApplicationCommandsTest, RunModeDatesAndModes) {
  Declare("n", kb::kVarNumber);
  Declare("d", kb::kVarNumber);
  Declare("m", kb::kVarNumber);
  Declare("y", kb::kVarNumber);
  Declare("s", kb::kVarText);
  for (const auto& [kind, stored] :
       std::vector<std::pair<uint8_t, double>>{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, -1}}) {
    com::Server(kq()).clientKind = kind;
    ASSERT_TRUE(Run(RunModeCommand, "n"));
    // Kinds 0 to 3 come back as they are and 4 comes back as -1. The cast makes the message print
    // a number, since a uint8_t would be streamed as a character.
    EXPECT_DOUBLE_EQ(Number("n"), stored) << int(kind);
  }
  Check(RunModeCommand, {"s", 242, "s"});

  // Day 44196 is 31 December 2020 and .75 is six in the evening. The time is dropped; rounding up
  // would give 1 January 2021.
  ASSERT_TRUE(Run(DecodeDateCommand, "44196.75, d, m, y")) << error_.message;
  EXPECT_EQ(Number("d"), 31);
  EXPECT_EQ(Number("m"), 12);
  EXPECT_EQ(Number("y"), 2020);
  ASSERT_TRUE(Run(DecodeDateCommand, "2, d, m, y"));
  // Packs the three parts into one number: day 2 is 1 January 1900, so 1 * 10000 + 1 * 100 + 1900
  // - 1900 = 10100.
  EXPECT_EQ(Number("d") * 10000 + Number("m") * 100 + Number("y") - 1900, 10000 + 100);
  const std::vector<Expect> refused = {
      {"1e300, d, m, y", 197, "1e300"},
      {"-1e9, d, m, y", 197, "-1e9"},
      {"1, d, m, s", 242, "s"},
      {"1, d, m", 198, ""},
  };
  for (const Expect& c : refused) Check(DecodeDateCommand, c);

  ASSERT_TRUE(Run(OdbcConnectModeCommand, "2"));
  EXPECT_EQ(kb::Database(kq()).odbcCompletion, kb::kOdbcCompleteRequired);
  // The argument is evaluated as an expression, so 1 - 1 selects mode 0.
  ASSERT_TRUE(Run(OdbcConnectModeCommand, "1 - 1"));
  EXPECT_EQ(kb::Database(kq()).odbcCompletion, kb::kOdbcNoPrompt);
}

TEST_F(ApplicationCommandsTest, DialogExitProcedure) {
  // The blanks around the name are trimmed before it is looked up and stored.
  ASSERT_TRUE(Run(SetDlgExitProcCommand, " Twice "));
  EXPECT_EQ(dialogs::Dialogs(kq()).dialogExitProc, "Twice");
  // Three different refusals: Car exists but is no procedure, Gone is unknown, and the last name,
  // 42 characters long, gets 327 instead of the 199 of an unknown name.
  const std::vector<Expect> refused = {
      {"Car", 201, "Car"},
      {"Gone", 199, "Gone"},
      {"P23456789012345678901234567890123456789012", 327,
       "P23456789012345678901234567890123456789012"},
  };
  for (const Expect& c : refused) Check(SetDlgExitProcCommand, c);
  EXPECT_EQ(dialogs::Dialogs(kq()).dialogExitProc, "Twice");
  // A blank argument is no error: it clears the stored name, whereas the refusals above left Twice
  // in place.
  ASSERT_TRUE(Run(SetDlgExitProcCommand, "   "));
  EXPECT_EQ(dialogs::Dialogs(kq()).dialogExitProc, "");
}

TEST_F(ApplicationCommandsTest, SelectionStatusAsTheClientReportedIt) {
  Declare("a", kb::kVarNumber);
  Declare("b", kb::kVarNumber);
  Declare("s", kb::kVarText);
  Declare("k", kb::kVarText)->text = "key";
  // Until the client has reported a status, both numbers are -1 and the name is not checked, so
  // even an unknown one succeeds.
  ASSERT_TRUE(Run(CheckSelectionStatusCommand, "Anything, a, b"));
  EXPECT_EQ(Number("a"), -1);
  EXPECT_EQ(Number("b"), -1);

  com::Server(kq()).hasSelectionStatus = true;
  // An entry is a name and two numbers, parted by tabs. KEY is found by Key, so case does not
  // count, and a dialog control is listed by its number, which is why Form.Pick has to be
  // translated before the search.
  com::Server(kq()).selectionStatus = {"Other\t9\t9", "KEY\t1\t3",
                                       "Form." + std::to_string(kq::testing::kFxPick) + "\t2\t7",
                                       "Form.8.x\t4\t5"};
  struct Case {
    Expect expect;
    double a, b;
  } cases[] = {
      {{"Key, a, b", 0, ""}, 1, 3},
      {{"!k, a, b", 0, ""}, 1, 3},
      {{"Form.Pick, a, b", 0, ""}, 2, 7},
      {{"Form.Inner.x, a, b", 0, ""}, 4, 5},  // a control on a tab page
      {{"Form.Nope, a, b", 327, "Form.Nope"}, -9, -9},
      {{"Missing, a, b", 198, "Missing"}, -9, -9},
      {{"Key, s, b", 242, "s"}, -9, -9},
      {{"Key, a", 198, ""}, -9, -9},
  };
  for (const Case& c : cases) {
    // No entry holds -9 and it is not the -1 of a missing report, so a refused call that still
    // wrote a result would show. In the row with s, b must keep -9 although b itself is a valid
    // target.
    SetNumber("a", -9);
    SetNumber("b", -9);
    Check(CheckSelectionStatusCommand, c.expect);
    EXPECT_EQ(Number("a"), c.a) << c.expect.arguments;
    EXPECT_EQ(Number("b"), c.b) << c.expect.arguments;
  }
  SetText("k", "");
  // !k takes the name from the variable k. When that is empty the message names the variable, as
  // there is no item name to show.
  EXPECT_FALSE(Run(CheckSelectionStatusCommand, "!k, a, b"));
  EXPECT_EQ(error_.errorNumber, 198);
  EXPECT_EQ(error_.message, "No Name in k");
}

TEST_F(ApplicationCommandsTest, VersionAndWhyInvalidComeFromTheServerObject) {
  Declare("s", kb::kVarText);
  Declare("n", kb::kVarNumber);
  Check(KqaVersionCommand, {"n", 241, "n"});
  // With no version reader in place the command fails instead of storing an empty text.
  EXPECT_FALSE(Run(KqaVersionCommand, "s"));  // not served yet
  {
    com::testing::ScopedVersionReader version([](tKqinstance&, std::string& v) {
      v = std::string(300, '7');
      return true;
    });
    ASSERT_TRUE(Run(KqaVersionCommand, "s"));
    // The reader gives 300 characters and the variable receives the first 255.
    EXPECT_EQ(Text("s"), std::string(255, '7'));
  }

  // The explanation comes from the server object that owns the record (its
  // tests run the statement); a record without one has none to give.
  Declare("t", kb::kVarText)->text = "Car";
  EXPECT_FALSE(Run(WhyInvalidCommand, "t, !1 + 1, 'full', s"));
  EXPECT_EQ(error_.message, "Why-invalid explanations are not available");
  SetText("t", "");
  EXPECT_FALSE(Run(WhyInvalidCommand, "t, Blue, brief, s"));
  EXPECT_EQ(error_.message, "No Name int");
  Check(WhyInvalidCommand, {"Car, Blue, brief, n", 198, "n"});
}

TEST_F(ApplicationCommandsTest, InvalidValueCommandsCheckTheirItems) {
  // The starting x shows that DocbrWhy really writes its result: with nothing to explain, s must
  // end up empty and not merely untouched.
  Declare("s", kb::kVarText)->text = "x";
  ASSERT_TRUE(Run(DocbrCommand, "Car"));
  Check(DocbrCommand, {"Ten", 328, "Ten"});
  ASSERT_TRUE(Run(DocbrWhyCommand, "Car, s"));
  EXPECT_EQ(Text("s"), "");
  Check(DocbrWhyCommand, {"Ten, s", 328, "Ten"});
  Check(DocbrWhyCommand, {"Car, Size", 241, "Size"});
  ASSERT_TRUE(Run(ConstrainCommand, "Car"));
  Check(ConstrainCommand, {"Gone", 199, "Gone"});
}

}  // namespace
}  // namespace kq::commands
