// The children the program starts see nothing of its descriptors but the standard streams
// and, where a spec hands one over, that one descriptor at its agreed number.
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "base/unique_fd.h"
#include "rules/child_process.h"
#include "test_env.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A descriptor of this process at a given number without close-on-exec, as libraries leave
// them.
base::UniqueFd leaked_fd(int at) {
  base::UniqueFd fd(::open("/dev/null", O_RDONLY));  // deliberately without O_CLOEXEC
  if (fd.get() == at) return fd;
  return base::UniqueFd(::dup2(fd.get(), at));  // dup2 leaves the copy without close-on-exec
}

// The descriptors of a process, and where its descriptor 3 points, if it has one.
std::vector<std::string> descriptors_of(pid_t pid) {
  const fs::path dir = "/proc/" + std::to_string(pid) + "/fd";
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  std::error_code ec;
  fs::path third = fs::read_symlink(dir / "3", ec);
  if (!ec) out.push_back(third.string());
  return out;
}

// Whether `pid` has got as far as its sleep: until then the dynamic loader of `sleep` may
// still hold a descriptor of its own (the library cache, a library), which is no leak.
bool asleep(pid_t pid) {
  std::istringstream call(testing::read_file("/proc/" + std::to_string(pid) + "/syscall"));
  long number = -1;
  call >> number;
  if (number == SYS_clock_nanosleep) return true;
#ifdef SYS_nanosleep
  return number == SYS_nanosleep;
#else
  return false;
#endif
}

std::string command_of(pid_t pid) {
  std::string comm = testing::read_file("/proc/" + std::to_string(pid) + "/comm");
  return comm.empty() ? comm : comm.substr(0, comm.size() - 1);
}

// The child of this process that runs `sleep`, once it sleeps; 0 when none shows up.
pid_t sleeping_child() {
  pid_t found = 0;
  testing::wait_until(
      [&] {
        for (const auto& entry : fs::directory_iterator("/proc")) {
          const std::string name = entry.path().filename().string();
          if (name.find_first_not_of("0123456789") != std::string::npos) continue;
          pid_t pid = std::stoi(name);
          std::istringstream stat(testing::read_file(entry.path() / "stat"));
          std::string skip, state;
          pid_t parent = 0;
          stat >> skip >> skip >> state >> parent;
          if (parent == ::getpid() && command_of(pid) == "sleep" && asleep(pid)) found = pid;
        }
        return found != 0;
      },
      10s);
  return found;
}

class ChildDescriptors : public ::testing::Test {
 protected:
  testing::TempDir tmp;
  base::UniqueFd low = leaked_fd(3);
  base::UniqueFd high = leaked_fd(57);

  static ChildSpec sleeper() {
    ChildSpec spec;
    spec.program = "/bin/sleep";
    spec.argv = {"sleep", "600"};
    return spec;
  }

  static void reap(pid_t pid) {
    ASSERT_TRUE(testing::wait_until([&] { return !fs::exists("/proc/" + std::to_string(pid)); }, 10s,
                                    [] { while (g_main_context_iteration(nullptr, FALSE)) {} }));
  }
};

TEST_F(ChildDescriptors, OnlyTheStandardStreamsAndTheKeptOneReachTheChild) {
  ASSERT_EQ(low.get(), 3);
  ASSERT_EQ(high.get(), 57);
  const fs::path kept_file = tmp.path() / "kept";
  testing::write_file(kept_file, "x");
  const int kept = ::open(kept_file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(kept, 0);

  struct Case {
    const char* what;
    bool wait;
    int keep_fd;
    ChildOutput output;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"started, not waited for", false, -1, ChildOutput::Null, {"0", "1", "2"}},
      {"waited for", true, -1, ChildOutput::Inherit, {"0", "1", "2"}},
      {"with a kept descriptor", false, kept, ChildOutput::Null, {"0", "1", "2", "3", kept_file.string()}},
      {"with a kept descriptor, waited for", true, kept, ChildOutput::Inherit,
       {"0", "1", "2", "3", kept_file.string()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChildSpec spec = sleeper();
    spec.keep_fd = c.keep_fd;
    spec.output = c.output;
    if (c.wait) {
      std::optional<int> status = 0;
      std::thread waiting([&] { status = run_and_wait(spec); });
      pid_t pid = sleeping_child();
      if (pid != 0) {
        EXPECT_EQ(descriptors_of(pid), c.expected);
        ::kill(pid, SIGKILL);
      }
      waiting.join();
      ASSERT_NE(pid, 0);
      EXPECT_EQ(status, std::nullopt) << "a killed child has no exit status";
    } else {
      auto pid = spawn_detached(spec);
      ASSERT_TRUE(pid.has_value()) << pid.error();
      EXPECT_EQ(command_of(*pid), "sleep");  // started means the program runs
      EXPECT_TRUE(testing::wait_until([&] { return asleep(*pid); }, 10s))
          << "never got to its sleep";
      EXPECT_EQ(descriptors_of(*pid), c.expected);
      ::kill(*pid, SIGKILL);
      reap(*pid);
    }
  }
  // This process keeps its own descriptors as they were.
  EXPECT_EQ(::fcntl(kept, F_GETFD), FD_CLOEXEC);
  EXPECT_EQ(::fcntl(high.get(), F_GETFD), 0);
  ::close(kept);
}

TEST_F(ChildDescriptors, ExitStatusOfAWaitedChild) {
  for (int code : {0, 3}) {
    ChildSpec spec;
    spec.program = "/bin/sh";
    spec.argv = {"sh", "-c", "exit " + std::to_string(code)};
    EXPECT_EQ(run_and_wait(spec), code);
  }
}

TEST_F(ChildDescriptors, AWaitedChildPastTheLimitIsKilledAndReaped) {
  const fs::path pid_file = tmp.path() / "pid";
  ChildSpec spec;
  spec.program = "/bin/sh";
  spec.argv = {"sh", "-c", "echo $$ > '" + pid_file.string() + "'; exec sleep 600"};
  EXPECT_EQ(run_and_wait(spec, 200ms), std::nullopt);
  const std::string pid = testing::read_file(pid_file);
  ASSERT_FALSE(pid.empty());
  EXPECT_FALSE(fs::exists("/proc/" + pid.substr(0, pid.size() - 1))) << "killed and reaped";

  // A child that ends in time keeps its status, even with a short limit.
  spec.argv = {"sh", "-c", "exit 4"};
  EXPECT_EQ(run_and_wait(spec, 2000ms), 4);
}

TEST_F(ChildDescriptors, StartFailuresGiveTheSystemText) {
  ChildSpec missing;
  missing.program = (tmp.path() / "none").string();
  missing.argv = {"none"};
  EXPECT_EQ(spawn_detached(missing).error(), "No such file or directory");
  EXPECT_EQ(run_and_wait(missing), std::nullopt);

  ChildSpec nul = sleeper();
  nul.argv.push_back(std::string("a\0b", 3));
  EXPECT_EQ(spawn_detached(nul).error(), "Invalid argument");
  EXPECT_EQ(run_and_wait(nul), std::nullopt);
}

} // namespace
} // namespace zelvo
