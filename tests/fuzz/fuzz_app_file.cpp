// Fuzz target: an application file given as bytes is opened as a store (both
// streamed and whole-file) and every record of its index is read with the
// record readers. Nothing may crash, hang or allocate without bound.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "server/kb/app_store.h"
#include "server/kb/record_reader.h"
#include "tests/support/app_writer.h"
#include "tests/support/example_app.h"

using namespace kq;

std::vector<std::string> FuzzSeeds() {
  std::vector<std::string> seeds;
  seeds.push_back(testing::ExampleApplication().Build());
  testing::AppFileWriter w;
  w.SetModules({{"A", {1, 2, 3}}, {"B", {0, 5, 0}}});
  w.SetDebugHeader("DBG:breakpoints");
  w.AddRecord(1, testing::ByteWriter().Text("hello").U32(7).bytes());
  w.AddRecord(3, std::string(3000, 'z'));
  seeds.push_back(w.Build());
  return seeds;
}

namespace {

std::string TempPath(const char* ext) {
  static const std::string base = "/tmp/kq_fuzz_" + std::to_string(getpid());
  return base + ext;
}

void ReadEverything(kb::TAppStore& store) {
  for (const auto& e : std::vector<kb::TStoreIndexEntry>(store.index)) {
    if (!kb::SeekRecord(store, e.id)) continue;
    auto src = kb::TRecordSource::FromStore(store);
    std::string text;
    uint32_t u32;
    for (int i = 0; i < 64; ++i) {
      if (!kb::ReadShortText(src, text, 40) || !kb::ReadU32(src, u32)) break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const char* ext : {".kqa", ".KQAM"}) {
    std::string path = TempPath(ext);
    {
      std::ofstream f(path, std::ios::binary | std::ios::trunc);
      f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    kb::TAppStore store;
    try {
      if (kb::OpenAppStore(store, path, true, kb::IsWholeFileName(path)) == kb::kStoreOpened)
        ReadEverything(store);
    } catch (const std::invalid_argument&) {
      // a module count that is not a number: the one error the open raises
    }
    std::remove(path.c_str());
  }
  return 0;
}

#ifdef KQ_LIBFUZZER
// Writes the seeds into the corpus folders named on the command line.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i) {
    std::string arg = (*argv)[i];
    if (arg.empty() || arg[0] == '-') continue;
    int n = 0;
    for (const auto& s : FuzzSeeds()) {
      std::ofstream f(arg + "/seed" + std::to_string(n++), std::ios::binary);
      f.write(s.data(), static_cast<std::streamsize>(s.size()));
    }
  }
  return 0;
}
#endif
