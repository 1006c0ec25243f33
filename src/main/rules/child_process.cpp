#include "rules/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <glib.h>

#include "base/unique_fd.h"

extern char** environ;

namespace zelvo {
namespace {

class SpawnActions {
 public:
  SpawnActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  ~SpawnActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;

  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

bool holds_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

// What the child's descriptor table becomes: the kept descriptor first (so that reopening
// the output streams cannot overwrite it), then the output streams, then nothing else. The
// program and its libraries leave descriptors open without close-on-exec; none of them is
// any child's business.
int add_descriptor_actions(posix_spawn_file_actions_t* actions, const ChildSpec& spec) {
  int first_closed = kChildKeptFd;
  if (spec.keep_fd >= 0) {
    // The copy is made without close-on-exec, also by dup2 onto itself when keep_fd is
    // already that number; the original stays close-on-exec in this process and the child.
    if (int rc = posix_spawn_file_actions_adddup2(actions, spec.keep_fd, kChildKeptFd); rc != 0) return rc;
    first_closed = kChildKeptFd + 1;
  }
  if (spec.output == ChildOutput::Null) {
    for (int fd : {1, 2}) {
      if (int rc = posix_spawn_file_actions_addopen(actions, fd, "/dev/null", O_WRONLY, 0); rc != 0) return rc;
    }
  }
  return posix_spawn_file_actions_addclosefrom_np(actions, first_closed);
}

// Starts the child without arranging for it to be reaped.
base::Result<pid_t> start_child(const ChildSpec& spec) {
  // An argument with a NUL byte cannot reach the child intact.
  if (holds_nul(spec.program) || std::any_of(spec.argv.begin(), spec.argv.end(), holds_nul)) {
    return base::fail(os_error_text(EINVAL));
  }
  SpawnActions actions;
  if (!actions.ok()) return base::fail(os_error_text(ENOMEM));
  if (int rc = add_descriptor_actions(actions.get(), spec); rc != 0) return base::fail(os_error_text(rc));

  std::vector<char*> argv;
  argv.reserve(spec.argv.size() + 1);
  for (const std::string& arg : spec.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = spec.search == SearchPath::Yes
               ? posix_spawnp(&pid, spec.program.c_str(), actions.get(), nullptr, argv.data(), environ)
               : posix_spawn(&pid, spec.program.c_str(), actions.get(), nullptr, argv.data(), environ);
  if (rc != 0) return base::fail(os_error_text(rc));
  return pid;
}

void reap_child(GPid pid, gint /*status*/, gpointer /*data*/) { g_spawn_close_pid(pid); }

bool has_ended(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Where a process descriptor cannot be had: look every few milliseconds.
bool ended_within_by_polling(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  while (!has_ended(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ::usleep(2000);
  }
  return true;
}

// Whether the child ends within the limit, left unreaped. Waits on a descriptor of the child,
// so the time runs however often signals interrupt the wait.
bool ended_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Through the system call: the C library's header for it lacks C linkage for C++.
  const base::UniqueFd fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!fd.valid()) return ended_within_by_polling(pid, deadline);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd watch{fd.get(), POLLIN, 0};
    const int ready = ::poll(&watch, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
    if (ready >= 0 || errno != EINTR) return ready > 0;
  }
}

} // namespace

std::string os_error_text(int error) { return std::strerror(error); }

base::Result<pid_t> spawn_detached(const ChildSpec& spec) {
  auto pid = start_child(spec);
  if (pid) g_child_watch_add(*pid, reap_child, nullptr);
  return pid;
}

std::optional<int> run_and_wait(const ChildSpec& spec, std::chrono::milliseconds limit) {
  auto pid = start_child(spec);
  if (!pid) return std::nullopt;
  if (!ended_within(*pid, limit)) ::kill(*pid, SIGKILL);
  int status = 0;
  while (::waitpid(*pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

} // namespace zelvo
