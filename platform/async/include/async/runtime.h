#pragma once
// The async runtime: worker threads that run tasks as C++20 coroutines, and a separate
// blocking pool for jobs that block (secure store, lock, HTTP). Tasks are detached.
#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

namespace async {

template <class T>
using Task = asio::awaitable<T>;

// Both pools are made on first use and live until the process ends.
asio::thread_pool& workers();
asio::thread_pool& blocking_pool();

// Starts `task` on a worker thread; nothing waits for it.
inline void spawn(Task<void> task) {
  asio::co_spawn(workers(), std::move(task), asio::detached);
}

// Runs `job` on the blocking pool and resumes the awaiting task with its result, without
// holding a worker while the job runs.
template <class F>
Task<std::invoke_result_t<F>> run_blocking(F job);

} // namespace async
