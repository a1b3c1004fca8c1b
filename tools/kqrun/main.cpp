// kqrun: the command-line host of the engine. Each command prints one fact a
// line, tab-separated, so scripts can read it; a failure prints
// "error<TAB>code<TAB>message" and exits non-zero.
#include <cstdio>
#include <exception>
#include <string>

#include "server/kb/app_store.h"
#include "server/kb/item_id.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: kqrun COMMAND FILE\n"
               "commands:\n"
               "  store FILE   open the application file's store and list its records\n");
  return 2;
}

int Fail(int code, const std::string& message) {
  std::printf("error\t%d\t%s\n", code, message.c_str());
  return 1;
}

int CommandStore(const std::string& fileName) {
  using namespace kq::kb;
  TAppStore store;
  int code;
  try {
    code = OpenAppStore(store, fileName, true, IsWholeFileName(fileName));
  } catch (const std::exception& e) {
    return Fail(kStoreBadIndex, std::string("damaged module directory: ") + e.what());
  }
  if (code != kStoreOpened) return Fail(code, AppStoreResultText(code));
  std::printf("store\t%u\n", store.version);
  for (const TModuleEntry& m : store.modules)
    std::printf("module\t%s\t%s\n", m.name.c_str(), ItemIdToText(m.id).c_str());
  std::printf("debug\t%d\n", store.hasDebugHeader ? 1 : 0);
  for (const TStoreIndexEntry& e : store.index)
    std::printf("record\t%d\t%u\n", e.id, e.firstBlock);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  if (command == "store" && argc == 3) return CommandStore(argv[2]);
  return Usage();
}
