// Takes and releases the device lock again and again. While it holds the lock it creates a
// holder file exclusively; finding that file already there means two holders at once.
//
//   lock_worker DIR HOLDER_FILE ROUNDS [TIMEOUT_MS HOLD_US]
//
// With TIMEOUT_MS the worker first waits for the end of its standard input, so that many
// workers can be let loose at once, and a lock not taken within the timeout is not an error.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shared_signin/device_lock.h"

namespace {

void wait_for_start_signal() {
  char c;
  while (::read(0, &c, 1) > 0) {
  }
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) {
    std::fputs("usage: lock_worker DIR HOLDER_FILE ROUNDS [TIMEOUT_MS HOLD_US]\n", stderr);
    return 64;
  }
  const std::filesystem::path dir = argv[1];
  const std::string holder = argv[2];
  const int rounds = std::atoi(argv[3]);
  const bool gated = argc == 6;
  const auto timeout = gated ? std::chrono::milliseconds(std::atoi(argv[4]))
                             : std::chrono::milliseconds(60'000);
  const auto hold_us = static_cast<useconds_t>(gated ? std::atoi(argv[5]) : 200);
  if (gated) {
    wait_for_start_signal();
  }
  for (int i = 0; i < rounds; ++i) {
    auto lock = zelvo::signin::acquire_device_lock(dir, timeout);
    if (!lock) {
      if (gated && lock.error().kind == zelvo::signin::LockError::Kind::Busy) {
        continue;
      }
      std::fprintf(stderr, "round %d: lock not taken\n", i);
      return 2;
    }
    const int fd = ::open(holder.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      std::fprintf(stderr, "round %d: another process holds the lock too\n", i);
      return 3;
    }
    ::close(fd);
    ::usleep(hold_us);  // widen the window in which a second holder would show
    ::unlink(holder.c_str());
    zelvo::signin::release_device_lock(*lock);
  }
  return 0;
}
