/*
 * Checks the numbered message catalogue, the filling of $1 and $2 in its texts, and the error log
 * file. The log tests point the drive root at a temporary folder, call AppendErrorLog, and then
 * read the file back or compare what was captured from stderr. They cover line endings, a full
 * disk, things that must not be written to, the size bound with its one old log, and the making of
 * the folder. The drive root is shared by the whole process, so each log test saves it first and
 * restores it at the end.
 */
#include "server/kb/store/messages.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/paths.h"
#include "server/kb/store/error_log.h"
#include "tests/support/full_disk.h"
#include "tests/support/temp_dir.h"

namespace kq::kb {
namespace {

TEST(MessagesTest, CatalogueNumberingAndGaps) {
  // From 65120 to 65295 there are 176 numbers; the gaps take 11 (65125 to 65135) and 10 (65280 to
  // 65289), which leaves 155.
  EXPECT_EQ(MessageCount(), 155u);
  int present = 0;
  // The loop starts and ends outside the range, so numbers just beyond either end are checked to
  // be absent as well.
  for (int n = 65100; n < 65320; ++n) {
    bool inRange = n >= 65120 && n <= 65295;
    bool gap = (n >= 65125 && n <= 65135) || (n >= 65280 && n <= 65289);
    EXPECT_EQ(HasMessage(n), inRange && !gap) << n;
    present += HasMessage(n);
  }
  EXPECT_EQ(present, 155);
  EXPECT_EQ(Message(65120), "Text");
  EXPECT_EQ(Message(65124), "\r\nThe outcome of $1 is");
  EXPECT_EQ(Message(65159), "SHARE$1.~~~");
  EXPECT_EQ(Message(65206), "Invalid comparitor");
  EXPECT_EQ(Message(65279), "Error during DDEpoke");
  EXPECT_EQ(Message(65290), "= expected");
  EXPECT_EQ(Message(65295), "Error loading knowledge object");
  // 65130 lies in the first gap: a number without a message gives an empty text, not an error.
  EXPECT_TRUE(Message(65130).empty());
}

TEST(MessagesTest, FillMessageParams) {
  struct {
    const char* message;
    const char* first;
    const char* second;
    const char* expected;
  } cases[] = {
      {"Error: $1\r\nObject: $2", "Bad", "Colour", "Error: Bad\r\nObject: Colour"},
      {"No placeholders", "x", "y", "No placeholders"},
      {"$1 has been executed", "run $1 now", "", "run $1 now has been executed"},
      {"$1", "a$2b", "Z", "aZb"},
      {"$2$1$2", "1", "2", "212"},
      {"$1 and $1", "", "", " and "},
      {"$$1$", "x", "", "$x$"},
  };
  // The cases fix the order of replacement. Every $1 is filled first without looking again at what
  // was put in, so "run $1 now" keeps its $1; then $2 is filled in the result, so "$1" with "a$2b"
  // and "Z" gives "aZb". A $ not followed by 1 or 2 stays.
  for (const auto& c : cases)
    EXPECT_EQ(FillMessageParams(c.message, c.first, c.second), c.expected) << c.message;
  EXPECT_EQ(FormatMessage(65274, "/tmp/x"), "Cannot open file : /tmp/x");
}

TEST(ErrorLogTest, AppendsLinesInTheConfiguredFolder) {
  testing::TempDir dir;
  std::string saved = platform::DriveRoot();
  platform::SetDriveRoot(dir.path());
  AppendErrorLog("first");
  AppendErrorLog("second");
  EXPECT_EQ(ErrorLogPath(), dir.File("KqKB.log"));
  // Binary mode keeps the bytes as stored, so the comparison really sees the CR LF that ends each
  // line.
  std::ifstream f(dir.File("KqKB.log"), std::ios::binary);
  std::stringstream content;
  content << f.rdbuf();
  EXPECT_EQ(content.str(), "first\r\nsecond\r\n");

  // A folder that cannot be written: nothing raised, nothing written.
  platform::SetDriveRoot(dir.File("no/such/folder"));
  EXPECT_NO_THROW(AppendErrorLog("lost"));
  EXPECT_FALSE(std::filesystem::exists(dir.File("no/such/folder/KqKB.log")));
  platform::SetDriveRoot(saved);
}

// A full disk under the log loses the line, says so once, and never fails
// the call that logs: database errors, the thin client's values and the back
// stack all log in the middle of their work.
TEST(ErrorLogTest, AFullDiskLosesTheLineButNotTheCall) {
  testing::TempDir dir;
  const std::string saved = platform::DriveRoot();
  // The body answers with a text: empty when all went well, otherwise the captured stderr, which
  // then appears in the failure. The folder is set to 0700 because the log refuses a drive root
  // that others may write to.
  EXPECT_EQ(testing::OnFullDisk(
                dir.path(), [&] { ::chmod(dir.path().c_str(), 0700); },
                [&](const std::string& reason) -> std::string {
                  platform::SetDriveRoot(dir.path());
                  ::testing::internal::CaptureStderr();
                  AppendErrorLog(std::string(4096, 'x'));
                  AppendErrorLog("lost again");
                  const std::string said = ::testing::internal::GetCapturedStderr();
                  const std::string expected =
                      "the error log cannot be written: " + dir.File("KqKB.log") + ": " + reason +
                      "; its lines are lost\n";
                  if (said.find(expected) == std::string::npos) return "said: " + said;
                  // A second match after the first one would mean that the second lost line was
                  // reported again.
                  const size_t first = said.find("cannot be written");
                  if (said.find("cannot be written", first + 1) != std::string::npos)
                    return "said twice: " + said;
                  return "";
                }),
            "");
  platform::SetDriveRoot(saved);
}

std::string FileText(const std::string& path);

// What stands in the log's place, and what stands for the drive root: the
// engine writes only a regular file of its own in a folder of the user's own,
// and never waits on what it finds.
TEST(ErrorLogTest, WritesOnlyARegularFileInAFolderOfItsOwn) {
  // Restored after the loop, because every round moves the drive root into a temporary folder that
  // is gone when the round ends.
  const std::string saved = platform::DriveRoot();
  struct Case {
    const char* what;
    std::function<void(const std::string& folder)> prepare;
    const char* said;  // what stderr says; the line is lost
  } cases[] = {
      {"a FIFO nobody reads",
       [](const std::string& f) { ::mkfifo((f + "/KqKB.log").c_str(), 0600); },
       "a FIFO stands in its place, and the log is written only as a regular file: remove it"},
      {"a FIFO someone reads",
       [](const std::string& f) { ::mkfifo((f + "/KqKB.log").c_str(), 0600); },
       "a FIFO stands in its place, and the log is written only as a regular file: remove it"},
      {"a link to a file of the user's",
       [](const std::string& f) {
         // The linked file has known content, so a write that followed the link would show when it
         // is read back below.
         std::ofstream(f + "/mine.txt") << "keep\n";
         std::filesystem::create_symlink(f + "/mine.txt", f + "/KqKB.log");
       },
       "a symbolic link stands in its place, and the log is never written through one: remove "
       "the link"},
      {"a link to /dev/zero",
       [](const std::string& f) { std::filesystem::create_symlink("/dev/zero", f + "/KqKB.log"); },
       "a symbolic link stands in its place, and the log is never written through one: remove "
       "the link"},
      {"a folder", [](const std::string& f) { std::filesystem::create_directory(f + "/KqKB.log"); },
       "a folder stands in its place: remove or rename the folder"},
      {"a drive root others may write to", [](const std::string& f) { ::chmod(f.c_str(), 0777); },
       "is not a folder of this user that only they can write to"},
      {"a drive root of another user",
       [](const std::string& f) { (void)!::chown(f.c_str(), ::geteuid() + 1, ::getegid()); },
       "is not a folder of this user that only they can write to"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const std::string root = dir.File("drive");
    // The folder starts out private to the user, so what prepare changes is the only reason for
    // the log to be refused.
    ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
    // Only an administrator can give a folder away.
    if (std::string_view(c.what) == "a drive root of another user" && ::geteuid() != 0) continue;
    c.prepare(root);
    int reader = -1;
    // Opening a FIFO for writing waits, or fails when it may not wait, as long as nobody reads it;
    // with a reader it succeeds. This case therefore needs the file type to be checked, not just
    // the open to fail. O_NONBLOCK lets the reading end open without a writer.
    if (std::string_view(c.what) == "a FIFO someone reads")
      reader = ::open((root + "/KqKB.log").c_str(), O_RDONLY | O_NONBLOCK);
    platform::SetDriveRoot(root);
    ::testing::internal::CaptureStderr();
    AppendErrorLog("the line");
    const std::string said = ::testing::internal::GetCapturedStderr();
    // Each round expects a message of its own, so the loss is not reported just once per process:
    // a new drive root that cannot be used is reported again.
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_NE(said.find("its lines are lost"), std::string::npos) << said;
    if (reader >= 0) ::close(reader);
    if (std::filesystem::exists(root + "/mine.txt"))
      EXPECT_EQ(FileText(root + "/mine.txt"), "keep\n");
  }
  platform::SetDriveRoot(saved);
}

// The log keeps its last lines within a bound: the full log becomes the old
// one, replacing an older one.
TEST(ErrorLogTest, IsKeptWithinItsBoundWithOneOldLog) {
  testing::TempDir dir;
  const std::string saved = platform::DriveRoot();
  platform::SetDriveRoot(dir.path());
  const std::string line(1000, 'l');
  // Each line takes at least 1002 bytes with its CR LF, and the number appended makes it longer,
  // so the total exceeds three times the bound. The log and one old log can hold only two, so an
  // old log must have been replaced on the way.
  const int lines = static_cast<int>(3 * kErrorLogMax / (line.size() + 2)) + 1;
  for (int i = 0; i < lines; ++i) AppendErrorLog(line + std::to_string(i));
  const std::string log = FileText(dir.File("KqKB.log"));
  const std::string old = FileText(dir.File("KqKB.log.old"));
  EXPECT_LE(log.size(), static_cast<size_t>(kErrorLogMax));
  EXPECT_LE(old.size(), static_cast<size_t>(kErrorLogMax));
  // The log is put aside only when the next line no longer fits, so the old one may fall short by
  // less than one line. The 10 leaves room for the CR LF and the digits of the line number.
  EXPECT_GT(old.size(), static_cast<size_t>(kErrorLogMax) - line.size() - 10);
  const std::string last = line + std::to_string(lines - 1) + "\r\n";
  EXPECT_EQ(log.substr(log.size() - last.size()), last);
  // The old log ends where the new one begins.
  const size_t firstEnd = log.find("\r\n");
  // The line number stands between the 1000 letters and the CR LF: if the first line ends at
  // offset 1004, the four digits from offset 1000 are read. The old log must then end with the
  // number before it, so no line was lost or repeated between the two.
  const int firstInLog = std::stoi(log.substr(line.size(), firstEnd - line.size()));
  EXPECT_EQ(old.substr(old.size() - line.size() - std::to_string(firstInLog - 1).size() - 2),
            line + std::to_string(firstInLog - 1) + "\r\n");
  platform::SetDriveRoot(saved);
}

// A file that cannot be opened gives an empty string, so a missing log fails the comparison
// instead of stopping the test.
std::string FileText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream content;
  content << f.rdbuf();
  return content.str();
}

// The log's folder is made when the first line comes (the default one in the
// user's folder of the system with that folder, a configured one alone),
// private to the user; a log that cannot be written is said once on stderr.
TEST(ErrorLogTest, ItsFolderIsMadeWhenNeededAndALostLogIsSaidOnce) {
  testing::TempDir dir;
  const std::string saved = platform::DriveRoot();
  const char* home = std::getenv("HOME");
  // Copied at once, because the pointer from getenv may no longer be good after the environment is
  // changed below.
  const std::string savedHome = home ? home : "";
  const char* root = std::getenv("KQ_DRIVE_ROOT");
  const std::string savedRoot = root ? root : "";
  ::setenv("HOME", dir.path().c_str(), 1);
  ::unsetenv("KQ_DRIVE_ROOT");
  platform::SetDriveRoot("");  // the default, chosen again

  struct Case {
    const char* what;
    std::string root;  // empty: the default
    std::string log;
  } cases[] = {
      {"the default folder", "", dir.File(".kqserver/drive/KqKB.log")},
      {"a configured folder", dir.File("drive"), dir.File("drive/KqKB.log")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::SetDriveRoot(c.root);
    ::testing::internal::CaptureStderr();
    AppendErrorLog("first");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(ErrorLogPath(), c.log);
    EXPECT_EQ(FileText(c.log), "first\r\n");
    // The mask drops the file type bits from st_mode and leaves the permissions.
    struct stat st {};
    ASSERT_EQ(::stat(std::filesystem::path(c.log).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  // The default has two levels to make, and the outer one must be private too, not only the folder
  // that holds the log.
  struct stat st {};
  ASSERT_EQ(::stat(dir.File(".kqserver").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Only the last level of a configured folder is made. Here its parents are absent too, so making
  // it fails and the message names the folder, not the log file.
  const std::string lost = dir.File("no/such/folder");
  platform::SetDriveRoot(lost);
  ::testing::internal::CaptureStderr();
  AppendErrorLog("lost");
  AppendErrorLog("lost again");
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "kqserver: the error log cannot be written: " + lost +
                      ": No such file or directory; its lines are lost\n");

  platform::SetDriveRoot(saved);
  // An unset HOME and an empty one were both saved as an empty string, and both are restored as
  // unset.
  if (savedHome.empty())
    ::unsetenv("HOME");
  else
    ::setenv("HOME", savedHome.c_str(), 1);
  if (!savedRoot.empty()) ::setenv("KQ_DRIVE_ROOT", savedRoot.c_str(), 1);
}

}  // namespace
}  // namespace kq::kb
