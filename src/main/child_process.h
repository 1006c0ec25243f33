#pragma once
// Child processes that the program starts and never waits for: installers, xdg-open and a
// second instance of itself. Started from argument vectors, never through a shell.
#include <sys/types.h>

#include <string>
#include <vector>

#include "base/result.h"

namespace zelvo {

enum class ChildOutput { Inherit, Null };  // standard output and error of the child
enum class SearchPath { No, Yes };

struct ChildSpec {
  std::string program;            // executed as given, or looked up on PATH with SearchPath::Yes
  std::vector<std::string> argv;  // argv[0] first
  SearchPath search = SearchPath::No;
  ChildOutput output = ChildOutput::Inherit;
  int keep_fd = -1;  // a close-on-exec descriptor that the child alone keeps open
};

// Starts the child with this process's standard input and environment. The child is reaped
// in the background by the default GLib main context, so a finished one leaves no zombie.
// Fails with the operating system's text when the program cannot be started.
base::Result<pid_t> spawn_detached(const ChildSpec& spec);

// The operating system's text for an errno value.
std::string os_error_text(int error);

} // namespace zelvo
