// Text files and variable files end to end: written command procedures run on
// the engine thread through the command runner.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/locale_settings.h"
#include "server/commands/procedure_calls.h"
#include "server/engine/instance.h"
#include "server/kb/items/item_table.h"
#include "server/kb/runtime/engine_thread.h"
#include "server/kb/values/item_values_read.h"
#include "server/proclang/proc_context.h"
#include "tests/support/block_writer.h"
#include "tests/support/fake_client.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/temp_dir.h"

namespace kq::commands {
namespace {

using namespace kq::testing;
using Stops = std::vector<std::string>;

// These numbers key the procedure blocks in the application and come back as the middle part of
// the node {0, id, 0} that RunProcedure calls, so both places must use the same name.
enum : int32_t {
  kCsv = 301,
  kSave = 302,
  kLoad = 303,
};

// Binary mode keeps the CR LF pairs, which the tests compare byte for byte. A file that cannot be
// opened reads as an empty string and so shows up as a mismatch.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The folder goes into the procedure texts inside single quotes, so a folder name with a quote in
// it would end the literal early.
ApplicationWriter FileApplication(const std::string& folder) {
  ApplicationWriter app = ItemTableApplication();
  const std::string csv = "'" + folder + "/parts.csv'";
  // The first @FREAD takes the row with 10, and @FRESET puts the file back at its start; without
  // it the loop would begin at the second row and total 75 instead of 90. Reading before the loop
  // and again at its foot means the read that sets e at the end of the file adds nothing to total
  // or list.
  AddCommandProcedure(app, kCsv, "Csv",
                      "@DIM f:N, e:N, i:N, n:N, total:N, name:S, list:S\r\n"
                      "@FOPEN " +
                          csv +
                          ", 2, f\r\n"
                          "@FOR i = 1 TO 3\r\n"
                          "@FWRITE f, i * 10, ',', '''part, ' + i + '''', ',', i * 5\r\n"
                          "@NEXT\r\n"
                          "@FCLOSE f\r\n"
                          "@FOPEN " +
                          csv +
                          ", 1, f\r\n"
                          "@FREAD f, e, n, name\r\n"
                          "@FRESET f\r\n"
                          "@FREAD f, e, n, name, Size\r\n"
                          "@WHILE e = 0\r\n"
                          "@ASSIGN total = total + n + Size\r\n"
                          "@ASSIGN list = list + name + ';'\r\n"
                          "@FREAD f, e, n, name, Size\r\n"
                          "@WEND\r\n"
                          "@FCLOSE f\r\n"
                          "@MESSAGE '' + total + '|' + list\r\n");
  // Save and Load share this path, so two applications built on one folder exchange values through
  // the same file.
  const std::string vars = "'" + folder + "/vars.txt'";
  // Grid[2,1] is written without being assigned first, which is why the test expects 0.00 for it.
  AddCommandProcedure(app, kSave, "Save",
                      "@ASSIGN Size = 13\r\n"
                      "@ASSIGN Colour = 'Blue'\r\n"
                      "@ASSIGN Electric = TRUE\r\n"
                      "@WRITEVARIABLES " +
                          vars + ", Size, Colour, Electric, Grid[2,1]\r\n");
  AddCommandProcedure(app, kLoad, "Load",
                      "@DIM st:N\r\n"
                      "@READVARIABLES " +
                          vars +
                          ", st\r\n"
                          "@MESSAGE '' + st + '|' + Size + '|' + Colour + '|' + Electric\r\n");
  return app;
}

class FileCommandsRunTest : public ::testing::Test {
 protected:
  // The locale is shared by the whole process, so it is saved here and put back in TearDown. The
  // fixed decimal point keeps texts such as 0.00 the same on every machine.
  void SetUp() override {
    saved_ = platform::CurrentLocale();
    platform::LocaleSettings l = saved_;
    l.decimalSeparator = '.';
    platform::SetCurrentLocale(l);
  }
  void TearDown() override { platform::SetCurrentLocale(saved_); }

  // The engine thread is stopped here and not in TearDown because the applications are locals of
  // the test bodies and are gone by then. The status starts at -1, so a procedure that never ran
  // cannot pass for one that returned 0.
  int16_t RunProcedure(kq::tKqinstance& kq, int32_t id, Stops& stops) {
    int16_t status = -1;
    PassOutcome pass =
        RunOnEngine(kq,
                    [&](kq::tKqinstance& k) {
                      proclang::tProcContext context;
                      proclang::InitProcContext(context, {}, proclang::kPlainCallEvent, nullptr);
                      status = RunProcedureByNode(k, {0, id, 0}, nullptr, context);
                    },
                    {});
    EXPECT_EQ(pass.end, "END,1");
    stops = std::move(pass.stops);
    kb::StopEngineThread(kq);
    return status;
  }

  TempDir dir_;
  platform::LocaleSettings saved_;
};

TEST_F(FileCommandsRunTest, AProcedureWritesACsvRewindsAndReadsItBackToTheEnd) {
  LoadedApplication app(FileApplication(dir_.path()));
  ASSERT_EQ(app.status(), 0);
  Stops stops;
  ASSERT_EQ(RunProcedure(app.kq(), kCsv, stops), 0) << ::testing::PrintToString(stops);
  // For i = 2 the row is 2 * 10, the quoted text and 2 * 5. The comma inside the quotes must not
  // split the name when it is read back.
  EXPECT_EQ(ReadAll(dir_.File("parts.csv")),
            "10,'part, 1',5\r\n20,'part, 2',10\r\n30,'part, 3',15\r\n");
  // The total is 10 + 5 + 20 + 10 + 30 + 15 = 90.
  EXPECT_EQ(stops, (Stops{"MESSAGE,90|part, 1;part, 2;part, 3;"}));
  EXPECT_TRUE(app.kq().backends.textFiles.files.empty());
}

TEST_F(FileCommandsRunTest, VariablesWrittenInOneApplicationAreReadIntoAnother) {
  LoadedApplication first(FileApplication(dir_.path()));
  // Both applications are loaded before Save runs, so the second can get the new values only
  // through the file.
  LoadedApplication second(FileApplication(dir_.path()));
  ASSERT_EQ(first.status(), 0);
  ASSERT_EQ(second.status(), 0);
  Stops stops;
  ASSERT_EQ(RunProcedure(first.kq(), kSave, stops), 0) << ::testing::PrintToString(stops);
  EXPECT_EQ(ReadAll(dir_.File("vars.txt")),
            "Size,13,(NUMERIC)\r\nColour,\"Blue\",(LIST)\r\nElectric,\"Yes\",(BOOLEAN)\r\n"
            "Grid[2,1],0.00,(NUMERIC_ARRAY)\r\n");
  ASSERT_EQ(RunProcedure(second.kq(), kLoad, stops), 0) << ::testing::PrintToString(stops);
  EXPECT_EQ(stops, (Stops{"MESSAGE,0|13|Blue|Yes"}));
}

}  // namespace
}  // namespace kq::commands
