// Linked into every libFuzzer program: writes the target's seeds into the
// first corpus folder named on its command line (the ones after it, such as
// the checked-in regression inputs, are only read).
#include <fstream>
#include <string>
#include <vector>

std::vector<std::string> FuzzSeeds();

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i) {
    const std::string arg = (*argv)[i];
    if (arg.empty() || arg[0] == '-') continue;
    int n = 0;
    for (const auto& seed : FuzzSeeds()) {
      std::ofstream f(arg + "/seed" + std::to_string(n++), std::ios::binary);
      f.write(seed.data(), static_cast<std::streamsize>(seed.size()));
    }
    break;
  }
  return 0;
}
