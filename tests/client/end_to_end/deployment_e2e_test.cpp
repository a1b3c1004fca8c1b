// kqclient deploying the example from a local HTTP server: the archive is
// signed by a test key that the trusted-keys file pins, unpacked beside the
// application's name, and its first dialog opens.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>

#include "platform/class_registry.h"
#include "platform/whole_files.h"
#include "tests/client/end_to_end/engine_test.h"
#include "tests/support/cab_writer.h"
#include "tests/support/example_app.h"
#include "tests/support/http_test_server.h"
#include "tests/support/minisign_signer.h"

namespace bremox::control {
namespace {

namespace kp = kq::platform;
using kq::testing::HttpAnswer;

// The result of the read is dropped, so an application that was not installed shows up as a
// mismatch with the built example.
std::string ReadFile(const std::string& path) {
  std::string text;
  kq::platform::ReadWholeFile(path, text);  // a missing file reads as empty
  return text;
}

// Each test gets its own key pair, a key file naming the public half, an empty apps folder and a
// cabinet holding the example. Nothing is served until the test itself registers answers with the
// server, so each one decides whether a signature exists.
class KqclientDeployment : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // An ASSERT that fails in the base SetUp returns from that function alone; without this check
    // the setup would go on without a usable folder or registry.
    if (HasFatalFailure()) return;
    key = kq::testing::GenerateMinisignKey();
    QFile keys(QString::fromStdString(Path("trusted.pub")));
    ASSERT_TRUE(keys.open(QIODevice::WriteOnly));
    keys.write(QByteArray::fromStdString(kq::testing::MinisignPublicKeyFile(key)));
    // Closing flushes the key to disk, where the separate kqclient process reads it.
    keys.close();
    ASSERT_TRUE(QDir(dir.path()).mkdir("apps"));
    example = kq::testing::ExampleApplication().Build();
    cab = kq::testing::WriteCabinet({{"example.kqa", example, {}}});
  }
  std::string Path(const std::string& name) const { return dir.path().toStdString() + "/" + name; }
  // Runs kqclient on apps/example.kqa from the server, with a screenshot.
  int Run(const std::string& location, QByteArray& output) {
    // Blocks until kqclient ends. waitForFinished runs no event loop here, so the server must be
    // able to answer without this thread's loop.
    QProcess kqclient;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KQ_TRUSTED_KEYS", QString::fromStdString(Path("trusted.pub")));
    kqclient.setProcessEnvironment(env);
    // Errors and normal output arrive in one stream, so a test can search `output` for a message
    // whichever channel it was written to.
    kqclient.setProcessChannelMode(QProcess::MergedChannels);
    kqclient.start(KQ_KQCLIENT_PATH, {"--location", QString::fromStdString(location),
                                      "--screenshot", QString::fromStdString(Path("first.png")),
                                      QString::fromStdString(Path("apps/example.kqa"))});
    EXPECT_TRUE(kqclient.waitForFinished(60000));
    output = kqclient.readAll();
    return kqclient.exitCode();
  }

  // Everything in `folder`, hidden entries too.
  QStringList Entries(const std::string& folder) const {
    return QDir(QString::fromStdString(Path(folder)))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }
  // Starts kqclient offscreen, its temporary folder inside the test's.
  void Start(QProcess& kqclient, const QStringList& args) {
    // The copy includes the KQ_REGISTRY that EngineTest::SetUp put into this process, so the child
    // finds the same engine. Unlike Run, this returns at once and leaves the process running.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KQ_TRUSTED_KEYS", QString::fromStdString(Path("trusted.pub")));
    // The test must create tmp before calling this. Whatever kqclient leaves there can then be
    // listed without other programs' files among it.
    env.insert("TMPDIR", QString::fromStdString(Path("tmp")));
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    kqclient.setProcessEnvironment(env);
    kqclient.setProcessChannelMode(QProcess::MergedChannels);
    kqclient.start(KQ_KQCLIENT_PATH, args);
  }
  template <typename Condition>
  bool WaitFor(Condition done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < until)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more after the loop, so a condition met during the last round of events still
    // counts.
    return done();
  }

  std::string example, cab;
  kq::testing::MinisignKey key;
  kq::testing::HttpTestServer http;
};

