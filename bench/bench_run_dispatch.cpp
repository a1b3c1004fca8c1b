// The Run round trip of a client: Run by its cached dispatch id, with and
// without GetDialogInfo2 of a 20-control dialog, against the same step by a
// typed call, the engine's bare hand-off, and two ping-pongs between two
// threads in the same run: a condition variable and a pair of semaphores.
// The adapter's own cost is one property read by dispatch against the typed
// read. An automation member call from the engine thread costs one hand-off
// round trip more than the same call on the caller's thread.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>

#include "platform/dispatch.h"
#include "platform/text_encoding.h"
#include "server/com/server_object.h"
#include "server/commands/ole_objects.h"
#include "server/dialogs/control_kinds.h"
#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_props.h"
#include "server/kb/runtime/engine_thread.h"
#include "server/kb/runtime/odbc_binding.h"
#include "server/kb/runtime/thread_handoff.h"
#include "tests/support/block_writer.h"
#include "tests/support/dialog_writer.h"
#include "tests/support/fake_automation.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace kq::platform;
using namespace kq::dialogs;

void BM_ConditionVariablePingPong(benchmark::State& state) {
  std::mutex m;
  std::condition_variable cv;
  int turn = 0;  // 0 main, 1 partner, 2 stop
  std::thread partner([&] {
    std::unique_lock lock(m);
    for (;;) {
      cv.wait(lock, [&] { return turn != 0; });
      if (turn == 2) return;
      turn = 0;
      cv.notify_one();
    }
  });
  for (auto _ : state) {
    std::unique_lock lock(m);
    turn = 1;
    cv.notify_one();
    cv.wait(lock, [&] { return turn == 0; });
  }
  {
    std::lock_guard lock(m);
    turn = 2;
  }
  cv.notify_one();
  partner.join();
}
BENCHMARK(BM_ConditionVariablePingPong)->UseRealTime();

void BM_SemaphorePingPong(benchmark::State& state) {
  std::binary_semaphore toPartner{0}, toMain{0};
  bool stop = false;
  std::thread partner([&] {
    for (;;) {
      toPartner.acquire();
      if (stop) return;
      toMain.release();
    }
  });
  for (auto _ : state) {
    toPartner.release();
    toMain.acquire();
  }
  stop = true;
  toPartner.release();
  partner.join();
}
BENCHMARK(BM_SemaphorePingPong)->UseRealTime();

// The engine's hand-off alone: a pass that hands off a fixed stop.
void BM_EngineHandOff(benchmark::State& state) {
  kq::kb::SetOdbcLibraryName("libkq-bench-no-odbc.so");  // binding is not measured
  kq::com::XServer server;
  kq::tKqinstance& kq = server.engine();
  kq.thread.enginePass = [](kq::tKqinstance& k) {
    std::string answer;
    do {
      kq::kb::HandOffToPartnerThread(k, "DIALOG,Step,NORMAL", answer);
    } while (answer != "ACTION=EXIT");
    return true;
  };
  kq::kb::RunEngineStep(kq, "");
  for (auto _ : state) benchmark::DoNotOptimize(kq::kb::RunEngineStep(kq, "ACTION=OK"));
  kq::kb::RunEngineStep(kq, "ACTION=EXIT");
}
BENCHMARK(BM_EngineHandOff)->UseRealTime();

// One automation method call (on a fake class, which logs each call) on the
// caller's thread, and the same from the engine thread, where each call is
// handed to the caller's thread and back: 100 calls per stop, timed per call.
constexpr int kOleCallsPerStop = 100;

int32_t OpenFakeObject(kq::tKqinstance& kq) {
  Variant object;
  kq::kb::tError error;
  if (!kq::commands::CreateOleObjectHere(kq::testing::kFakeProgId, object, error)) return 0;
  return kq::commands::RegisterOleObject(kq, std::move(object));
}

void ForgetFakeCalls() {
  std::lock_guard lock(kq::testing::Fakes().mutex);
  kq::testing::Fakes().calls.clear();
}

void BM_OleMemberOnCallersThread(benchmark::State& state) {
  kq::testing::ScopedFakeAutomationClasses classes;
  kq::com::XServer server;
  kq::tKqinstance& kq = server.engine();
  const int32_t handle = OpenFakeObject(kq);
  kq::kb::tError error;
  for (auto _ : state) {
    if (state.iterations() % kOleCallsPerStop == 0) ForgetFakeCalls();
    if (!kq::commands::InvokeOleMember(kq, handle, "Quit", false, 0, {}, false, error))
      state.SkipWithError(("member call failed: " + error.message).c_str());
  }
  state.SetItemsProcessed(state.iterations());
  kq::commands::CloseAllOleObjects(kq);
}
BENCHMARK(BM_OleMemberOnCallersThread)->UseRealTime();

