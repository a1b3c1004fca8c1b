// A host built against the installed package alone: it creates the engine's
// server object by its ProgID through the registry file, checks the interface
// version, and runs the application as a thin client, answering every dialog
// and report with OK. Prints each stop's first field, one a line; exit 0 when
// the run ends with "!DONE". The file name goes as proper text (UTF-16 from
// the UTF-8 command line, by the installed headers' conversion), as a host
// passes what its person typed.
#include <kqserver/platform/class_registry.h>
#include <kqserver/platform/dispatch.h>
#include <kqserver/platform/hresult.h>
#include <kqserver/platform/utf8.h>
#include <kqserver/platform/variant.h>
#include <kqserver/server/com/server_class.h>

#include <cstdio>
#include <string>

namespace {

using namespace kq::platform;

std::string Call(IDispatch* server, const char* member, const Variant& argument) {
  return VariantToString(InvokeByName(server, member, DISPATCH_METHOD, {argument}));
}

std::string FirstField(const std::string& reply) {
  return reply.substr(0, reply.find('\t'));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kq_install_host APP\n");
    return 2;
  }
  Ref<IDispatch> server;
  if (HRESULT hr = CreateObjectByProgID(kq::com::kServerProgId, server); Failed(hr)) {
    std::printf("error\tcreate\t%s\t%s\n", kq::com::kServerProgId, HResultText(hr).c_str());
    return 1;
  }
  try {
    const std::string version =
        VariantToString(InvokeByName(server.get(), "InterfaceVersion", DISPATCH_PROPERTYGET));
    std::printf("version\t%s\n", version.c_str());
    if (version != std::to_string(kq::com::kInterfaceVersion)) return 1;
    std::string reply = Call(server.get(), "Start", Variant::FromText(Utf8ToUtf16(argv[1])));
    // An application that never ends would loop: a bicycle's run has a
    // handful of stops.
    for (int stop = 0; stop < 100; ++stop) {
      std::printf("stop\t%s\n", FirstField(reply).c_str());
      if (reply.rfind("!DONE", 0) == 0) return reply == "!DONE" ? 0 : 1;
      if (reply.rfind("!ERROR", 0) == 0) {
        std::printf("%s\n", reply.c_str());
        return 1;
      }
      reply = Call(server.get(), "Continue", Variant::FromString("ok"));
    }
  } catch (const std::exception& e) {
    std::printf("error\tcall\t%s\n", e.what());
  }
  return 1;
}