// A signal ends kqclient as closing it does: the download is cancelled, its
// staging folder and the dialog's picture folder go, and the status is 1.
TEST_F(KqclientDeployment, SigtermAndSigintEndTheClientLeavingNothing) {
  ASSERT_TRUE(QDir(dir.path()).mkdir("tmp"));
  // Sent in pieces of 512 with 200 ms between them, the archive is still on its way when the
  // signal comes: 10240 bytes would take 20 pieces, about 4 seconds.
  HttpAnswer slow = HttpAnswer::Body(cab);
  slow.chunk = 512;
  slow.chunkDelay = std::chrono::milliseconds(200);
  http.Answer("/example.cab", slow);
  // The Look dialog holds a picture that the engine writes into the dialog's
  // temporary folder.
  std::string look = Path("look.kqa");
  ASSERT_TRUE(kq::testing::ExampleApplication("@ASSIGN BikeType = 'Racing'\r\n@DO Look\r\n")
                  .WriteFile(look));
  struct Case {
    const char* name;
    int signal;
    bool deploying;
  } cases[] = {{"SIGTERM downloading", SIGTERM, true},
               {"SIGINT downloading", SIGINT, true},
               {"SIGTERM in a dialog", SIGTERM, false},
               {"SIGINT in a dialog", SIGINT, false}};
  // The cases share the apps and tmp folders, and the waits below look at the first entry only, so
  // each case relies on the one before having left both empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QProcess kqclient;
    if (c.deploying) {
      Start(kqclient, {"--location", QString::fromStdString(http.Url("/example.cab")),
                       QString::fromStdString(Path("apps/example.kqa"))});
      // The staging folder's name is not known beforehand, so the first entry of apps is taken.
      // While there is none, value(0) gives an empty string, the path names no file and the wait
      // goes on.
      ASSERT_TRUE(WaitFor([&] {
        return QFile::exists(QString::fromStdString(Path("apps")) + "/" + Entries("apps").value(0) +
                             "/example.CAB");
      })) << Entries("apps").join(' ').toStdString();
    } else {
      Start(kqclient, {QString::fromStdString(look)});
      // Waiting for the picture itself, not just its folder, makes sure there is something to
      // remove when the signal arrives.
      ASSERT_TRUE(WaitFor([&] {
        QStringList folders = Entries("tmp");
        return !folders.isEmpty() && !QDir(QString::fromStdString(Path("tmp")) + "/" + folders[0])
                                          .entryList({"*.jpg"}, QDir::Files)
                                          .isEmpty();
      }));
      EXPECT_TRUE(Entries("tmp")[0].startsWith("kqpictures-"));
    }
    // QProcess::terminate sends only SIGTERM, so the case's signal goes out through kill.
    ASSERT_EQ(::kill(static_cast<pid_t>(kqclient.processId()), c.signal), 0);
    ASSERT_TRUE(kqclient.waitForFinished(30000));
    std::string output = kqclient.readAll().toStdString();
    // A process killed by an unhandled signal reports CrashExit; NormalExit with status 1 shows
    // that kqclient caught the signal and shut itself down.
    EXPECT_EQ(kqclient.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(kqclient.exitCode(), 1) << output;
    EXPECT_EQ(Entries("apps"), QStringList());
    EXPECT_EQ(Entries("tmp"), QStringList());
  }
}

TEST_F(KqclientDeployment, DeploysTheSignedExampleAndOpensItsFirstDialog) {
  http.Answer("/example.cab", HttpAnswer::Body(cab));
  // Signed with the key whose public half SetUp wrote to trusted.pub, and served under the
  // archive's own path with .minisig added.
  http.Answer("/example.cab.minisig", HttpAnswer::Body(kq::testing::MinisignSign(key, cab)));
  QByteArray output;
  EXPECT_EQ(Run(http.Url("/example.cab") + "#version=1,0,0,0", output), 0) << output.toStdString();
  // The exact list checks the order, archive before signature, and that the #version fragment
  // stays out of the requested path.
  EXPECT_EQ(http.Requests(), (std::vector<std::string>{"/example.cab", "/example.cab.minisig"}));
  EXPECT_EQ(ReadFile(Path("apps/example.kqa")), example);
  QImage image(QString::fromStdString(Path("first.png")));
  ASSERT_FALSE(image.isNull());
  EXPECT_GT(image.width(), 100);
  if (const char* shots = std::getenv("KQ_SCREENSHOTS"))
    QFile::copy(QString::fromStdString(Path("first.png")),
                QString(shots) + "/e2e_deployed_example.png");

  // Installed and as new as required: run again without fetching anything.
  EXPECT_EQ(Run(http.Url("/example.cab") + "#version=1,0,0,0", output), 0) << output.toStdString();
  // The server's list runs over both calls, so a count still at 2 means the second run asked for
  // nothing.
  EXPECT_EQ(http.Requests().size(), 2u);
}

TEST_F(KqclientDeployment, AnUnsignedArchiveHaltsTheApplication) {
  // No answer is registered for /example.cab.minisig, so the archive can be fetched but its
  // signature cannot.
  http.Answer("/example.cab", HttpAnswer::Body(cab));
  QByteArray output;
  EXPECT_EQ(Run(http.Url("/example.cab"), output), 1);
  EXPECT_NE(output.indexOf("Application Halted"), -1) << output.toStdString();
  EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("apps/example.kqa"))));
  // Hidden entries are listed too, so a staging folder left behind would fail the test even though
  // example.kqa itself is absent.
  EXPECT_EQ(QDir(QString::fromStdString(Path("apps")))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
}

}  // namespace
}  // namespace bremox::control