void BM_OleMemberFromEngineThread(benchmark::State& state) {
  kq::kb::SetOdbcLibraryName("libkq-bench-no-odbc.so");
  kq::testing::ScopedFakeAutomationClasses classes;
  kq::com::XServer server;
  kq::tKqinstance& kq = server.engine();
  const int32_t handle = OpenFakeObject(kq);
  bool failed = false;
  kq.thread.enginePass = [handle, &failed](kq::tKqinstance& k) {
    std::string answer;
    kq::kb::tError error;
    do {
      for (int i = 0; i < kOleCallsPerStop; ++i)
        failed |= !kq::commands::HandOffOleMember(k, handle, "Quit", false, 0, {}, false, error);
      kq::kb::HandOffToPartnerThread(k, "DIALOG,Step,NORMAL", answer);
    } while (answer != "ACTION=EXIT");
    return true;
  };
  kq::kb::RunEngineStep(kq, "");
  for (auto _ : state) {
    benchmark::DoNotOptimize(kq::kb::RunEngineStep(kq, "ACTION=OK"));
    ForgetFakeCalls();
  }
  kq::kb::RunEngineStep(kq, "ACTION=EXIT");
  if (failed) state.SkipWithError("member call failed");
  state.SetItemsProcessed(state.iterations() * kOleCallsPerStop);
  kq::commands::CloseAllOleObjects(kq);
}
BENCHMARK(BM_OleMemberFromEngineThread)->UseRealTime();

// An application whose main agenda asks a dialog of 20 controls for ever.
std::string WriteApplication(const kq::testing::TempDir& dir) {
  TDialogDef def;
  InitDialogDefinition(def);
  def.name = "Twenty";
  SetStringProp(def.props, kKeyCaption, "Twenty controls");
  std::vector<TDialogControl>& top = *GetControlListProp(def.props, kKeyControls);
  for (int n = 0; n < 20; ++n) {
    const uint8_t kind = n % 4 == 3 ? kControlKindButton : kControlKindLabel;
    const int32_t id = CreateControl(def.props, def.props, top, kind, 0, 10, 10 + n * 22, 120, 20);
    SetStringProp(*FindControlProps(top, id), kKeyCaption, "Control " + std::to_string(n));
  }
  kq::testing::ApplicationWriter app;
  app.header().mainAgendaText = "@WHILE 1=1\r\n@DO Twenty\r\n@WEND\r\n";
  kq::testing::AddDialogBlock(app, 70, def);
  return dir.Write("twenty.kqa", app.Build().Build());
}

class Client {
 public:
  Client() : server_(new kq::com::ServerObject) {
    kq::kb::SetOdbcLibraryName("libkq-bench-no-odbc.so");
    std::u16string names[] = {u"Run", u"GetDialogInfo2", u"ClientVersion"};
    for (int i = 0; i < 3; ++i) server_->GetIDsOfNames(&names[i], 1, 0, &ids_[i]);
    PutByName(server_.get(), "ClientVersion", Variant::FromInt32(10));
    Variant status = InvokeByName(
        server_.get(), "LoadApplication", DISPATCH_METHOD,
        {Variant::FromText(u"BREMO"), Variant::FromText(StringToWide(WriteApplication(dir_))),
         Variant::FromBool(false)});
    if (status.int16() != 0) {
      std::fprintf(stderr, "load status %d\n", status.int16());
      std::abort();
    }
    Run(u"");
  }
  ~Client() { Run(u"ACTION=EXIT"); }

  // Run by its cached id; the stop is written into `stop_`.
  void Run(const std::u16string& reply) {
    DispParams params;
    params.args = {Variant::RefText(&stop_), Variant::FromText(reply)};
    Variant result;
    server_->Invoke(ids_[0], 0, DISPATCH_METHOD, params, &result, nullptr, nullptr);
  }
  void Describe() {
    DispParams params;
    params.args = {Variant::RefText(&design_), Variant::FromBool(false), Variant::FromBool(false),
                   Variant::FromText(u"Twenty")};
    Variant result;
    server_->Invoke(ids_[1], 0, DISPATCH_METHOD, params, &result, nullptr, nullptr);
  }
  Variant ReadClientVersion() {
    DispParams params;
    Variant result;
    server_->Invoke(ids_[2], 0, DISPATCH_PROPERTYGET, params, &result, nullptr, nullptr);
    return result;
  }
  kq::com::XServer& typed() { return server_->server(); }
  const std::u16string& stop() const { return stop_; }
  const std::u16string& design() const { return design_; }

 private:
  kq::testing::TempDir dir_;
  Ref<kq::com::ServerObject> server_;
  DISPID ids_[3] = {};
  std::u16string stop_, design_;
};

void BM_RunByDispatch(benchmark::State& state) {
  Client client;
  for (auto _ : state) client.Run(u"ACTION=OK");
  if (!client.stop().starts_with(u"DIALOG,")) state.SkipWithError("not at the dialog");
}
BENCHMARK(BM_RunByDispatch)->UseRealTime();

void BM_RunAndDescribeByDispatch(benchmark::State& state) {
  Client client;
  for (auto _ : state) {
    client.Run(u"ACTION=OK");
    client.Describe();
  }
  if (client.design().size() < 200) state.SkipWithError("no description");
  state.counters["description_bytes"] = static_cast<double>(client.design().size());
}
BENCHMARK(BM_RunAndDescribeByDispatch)->UseRealTime();

void BM_RunTyped(benchmark::State& state) {
  Client client;
  std::string stop;
  for (auto _ : state) client.typed().Run("ACTION=OK", stop);
  if (!stop.starts_with("DIALOG,")) state.SkipWithError("not at the dialog");
}
BENCHMARK(BM_RunTyped)->UseRealTime();

void BM_PropertyByDispatch(benchmark::State& state) {
  Client client;
  for (auto _ : state) benchmark::DoNotOptimize(client.ReadClientVersion());
}
BENCHMARK(BM_PropertyByDispatch);

void BM_PropertyTyped(benchmark::State& state) {
  Client client;
  for (auto _ : state) benchmark::DoNotOptimize(client.typed().ClientVersion());
}
BENCHMARK(BM_PropertyTyped);

}  // namespace
