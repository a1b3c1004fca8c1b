// Dialog and report queries at the dispatch boundary.
#include "server/com/dispatch_adapter.h"
#include "server/com/xserver.h"

namespace kq::com {

std::span<const MemberBinding> DialogMembers() {
  static const MemberBinding kMembers[] = {
      {"GetDialogInfo",
       [](XServer& s, CallFrame& f) {
         f.Return(s.GetDialogInfo(f.Str(0), f.Bool(1), f.OutStr(2)));
       }},
      {"GetDialogInfo2",
       [](XServer& s, CallFrame& f) {
         f.Return(s.GetDialogInfo2(f.Str(0), f.Bool(1), f.Bool(2), f.OutStr(3)));
       }},
      {"GetOldDialogInfo",
       [](XServer& s, CallFrame& f) { f.Return(s.GetOldDialogInfo(f.Str(0), f.OutStr(1))); }},
      {"SetTabInfo", [](XServer& s, CallFrame& f) { s.SetTabInfo(f.Str(0), f.Int(1)); }},
      {"GetDialogPage",
       [](XServer& s, CallFrame& f) { f.Return(s.GetDialogPage(f.Str(0), f.OutStr(1))); }},
      {"MaterializeDialogImages",
       [](XServer& s, CallFrame& f) { f.Return(s.MaterializeDialogImages(f.Str(0), f.Path(1))); }},
      {"GetReportInfo",
       [](XServer& s, CallFrame& f) {
         f.Return(s.GetReportInfo(f.Str(0), f.OutStr(1), f.OutStr(2), f.OutStr(3)));
       }},
  };
  return kMembers;
}

}  // namespace kq::com
