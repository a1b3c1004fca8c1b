// The server object's properties at the dispatch boundary.
#include "platform/utf8.h"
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
      {"GetCurrentKQA",
       [](XServer& s, CallFrame& f) {
         // A file loaded through a held folder is named where it lies, in
         // the folder's own name, which engine text could not carry.
         bool valid = false;
         std::u16string where = platform::Utf8ToUtf16(s.ApplicationFileWhere(), &valid);
         f.Return(valid ? platform::Variant::FromText(std::move(where))
                        : platform::Variant::FromString(s.GetCurrentKQA()));
       }},
      {"InterfaceVersion", [](XServer& s, CallFrame& f) { f.Return(s.InterfaceVersion()); }},
      {"ModuleFileName", [](XServer& s, CallFrame& f) { f.Return(s.ModuleFileName()); }},
      {"ClientVersion", [](XServer& s, CallFrame& f) { f.Return(s.ClientVersion()); },
       [](XServer& s, CallFrame& f) { s.SetClientVersion(f.Int(f.ValueIndex())); }},
  };
  return kMembers;
}

}  // namespace kq::com
