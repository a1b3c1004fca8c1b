// Loading, configuration and the embedded entry points at the dispatch boundary.
#include "server/com/dispatch_adapter.h"
#include "server/com/xserver.h"

namespace kq::com {

std::span<const MemberBinding> LoadingMembers() {
  static const MemberBinding kMembers[] = {
      {"LoadApplication",
       [](XServer& s, CallFrame& f) {
         platform::HeldFolder through;
         f.Return(s.LoadApplication(f.Str(0), f.LoadPath(1, through), f.Bool(2)));
       }},
      {"UnloadApplication", [](XServer& s, CallFrame& f) { f.Return(s.UnloadApplication()); }},
      {"ResetApplication", [](XServer& s, CallFrame& f) { f.Return(s.ResetApplication()); }},
      {"InitConfig", [](XServer& s, CallFrame& f) { f.Return(s.InitConfig()); }},
      {"LoadConfig", [](XServer& s, CallFrame& f) { f.Return(s.LoadConfig(f.Path(0))); }},
      {"SaveConfig", [](XServer& s, CallFrame& f) { f.Return(s.SaveConfig(f.Path(0))); }},
      {"DoConfig", [](XServer& s, CallFrame& f) { f.Return(s.DoConfig(f.Int(0))); }},
      {"GetPostString", [](XServer& s, CallFrame& f) { f.Return(s.GetPostString(f.OutStr(0))); }},
      {"SetPostString", [](XServer& s, CallFrame& f) { f.Return(s.SetPostString(f.Str(0))); }},
  };
  return kMembers;
}

std::span<const MemberBinding> EmbeddedMembers() {
  static const MemberBinding kMembers[] = {
      {"emb_Load",
       [](XServer& s, CallFrame& f) {
         platform::HeldFolder through;
         f.Return(s.emb_Load(f.LoadPath(0, through)));
       }},
      {"emb_Go", [](XServer& s, CallFrame& f) { f.Return(s.emb_Go()); }},
      {"emb_UnLoad", [](XServer& s, CallFrame& f) { f.Return(s.emb_UnLoad()); }},
  };
  return kMembers;
}

}  // namespace kq::com
