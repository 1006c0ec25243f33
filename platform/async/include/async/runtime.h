#pragma once
// The async runtime: worker threads that run tasks as C++20 coroutines, and a separate
// blocking pool for jobs that block (secure store, lock, HTTP). Tasks are detached.
#include <exception>
#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

namespace async {

template <class T>
using Task = asio::awaitable<T>;

// Both pools are made on first use and live until the process ends (they are never joined,
// so a job still running at exit cannot hold the process up). `workers()` has one thread per
// hardware thread, at least two.
asio::thread_pool& workers();
asio::thread_pool& blocking_pool();

// Writes one report of the exception to standard error and aborts the process (SIGABRT),
// with no clean-up. For an exception that escapes a task or a job: nothing waits for it, and
// memory exhaustion is fatal on every thread.
[[noreturn]] void abort_on_exception(std::exception_ptr error) noexcept;

// Starts `task` on a worker thread; nothing waits for it. An exception that escapes the task
// ends the process through abort_on_exception.
inline void spawn(Task<void> task) {
  asio::co_spawn(workers(), std::move(task), [](std::exception_ptr error) {
    if (error) abort_on_exception(error);
  });
}

namespace detail {
template <class F>
Task<std::invoke_result_t<F>> call(F job) {
  co_return job();
}
} // namespace detail

// Runs `job` on the blocking pool and resumes the awaiting task on its own executor with the
// job's result, without holding a worker while the job runs. An exception of `job` is thrown
// on in the awaiting task.
template <class F>
Task<std::invoke_result_t<F>> run_blocking(F job) {
  co_return co_await asio::co_spawn(blocking_pool(), detail::call(std::move(job)),
                                    asio::use_awaitable);
}

} // namespace async
