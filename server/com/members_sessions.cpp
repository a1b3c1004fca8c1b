// The session store at the dispatch boundary.
#include "server/com/dispatch_adapter.h"
#include "server/com/xserver.h"

namespace kq::com {

// Binds the session and transaction calls. No handler here calls Return: StartSession answers
// through the integer output at position 0, and EndSession, StartTransaction and EndTransaction
// read an integer from that same position. DoSetComplete takes nothing from the frame.
std::span<const MemberBinding> SessionMembers() {
  static const MemberBinding kMembers[] = {
      {"StartSession", [](XServer& s, CallFrame& f) { s.StartSession(f.OutInt(0)); }},
      {"EndSession", [](XServer& s, CallFrame& f) { s.EndSession(f.Int(0)); }},
      {"StartTransaction", [](XServer& s, CallFrame& f) { s.StartTransaction(f.Int(0)); }},
      {"EndTransaction", [](XServer& s, CallFrame& f) { s.EndTransaction(f.Int(0)); }},
      {"DoSetComplete", [](XServer& s, CallFrame&) { s.DoSetComplete(); }},
  };
  return kMembers;
}

}  // namespace kq::com
