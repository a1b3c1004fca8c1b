// The property file kqclient reads with --properties: plain key=value lines,
// whatever the value holds, and only a regular file of a sane size.
#include "client/control/run/property_bag.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "tests/client/full_disk.h"

namespace bremox::control {
namespace {

class IniPropertyBagTest : public ::testing::Test {
 protected:
  std::string Write(const char* name, const QByteArray& bytes) {
    QFile f(dir_.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return QFile::encodeName(f.fileName()).toStdString();
  }
  std::string PathOf(const char* name) {
    return QFile::encodeName(dir_.filePath(name)).toStdString();
  }
  QTemporaryDir dir_;
};

TEST_F(IniPropertyBagTest, AValueIsAllAfterTheFirstEqualsSignAsWritten) {
  const std::string file = Write("control.ini",
                                 "[General]\r\n"
                                 "; a comment = not a key\r\n"
                                 "KQA_LOCATION=http://host/app.CAB#v=2,0,0,0\r\n"
                                 "  cud = Frame.Type=\"Racing\",Frame.Size=56  \r\n"
                                 "KQA_File=C:\\apps\\new\\bikes.kqa\r\n"
                                 "# another comment\n"
                                 "no equals sign here\n"
                                 "Logo=\"quoted\" \\t stays\n"
                                 "RESTART=False\n"
                                 "restart=True\n"
                                 "Empty=\n"
                                 "Colour=Gr\xC3\xBCn\n");  // UTF-8
  IniPropertyBag bag(file);
  std::string error;
  ASSERT_TRUE(bag.Load(error)) << error;
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {
      {"KQA_Location", "http://host/app.CAB#v=2,0,0,0"},
      {"CUD", "Frame.Type=\"Racing\",Frame.Size=56"},
      {"kqa_file", "C:\\apps\\new\\bikes.kqa"},
      {"LOGO", "\"quoted\" \\t stays"},
      {"Restart", "True"},  // the last one counts
      {"EMPTY", ""},
      {"colour", "Gr\xFCn"},  // engine text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::string value = "stale";
    ASSERT_TRUE(bag.Read(c.key, value));
    EXPECT_EQ(value, c.value);
  }
  std::string value;
  for (const char* absent : {"General", "; a comment", "no equals sign here", "# another comment"})
    EXPECT_FALSE(bag.Read(absent, value)) << absent;

  // A file that is not UTF-8 is read as Windows-1252.
  IniPropertyBag cp1252(Write("cp1252.ini", "Colour=Gr\xFCn\n"));
  ASSERT_TRUE(cp1252.Load(error)) << error;
  ASSERT_TRUE(cp1252.Read("COLOUR", value));
  EXPECT_EQ(value, "Gr\xFCn");
}

TEST_F(IniPropertyBagTest, WrittenValuesReadBackTheSameAndOtherLinesStay) {
  const std::string file = Write("control.ini", "; kept\nCUD=old\nOther=1\n");
  IniPropertyBag bag(file);
  std::string error;
  ASSERT_TRUE(bag.Load(error)) << error;
  bag.Write("cud", "Frame.Type=\"Racing\",Frame.Size=56");
  bag.Write("KQA_LOCATION", "C:\\apps\\bikes.CAB#v=2,0,0,0");
  bag.Write("Note", "two\r\nlines");
  ASSERT_TRUE(bag.Sync(error)) << error;

  IniPropertyBag again(file);
  ASSERT_TRUE(again.Load(error)) << error;
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {
      {"CUD", "Frame.Type=\"Racing\",Frame.Size=56"},
      {"KQA_LOCATION", "C:\\apps\\bikes.CAB#v=2,0,0,0"},
      {"Other", "1"},
      {"Note", "two  lines"},  // one line holds one value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::string value;
    ASSERT_TRUE(again.Read(c.key, value));
    EXPECT_EQ(value, c.value);
  }
  QFile written(QFile::decodeName(file.c_str()));
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const QByteArray text = written.readAll();
  // The key keeps its line and its spelling.
  EXPECT_TRUE(text.startsWith("; kept\nCUD=Frame.Type=")) << text.toStdString();
  EXPECT_EQ(text.count("CUD="), 1) << text.toStdString();
}

// A file name the engine's text cannot hold is read whole as written, next to
// its engine text; one it can hold reads the same both ways.
TEST_F(IniPropertyBagTest, AFileNameReadsAsWrittenWhateverItsLetters) {
  const struct {
    const char* label;
    const char* written;  // UTF-8
    const char* engine;   // Windows-1252
  } cases[] = {
      {"accents", "/apps/Caf\u00E9 \u00DCber/x.kqa",
       "/apps/Caf\xE9 \xDC"
       "ber/x.kqa"},
      {"spaces", "C:\\my  apps\\x.kqa", "C:\\my  apps\\x.kqa"},
      {"Cyrillic", "/apps/\u0420\u0430\u0431/x.kqa",
       "/apps/???"
       "/x.kqa"},
      {"CJK", "/apps/\u6587\u4EF6/x.kqa",
       "/apps/??"
       "/x.kqa"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    IniPropertyBag bag(Write("names.ini", QByteArray("KQA_File = ") + c.written + "\r\n"));
    std::string error, utf8, engine;
    ASSERT_TRUE(bag.Load(error)) << error;
    ASSERT_TRUE(bag.ReadAsWritten("kqa_file", utf8));
    EXPECT_EQ(utf8, c.written);
    ASSERT_TRUE(bag.Read("KQA_FILE", engine));
    EXPECT_EQ(engine, c.engine);
  }
  // A Windows-1252 file's value as written is its UTF-8 form.
  IniPropertyBag cp1252(Write("cp1252.ini", "KQA_File=/apps/Caf\xE9/x.kqa\n"));
  std::string error, utf8;
  ASSERT_TRUE(cp1252.Load(error)) << error;
  ASSERT_TRUE(cp1252.ReadAsWritten("KQA_File", utf8));
  EXPECT_EQ(utf8, "/apps/Caf\u00E9/x.kqa");
}

// A write the disk refuses leaves the file as it was and says why.
TEST_F(IniPropertyBagTest, ASyncOnAFullDiskKeepsTheOldFileAndSaysWhy) {
  const QByteArray old = "; kept\nCUD=old\n";
  const std::string file = Write("control.ini", old);
  IniPropertyBag bag(file);
  std::string error;
  ASSERT_TRUE(bag.Load(error)) << error;
  bag.Write("CUD", std::string(4000, 'x'));
  {
    bremox::testing::FileSizeLimit full(64);
    EXPECT_FALSE(bag.Sync(error));
  }
  EXPECT_NE(error.find(bremox::testing::FileSizeLimit::Reason()), std::string::npos) << error;
  EXPECT_NE(error.find(file), std::string::npos) << error;
  QFile kept(QFile::decodeName(file.c_str()));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), old);
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files).size(), 1);  // no temporary file left
}

