#include "async/runtime.h"

#include <algorithm>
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

} // namespace async
