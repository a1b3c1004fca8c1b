#include "client/control/base/server_link.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <ctime>
#include <filesystem>

#include "platform/dispatch.h"
#include "platform/text_encoding.h"
#include "platform/whole_files.h"
#include "tests/client/control/control_fixture.h"

namespace bremox::control {
namespace {

using bremox::testing::ControlTest;
using kq::platform::OleException;

class ServerLinkTest : public ControlTest {};

TEST_F(ServerLinkTest, CallsTheEngineByNameWithInOutArguments) {
  model().values["Colour"] = "\"Red\"";
  model().reports["Summary"] = {"text", "Title", "OK"};
  ServerLink link = ServerLink::CreateByProgId();
  EXPECT_EQ(link.InterfaceVersion(), 10);
  link.SetClientVersion(10);
  EXPECT_EQ(model().clientVersion, 10);
  std::string value = "old";
  EXPECT_EQ(link.GetValue("Colour", value), 0);
  EXPECT_EQ(value, "\"Red\"");
  EXPECT_EQ(link.GetValue("Missing", value), -20);
  std::string text, title, params;
  EXPECT_EQ(link.GetReportInfo("Summary", text, title, params), 0);
  EXPECT_EQ(title, "Title");
  int32_t count = -1;
  model().configLines = {"a", "b", "c"};
  EXPECT_EQ(link.GetConfigLines(false, count), 0);
  EXPECT_EQ(count, 3);
  std::string reply;
  EXPECT_EQ(link.Run("ACTION=OK", reply), 0);
  EXPECT_EQ(reply, "END,1");
  // Text is Windows-1252 on both sides: the euro sign survives the trip.
  EXPECT_EQ(link.SetValue("Price", "\"\x80 5\""), 0);
  EXPECT_EQ(model().values["Price"], "\"\x80 5\"");
  EXPECT_EQ(model().calls,
            (std::vector<std::string>{"InterfaceVersion()", "ClientVersion(= 10)",
                                      "GetValue(Colour, old)", "GetValue(Missing, \"Red\")",
                                      "GetReportInfo(Summary, , , )", "GetConfigLines(false, -1)",
                                      "Run(ACTION=OK, )", "SetValue(Price, \"\x80 5\")"}));
}

// A control that was killed leaves its picture folder in $TMPDIR: the next
// one removes such folders of this user, as deployment removes its staging
// folders, once nothing has changed in them for an hour and no control
// holds them. Another's folder, a held one, a fresh one and a link stay.
TEST_F(ServerLinkTest, APictureFolderAKilledControlLeftIsRemovedByTheNext) {
  QTemporaryDir temp, elsewhere;
  ASSERT_TRUE(temp.isValid() && elsewhere.isValid());
  const std::string tmp = temp.path().toStdString();
  const QByteArray savedTmp = qgetenv("TMPDIR");
  qputenv("TMPDIR", temp.path().toLocal8Bit());
  const auto makeFolder = [&](const std::string& name, bool old) {
    const std::string folder = tmp + "/" + name;
    EXPECT_EQ(::mkdir(folder.c_str(), 0700), 0) << name;
    const std::string picture = folder + "/Frame_7.jpg";
    EXPECT_TRUE(kq::platform::WriteWholeFile(picture, "jpeg"));
    if (!old) return folder;
    const timespec twoHoursAgo[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, picture.c_str(), twoHoursAgo, 0), 0);
    EXPECT_EQ(::utimensat(AT_FDCWD, folder.c_str(), twoHoursAgo, 0), 0);
    return folder;
  };
  const std::string abandoned = makeFolder("kqpictures-a1B2c3", true);
  const std::string held = makeFolder("kqpictures-d4E5f6", true);
  const kq::platform::UniqueFd hold(kq::platform::HoldFolder(held));
  ASSERT_GE(hold.get(), 0);
  const std::string fresh = makeFolder("kqpictures-g7H8i9", false);
  const std::string notOurs = makeFolder("client_host-j1K2l3", true);
  const std::string target = elsewhere.path().toStdString() + "/kept.jpg";
  ASSERT_TRUE(kq::platform::WriteWholeFile(target, "kept"));
  const std::string link = tmp + "/kqpictures-m4N5o6";
  ASSERT_EQ(::symlink(elsewhere.path().toLocal8Bit().constData(), link.c_str()), 0);

