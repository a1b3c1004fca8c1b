// The server object's services for the command library and inference that
// are not built yet: each fails until the server object serves it, unless a test installs
// a replacement (testing.h). The application version is served.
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

kb::TestSeam<testing::WhyInvalidReader>& FakeWhyInvalid() {
  static kb::TestSeam<testing::WhyInvalidReader> seam;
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

bool WhyInvalidIntermediate(tKqinstance& kq, const std::string& object, const std::string& value,
                            const std::string& mode, std::string& answer) {
  const testing::WhyInvalidReader fake = FakeWhyInvalid().Get();
  return fake && fake(kq, object, value, mode, answer);
}

namespace testing {

ScopedVersionReader::ScopedVersionReader(VersionReader reader)
    : scope_(FakeVersion(), std::move(reader)) {}

ScopedWhyInvalidReader::ScopedWhyInvalidReader(WhyInvalidReader reader)
    : scope_(FakeWhyInvalid(), std::move(reader)) {}

}  // namespace testing

}  // namespace kq::com
