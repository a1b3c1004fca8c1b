// Test seams of the server object: the application's version that the
// command library asks for, and the place of the session settings file. A
// test replaces one for the life of a scoped object, which then restores what
// was there before; scopes nest. Only tests, command_seams.cpp and
// session_store.cpp include this header.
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

// Stands in for the session settings file beside the engine library.
class ScopedSessionSettingsFile {
 public:
  explicit ScopedSessionSettingsFile(std::string path);

 private:
  kb::ScopedTestSeam<std::string> scope_;
};

}  // namespace kq::com::testing
