// The statements that write or read a whole file, under what outside makes of
// it: a full disk and a kill at the first write leave the old file whole and
// the error says why; /dev/zero, a FIFO, a folder and a huge file are refused
// at once (a hang shows as the test's timeout).
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "server/commands/cud_statements.h"
#include "server/commands/hierarchy_statements.h"
#include "server/commands/variable_files.h"
#include "server/proclang/error_numbers.h"
#include "tests/support/as_ordinary_user.h"
#include "tests/support/cud_fixture.h"
#include "tests/support/full_disk.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/statement_test.h"
#include "tests/support/temp_dir.h"

namespace kq::commands {
namespace {

using Handler = testing::StatementHandler;

constexpr char kOldText[] = "the previous file, which must stay whole\r\n";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The names in the folder other than the old file and the filler.
std::string Leftovers(const std::string& folder) {
  std::string names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != ".." && name != "old.txt" && name != "filler") names += name + " ";
    }
    ::closedir(d);
  }
  return names;
}

std::string Replace(std::string text, const std::string& path) {
  text.replace(text.find("$F"), 2, path);
  return text;
}

struct Writer {
  const char* what;
  Handler handler;
  const char* arguments;  // $F: the file
} const kWriters[] = {
    {"EXPOSEDTOFILE", ExposedToFile, "'$F',"},
    {"EXPOSEDTOFILE XML", ExposedToFile, "'$F', XML"},
    {"ENCODEDATA FILE TXT", EncodeData, "'$F', FILE, TXT, Qty"},
    {"ENCODEDATA FILE XML", EncodeData, "'$F', FILE, XML, Qty"},
    {"WRITEVARIABLES", WriteVariablesCommand, "'$F', Qty, Memo"},
    {"HIERARCHYTOFILE", HierarchyToFile, "'$F', XML"},
};

class FileWritersTest : public testing::StatementTest {
 protected:
  // A reader or writer that waits on its file ends the test program here
  // rather than at the run's timeout.
  void SetUp() override {
    ::alarm(60);
    testing::FillCudValues(kq());
  }
  void TearDown() override { ::alarm(0); }
  tKqinstance& kq() override { return app_.kq(); }

  testing::LoadedApplication app_{testing::CudApplication()};
  testing::TempDir dir_;
};

TEST_F(FileWritersTest, AFullDiskLeavesTheOldFileWholeAndSaysWhy) {
  const std::string old = dir_.File("old.txt");
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.what);
    // Each writer works as it should on a disk with room.
    ASSERT_TRUE(Run(w.handler, Replace(w.arguments, dir_.File("roomy.txt")))) << error_.message;
    ::unlink(dir_.File("roomy.txt").c_str());
    const std::string failure = testing::OnFullDisk(
        dir_.path(), [&] { std::ofstream(old, std::ios::binary) << kOldText; },
        [&](const std::string& reason) -> std::string {
          if (Run(w.handler, Replace(w.arguments, old))) return "written on a full disk: " + reason;
          if (error_.message.find(reason) == std::string::npos)
            return "the error does not say why: " + error_.message;
          if (ReadAll(old) != kOldText) return "the old file is now: " + ReadAll(old);
          if (!Leftovers(dir_.path()).empty()) return "left behind: " + Leftovers(dir_.path());
          return "";
        });
    EXPECT_EQ(failure, "");
  }
}

TEST_F(FileWritersTest, AKillAtTheFirstWriteLeavesTheOldFileWholeAndTheNextWriteSweeps) {
  const std::string old = dir_.File("old.txt");
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.what);
    std::ofstream(old, std::ios::binary) << kOldText;
    std::string how;
    EXPECT_TRUE(
        testing::KilledAtFirstWrite([&] { Run(w.handler, Replace(w.arguments, old)); }, how))
        << how;
    EXPECT_EQ(ReadAll(old), kOldText);
    // What a kill leaves is at most a temporary file beside, never the file
    // itself cut short; the next write of the same file removes it.
    EXPECT_NE(Leftovers(dir_.path()), "");
    EXPECT_TRUE(Run(w.handler, Replace(w.arguments, old))) << error_.message;
    EXPECT_NE(ReadAll(old), kOldText);
    EXPECT_EQ(Leftovers(dir_.path()), "");
  }
}

