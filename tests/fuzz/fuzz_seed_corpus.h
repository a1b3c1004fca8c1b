// Shared by the fuzz targets: under libFuzzer, writes a target's seeds into
// the first corpus folder named on its command line (the ones after it, such
// as the checked-in regression inputs, are only read).
#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace kq::testing {

inline void WriteSeedCorpus(int argc, char** argv, const std::vector<std::string>& seeds) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.empty() || arg[0] == '-') continue;
    int n = 0;
    for (const auto& s : seeds) {
      std::ofstream f(arg + "/seed" + std::to_string(n++), std::ios::binary);
      f.write(s.data(), static_cast<std::streamsize>(s.size()));
    }
    return;
  }
}

}  // namespace kq::testing
