// A late-bound client of an in-process server object, for the query tests:
// calls by name as an automation client does, texts crossing as UTF-16, out
// arguments passed by reference.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dispatch.h"
#include "platform/text_encoding.h"
#include "server/com/server_object.h"

namespace kq::com::testing {

struct DispatchClient {
  platform::Ref<ServerObject> server{new ServerObject};

  platform::Variant Call(std::string_view name, std::vector<platform::Variant> args = {}) {
    return platform::InvokeByName(server.get(), name, platform::DISPATCH_METHOD, std::move(args));
  }
  static platform::Variant Text(const std::string& s) {
    return platform::Variant::FromText(platform::StringToWide(s));
  }
  int16_t Load(const std::string& file) {
    return Call("LoadApplication", {Text("BREMO"), Text(file), platform::Variant::FromBool(false)})
        .int16();
  }
  // A member with a name argument and a text it writes: status and text.
  std::pair<int16_t, std::string> NameToText(std::string_view member, const std::string& name,
                                             const std::string& before = "stale") {
    std::u16string out = platform::StringToWide(before);
    const int16_t status = Call(member, {Text(name), platform::Variant::RefText(&out)}).int16();
    return {status, platform::WideToString(out)};
  }
};

}  // namespace kq::com::testing
