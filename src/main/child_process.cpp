#include "main/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <glib.h>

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

} // namespace

std::string os_error_text(int error) { return std::strerror(error); }

base::Result<pid_t> spawn_detached(const ChildSpec& spec) {
  auto pid = start_child(spec);
  if (pid) g_child_watch_add(*pid, reap_child, nullptr);
  return pid;
}

std::optional<int> run_and_wait(const ChildSpec& spec) {
  auto pid = start_child(spec);
  if (!pid) return std::nullopt;
  int status = 0;
  while (::waitpid(*pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

} // namespace zelvo
