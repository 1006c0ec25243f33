#pragma once
// The blocking work of the sign-in commands: secure store, device lock and HTTP. Each job
// builds its own store, logs its outcome once and runs on the async runtime's blocking pool.
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "async/runtime.h"
#include "base/result.h"

namespace zelvo::app_signin {

// Failure codes with which the sign-in commands reject (besides those of SigninFailure).
inline constexpr std::string_view kNotOwnPage = "no";
inline constexpr std::string_view kWorkerGone = "worker";

// Success with a boolean, or a failure code.
using JobResult = base::Result<bool, std::string>;

// Page access token -> ticket -> client session -> shared record. True on success.
[[nodiscard]] JobResult mint_job(std::filesystem::path dir, std::string access);
// Page ticket -> client session -> shared record. True on success.
[[nodiscard]] JobResult adopt_job(std::filesystem::path dir, std::string ticket);
// Signs every application out; whether a record existed.
[[nodiscard]] JobResult forget_job(std::filesystem::path dir);

// Runs `job` on the blocking pool without holding the awaiting worker. A job that ends
// without a result (it threw) gives "worker"; memory exhaustion is no failure code but ends
// the process.
//
// NOTE: callers hand the job over as a named value. g++ 12 destroys a temporary with a
// destructor twice when it stands inside a co_await expression of a coroutine.
template <class F>
async::Task<JobResult> await_job(F job) {
  auto guarded = [job = std::move(job)]() mutable noexcept -> std::optional<JobResult> {
    try {
      return job();
    } catch (const std::bad_alloc&) {
      async::abort_on_exception(std::current_exception());
    } catch (...) {
      return std::nullopt;
    }
  };
  std::optional<JobResult> outcome = co_await async::run_blocking(std::move(guarded));
  if (!outcome) co_return base::fail(std::string(kWorkerGone));
  co_return std::move(*outcome);
}

} // namespace zelvo::app_signin
