// VALIDATECONFIG's call: a second server object, created by its ProgID like
// any automation object, validates the configuration in an engine record
// and application store of its own, so the calling application's are not
// disturbed. The object lives for the one call.
#include <string>

#include "platform/class_registry.h"
#include "platform/dispatch.h"
#include "platform/hresult.h"
#include "platform/text_encoding.h"
#include "server/com/server_class.h"
#include "server/commands/upcalls.h"

namespace kq::com {

bool ValidateConfigOnNewServer(const std::string& input, const std::string& application,
                               const std::string& fileType, std::string& answer,
                               std::string& failure) {
  using namespace platform;
  Ref<IDispatch> server;
  HRESULT hr = CreateObjectByProgID(kServerProgId, server);
  if (Failed(hr) || !server) {
    failure = HResultText(Failed(hr) ? hr : E_NOINTERFACE);
    return false;
  }
  const std::u16string name = u"ValidateConfig";
  DISPID id = DISPID_UNKNOWN;
  hr = server->GetIDsOfNames(&name, 1, LOCALE_SYSTEM_DEFAULT, &id);
  if (Failed(hr)) {
    failure = HResultText(hr);
    return false;
  }
  // The input and the application by reference, the file type by value and
  // the answer by reference; automation takes them last first.
  std::u16string inputText = StringToWide(input);
  std::u16string applicationText = StringToWide(application);
  std::u16string output;
  DispParams params;
  params.args.push_back(Variant::RefText(&output));
  params.args.push_back(Variant::FromString(fileType));
  params.args.push_back(Variant::RefText(&applicationText));
  params.args.push_back(Variant::RefText(&inputText));
  Variant result;
  ExcepInfo excep;
  hr = server->Invoke(id, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, params, &result, &excep, nullptr);
  if (Failed(hr)) {
    failure = excep.description.empty() ? HResultText(hr) : WideToString(excep.description);
    return false;
  }
  answer = WideToString(output);
  return true;
}

}  // namespace kq::com