// Nothing but a regular file is opened: a pipe without a writer would block
// the reader, a device would feed it without end.
TEST_F(IniPropertyBagTest, OnlyARegularReadableFileOfASaneSizeIsRead) {
  ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.ini"));
  const std::string fifo = PathOf("pipe.ini");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::string path;
    const char* error;
  };
  std::vector<Case> cases = {
      {"missing", PathOf("missing.ini"), "the file does not exist"},
      {"folder", PathOf("folder.ini"), "it is a folder"},
      {"fifo", fifo, "it is not a regular file"},
      {"device", "/dev/zero", "it is not a regular file"},
      {"too large",
       Write("large.ini",
             QByteArray(static_cast<qsizetype>(IniPropertyBag::kMaxFileSize) + 1, 'x')),
       "it is larger than"},
  };
  const std::string locked = Write("locked.ini", "CUD=x\n");
  if (geteuid() != 0 && ::chmod(locked.c_str(), 0200) == 0)
    cases.push_back({"unreadable", locked, "the file cannot be read"});
  // A link to a regular file is that file.
  const std::string target = Write("target.ini", "CUD=linked\n");
  const std::string link = PathOf("link.ini");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IniPropertyBag bag(c.path);
    std::string error;
    EXPECT_FALSE(bag.Load(error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    std::string value;
    EXPECT_FALSE(bag.Read("CUD", value));
  }
  IniPropertyBag linked(link);
  std::string error, value;
  ASSERT_TRUE(linked.Load(error)) << error;
  ASSERT_TRUE(linked.Read("CUD", value));
  EXPECT_EQ(value, "linked");
}

}  // namespace
}  // namespace bremox::control
