// Points the drive root, and with it the error log, at a folder of the
// test's while the object lives, so that a test that makes the engine log
// never writes into the home folder of whoever runs it.
#pragma once

#include <string>
#include <utility>

#include "platform/paths.h"

namespace kq::testing {

class ScopedDriveRoot {
 public:
  explicit ScopedDriveRoot(std::string folder) : saved_(platform::DriveRoot()) {
    platform::SetDriveRoot(std::move(folder));
  }
  ~ScopedDriveRoot() { platform::SetDriveRoot(saved_); }
  ScopedDriveRoot(const ScopedDriveRoot&) = delete;
  ScopedDriveRoot& operator=(const ScopedDriveRoot&) = delete;

 private:
  std::string saved_;
};

}  // namespace kq::testing
