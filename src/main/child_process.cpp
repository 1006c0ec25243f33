#include "main/child_process.h"

#include <fcntl.h>
#include <spawn.h>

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

void reap_child(GPid pid, gint /*status*/, gpointer /*data*/) { g_spawn_close_pid(pid); }

} // namespace

std::string os_error_text(int error) { return std::strerror(error); }

base::Result<pid_t> spawn_detached(const ChildSpec& spec) {
  SpawnActions actions;
  if (!actions.ok()) return base::fail(os_error_text(ENOMEM));
  if (spec.output == ChildOutput::Null) {
    for (int fd : {1, 2}) {
      int rc = posix_spawn_file_actions_addopen(actions.get(), fd, "/dev/null", O_WRONLY, 0);
      if (rc != 0) return base::fail(os_error_text(rc));
    }
  }
  if (spec.keep_fd >= 0) {
    // dup2 onto itself clears close-on-exec in the child only, so no other child started
    // meanwhile by another thread inherits the descriptor.
    int rc = posix_spawn_file_actions_adddup2(actions.get(), spec.keep_fd, spec.keep_fd);
    if (rc != 0) return base::fail(os_error_text(rc));
  }

  std::vector<char*> argv;
  argv.reserve(spec.argv.size() + 1);
  for (const std::string& arg : spec.argv) {
    // An argument with a NUL byte cannot reach the child intact.
    if (arg.find('\0') != std::string::npos) return base::fail(os_error_text(EINVAL));
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  if (spec.program.find('\0') != std::string::npos) return base::fail(os_error_text(EINVAL));

  pid_t pid = -1;
  int rc = spec.search == SearchPath::Yes
               ? posix_spawnp(&pid, spec.program.c_str(), actions.get(), nullptr, argv.data(), environ)
               : posix_spawn(&pid, spec.program.c_str(), actions.get(), nullptr, argv.data(), environ);
  if (rc != 0) return base::fail(os_error_text(rc));
  g_child_watch_add(pid, reap_child, nullptr);
  return pid;
}

} // namespace zelvo
