// System items, composed texts, pictures and configuration lines at the
// dispatch boundary.
#include "server/com/dispatch_adapter.h"
#include "server/com/xserver.h"

namespace kq::com {

// Binds the calls for system items, composed texts, bitmaps and configuration lines to XServer,
// and every handler passes the method's result to Return. The calls about one configuration line
// share a shape: a Boolean at 0, an integer at 1 and the output at 2. GetConfigLines has no
// integer argument, so its output moves up to 1.
std::span<const MemberBinding> SystemMembers() {
  // The numbers given to the accessors are the argument order callers must follow. Swapping two
  // positions of the same type still compiles and silently exchanges the arguments.
  static const MemberBinding kMembers[] = {
      {"GetSystemItem",
       [](XServer& s, CallFrame& f) { f.Return(s.GetSystemItem(f.Str(0), f.OutStr(1))); }},
      {"GetHowText",
       [](XServer& s, CallFrame& f) { f.Return(s.GetHowText(f.OutStr(0), f.Bool(1))); }},
      {"GetCUDstring",
       [](XServer& s, CallFrame& f) { f.Return(s.GetCUDstring(f.OutStr(0), f.Bool(1))); }},
      {"AddBreakpoint", [](XServer& s, CallFrame& f) { f.Return(s.AddBreakpoint(f.Str(0))); }},
      {"ExpandEmbeddedString",
       [](XServer& s, CallFrame& f) { f.Return(s.ExpandEmbeddedString(f.OutStr(0))); }},
      {"ExpandEmbeddedString2",
       [](XServer& s, CallFrame& f) { f.Return(s.ExpandEmbeddedString2(f.Str(0), f.OutStr(1))); }},
      {"ExpandEmbeddedString3",
       [](XServer& s, CallFrame& f) { f.Return(s.ExpandEmbeddedString3(f.Str(0))); }},
      {"GetBitmapSizeNT",
       [](XServer& s, CallFrame& f) { f.Return(s.GetBitmapSizeNT(f.Int(0), f.OutInt(1))); }},
      {"GetBitmapNT",
       [](XServer& s, CallFrame& f) {
         // Positions 0 to 2 are inputs and 3 to 5 outputs. C++ does not fix the order in which the
         // six are fetched, so none may depend on another having been fetched first.
         f.Return(
             s.GetBitmapNT(f.Int(0), f.Int(1), f.Int(2), f.OutInt(3), f.OutInt(4), f.OutInt(5)));
       }},
      {"GetRuntimeMenu", [](XServer& s, CallFrame& f) { f.Return(s.GetRuntimeMenu(f.OutStr(0))); }},
      {"GetConfigLines",
       [](XServer& s, CallFrame& f) { f.Return(s.GetConfigLines(f.Bool(0), f.OutInt(1))); }},
      {"GetConfigLineType",
       [](XServer& s, CallFrame& f) {
         f.Return(s.GetConfigLineType(f.Bool(0), f.Int(1), f.OutInt(2)));
       }},
      {"GetConfigLineName",
       [](XServer& s, CallFrame& f) {
         f.Return(s.GetConfigLineName(f.Bool(0), f.Int(1), f.OutStr(2)));
       }},
      {"GetConfigSubTreeItems",
       [](XServer& s, CallFrame& f) {
         // The output is a single string here, although the name speaks of items; the line count
         // and indent calls use an integer output at the same position.
         f.Return(s.GetConfigSubTreeItems(f.Bool(0), f.Int(1), f.OutStr(2)));
       }},
      {"GetConfigLineIndent",
       [](XServer& s, CallFrame& f) {
         f.Return(s.GetConfigLineIndent(f.Bool(0), f.Int(1), f.OutInt(2)));
       }},
      {"GetConfigLineListCount",
       [](XServer& s, CallFrame& f) {
         f.Return(s.GetConfigLineListCount(f.Bool(0), f.Int(1), f.OutInt(2)));
       }},
      {"GetConfigLineParentName",
       [](XServer& s, CallFrame& f) {
         f.Return(s.GetConfigLineParentName(f.Bool(0), f.Int(1), f.OutStr(2)));
       }},
      {"GetConfigReport",
       [](XServer& s, CallFrame& f) { f.Return(s.GetConfigReport(f.OutStr(0))); }},
  };
  return kMembers;
}

}  // namespace kq::com
