// Object (USC) queries and selections at the dispatch boundary.
#include "server/com/dispatch_adapter.h"
#include "server/com/xserver.h"

namespace kq::com {

std::span<const MemberBinding> ObjectMembers() {
  static const MemberBinding kMembers[] = {
      {"GetUSCdata",
       [](XServer& s, CallFrame& f) { f.Return(s.GetUSCdata(f.Str(0), f.Short(1), f.OutStr(2))); }},
      {"GetUSCprop",
       [](XServer& s, CallFrame& f) { f.Return(s.GetUSCprop(f.Str(0), f.Str(1), f.OutStr(2))); }},
      {"GetUSClink",
       [](XServer& s, CallFrame& f) { f.Return(s.GetUSClink(f.Str(0), f.Int(1), f.OutStr(2))); }},
      {"GetUSCinstances",
       [](XServer& s, CallFrame& f) { f.Return(s.GetUSCinstances(f.Str(0), f.OutStr(1))); }},
      {"GetUSCcases",
       [](XServer& s, CallFrame& f) { f.Return(s.GetUSCcases(f.Str(0), f.OutStr(1))); }},
      {"SetUSCselection",
       [](XServer& s, CallFrame& f) { f.Return(s.SetUSCselection(f.Str(0), f.Int(1))); }},
      {"SetUSCselections",
       [](XServer& s, CallFrame& f) { f.Return(s.SetUSCselections(f.Str(0), f.Str(1))); }},
      {"DoesUSChaveUpdateProc",
       [](XServer& s, CallFrame& f) { f.Return(s.DoesUSChaveUpdateProc(f.Str(0), f.OutBool(1))); }},
      {"GetUSCValueFromIndex",
       [](XServer& s, CallFrame& f) {
         f.Return(s.GetUSCValueFromIndex(f.Str(0), f.Short(1), f.OutStr(2)));
       }},
  };
  return kMembers;
}

}  // namespace kq::com
