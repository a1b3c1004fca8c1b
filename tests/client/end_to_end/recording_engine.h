// The real engine as the control creates it by its ProgID, with every Run
// written down: the action the control sent and the stop the engine gave.
// The recording factory stands in for the engine library's own factory for
// the life of the test.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/class_registry.h"
#include "platform/text_encoding.h"
#include "tests/client/end_to_end/engine_test.h"

namespace bremox::control {

// One Run of the engine: the action sent, the stop answered (engine text).
struct RunRecord {
  std::string action, stop;
};

class RecordingServer : public kq::platform::RefCounted<kq::platform::IDispatch> {
 public:
  RecordingServer(kq::platform::Ref<kq::platform::IDispatch> inner, std::vector<RunRecord>* runs)
      : inner_(std::move(inner)), runs_(runs) {
    const std::u16string run = u"Run";
    inner_->GetIDsOfNames(&run, 1, 0, &runId_);
  }
  kq::platform::HRESULT GetIDsOfNames(const std::u16string* names, uint32_t count, uint32_t lcid,
                                      kq::platform::DISPID* ids) override {
    return inner_->GetIDsOfNames(names, count, lcid, ids);
  }
  kq::platform::HRESULT Invoke(kq::platform::DISPID id, uint32_t lcid, uint16_t flags,
                               kq::platform::DispParams& params, kq::platform::Variant* result,
                               kq::platform::ExcepInfo* excep, uint32_t* argErr) override {
    namespace kp = kq::platform;
    RunRecord record;
    if (id == runId_)
      for (const kp::Variant& a : params.args)
        if (a.vt() == kp::VT_BSTR) record.action = kp::WideToString(a.text());
    kp::HRESULT hr = inner_->Invoke(id, lcid, flags, params, result, excep, argErr);
    if (id == runId_ && !kp::Failed(hr)) {
      for (const kp::Variant& a : params.args)
        if (a.IsByRef() && (a.vt() & ~kp::VT_BYREF) == kp::VT_BSTR && a.byref())
          record.stop = kp::WideToString(*static_cast<const std::u16string*>(a.byref()));
      runs_->push_back(record);
    }
    return hr;
  }

 private:
  kq::platform::Ref<kq::platform::IDispatch> inner_;
  std::vector<RunRecord>* runs_;
  kq::platform::DISPID runId_ = 0;
};

class RecordingFactory : public kq::platform::RefCounted<kq::platform::IClassFactory> {
 public:
  RecordingFactory(kq::platform::Ref<kq::platform::IClassFactory> engine,
                   std::vector<RunRecord>* runs)
      : engine_(std::move(engine)), runs_(runs) {}
  kq::platform::HRESULT CreateInstance(
      kq::platform::IUnknown* outer, kq::platform::Ref<kq::platform::IDispatch>& object) override {
    namespace kp = kq::platform;
    if (outer) return kp::CLASS_E_NOAGGREGATION;
    kp::Ref<kp::IDispatch> engine;
    kp::HRESULT hr = engine_->CreateInstance(nullptr, engine);
    if (kp::Failed(hr)) return hr;
    object = kp::Ref<kp::IDispatch>(new RecordingServer(std::move(engine), runs_));
    return kp::S_OK;
  }
  kq::platform::HRESULT LockServer(bool lock) override { return engine_->LockServer(lock); }

 private:
  kq::platform::Ref<kq::platform::IClassFactory> engine_;
  std::vector<RunRecord>* runs_;
};

// The engine library's own factory of its class, as DllGetClassObject gives it.
inline kq::platform::Ref<kq::platform::IClassFactory> EngineFactory(
    const std::string& engineClass) {
  namespace kp = kq::platform;
  void* library = dlopen(KQ_SERVER_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  if (!library) return {};
  auto get = reinterpret_cast<kp::DllGetClassObjectFn>(dlsym(library, "DllGetClassObject"));
  kp::IClassFactory* raw = nullptr;
  kp::Ref<kp::IClassFactory> factory;
  if (get && !kp::Failed(get(engineClass.c_str(), &raw)) && raw) {
    factory = kp::Ref<kp::IClassFactory>(raw);
    raw->Release();  // the Ref holds the reference now
  }
  dlclose(library);
  return factory;
}

// An engine test whose engine records its runs in `runs`.
class RecordingEngineTest : public EngineTest {
 protected:
  void SetUp() override {
    namespace kp = kq::platform;
    EngineTest::SetUp();
    ASSERT_EQ(kp::CLSIDFromProgID(kServerProgId, engineClass), kp::S_OK);
    engineFactory = EngineFactory(engineClass);
    ASSERT_TRUE(engineFactory);
    ASSERT_EQ(kp::RegisterClassObject(engineClass, kServerProgId,
                                      new RecordingFactory(engineFactory, &runs), "Free"),
              kp::S_OK);
  }
  void TearDown() override {
    if (engineFactory)
      kq::platform::RegisterClassObject(engineClass, kServerProgId, engineFactory.get(), "Free");
    EngineTest::TearDown();
  }

  std::string engineClass;
  kq::platform::Ref<kq::platform::IClassFactory> engineFactory;
  std::vector<RunRecord> runs;
};

}  // namespace bremox::control
