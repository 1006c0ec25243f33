// Operations posted to the GUI thread: one FIFO queue, drained by an idle source on the
// default main context, so that operations from any number of threads run in the order
// they were posted.
#include "gui_loop.h"

#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "shell/shell.h"

namespace shell {

namespace {

struct Queue {
  std::mutex mutex;
  std::deque<std::function<void()>> items;
  bool open = true;
  bool drain_scheduled = false;
};

// Lives until the process ends: worker threads may post while the process exits.
Queue& queue() {
  static auto* q = new Queue;
  return *q;
}

std::atomic<std::thread::id> gui_thread{};

gboolean drain(gpointer) {
  Queue& q = queue();
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(q.mutex);
    batch.swap(q.items);
  }
  for (auto& fn : batch) {
    fn();
    fn = nullptr;  // release what the operation captured before the next one runs
  }
  std::lock_guard lock(q.mutex);
  if (q.items.empty() || !q.open) {
    q.drain_scheduled = false;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

} // namespace

bool post(std::function<void()> fn) {
  Queue& q = queue();
  std::lock_guard lock(q.mutex);
  if (!q.open) return false;
  q.items.push_back(std::move(fn));
  if (!q.drain_scheduled) {
    q.drain_scheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
  }
  return true;
}

bool on_gui_thread() { return gui_thread.load() == std::this_thread::get_id(); }

void fatal(std::string_view message) {
  // One write, so that the report stays whole even when other threads write too.
  std::string report(message);
  report += '\n';
  write_all(STDERR_FILENO, report);
  std::abort();
}

namespace detail {

void claim_gui_thread() { gui_thread.store(std::this_thread::get_id()); }

#ifndef NDEBUG
void off_gui_thread(std::source_location where) {
  fatal(std::string(where.function_name()) + " called off the GUI thread");
}
#endif

void close_gui_queue() {
  Queue& q = queue();
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(q.mutex);
    q.open = false;
    dropped.swap(q.items);
  }
  // Destroyed outside the lock: what they captured may post again (and be refused).
  dropped.clear();
}

} // namespace detail

} // namespace shell
