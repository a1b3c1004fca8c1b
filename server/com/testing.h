// Test seams of the server object: only tests and the file that holds the
// seam (chaining.cpp) include this header.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "server/kb/runtime/test_seam.h"

namespace kq {
struct tKqinstance;
}

namespace kq::com::testing {

// Stands in for ChainToApplication, which cannot chain yet.
using ApplicationChain = std::function<int32_t(tKqinstance& kq, const std::string& fileName,
                                               const std::vector<std::string>& itemNames)>;

class ScopedApplicationChain {
 public:
  explicit ScopedApplicationChain(ApplicationChain chain);

 private:
  kb::ScopedTestSeam<ApplicationChain> scope_;
};

}  // namespace kq::com::testing