  ServerLink control = ServerLink::CreateByProgId();
  const std::string mine = control.DialogPictureFolder();
  qputenv("TMPDIR", savedTmp);
  ASSERT_FALSE(mine.empty());
  EXPECT_EQ(mine.rfind(tmp + "/kqpictures-", 0), 0u) << mine;
  EXPECT_FALSE(std::filesystem::exists(abandoned));
  for (const std::string& kept : {held, fresh, notOurs, mine})
    EXPECT_TRUE(std::filesystem::is_directory(kept)) << kept;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::exists(target));
}

TEST_F(ServerLinkTest, CountsCallsAcrossCopies) {
  ServerLink link = ServerLink::CreateByProgId();
  ServerLink copy = link;
  std::string v;
  link.GetSystemItem("VERSION", v);
  copy.GetSystemItem("VERSION", v);
  copy.UnloadApplication();
  EXPECT_EQ(link.CallCount(), 3u);
  EXPECT_EQ(link.CallCount("GetSystemItem"), 2u);
  EXPECT_EQ(copy.CallCount("Run"), 0u);
}

TEST_F(ServerLinkTest, ScriptedStatusesAndFailures) {
  ServerLink link = ServerLink::CreateByProgId();
  model().status["DoProcedure2"] = -17;
  EXPECT_EQ(link.DoProcedure2("@x"), -17);
  model().failure["Run"] = kq::platform::E_FAIL;
  std::string reply;
  try {
    link.Run("ACTION=OK", reply);
    FAIL() << "no error";
  } catch (const OleException& e) {
    EXPECT_EQ(e.code(), kq::platform::E_FAIL);
    EXPECT_STREQ(e.what(), "Run failed");
  }
}

// An engine whose SetValue asks GetValue through the same link before it
// reads its own arguments, and may meanwhile end the link's last hold.
class ReentrantEngine : public kq::platform::RefCounted<kq::platform::IDispatch> {
 public:
  kq::platform::HRESULT GetIDsOfNames(const std::u16string* names, uint32_t count, uint32_t,
                                      kq::platform::DISPID* ids) override {
    for (uint32_t i = 0; i < count; ++i)
      ids[i] = names[i] == u"SetValue"   ? 1
               : names[i] == u"GetValue" ? 2
                                         : kq::platform::DISPID_UNKNOWN;
    return kq::platform::S_OK;
  }
  kq::platform::HRESULT Invoke(kq::platform::DISPID id, uint32_t, uint16_t,
                               kq::platform::DispParams& params, kq::platform::Variant* result,
                               kq::platform::ExcepInfo*, uint32_t*) override {
    using kq::platform::WideToString;
    if (id == 1) {
      std::string inner;
      link->GetValue("Inner", inner);
      if (dropLink) link->Reset();
      seen.push_back(WideToString(params.args[1].text()) + "=" +
                     WideToString(params.args[0].text()) + " after " + inner);
    } else {
      kq::platform::AssignByRef(params.args[0], kq::platform::Variant::FromString("\"in\""));
      seen.push_back("GetValue " + WideToString(params.args[1].text()));
    }
    if (result) *result = kq::platform::Variant::FromInt16(0);
    return kq::platform::S_OK;
  }
  ServerLink* link = nullptr;
  bool dropLink = false;
  std::vector<std::string> seen;
};

// A call the engine makes back through the link while another is under way
// leaves the first call's arguments as they were, also when the link's last
// hold ends during the call.
TEST_F(ServerLinkTest, ACallWithinACallKeepsEachCallsArguments) {
  kq::platform::Ref<ReentrantEngine> engine(new ReentrantEngine);
  for (const bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "the link dropped during the call" : "the link kept");
    ServerLink link{kq::platform::Ref<kq::platform::IDispatch>(engine.get())};
    engine->link = &link;
    engine->dropLink = drop;
    engine->seen.clear();
    EXPECT_EQ(link.SetValue("Outer", "\"x\""), 0);
    EXPECT_EQ(engine->seen,
              (std::vector<std::string>{"GetValue Inner", "Outer=\"x\" after \"in\""}));
    EXPECT_EQ(link.IsAssigned(), !drop);
  }
}

