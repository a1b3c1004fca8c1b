// Applications in folders whose names engine text cannot hold (Cyrillic,
// Greek, an emoji), loaded by two server objects of one process through the
// dispatch interface as a host loads them: the whole path, no change of
// folder. Each object keeps an absolute KQApath of its own while the host
// changes its current folder between and after the loads, and each run
// reads the file that lies beside its application through KQApath.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch.h"
#include "platform/hresult.h"
#include "platform/utf8.h"
#include "tests/com/dispatch_client.h"
#include "tests/com/run_app.h"
#include "tests/support/temp_dir.h"

namespace kq::com::testing {
namespace {

namespace fs = std::filesystem;
using platform::Variant;

// Waits, then opens the file beside the application through KQApath and
// shows the folder and the file's first field.
constexpr char kBesideAgenda[] =
    "@DIM p:S, f:N, e:N, line:S\r\n"
    "@MESSAGE 'ready'\r\n"
    "@KQAPATH p\r\n"
    "@FOPEN p + 'beside.txt', 1, f\r\n"
    "@FREAD f, e, line\r\n"
    "@FCLOSE f\r\n"
    "@MESSAGE p + '|' + line\r\n";

struct Placed {
  const char* label;
  const char* folder;  // UTF-8
  const char* beside;  // the field in beside.txt, UTF-8
  const char* shown;   // that field as the engine shows it, Windows-1252
};

const Placed kPlaced[] = {
    {"Cyrillic with a space", "\u0420\u0430\u0431\u043E\u0447\u0438\u0439 \u0441\u0442\u043E\u043B",
     "Z\u00FCrich", "Z\xFCrich"},
    {"Greek", "\u0395\u03C0\u03B9\u03C6\u03AC\u03BD\u03B5\u03B9\u03B1", "M\u00FCller", "M\xFCller"},
    {"a space and an emoji", "my apps \U0001F680", "Caf\u00E9 \u20AC", "Caf\xE9 \x80"},
};

// The process's current folder, given back at the end of the test.
class CurrentFolder {
 public:
  CurrentFolder() : saved_(fs::current_path()) {}
  ~CurrentFolder() { fs::current_path(saved_); }
  void Enter(const std::string& folder) { fs::current_path(folder); }

 private:
  fs::path saved_;
};

bool SameFile(const std::string& a, const std::string& b) {
  struct stat x {
  }, y{};
  return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_ino == y.st_ino &&
         x.st_dev == y.st_dev;
}

class HeldFolderLoadTest : public ::testing::Test {
 protected:
  // The application and its beside.txt in a folder of that name; the path
  // of the application.
  std::string Place(const Placed& p) {
    const std::string folder = dir_.File(p.folder);
    fs::create_directories(folder);
    EXPECT_TRUE(
        kq::testing::RunApplicationWriter(kBesideAgenda).Build().WriteFile(folder + "/app.kqa"));
    dir_.Write(std::string(p.folder) + "/beside.txt", std::string("'") + p.beside + "'\r\n");
    return folder + "/app.kqa";
  }

  static int16_t Load(DispatchClient& client, const std::string& utf8) {
    platform::PutByName(client.server.get(), "ClientVersion", Variant::FromInt32(10));
    return client
        .Call("LoadApplication",
              {Variant::FromText(u"BREMO"), Variant::FromText(platform::Utf8ToUtf16(utf8)),
               Variant::FromBool(false)})
        .int16();
  }
  static std::string Property(DispatchClient& client, const char* name) {
    return platform::Utf16ToUtf8(
        platform::InvokeByName(client.server.get(), name, platform::DISPATCH_PROPERTYGET).text());
  }
  static std::string Run(DispatchClient& client, const std::string& reply) {
    std::u16string stop;
    EXPECT_EQ(
        client
            .Call("Run", {Variant::FromText(platform::Utf8ToUtf16(reply)), Variant::RefText(&stop)})
            .int16(),
        0);
    return platform::WideToString(stop);
  }

  // KQApath is absolute and leads into the application's own folder.
  static void ExpectKqaPathIsTheFolder(DispatchClient& client, const std::string& app) {
    const std::string path = Property(client, "KQApath");
    EXPECT_TRUE(path.starts_with("/")) << path;
    EXPECT_TRUE(path.ends_with("/")) << path;
    EXPECT_TRUE(SameFile(path, fs::path(app).parent_path().string())) << path;
    EXPECT_TRUE(SameFile(path + "app.kqa", app)) << path;
    EXPECT_EQ(Property(client, "MapPath"), path);
  }

