/*
 * Stands between a client and an engine object and lengthens one dialog's description on its way
 * back. ForwarderFactory creates the engine object and wraps it; GetIDsOfNames then remembers the
 * ids of the description members, and Invoke changes results only for those ids. A caller must
 * therefore have looked the name up through the same forwarder before invoking it.
 */
#include "tests/support/description_forwarder.h"

#include <algorithm>
#include <cctype>

#include "platform/text_encoding.h"

namespace kq::testing {

namespace kp = kq::platform;

namespace {

// The unsigned char parameter matters: std::tolower is undefined for negative values other than
// EOF, which a plain char can hold.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

DescriptionForwarder::DescriptionForwarder(kp::Ref<kp::IDispatch> engine, std::string dialog,
                                           std::string record)
    : engine_(std::move(engine)), dialog_(std::move(dialog)), record_(std::move(record)) {}

kp::HRESULT DescriptionForwarder::GetIDsOfNames(const std::u16string* names, uint32_t count,
                                                uint32_t lcid, kp::DISPID* ids) {
  kp::HRESULT hr = engine_->GetIDsOfNames(names, count, lcid, ids);
  if (kp::Succeeded(hr) && count > 0) {
    // names[0] is the member and any further names are its arguments. Dispatch names ignore case,
    // hence the lowered comparison.
    std::string name = Lower(kp::WideToString(names[0]));
    if (name == "getdialoginfo" || name == "getdialoginfo2") described_.insert(ids[0]);
  }
  return hr;
}

kp::HRESULT DescriptionForwarder::Invoke(kp::DISPID id, uint32_t lcid, uint16_t flags,
                                         kp::DispParams& params, kp::Variant* result,
                                         kp::ExcepInfo* excep, uint32_t* argErr) {
  kp::HRESULT hr = engine_->Invoke(id, lcid, flags, params, result, excep, argErr);
  if (kp::Failed(hr) || !described_.count(id) || params.args.size() < 2) return hr;
  kp::Variant name;
  kp::VariantCopyInd(name, params.args.back());  // arguments come last first
  // With the arguments reversed, the front one is the last parameter, the text the engine has just
  // filled.
  const kp::Variant& out = params.args.front();
  if (kp::WideToString(name.text()) != dialog_ || out.vt() != (kp::VT_BSTR | kp::VT_BYREF))
    return hr;
  auto* text = static_cast<std::u16string*>(out.byref());
  // An empty description stays empty, so the record never stands alone behind a leading comma.
  if (!text->empty()) *text += kp::StringToWide("," + record_);
  return hr;
}

ForwarderFactory::ForwarderFactory(std::string engineClsid, std::string dialog, std::string record)
    : engineClsid_(std::move(engineClsid)),
      dialog_(std::move(dialog)),
      record_(std::move(record)) {}

kp::HRESULT ForwarderFactory::CreateInstance(kp::IUnknown* outer, kp::Ref<kp::IDispatch>& object) {
  if (outer) return kp::CLASS_E_NOAGGREGATION;
  kp::Ref<kp::IDispatch> engine;
  kp::HRESULT hr = kp::CreateInstanceOfClass(engineClsid_, engine);
  if (kp::Failed(hr)) return hr;
  object = kp::Ref<kp::IDispatch>(new DescriptionForwarder(engine, dialog_, record_));
  return kp::S_OK;
}

}  // namespace kq::testing
