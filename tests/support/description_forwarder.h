// An engine object behind a thin forwarder: every member reaches the engine
// unchanged, except that the description of one dialog gains one control
// record. The engine's dialog model has no grid kind, so the client's grids
// are shown against the real engine this way: by the tests, and by a person
// at kqclient through the forwarding server library.
#pragma once

#include <set>
#include <string>

#include "platform/class_registry.h"
#include "platform/dispatch.h"

namespace kq::testing {

// The forwarder's class, registered under the engine's ProgID in its place.
inline constexpr char kForwarderClsid[] = "{5B1D0C3E-7A41-4C8E-9F21-6D0E4A7B9C12}";

// Forwards every member to the engine; the description of `dialog` gains
// `record` at its end.
class DescriptionForwarder : public platform::RefCounted<platform::IDispatch> {
 public:
  DescriptionForwarder(platform::Ref<platform::IDispatch> engine, std::string dialog,
                       std::string record);

  platform::HRESULT GetIDsOfNames(const std::u16string* names, uint32_t count, uint32_t lcid,
                                  platform::DISPID* ids) override;
  platform::HRESULT Invoke(platform::DISPID id, uint32_t lcid, uint16_t flags,
                           platform::DispParams& params, platform::Variant* result,
                           platform::ExcepInfo* excep, uint32_t* argErr) override;

 private:
  platform::Ref<platform::IDispatch> engine_;
  std::string dialog_, record_;
  std::set<platform::DISPID> described_;
};

// Makes the engine's objects (of the class `engineClsid`), each behind a
// forwarder.
class ForwarderFactory : public platform::RefCounted<platform::IClassFactory> {
 public:
  ForwarderFactory(std::string engineClsid, std::string dialog, std::string record);
  platform::HRESULT CreateInstance(platform::IUnknown* outer,
                                   platform::Ref<platform::IDispatch>& object) override;
  platform::HRESULT LockServer(bool) override { return platform::S_OK; }

 private:
  std::string engineClsid_, dialog_, record_;
};

}  // namespace kq::testing