  kq::testing::TempDir dir_;
};

TEST_F(HeldFolderLoadTest, TwoObjectsKeepTheirFoldersWhileTheHostChangesItsFolder) {
  CurrentFolder current;
  const std::string elsewhere = dir_.File("elsewhere");
  fs::create_directories(elsewhere);
  std::vector<std::string> apps;
  for (const Placed& p : kPlaced) apps.push_back(Place(p));

  DispatchClient first, second;
  // The second object's third load follows the first two runs: the folder it
  // held before is let go, the new one held.
  const struct {
    DispatchClient* object;
    size_t placed;
  } rounds[][2] = {{{&first, 0}, {&second, 1}}, {{&second, 2}, {&first, 1}}};
  for (const auto& round : rounds) {
    for (const auto& [object, placed] : round) {
      SCOPED_TRACE(kPlaced[placed].label);
      current.Enter(placed % 2 ? elsewhere : dir_.path());
      ASSERT_EQ(Load(*object, apps[placed]), 0);
      ExpectKqaPathIsTheFolder(*object, apps[placed]);
      // The host reads back the file as it named it.
      EXPECT_EQ(Property(*object, "GetCurrentKQA"), apps[placed]);
    }
    current.Enter(elsewhere);
    for (const auto& [object, placed] : round) EXPECT_EQ(Run(*object, ""), "MESSAGE,ready");
    // The host moves on while both runs wait: neither follows it.
    current.Enter("/");
    for (const auto& [object, placed] : round) {
      SCOPED_TRACE(kPlaced[placed].label);
      ExpectKqaPathIsTheFolder(*object, apps[placed]);
      const std::string path = platform::Utf8ToCp1252(Property(*object, "KQApath"));
      EXPECT_EQ(Run(*object, "ACTION=OK"), "MESSAGE," + path + "|" + kPlaced[placed].shown);
    }
    for (const auto& [object, placed] : round) EXPECT_EQ(Run(*object, "ACTION=OK"), "END,1");
  }
}

// A host that holds a folder itself (one whose bytes are no UTF-8 cannot
// cross as text) passes the descriptor's name: the object takes a hold of
// its own, so the host may let go of its descriptor after the load.
TEST_F(HeldFolderLoadTest, AFolderTheHostHoldsIsHeldByTheObjectAfterTheHostLetsGo) {
  CurrentFolder current;
  const Placed notUtf8{"not UTF-8", "Caf\xE9", "Z\u00FCrich", "Z\xFCrich"};
  const std::string app = Place(notUtf8);
  const int fd = ::open(dir_.File("Caf\xE9").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  DispatchClient client;
  ASSERT_EQ(Load(client, "/proc/self/fd/" + std::to_string(fd) + "/app.kqa"), 0);
  ::close(fd);
  // Another folder opened now could take the number the host gave back.
  const int other = ::open(dir_.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  current.Enter("/");
  ExpectKqaPathIsTheFolder(client, app);
  EXPECT_EQ(Run(client, ""), "MESSAGE,ready");
  const std::string path = platform::Utf8ToCp1252(Property(client, "KQApath"));
  EXPECT_EQ(Run(client, "ACTION=OK"), "MESSAGE," + path + "|Z\xFCrich");
  EXPECT_EQ(Run(client, "ACTION=OK"), "END,1");
  ::close(other);
}

// A missing folder is a missing file (-10), and the object holds no
// application; a file whose own name engine text cannot hold is still
// refused, naming it. A name that engine text holds loads as it always did,
// and the folder held before is let go: KQApath no longer names it.
TEST_F(HeldFolderLoadTest, MissingFoldersUnfitNamesAndPlainNamesAfterAHeldFolder) {
  const std::string app = Place(kPlaced[0]);
  DispatchClient client;
  ASSERT_EQ(Load(client, app), 0);
  const std::string held = Property(client, "KQApath");

  const std::string missing = dir_.File("\u041D\u0435\u0442/app.kqa");
  EXPECT_EQ(Load(client, missing), -10);
  EXPECT_EQ(client.Call("UnloadApplication").int16(), -2);
  EXPECT_NE(Property(client, "KQApath"), held);

  const std::string unfit = dir_.File(std::string(kPlaced[0].folder) + "/\u6587.kqa");
  try {
    Load(client, unfit);
    ADD_FAILURE() << "loaded " << unfit;
  } catch (const platform::OleException& e) {
    EXPECT_EQ(e.code(), platform::E_INVALIDARG);
    EXPECT_EQ(platform::Utf16ToUtf8(e.described()),
              "The file name holds characters the engine cannot take: " + unfit);
  }

  ASSERT_EQ(Load(client, app), 0);
  const std::string plain = dir_.File("plain/app.kqa");
  fs::create_directories(dir_.File("plain"));
  ASSERT_TRUE(kq::testing::RunApplicationWriter(kBesideAgenda).Build().WriteFile(plain));
  ASSERT_EQ(Load(client, plain), 0);
  EXPECT_EQ(Property(client, "KQApath"), dir_.File("plain/"));
}

// A folder whose name holds "\" is one folder, which the application's own
// file names would read as two: it is loaded through a hold as well, while
// the state log keeps the name as given, which reaches it again.
TEST_F(HeldFolderLoadTest, AFolderWhoseNameHoldsABackslashIsHeldToo) {
  const Placed backslash{"backslash", "a\\b", "Z\u00FCrich", "Z\xFCrich"};
  const std::string app = Place(backslash);
  // Where the application's reading of the name would lead.
  fs::create_directories(dir_.File("a/b"));
  dir_.Write("a/b/beside.txt", "'elsewhere'\r\n");
  DispatchClient client;
  platform::PutByName(client.server.get(), "StateLogging", Variant::FromBool(true));
  ASSERT_EQ(Load(client, app), 0);
  ExpectKqaPathIsTheFolder(client, app);
  EXPECT_EQ(Property(client, "GetCurrentKQA"), app);
  EXPECT_EQ(Run(client, ""), "MESSAGE,ready");
  const std::string path = platform::Utf8ToCp1252(Property(client, "KQApath"));
  EXPECT_EQ(Run(client, "ACTION=OK"), "MESSAGE," + path + "|Z\xFCrich");
  std::u16string log;
  ASSERT_EQ(client.Call("GetStateLog", {Variant::RefText(&log)}).int16(), 0);
  EXPECT_NE(platform::Utf16ToUtf8(log).find(app), std::string::npos);
  EXPECT_EQ(platform::Utf16ToUtf8(log).find("/proc/"), std::string::npos);
}

// A thin client starts the same way, and a missing folder is said to be
// missing, naming the path as far as engine text shows it.
TEST_F(HeldFolderLoadTest, AThinClientStartsFromSuchAFolder) {
  CurrentFolder current;
  const std::string app = Place(kPlaced[2]);
  DispatchClient client;
  const auto step = [&client](const char* member, const std::string& argument) {
    return platform::WideToString(
        client.Call(member, {Variant::FromText(platform::Utf8ToUtf16(argument))}).text());
  };
  EXPECT_EQ(step("Start", app), "!PAUSE,ready");
  ExpectKqaPathIsTheFolder(client, app);
  current.Enter("/");
  const std::string path = platform::Utf8ToCp1252(Property(client, "KQApath"));
  EXPECT_EQ(step("Continue", "OK"), "!PAUSE," + path + "|" + kPlaced[2].shown);
  EXPECT_EQ(step("Continue", "OK"), "!DONE");

  const std::string missing = dir_.File("\u041D\u0435\u0442/app.kqa");
  const std::string said = step("Start", missing);
  EXPECT_TRUE(said.starts_with("!ERROR\tError loading : ")) << said;
  // The question marks escaped: three of them before "/" spell a trigraph.
  EXPECT_NE(said.find(dir_.File("?\?\?/app.kqa") + " (-10)"), std::string::npos) << said;
}

// The state log records the load under the folder's held name: a reset,
// recorded as an unload and a load of that name, replays on the object
// after an unload, since the object holds the folder until it loads from
// another; another object restores it through a hold of its own, which
// outlasts the first object.
TEST_F(HeldFolderLoadTest, AStateLogLoadsThroughTheHeldFolderAgain) {
  CurrentFolder current;
  const std::string app = Place(kPlaced[1]);
  auto first = std::make_unique<DispatchClient>();
  platform::PutByName(first->server.get(), "StateLogging", Variant::FromBool(true));
  ASSERT_EQ(Load(*first, app), 0);
  EXPECT_EQ(Run(*first, ""), "MESSAGE,ready");
  ASSERT_EQ(first->Call("ResetApplication").int16(), 0);
  std::u16string log;
  ASSERT_EQ(first->Call("GetStateLog", {Variant::RefText(&log)}).int16(), 0);
  ASSERT_EQ(first->Call("UnloadApplication").int16(), 0);
  current.Enter("/");
  EXPECT_EQ(first->Call("RestoreStateLog", {Variant::FromText(log)}).int16(), 0);
  ExpectKqaPathIsTheFolder(*first, app);

  DispatchClient second;
  platform::PutByName(second.server.get(), "StateLogging", Variant::FromBool(true));
  EXPECT_EQ(second.Call("RestoreStateLog", {Variant::FromText(log)}).int16(), 0);
  first.reset();
  ExpectKqaPathIsTheFolder(second, app);
  EXPECT_EQ(Run(second, ""), "MESSAGE,ready");
  const std::string path = platform::Utf8ToCp1252(Property(second, "KQApath"));
  EXPECT_EQ(Run(second, "ACTION=OK"), "MESSAGE," + path + "|" + kPlaced[1].shown);
}

}  // namespace
}  // namespace kq::com::testing
