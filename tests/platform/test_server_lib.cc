// A tiny server library for the class registry's tests: one class, registered
// under a ProgID by its own DllRegisterServer and handed out by its
// DllGetClassObject, as a real server library does.
#include <cctype>

#include "platform/class_registry.h"
#include "platform/dispatch.h"

namespace {

using namespace kq::platform;

constexpr const char* kClassId = "{6A0F2C31-5B1D-4E8A-9C2E-7D4B1A3F0E11}";
constexpr const char* kProgId = "KqTest.Greeter";

// The property and the method share name_, so Greet uses the name last set. The handlers capture
// this, so they work only while the object stays at its address.
class Greeter : public DispatchObject {
 public:
  Greeter() {
    AddProperty(
        "Name", [this](std::vector<Variant>&) { return Variant::FromString(name_); },
        [this](std::vector<Variant>&, const Variant& v) { name_ = VariantToString(v); });
    AddMethod("Greet",
              [this](std::vector<Variant>&) { return Variant::FromString("Hello, " + name_); });
  }

 private:
  std::string name_ = "nobody";
};

class GreeterFactory : public RefCounted<IClassFactory> {
 public:
  HRESULT CreateInstance(IUnknown* outer, Ref<IDispatch>& object) override {
    // Refused before anything is created, so object stays as the caller passed it.
    if (outer) return CLASS_E_NOAGGREGATION;
    object = Ref<IDispatch>(new Greeter);
    return S_OK;
  }
  HRESULT LockServer(bool) override { return S_OK; }
};

// Compares without regard to case. The loop ends at the shorter text, and the last test then tells
// "ab" from "abc".
bool SameClass(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::toupper(static_cast<unsigned char>(*a)) !=
        std::toupper(static_cast<unsigned char>(*b)))
      return false;
  return *a == *b;
}

}  // namespace

// The result is cleared before the class is checked, so a refusal leaves null. On success the
// caller owns the one reference added here.
extern "C" HRESULT DllGetClassObject(const char* clsid, IClassFactory** factory) {
  if (!factory) return E_POINTER;
  *factory = nullptr;
  if (!clsid || !SameClass(clsid, kClassId)) return CLASS_E_CLASSNOTAVAILABLE;
  *factory = new GreeterFactory;
  (*factory)->AddRef();
  return S_OK;
}

extern "C" HRESULT DllRegisterServer() {
  // The address of a function in this library lets ModulePathOf find the library's own file.
  return WriteServerRegistration(
      kClassId, kProgId, ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)), "Free");
}

extern "C" HRESULT DllUnregisterServer() {
  return RemoveServerRegistration(kClassId, kProgId);
}
