// Share locks: the back end over lock files in the folder the engine's INI
// file names, GETSHARE and RELEASESHARE, and a second process holding a slot.
#include "server/commands/share_locks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/host_info.h"
#include "server/commands/backend_state.h"
#include "server/commands/lock_and_odbc_commands.h"
#include "server/engine/instance.h"
#include "tests/commands/command_handler_fixture.h"
#include "tests/support/as_ordinary_user.h"
#include "tests/support/temp_dir.h"

namespace kq::commands {
namespace {

using kq::testing::TempDir;

// Makes the engine look for its INI file in a folder the test chooses.
class FolderHost : public platform::HostInfo {
 public:
  explicit FolderHost(std::string folder) : folder_(std::move(folder)) {}
  std::string ProgramFolder() const override { return folder_; }

 private:
  std::string folder_;
};

// The host's KqKB.INI names a lock folder of the test's own.
class LockFolder {
 public:
  // The INI is written before the host is installed, so no lookup can find the folder without its
  // setting. The host pointer is global, so only one LockFolder can be in force at a time.
  LockFolder() : host_(program_.path()) {
    program_.Write("KqKB.INI", "[ShareLocks]\r\nFolder=" + locks_.path() + "\r\n");
    platform::SetHostInfo(&host_);
  }
  // The body of a destructor runs before the members go, so the global pointer is cleared while
  // host_ still exists.
  ~LockFolder() { platform::SetHostInfo(nullptr); }
  std::string File(uint16_t slot) const {
    std::string name;
    ShareLockFileName(slot, name);
    return locks_.File(name);
  }
  bool Exists(uint16_t slot) const { return std::filesystem::exists(File(slot)); }
  // Counts entries of any name, so a stray file left by a lock would be noticed as well.
  size_t FileCount() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(locks_.path())) ++n;
    return n;
  }
  const std::string& path() const { return locks_.path(); }

 private:
  // The order matters: host_ is built from program_'s path, so program_ has to be declared first.
  TempDir program_, locks_;
  FolderHost host_;
};

// Each record has its own table of slots and so acts as a separate holder, even within one
// process.
std::unique_ptr<tKqinstance> NewRecord() {
  return std::make_unique<tKqinstance>();
}

TEST(ShareLockTest, FileNameAndFolderSetting) {
  std::string name;
  ShareLockFileName(7, name);
  EXPECT_EQ(name, "SHARE7.~~~");
  {
    // The inner scope ends this host before the next one is installed; a later end would clear the
    // new pointer.
    LockFolder folder;
    EXPECT_EQ(ShareLockFolder(), folder.path());
  }
  TempDir program;
  FolderHost host(program.path());
  platform::SetHostInfo(&host);
  EXPECT_EQ(ShareLockFolder(), "");  // no setting: the current folder
  // Section and key are found in lower case too, and the backslash comes back as a slash. The
  // setting is written after the previous call, so this also shows that the empty answer was not
  // kept.
  program.Write("KqKB.INI", "[sharelocks]\r\nfolder=c:\\locks\r\n");
  EXPECT_NE(ShareLockFolder().find("/locks"), std::string::npos) << ShareLockFolder();
  platform::SetHostInfo(nullptr);
}

TEST(ShareLockTest, SlotsOutsideOneToTwentyTouchNothing) {
  LockFolder folder;
  auto kq = NewRecord();
  // The values just below and just above the range, and the largest a uint16_t can hold.
  for (uint16_t slot : {0, 21, 65535}) {
    EXPECT_EQ(AcquireShareLock(*kq, slot), kShareLockFailed) << slot;
    EXPECT_FALSE(ReleaseShareLock(*kq, slot)) << slot;
  }
  EXPECT_EQ(folder.FileCount(), 0u);
}

TEST(ShareLockTest, AcquireHoldReleaseAcrossTwoRecords) {
  LockFolder folder;
  auto first = NewRecord(), second = NewRecord();
  ASSERT_EQ(AcquireShareLock(*first, 3), kShareLockHeld);
  EXPECT_TRUE(folder.Exists(3));
  // Slots count from 1 and the array from 0, so slot 3 is at index 2.
  const int fd = first->backends.shareLocks[2].fd;
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);  // a started program inherits no lock

  EXPECT_EQ(AcquireShareLock(*first, 3), kShareLockBusy);  // its own holder
  EXPECT_EQ(first->backends.shareLocks[2].fd, fd);         // not replaced
  // Two records of one process must shut each other out, which classic per-process fcntl locks
  // would not do.
  EXPECT_EQ(AcquireShareLock(*second, 3), kShareLockBusy);
  EXPECT_EQ(AcquireShareLock(*second, 4), kShareLockHeld);  // other slots are free

  EXPECT_FALSE(ReleaseShareLock(*second, 3));  // held, but not by this record
  EXPECT_TRUE(ReleaseShareLock(*first, 3));
  EXPECT_FALSE(folder.Exists(3));
  EXPECT_FALSE(ReleaseShareLock(*first, 3));
  EXPECT_EQ(AcquireShareLock(*second, 3), kShareLockHeld);
  ReleaseAllShareLocks(*second);
  EXPECT_EQ(folder.FileCount(), 0u);
}

