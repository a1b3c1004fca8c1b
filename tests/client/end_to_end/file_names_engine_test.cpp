// Application files in folders and under file names that leave ASCII
// (accents, the letters Windows-1252 keeps at 0x80-0x9F, spaces, Cyrillic,
// CJK), through kqrun, kqclient and a host that creates the engine by its
// ProgID and passes the name as proper text. A file in a folder whose name
// engine text cannot hold is opened through that folder; a file
// whose own name it cannot hold is refused with its name, never called "not
// an application file" nor lost; a missing file is called missing. A host
// that passes the whole path itself learns which names the engine refuses.
#include <QDir>
#include <QFile>
#include <QProcess>

#include "client/control/base/sav_file.h"
#include "client/widgets/qt_text.h"
#include "platform/dispatch.h"
#include "platform/hresult.h"
#include "platform/variant.h"
#include "tests/client/end_to_end/engine_test.h"
#include "tools/kqclient/client_window.h"

namespace bremox::control {
namespace {

using kq::platform::Variant;

struct NameCase {
  const char* label;
  const char* folder;  // UTF-8, as the file system holds them
  const char* file;
  bool folderFits;  // engine text (Windows-1252) can hold it
  bool fileFits;
  bool fits() const { return folderFits && fileFits; }
};

#define KQ_RUSSIAN_DESKTOP "\u0420\u0430\u0431\u043E\u0447\u0438\u0439 \u0441\u0442\u043E\u043B"
const NameCase kNames[] = {
    {"accents", "Caf\u00E9 \u00DCber", "example.kqa", true, true},
    {"letters of 0x80-0x9F", "\u0152uvre \u20AC", "\u0152uvre.kqa", true, true},
    {"spaces", "my  apps ", "my example .kqa", true, true},
    {"Cyrillic folder", KQ_RUSSIAN_DESKTOP, "example.kqa", false, true},
    {"CJK folder", "\u6587\u4EF6", "Z\u00FCrich \u20AC.kqa", false, true},
    {"Cyrillic file", "Caf\u00E9", "\u043F\u0440\u0438\u043C\u0435\u0440.kqa", true, false},
    {"CJK file in a Cyrillic folder", KQ_RUSSIAN_DESKTOP, "\u6587\u4EF6.kqa", false, false},
};
#undef KQ_RUSSIAN_DESKTOP

constexpr char kCannotTake[] = "holds characters the engine cannot take";

class FileNamesEngineTest : public EngineTest {
 protected:
  // The example in a folder of that name; its path as Qt names it.
  QString WriteExample(const NameCase& c) {
    const QString folder = dir.path() + "/" + QString::fromUtf8(c.folder);
    EXPECT_TRUE(QDir().mkpath(folder));
    const QString file = folder + "/" + QString::fromUtf8(c.file);
    EXPECT_TRUE(kq::testing::ExampleApplication().WriteFile(file.toStdString()));
    return file;
  }

  // A program's exit code and everything it wrote.
  struct Ran {
    int exitCode = -1;
    QString out;
  };
  Ran Start(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    p.closeWriteChannel();  // kqrun: no answers, the run ends at the first question
    EXPECT_TRUE(p.waitForFinished(60000)) << args.join(' ').toStdString();
    return {p.exitCode(), QString::fromUtf8(p.readAll())};
  }

