#pragma once
// Ownership of one file descriptor.
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/result.h"

namespace base {

// Owns one file descriptor (or none, -1) and closes it when dropped.
class UniqueFd {
 public:
  UniqueFd() noexcept = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  [[nodiscard]] int get() const noexcept { return fd_; }
  [[nodiscard]] bool valid() const noexcept { return fd_ >= 0; }

  // Hands the descriptor to the caller, who closes it.
  [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }

  // Closes the descriptor held (its close error unseen) and owns `fd` instead.
  void reset(int fd = -1) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

  // Closes the descriptor and reports the errno of a failed close: after writing, that may
  // mean the data never reached the file.
  Status<int> close() noexcept {
    if (::close(release()) != 0) return Failure<int>{errno};
    return Ok{};
  }

 private:
  int fd_ = -1;
};

} // namespace base
