#include "server/com/client_names.h"

#include "server/proclang/name_resolution.h"
#include "server/proclang/proc_context.h"

namespace kq::com {

int16_t ResolveClientItem(tKqinstance& kq, const std::string& name, kb::TItemRef& ref) {
  if (name.size() > kClientNameMax) return kStatusFailed;
  // Calls on behalf of a client are made for no item, in the plain call mode.
  proclang::tProcContext context;
  proclang::InitProcContext(context, kb::TItemId{}, proclang::kPlainCallEvent);
  if (!proclang::ResolveItemName(kq, name.c_str(), static_cast<uint16_t>(name.size()), context,
                                 ref))
    return kStatusItemNotFound;
  return 0;
}

}  // namespace kq::com
