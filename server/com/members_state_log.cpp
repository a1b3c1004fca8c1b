// The state log at the dispatch boundary.
#include "server/com/dispatch_adapter.h"
#include "server/com/xserver.h"

namespace kq::com {

// Binds the state log's switch and its text. StateLogging has two handlers: the first returns the
// setting, the second reads the new one at ValueIndex() and returns nothing. GetStateLog gives
// text out at position 0, where RestoreStateLog takes text in.
std::span<const MemberBinding> StateLogMembers() {
  static const MemberBinding kMembers[] = {
      {"StateLogging", [](XServer& s, CallFrame& f) { f.Return(s.StateLogging()); },
       [](XServer& s, CallFrame& f) { s.SetStateLogging(f.Bool(f.ValueIndex())); }},
      {"GetStateLog", [](XServer& s, CallFrame& f) { f.Return(s.GetStateLog(f.OutStr(0))); }},
      {"RestoreStateLog", [](XServer& s, CallFrame& f) { f.Return(s.RestoreStateLog(f.Str(0))); }},
  };
  return kMembers;
}

}  // namespace kq::com
