// What a person reads when a statement, a reply or a file fails: each
// message says what failed and what can be done about it, never nothing.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/class_registry.h"
#include "platform/hresult.h"
#include "tests/support/as_ordinary_user.h"
#include "tests/support/example_app.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/kqrun_runner.h"

namespace {

using kq::testing::KqrunResult;
using kq::testing::RunKqrun;

// A registry file of the test's own with the fresh engine library in it,
// readable by every user; the one before is back when the object goes.
class OwnRegistry {
 public:
  explicit OwnRegistry(const kq::testing::TempDir& dir) : path_(dir.File("registry.ini")) {
    if (const char* was = std::getenv("KQ_REGISTRY")) saved_ = was;
    ::setenv("KQ_REGISTRY", path_.c_str(), 1);
    EXPECT_EQ(kq::platform::RegisterServerLibrary(KQ_SERVER_LIBRARY), kq::platform::S_OK);
    ::chmod(path_.c_str(), 0644);
  }
  ~OwnRegistry() {
    if (saved_)
      ::setenv("KQ_REGISTRY", saved_->c_str(), 1);
    else
      ::unsetenv("KQ_REGISTRY");
  }
  OwnRegistry(const OwnRegistry&) = delete;
  OwnRegistry& operator=(const OwnRegistry&) = delete;

 private:
  std::string path_;
  std::optional<std::string> saved_;
};

// A statement that fails in the main agenda: the error stop names the
// statement's own reason after "Error : ". (ODBCGETRESULT's is tested where
// a data source is at hand, in the commands' tests.)
TEST(KqrunFailureMessagesTest, AFailingStatementSaysWhy) {
  kq::testing::TempDir dir;
  const std::string missing = dir.File("missing.txt");
  const std::string huge = dir.File("huge.var");
  ASSERT_EQ(::truncate(dir.Write("huge.var", "").c_str(), off_t{2} << 30), 0);  // sparse
  const struct Case {
    const char* what;
    std::string agenda;
    std::string said;  // what the error stop says after "Error : "
  } cases[] = {
      {"FOPEN of a missing file", "@FOPEN '" + missing + "', 1, FrameSize\r\n",
       "Cannot open file : " + missing + " (no such file or directory)"},
      {"FOPEN of a folder", "@FOPEN '" + dir.path() + "', 1, FrameSize\r\n",
       "Cannot open file : " + dir.path() + " (is a folder)"},
      {"READVARIABLES of a 2 GB file", "@READVARIABLES '" + huge + "'\r\n",
       "Cannot open file : " + huge + " (larger than 16777216 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path =
        dir.Write("app.kqa", kq::testing::ExampleApplication(c.agenda.c_str()).Build());
    const KqrunResult r = RunKqrun("agenda " + path);
    const std::string stop = "stop\tERROR,Command error in procedure : MainAgenda\\r\\nError : ";
    ASSERT_EQ(r.out.substr(0, stop.size()), stop) << r.out;
    const std::string rest = r.out.substr(stop.size());
    EXPECT_EQ(rest.substr(0, rest.find("\\r\\n")), c.said) << r.out;
  }
}

// A numeric reply whose action is 1 is the DO statement's own failure code:
// said as the client's answer to the dialog.
TEST(KqrunFailureMessagesTest, ANumericReplyOfActionOneIsSaidAsTheClientsAnswer) {
  kq::testing::TempDir dir;
  const OwnRegistry registry(dir);
  const std::string app = dir.Write("bike.kqa", kq::testing::ExampleApplication().Build());
  const std::string script =
      dir.Write("script.txt", "LoadApplication\t\"BREMO\"\t\"" + app +
                                  "\"\tfalse\nRun\t\"\"\t&\"\"\nRun\t\"ACTION=1,2,text\"\t&\"\"\n");
  const KqrunResult r = RunKqrun("call " + script);
  ASSERT_EQ(r.lines.size(), 3u) << r.out;
  EXPECT_EQ(r.lines[2].back(),
            "\"ERROR,Command error in procedure : MainAgenda\\r\\nError : The client answered "
            "the dialog Frame with action 1 (a reply ACTION=1,...), which no dialog "
            "takes\\r\\n@DO Frame\\r\\n\"")
      << r.out;
}

// kqrun's standard output, run as an ordinary user: "nobody" when the test
// runs as root (a shell between would take root back).
std::string KqrunAsOrdinaryUser(const std::string& verb, const std::string& file) {
  int out[2];
  if (::pipe(out) != 0) return "<no pipe>";
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], 1);
    const int none = ::open("/dev/null", O_RDWR);
    ::dup2(none, 0);
    ::dup2(none, 2);
    ::close(out[0]);
    if (::geteuid() == 0) {
      constexpr uid_t kNobody = kq::testing::ScopedOrdinaryUser::kNobody;
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
        ::_exit(126);
    }
    ::execl(KQ_KQRUN_PATH, KQ_KQRUN_PATH, verb.c_str(), file.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return text;
}

// An application file the user may not read is said to be so, by kqrun run
// and by the inspection verbs, not as an error inside the file.
TEST(KqrunFailureMessagesTest, AnUnreadableApplicationSaysPermissionDenied) {
  kq::testing::TempDir dir;
  const OwnRegistry registry(dir);
  const std::string app = dir.Write("bike.kqa", kq::testing::ExampleApplication().Build());
  ASSERT_EQ(::chmod(app.c_str(), 0), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  for (const char* verb : {"run", "header", "items", "store"}) {
    SCOPED_TRACE(verb);
    KqrunResult r;
    r.out = KqrunAsOrdinaryUser(verb, app);
    EXPECT_NE(r.out.find("the application file cannot be read (permission denied)"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("error in the application file"), std::string::npos) << r.out;
  }
}

}  // namespace
