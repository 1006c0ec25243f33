/*
 * Runs programs and captures their output, changes environment variables for a limited time,
 * inspects the Secret Service and handles small files for the tests. `run_process` forwards to
 * `run_program`, which spawns the child with three pipes and collects both outputs until they
 * close. The Secret Service helpers go through `gdbus` in the same way, which keeps them
 * independent of the vault code being tested. Setup steps that fail to start or to reach the
 * service throw, whereas a program's own failure is returned in its result for the test to judge.
 */
#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace zelvo::signin::testing {

EnvGuard::~EnvGuard() {
  // Undone newest first, so that a variable changed twice ends at its original value: after 1,
  // then 2, then 3, the saved 2 is written back first and the saved 1 last.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      ::unsetenv(it->first.c_str());
    }
  }
}

void EnvGuard::remember(const std::string& name) {
  const char* old = std::getenv(name.c_str());
  // The old value is copied because a later `setenv` may invalidate the pointer from `getenv`. An
  // empty optional marks a variable that did not exist, as distinct from one set to an empty text.
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
}

void EnvGuard::set(const std::string& name, const std::string& value) {
  remember(name);
  ::setenv(name.c_str(), value.c_str(), 1);
}

void EnvGuard::unset(const std::string& name) {
  remember(name);
  ::unsetenv(name.c_str());
}

namespace {

// An extra item overrides the inherited variable of the same name. With A=1, B=2 and C=3
// inherited, the extras "A=9" and "B" give C=3 and A=9.
std::vector<std::string> merged_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& x : extra) {
      if (x.substr(0, x.find('=')) == name) {
        replaced = true;
      }
    }
    if (!replaced) {
      env.push_back(entry);
    }
  }
  for (const auto& x : extra) {
    if (x.find('=') != std::string::npos) {
      env.push_back(x);  // "NAME" alone removes the variable
    }
  }
  return env;
}

// The pointers refer into `items`, so the vector must stay alive and unchanged until the spawn has
// returned. The null at the end is the terminator that `posix_spawnp` requires.
std::vector<char*> c_strings(std::vector<std::string>& items) {
  std::vector<char*> out;
  for (auto& s : items) {
    out.push_back(s.data());
  }
  out.push_back(nullptr);
  return out;
}

} // namespace

ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::vector<std::string>& extra_env, const std::string& input) {
  return run_program(argv.at(0), argv, extra_env, input);
}

// The program is given apart from `argv`, so the child can be started under a different argv[0].
ProcessResult run_program(const std::string& program, const std::vector<std::string>& argv,
                          const std::vector<std::string>& extra_env, const std::string& input) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the original descriptors out of the child. The dup2 actions below make
  // copies 0, 1 and 2 without that flag, and only those survive.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 ||
      ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

  std::vector<std::string> args = argv;
  std::vector<std::string> env = merged_environment(extra_env);
  auto c_args = c_strings(args);
  auto c_env = c_strings(env);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, c_args.data(), c_env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (rc != 0) {
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
  }
  // The whole input is written before any output is read. The write end is then closed in either
  // case, so a child that reads its standard input sees the end of it.
  if (!input.empty()) {
    [[maybe_unused]] auto n = ::write(in_pipe[1], input.data(), input.size());
  }
  ::close(in_pipe[1]);

  ProcessResult result;
  // Both outputs are watched together: reading one to its end first could hang once the child
  // fills the other pipe and stops.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up can be reported while data is still waiting, so it leads to a read as well, and
      // only a read that returns nothing closes the pipe. `poll` ignores a negative descriptor, so
      // a finished entry can stay in the array.
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
        char buffer[4096];
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          sinks[i]->append(buffer, static_cast<size_t>(n));
        } else {
          ::close(fds[i].fd);
          fds[i].fd = -1;
          --open_count;
        }
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child either exits or dies from a signal, so just one of the two fields is set here and the
  // other keeps its initial value.
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

namespace {

// `argument` must be in GVariant text form, such as "['/a/path']", because `gdbus` parses it
// before making the call.
ProcessResult call_secret_service(const std::string& method, const std::string& argument) {
  return run_process({"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets",
                      "--object-path", "/org/freedesktop/secrets", "--method",
                      "org.freedesktop.Secret.Service." + method, argument});
}

int count_paths(std::string_view list) {
  int paths = 0;
  for (size_t at = list.find("objectpath"); at != std::string_view::npos;
       at = list.find("objectpath", at + 1)) {
    ++paths;
  }
  return paths;
}

} // namespace

void lock_login_collection() {
  const auto result = call_secret_service("Lock", "['/org/freedesktop/secrets/collection/login']");
  if (result.exit_code != 0) {
    throw std::runtime_error("cannot lock the login collection: " + result.err);
  }
}

EntryItems search_entry_items() {
  const auto result = call_secret_service(
      "SearchItems", "{'service': 'ir.zelvo.desktop.signin', 'username': 'shared'}");
  // gdbus prints the two lists as "([unlocked paths], [locked paths])", an empty one as
  // "@ao []"; no path holds a bracket.
  const auto split = result.out.find(']');
  if (result.exit_code != 0 || split == std::string::npos) {
    throw std::runtime_error("cannot search the Secret Service: " + result.out + result.err);
  }
  const std::string_view out = result.out;
  // For "(@ao [], [objectpath '/a'])" the split falls at the first closing bracket: the part
  // before it has no "objectpath" and counts 0, the rest counts 1, giving {0, 1}.
  return EntryItems{count_paths(out.substr(0, split)), count_paths(out.substr(split))};
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Replaces existing content but does not create missing parent directories, so callers make those
// first. The stream closes on return, so the content has been flushed by the time the test goes
// on.
void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

} // namespace zelvo::signin::testing
