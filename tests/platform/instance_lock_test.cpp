/*
 * Checks the per-role lock that lets one process at a time hold a role, together with the runtime
 * folder it lives in and the wake signal. Each test points XDG_RUNTIME_DIR at a new folder, so
 * locks of a running installation play no part. Forked children act as competing or dying holders.
 */
#include "platform/instance_lock.h"

#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ombrel::platform {
namespace {

namespace fs = std::filesystem;

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = test::make_temp_dir("ombrel-run");
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(runtime_); }

  // A separate process that takes `role` and then waits to be killed.
  static pid_t holder(const char* role) {
    // The pipe makes the parent wait until the child has tried for the lock; without it the caller
    // could look before the role was taken.
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
      char ok = acquire_instance_lock(role) ? '1' : '0';
      (void)!write(ready[1], &ok, 1);
      // The lock lasts as long as this process, so the child just sleeps until a signal ends it.
      pause();
      _exit(0);
    }
    char ok = 0;
    EXPECT_EQ(read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, '1');
    close(ready[0]);
    close(ready[1]);
    return pid;
  }

  test::TempHome home_;  // restores XDG_RUNTIME_DIR afterwards
  fs::path runtime_;
};

TEST_F(InstanceLockTest, SecondHolderRefusedWithinAndAcrossProcesses) {
  // Merely asking creates the lock file, and it stays empty while nobody holds the role.
  EXPECT_FALSE(instance_lock_held("alpha"));
  EXPECT_TRUE(fs::exists(runtime_ / "ombrel-alpha-instance.lock"));
  EXPECT_EQ(fs::file_size(runtime_ / "ombrel-alpha-instance.lock"), 0u);

  EXPECT_TRUE(acquire_instance_lock("alpha"));
  // The refusal applies to the holder's own process too, so acquiring twice is not a harmless
  // repeat.
  EXPECT_FALSE(acquire_instance_lock("alpha"));
  EXPECT_TRUE(instance_lock_held("alpha"));

  pid_t other = fork();
  // The child exits with 0 only if it is refused and also sees the role as held. _exit keeps it
  // from running the rest of the test program.
  if (other == 0) _exit(acquire_instance_lock("alpha") || !instance_lock_held("alpha") ? 1 : 0);
  int status = -1;
  waitpid(other, &status, 0);
  EXPECT_EQ(status, 0) << "another process could take a held role";
}

TEST_F(InstanceLockTest, ReleasedWhenTheHolderEndsEvenByKill) {
  // A longer id left in the file from an earlier holder does not matter.
  std::ofstream(runtime_ / "ombrel-beta-instance.lock") << "999999999\n";
  // SIGKILL cannot be caught, so the release cannot depend on cleanup code in the holder.
  for (int sig : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(sig);
    pid_t pid = holder("beta");
    EXPECT_TRUE(instance_lock_held("beta"));
    kill(pid, sig);
    // Waiting for the child's end first ensures its descriptors are closed when the lock is
    // checked.
    waitpid(pid, nullptr, 0);
    EXPECT_FALSE(instance_lock_held("beta"));
  }
  EXPECT_TRUE(acquire_instance_lock("beta"));
}

TEST_F(InstanceLockTest, UnsafePlacesCountAsTaken) {
  // The link's target does not exist. Following the link would create it, so its absence
  // afterwards shows the link was refused, not opened.
  fs::create_symlink(runtime_ / "elsewhere", runtime_ / "ombrel-gamma-instance.lock");
  EXPECT_FALSE(acquire_instance_lock("gamma"));
  EXPECT_TRUE(instance_lock_held("gamma"));
  EXPECT_FALSE(fs::exists(runtime_ / "elsewhere"));

  // A role becomes part of a file name, so one with path parts must not reach outside the folder.
  EXPECT_FALSE(acquire_instance_lock("../escape"));
  EXPECT_TRUE(instance_lock_held("../escape"));

  // With mode 0777 other users could swap the lock file, so the folder itself is turned down.
  chmod(runtime_.c_str(), 0777);
  EXPECT_FALSE(acquire_instance_lock("delta"));
  chmod(runtime_.c_str(), 0700);
}

TEST_F(InstanceLockTest, FallbackFolderUnderTempIsPrivate) {
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", runtime_.c_str(), 1);
  auto dir = user_runtime_dir();
  unsetenv("TMPDIR");
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(dir->parent_path(), runtime_);
  struct stat st{};
  ASSERT_EQ(lstat(dir->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(InstanceLockTest, WakeSignalIsTakenOnce) {
  EXPECT_FALSE(take_wake_signal());
  // Two requests before a take merge into one signal, as the signal is just a file that exists or
  // not.
  request_ui_wake();
  request_ui_wake();
  EXPECT_TRUE(fs::exists(runtime_ / "ombrel-ui-wake.signal"));
  EXPECT_TRUE(take_wake_signal());
  EXPECT_FALSE(take_wake_signal());
}

}  // namespace
}  // namespace ombrel::platform
