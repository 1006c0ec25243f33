/*
 * Runs python3 as a child that serves one directory and reports its port through a pipe; the
 * destructor ends it.
 */
#include "http_server.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace shelltest {

namespace {

// Port 0 lets the kernel pick a free port. The flush is needed because a piped stdout is buffered.
constexpr const char* kServer = R"py(
import http.server, os, sys
os.chdir(sys.argv[1])
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Quiet)
print(server.server_address[1], flush=True)
server.serve_forever()
)py";

} // namespace

HttpServer::HttpServer(const std::filesystem::path& directory) {
  int fds[2];
  if (::pipe(fds) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execlp("python3", "python3", "-c", kServer, directory.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string line;
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0) break;
    char c;
    // A child that dies early closes the pipe, so read returns 0 and port_ stays 0.
    if (::read(fds[0], &c, 1) <= 0 || c == '\n') break;
    line += c;
  }
  ::close(fds[0]);
  if (!line.empty()) port_ = std::stoi(line);
}

HttpServer::~HttpServer() {
  // Without a child pid_ is -1, and kill(-1) would signal every process it may reach.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

} // namespace shelltest
