#pragma once
// Child processes that the program starts: installers, xdg-open, a second instance of itself,
// the speech client and its probe. Started from argument vectors, never through a shell, and
// with nothing open but the standard streams (and the one descriptor a spec hands over).
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace zelvo {

enum class ChildOutput { Inherit, Null };  // standard output and error of the child
enum class SearchPath { No, Yes };

// The descriptor number at which the child finds ChildSpec::keep_fd.
inline constexpr int kChildKeptFd = 3;

struct ChildSpec {
  std::string program;            // executed as given, or looked up on PATH with SearchPath::Yes
  std::vector<std::string> argv;  // argv[0] first
  SearchPath search = SearchPath::No;
  ChildOutput output = ChildOutput::Inherit;
  int keep_fd = -1;  // handed to the child, and to it alone, as descriptor kChildKeptFd
};

// Starts the child with this process's standard input and environment. The child is reaped
// in the background by the default GLib main context, so a finished one leaves no zombie.
// Fails with the operating system's text when the program cannot be started.
base::Result<pid_t> spawn_detached(const ChildSpec& spec);

// How long run_and_wait waits by default: the probe and the cancel hold the GUI thread, so a
// client that hangs (a speech daemon that never answers) is killed rather than waited for.
inline constexpr std::chrono::milliseconds kChildWaitLimit{3000};

// Starts the child and waits for it, at most `limit`; a child still running then is killed.
// Gives its exit status when it ended normally in time, nothing when it could not start, was
// killed or ran past the limit.
std::optional<int> run_and_wait(const ChildSpec& spec,
                                std::chrono::milliseconds limit = kChildWaitLimit);

// The operating system's text for an errno value.
std::string os_error_text(int error);

} // namespace zelvo
