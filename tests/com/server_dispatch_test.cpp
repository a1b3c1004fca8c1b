// The server object as clients see it: created by ProgID from the engine
// library, driven through late-bound dispatch only.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "platform/class_registry.h"
#include "platform/dispatch.h"
#include "platform/text_encoding.h"
#include "server/com/server_object.h"
#include "server/com/server_state.h"
#include "tests/com/run_app.h"
#include "tests/support/temp_dir.h"

namespace kq::com {
namespace {

using namespace kq::platform;
using kq::testing::RunApplicationWriter;
using kq::testing::TempDir;

// Calls by name as an automation client does; texts cross as UTF-16.
struct Client {
  Ref<IDispatch> object;

  Variant Call(std::string_view name, std::vector<Variant> args = {}) {
    return InvokeByName(object.get(), name, DISPATCH_METHOD, std::move(args));
  }
  Variant Get(std::string_view name) {
    return InvokeByName(object.get(), name, DISPATCH_PROPERTYGET);
  }
  void Put(std::string_view name, Variant value) { PutByName(object.get(), name, value); }

  int16_t Load(const std::string& file) {
    return Call("LoadApplication",
                {Variant::FromText(u"BREMO"), Variant::FromText(StringToWide(file)),
                 Variant::FromBool(false)})
        .int16();
  }
  // Run's status and the stop it wrote into its by-reference argument.
  std::pair<int16_t, std::string> Run(const std::string& reply) {
    std::u16string stop = u"untouched";
    int16_t status =
        Call("Run", {Variant::FromText(StringToWide(reply)), Variant::RefText(&stop)}).int16();
    return {status, WideToString(stop)};
  }
  std::string Stop(const std::string& reply) {
    auto [status, stop] = Run(reply);
    EXPECT_EQ(status, 0) << stop;
    return stop;
  }
};

// Through the shared library, registered in a registry file of the test's
// own. The library is loaded once per test process, so its dialog sequence
// starts afresh: the first dialog of a process is number 1.
class ServerThroughLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KQ_REGISTRY", dir_.File("registry.ini").c_str(), 1);
    ASSERT_EQ(RegisterServerLibrary(KQ_SERVER_LIBRARY), S_OK);
    ASSERT_EQ(CreateObjectByProgID("KORVANE.server2K", client_.object), S_OK);
    app_ = dir_.Write("skeleton.kqa", RunApplicationWriter("@DO D1\r\n").Build().Build());
  }
  void TearDown() override {
    client_.object.Reset();
    unsetenv("KQ_REGISTRY");
  }

  TempDir dir_;
  Client client_;
  std::string app_;
};

TEST_F(ServerThroughLibrary, WalkingSkeletonAtClientVersion10) {
  EXPECT_EQ(client_.Run(""), (std::pair<int16_t, std::string>{-1, "ERROR,Application not loaded"}));
  EXPECT_EQ(client_.Get("InterfaceVersion").int32(), 10);
  client_.Put("ClientVersion", Variant::FromInt32(10));
  ASSERT_EQ(client_.Load(app_), 0);

  EXPECT_EQ(client_.Stop(""), "DIALOG,1,D1,,NORMAL,");
  std::u16string design;
  EXPECT_EQ(client_
                .Call("GetDialogInfo2", {Variant::FromText(u"D1"), Variant::FromBool(false),
                                         Variant::FromBool(false), Variant::RefText(&design)})
                .int16(),
            0);
  EXPECT_TRUE(design.starts_with(u"V,0,")) << WideToString(design);
  EXPECT_EQ(client_.Stop("ACTION=OK"), "END,1");
  // The next Run starts a fresh run.
  EXPECT_EQ(client_.Stop(""), "DIALOG,2,D1,,NORMAL,");
  EXPECT_EQ(client_.Stop("ACTION=EXIT"), "END,0,ACTION=EXIT");

  // Older clients get their stop forms and a bare END.
  client_.Put("ClientVersion", Variant::FromInt32(3));
  EXPECT_EQ(client_.Stop(""), "DIALOG,3,D1,,NORMAL,");
  EXPECT_EQ(client_.Stop("ACTION=OK"), "END");
  client_.Put("ClientVersion", Variant::FromInt32(0));
  EXPECT_EQ(client_.Stop("").rfind("DIALOG,", 0), 0u);
  EXPECT_EQ(client_.Stop("ACTION=OK"), "END");

  EXPECT_EQ(client_.Call("UnloadApplication").int16(), 0);
  EXPECT_EQ(client_.Run("ACTION=OK").first, -1);
}

