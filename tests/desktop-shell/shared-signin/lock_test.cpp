/*
 * Exercises the device lock from outside, through the files it leaves on disk, the errors it
 * returns and the time it takes. The race tests start separate worker processes, whose exit codes
 * report whether two of them held the lock together. The other tests plant a device.lock of a
 * chosen age or kind in a fresh temporary directory, call acquire_device_lock in this process, and
 * compare the result with what is left on disk. Age is set through the file's modification time,
 * so no test has to sleep until a lock grows stale.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "shared_signin/device_lock.h"
#include "base/unique_fd.h"
#include "test_support.h"

namespace zelvo::signin {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::TempDir;

// Follows symbolic links, because the flags argument is 0: it ages the target and not the link. A
// negative offset puts the time in the past, so -60s makes the file look a minute old. The ASSERT
// leaves only this helper, not the calling test.
void set_mtime_from_now(const std::filesystem::path& path, std::chrono::seconds offset) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  now.tv_sec += offset.count();
  const timespec times[2] = {now, now};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// What a lock file taken by this process must contain. Planted locks hold "1\n" instead, so the
// content tells whose lock is on disk.
std::string pid_line() { return std::to_string(::getpid()) + "\n"; }

// 60 s is well past the 20 s limit, so the file stays stale however long a test takes to start its
// takers.
void make_stale(const std::filesystem::path& lock_file) {
  testing::write_file(lock_file, "1\n");
  set_mtime_from_now(lock_file, -60s);
}

// Starts a lock worker whose standard input is `gate`; returns its process id.
pid_t start_gated_worker(int gate, const std::vector<std::string>& args) {
  // A failed fork comes back as -1, which the caller has to check. In the child, dup2 leaves
  // descriptor 0 without the close-on-exec flag, so the gate survives execv as standard input.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(gate, 0);
    // The pointers refer to strings owned by `args`, which lives until execv replaces the process.
    // execv needs the closing null pointer to find the end of the list.
    std::vector<const char*> argv = {ZELVO_LOCK_WORKER};
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    ::execv(ZELVO_LOCK_WORKER, const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  return pid;
}

// Returns -1 for a worker killed by a signal or one that cannot be waited for, so a crash never
// passes for the worker's own codes: 0 for success, 2 for a lock error, 3 for a second holder, 127
// for a failed exec.
int exit_code_of(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

// 16 workers with 200 rounds each make 3200 takes of one lock. The lock directory does not exist
// yet, so the first takers also race to create it. Each worker creates the holder file with O_EXCL
// while it has the lock and exits with 3 if the file is already there.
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
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "worker " << pid << " status " << status;
  }
  // After the last release neither file may remain, or a worker left without cleaning up its turn.
  EXPECT_FALSE(std::filesystem::exists(lock_dir / "device.lock"));
  EXPECT_FALSE(std::filesystem::exists(holder));
}

// Takers that all find the same stale lock at once: only one of them may break it and hold.
TEST(DeviceLock, ManyTakersBreakingOneStaleLockNeverHoldItTogether) {
  constexpr int kTrials = 30;
  constexpr int kTakers = 12;
  for (int trial = 0; trial < kTrials; ++trial) {
    // A new directory for each trial gives the takers exactly one stale lock to fight over, with
    // nothing left from the trial before.
    TempDir dir;
    const auto lock_dir = dir.path() / "signin";
    std::filesystem::create_directory(lock_dir);
    make_stale(lock_dir / "device.lock");
    int gate[2];
    // Both ends must close on exec. A worker that inherited the write end would keep the pipe open
    // itself, and no worker would ever read the end of its input.
    ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
    std::vector<pid_t> takers;
    for (int i = 0; i < kTakers; ++i) {
      // One attempt each (no timeout), holding for 20 ms.
      takers.push_back(start_gated_worker(
          gate[0], {lock_dir.string(), (dir.path() / "holder").string(), "1", "0", "20000"}));
      ASSERT_GT(takers.back(), 0);
    }
    ::close(gate[0]);
    ::close(gate[1]);  // lets every taker go at once
    for (pid_t pid : takers) {
      // Losing the race is fine: a gated worker that gets Busy skips the round and still exits
      // with 0.
      EXPECT_EQ(exit_code_of(pid), 0) << "trial " << trial << ": two holders at once";
    }
    // Checked only after every taker has been waited for, so stopping early leaves no child
    // processes behind.
    if (HasFailure()) {
      return;
    }
  }
}

TEST(DeviceLock, TakenLockHoldsThePidAndGoesOnRelease) {
  TempDir dir;
  const auto lock_dir = dir.path() / "a" / "b";
  // A fixed umask makes the expected modes exact: 0666 without 022 is 0644 for the file. It is
  // restored before the first assertion, so a failure here cannot change the modes that later
  // tests see.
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
  // The guard is no longer held after the first release, so this call has to leave the path alone
  // although a file of the same name exists again.
  release_device_lock(*lock);
  EXPECT_TRUE(std::filesystem::exists(lock_dir / "device.lock"));
}

TEST(DeviceLock, ExistingDirectoryGetsOwnerOnlyMode) {
  TempDir dir;
  const auto lock_dir = dir.path() / "d";
  // The mode is widened with chmod because the umask would trim whatever create_directory asks
  // for.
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

// The planted file has just been written, so its age is near 0 for the whole wait. The lower bound
// shows that the taker uses its full timeout, the upper bound that it stops within a second after
// it.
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

// The cases stay one second away from the limit because time passes between setting the age and
// judging it. With the 200 ms timeout, the -19s lock is about 19.2 s old at the last attempt,
// still under 20 s.
TEST(DeviceLock, StaleAgeIsMoreThanTwentySeconds) {
  struct Case {
    std::chrono::seconds mtime_offset;
    bool taken;
  };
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
  // The lock vanishes 300 ms into a 3 s timeout. A result under 1 s shows that the taker keeps
  // looking during the wait and does not sleep until the end. The thread is joined before any
  // ASSERT can return, as destroying a joinable thread ends the program.
  std::thread holder([&path] {
    std::this_thread::sleep_for(300ms);
    std::filesystem::remove(path);
  });
  const auto start = Clock::now();
  auto lock = acquire_device_lock(dir.path(), 3s);
  const auto waited = Clock::now() - start;
  holder.join();
  ASSERT_TRUE(lock);
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 1s);
}

// Another taker is breaking the same stale lock and keeps its turn: the timeout still holds.
TEST(DeviceLock, StaleLockUnderAnotherBreakerIsBusyWithinTheTimeout) {
  TempDir dir;
  make_stale(dir.path() / "device.lock");
  // flock belongs to the open file description, so this separate open of the directory blocks the
  // taker even though both are in one process.
  base::UniqueFd other_breaker(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
  ASSERT_EQ(::flock(other_breaker.get(), LOCK_EX), 0);

  auto taking = std::async(std::launch::async, [&] { return acquire_device_lock(dir.path(), 1s); });
  // The 10 s limit turns an endless wait into a test failure. The directory is then unlocked
  // before get(), because a taker still stuck on it would otherwise block get() forever.
  const bool answered = taking.wait_for(10s) == std::future_status::ready;
  ::flock(other_breaker.get(), LOCK_UN);
  auto lock = taking.get();
  ASSERT_TRUE(answered) << "the taker waited on the other breaker past its timeout";
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind, LockError::Kind::Busy);
  EXPECT_EQ(testing::read_file(dir.path() / "device.lock"), "1\n");
}

// A sign-in directory that another user made first, or a link put in its place, is not used:
// nothing is created in it or through it.
TEST(DeviceLock, RefusedDirectoriesAreIoAndGetNoFile) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "a directory of another user needs root to make";
  }
  TempDir dir;
  const auto target = dir.path() / "target";
  std::filesystem::create_directory(target);
  std::filesystem::create_directory_symlink(target, dir.path() / "link");
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const auto foreign = dir.path() / "foreign";
  std::filesystem::create_directory(foreign);
  ASSERT_EQ(::chown(foreign.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  ::chmod(foreign.c_str(), 0777);
  for (const auto& path : {dir.path() / "link", foreign}) {
    auto lock = acquire_device_lock(path, 1s);
    ASSERT_FALSE(lock) << path;
    EXPECT_EQ(lock.error().kind, LockError::Kind::Io) << path;
    EXPECT_FALSE(lock.error().text.empty()) << path;
    // canonical resolves the link, so for the first path this looks into the target and would show
    // a file created through the link.
    EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::canonical(path))) << path;
  }
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // Taking a lock sets its directory to 0700, so that mode on the target would mean the change
  // went through the link.
  EXPECT_NE(st.st_mode & 0777, 0700u) << "the link's target keeps its mode";
  ASSERT_EQ(::stat(foreign.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0777u) << "another user's directory keeps its mode";
}

// A link in place of the lock file is judged and removed as itself; its target is untouched.
TEST(DeviceLock, LinkInPlaceOfTheLockFileIsNeverFollowed) {
  TempDir dir;
  const auto victim = dir.path() / "victim";
  testing::write_file(victim, "victim\n");
  // The victim is an hour old and the link to it is new. If the age were read through the link,
  // the lock would count as stale and the first attempt would succeed.
  set_mtime_from_now(victim, -3600s);
  const auto lock_dir = dir.path() / "signin";
  std::filesystem::create_directory(lock_dir);
  const auto path = lock_dir / "device.lock";

  std::filesystem::create_symlink(victim, path);  // fresh link to an old file: not stale
  auto busy = acquire_device_lock(lock_dir, 200ms);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().kind, LockError::Kind::Busy);
  EXPECT_TRUE(std::filesystem::is_symlink(path));

  const timespec old[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
  // AT_SYMLINK_NOFOLLOW ages the link itself, which now makes it stale. The taker must replace it
  // with a regular file; writing through it would put the process id into the victim.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
  auto lock = acquire_device_lock(lock_dir, 200ms);
  ASSERT_TRUE(lock);
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_EQ(testing::read_file(path), pid_line());
  EXPECT_EQ(testing::read_file(victim), "victim\n");
}

TEST(DeviceLock, UncreatableDirectoryIsIoAtOnce) {
  TempDir dir;
  testing::write_file(dir.path() / "file", "x");
  // Two ways to fail: the parent of the wanted directory is a regular file, or the directory
  // itself is. Neither can change by waiting, so the error must come long before the 3 s timeout.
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
