#pragma once
// The device lock: exclusive creation of "device.lock" in the sign-in directory serialises
// every change of the shared record across all of the maker's applications of one user.
#include <chrono>
#include <filesystem>
#include <string>

#include "base/result.h"

namespace zelvo::signin {

// Guard of a taken lock. Move-only; dropping a held guard releases it.
struct DeviceLock {
  std::filesystem::path path;
  bool held = false;

  DeviceLock(std::filesystem::path p, bool h) : path(std::move(p)), held(h) {}
  DeviceLock(DeviceLock&& other) noexcept;
  DeviceLock& operator=(DeviceLock&& other) noexcept;
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;
  ~DeviceLock();
};

struct LockError {
  enum class Kind { Busy, Io };
  Kind kind;
  std::string text;  // the operating system's text for Io; empty for Busy
};

inline constexpr auto kLockStaleAge = std::chrono::seconds(20);
inline constexpr auto kLockPollInterval = std::chrono::milliseconds(40);

// Creates the directory (0777 less umask, then 0700), then tries to create the lock file until
// `timeout` has passed on the monotonic clock. A lock file older than 20 s is removed and the
// attempt repeated at once.
[[nodiscard]] base::Result<DeviceLock, LockError> acquire_device_lock(
    const std::filesystem::path& dir, std::chrono::nanoseconds timeout);

// Removes the lock file when `lock` is held; failures are ignored.
void release_device_lock(DeviceLock& lock) noexcept;

} // namespace zelvo::signin
