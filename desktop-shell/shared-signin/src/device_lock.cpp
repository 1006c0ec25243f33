#include "shared_signin/device_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "shared_signin/signin_dir.h"
#include "base/unique_fd.h"

namespace zelvo::signin {

namespace {

constexpr const char* kLockFileName = "device.lock";

std::string os_error_text(int error) { return std::system_category().message(error); }

void write_pid(int fd) {
  const std::string text = std::to_string(::getpid()) + "\n";
  // Nobody reads the content back; a short or failed write leaves a valid lock.
  [[maybe_unused]] auto written = ::write(fd, text.data(), text.size());
}

int64_t to_ns(const timespec& ts) {
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// True when the file's modification time can be read and lies more than the stale age
// in the past of the wall clock. A link is judged by itself, never by what it points to.
bool lock_is_stale(int dir_fd) {
  struct stat st {};
  if (::fstatat(dir_fd, kLockFileName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
    return false;
  }
  const int64_t age_ns = to_ns(now) - to_ns(st.st_mtim);
  return age_ns > std::chrono::nanoseconds(kLockStaleAge).count();
}

enum class Breaking { Removed, Kept };

// Removes the lock file when it is stale. Takers that find the same stale file at once must not
// each remove it: the later one would remove the fresh file of the earlier one, and both would
// hold the lock. So they take turns under an advisory lock of the directory itself and look at
// the file's age again before removing it; a fresh holder's file is never old enough. The turn
// is asked for without waiting: a taker that does not get it waits like one that found a
// fresh lock, within its own timeout.
Breaking remove_if_stale(int dir_fd) {
  if (!lock_is_stale(dir_fd)) {
    return Breaking::Kept;
  }
  base::UniqueFd guard(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (guard.valid()) {
    while (::flock(guard.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) {
        return Breaking::Kept;
      }
      if (errno != EINTR) {
        guard = base::UniqueFd(-1);  // no advisory locks here: break the file as before
        break;
      }
    }
  }
  const bool removed = lock_is_stale(dir_fd) && ::unlinkat(dir_fd, kLockFileName, 0) == 0;
  return removed ? Breaking::Removed : Breaking::Kept;
}

enum class Attempt { Taken, Exists, Failed };

Attempt try_create(int dir_fd, int& error) {
  base::UniqueFd file(::openat(dir_fd, kLockFileName,
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                               0666));
  if (!file.valid()) {
    error = errno;
    return error == EEXIST ? Attempt::Exists : Attempt::Failed;
  }
  write_pid(file.get());
  return Attempt::Taken;
}

} // namespace

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : path(std::move(other.path)), held(std::exchange(other.held, false)) {}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
  if (this != &other) {
    release_device_lock(*this);
    path = std::move(other.path);
    held = std::exchange(other.held, false);
  }
  return *this;
}

DeviceLock::~DeviceLock() { release_device_lock(*this); }

base::Result<DeviceLock, LockError> acquire_device_lock(const std::filesystem::path& dir,
                                                        std::chrono::nanoseconds timeout) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    return base::Failure<LockError>{{LockError::Kind::Io, ec.message()}};
  }
  auto dir_fd = open_signin_dir(dir);
  if (!dir_fd) {
    return base::Failure<LockError>{{LockError::Kind::Io, std::move(dir_fd).error()}};
  }
  // The lock works without the mode, as on a file system that keeps none.
  ::fchmod(dir_fd->get(), 0700);

  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    int error = 0;
    switch (try_create(dir_fd->get(), error)) {
      case Attempt::Taken:
        return DeviceLock(dir / kLockFileName, true);
      case Attempt::Failed:
        return base::Failure<LockError>{{LockError::Kind::Io, os_error_text(error)}};
      case Attempt::Exists:
        break;
    }
    if (remove_if_stale(dir_fd->get()) == Breaking::Removed) {
      continue;
    }
    if (std::chrono::steady_clock::now() - start >= timeout) {
      return base::Failure<LockError>{{LockError::Kind::Busy, {}}};
    }
    std::this_thread::sleep_for(kLockPollInterval);
  }
}

void release_device_lock(DeviceLock& lock) noexcept {
  if (!lock.held) {
    return;
  }
  ::unlink(lock.path.c_str());
  lock.held = false;
}

} // namespace zelvo::signin
