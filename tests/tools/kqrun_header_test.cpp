// Runs `kqrun header` on files written by our writer and checks its lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/block_writer.h"
#include "tests/support/example_app.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/kqrun_runner.h"

namespace kq {
namespace {

using testing::KqrunResult;
using testing::LinesOf;
using testing::RunKqrun;

// Pins the three kinds of line a good file gives: header, option and entry. LinesOf picks each
// kind by its first field, so field 0 of each row is the kind and the data starts at field 1.
// Counts and positions follow the application that ExampleApplication builds, so an item or option
// added there moves the numbers here.
TEST(KqrunHeaderTest, ShowsHeaderOptionsAndEntriesOfTheExample) {
  testing::TempDir dir;
  std::string path = dir.Write("example.kqa", testing::ExampleApplication().Build());
  KqrunResult r = RunKqrun("header " + path);
  ASSERT_EQ(r.exitCode, 0);

  std::map<std::string, std::string> header;
  for (const auto& l : LinesOf(r, "header")) {
    // Asserted before l[1] and l[2] are read, since a shorter line would be read past its end.
    ASSERT_EQ(l.size(), 3u);
    // Keyed by name, so the checks below do not depend on the order of the header lines. A name
    // that was not printed reads as an empty string and fails its comparison.
    header[l[1]] = l[2];
  }
  EXPECT_EQ(header["version"], "275");
  EXPECT_EQ(header["title"], "Bicycle configurator");
  // A line break inside a value is shown as the four characters \r\n, which keeps the value on one
  // output line. So 47 characters of remark, 4 for the break and 8 of "@DIM tot" make the 59
  // compared.
  EXPECT_EQ(header["mainAgendaText"].substr(0, 59),
            "@REM Main agenda: the price of the chosen parts\\r\\n@DIM tot");
  EXPECT_EQ(header["modules"], "0,100,0");
  EXPECT_EQ(header["value5"], "3,6");

  auto options = LinesOf(r, "option");
  // Stops the test before an index could run past the list. The options checked stand in order of
  // name, not of number: 5, 12, 14, 2, 9.
  ASSERT_EQ(options.size(), 14u);
  EXPECT_EQ(options[0], (std::vector<std::string>{"option", "5", "CloseConfirmationText", "string",
                                                  "Leave the configurator?"}));
  EXPECT_EQ(options[1], (std::vector<std::string>{"option", "12", "DebugMode", "enum", "None"}));
  EXPECT_EQ(options[5], (std::vector<std::string>{
                            "option", "14", "IncompleteMessage", "string",
                            "The configurator needs your answer to \"$1\" before it can go on."}));
  EXPECT_EQ(options[6], (std::vector<std::string>{"option", "2", "InvalidColor", "color", "192"}));
  EXPECT_EQ(options[11],
            (std::vector<std::string>{"option", "9", "SilentODBCconnections", "boolean", "FALSE"}));

  auto entries = LinesOf(r, "entry");
  // The position in the list is not the order of the third field: entry 16 carries 45, entry 22
  // carries 27 and entry 28, the last, carries 19.
  ASSERT_EQ(entries.size(), 29u);
  EXPECT_EQ(entries[0], (std::vector<std::string>{"entry", "7", "10", "ComputePrice"}));
  EXPECT_EQ(entries[1], (std::vector<std::string>{"entry", "7", "11", "ResetFrame"}));
  EXPECT_EQ(entries[2], (std::vector<std::string>{"entry", "11", "12", "FrameSizes"}));
  EXPECT_EQ(entries[3], (std::vector<std::string>{"entry", "10", "13", "PartsList"}));
  EXPECT_EQ(entries[4], (std::vector<std::string>{"entry", "22", "14", "BikeParts"}));
  EXPECT_EQ(entries[5], (std::vector<std::string>{"entry", "8", "15", "Frame"}));
  EXPECT_EQ(entries[6], (std::vector<std::string>{"entry", "27", "20", "FrameSize"}));
  EXPECT_EQ(entries[9], (std::vector<std::string>{"entry", "27", "23", "Electric"}));
  EXPECT_EQ(entries[10], (std::vector<std::string>{"entry", "27", "24", "Accessories"}));
  EXPECT_EQ(entries[12], (std::vector<std::string>{"entry", "27", "26", "Brakes"}));
  EXPECT_EQ(entries[15], (std::vector<std::string>{"entry", "8", "42", "Delivery"}));
  EXPECT_EQ(entries[16], (std::vector<std::string>{"entry", "8", "45", "When"}));
  // The price's parts and When's check of its date, procedures all.
  EXPECT_EQ(entries[22], (std::vector<std::string>{"entry", "7", "27", "TypePrice"}));
  EXPECT_EQ(entries[28], (std::vector<std::string>{"entry", "7", "19", "WhenCanExit"}));
}

TEST(KqrunHeaderTest, FailuresPrintTheResultCode) {
  testing::TempDir dir;
  testing::AppFileWriter noDirectory;
  // With one record and nothing more this is still a store, so it must fail later than plain text
  // does: code 3 instead of 2.
  noDirectory.AddRecord(2, "x");
  testing::ApplicationWriter badOption;
  // Added as a string option, then its type is overwritten with 7, which must make the whole file
  // fail and not just drop the option.
  kb::AddAppOption(badOption.header().options, 99, "Odd", kb::kOptionString).type = 7;
  const struct {
    const char* what;
    std::string path;
    std::string code;
  } cases[] = {
      {"missing", dir.File("none.kqa"), "4"},
      {"not a store", dir.Write("t.kqa", "plain text"), "2"},
      {"no directory", dir.Write("n.kqa", noDirectory.Build()), "3"},
      {"unknown option type", dir.Write("o.kqa", badOption.Build().Build()), "3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KqrunResult r = RunKqrun("header " + c.path);
    EXPECT_NE(r.exitCode, 0);
    // The error must be the only line: a file that fails part of the way must not leave header or
    // option lines printed before it.
    ASSERT_EQ(r.lines.size(), 1u);
    ASSERT_EQ(r.lines[0].size(), 3u);
    EXPECT_EQ(r.lines[0][0], "error");
    EXPECT_EQ(r.lines[0][1], c.code);
    EXPECT_FALSE(r.lines[0][2].empty());
  }
}

}  // namespace
}  // namespace kq