// An engine that answers every GetValue with the text it is given.
class ScriptedTextEngine : public kq::platform::RefCounted<kq::platform::IDispatch> {
 public:
  kq::platform::HRESULT GetIDsOfNames(const std::u16string*, uint32_t count, uint32_t,
                                      kq::platform::DISPID* ids) override {
    for (uint32_t i = 0; i < count; ++i) ids[i] = 1;
    return kq::platform::S_OK;
  }
  kq::platform::HRESULT Invoke(kq::platform::DISPID, uint32_t, uint16_t,
                               kq::platform::DispParams& params, kq::platform::Variant* result,
                               kq::platform::ExcepInfo*, uint32_t*) override {
    kq::platform::AssignByRef(params.args[0], kq::platform::Variant::FromText(answer));
    if (result) *result = kq::platform::Variant::FromInt16(0);
    return kq::platform::S_OK;
  }
  std::u16string answer;
};

// A text answer is written over the caller's text as the code page gives it
// back: plain and Latin-1 letters, the code page's own signs beyond them, the
// C1 codes (those it leaves unassigned stay), characters it cannot hold, a
// surrogate pair, a NUL that ends the text; longer and shorter than what the
// caller's text held.
TEST_F(ServerLinkTest, TextAnswersArriveAsTheCodePageGivesThem) {
  kq::platform::Ref<ScriptedTextEngine> engine(new ScriptedTextEngine);
  ServerLink link{kq::platform::Ref<kq::platform::IDispatch>(engine.get())};
  const std::u16string answers[] = {
      u"\"Red\"",
      u"",
      u"caf\u00E9 \u00FF\u00A0\u007F",
      u"\u20AC 5, \u0152\u0178\u2026",
      u"\u0081\u008D\u008F\u0090\u009D unassigned",
      u"\u0080\u0085\u009F assigned",
      u"\u4E2D\u0100 x",
      u"\xD83D\xDE00 pair",
      std::u16string(u"before\0after", 12),
      std::u16string(300, u'x') + u"\u00E9",
      u"x",
  };
  std::string held = "what the caller's text held before";
  for (const std::u16string& answer : answers) {
    engine->answer = answer;
    const std::string expected = kq::platform::WideToString(answer);
    SCOPED_TRACE(expected);
    ASSERT_EQ(link.GetValue("Item", held), 0);
    EXPECT_EQ(held, expected);
  }
}

TEST_F(ServerLinkTest, AnUnassignedLinkRaises) {
  ServerLink none;
  std::string v;
  EXPECT_FALSE(none.IsAssigned());
  EXPECT_THROW(none.GetValue("x", v), OleException);
}

// The fake refuses what the engine's interface refuses, so a misspelt member
// or a by-value in-out argument fails a test.
TEST_F(ServerLinkTest, TheFakeChecksCallsAgainstTheInterface) {
  ServerLink link = ServerLink::CreateByProgId();
  kq::platform::IDispatch* engine = link.object();
  EXPECT_THROW(kq::platform::InvokeByName(engine, "GetValu", kq::platform::DISPATCH_METHOD, {}),
               OleException);
  using kq::platform::Variant;
  EXPECT_THROW(kq::platform::InvokeByName(engine, "GetValue", kq::platform::DISPATCH_METHOD,
                                          {Variant::FromString("a"), Variant::FromString("b")}),
               OleException);
  EXPECT_THROW(kq::platform::InvokeByName(engine, "SetValue", kq::platform::DISPATCH_METHOD,
                                          {Variant::FromString("a")}),
               OleException);
  EXPECT_EQ(model().violations,
            (std::vector<std::string>{"unknown member GetValu",
                                      "GetValue: Value must be passed by reference",
                                      "SetValue: expected 2 arguments, got 1"}));
  model().violations.clear();
}

}  // namespace
}  // namespace bremox::control