// What each statement makes of a target that is not a plain file of its own:
// a read-only file is refused with the reason and kept, a link is followed to
// the file it names (made when the link dangles), a name of 255 bytes is
// written, a FIFO nobody reads is refused at once.
TEST_F(FileWritersTest, EachTargetIsWrittenOrRefusedAsItsKindWants) {
  const std::string old = dir_.File("old.txt");
  const std::string made = dir_.File("made.txt");
  const std::string longName = dir_.File(std::string(251, 'n') + ".txt");
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.what);
    // A read-only file, in a folder that would let a rename replace it.
    std::ofstream(old, std::ios::binary) << kOldText;
    ASSERT_EQ(::chmod(old.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);
    {
      testing::ScopedOrdinaryUser user;
      EXPECT_FALSE(Run(w.handler, Replace(w.arguments, old)));
    }
    EXPECT_NE(error_.message.find("permission denied"), std::string::npos) << error_.message;
    EXPECT_EQ(ReadAll(old), kOldText);
    ::unlink(old.c_str());

    // A dangling link.
    ASSERT_EQ(::symlink("made.txt", old.c_str()), 0);
    EXPECT_TRUE(Run(w.handler, Replace(w.arguments, old))) << error_.message;
    struct stat info {};
    ASSERT_EQ(::lstat(old.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_NE(ReadAll(made), "");
    ::unlink(old.c_str());
    ::unlink(made.c_str());

    // A name of 255 bytes.
    EXPECT_TRUE(Run(w.handler, Replace(w.arguments, longName))) << error_.message;
    EXPECT_NE(ReadAll(longName), "");
    ::unlink(longName.c_str());

    // A FIFO nobody reads.
    ASSERT_EQ(::mkfifo(old.c_str(), 0600), 0);
    EXPECT_FALSE(Run(w.handler, Replace(w.arguments, old)));
    ASSERT_EQ(::lstat(old.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    ::unlink(old.c_str());
    EXPECT_EQ(Leftovers(dir_.path()), "");
  }
}

// Every whole-file reader refuses what is no regular file of a size it takes,
// at once and with the reason.
TEST_F(FileWritersTest, ReadersRefuseDevicesFifosFoldersAndHugeFilesAtOnce) {
  const std::vector<testing::StrangeSource> sources =
      testing::MakeStrangeSources(dir_.path(), 1LL << 30);
  ASSERT_EQ(sources.size(), 4u);
  const std::string huge = sources.back().path;

  struct Reader {
    const char* what;
    Handler handler;
    const char* arguments;
  } const readers[] = {
      {"DECODEDATA FILE TXT", DecodeData, "'$F', FILE, TXT"},
      {"DECODEDATA FILE XML", DecodeData, "'$F', FILE, XML"},
      {"EXPOSEDFROMFILE", ExposedFromFile, "'$F'"},
      {"READVARIABLES", ReadVariablesCommand, "'$F'"},
  };
  for (const Reader& r : readers) {
    for (const testing::StrangeSource& s : sources) {
      SCOPED_TRACE(std::string(r.what) + " " + s.path);
      const auto started = std::chrono::steady_clock::now();
      EXPECT_FALSE(Run(r.handler, Replace(r.arguments, s.path)));
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
      EXPECT_EQ(error_.errorNumber, proclang::kErrCannotOpenFile) << error_.message;
      EXPECT_NE(error_.message.find(s.reason), std::string::npos) << error_.message;
    }
  }
  // With a status item, READVARIABLES answers -1 for the huge file at once,
  // as for any file it cannot open, and assigns nothing.
  ASSERT_TRUE(Run(ReadVariablesCommand, Replace("'$F', Qty", huge))) << error_.message;
  EXPECT_EQ(Number("Qty"), -1);
  // The XML forms that read in place of an error leave the items as they were.
  const std::string before = Text("Memo");
  for (const testing::StrangeSource& s : sources) {
    SCOPED_TRACE(s.path);
    Run(ExposedFromFile, Replace("'$F', XML", s.path));
    EXPECT_EQ(Text("Memo"), before);
  }
}

}  // namespace
}  // namespace kq::commands
