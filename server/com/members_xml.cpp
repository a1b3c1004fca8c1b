// The XML entry points at the dispatch boundary.
#include "platform/text_encoding.h"
#include "server/com/dispatch_adapter.h"
#include "server/com/xml_entry_points.h"
#include "server/com/xserver.h"

namespace kq::com {

std::span<const MemberBinding> XmlMembers() {
  static const MemberBinding kMembers[] = {
      {"ValidateConfig",
       [](XServer& s, CallFrame& f) {
         f.Return(s.ValidateConfig(f.Str(0), f.Path(1), f.Str(2), f.OutStr(3)));
       }},
      {"RunXML",
       [](XServer& s, CallFrame& f) {
         // The request names the application's file: a name engine text
         // cannot hold is refused as LoadApplication refuses it, rather
         // than opened as another name with '?' in it.
         const std::string name = RunXmlApplicationUtf8(f.Utf8(0));
         std::string exact;
         if (!platform::Utf8ToCp1252Exact(name, exact))
           throw UnfitFileName(platform::Utf8ToUtf16(name));
         f.Return(s.RunXML(f.Str(0), f.OutStr(1)));
       }},
  };
  return kMembers;
}

}  // namespace kq::com
