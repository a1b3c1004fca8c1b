// Starting programs: the Windows command-line rules, the error codes of a
// failed start, the descriptors a child sees, waiting with a stop request,
// the reaper, and SHELLEXEC's choice between running and opening. Every
// program started is the test child (tests/support/child_program.cc).
#include "platform/processes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clipboard.h"
#include "tests/support/temp_dir.h"

namespace kq::platform {
namespace {

using Args = std::vector<std::string>;

// A file that does not exist yet reads as an empty string, not as an error, so WaitForRecord can
// poll before the child has created its record.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits until the record file holds `marker` (the child has got that far).
bool WaitForRecord(const std::string& path, const std::string& marker) {
  // Up to 500 looks with 10 ms between them: a marker that never appears gives false after about
  // five seconds instead of hanging the run.
  for (int i = 0; i < 500; ++i) {
    if (ReadFile(path).find(marker) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Backslashes before a quote count in pairs. In a\\"b c" the two give one backslash and the quote
// opens a quoted part, hence a\b c; in a\\\"b the third backslash makes the quote a plain
// character, hence a\"b. An empty pair of quotes is still an argument, and a missing closing quote
// ends with the line.
TEST(CommandLineTest, SplitsByTheWindowsRules) {
  struct Case {
    const char* line;
    Args argv;
  } cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"  prog\t x  ", {"prog", "x"}},
      {"", {}},
      {"   ", {}},
      {R"("C:\Program Files\x.exe" "a b" c)", {R"(C:\Program Files\x.exe)", "a b", "c"}},
      {R"(c:\dir\prog.exe x)", {R"(c:\dir\prog.exe)", "x"}},
      // Backslashes are plain unless they stand before a quote.
      {R"(prog a\\b c\)", {"prog", R"(a\\b)", R"(c\)"}},
      {R"(prog "a\"b")", {"prog", R"(a"b)"}},
      {R"(prog a\\"b c")", {"prog", R"(a\b c)"}},
      {R"(prog a\\\"b)", {"prog", R"(a\"b)"}},
      {R"(prog "" x)", {"prog", "", "x"}},
      {R"(prog "a""b")", {"prog", R"(a"b)"}},
      {R"(prog a"b c"d)", {"prog", "ab cd"}},
      {R"("unterminated prog)", {"unterminated prog"}},
      // Nothing is interpreted as a shell would.
      {"prog $(rm -rf x) ; `y` | z", {"prog", "$(rm", "-rf", "x)", ";", "`y`", "|", "z"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.argv) << c.line;
  // This line has no program name in front, so the backslash rule already holds for the first
  // word.
  EXPECT_EQ(SplitArguments(R"("a b" c\"d)"), (Args{"a b", R"(c"d)"}));
}

// The 7 passed as argv[3] must come back as the exit code, and the record shows how the blank and
// the quote inside arguments arrived.
TEST(ProcessesTest, StartsWithTheArgumentsAndOnlyTheStandardDescriptors) {
  kq::testing::TempDir dir;
  const std::string record = dir.File("record.txt");
  // A descriptor the host left inheritable must not reach the child.
  const int leaked = ::open(dir.Write("open.txt", "x").c_str(), O_RDONLY);
  // The descriptor must lie outside 0 to 2, or the child's list of descriptors could not show
  // whether it was passed on.
  ASSERT_GE(leaked, 3);
  pid_t pid = -1;
  ASSERT_EQ(StartProcess({KQ_TEST_CHILD, record, "0", "7", "a b", R"(c"d)"}, pid), 0);
  int code = -1;
  // Without a stop callback the wait lasts until the child exits, so its record is complete when
  // it is read below.
  EXPECT_EQ(WaitForProcess(pid, nullptr, code), WaitResult::Exited);
  EXPECT_EQ(code, 7);
  ::close(leaked);
  // The whole record is compared, so one more argument or one more open descriptor fails the test.
  EXPECT_EQ(ReadFile(record), "argv[0]=" KQ_TEST_CHILD "\nargv[1]=" + record +
                                  "\nargv[2]=0\nargv[3]=7\nargv[4]=a b\nargv[5]=c\"d\n"
                                  "fds=0,1,2\ndone\n");
}

// A missing last name and a missing folder on the way to it are different codes, as on Windows. A
// bare name without a slash is looked up on PATH and counts as a missing file.
TEST(ProcessesTest, FailedStartsGiveWindowsCodes) {
  kq::testing::TempDir dir;
  const std::string plain = dir.Write("plain.txt", "text");
  // Made executable below, so that the start fails on the contents and not on the permission, as
  // plain.txt does.
  const std::string garbage = dir.Write("garbage.exe", std::string("\x01\x02\x03 not a program"));
  ::chmod(garbage.c_str(), 0755);
  struct Case {
    std::string program;
    int32_t code;
  } cases[] = {
      {dir.File("missing"), ERROR_FILE_NOT_FOUND},
      {dir.File("no/such/folder/prog"), ERROR_PATH_NOT_FOUND},
      {plain, ERROR_ACCESS_DENIED},       // not executable
      {dir.path(), ERROR_ACCESS_DENIED},  // a folder
      {garbage, ERROR_BAD_EXE_FORMAT},
      {"kq-no-such-program-anywhere", ERROR_FILE_NOT_FOUND},  // searched on PATH
      {"", ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    // Starts at a value that is not -1, to show that a failed start itself resets the pid.
    pid_t pid = 123;
    EXPECT_EQ(StartProcess({c.program}, pid), c.code) << c.program;
    EXPECT_EQ(pid, -1) << c.program;
  }
}

// ProgramPath drops ".exe" only where the shorter name exists: child.exe becomes child, while
// other.exe, with neither file there, stays as written. Success therefore does not mean that the
// program exists.
TEST(ProcessesTest, ProgramNamesOfApplicationText) {
  kq::testing::TempDir dir;
  const std::string child = dir.Write("child", "");
  ::chmod(child.c_str(), 0755);
  std::string native;
  // A Windows name with ".exe" stands for the file without it.
  ASSERT_TRUE(ProgramPath(dir.path() + "\\child.exe", native));
  EXPECT_EQ(native, child);
  ASSERT_TRUE(ProgramPath(dir.path() + "/other.exe", native));
  EXPECT_EQ(native, dir.path() + "/other.exe");
  // The explicit length keeps the NUL in the name. A system call would stop at it and start "a"
  // instead, so the name is refused.
  EXPECT_FALSE(ProgramPath(std::string("a\0b", 3), native));
}

TEST(ProcessesTest, WaitingEndsOnAStopRequestAndTheReaperCollects) {
  kq::testing::TempDir dir;
  const std::string record = dir.File("record.txt");
  pid_t pid = -1;
  ASSERT_EQ(StartProcess({KQ_TEST_CHILD, record, "300", "0"}, pid), 0);
  int code = -1;
  int asked = 0;
  const auto start = std::chrono::steady_clock::now();
  // The callback says no three times and yes on the fourth call, so the wait has to ask repeatedly
  // and not just once at the start.
  EXPECT_EQ(WaitForProcess(
                pid, [&asked] { return ++asked > 3; }, code),
            WaitResult::Stopped);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  // A stopped wait leaves the child running and uncollected; from here the reaper has to wait for
  // it.
  ReapWhenDone(pid);
  ASSERT_TRUE(WaitForRecord(record, "done\n"));
  // Collected by the reaper: not even a zombie is left of it.
  const std::string entry = "/proc/" + std::to_string(pid);
  bool gone = false;
  // The child writes its last line before it exits, and the reaper acts after that, so the entry
  // may stay for a moment. The loop allows about three seconds.
  for (int i = 0; i < 300 && !gone; ++i) {
    gone = ::access(entry.c_str(), F_OK) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
  EXPECT_EQ(PendingReaps(), 0u);
}

// Puts the test child in the place of the document opener. The opener gets only the document as
// its argument, so the child learns its record file from KQ_CHILD_RECORD instead.
class ShellExecuteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("KQ_CHILD_RECORD", opened_.c_str(), 1);
    SetDocumentOpener(KQ_TEST_CHILD);
  }
  void TearDown() override {
    // The opener is not part of the fixture object and would otherwise stay set for later tests.
    SetDocumentOpener("xdg-open");
    ::unsetenv("KQ_CHILD_RECORD");
  }
  // Waits for the child after a successful start, so the record files are complete when Run
  // returns and no child is left uncollected. A failure must leave the pid at -1.
  int32_t Run(const std::string& file, const std::string& parameters, const std::string& verb) {
    pid_t pid = -1;
    const int32_t code = ShellExecute(file, parameters, verb, pid);
    if (code == 0) {
      int exitCode = -1;
      EXPECT_EQ(WaitForProcess(pid, nullptr, exitCode), WaitResult::Exited);
    } else {
      EXPECT_EQ(pid, -1);
    }
    return code;
  }

  // Must stay declared before opened_, whose initializer uses it: members are built in the order
  // of their declaration.
  kq::testing::TempDir dir_;
  std::string opened_ = dir_.File("opened.txt");
};

TEST_F(ShellExecuteTest, RunsProgramsAndOpensDocuments) {
  const std::string record = dir_.File("record.txt");
  // The parameters are one string, split by the quoting rules, so "x y" arrives as a single
  // argv[4]. The child's exit code 3 does not make the call fail.
  EXPECT_EQ(Run(KQ_TEST_CHILD, "\"" + record + "\" 0 3 \"x y\"", ""), 0);
  EXPECT_NE(ReadFile(record).find("argv[4]=x y\n"), std::string::npos);
  // Verbs are matched without regard to case.
  EXPECT_EQ(Run(KQ_TEST_CHILD, record + " 0 0", "Open"), 0);

  const std::string document = dir_.Write("letter.txt", "Dear");
  EXPECT_EQ(Run(document, "", "open"), 0);
  EXPECT_EQ(ReadFile(opened_),
            "argv[0]=" KQ_TEST_CHILD "\nargv[1]=" + document + "\nfds=0,1,2\ndone\n");
  EXPECT_EQ(Run("https://example.invalid/a?b=c", "", ""), 0);
  // An address is not looked up as a file; it reaches the opener whole, with its query.
  EXPECT_NE(ReadFile(opened_).find("argv[1]=https://example.invalid/a?b=c\n"), std::string::npos);
}

// A verb other than open gives ERROR_NO_ASSOCIATION for a document, a program and an address
// alike.
TEST_F(ShellExecuteTest, FailuresGiveWindowsCodes) {
  const std::string document = dir_.Write("letter.txt", "Dear");
  struct Case {
    std::string file;
    const char* verb;
    int32_t code;
  } cases[] = {
      {dir_.File("missing.doc"), "", ERROR_FILE_NOT_FOUND},
      {dir_.File("none/missing.doc"), "open", ERROR_PATH_NOT_FOUND},
      {document, "print", ERROR_NO_ASSOCIATION},
      {KQ_TEST_CHILD, "edit", ERROR_NO_ASSOCIATION},
      {"mailto:someone@example.invalid", "print", ERROR_NO_ASSOCIATION},
      {"", "", ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.file, "", c.verb), c.code) << c.file << " " << c.verb;
  // Without an opener a document has no association.
  SetDocumentOpener("/no/such/opener");
  // The document exists, so the missing opener is reported as a missing association and not as a
  // missing file. The bare name below takes the PATH search to the same result.
  EXPECT_EQ(Run(document, "", ""), ERROR_NO_ASSOCIATION);
  SetDocumentOpener("kq-no-such-opener");
  EXPECT_EQ(Run(document, "", ""), ERROR_NO_ASSOCIATION);
}

class RecordingClipboard : public Clipboard {
 public:
  bool GetText(std::string& text) override {
    ++reads;
    if (!held) return false;
    text = *held;
    return true;
  }
  void SetText(std::string_view text) override { held = std::string(text); }
  // No value means that there is no text at all, which GetText reports as false; an empty string
  // would be a text.
  std::optional<std::string> held;
  int reads = 0;
};

TEST(ClipboardTest, KeepsTextInProcessUnlessAHostInstallsItsOwn) {
  std::string text = "before";
  InProcessClipboard().SetText("caf\xE9");
  ASSERT_TRUE(CurrentClipboard().GetText(text));
  EXPECT_EQ(text, "caf\xE9");
  RecordingClipboard host;
  // The clipboard is installed by address, so it must be taken out again before host goes out of
  // scope. The checks in between are EXPECTs, which do not leave the test early.
  SetClipboard(&host);
  EXPECT_FALSE(CurrentClipboard().GetText(text));
  EXPECT_EQ(text, "caf\xE9");  // left as it was
  CurrentClipboard().SetText("x");
  EXPECT_EQ(host.held, "x");
  // Null brings back the in-process clipboard, which still holds its own text: the "x" went to the
  // host alone.
  SetClipboard(nullptr);
  ASSERT_TRUE(CurrentClipboard().GetText(text));
  EXPECT_EQ(text, "caf\xE9");
}

}  // namespace
}  // namespace kq::platform
