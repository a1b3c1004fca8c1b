// Replays a fuzz entry point without libFuzzer: every seed, then a fixed
// number of deterministic mutations of the seeds (bit flips, byte sets,
// truncations, 32-bit values planted at random places), then every input kept
// in the regression folder, if one is named. Arguments: the count, the folder.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::string> FuzzSeeds();

int main(int argc, char** argv) {
  long rounds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000;
  std::vector<std::string> seeds = FuzzSeeds();
  for (const auto& s : seeds)
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  std::mt19937 rng(12345);
  for (long r = 0; r < rounds && !seeds.empty(); ++r) {
    std::string data = seeds[rng() % seeds.size()];
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && !data.empty(); ++e) {
      size_t at = rng() % data.size();
      switch (rng() % 4) {
        case 0:
          data[at] = static_cast<char>(data[at] ^ (1u << (rng() % 8)));
          break;
        case 1:
          data[at] = static_cast<char>(rng());
          break;
        case 2:
          data.resize(at);
          break;
        case 3: {
          static const uint32_t kValues[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 1024, 65535};
          uint32_t v = kValues[rng() % 7];
          for (int k = 0; k < 4 && at + k < data.size(); ++k)
            data[at + k] = static_cast<char>(v >> (8 * k));
          break;
        }
      }
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  }
  size_t regressions = 0;
  std::error_code ec;
  if (argc > 2 && std::filesystem::is_directory(argv[2], ec)) {
    for (const auto& entry : std::filesystem::directory_iterator(argv[2])) {
      std::ifstream f(entry.path(), std::ios::binary);
      std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(data.data()), data.size());
      ++regressions;
    }
  }
  std::printf("replayed %zu seeds, %ld mutations and %zu regression inputs\n", seeds.size(),
              rounds, regressions);
  return 0;
}