  // LoadApplication by a host: the status, or the failure's own description.
  struct Loaded {
    int16_t status = 1;
    std::u16string failure;
    std::u16string current;  // GetCurrentKQA after a load
  };
  Loaded HostLoads(const QString& file) {
    Loaded result;
    kq::platform::Ref<kq::platform::IDispatch> server;
    EXPECT_EQ(kq::platform::CreateObjectByProgID("korvane.server2k", server), kq::platform::S_OK);
    if (!server) return result;
    try {
      result.status = kq::platform::InvokeByName(
                          server.get(), "LoadApplication", kq::platform::DISPATCH_METHOD,
                          {Variant::FromText(u"BREMO"), Variant::FromText(file.toStdU16String()),
                           Variant::FromBool(false)})
                          .int16();
      if (result.status == 0)
        result.current = kq::platform::InvokeByName(server.get(), "GetCurrentKQA",
                                                    kq::platform::DISPATCH_PROPERTYGET)
                             .text();
    } catch (const kq::platform::OleException& e) {
      result.failure = e.described();
    }
    return result;
  }
};

TEST_F(FileNamesEngineTest, NamesOutsideAsciiThroughKqrunKqclientAndAHost) {
  for (const NameCase& c : kNames) {
    SCOPED_TRACE(c.label);
    const QString file = WriteExample(c);
    const QString refused = QString("The file name ") + kCannotTake + ": " + file;

    // kqrun run reaches the first dialog, or says why not, with the name;
    // so does kqrun's reading of the file itself.
    Ran kqrun = Start(KQ_KQRUN_PATH, {"run", file});
    Ran header = Start(KQ_KQRUN_PATH, {"header", file});
    if (c.fileFits) {
      EXPECT_EQ(header.exitCode, 0) << header.out.toStdString();
    } else {
      EXPECT_NE(header.exitCode, 0);
      EXPECT_TRUE(header.out.contains(QString(kCannotTake) + ": " + file))
          << header.out.toStdString();
    }
    if (c.fileFits) {
      EXPECT_TRUE(kqrun.out.contains("dialog\tFrame\tFrame")) << kqrun.out.toStdString();
    } else {
      EXPECT_EQ(kqrun.exitCode, 1);
      EXPECT_TRUE(kqrun.out.contains("error\t" + refused)) << kqrun.out.toStdString();
    }

    // kqclient shows the first dialog, and its picture lands beside the file.
    const QString png = QFileInfo(file).absolutePath() + "/frame.png";
    Ran kqclient = Start(KQ_KQCLIENT_PATH, {"--screenshot", png, file});
    if (c.fileFits) {
      EXPECT_EQ(kqclient.exitCode, 0) << kqclient.out.toStdString();
      EXPECT_TRUE(QFile::exists(png));
    } else {
      EXPECT_EQ(kqclient.exitCode, 1);
      EXPECT_TRUE(kqclient.out.contains("Cannot open the application file \"" + file +
                                        "\": the file name " + kCannotTake))
          << kqclient.out.toStdString();
      EXPECT_FALSE(kqclient.out.contains("not an application file"));
    }

    // The properties file's KQA_File (UTF-8) names the same file, or is
    // refused as the same name on the command line is.
    {
      const QString ini = QFileInfo(file).absolutePath() + "/start.ini";
      QFile props(ini);
      ASSERT_TRUE(props.open(QIODevice::WriteOnly));
      props.write(("KQA_File=" + file + "\n").toUtf8());
      props.close();
      QFile::remove(png);
      Ran fromProperties = Start(KQ_KQCLIENT_PATH, {"--screenshot", png, "--properties", ini});
      if (c.fileFits) {
        EXPECT_TRUE(QFile::exists(png));
        EXPECT_EQ(fromProperties.exitCode, 0) << fromProperties.out.toStdString();
      } else {
        EXPECT_EQ(fromProperties.exitCode, 1);
        EXPECT_TRUE(fromProperties.out.contains("Cannot open the application file \"" + file +
                                                "\": the file name " + kCannotTake))
            << fromProperties.out.toStdString();
      }
    }

    // A host passing the whole path reaches the same file (one in a folder
    // engine text cannot hold through that folder), or learns why not, with
    // the name.
    Loaded host = HostLoads(file);
    if (c.fileFits) {
      EXPECT_EQ(host.status, 0);
      EXPECT_EQ(host.current, file.toStdU16String());
    } else {
      EXPECT_EQ(host.status, 1);  // the call failed, nothing was loaded
      EXPECT_EQ(host.failure, refused.toStdU16String());
    }
  }
}

// A missing file in such a folder is called missing by all three, never
// "not an application file".
TEST_F(FileNamesEngineTest, AMissingFileIsCalledMissing) {
  const QString missing = QFileInfo(WriteExample(kNames[0])).absolutePath() + "/absent.kqa";
  Ran kqrun = Start(KQ_KQRUN_PATH, {"run", missing});
  EXPECT_EQ(kqrun.exitCode, 1);
  EXPECT_TRUE(kqrun.out.contains("error\t-10\tno such application file: " + missing))
      << kqrun.out.toStdString();
  Ran kqclient = Start(KQ_KQCLIENT_PATH, {"--screenshot", dir.path() + "/x.png", missing});
  EXPECT_EQ(kqclient.exitCode, 1);
  EXPECT_TRUE(kqclient.out.contains("\"" + missing + "\": the file does not exist"))
      << kqclient.out.toStdString();
  EXPECT_EQ(HostLoads(missing).status, -10);
}

// The client's saved configuration sits where the engine's path layer puts
// it: written and read back under the name the file system shows.
TEST_F(FileNamesEngineTest, SavedConfigurationsBesideTheApplication) {
  for (const NameCase& c : kNames) {
    if (!c.fits()) continue;
    SCOPED_TRACE(c.label);
    const QString file = WriteExample(c);
    const std::string app = bremox::widgets::FromQString(file);
    std::string error, line;
    ASSERT_TRUE(WriteSavFile(app, "BikeType=\"City\"", error)) << error;
    // The name up to its first "." with ".sav".
    const QString own = QFileInfo(file).fileName();
    EXPECT_TRUE(
        QFile::exists(QFileInfo(file).absolutePath() + "/" + own.left(own.indexOf('.')) + ".sav"));
    EXPECT_TRUE(ReadSavFirstLine(app, line, &error)) << error;
    EXPECT_EQ(line, "BikeType=\"City\"");
  }
}

// What kqclient says of each load status the control shows: the engine's
// -10 and -11 name no file, and only -12 is "not an application file".
TEST(KqclientLoadStatusTest, OnlyAFileOfTheWrongKindIsNotAnApplicationFile) {
  const struct {
    const char* status;
    const char* problem;
  } cases[] = {
      {"Invalid KQA file Name (Code =-10 )", "the engine finds no file of that name"},
      {"Invalid KQA file Name (Code =-11 )", "the engine finds no file of that name"},
      {"Invalid KQA file Name (Code =-12 )", "it is not an application file"},
      {"Invalid KQA file Name (Code =-13 )", "the application file is damaged or cannot be read"},
      {"Invalid KQA file Name (Code =-1 )", ""},
      {"Unable to load Non-Internet KQA file.", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kqclient::LoadStatusProblem(c.status).toStdString(), c.problem) << c.status;
}

}  // namespace
}  // namespace bremox::control
