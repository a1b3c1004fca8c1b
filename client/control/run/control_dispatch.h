// The control's automation face: its members by the dispatch ids of its
// interface (interfaces/bremox.json), for hosts that drive it late-bound.
// Events stay Qt signals. Every call must come from the control's GUI thread.
#pragma once

#include <QPointer>

#include "platform/class_registry.h"
#include "platform/dispatch.h"

namespace bremox::control {

class TActiveKqClient;

inline constexpr kq::platform::HRESULT RPC_E_WRONG_THREAD =
    static_cast<kq::platform::HRESULT>(0x8001010E);

class ControlDispatch : public kq::platform::RefCounted<kq::platform::IDispatch> {
 public:
  // With `owned` the control goes with the last reference.
  ControlDispatch(TActiveKqClient* control, bool owned);
  ~ControlDispatch() override;

  kq::platform::HRESULT GetIDsOfNames(const std::u16string* names, uint32_t count, uint32_t lcid,
                                      kq::platform::DISPID* ids) override;
  kq::platform::HRESULT Invoke(kq::platform::DISPID id, uint32_t lcid, uint16_t flags,
                               kq::platform::DispParams& params, kq::platform::Variant* result,
                               kq::platform::ExcepInfo* excep, uint32_t* argErr) override;

  TActiveKqClient* control() const { return control_; }

 private:
  kq::platform::Variant Call(kq::platform::DISPID id, uint16_t flags,
                             std::vector<kq::platform::Variant>& args,
                             const kq::platform::Variant* value);

  QPointer<TActiveKqClient> control_;
  bool owned_;
};

// Creates controls for automation clients: only where a QApplication exists,
// and only on its GUI thread.
class ControlFactory : public kq::platform::RefCounted<kq::platform::IClassFactory> {
 public:
  kq::platform::HRESULT CreateInstance(kq::platform::IUnknown* outer,
                                       kq::platform::Ref<kq::platform::IDispatch>& object) override;
  kq::platform::HRESULT LockServer(bool lock) override;
};

}  // namespace bremox::control
