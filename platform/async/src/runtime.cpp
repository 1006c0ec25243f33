#include "async/runtime.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace async {

namespace {

std::size_t worker_count() {
  return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

// Blocking jobs wait on the network and on locks, not on the CPU, so a few more threads than
// cores keep one slow job from queueing the others.
std::size_t blocking_count() { return worker_count() * 2; }

} // namespace

// The pools are deliberately never destroyed: destroying a thread_pool joins its threads, and
// a job still blocked at process exit would then hold the exit up.
asio::thread_pool& workers() {
  static auto* pool = new asio::thread_pool(worker_count());
  return *pool;
}

asio::thread_pool& blocking_pool() {
  static auto* pool = new asio::thread_pool(blocking_count());
  return *pool;
}

void abort_on_exception(std::exception_ptr error) noexcept {
  // No allocation: the exception may be memory exhaustion.
  const char* what = "of an unknown type";
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  char report[512];
  int length = std::snprintf(report, sizeof report, "a task ended by an exception: %s\n", what);
  std::size_t size = length < 0 ? 0 : std::min(sizeof report - 1, static_cast<std::size_t>(length));
  if (size > 0) report[size - 1] = '\n';  // also when a long message was cut
  // One write where it fits, so the report stays whole while other threads write too.
  for (std::size_t at = 0; at < size;) {
    ssize_t n = ::write(STDERR_FILENO, report + at, size - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
  std::abort();
}

} // namespace async