TEST(ShareLockTest, AFileLeftByADeadHolderIsTakenOver) {
  LockFolder folder;
  // Creates the file without locking it: the file's presence alone must not count as a held slot.
  std::FILE* f = std::fopen(folder.File(5).c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  auto kq = NewRecord();
  EXPECT_EQ(AcquireShareLock(*kq, 5), kShareLockHeld);
  EXPECT_TRUE(ReleaseShareLock(*kq, 5));
  EXPECT_FALSE(folder.Exists(5));
}

// Settings that are there but cannot be read leave the folder the others
// lock in unknown: no lock is taken anywhere else.
TEST(ShareLockTest, UnreadableSettingsFailTheAcquire) {
  LockFolder folder;
  TempDir config;
  const std::string ini = config.Write("KqKB.INI", "[ShareLocks]\r\nFolder=" + folder.path());
  ::chmod(ini.c_str(), 0);
  const char* was = std::getenv("KQ_CONFIG_DIR");
  // Copied at once, because setenv may invalidate the pointer from getenv. An unset and an empty
  // variable both become "", and the end of the test unsets the variable for either.
  const std::string saved = was ? was : "";
  ::setenv("KQ_CONFIG_DIR", config.path().c_str(), 1);
  auto kq = NewRecord();
  {
    // Root can read a file of mode 0, so the acquire has to run as an ordinary user for the
    // settings to be unreadable.
    kq::testing::ScopedOrdinaryUser user;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(AcquireShareLock(*kq, 2), kShareLockFailed);
    ::testing::internal::GetCapturedStderr();
  }
  // A failed acquire leaves the slot at -1, the mark of a slot not held, so the later attempt can
  // take it.
  EXPECT_EQ(kq->backends.shareLocks[1].fd, -1);
  EXPECT_EQ(folder.FileCount(), 0u);
  ::chmod(ini.c_str(), 0600);
  EXPECT_EQ(AcquireShareLock(*kq, 2), kShareLockHeld);  // readable again: taken
  EXPECT_TRUE(folder.Exists(2));
  ReleaseAllShareLocks(*kq);
  if (saved.empty())
    ::unsetenv("KQ_CONFIG_DIR");
  else
    ::setenv("KQ_CONFIG_DIR", saved.c_str(), 1);
}

TEST(ShareLockTest, AMissingFolderFailsTheAcquire) {
  TempDir program;
  program.Write("KqKB.INI", "[ShareLocks]\r\nFolder=" + program.File("none") + "\r\n");
  FolderHost host(program.path());
  platform::SetHostInfo(&host);
  auto kq = NewRecord();
  EXPECT_EQ(AcquireShareLock(*kq, 1), kShareLockFailed);
  EXPECT_EQ(kq->backends.shareLocks[0].fd, -1);
  platform::SetHostInfo(nullptr);
}

TEST(ShareLockTest, ResetReleasesEveryHeldSlotAndDeletesItsFile) {
  LockFolder folder;
  auto kq = NewRecord();
  for (uint16_t slot : {1, 2, 20}) ASSERT_EQ(AcquireShareLock(*kq, slot), kShareLockHeld);
  EXPECT_EQ(folder.FileCount(), 3u);
  ReleaseAllShareLocks(*kq);  // the lifecycle's reset and free rows
  EXPECT_EQ(folder.FileCount(), 0u);
  for (const tShareLockSlot& slot : kq->backends.shareLocks) EXPECT_EQ(slot.fd, -1);
  // Another record gets the slot at once, so the reset gave up the lock itself and not just the
  // file.
  auto other = NewRecord();
  EXPECT_EQ(AcquireShareLock(*other, 1), kShareLockHeld);
  ReleaseAllShareLocks(*other);
  EXPECT_EQ(folder.FileCount(), 0u);
}

// Holders that release and take the slot over and over never hold it at the
// same time: a release unlinks the file before it drops the lock, and an
// acquirer that locked a file unlinked meanwhile tries again.
TEST(ShareLockTest, ContendingRecordsNeverHoldASlotTogether) {
  LockFolder folder;
  std::atomic<int> inside{0}, overlaps{0}, taken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      auto kq = NewRecord();
      for (int i = 0; i < 400; ++i) {
        // A busy slot is skipped, not waited for, so the number of successes varies from run to
        // run and only taken > 0 is checked.
        if (AcquireShareLock(*kq, 9) != kShareLockHeld) continue;
        // fetch_add returns the old count: 0 for a lone holder, 1 or more if another thread is
        // inside too.
        if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
        taken.fetch_add(1);
        // Must come before the release; otherwise the next holder could enter while this one is
        // still counted and be reported as an overlap.
        inside.fetch_sub(1);
        ReleaseShareLock(*kq, 9);
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_GT(taken.load(), 0);
  EXPECT_FALSE(folder.Exists(9));
}

// kq_share_lock_holder in the lock folder, talked to through pipes.
class Holder {
 public:
  Holder(const std::string& folder, uint16_t slot) {
    int in[2], out[2];
    // Close-on-exec keeps the parent's pipe ends out of the started program. If it inherited the
    // write end of its own input, it would never see that input close. The copies made by dup2
    // lack the flag and so survive the exec.
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      const std::string s = std::to_string(slot);
      execl(KQ_SHARE_LOCK_HOLDER, KQ_SHARE_LOCK_HOLDER, folder.c_str(), s.c_str(),
            static_cast<char*>(nullptr));
      // Reached only if execl fails; _exit skips the exit handlers and buffered output copied from
      // the parent.
      _exit(97);
    }
    close(in[0]);
    // With the parent's copy closed, Line sees the end of the output when the child exits and does
    // not block forever.
    close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
  }
  // The input is closed first, since that is what makes the child finish; waiting before it would
  // hang.
  ~Holder() {
    Close();
    if (fromChild_ >= 0) close(fromChild_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  // Blocks until a full line or the end of the output. A child that never started gives an empty
  // line, so the test fails and does not hang.
  std::string Line() {
    std::string line;
    char ch;
    while (read(fromChild_, &ch, 1) == 1 && ch != '\n') line += ch;
    return line;
  }
  // The -1 makes a second call harmless: the test closes early and the destructor calls this
  // again.
  void Close() {
    if (toChild_ >= 0) close(toChild_);
    toChild_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1, fromChild_ = -1;
};

TEST(ShareLockTest, AnotherProcessHoldsASlotUntilItsInputCloses) {
  LockFolder folder;
  auto kq = NewRecord();
  {
    Holder holder(folder.path(), 4);
    // Waiting for the line ensures that the child has the lock before this process tries the slot.
    ASSERT_EQ(holder.Line(), "held");
    EXPECT_EQ(AcquireShareLock(*kq, 4), kShareLockBusy);
    holder.Close();
    EXPECT_EQ(holder.Line(), "released");
  }
  EXPECT_FALSE(folder.Exists(4));
  ASSERT_EQ(AcquireShareLock(*kq, 4), kShareLockHeld);
  {
    Holder holder(folder.path(), 4);
    EXPECT_EQ(holder.Line(), "busy");
  }
  // The release succeeds, so the other process's refused attempt did not disturb this lock.
  EXPECT_TRUE(ReleaseShareLock(*kq, 4));
}

// GETSHARE and RELEASESHARE over the expression application.
class ShareCommandsTest : public testing::CommandHandlerTest {
 protected:
  // The locks go first, while the instance and the lock folder still exist.
  void TearDown() override {
    ReleaseAllShareLocks(kq());
    CommandHandlerTest::TearDown();
  }
  LockFolder folder_;
};

TEST_F(ShareCommandsTest, GetShareStoresWhetherTheLockWasTaken) {
  ASSERT_TRUE(Run(GetShareCommand, "3, Size"));
  EXPECT_EQ(Number("Size"), 1);
  EXPECT_TRUE(folder_.Exists(3));
  // The blank form; this instance already holds slot 3.
  ASSERT_TRUE(Run(GetShareCommand, " 3   Size"));
  EXPECT_EQ(Number("Size"), 0);
  // The refused second GETSHARE must not have given up the lock from the first.
  auto other = NewRecord();
  EXPECT_EQ(AcquireShareLock(*other, 3), kShareLockBusy);

  ASSERT_TRUE(Run(ReleaseShareCommand, "1 + 2"));
  EXPECT_FALSE(folder_.Exists(3));
  EXPECT_EQ(AcquireShareLock(*other, 3), kShareLockHeld);
  // Slot 3 is held by the other record, hence 0; rounding up to the free slot 4 would store 1.
  ASSERT_TRUE(Run(GetShareCommand, "3.9, Size"));  // truncated toward zero
  EXPECT_EQ(Number("Size"), 0);
  ReleaseAllShareLocks(*other);

  // 21 and 0 fit a 16-bit slot number and fail at the lock, while -1 and 65536 do not fit and are
  // refused along with their text. The last three have a good slot but no usable item.
  const std::vector<testing::Expect> refused = {
      {"21, Size", kErrShareCreate, ""},
      {"0, Size", kErrShareCreate, ""},
      {"-1, Size", 197, "-1"},
      {"65536, Size", 197, "65536"},
      {"2, Note", 242, "Note"},
      {"2, Nothing", 199, "Nothing"},
      {"2", 198, ""},
  };
  for (const testing::Expect& c : refused) Check(GetShareCommand, c);
  // Slot 2 was valid in the last three cases, so this also shows that a refused item leaves no
  // lock behind.
  EXPECT_EQ(folder_.FileCount(), 0u);

  const std::vector<testing::Expect> releases = {
      {"3", kErrShareRelease, ""},
      {"21", kErrShareRelease, ""},
      {"70000", 197, "70000"},
  };
  for (const testing::Expect& c : releases) Check(ReleaseShareCommand, c);
}

}  // namespace
}  // namespace kq::commands
