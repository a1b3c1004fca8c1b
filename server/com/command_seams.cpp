// The server object's services for the command library: the application
// version (a test may install a replacement, testing.h) and the why-invalid
// explanation of WHYINVALID.
#include <exception>

#include "server/com/server_state.h"
#include "server/com/testing.h"
#include "server/com/xserver.h"
#include "server/commands/upcalls.h"
#include "server/inference/upcalls.h"

namespace kq::com {

namespace {

kb::TestSeam<testing::VersionReader>& FakeVersion() {
  static kb::TestSeam<testing::VersionReader> seam;
  return seam;
}

}  // namespace

// The "VERSION" system item of the server object that owns the record; a
// record without one (a test's) has no version unless a test gives one.
bool GetApplicationVersion(tKqinstance& kq, std::string& version) {
  if (const testing::VersionReader fake = FakeVersion().Get()) return fake(kq, version);
  XServer* owner = Server(kq).owner;
  if (!owner) return false;
  std::string text;
  if (owner->GetSystemItem("VERSION", text) != 0) return false;
  version = std::move(text);
  return true;
}

// Served by the server object that owns the record; a failure inside it
// (the trial object cannot be made or cannot load the application) is the
// statement's failure.
bool WhyInvalidIntermediate(tKqinstance& kq, const std::string& object, const std::string& value,
                            const std::string& mode, std::string& answer) {
  XServer* owner = Server(kq).owner;
  if (!owner) return false;
  try {
    owner->WhyInvalidIntermediate(object, value, mode, answer);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

namespace testing {

ScopedVersionReader::ScopedVersionReader(VersionReader reader)
    : scope_(FakeVersion(), std::move(reader)) {}

}  // namespace testing

}  // namespace kq::com