TEST_F(ServerThroughLibrary, EmbeddedHostsGetShortAnswers) {
  client_.Put("ClientVersion", Variant::FromInt32(10));
  EXPECT_EQ(client_.Call("emb_Go").text(), u"ERROR:Application not loaded with emb_Load");
  EXPECT_EQ(client_.Call("emb_Load", {Variant::FromText(StringToWide(app_))}).text(), u"OK");
  EXPECT_EQ(client_.Call("emb_Go").text(), u"DIALOG:D1");
  EXPECT_EQ(client_.Call("emb_Go").text(), u"END:1");
  EXPECT_EQ(client_.Call("emb_UnLoad").text(), u"OK");
  EXPECT_EQ(client_.Call("emb_UnLoad").text(), u"ERROR:Application not loaded with emb_Load");
}

TEST_F(ServerThroughLibrary, UnloadAndReleaseWhileTheEngineWaitsAtAStop) {
  client_.Put("ClientVersion", Variant::FromInt32(10));
  ASSERT_EQ(client_.Load(app_), 0);
  EXPECT_EQ(client_.Stop("").rfind("DIALOG,", 0), 0u);
  EXPECT_EQ(client_.Call("UnloadApplication").int16(), 0);
  ASSERT_EQ(client_.Load(app_), 0);
  EXPECT_EQ(client_.Stop("").rfind("DIALOG,", 0), 0u);
  client_.object.Reset();  // destroyed at a stop: the engine thread ends
}

// A server object of the test program's own engine code, with an
// application that has a procedure asking D1.
class ServerDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    client_.Put("ClientVersion", Variant::FromInt32(10));
    const std::string app =
        RunApplicationWriter("@DO D1\r\n", {{"ShowD1", "@DO D1\r\n"}}).Build().Build();
    ASSERT_EQ(client_.Load(dir_.Write("a.kqa", app)), 0);
  }

  TempDir dir_;
  Ref<ServerObject> server_{new ServerObject};
  Client client_{server_.get()};
};

// By-reference arguments are written back in the caller's storage type, and
// a member's failure reaches the caller with its text.
TEST_F(ServerDispatch, ByReferenceArgumentsAndFailures) {
  // A Variant passed by reference receives a text.
  Variant stop;
  EXPECT_EQ(client_.Call("Run", {Variant::FromText(u""), Variant::RefVariant(&stop)}).int16(), 0);
  EXPECT_EQ(stop.vt(), VT_BSTR);
  EXPECT_EQ(WideToString(stop.text()).rfind("DIALOG,", 0), 0u);
  // Passed by value, an in-out argument is only read.
  EXPECT_EQ(client_.Call("Run", {Variant::FromText(u"ACTION=OK"), Variant::FromText(u"")}).int16(),
            0);
  // A text into numeric storage cannot be written back.
  int32_t number = 3;
  DispParams params;
  params.args = {Variant::RefInt32(&number)};
  uint32_t argErr = 99;
  DISPID id = DISPID_UNKNOWN;
  std::u16string name = u"GetPostString";
  ASSERT_EQ(server_->GetIDsOfNames(&name, 1, 0, &id), S_OK);
  EXPECT_EQ(server_->Invoke(id, 0, DISPATCH_METHOD, params, nullptr, nullptr, &argErr),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 0u);

  // A member that raises: a failed call with the member's text; what it did
  // not write stays as it was.
  Server(server_->server().engine()).stateLogOn = true;
  double value = 5.0;
  name = u"DoProcedure3";
  ASSERT_EQ(server_->GetIDsOfNames(&name, 1, 0, &id), S_OK);
  DispParams call;
  call.args = {Variant(), Variant::RefDouble(&value), Variant::FromInt32(2),
               Variant::FromText(u"ShowD1")};
  ExcepInfo excep;
  EXPECT_EQ(server_->Invoke(id, 0, DISPATCH_METHOD, call, nullptr, &excep, nullptr),
            DISP_E_EXCEPTION);
  EXPECT_EQ(WideToString(excep.description), "Session logging not supported with DoProcedure3");
  EXPECT_TRUE(Failed(excep.scode));
  EXPECT_EQ(value, 5.0);
  Server(server_->server().engine()).stateLogOn = false;
}

