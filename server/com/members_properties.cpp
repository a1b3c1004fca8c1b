// The server object's properties at the dispatch boundary.
#include "server/com/dispatch_adapter.h"
#include "server/com/xserver.h"

namespace kq::com {

std::span<const MemberBinding> PropertyMembers() {
  static const MemberBinding kMembers[] = {
      {"KQApath", [](XServer& s, CallFrame& f) { f.Return(s.KQApath()); },
       [](XServer& s, CallFrame& f) { s.SetKQApath(f.Path(f.ValueIndex())); }},
      {"MapPath", [](XServer& s, CallFrame& f) { f.Return(s.MapPath()); },
       [](XServer& s, CallFrame& f) { s.SetMapPath(f.Path(f.ValueIndex())); }},
      {"WebSessionID", [](XServer& s, CallFrame& f) { f.Return(s.WebSessionID()); },
       [](XServer& s, CallFrame& f) { s.SetWebSessionID(f.Str(f.ValueIndex())); }},
      {"GetCurrentKQA", [](XServer& s, CallFrame& f) { f.Return(s.GetCurrentKQA()); }},
      {"InterfaceVersion", [](XServer& s, CallFrame& f) { f.Return(s.InterfaceVersion()); }},
      {"ModuleFileName", [](XServer& s, CallFrame& f) { f.Return(s.ModuleFileName()); }},
      {"ClientVersion", [](XServer& s, CallFrame& f) { f.Return(s.ClientVersion()); },
       [](XServer& s, CallFrame& f) { s.SetClientVersion(f.Int(f.ValueIndex())); }},
  };
  return kMembers;
}

}  // namespace kq::com
