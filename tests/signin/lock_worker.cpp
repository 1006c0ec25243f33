// Takes and releases the device lock again and again. While it holds the lock it creates a
// holder file exclusively; finding that file already there means two holders at once.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "device_lock.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: lock_worker DIR HOLDER_FILE ROUNDS\n", stderr);
    return 64;
  }
  const std::filesystem::path dir = argv[1];
  const std::string holder = argv[2];
  const int rounds = std::atoi(argv[3]);
  for (int i = 0; i < rounds; ++i) {
    auto lock = zelvo::signin::acquire_device_lock(dir, std::chrono::seconds(60));
    if (!lock) {
      std::fprintf(stderr, "round %d: lock not taken\n", i);
      return 2;
    }
    const int fd = ::open(holder.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      std::fprintf(stderr, "round %d: another process holds the lock too\n", i);
      return 3;
    }
    ::close(fd);
    ::usleep(200);  // widen the window in which a second holder would show
    ::unlink(holder.c_str());
    zelvo::signin::release_device_lock(*lock);
  }
  return 0;
}
