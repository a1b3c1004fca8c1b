// The run hand-off and procedure calls at the dispatch boundary.
#include "server/com/dispatch_adapter.h"
#include "server/com/xserver.h"

namespace kq::com {

// Pairs the names of the run and procedure calls with handlers. A handler fetches its arguments
// from the call frame by zero-based position, calls one XServer method and passes the result to
// Return; text and numbers that come back besides it go through the Out accessors.
std::span<const MemberBinding> RunMembers() {
  static const MemberBinding kMembers[] = {
      {"Run", [](XServer& s, CallFrame& f) { f.Return(s.Run(f.Str(0), f.OutStr(1))); }},
      {"DoProcedure",
       [](XServer& s, CallFrame& f) { f.Return(s.DoProcedure(f.Str(0), f.Int(1), f.OutDbl(2))); }},
      {"DoProcedure2", [](XServer& s, CallFrame& f) { f.Return(s.DoProcedure2(f.Str(0))); }},
      {"DoProcedure3",
       [](XServer& s, CallFrame& f) {
         f.Return(s.DoProcedure3(f.Str(0), f.Int(1), f.OutDbl(2), f.Var(3)));
       }},
      {"CallProcedure2",
       [](XServer& s, CallFrame& f) { f.Return(s.CallProcedure2(f.Str(0), f.Var(1))); }},
      {"CallProcedure", [](XServer& s, CallFrame& f) { f.Return(s.CallProcedure(f.Str(0))); }},
      {"Execute", [](XServer& s, CallFrame& f) { f.Return(s.Execute(f.Str(0))); }},
  };
  // The returned span only views the array, so the array has to be static; a plain local would
  // leave the caller with a dangling view.
  return kMembers;
}

}  // namespace kq::com
