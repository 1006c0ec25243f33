// The GUI queue and the async runtime, on a plain GLib main loop (no display needed).
#include <glib.h>
#include <signal.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "async/runtime.h"
#include "drag_drop.h"
#include "gui_loop.h"
#include "shell/shell.h"
#include "shell_core/resources.h"

namespace {

bool on_worker() { return async::workers().get_executor().running_in_this_thread(); }
bool on_blocking_pool() { return async::blocking_pool().get_executor().running_in_this_thread(); }

// Runs the default main context until `done` or the deadline.
bool run_loop_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Waits on a plain condition, without running the main loop.
template <class Pred>
bool wait_for(std::mutex& m, std::condition_variable& cv, Pred pred, std::chrono::seconds limit) {
  std::unique_lock lock(m);
  return cv.wait_for(lock, limit, pred);
}

TEST(GuiQueue, RunsOperationsInPostingOrderAcrossThreads) {
  constexpr int kThreads = 8, kEach = 250;
  std::mutex posting;
  int next = 0;
  std::vector<int> ran;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        // The number is taken and posted under one lock, so it is the posting order.
        std::lock_guard lock(posting);
        int n = next++;
        ASSERT_TRUE(shell::post([n, &ran] { ran.push_back(n); }));
      }
    });
  }
  // Drain while the threads are still posting, so batches interleave with new posts.
  ASSERT_TRUE(run_loop_until([&] {
    std::lock_guard lock(posting);
    return next == kThreads * kEach && ran.size() == static_cast<std::size_t>(next);
  }, std::chrono::seconds(60)));
  for (auto& t : threads) t.join();
  ASSERT_EQ(ran.size(), static_cast<std::size_t>(kThreads * kEach));
  for (int i = 0; i < kThreads * kEach; ++i) ASSERT_EQ(ran[i], i) << "at position " << i;
}

struct Seen {
  bool started_on_worker = false;
  std::thread::id gui_ran_on;
  bool resumed_on_worker_after_gui = false;
  bool void_gui_call_ok = false;
  bool job_on_blocking_pool = false;
  bool resumed_on_worker_after_job = false;
  int job_value = 0;
  bool void_job_ran = false;
  std::atomic<bool> done{false};
};

// Coroutines take what they use as parameters: a lambda's captures would not outlive the
// statement that starts it.
async::Task<void> visit_gui_and_blocking_pool(Seen* seen) {
  seen->started_on_worker = on_worker();
  auto gui = co_await shell::on_gui([] { return std::this_thread::get_id(); });
  if (gui) seen->gui_ran_on = *gui;
  seen->resumed_on_worker_after_gui = on_worker();
  int calls = 0;
  auto unit = co_await shell::on_gui([&calls] { ++calls; });
  seen->void_gui_call_ok = unit.has_value() && calls == 1;
  seen->job_value = co_await async::run_blocking([seen] {
    seen->job_on_blocking_pool = on_blocking_pool() && !on_worker();
    return 42;
  });
  seen->resumed_on_worker_after_job = on_worker();
  co_await async::run_blocking([seen] { seen->void_job_ran = true; });
  seen->done = true;
}

TEST(AsyncRuntime, TaskAwaitsTheGuiThreadAndBlockingJobsAndResumesOnAWorker) {
  Seen seen;
  async::spawn(visit_gui_and_blocking_pool(&seen));
  ASSERT_TRUE(run_loop_until([&] { return seen.done.load(); }, std::chrono::seconds(30)));
  EXPECT_TRUE(seen.started_on_worker);
  EXPECT_EQ(seen.gui_ran_on, std::this_thread::get_id());
  EXPECT_TRUE(seen.resumed_on_worker_after_gui);
  EXPECT_TRUE(seen.void_gui_call_ok);
  EXPECT_TRUE(seen.job_on_blocking_pool);
  EXPECT_EQ(seen.job_value, 42);
  EXPECT_TRUE(seen.resumed_on_worker_after_job);
  EXPECT_TRUE(seen.void_job_ran);
}

struct Crowd {
  int tasks = 0;
  std::mutex m;
  std::condition_variable cv;
  int waiting_on_gui = 0, jobs_running = 0, jobs_met = 0, finished = 0;
};

