// Blocking jobs awaited from tasks of the async runtime.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <new>

#include "signin/commands.h"
#include "signin/jobs.h"
#include "test_support.h"

namespace zelvo::app_signin {
namespace {

// Runs the task that `make` gives on a worker and waits for its result.
template <class Make>
JobResult run_task(Make make) {
  // The future has to be taken before the promise is moved into the task, because the moved-from
  // promise no longer has a shared state.
  std::promise<JobResult> done;
  auto future = done.get_future();
  // make and done are parameters, not captures: a coroutine keeps its parameters in its own frame,
  // while captures stay in the lambda object, which is gone once this statement ends and the task
  // may still be running.
  async::spawn([](Make make, std::promise<JobResult> done) -> async::Task<void> {
    JobResult result = co_await make();
    done.set_value(std::move(result));
  }(std::move(make), std::move(done)));
  // This blocks the calling thread until the task has set its result, so call it from the test
  // thread and not from a worker that the task may need.
  return future.get();
}

bool on_blocking_pool() { return async::blocking_pool().get_executor().running_in_this_thread(); }
bool on_worker() { return async::workers().get_executor().running_in_this_thread(); }

TEST(AwaitJob, OutcomesOfTheJob) {
  struct Case {
    const char* what;
    std::function<JobResult()> job;
    JobResult expected;
  };
  const Case cases[] = {
      {"true", [] { return JobResult(true); }, true},
      {"false", [] { return JobResult(false); }, false},
      {"a code", [] { return JobResult(base::fail(std::string("busy"))); },
       base::fail(std::string("busy"))},
      {"ended without a result", []() -> JobResult { throw std::runtime_error("gone"); },
       base::fail(std::string("worker"))},
  };
  for (const Case& c : cases) {
    JobResult got = run_task([job = c.job] { return await_job(job); });
    // Stop here when one side has a value and the other an error; the lines below read the same
    // side of both.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
    if (got) {
      EXPECT_EQ(*got, *c.expected) << c.what;
    } else {
      EXPECT_EQ(got.error(), c.expected.error()) << c.what;
    }
  }
}

// Memory exhaustion in a job is no failure code: it ends the process with a report.
TEST(AwaitJobDeathTest, MemoryExhaustionIsFatal) {
  // The threadsafe style starts the test binary afresh for the child. A plain fork would copy only
  // the calling thread, without the threads of the pools.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static_cast<void>(run_task([] { return await_job([]() -> JobResult { throw std::bad_alloc(); }); }));
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGABRT), "^a task ended by an exception: std::bad_alloc\n$");
}

TEST(AwaitJob, RunsOnTheBlockingPoolAndResumesOnAWorker) {
  std::promise<std::array<bool, 4>> seen;
  async::spawn([](std::promise<std::array<bool, 4>>& seen) -> async::Task<void> {
    // Owned data travels with the job and comes back intact.
    std::filesystem::path dir(std::string(300, 'd'));
    // Both flags start at the wrong value, so a job that never runs fails the first two checks
    // instead of passing them by default.
    bool job_on_pool = false, job_on_worker = true;
    // The path is copied into the job, but the flags are references into the coroutine frame,
    // which stays alive while the task is suspended.
    auto job = [dir, &job_on_pool, &job_on_worker]() {
      job_on_pool = on_blocking_pool();
      job_on_worker = on_worker();
      return JobResult(dir.native().size() == 300);
    };
    JobResult result = co_await await_job(std::move(job));
    seen.set_value({job_on_pool, !job_on_worker, on_worker(), result && *result});
  }(seen));
  const auto flags = seen.get_future().get();
  EXPECT_TRUE(flags[0]) << "the job runs on the blocking pool";
  EXPECT_TRUE(flags[1]) << "not on a worker";
  EXPECT_TRUE(flags[2]) << "the task resumes on a worker";
  EXPECT_TRUE(flags[3]) << "the job's data arrived";
}

TEST(LogoutAndClear, SwitchedOffRunsNoJob) {
  signin::testing::TempDir scratch;
  signin::testing::EnvGuard env;
  env.set("ZELVO_SIGNIN_DIR", (scratch.path() / "signin").string());
  env.set("ZELVO_SHARED_SIGNIN", "0");
  ::testing::internal::CaptureStderr();
  JobResult result = run_task([] { return logout_and_clear(); });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
  // Taking the lock or writing the marker would create this directory, so its absence shows that
  // the switch was looked at before either.
  EXPECT_FALSE(std::filesystem::exists(scratch.path() / "signin"));
}

} // namespace
} // namespace zelvo::app_signin
