/*
 * Gives a test process its own scratch directories and its own Xvfb. SetUp creates the tree, sets
 * the environment, forks the server and blocks until it reports a display number, which becomes
 * DISPLAY. TearDown stops the server before it deletes the tree.
 */
#include "display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace shelltest {

namespace {

std::filesystem::path scratch;

void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

// Reads the display number that Xvfb writes once it is ready to take clients.
std::string read_display(int fd) {
  std::string number;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0) return {};
    char c;
    ssize_t n = ::read(fd, &c, 1);
    // End of file without a newline means Xvfb went away, so digits read so far are dropped and
    // the caller sees an empty string.
    if (n <= 0) return {};
    if (c == '\n') return number;
    number += c;
  }
}

} // namespace

const std::filesystem::path& PrivateDisplay::root() { return scratch; }

void PrivateDisplay::SetUp() {
  char tmpl[] = "/tmp/zelvo-shell-test-XXXXXX";
  // mkdtemp fills in the X characters in place, hence the writable array. On failure SetUp returns
  // here with scratch still empty.
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  scratch = tmpl;
  for (const char* dir : {"data", "cache", "config", "runtime"}) {
    std::filesystem::create_directory(scratch / dir);
  }
  // The XDG rules want the runtime directory open to its owner only, and create_directory leaves
  // the mode to the umask.
  std::filesystem::permissions(scratch / "runtime", std::filesystem::perms::owner_all);
  // A test that restarts the application in child processes hands them one data directory.
  const char* shared = ::getenv("SHELLTEST_SHARED_DATA");
  std::filesystem::path data = shared ? std::filesystem::path(shared) : scratch;
  set("XDG_DATA_HOME", data / "data");
  set("XDG_CACHE_HOME", data / "cache");
  set("XDG_CONFIG_HOME", scratch / "config");
  set("XDG_RUNTIME_DIR", scratch / "runtime");
  set("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  set("WEBKIT_DISABLE_COMPOSITING_MODE", "1");
  set("GDK_BACKEND", "x11");
  set("NO_AT_BRIDGE", "1");
  set("GTK_A11Y", "none");
  ::unsetenv("WAYLAND_DISPLAY");

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  xvfb_ = ::fork();
  ASSERT_GE(xvfb_, 0);
  if (xvfb_ == 0) {
    ::close(fds[0]);
    int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, STDIN_FILENO);
    ::dup2(devnull, STDOUT_FILENO);
    ::dup2(devnull, STDERR_FILENO);
    // The pipe's write end stays open across exec, so Xvfb gets its number as text: descriptor 6
    // becomes "-displayfd 6".
    std::string fd = std::to_string(fds[1]);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1200x24",
             "-nolisten", "tcp", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string number = read_display(fds[0]);
  ::close(fds[0]);
  // A number of "99" gives DISPLAY ":99".
  ASSERT_FALSE(number.empty()) << "Xvfb did not start";
  set("DISPLAY", ":" + number);
}

void PrivateDisplay::TearDown() {
  if (xvfb_ > 0) {
    ::kill(xvfb_, SIGTERM);
    ::waitpid(xvfb_, nullptr, 0);
  }
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing during teardown.
  if (!scratch.empty()) std::filesystem::remove_all(scratch, ignored);
}

} // namespace shelltest