async::Task<void> wait_in_crowd(Crowd* crowd) {
  {
    std::lock_guard lock(crowd->m);
    ++crowd->waiting_on_gui;
  }
  crowd->cv.notify_all();
  (void)co_await shell::on_gui([] {});
  // Every job waits until all of them run at the same time.
  co_await async::run_blocking([crowd] {
    std::unique_lock lock(crowd->m);
    ++crowd->jobs_running;
    crowd->cv.notify_all();
    if (crowd->cv.wait_for(lock, std::chrono::seconds(20),
                           [crowd] { return crowd->jobs_running == crowd->tasks; })) {
      ++crowd->jobs_met;
    }
  });
  std::lock_guard lock(crowd->m);
  ++crowd->finished;
}

// More tasks than workers all wait at once: neither kind of wait may hold a worker thread.
TEST(AsyncRuntime, WaitingTasksHoldNoWorker) {
  Crowd crowd;
  crowd.tasks = static_cast<int>(std::max(2u, std::thread::hardware_concurrency())) + 1;
  for (int i = 0; i < crowd.tasks; ++i) async::spawn(wait_in_crowd(&crowd));

  // The GUI loop is not running yet: every task must still get to its wait.
  EXPECT_TRUE(wait_for(crowd.m, crowd.cv, [&] { return crowd.waiting_on_gui == crowd.tasks; },
                       std::chrono::seconds(20)))
      << "only " << crowd.waiting_on_gui << " of " << crowd.tasks
      << " tasks got to wait on the GUI thread";
  ASSERT_TRUE(run_loop_until([&] {
    std::lock_guard lock(crowd.m);
    return crowd.finished == crowd.tasks;
  }, std::chrono::seconds(90)));
  EXPECT_EQ(crowd.jobs_met, crowd.tasks) << "the blocking jobs did not all run at once";
}

// An exception that escapes a task, memory exhaustion above all, ends the process with one
// report instead of vanishing with the task; so does one that a blocking job lets through.
async::Task<void> throw_in_task(int kind) {
  co_await async::run_blocking([] { return 0; });  // thrown after a wait, on a worker
  if (kind == 0) throw std::bad_alloc();
  if (kind == 1) throw std::runtime_error("the task broke");
  throw 42;
}

async::Task<void> await_throwing_job() {
  co_await async::run_blocking([]() -> int { throw std::length_error("the job broke"); });
}

TEST(AsyncRuntimeDeathTest, AnExceptionEscapingATaskIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    std::function<async::Task<void>()> task;
    const char* report;
  };
  const Case cases[] = {
      {"memory exhaustion", [] { return throw_in_task(0); }, "^a task ended by an exception: std::bad_alloc\n$"},
      {"a standard exception", [] { return throw_in_task(1); }, "^a task ended by an exception: the task broke\n$"},
      {"anything else", [] { return throw_in_task(2); }, "^a task ended by an exception: of an unknown type\n$"},
      {"from a blocking job", [] { return await_throwing_job(); }, "^a task ended by an exception: the job broke\n$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          async::spawn(c.task());
          // The task ends the process long before this; staying alive fails the case.
          std::this_thread::sleep_for(std::chrono::seconds(30));
          std::exit(0);
        },
        ::testing::KilledBySignal(SIGABRT), c.report);
  }
}

TEST(Fatal, ReportsOnceAndAbortsFromAnyThread) {
  EXPECT_EXIT(
      {
        std::thread t([] { shell::fatal("Failed to setup app: no window for you"); });
        t.join();
      },
      ::testing::KilledBySignal(SIGABRT), "^Failed to setup app: no window for you\n$");
}

// A debug build stops at a GUI-thread-only operation called from another thread, naming it;
// the same call on the GUI thread goes through.
TEST(GuiThread, DebugBuildsAbortOnAGuiOnlyCallFromAnotherThread) {
#ifdef NDEBUG
  GTEST_SKIP() << "release builds do not check the thread";
#else
  EXPECT_EXIT(
      {
        shell::detail::claim_gui_thread();
        shell::detail::ResourceTable table;
        table.clear();
        std::thread t([&table] { (void)table.find(1); });
        t.join();
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGABRT), "ResourceTable::find.* called off the GUI thread\n$");
#endif
}

TEST(FileDrops, UriListsBecomeLocalPaths) {
  struct Case {
    const char* uri_list;
    std::vector<std::string> paths;
  } cases[] = {
      {"file:///tmp/a.txt\r\nfile:///tmp/b%20c.png\r\n", {"/tmp/a.txt", "/tmp/b c.png"}},
      {"# a comment\r\nfile:///home/u/%D8%B3.txt\r\n", {"/home/u/\u0633.txt"}},
      {"https://example.com/x\r\nfile:///tmp/only-this\r\n", {"/tmp/only-this"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::detail::paths_from_uri_list(c.uri_list), c.paths) << c.uri_list;
  }
}

} // namespace
