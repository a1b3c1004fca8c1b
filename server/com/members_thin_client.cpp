// The thin-client entry points at the dispatch boundary.
#include "server/com/dispatch_adapter.h"
#include "server/com/xserver.h"

namespace kq::com {

// Binds the thin-client calls, which mostly take one string and answer through Return alone, with
// no output arguments. Start and StartWithCUD differ: their first argument goes through LoadPath
// together with a folder holder. RegisterLabels returns nothing.
std::span<const MemberBinding> ThinClientMembers() {
  static const MemberBinding kMembers[] = {
      {"Start",
       [](XServer& s, CallFrame& f) {
         // Declared ahead of the call so that it lives until the handler ends; whatever LoadPath
         // places in it therefore lasts through the whole of Start.
         platform::HeldFolder through;
         f.Return(s.Start(f.LoadPath(0, through)));
       }},
      {"StartWithCUD",
       [](XServer& s, CallFrame& f) {
         // As for Start, the holder must outlive the server call, so it cannot be a temporary
         // inside the argument list.
         platform::HeldFolder through;
         f.Return(s.StartWithCUD(f.LoadPath(0, through), f.Str(1)));
       }},
      {"Continue", [](XServer& s, CallFrame& f) { f.Return(s.Continue(f.Str(0))); }},
      {"Request", [](XServer& s, CallFrame& f) { f.Return(s.Request(f.Str(0))); }},
      {"RegisterLabels", [](XServer& s, CallFrame& f) { s.RegisterLabels(f.Str(0)); }},
      {"GetReport", [](XServer& s, CallFrame& f) { f.Return(s.GetReport(f.Str(0))); }},
      {"GetValue1", [](XServer& s, CallFrame& f) { f.Return(s.GetValue1(f.Str(0))); }},
      {"GetValue2", [](XServer& s, CallFrame& f) { f.Return(s.GetValue2(f.Str(0))); }},
      {"GetItemData", [](XServer& s, CallFrame& f) { f.Return(s.GetItemData(f.Str(0))); }},
      {"GetAttValues",
       [](XServer& s, CallFrame& f) { f.Return(s.GetAttValues(f.Str(0), f.Bool(1))); }},
  };
  return kMembers;
}

}  // namespace kq::com
