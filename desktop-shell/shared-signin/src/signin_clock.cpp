/*
 * Reads the wall clock in milliseconds since 1970; a failure or earlier time gives 0.
 */
#include "shared_signin/signin_clock.h"

#include <ctime>

namespace zelvo::signin {

int64_t now_ms() noexcept {
  timespec ts{};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) {
    return 0;
  }
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

} // namespace zelvo::signin
