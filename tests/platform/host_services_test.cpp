// The injectable host services: INI files, the notifier, the clock and the
// path helpers that split application paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "platform/ini_file.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "platform/whole_files.h"
#include "tests/support/temp_dir.h"

namespace kq::platform {
namespace {

// Reads in binary so that the line ends a test compares are the bytes on disk. A file that cannot
// be opened reads as "".
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(IniFileTest, ReadsSectionsAndKeysInAnyLetterCase) {
  testing::TempDir dir;
  std::string path = dir.Write("KqServer.ini",
                               "; comment\r\n"
                               "orphan=1\r\n"
                               "[Database]\r\n"
                               "  DSN = \"Sessions\" \r\n"
                               "Timeout=30s\r\n"
                               "Timeout=99\r\n"
                               "[Empty]\r\n");
  IniFile ini(path);
  // The blanks around the key and the value and the quotes around the value are not part of what
  // is read.
  EXPECT_EQ(ini.ReadString("DATABASE", "dsn", "x"), "Sessions");
  // A number is read from the leading digits, so "30s" gives 30; "Sessions" on the next line has
  // none and gives the default.
  EXPECT_EQ(ini.ReadInteger("database", "TIMEOUT", 5), 30);  // the first of duplicates
  EXPECT_EQ(ini.ReadInteger("database", "DSN", 5), 5);       // not a number
  EXPECT_TRUE(ini.ReadBool("database", "timeout", false));
  // The file has no section "None", and a key standing before the first section is not offered in
  // its place.
  EXPECT_EQ(ini.ReadString("None", "orphan", "default"), "default");
  EXPECT_TRUE(ini.SectionExists("empty"));
  // The duplicate Timeout is listed once, and the names keep the spelling of the file.
  EXPECT_EQ(ini.ReadSection("Database"), (std::vector<std::string>{"DSN", "Timeout"}));
}

TEST(IniFileTest, WritesReachTheFileAtOnce) {
  testing::TempDir dir;
  IniFile ini(dir.File("new.ini"));  // a missing file is an empty one
  ASSERT_TRUE(ini.WriteString("Main", "Key", "one"));
  ASSERT_TRUE(ini.WriteString("MAIN", "key", "two"));  // the same key
  ASSERT_TRUE(ini.WriteString("Other", "A", "b"));
  // Writing to "MAIN" and "key" changed the value under the first spelling instead of adding a
  // second section or key. Each section ends with an empty line.
  EXPECT_EQ(ReadAll(dir.File("new.ini")), "[Main]\r\nKey=two\r\n\r\n[Other]\r\nA=b\r\n\r\n");
  ASSERT_TRUE(ini.EraseSection("other"));
  // A second IniFile reads the file afresh, so this sees what is on disk and not what ini holds in
  // memory.
  EXPECT_EQ(IniFile(dir.File("new.ini")).ReadSections(), (std::vector<std::string>{"Main"}));
}

TEST(NotifierTest, AnswersWithTheDefaultButtonOrWhatATestScripts) {
  struct Case {
    uint32_t flags;
    int answer;
  } cases[] = {{MB_OK, IDOK},
               {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
               {MB_YESNO, IDYES},
               {MB_YESNO | MB_DEFBUTTON2, IDNO},
               {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
               {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2 | MB_ICONERROR, IDRETRY}};
  // The answer is found by position among the buttons: the second of Abort, Retry, Ignore is
  // Retry, and without a default flag the first button counts. The icon flag in the last case must
  // not disturb this.
  for (const Case& c : cases) EXPECT_EQ(DefaultAnswer(c.flags), c.answer) << c.flags;

  struct Capture : Notifier {
    int MessageBox(std::string_view text, std::string_view caption, uint32_t) override {
      seen = std::string(caption) + ": " + std::string(text);
      // DefaultAnswer would give IDYES for MB_YESNO, so getting IDNO back shows that the installed
      // notifier was asked.
      return IDNO;
    }
    std::string seen;
  } capture;
  SetNotifier(&capture);
  EXPECT_EQ(CurrentNotifier().MessageBox("Database error", "KqServer", MB_YESNO), IDNO);
  // capture is a local object and SetNotifier was given its address, so it must be taken out
  // before the test ends. Null brings the logging notifier back.
  SetNotifier(nullptr);
  EXPECT_EQ(capture.seen, "KqServer: Database error");
  EXPECT_EQ(&CurrentNotifier(), &LoggingNotifier());
}

TEST(ClockTest, AnInstalledClockReplacesTheRealOne) {
  struct Fixed : Clock {
    uint32_t TickCount() const override { return 123; }
    double Now() const override { return 45000.75; }
  } fixed;
  SetClock(&fixed);
  EXPECT_EQ(TickCount(), 123u);
  // The whole part of the number is the day and the fraction the time, .75 being 18:00. Today
  // drops the fraction.
  EXPECT_EQ(Today(), 45000.0);
  // fixed is a local object, so the real clock has to be back before it goes.
  SetClock(nullptr);
  // The real clock's date is today's: after 2020-01-01 (43831).
  EXPECT_GT(Now(), 43831.0);
}

TEST(PathsTest, SplitsApplicationPaths) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
  } cases[] = {{"c:\\apps\\APP.KQA", "c:\\apps\\", "APP.KQA"},
               {"/srv/apps/app.kqa", "/srv/apps/", "app.kqa"},
               {"d:APP.KQA", "d:", "APP.KQA"},
               {"APP.KQA", "", "APP.KQA"}};
  for (const Case& c : cases) {
    // The folder keeps its closing separator, or the colon of a bare drive, so folder and name
    // joined give the path again: "d:" and "APP.KQA" for "d:APP.KQA".
    EXPECT_EQ(ExtractFilePath(c.path), c.folder);
    EXPECT_EQ(ExtractFileName(c.path), c.name);
  }
}

TEST(PathsTest, PlainFileNamesStayInTheirFolder) {
  for (const char* name : {"Main", "Main.v2", "a b"}) EXPECT_TRUE(IsPlainFileName(name)) << name;
  for (std::string_view name :
       {std::string_view(""), std::string_view("a/b"), std::string_view("a\\b"),
        std::string_view("c:x"), std::string_view(".."), std::string_view("a..b"),
        std::string_view("a\0b", 3)})
    EXPECT_FALSE(IsPlainFileName(name)) << name;
}

TEST(PathsTest, ApplicationFileNamesGoThroughOneMapping) {
  testing::TempDir dir;
  const std::string before = DriveRoot();
  SetDriveRoot(dir.path());
  dir.Write("Data.TXT", "x");
  std::string native = "unchanged";
  // The 15 characters include a zero byte after "data.txt". Cut off there, the name would match
  // Data.TXT; instead it is refused as a whole and native is emptied.
  EXPECT_FALSE(ApplicationFilePath(std::string_view("c:\\data.txt\0.sh", 15), native));
  EXPECT_EQ(native, "");
  struct Case {
    const char* name;
    std::string native;
  } cases[] = {{"c:\\data.txt", JoinPath(dir.path(), "Data.TXT")},  // letter case found
               {"c:\\new\\file.txt", JoinPath(dir.path(), "new/file.txt")},
               {"sub\\file.txt", "sub/file.txt"},  // stays relative to the current folder
               {"", ""}};
  for (const Case& c : cases) {
    // A file that does not exist is no failure: "c:\new\file.txt" is mapped below the drive root
    // all the same, so the path can serve for creating it.
    EXPECT_TRUE(ApplicationFilePath(c.name, native)) << c.name;
    EXPECT_EQ(native, c.native) << c.name;
  }
  // The drive root is shared by the whole process, so the earlier one is put back.
  SetDriveRoot(before);
}

// Engine text is Windows-1252, the file system's names UTF-8: a name goes
// through one conversion on its way out, once, and comes back only when
// engine text can hold it.
TEST(PathsTest, EngineTextNamesTheFileSystemsUtf8Files) {
  testing::TempDir dir;
  const std::string before = DriveRoot();
  // The drive root is native already and is not converted again.
  const std::string root = dir.path() + "/Caf\xC3\xA9 drive";
  SetDriveRoot(root);
  std::filesystem::create_directories(root + "/\xD0\xA0");
  dir.Write("Caf\xC3\xA9 drive/caf\xC3\xA9.txt", "x");
  dir.Write("Caf\xC3\xA9 drive/\xE2\x82\xAC \xC5\x92uvre.txt", "x");
  struct Case {
    std::string engine;  // Windows-1252
    std::string native;  // UTF-8
  } cases[] = {
      {"c:\\caf\xE9.txt", root + "/caf\xC3\xA9.txt"},
      {"c:\\CAF\xC9.TXT", root + "/caf\xC3\xA9.txt"},  // letter case of accented letters
      {"c:\\\x80 \x8Cuvre.txt", root + "/\xE2\x82\xAC \xC5\x92uvre.txt"},  // 0x80-0x9F
      {"c:\\new one.txt", root + "/new one.txt"},
      {dir.path() + "/Caf\xE9 drive/caf\xE9.txt", root + "/caf\xC3\xA9.txt"},  // a Linux path
  };
  for (const Case& c : cases) {
    std::string native;
    // One engine byte can become several native ones: 0x80 is the euro sign, three bytes in UTF-8,
    // and 0x8C the ligature in "uvre", two bytes.
    EXPECT_TRUE(ApplicationFilePath(c.engine, native)) << c.engine;
    EXPECT_EQ(native, c.native) << c.engine;
  }
  // Back into engine text: what it can hold, and nothing else.
  std::string text = "unchanged";
  EXPECT_TRUE(FromNativePath("/a/Caf\xC3\xA9/\xE2\x82\xAC", text));
  EXPECT_EQ(text, "/a/Caf\xE9/\x80");
  for (const char* unfit : {"/home/\xD0\xA0\xD0\xB0\xD0\xB1", "/\xE6\x96\x87\xE4\xBB\xB6",
                            "/Caf\xE9" /* Latin-1 bytes: not UTF-8 */}) {
    EXPECT_FALSE(FromNativePath(unfit, text)) << unfit;
    // text still held the converted path from above, so a refusal has to empty it rather than
    // leave an old name behind.
    EXPECT_EQ(text, "");
  }
  // A message may lose characters where a path may not. The Cyrillic letter is two bytes but gives
  // a single "?".
  EXPECT_EQ(NativePathForMessage("/\xD0\xA0/x"), "/?/x");
  // A folder whose name engine text cannot hold is found by its exact name only.
  EXPECT_EQ(FindExistingNativeFile(root + "/\xD0\xA0"), root + "/\xD0\xA0");
  SetDriveRoot(before);
}

TEST(WholeFilesTest, RoundTripAndFailures) {
  testing::TempDir dir;
  const std::string path = dir.File("data.bin");
  // The length is given because the zero byte would otherwise end the string after "a". The zero,
  // the CR LF and 0xFF are bytes that reading as text could change or drop.
  const std::string bytes("a\0b\r\n\xff", 6);
  ASSERT_TRUE(WriteWholeFile(path, bytes));
  std::string back;
  ASSERT_TRUE(ReadWholeFile(path, back));
  EXPECT_EQ(back, bytes);
  EXPECT_FALSE(ReadWholeFile(dir.File("missing"), back));
  // back held the six bytes read before, so a failed read must clear it.
  EXPECT_TRUE(back.empty());
  // Folders that are missing on the way are not created; the write just fails.
  EXPECT_FALSE(WriteWholeFile(dir.File("no/such/folder/x"), bytes));
}

}  // namespace
}  // namespace kq::platform
