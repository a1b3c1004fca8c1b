// The XML entry points at the dispatch boundary.
#include "server/com/dispatch_adapter.h"
#include "server/com/xserver.h"

namespace kq::com {

std::span<const MemberBinding> XmlMembers() {
  static const MemberBinding kMembers[] = {
      {"ValidateConfig",
       [](XServer& s, CallFrame& f) {
         f.Return(s.ValidateConfig(f.Str(0), f.Path(1), f.Str(2), f.OutStr(3)));
       }},
      {"RunXML", [](XServer& s, CallFrame& f) { f.Return(s.RunXML(f.Str(0), f.OutStr(1))); }},
  };
  return kMembers;
}

}  // namespace kq::com
