// Checks of what an ordinary user meets (a file they may not read) need a
// process that is not root: when the test runs as root, the object makes the
// process "nobody" (effective ids only) while it lives; an ordinary user
// stays who they are and the test makes the file unreadable by its mode.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

namespace kq::testing {

class ScopedOrdinaryUser {
 public:
  static constexpr uid_t kNobody = 65534;
  ScopedOrdinaryUser() : switched_(::geteuid() == 0) {
    if (switched_) {
      EXPECT_EQ(::setegid(kNobody), 0);
      EXPECT_EQ(::seteuid(kNobody), 0);
    }
  }
  ~ScopedOrdinaryUser() {
    if (switched_) {
      EXPECT_EQ(::seteuid(0), 0);
      EXPECT_EQ(::setegid(0), 0);
    }
  }
  ScopedOrdinaryUser(const ScopedOrdinaryUser&) = delete;
  ScopedOrdinaryUser& operator=(const ScopedOrdinaryUser&) = delete;

 private:
  bool switched_;
};

}  // namespace kq::testing
