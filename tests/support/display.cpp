/*
 * Launches Xvfb as a child process and learns through a pipe which display it picked. start()
 * hands the write end to the child, waits for the number on the read end and then publishes it in
 * DISPLAY. A child that reports no number is ended through stop(), which the destructor and a
 * repeated start() also use.
 */
#include "test_support/display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

extern char** environ;

namespace zelvo::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Reads the display number that Xvfb writes once it takes clients; empty when it exits or
// gives no whole line before `deadline`.
std::string read_display(int fd, Clock::time_point deadline) {
  std::string number;
  for (;;) {
    // Worked out anew for each byte, so the deadline bounds the whole line, not each wait.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
    char c = 0;
    if (::read(fd, &c, 1) != 1) return {};
    if (c == '\n') return number;
    number += c;
  }
}

// Starts Xvfb writing its display number to `fd`, its own output going nowhere.
pid_t spawn_xvfb(int fd, std::string_view screen) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 onto itself clears close-on-exec in the child only.
  posix_spawn_file_actions_adddup2(&actions, fd, fd);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const std::string fd_text = std::to_string(fd);
  const std::string screen_text(screen);
  const char* argv[] = {
      "Xvfb",      "-displayfd", fd_text.c_str(), "-screen", "0", screen_text.c_str(),
      "-nolisten", "tcp",        "-noreset",      nullptr};
  pid_t pid = -1;
  // Returns an error number instead of setting errno; a start() that gets -1 skips the read.
  const int rc = ::posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

} // namespace

bool XServer::start(std::string_view screen) {
  stop();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  pid_ = spawn_xvfb(fds[1], screen);
  ::close(fds[1]);
  // The parent's write end is closed by now, so an Xvfb that exits early gives end of file instead
  // of a 30 s wait.
  const std::string number =
      pid_ > 0 ? read_display(fds[0], Clock::now() + std::chrono::seconds(30)) : std::string();
  ::close(fds[0]);
  if (number.empty()) {
    stop();
    return false;
  }
  // A reported "99" becomes ":99".
  display_ = ":" + number;
  ::setenv("DISPLAY", display_.c_str(), 1);
  return true;
}

void XServer::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // A signal can interrupt the wait, so it is retried until the child is reaped.
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  // Makes a second stop() harmless: the old pid is not signalled again.
  pid_ = -1;
  display_.clear();
}

XServer::~XServer() { stop(); }

} // namespace zelvo::testing