// Storage that cannot take what a member writes is refused before the member
// runs, naming the argument as the dispatch convention counts it (from the
// last): the refused call has done nothing, so the dialog the engine waits at
// still waits for its answer.
TEST_F(ServerDispatch, ByReferenceStorageIsCheckedBeforeTheMemberRuns) {
  ASSERT_EQ(client_.Stop("").rfind("DIALOG,", 0), 0u);
  int32_t number = 3;
  double real = 2.5;
  int16_t flag = 0;
  Variant callBack;
  const struct {
    const char* member;
    std::vector<Variant> args;  // last first, as they arrive
    HRESULT hr;
    uint32_t argErr;
  } cases[] = {
      {"Run",
       {Variant::RefInt32(&number), Variant::FromText(u"ACTION=OK")},
       DISP_E_TYPEMISMATCH,
       0},
      {"Run", {Variant::RefDouble(&real), Variant::FromText(u"ACTION=OK")}, DISP_E_TYPEMISMATCH, 0},
      {"Run", {Variant::RefBool(&flag), Variant::FromText(u"ACTION=OK")}, DISP_E_TYPEMISMATCH, 0},
      {"Run", {Variant::RefText(nullptr), Variant::FromText(u"ACTION=OK")}, E_POINTER, 0},
      // A real into integer storage could be cut; an out argument is checked
      // as an in-out one is.
      {"DoProcedure3",
       {callBack, Variant::RefInt32(&number), Variant::FromInt32(2), Variant::FromText(u"ShowD1")},
       DISP_E_TYPEMISMATCH,
       1},
      {"StartSession", {Variant::RefBool(&flag)}, DISP_E_TYPEMISMATCH, 0},
      {"StartSession", {Variant::RefInt32(nullptr)}, E_POINTER, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    SCOPED_TRACE(VarTypeName(c.args[c.args.size() == 1 ? 0 : c.argErr].vt()));
    std::u16string name = StringToWide(c.member);
    DISPID id = DISPID_UNKNOWN;
    ASSERT_EQ(server_->GetIDsOfNames(&name, 1, 0, &id), S_OK);
    DispParams params;
    params.args = c.args;
    uint32_t argErr = 99;
    Variant result;
    EXPECT_EQ(server_->Invoke(id, 0, DISPATCH_METHOD, params, &result, nullptr, &argErr), c.hr);
    EXPECT_EQ(argErr, c.argErr);
    EXPECT_EQ(number, 3);
    EXPECT_EQ(flag, 0);
  }
  // The answer still goes to the dialog the run stopped at.
  EXPECT_EQ(client_.Stop("ACTION=OK"), "END,1");
  // Storage wider than the declared kind takes it.
  std::u16string nameRun = u"DoProcedure";
  DISPID id = DISPID_UNKNOWN;
  ASSERT_EQ(server_->GetIDsOfNames(&nameRun, 1, 0, &id), S_OK);
  std::u16string asText = u"7";
  DispParams call;
  call.args = {Variant::RefText(&asText), Variant::FromInt32(2), Variant::FromText(u"NoSuchItem")};
  Variant status;
  EXPECT_EQ(server_->Invoke(id, 0, DISPATCH_METHOD, call, &status, nullptr, nullptr), S_OK);
  EXPECT_EQ(status.int16(), -20);
  EXPECT_EQ(asText, u"0");
}

// A client callback that blocks until the test lets it go, and on its way
// calls the server object again from the same thread.
class BlockingCallback : public DispatchObject {
 public:
  explicit BlockingCallback(IDispatch* server) {
    AddMethod("RunCallBack", [this, server](std::vector<Variant>&) {
      reentered = InvokeByName(server, "ClientVersion", DISPATCH_PROPERTYGET).int32();
      entered.set_value();
      released.wait();
      return Variant();
    });
  }
  int32_t reentered = -1;
  std::promise<void> entered;
  std::shared_future<void> released;
};

TEST_F(ServerDispatch, OneCallAtATimePerObjectButTheSameThreadMayReenter) {
  std::promise<void> release;
  Ref<BlockingCallback> callback(new BlockingCallback(server_.get()));
  callback->released = release.get_future().share();
  std::future<void> entered = callback->entered.get_future();

  std::thread first([&] {
    double value = 0;
    client_.Call("DoProcedure3",
                 {Variant::FromText(u"ShowD1"), Variant::FromInt32(2), Variant::RefDouble(&value),
                  Variant::FromDispatch(callback.get())});
  });
  entered.wait();
  EXPECT_EQ(callback->reentered, 10);  // the same thread passed the lock again

  std::atomic<bool> secondDone{false};
  std::thread second([&] {
    Client other{server_.get()};
    other.Get("InterfaceVersion");
    secondDone = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(secondDone) << "a second thread waits while a call is in progress";
  release.set_value();
  first.join();
  second.join();
  EXPECT_TRUE(secondDone);
}

}  // namespace
}  // namespace kq::com
