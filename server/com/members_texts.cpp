// Procedure and decision-tree texts and array dimensions at the dispatch
// boundary.
#include "server/com/dispatch_adapter.h"
#include "server/com/xserver.h"

namespace kq::com {

std::span<const MemberBinding> TextMembers() {
  static const MemberBinding kMembers[] = {
      {"GetProcedure",
       [](XServer& s, CallFrame& f) { f.Return(s.GetProcedure(f.Str(0), f.OutStr(1))); }},
      {"GetTree", [](XServer& s, CallFrame& f) { f.Return(s.GetTree(f.Str(0), f.OutStr(1))); }},
      {"GetArrayDims",
       [](XServer& s, CallFrame& f) {
         f.Return(s.GetArrayDims(f.Str(0), f.OutInt(1), f.OutInt(2)));
       }},
  };
  return kMembers;
}

}  // namespace kq::com
