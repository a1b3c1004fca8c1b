// Test seams of the server object: the application's version that the
// command library asks for. A test replaces it for
// the life of a scoped object, which then restores what was there before;
// scopes nest. Only tests and command_seams.cpp include this header.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "server/kb/runtime/test_seam.h"

namespace kq {
struct tKqinstance;
}

namespace kq::com::testing {

// Stands in for GetApplicationVersion.
using VersionReader = std::function<bool(tKqinstance& kq, std::string& version)>;

class ScopedVersionReader {
 public:
  explicit ScopedVersionReader(VersionReader reader);

 private:
  kb::ScopedTestSeam<VersionReader> scope_;
};

}  // namespace kq::com::testing
