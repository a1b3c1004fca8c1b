// A file an ordinary user may write but does not own is replaced by a file
// of that user (the system lets no one else give a file away), but it keeps
// its group where the user belongs to it: the readers the group gave it keep
// reading it.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/whole_files.h"
#include "tests/support/temp_dir.h"

namespace kq::platform {
namespace {

// While it lives, the process acts as "nobody" with one supplementary group
// (effective ids only; the test needs root to become them).
class ScopedUserInGroup {
 public:
  explicit ScopedUserInGroup(gid_t group) {
    saved_.resize(static_cast<size_t>(::getgroups(0, nullptr)));
    saved_.resize(static_cast<size_t>(::getgroups(static_cast<int>(saved_.size()), saved_.data())));
    EXPECT_EQ(::setgroups(1, &group), 0);
    EXPECT_EQ(::setegid(65534), 0);
    EXPECT_EQ(::seteuid(65534), 0);
  }
  ~ScopedUserInGroup() {
    EXPECT_EQ(::seteuid(0), 0);
    EXPECT_EQ(::setegid(0), 0);
    EXPECT_EQ(::setgroups(saved_.size(), saved_.data()), 0);
  }
  ScopedUserInGroup(const ScopedUserInGroup&) = delete;
  ScopedUserInGroup& operator=(const ScopedUserInGroup&) = delete;

 private:
  std::vector<gid_t> saved_;
};

TEST(WholeFileOwner, AUserWhoCannotKeepTheOwnerKeepsTheGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a user of a group of the file";
  constexpr gid_t kGroup = 100;  // a group the writer is in, not its own
  testing::TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const std::string file = dir.Write("shared.ini", "[Old]\r\n");
  ASSERT_EQ(::chown(file.c_str(), 0, kGroup), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
  std::string why;
  bool written;
  {
    ScopedUserInGroup user(kGroup);
    written = WriteWholeFile(file, "[New]\r\n", &why);
  }
  ASSERT_TRUE(written) << why;
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u) << "only an administrator can give a file away";
  EXPECT_EQ(info.st_gid, kGroup) << "the group's members lost the file";
  EXPECT_EQ(info.st_mode & 07777, 0664u);
  std::string text;
  ASSERT_TRUE(ReadWholeFile(file, text));
  EXPECT_EQ(text, "[New]\r\n");
}

}  // namespace
}  // namespace kq::platform
