/*
 * Exercises taking, awaiting, breaking and releasing the lock file device.lock, both with planted
 * files in one process and with worker processes that compete for one directory. The file itself
 * is the lock: acquire_device_lock creates it with the caller's pid, gives Busy when a foreign
 * file outlasts the timeout, and gives Io when the directory cannot be made. The file's
 * modification time decides whether a foreign lock may be broken, so the tests set that time by
 * hand. Each test has its own TempDir, so no lock carries over to the next.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "device_lock.h"
#include "test_support.h"

namespace zelvo::signin {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::TempDir;

// File times are wall-clock times, hence CLOCK_REALTIME and not the steady clock used for
// measuring waits. A negative offset makes the file older.
void set_mtime_from_now(const std::filesystem::path& path, std::chrono::seconds offset) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  now.tv_sec += offset.count();
  const timespec times[2] = {now, now};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::string pid_line() { return std::to_string(::getpid()) + "\n"; }

TEST(DeviceLock, ManyProcessesNeverHoldItTogether) {
  TempDir dir;
  const auto lock_dir = dir.path() / "signin";
  const auto holder = dir.path() / "holder";
  constexpr int kProcesses = 16;
  constexpr int kRounds = 200;
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child must not return into the test framework. If exec fails, _exit ends it without
      // the parent's exit handlers or copied output buffers, and status 127 makes the check below
      // fail.
      const std::string rounds = std::to_string(kRounds);
      ::execl(ZELVO_LOCK_WORKER, ZELVO_LOCK_WORKER, lock_dir.c_str(), holder.c_str(),
              rounds.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A worker exits with 3 when it finds the holder file already there and with 2 when it gets no
    // lock within its 60 s.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "worker " << pid << " status " << status;
  }
  EXPECT_FALSE(std::filesystem::exists(lock_dir / "device.lock"));
  EXPECT_FALSE(std::filesystem::exists(holder));
}

TEST(DeviceLock, TakenLockHoldsThePidAndGoesOnRelease) {
  TempDir dir;
  const auto lock_dir = dir.path() / "a" / "b";
  // With umask 022 a file asked for as 0666 becomes 0644 and a directory 0755, so the modes below
  // are exact. The old umask is put back before the first assertion, which could leave the test
  // early.
  const mode_t old = ::umask(022);
  auto lock = acquire_device_lock(lock_dir, 3s);
  ::umask(old);
  ASSERT_TRUE(lock);
  EXPECT_TRUE(lock->held);
  EXPECT_EQ(lock->path, lock_dir / "device.lock");
  EXPECT_EQ(testing::read_file(lock->path), pid_line());

  struct stat st {};
  ASSERT_EQ(::stat(lock->path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(::stat(lock_dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((dir.path() / "a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);  // parents keep the umask's mode

  release_device_lock(*lock);
  EXPECT_FALSE(lock->held);
  EXPECT_FALSE(std::filesystem::exists(lock_dir / "device.lock"));

  // A second release does not remove a lock that someone else took meanwhile.
  testing::write_file(lock_dir / "device.lock", "other\n");
  release_device_lock(*lock);
  EXPECT_TRUE(std::filesystem::exists(lock_dir / "device.lock"));
}

TEST(DeviceLock, ExistingDirectoryGetsOwnerOnlyMode) {
  TempDir dir;
  const auto lock_dir = dir.path() / "d";
  std::filesystem::create_directory(lock_dir);
  ::chmod(lock_dir.c_str(), 0777);
  {
    auto lock = acquire_device_lock(lock_dir, 3s);
    ASSERT_TRUE(lock);
  }  // dropping a held guard releases it
  struct stat st {};
  ASSERT_EQ(::stat(lock_dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(std::filesystem::exists(lock_dir / "device.lock"));
}

TEST(DeviceLock, FreshForeignLockIsBusyAfterTheTimeout) {
  TempDir dir;
  testing::write_file(dir.path() / "device.lock", "1\n");
  const auto start = Clock::now();
  auto lock = acquire_device_lock(dir.path(), 3s);
  const auto waited = Clock::now() - start;
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind, LockError::Kind::Busy);
  EXPECT_GE(waited, 3s);
  EXPECT_LT(waited, 4s);
  EXPECT_EQ(testing::read_file(dir.path() / "device.lock"), "1\n");  // not touched
}

TEST(DeviceLock, StaleAgeIsMoreThanTwentySeconds) {
  struct Case {
    std::chrono::seconds mtime_offset;
    bool taken;
  };
  // The 20 s limit is bracketed with a second on each side. A file 19 s old is about 19.2 s old
  // when the 200 ms timeout ends, still too young to break. Pid 1 is a running process, yet its
  // old file is taken: a live pid does not protect a stale lock.
  const Case cases[] = {
      {-21s, true},
      {-3600s, true},
      {-19s, false},
      {60s, false},  // a time in the future is never stale
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto path = dir.path() / "device.lock";
    testing::write_file(path, "1\n");
    set_mtime_from_now(path, c.mtime_offset);
    const auto start = Clock::now();
    auto lock = acquire_device_lock(dir.path(), 200ms);
    const auto waited = Clock::now() - start;
    ASSERT_EQ(lock.has_value(), c.taken) << c.mtime_offset.count();
    if (c.taken) {
      EXPECT_LT(waited, 100ms) << "a stale lock is taken without a pause";
      EXPECT_EQ(testing::read_file(path), pid_line());
    } else {
      EXPECT_EQ(lock.error().kind, LockError::Kind::Busy);
      EXPECT_EQ(testing::read_file(path), "1\n");
    }
  }
}

TEST(DeviceLock, ReleasedDuringTheWaitIsTakenAtTheNextAttempt) {
  TempDir dir;
  const auto path = dir.path() / "device.lock";
  testing::write_file(path, "1\n");
  std::thread holder([&path] {
    std::this_thread::sleep_for(300ms);
    std::filesystem::remove(path);
  });
  const auto start = Clock::now();
  auto lock = acquire_device_lock(dir.path(), 3s);
  const auto waited = Clock::now() - start;
  // Join before the assertion: leaving the test with a joinable thread would end the process
  // through std::terminate.
  holder.join();
  ASSERT_TRUE(lock);
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 1s);
}

TEST(DeviceLock, UncreatableDirectoryIsIoAtOnce) {
  TempDir dir;
  testing::write_file(dir.path() / "file", "x");
  // The first target has a regular file as its parent, the second is a regular file itself.
  // Waiting cannot cure either, so the error has to come long before the 3 s timeout.
  for (const auto& target : {dir.path() / "file" / "signin", dir.path() / "file"}) {
    const auto start = Clock::now();
    auto lock = acquire_device_lock(target, 3s);
    ASSERT_FALSE(lock) << target;
    EXPECT_EQ(lock.error().kind, LockError::Kind::Io);
    EXPECT_FALSE(lock.error().text.empty());
    EXPECT_LT(Clock::now() - start, 500ms);
  }
}

} // namespace
} // namespace zelvo::signin
