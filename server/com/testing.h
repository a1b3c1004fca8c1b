// Test seams of the server object: the calls of the command library that the
// server object does not serve yet (the application's version, why-invalid
// explanations) and the place of the session settings file. A test replaces one for
// the life of a scoped object, which then restores what was there before;
// scopes nest. Only tests, command_seams.cpp and session_store.cpp include this header.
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
// Stands in for WhyInvalidIntermediate.
using WhyInvalidReader =
    std::function<bool(tKqinstance& kq, const std::string& object, const std::string& value,
                       const std::string& mode, std::string& answer)>;

class ScopedVersionReader {
 public:
  explicit ScopedVersionReader(VersionReader reader);

 private:
  kb::ScopedTestSeam<VersionReader> scope_;
};

class ScopedWhyInvalidReader {
 public:
  explicit ScopedWhyInvalidReader(WhyInvalidReader reader);

 private:
  kb::ScopedTestSeam<WhyInvalidReader> scope_;
};

// Stands in for the session settings file beside the engine library.
class ScopedSessionSettingsFile {
 public:
  explicit ScopedSessionSettingsFile(std::string path);

 private:
  kb::ScopedTestSeam<std::string> scope_;
};

}  // namespace kq::com::testing
