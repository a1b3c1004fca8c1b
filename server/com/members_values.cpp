// Item values at the dispatch boundary.
#include "server/com/dispatch_adapter.h"
#include "server/com/xserver.h"

namespace kq::com {

// Binds the calls that read, set, check and describe item values; most take a string at position
// 0. The items entry has two handlers: reading returns the value for that string, while writing
// takes the new value at ValueIndex() instead of a fixed position. SetSelectionStatusData is the
// other handler that returns nothing.
std::span<const MemberBinding> ValueMembers() {
  static const MemberBinding kMembers[] = {
      {"GetValue", [](XServer& s, CallFrame& f) { f.Return(s.GetValue(f.Str(0), f.OutStr(1))); }},
      {"SetValue", [](XServer& s, CallFrame& f) { f.Return(s.SetValue(f.Str(0), f.Str(1))); }},
      {"items", [](XServer& s, CallFrame& f) { f.Return(s.items(f.Str(0))); },
       [](XServer& s, CallFrame& f) { s.SetItems(f.Str(0), f.Str(f.ValueIndex())); }},
      {"GetAttributeValues",
       [](XServer& s, CallFrame& f) {
         // The Boolean input sits between the string and the output, so the output is at 2, not at
         // 1 as in GetValue.
         f.Return(s.GetAttributeValues(f.Str(0), f.Bool(1), f.OutStr(2)));
       }},
      {"GetValidValues",
       [](XServer& s, CallFrame& f) { f.Return(s.GetValidValues(f.Str(0), f.OutStr(1))); }},
      {"GetLogicalInfo",
       [](XServer& s, CallFrame& f) {
         // All three outputs are strings, so only their order tells them apart; the compiler would
         // not notice two of them exchanged.
         f.Return(s.GetLogicalInfo(f.Str(0), f.OutStr(1), f.OutStr(2), f.OutStr(3)));
       }},
      {"GetValidState",
       [](XServer& s, CallFrame& f) { f.Return(s.GetValidState(f.Str(0), f.OutBool(1))); }},
      {"CalcValidValues", [](XServer& s, CallFrame& f) { f.Return(s.CalcValidValues(f.Str(0))); }},
      {"EvaluateAttribute",
       [](XServer& s, CallFrame& f) { f.Return(s.EvaluateAttribute(f.Str(0))); }},
      {"MakeValid", [](XServer& s, CallFrame& f) { f.Return(s.MakeValid(f.Str(0))); }},
      {"GetItemType",
       [](XServer& s, CallFrame& f) {
         // Two integer outputs follow the string, and their order must match the parameters of
         // GetItemType.
         f.Return(s.GetItemType(f.Str(0), f.OutInt(1), f.OutInt(2)));
       }},
      {"GetDictionaryItem",
       [](XServer& s, CallFrame& f) { f.Return(s.GetDictionaryItem(f.Int(0), f.OutStr(1))); }},
      {"GetAttributeParam",
       [](XServer& s, CallFrame& f) {
         f.Return(s.GetAttributeParam(f.Str(0), f.Int(1), f.OutStr(2)));
       }},
      {"CheckForDisplay",
       [](XServer& s, CallFrame& f) { f.Return(s.CheckForDisplay(f.Str(0), f.OutInt(1))); }},
      {"GetPrecisionType", [](XServer& s, CallFrame& f) { f.Return(s.GetPrecisionType()); }},
      {"GetDialogKQA", [](XServer& s, CallFrame& f) { f.Return(s.GetDialogKQA()); }},
      {"SetSelectionStatusData",
       [](XServer& s, CallFrame& f) { s.SetSelectionStatusData(f.Str(0)); }},
      {"IsDlgControlVisible",
       [](XServer& s, CallFrame& f) { f.Return(s.IsDlgControlVisible(f.Str(0), f.OutBool(1))); }},
  };
  return kMembers;
}

}  // namespace kq::com
